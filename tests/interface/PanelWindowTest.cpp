#include <SDL.h>
#include <gtest/gtest.h>

#include "UIKit/UIWindow.h"
#include "interface/PanelPreview.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

[[maybe_unused]] const bool kUiEnvironment = [] {
    ::setenv("KIVO_RESOURCES", KIVO_RESOURCES_DIR, 1);
    return kivo::test::prepareUiEnvironment();
}();

void pushMouse(Uint32 type, int x, int y, Uint32 which = 0) {
    ASSERT_TRUE(kivo::test::pushMouse(type, x, y, which));
}

TEST(PanelWindow, MouseEditsTheUnitThroughThePanel) {
    kivo::test::StdoutCapture out;
    auto preview = PanelPreview::make({1024, 400});
    ASSERT_TRUE(preview) << preview.error();
    auto made = UIWindow::makeSDL("panel", {1024, 400}, 1.0);
    ASSERT_TRUE(made) << made.error();
    auto& window = **made;
    window.addSubview((*preview)->frame());
    window.renderNow();
    const auto unit = (*preview)->unit();
    const auto depth = unit->parameterTree()->parameterWithAddress(7);
    const auto bypass = unit->parameterTree()->parameterWithAddress(1);
    const float before = depth->value();
    EXPECT_FLOAT_EQ(before, 0.33f);

    // The depth knob, 50 points up: a quarter of its range.
    pushMouse(SDL_MOUSEBUTTONDOWN, 123, 227);
    pushMouse(SDL_MOUSEMOTION, 123, 200);
    pushMouse(SDL_MOUSEMOTION, 123, 177);
    pushMouse(SDL_MOUSEBUTTONUP, 123, 177);
    window.pumpEvents(0);
    EXPECT_NEAR(depth->value(), before + 0.25f, 1e-6);
    const std::string& text = (*preview)->view()->baseClass().textDisplay;
    EXPECT_EQ(text.substr(0, text.find('\n')), "Chorus Depth");
    EXPECT_FALSE((*preview)->controller()->touchesLocked);

    // A click on Bypass switches the unit's bypass parameter.
    const float wasBypassed = bypass->value();
    pushMouse(SDL_MOUSEBUTTONDOWN, 343, 60);
    pushMouse(SDL_MOUSEBUTTONUP, 343, 60);
    window.pumpEvents(0);
    EXPECT_EQ(bypass->value(), wasBypassed == 1.0f ? 0.0f : 1.0f);
    EXPECT_EQ((*preview)->view()->baseClass().isBypassActive, bypass->value() == 1.0f);
    out.take();
}

}  // namespace
