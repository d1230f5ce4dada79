/*
 * Drives the chorus panel view through simulated touches on a PanelInWindow and checks the kit's
 * fields, the hotspot mode, the controller's touch lock, the window's redraw flag, the recorded
 * control events and the delegate's parameter calls. A touch starts with begin, which picks a
 * hotspot mode from the point and locks touches; move changes the value tied to that mode and
 * reports it; end or cancel clears the active flag and unlocks. Most cases build a fresh panel so
 * that no state passes between them, and standard output is captured so logging stays out of the
 * test log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/PanelTest.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

namespace {

using kivo::test::PanelInWindow;
using Kit = KivoZellChorusViewBase;

// Runs once at static initialisation, before any test, so the resources variable is set before the
// UI environment is prepared; only this side effect matters, which is why the result is marked
// unused.
[[maybe_unused]] const bool kTouchUi = [] {
    ::setenv("KIVO_RESOURCES", KIVO_RESOURCES_DIR, 1);
    return kivo::test::prepareUiEnvironment();
}();

// A panel with the handles at 0.3 and 0.7, every knob at 0.25 and every controller at 127.
void prepare(PanelInWindow& panel, bool main) {
    // Knobs at 0.25 and controllers at 127 make each saved value recognisable: a knob saves 0.25
    // and a controller saves 127 / 127 = 1.0, as the table below expects.
    Kit& kit = panel.kit();
    kit.valueSplitLP = 0.3;
    kit.valueSplitHP = 0.7;
    for (auto field : {&Kit::valueDryWet, &Kit::valueFrequency, &Kit::valueRandomize, &Kit::valueShape, &Kit::valueStereo,
                       &Kit::valueDepth, &Kit::valueDelay, &Kit::valueFeedback, &Kit::valueCross, &Kit::valuePanning})
        kit.*field = 0.25;
    for (auto field : {&Kit::controllerLP, &Kit::controllerHP, &Kit::controllerDryWet, &Kit::controllerFrequency,
                       &Kit::controllerRandomize, &Kit::controllerShape, &Kit::controllerStereo, &Kit::controllerDepth,
                       &Kit::controllerDelay, &Kit::controllerFeedback, &Kit::controllerCross, &Kit::controllerPanning})
        kit.*field = 127;
    // The page matters because hotspots on the two pages share points; (376, 229) is vFeedback on
    // the main page and vRandomize on the other.
    kit.isMainVisible = main;
    panel.settle();
}

TEST(PanelViewTouch, BeginAndEndOverAllModes) {
    // One row per hotspot: the mode begin must choose, the touch point, the page, the kit flag
    // that is set while touched (null where there is none) and up to two values saved at touch
    // down.
    struct Case {
        const char* mode;
        CGPoint point;
        bool main;
        bool Kit::* flag;
        double saved;  // NAN: not written
        double saved2;
    };
    // The checks use isnan because NaN never compares equal, even to itself.
    const double none = NAN;
    const Case cases[] = {
        {"caption", {166, 60}, true, nullptr, none, none},
        {"bypass", {343, 60}, true, &Kit::isButtonBypassActive, none, none},
        {"presets", {940, 59}, true, &Kit::isButtonPresetsActive, none, none},
        {"main", {631, 328}, true, &Kit::isButtonMainActive, none, none},
        {"lfo", {719, 328}, true, &Kit::isButtonLFOActive, none, none},
        {"display", {269, 329}, true, nullptr, none, none},
        {"vSplitLP", {330, 126}, true, &Kit::isHandleLeftActive, 0.3, none},
        {"cSplitLP", {78, 125}, true, &Kit::isControllerLPActive, 1.0, none},
        {"vSplitHP", {697, 126}, true, &Kit::isHandleRightActive, 0.7, none},
        {"cSplitHP", {947, 127}, true, &Kit::isControllerHPActive, 1.0, none},
        {"vSplitRange", {513, 126}, true, &Kit::isRangeActive, 0.3, 0.7},
        {"vDryWet", {920, 262}, true, &Kit::isKnobDryWetActive, 0.25, none},
        {"cDryWet", {854, 295}, false, &Kit::isControllerDryWetActive, 1.0, none},
        {"vDepth", {123, 227}, true, &Kit::isKnobDepthActive, 0.25, none},
        {"cDepth", {73, 255}, true, &Kit::isControllerDepthActive, 1.0, none},
        {"vDelay", {250, 229}, true, &Kit::isKnobDelayActive, 0.25, none},
        {"cDelay", {200, 257}, true, &Kit::isControllerDelayActive, 1.0, none},
        {"vFeedback", {376, 229}, true, &Kit::isKnobFeedbackActive, 0.25, none},
        {"cFeedback", {326, 257}, true, &Kit::isControllerFeedbackActive, 1.0, none},
        {"vCross", {503, 229}, true, &Kit::isKnobCrossActive, 0.25, none},
        {"cCross", {453, 257}, true, &Kit::isControllerCrossActive, 1.0, none},
        {"vPanning", {630, 227}, true, &Kit::isKnobPanningActive, 0.25, none},
        {"cPanning", {580, 255}, true, &Kit::isControllerPanningActive, 1.0, none},
        {"vFrequency", {249, 229}, false, &Kit::isKnobFrequencyActive, 0.25, none},
        {"cFrequency", {199, 257}, false, &Kit::isControllerFrequencyActive, 1.0, none},
        {"vRandomize", {376, 229}, false, &Kit::isKnobRandomizeActive, 0.25, none},
        {"cRandomize", {326, 257}, false, &Kit::isControllerRandomizeActive, 1.0, none},
        {"vType", {503, 229}, false, &Kit::isKnobShapeActive, 0.25, none},
        {"cType", {453, 257}, false, &Kit::isControllerShapeActive, 1.0, none},
        {"vStereo", {630, 229}, false, &Kit::isKnobStereoActive, 0.25, none},
        {"cStereo", {580, 257}, false, &Kit::isControllerStereoActive, 1.0, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        PanelInWindow panel;
        prepare(panel, c.main);
        // Captured per case and drained by take at the end, so each case's output is discarded
        // before the next case starts.
        kivo::test::StdoutCapture out;
        panel.begin(c.point);
        // ASSERT stops the case at once if another hotspot was hit, since the remaining checks
        // would then test the wrong mode.
        ASSERT_EQ(panel.view->hotspotMode(), c.mode);
        EXPECT_TRUE(panel.controller->touchesLocked);
        EXPECT_TRUE(panel.window->needsRedraw());
        EXPECT_EQ(panel.events, std::vector<unsigned>{UIControl::touchDown});
        if (c.flag) {
            EXPECT_TRUE(panel.kit().*c.flag);
        }
        // Only vSplitRange saves two values, 0.3 and 0.7; every other mode with a value saves one.
        if (!std::isnan(c.saved)) {
            EXPECT_DOUBLE_EQ(panel.view->savedValue(), c.saved);
        }
        if (!std::isnan(c.saved2)) {
            EXPECT_DOUBLE_EQ(panel.view->savedValue2(), c.saved2);
        }

        panel.end(c.point);
        if (c.flag) {
            EXPECT_FALSE(panel.kit().*c.flag);
        }
        EXPECT_EQ(panel.view->hotspotMode(), "");
        EXPECT_FALSE(panel.controller->touchesLocked);
        // Only the last event is checked because a controller tap also records valueChanged
        // between touchDown and touchUpInside.
        EXPECT_EQ(panel.events.back(), UIControl::touchUpInside);
        out.take();
    }
}

TEST(PanelViewTouch, BackgroundButtonsAndScale) {
    kivo::test::StdoutCapture out;
    {
        PanelInWindow panel;
        panel.controller->touchesLocked = true;
        panel.settle();
        // The background at (10, 10) hits no hotspot. The touch still clears the lock set above,
        // but it causes no redraw and records no events.
        panel.begin({10, 10});
        EXPECT_FALSE(panel.controller->touchesLocked);
        EXPECT_FALSE(panel.window->needsRedraw());
        EXPECT_TRUE(panel.events.empty());
    }
    {
        PanelInWindow panel;
        panel.settle();
        // Two taps on bypass toggle it: the first reports 1 to address 1 and the second reports 0.
        // The kit's bypass state follows, while end clears the button flag each time.
        for (float expected : {1.0f, 0.0f}) {
            panel.begin({343, 60});
            panel.end({343, 60});
            ASSERT_FALSE(panel.delegate->calls.empty());
            EXPECT_FALSE(panel.delegate->calls.front().option);
            EXPECT_EQ(panel.delegate->calls.front().address, 1);
            EXPECT_EQ(panel.delegate->calls.front().value, expected);
            EXPECT_EQ(panel.kit().isBypassActive, expected == 1.0f);
            EXPECT_FALSE(panel.kit().isButtonBypassActive);
            panel.delegate->calls.clear();
        }
        // Presets reports at touch down, before end, as an option call to address 1000 with value
        // 1.
        panel.begin({940, 59});
        ASSERT_EQ(panel.delegate->calls.size(), 1u);
        EXPECT_TRUE(panel.delegate->calls[0].option);
        EXPECT_EQ(panel.delegate->calls[0].address, 1000);
        EXPECT_EQ(panel.delegate->calls[0].value, 1.0f);
        panel.end({940, 59});
        // Main and lfo are checked at touch down: the main button leaves the main page hidden, and
        // after a settle the lfo button leaves it visible.
        panel.begin({631, 328});
        EXPECT_FALSE(panel.kit().isMainVisible);
        panel.end({631, 328});
        panel.settle();
        panel.begin({719, 328});
        EXPECT_TRUE(panel.kit().isMainVisible);
        panel.end({719, 328});
    }
    {
        // A controller without a number saves -1/127; one at 0 saves 0.
        PanelInWindow panel;
        panel.begin({73, 255});
        EXPECT_DOUBLE_EQ(panel.view->savedValue(), -1.0 / 127.0);
        panel.cancel();
        panel.kit().controllerDepth = 0;
        panel.begin({73, 255});
        EXPECT_DOUBLE_EQ(panel.view->savedValue(), 0.0);
        panel.cancel();
    }
    {
        // 2048 by 800 is twice the 1024 by 400 design, so the scale is 2 and the touch at (500,
        // 300) is stored in design points as (250, 150).
        PanelInWindow panel({2048, 800});
        EXPECT_EQ(panel.kit().viewScale, (CGSize{2, 2}));
        panel.begin({500, 300});
        EXPECT_DOUBLE_EQ(panel.view->startLocation().x, 250);
        EXPECT_DOUBLE_EQ(panel.view->startLocation().y, 150);
    }
    {
        // Without a delegate a touch on bypass changes nothing at all.
        PanelInWindow panel;
        panel.view->setDelegate({});
        panel.settle();
        panel.begin({343, 60});
        EXPECT_FALSE(panel.kit().isBypassActive);
        EXPECT_FALSE(panel.kit().isButtonBypassActive);
        EXPECT_FALSE(panel.controller->touchesLocked);
        EXPECT_FALSE(panel.window->needsRedraw());
        EXPECT_TRUE(panel.events.empty());
        EXPECT_EQ(panel.view->hotspotMode(), "");
    }
    out.take();
}

// One knob drag: the panel size, the start point, the kit field moved and its starting value, the
// moves, the field's value afterwards and the last value reported to the delegate.
struct DragCase {
    const char* name;
    CGSize size;
    CGPoint start;
    CGFloat Kit::* field;
    double initial;
    std::vector<CGPoint> moves;  // relative to the start, in view points
    double expected;
    float reported;
};

TEST(PanelViewDrag, KnobsAndControllers) {
    // From 0.5, 100 points up or right both reach 1.0, so 200 points span the range and rightward
    // counts like upward. Right 50 and down 50 cancel out, and 300 up or 120 down clamp at 1 and
    // 0. Moves are measured from the start, so coming back restores 0.5. On the 2x panel, 200
    // pixels are 100 design points, giving 0 + 0.5.
    const DragCase knobs[] = {
        {"up 100", {1024, 400}, {123, 227}, &Kit::valueDepth, 0.5, {{0, -100}}, 1.0, 1.0f},
        {"right 100", {1024, 400}, {123, 227}, &Kit::valueDepth, 0.5, {{100, 0}}, 1.0, 1.0f},
        {"right 50 down 50", {1024, 400}, {123, 227}, &Kit::valueDepth, 0.5, {{50, 50}}, 0.5, 0.5f},
        {"up 300", {1024, 400}, {123, 227}, &Kit::valueDepth, 0.5, {{0, -300}}, 1.0, 1.0f},
        {"down 120", {1024, 400}, {123, 227}, &Kit::valueDepth, 0.5, {{0, 120}}, 0.0, 0.0f},
        {"away and back", {1024, 400}, {123, 227}, &Kit::valueDepth, 0.5, {{30, -70}, {0, 0}}, 0.5, 0.5f},
        {"2x panel, 200 points", {2048, 800}, {246, 454}, &Kit::valueDepth, 0.0, {{0, -200}}, 0.5, 0.5f},
        {"2x panel, 400 points", {2048, 800}, {246, 454}, &Kit::valueDepth, 0.0, {{0, -400}}, 1.0, 1.0f},
    };
    kivo::test::StdoutCapture out;
    for (const DragCase& c : knobs) {
        SCOPED_TRACE(c.name);
        PanelInWindow panel(c.size);
        panel.kit().*c.field = c.initial;
        panel.settle();
        panel.begin(c.start);
        for (CGPoint m : c.moves) panel.move({c.start.x + m.x, c.start.y + m.y});
        EXPECT_DOUBLE_EQ(panel.kit().*c.field, c.expected);
        ASSERT_EQ(panel.delegate->calls.size(), c.moves.size());
        EXPECT_EQ(panel.delegate->calls.back().address, 7);
        EXPECT_EQ(panel.delegate->calls.back().value, c.reported);
        EXPECT_EQ(panel.events.back(), UIControl::valueChanged);
    }

    struct ControllerCase {
        std::int64_t initial;
        CGPoint move;
        std::int64_t expected;
    };
    // Depth controller: 64 moved 20 points up becomes 76, and an unset -1 becomes 0 without
    // moving. 500 points either way clamps to 0 or 127, and 93 unmoved stays 93. Each move reports
    // once to address 19 as a float.
    for (const ControllerCase c : {ControllerCase{64, {0, -20}, 76}, ControllerCase{-1, {0, 0}, 0},
                                   ControllerCase{5, {0, 500}, 0}, ControllerCase{5, {0, -500}, 127},
                                   ControllerCase{93, {0, 0}, 93}}) {
        PanelInWindow panel;
        panel.kit().controllerDepth = c.initial;
        panel.begin({73, 255});
        panel.move({73 + c.move.x, 255 + c.move.y});
        EXPECT_EQ(panel.kit().controllerDepth, c.expected) << c.initial;
        ASSERT_EQ(panel.delegate->calls.size(), 1u);
        EXPECT_EQ(panel.delegate->calls[0].address, 19);
        EXPECT_EQ(panel.delegate->calls[0].value, static_cast<float>(c.expected));
    }
    out.take();
}

TEST(PanelViewDrag, HandlesAndBand) {
    kivo::test::StdoutCapture out;
    {
        PanelInWindow panel;
        panel.kit().valueSplitLP = 0.3;
        panel.kit().valueSplitHP = 0.5;
        panel.settle();
        // With the handles at 0.3 and 0.5, 140 points right moves the low handle to 0.44. At the
        // same rate the move to 490 would give 0.46, only 0.04 below the high handle.
        panel.begin({330, 126});
        ASSERT_EQ(panel.view->hotspotMode(), "vSplitLP");
        panel.move({470, 126});
        EXPECT_NEAR(panel.kit().valueSplitLP, 0.44, 1e-6);
        panel.move({490, 126});
        EXPECT_NEAR(panel.kit().valueSplitLP, 0.44, 1e-6) << "closer than 0.05 is dropped";
        EXPECT_EQ(panel.delegate->calls.size(), 1u);
        EXPECT_EQ(panel.events.size(), 3u) << "a dropped move still sends valueChanged";
    }
    {
        PanelInWindow panel;
        panel.kit().valueSplitLP = 0.3;
        panel.kit().valueSplitHP = 0.5;
        panel.settle();
        // With the high handle at 0.5, this point hits the high handle instead of the band. 160
        // points left would bring it to 0.34, within 0.05 of the low handle, so the move is
        // rejected and nothing is reported.
        panel.begin({513, 126});
        ASSERT_EQ(panel.view->hotspotMode(), "vSplitHP");
        panel.move({513 - 160, 126});
        EXPECT_EQ(panel.kit().valueSplitHP, 0.5);
        EXPECT_TRUE(panel.delegate->calls.empty());
    }
    struct BandCase {
        double low, high;
        double dx;
        double newLow, newHigh;
        std::size_t calls;
    };
    // Band drags from (283, 120): 40 points right shift both ends by 0.04 and report low, then
    // high, to addresses 5 and 6. An 80-point move leaves both unchanged and reports nothing. 150
    // points left from 0.1 and 0.4 stops the low end at 0, while the high end still moves by 0.15
    // to 0.25.
    for (const BandCase c : {BandCase{0.2, 0.3, 40, 0.24, 0.34, 2}, BandCase{0.2, 0.3, 80, 0.2, 0.3, 0},
                             BandCase{0.1, 0.4, -150, 0.0, 0.25, 2}}) {
        PanelInWindow panel;
        panel.kit().valueSplitLP = c.low;
        panel.kit().valueSplitHP = c.high;
        panel.settle();
        panel.begin({283, 120});
        ASSERT_EQ(panel.view->hotspotMode(), "vSplitRange");
        panel.move({283 + c.dx, 120});
        EXPECT_FLOAT_EQ(static_cast<float>(panel.kit().valueSplitLP), static_cast<float>(c.newLow));
        EXPECT_FLOAT_EQ(static_cast<float>(panel.kit().valueSplitHP), static_cast<float>(c.newHigh));
        ASSERT_EQ(panel.delegate->calls.size(), c.calls);
        if (c.calls == 2) {
            EXPECT_EQ(panel.delegate->calls[0].address, 5);
            EXPECT_FLOAT_EQ(panel.delegate->calls[0].value, static_cast<float>(c.newLow));
            EXPECT_EQ(panel.delegate->calls[1].address, 6);
            EXPECT_FLOAT_EQ(panel.delegate->calls[1].value, static_cast<float>(c.newHigh));
        }
    }
    {
        // Buttons and inert areas only redraw and send valueChanged.
        PanelInWindow panel;
        panel.begin({269, 329});
        // Settling after begin clears begin's redraw and touchDown, so the redraw and the single
        // valueChanged come from the move alone.
        panel.settle();
        panel.move({300, 300});
        EXPECT_TRUE(panel.window->needsRedraw());
        EXPECT_EQ(panel.events, std::vector<unsigned>{UIControl::valueChanged});
        EXPECT_TRUE(panel.delegate->calls.empty());
    }
    out.take();
}

TEST(PanelViewDrag, EndAndCancel) {
    kivo::test::StdoutCapture out;
    {
        // A tap on a controller without a number reports and shows 0.
        PanelInWindow panel;
        panel.begin({73, 255});
        panel.end({73, 255});
        EXPECT_EQ(panel.kit().controllerDepth, 0);
        ASSERT_EQ(panel.delegate->calls.size(), 1u);
        EXPECT_EQ(panel.delegate->calls[0].value, 0.0f);
        EXPECT_EQ(panel.events, (std::vector<unsigned>{UIControl::touchDown, UIControl::valueChanged, UIControl::touchUpInside}));
    }
    {
        PanelInWindow panel;
        panel.begin({78, 125});
        // Cancel clears the controller flag and the lock and records touchCancel, but reports
        // nothing to the delegate.
        panel.cancel();
        EXPECT_FALSE(panel.kit().isControllerLPActive);
        EXPECT_FALSE(panel.controller->touchesLocked);
        EXPECT_EQ(panel.view->hotspotMode(), "cSplitLP") << "cancel keeps the mode";
        EXPECT_TRUE(panel.delegate->calls.empty());
        EXPECT_EQ(panel.events, (std::vector<unsigned>{UIControl::touchDown, UIControl::touchCancel}));
    }
    {
        // Without a controller neither end nor cancel does anything.
        PanelInWindow panel;
        panel.begin({123, 227});
        panel.view->setViewController(nullptr);
        // The begin events are cleared so the check sees only what end records; the knob flag and
        // mode stay as begin left them.
        panel.events.clear();
        panel.end({123, 100});
        EXPECT_TRUE(panel.kit().isKnobDepthActive);
        EXPECT_EQ(panel.view->hotspotMode(), "vDepth");
        EXPECT_TRUE(panel.events.empty());
        EXPECT_TRUE(panel.delegate->calls.empty());
    }
    out.take();
}

}  // namespace
