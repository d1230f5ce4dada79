/*
 * Checks how the controller places and scales the plugin view: fitting on layout passes, pan and
 * pinch, taps, long press, the freeze toggle and the contrast row. Helpers resize the window and
 * force a layout pass. A recognizer is fired by setting its state and calling its action directly,
 * so each gesture step runs synchronously. Pan passes a total translation and pinch a total scale,
 * both applied to the frame held when the gesture began.
 */
#include <gtest/gtest.h>

#include "ControllerFixture.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIGestureRecognizer.h"
#include "interface/PluginFrameEx.h"

namespace {

using kivo::test::ControllerFixture;
using State = UIGestureRecognizer::State;

class Gestures : public ControllerFixture {
protected:
    // The view is shown only on first use. Later calls resize the window at scale 1.0 and mark the
    // root view dirty so the next pass refits.
    void layoutIn(CGSize size) {
        if (!window) showView(size);
        window->resize(size, 1.0);
        controller->view()->setNeedsLayout();
        window->layoutIfNeeded();
    }
    CGRect plugin() const { return controller->pluginView->frame(); }
    static void fire(UIGestureRecognizer& g, State state) {
        g.setState(state);
        g.fireAction();
    }
    void pan(State state, CGPoint by = {0, 0}) {
        controller->panGesture->setTranslation(by, controller->view().get());
        fire(*controller->panGesture, state);
    }
    void pinch(State state, CGFloat scale = 1.0) {
        controller->pinchGesture->scale = scale;
        fire(*controller->pinchGesture, state);
    }
};

using kivo::test::expectSameRect;

TEST_F(Gestures, FitOnEveryLayoutPass) {
    struct Case {
        CGSize area;
        bool fitToHeight;
        CGRect expected;
    };
    // Every expected rect keeps the 1024 by 400 shape, a ratio of 2.56. Width fit at 800 by 800
    // gives height 312.5, centred at y = (800 - 312.5) / 2 = 243.75. Height fit at 1200 by 300
    // gives width 768, centred at x = 216. Without fitToHeight the width fit is used even when it
    // overflows to y = -84.375. With it, 800 by 800 still expects the width fit.
    const Case cases[] = {
        {{1024, 600}, false, CGRect::make(0, 100, 1024, 400)},
        {{800, 800}, false, CGRect::make(0, 243.75, 800, 312.5)},
        {{800, 800}, true, CGRect::make(0, 243.75, 800, 312.5)},
        {{1200, 300}, true, CGRect::make(216, 0, 768, 300)},
        {{1200, 300}, false, CGRect::make(0, -84.375, 1200, 468.75)},
    };
    for (const Case& c : cases) {
        controller->fitToHeight = c.fitToHeight;
        layoutIn(c.area);
        SCOPED_TRACE(testing::Message() << c.area.width << " x " << c.area.height << " fitToHeight " << c.fitToHeight);
        expectSameRect(plugin(), c.expected);
    }
}

TEST_F(Gestures, PanMovesTheRecordedFrameAndTheNextLayoutFitsAgain) {
    layoutIn({1024, 600});
    pan(State::began);
    EXPECT_TRUE(controller->isLockAutoLayout());
    // Translations are totals, not steps. The second replaces the first, so the frame moves from
    // (0, 100) by (50, 10) to (50, 110).
    pan(State::changed, {30, -20});
    pan(State::changed, {50, 10});
    expectSameRect(plugin(), CGRect::make(50, 110, 1024, 400));
    controller->view()->setNeedsLayout();
    window->layoutIfNeeded();
    expectSameRect(plugin(), CGRect::make(50, 110, 1024, 400));  // no fit while the gesture runs
    pan(State::ended);
    EXPECT_FALSE(controller->isLockAutoLayout());
    expectSameRect(controller->controlFrame(), CGRect::make(50, 110, 1024, 400));
    // Ending the pan records the moved frame as the control frame. A new window size then refits
    // and centres: (601 - 400) / 2 = 100.5.
    layoutIn({1024, 601});
    expectSameRect(plugin(), CGRect::make(0, 100.5, 1024, 400));
}

TEST_F(Gestures, PinchLimitsAndPanBlockedByAHeldControl) {
    layoutIn({1024, 600});
    struct Case {
        CGFloat scale;
        CGFloat width;  // expected width after the callback
    };
    pinch(State::began);
    // Scale is held to 0.125 to 2.0 of the 1024-point width: 0.1249 gives 128, 2.0001 gives 2048
    // and 1.5 gives 1536.
    for (const Case c : {Case{0.125, 128}, Case{0.1249, 128}, Case{2.0, 2048}, Case{2.0001, 2048}, Case{1.5, 1536}}) {
        pinch(State::changed, c.scale);
        EXPECT_DOUBLE_EQ(plugin().size.width, c.width) << c.scale;
    }
    // Scaled about the centre of the recorded frame.
    expectSameRect(plugin(), CGRect::make(-256, 0, 1536, 600));
    pinch(State::ended);

    // A finger on a panel control: pan does nothing, pinch still scales and clears the lock.
    controller->touchesLocked = true;
    const CGRect before = plugin();
    pan(State::began);
    pan(State::changed, {100, 100});
    expectSameRect(plugin(), before);
    pinch(State::began);
    // Beginning a pinch clears the held-control lock. The cancelled pinch below releases the
    // layout lock just as an ended one does.
    EXPECT_FALSE(controller->touchesLocked);
    pinch(State::changed, 0.5);
    EXPECT_DOUBLE_EQ(plugin().size.width, 768);
    pinch(State::cancelled);
    EXPECT_FALSE(controller->isLockAutoLayout());
}

TEST_F(Gestures, EndOfAGatedPanReleasesTheLayout) {
    layoutIn({1024, 600});
    pan(State::began);
    pan(State::changed, {10, 10});
    controller->touchesLocked = true;
    // The lock set mid-pan does not block the end state. Ending clears both the layout lock and
    // touchesLocked, so the later layout pass fits again.
    pan(State::ended);
    EXPECT_FALSE(controller->isLockAutoLayout());
    EXPECT_FALSE(controller->touchesLocked);
    layoutIn({1024, 600});
    controller->view()->setNeedsLayout();
    window->layoutIfNeeded();
    expectSameRect(plugin(), CGRect::make(0, 100, 1024, 400));
}

TEST_F(Gestures, FreezeTapsAndDoubleTap) {
    layoutIn({1024, 600});
    // The first tap freezes: isSizeable goes false and the button is fully opaque. Pan and pinch
    // are then ignored and never take the layout lock.
    controller->onFreezeButton(*controller->freezeButton);
    EXPECT_FALSE(controller->isSizeable);
    EXPECT_EQ(controller->freezeButton->alpha(), 1.0);
    pan(State::began);
    pan(State::changed, {40, 40});
    pinch(State::began);
    pinch(State::changed, 0.5);
    expectSameRect(plugin(), CGRect::make(0, 100, 1024, 400));
    EXPECT_FALSE(controller->isLockAutoLayout());

    // The second tap unfreezes, shown by alpha 0.5, so the pan moves the frame by (40, 40).
    controller->onFreezeButton(*controller->freezeButton);
    EXPECT_EQ(controller->freezeButton->alpha(), 0.5);
    pan(State::began);
    pan(State::changed, {40, 40});
    pan(State::ended);
    controller->touchesLocked = true;
    // A single tap clears touchesLocked and leaves the frame recorded by the pan.
    fire(*controller->tapGesture, State::ended);
    EXPECT_FALSE(controller->touchesLocked);
    expectSameRect(controller->controlFrame(), CGRect::make(40, 140, 1024, 400));
    controller->onFreezeButton(*controller->freezeButton);
    controller->touchesLocked = true;
    // The third freeze tap freezes again. The double tap still clears touchesLocked and refits to
    // the width fit.
    fire(*controller->doubleTapGesture, State::ended);
    EXPECT_FALSE(controller->touchesLocked);
    expectSameRect(plugin(), CGRect::make(0, 100, 1024, 400));  // a double tap fits also while frozen
}

TEST_F(Gestures, LongPressTwiceAndTheContrastControls) {
    layoutIn({1024, 600});
    auto& press = *controller->longPressGesture;
    EXPECT_TRUE(controller->contrastButton->isHidden());
    // The first long press shows Contrast and Freeze and holds touches only until it ends.
    fire(press, State::began);
    EXPECT_FALSE(controller->contrastButton->isHidden());
    EXPECT_FALSE(controller->freezeButton->isHidden());
    EXPECT_TRUE(controller->touchesLocked);
    fire(press, State::ended);
    EXPECT_FALSE(controller->touchesLocked);
    EXPECT_EQ(controller->contrastButton->alpha(), 1.0);

    // The contrast button reveals the slider and locks touches again.
    controller->onContrastButton(*controller->contrastButton);
    EXPECT_FALSE(controller->brightnessSlider->isHidden());
    EXPECT_TRUE(controller->touchesLocked);
    EXPECT_EQ(controller->contrastButton->alpha(), 1.0);

    // A second long press hides all three controls and drops the touch lock.
    fire(press, State::began);
    EXPECT_TRUE(controller->contrastButton->isHidden());
    EXPECT_TRUE(controller->freezeButton->isHidden());
    EXPECT_TRUE(controller->brightnessSlider->isHidden());
    EXPECT_FALSE(controller->touchesLocked);
}

// Contrast, Freeze and the slider sit relative to the fitted view, clear of its titles (49 to 71
// of the 1024-point design, "KIVO ZELL SERIES" and "CHORUS" from 49 to 322), and on screen, also
// in windows shorter than the panel.
TEST_F(Gestures, ControlRowStaysClearOfTheTitle) {
    struct Case {
        CGSize area;
        bool fitToHeight;
    } const cases[] = {
        {{1024, 400}, false}, {{1024, 600}, false}, {{1024, 380}, false}, {{1024, 300}, false},
        {{1024, 150}, false}, {{1200, 300}, false}, {{1200, 300}, true},  {{512, 400}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.width << " x " << c.area.height << " fitToHeight " << c.fitToHeight);
        controller->fitToHeight = c.fitToHeight;
        layoutIn(c.area);
        const CGRect p = plugin();
        const CGFloat s = p.size.width / 1024;
        // The title box is the design's 273 by 22 block at (49, 49), scaled by s and offset by the
        // plugin origin. At 512 by 400, s = 0.5 and the box is 136.5 by 11.
        const CGRect title = CGRect::make(p.origin.x + 49 * s, p.origin.y + 49 * s, 273 * s, 22 * s);
        for (const auto& control : {std::static_pointer_cast<UIView>(controller->contrastButton),
                                    std::static_pointer_cast<UIView>(controller->freezeButton),
                                    std::static_pointer_cast<UIView>(controller->brightnessSlider)}) {
            const CGRect f = control->frame();
            EXPECT_FALSE(CGRectIntersectsRect(f, title)) << f.origin.x << ", " << f.origin.y;
            // Each control must stay vertically inside the window, also for heights below the
            // panel's 400, such as 150.
            EXPECT_GE(f.origin.y, 0);
            EXPECT_LE(f.origin.y + f.size.height, c.area.height);
        }
    }
    // At the panel's own size the row keeps its place.
    controller->fitToHeight = false;
    layoutIn({1024, 400});
    // At 1024 by 400 the plugin fills the window exactly, so the row keeps its base frames: two
    // 90-point buttons 6 points apart and a 200-point slider, all 28 high at y = 10.
    expectSameRect(controller->contrastButton->frame(), CGRect::make(10, 10, 90, 28));
    expectSameRect(controller->freezeButton->frame(), CGRect::make(106, 10, 90, 28));
    expectSameRect(controller->brightnessSlider->frame(), CGRect::make(206, 10, 200, 28));
}

TEST_F(Gestures, SliderSetsTheContrastOfFramePanelAndUnit) {
    layoutIn({1024, 600});
    const auto unit = makeUnit();
    drain();
    int actions = 0;
    controller->brightnessSlider->addTarget([&](UIControl&) { ++actions; }, UIControl::valueChanged);
    controller->brightnessSlider->setValue(0.8f);
    // The slider action is called directly, so the counted target stays at zero. It locks touches
    // and sets the contrast of the frame, the panel colour and the unit's parameter 0.
    controller->onBrightnessSlider(*controller->brightnessSlider);
    EXPECT_TRUE(controller->touchesLocked);
    EXPECT_FLOAT_EQ(controller->pluginFrame->contrast(), 0.8f);
    // 0.800000011920929 is 0.8f widened to double.
    EXPECT_DOUBLE_EQ(controller->mainView->baseClass().colorMain.cgColor().red, 0.800000011920929);
    EXPECT_FLOAT_EQ(unit->parameterTree()->parameterWithAddress(0)->value(), 0.8f);
    // Back through the observer to the slider, without its action.
    controller->brightnessSlider->setValue(0.1f);
    drain();
    // The observer update queued by the slider's write runs on drain. It puts 0.8 back over the
    // direct 0.1 and does not fire the target.
    EXPECT_FLOAT_EQ(controller->brightnessSlider->value(), 0.8f);
    EXPECT_EQ(actions, 0);
}

}  // namespace
