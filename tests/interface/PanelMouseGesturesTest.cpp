#include <SDL.h>
#include <gtest/gtest.h>

#include "interface/ControllerFixture.h"

namespace {

using kivo::test::expectSameRect;

// The controller in the SDL window (dummy driver) at 1024 by 400 points: the plug-in view
// fills it. Mouse and wheel events go through SDL's queue; time is the virtual clock.
class MouseGestures : public kivo::test::ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        makeUnit();
        auto made = UIWindow::makeSDL("gestures", {1024, 400}, 1.0);
        ASSERT_TRUE(made) << made.error();
        window = *made;
        window->setRootViewController(controller);
        pump();
    }
    void TearDown() override {
        SDL_SetModState(KMOD_NONE);
        ControllerFixture::TearDown();
        window.reset();
    }
    void pump() { window->pumpEvents(0); }
    void button(Uint32 type, int x, int y, int clicks = 1) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = static_cast<Uint8>(clicks);
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        pump();
    }
    void motion(int x, int y) {
        ASSERT_TRUE(kivo::test::pushMouse(SDL_MOUSEMOTION, x, y));
        pump();
    }
    void wheel(int x, int y, int steps) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.mouseX = x;
        e.wheel.mouseY = y;
        e.wheel.y = steps;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        pump();
    }
    // Holds still for `seconds`, then lets the window look at the gestures.
    void hold(double seconds) {
        clock->advance(seconds);
        pump();
    }
    CGRect plugin() const { return controller->pluginView->frame(); }
    bool buttonsShown() const { return !controller->contrastButton->isHidden(); }

    static constexpr int kBackgroundX = 512, kBackgroundY = 395;  // the outer frame's bottom edge
    static constexpr int kDepthX = 123, kDepthY = 227;            // the depth knob
};

TEST_F(MouseGestures, PanStartsPastTenPointsOnTheBackgroundOnly) {
    const CGRect fitted = plugin();
    struct Case {
        const char* what;
        int x, y, dx;
        bool moves;
    } const cases[] = {
        {"background, 10 points", kBackgroundX, kBackgroundY, 10, false},
        {"background, 40 points", kBackgroundX, kBackgroundY, 40, true},
        {"depth knob, 40 points", kDepthX, kDepthY, 40, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        button(SDL_MOUSEBUTTONDOWN, k.x, k.y);
        motion(k.x + k.dx, k.y);  // begins
        motion(k.x + k.dx, k.y);  // moves
        EXPECT_EQ(plugin().origin.x, fitted.origin.x + (k.moves ? k.dx : 0));
        EXPECT_EQ(controller->isLockAutoLayout(), k.moves);
        button(SDL_MOUSEBUTTONUP, k.x + k.dx, k.y);
        EXPECT_FALSE(controller->isLockAutoLayout());
        controller->view()->setNeedsLayout();
        window->layoutIfNeeded();
    }
}

TEST_F(MouseGestures, LongPressShowsTheButtonsFromTheBackgroundOnly) {
    // A still press on the knob, then a drag: the knob moves, the buttons stay hidden.
    const float before = controller->audioUnit()->parameterTree()->parameterWithAddress(7)->value();
    button(SDL_MOUSEBUTTONDOWN, kDepthX, kDepthY);
    hold(0.9);
    motion(kDepthX, kDepthY - 50);
    button(SDL_MOUSEBUTTONUP, kDepthX, kDepthY - 50);
    drain();
    EXPECT_FALSE(buttonsShown());
    EXPECT_NEAR(controller->audioUnit()->parameterTree()->parameterWithAddress(7)->value(), before + 0.25f, 1e-6);

    // On the background: not before half a second, then shown; the next one hides them.
    button(SDL_MOUSEBUTTONDOWN, kBackgroundX, kBackgroundY);
    hold(0.4);
    EXPECT_FALSE(buttonsShown());
    hold(0.11);
    EXPECT_TRUE(buttonsShown());
    EXPECT_TRUE(controller->touchesLocked);
    button(SDL_MOUSEBUTTONUP, kBackgroundX, kBackgroundY);
    EXPECT_FALSE(controller->touchesLocked);
    button(SDL_MOUSEBUTTONDOWN, kBackgroundX, kBackgroundY);
    hold(0.51);
    button(SDL_MOUSEBUTTONUP, kBackgroundX, kBackgroundY);
    EXPECT_FALSE(buttonsShown());
}

TEST_F(MouseGestures, CtrlWheelScalesWhereverThePointerIsUntilItRestsThenDoubleClickFits) {
    const CGRect fitted = plugin();
    SDL_SetModState(KMOD_LCTRL);
    // A wheel presses nothing: over the knob it scales as over the background (the knob keeps
    // its value), and the next layout pass after the rest fits the view again.
    const float depth = controller->audioUnit()->parameterTree()->parameterWithAddress(7)->value();
    wheel(kDepthX, kDepthY, 1);
    EXPECT_TRUE(controller->isLockAutoLayout());
    EXPECT_NEAR(plugin().size.width, 1024 * 1.1, 1e-9);
    hold(0.31);
    EXPECT_FALSE(controller->isLockAutoLayout());
    EXPECT_EQ(controller->audioUnit()->parameterTree()->parameterWithAddress(7)->value(), depth);
    controller->view()->setNeedsLayout();
    window->layoutIfNeeded();
    expectSameRect(plugin(), fitted);

    wheel(kBackgroundX, kBackgroundY, 1);  // wheel up: grow by 1.1
    EXPECT_TRUE(controller->isLockAutoLayout());
    EXPECT_NEAR(plugin().size.width, 1024 * 1.1, 1e-9);
    EXPECT_NEAR(plugin().origin.x, 512 - 1024 * 1.1 / 2, 1e-9);  // about the centre
    hold(0.2);
    wheel(kBackgroundX, kBackgroundY, -1);  // back to the start: x1.1 then /1.1
    EXPECT_NEAR(plugin().size.width, 1024, 1e-9);
    hold(0.2);
    EXPECT_TRUE(controller->isLockAutoLayout()) << "0.2 s after the last step the pinch goes on";
    wheel(kBackgroundX, kBackgroundY, 2);
    hold(0.31);
    EXPECT_FALSE(controller->isLockAutoLayout());
    EXPECT_NEAR(plugin().size.width, 1024 * 1.21, 1e-9);
    SDL_SetModState(KMOD_NONE);


    // A double click fits the view again.
    button(SDL_MOUSEBUTTONDOWN, kBackgroundX, kBackgroundY, 1);
    button(SDL_MOUSEBUTTONUP, kBackgroundX, kBackgroundY, 1);
    button(SDL_MOUSEBUTTONDOWN, kBackgroundX, kBackgroundY, 2);
    button(SDL_MOUSEBUTTONUP, kBackgroundX, kBackgroundY, 2);
    expectSameRect(plugin(), fitted);
}

}  // namespace
