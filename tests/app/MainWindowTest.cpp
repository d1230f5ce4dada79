// The application's window with the effect embedded: keys and text reach a question that the
// embedded effect's controller shows.
#include <SDL.h>
#include <gtest/gtest.h>

#include "Dispatch/RunLoop.h"
#include "PlayerFixture.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIWindow.h"
#include "app/interface/MainStoryboard.h"
#include "app/interface/ViewController.h"
#include "support/UiTest.h"

using namespace kivo::test;

namespace {

void clickAppAt(CGPoint p) {
    // An ASSERT failure here only returns from this helper; the test goes on running.
    ASSERT_TRUE(pushMouse(SDL_MOUSEBUTTONDOWN, static_cast<int>(p.x), static_cast<int>(p.y)));
    ASSERT_TRUE(pushMouse(SDL_MOUSEBUTTONUP, static_cast<int>(p.x), static_cast<int>(p.y)));
}

}  // namespace

// Presets, Save: the file-name question belongs to the embedded effect's controller, not to the
// window's root; typing into it names the saved preset.
TEST(MainWindow, TypedPresetNameReachesTheEmbeddedEffectsQuestion) {
    TempDir documents;
    ScopedEnv docs("KIVO_DOCUMENTS", documents.str());
    ScopedEnv plugins("KIVO_PLUGIN_PATH", KIVO_PLUGIN_DIR);
    ScopedEnv resources("KIVO_RESOURCES", KIVO_DEMO_DIR);
    ScopedEnv video("SDL_VIDEODRIVER", "dummy");
    ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    // A real SDL window on the dummy video driver, at the application's size and scale 1.
    auto made = UIWindow::makeSDL("Kivo Zell Chorus", {1024, 640}, 1.0);
    ASSERT_TRUE(made) << made.error();
    auto window = *made;
    auto screen = kivo::app::makeMainScene();
    // What the application prints on the way is not looked at here.
    auto quietly = [](const std::function<void()>& step) {
        StdoutCapture out;
        step();
        return out.take();
    };
    bool embedded = false;
    const std::string loading = quietly([&] {
        window->setRootViewController(screen);
        // Embedding is finished once the effect's controller is the screen's only child.
        embedded = waitFor([&] {
            kivo::RunLoop::main().runUntilIdle();
            return screen->children().size() == 1;
        });
        // Unit shows the plug-in area so the embedded effect's views can take clicks.
        screen->buttonUnit->sendActions(UIControl::touchUpInside);
        window->pumpEvents(0);
    });
    ASSERT_TRUE(embedded) << loading;

    const auto effect = screen->children()[0];
    quietly([&] {
        // The segue runs on the effect's own controller, so the preset browser is presented by it
        // and not by the root.
        effect->performSegue("showPresets", std::any(effect.get()));
        window->pumpEvents(0);
    });
    const auto browser = effect->presentedViewController();
    ASSERT_TRUE(browser);
    UIButton* save = nullptr;
    for (const auto& view : browser->view()->subviews())
        if (auto* button = dynamic_cast<UIButton*>(view.get()); button && button->title() == "Save") save = button;
    ASSERT_TRUE(save);
    // Clicks the centre of Save in window coordinates, since converting to null maps into the
    // window.
    clickAppAt(save->convertTo(CGPoint{save->bounds().size.width / 2, save->bounds().size.height / 2}, nullptr));
    quietly([&] {
        window->pumpEvents(0);
        window->pumpEvents(0);
    });
    // The question must hang from the effect's controller, not from the screen.
    ASSERT_TRUE(std::dynamic_pointer_cast<UIAlertController>(effect->presentedViewController())) << "the file-name question";

    // Erases up to ten characters of whatever name the question suggests.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(pushKey(SDLK_BACKSPACE));
    ASSERT_TRUE(pushText("Typed Name"));
    ASSERT_TRUE(pushKey(SDLK_RETURN));
    const std::string saving = quietly([&] {
        window->pumpEvents(0);
        window->pumpEvents(0);
    });
    // The typed name becomes the preset file's name in the user preset folder under Documents.
    EXPECT_TRUE(std::filesystem::exists(documents.path() / "Presets" / "User" / "Typed Name.aupreset")) << saving;
    EXPECT_FALSE(effect->presentedViewController());
    // Detaches the screen before the window goes away, keeping its output out of the test log.
    quietly([&] { window->setRootViewController(nullptr); });
}
