/*
 * Loads the chorus module through its manifest, places its view controller in a real SDL window
 * and drives it with synthesised mouse and keyboard events. A knob drag is checked both in the
 * parameter tree and in the editor's printed report. Then the presets browser saves a named preset
 * into a temporary documents folder, and a separate Python plist reader opens the saved file.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AudioComponent.h"
#include "CoreAudioKit/AUViewController.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/Describe.h"
#include "UIKit/UIWindow.h"
#include "support/Python.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const bool kWindowUi = [] {
    ::setenv("KIVO_RESOURCES", KIVO_RESOURCES_DIR, 1);
    return kivo::test::prepareUiEnvironment();
}();

// ASSERT_TRUE inside a void helper returns only from the helper, so a failed push is recorded and
// the test carries on.
void pushMouse(Uint32 type, int x, int y) { ASSERT_TRUE(kivo::test::pushMouse(type, x, y)); }

void click(int x, int y) {
    pushMouse(SDL_MOUSEBUTTONDOWN, x, y);
    pushMouse(SDL_MOUSEBUTTONUP, x, y);
}

void pushKey(SDL_Keycode key) { ASSERT_TRUE(kivo::test::pushKey(key)); }

void pushText(const char* text) { ASSERT_TRUE(kivo::test::pushText(text)); }

// The effect as the panel tool shows it: the module loaded through its manifest, the window
// showing the view controller that made the unit.
TEST(PanelWindow, ModuleControllerEditedWithTheMouse) {
    kivo::test::TempDir documents;
    kivo::test::ScopedEnv documentsEnv("KIVO_DOCUMENTS", documents.path().string());
    kivo::test::StdoutCapture out;
    auto& registry = AudioComponentRegistry::shared();
    registry.registerManifestsIn(KIVO_PLUGIN_DIR);
    auto unit = registry.instantiate(AudioComponentDescription{fourCC("aumf"), fourCC("kZlx"), fourCC("VLMR"), 0, 0});
    ASSERT_TRUE(unit.has_value());
    std::shared_ptr<AUViewController> controller;
    (*unit)->requestViewController([&](std::shared_ptr<AUViewController> c) { controller = std::move(c); });
    // The controller is checked only after the main run loop has run until idle, because the
    // request answers through a callback.
    kivo::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(controller);

    auto made = UIWindow::makeSDL("panel", {1024, 400}, 1.0);
    ASSERT_TRUE(made) << made.error();
    auto& window = **made;
    window.setRootViewController(controller);
    window.pumpEvents(0);
    // Startup output is dropped so that the later search sees only what the knob drag printed.
    out.takeSoFar();

    // The depth knob, 50 points up: a quarter of its range; the panel hears it back.
    const auto depth = (*unit)->parameterTree()->parameterWithAddress(7);
    const float before = depth->value();
    pushMouse(SDL_MOUSEBUTTONDOWN, 123, 227);
    pushMouse(SDL_MOUSEMOTION, 123, 200);
    pushMouse(SDL_MOUSEMOTION, 123, 177);
    pushMouse(SDL_MOUSEBUTTONUP, 123, 177);
    window.pumpEvents(0);
    window.pumpEvents(0);
    EXPECT_NEAR(depth->value(), before + 0.25f, 1e-6);
    EXPECT_NE(out.takeSoFar().find("editor received parameter : address: 7, value: " + kivo::describe(depth->value())),
              std::string::npos);

    // Presets opens the browser over the panel; its Save asks for a name.
    click(940, 59);
    window.pumpEvents(0);
    ASSERT_TRUE(controller->presentedViewController());
    EXPECT_NE(std::string(typeid(*controller->presentedViewController()).name()).find("FileViewControllerPresets"),
              std::string::npos);
    click(512, 24);
    window.pumpEvents(0);
    window.pumpEvents(0);
    ASSERT_TRUE(controller->presentedViewController()) << "the file-name dialog";
    // Ten backspaces clear whatever name is already in the field before the new one is typed.
    for (int i = 0; i < 10; ++i) pushKey(SDLK_BACKSPACE);
    pushText("Window Save");
    pushKey(SDLK_RETURN);
    window.pumpEvents(0);
    window.pumpEvents(0);
    const fs::path saved = documents.path() / "Presets" / "User" / "Window Save.aupreset";
    ASSERT_TRUE(fs::exists(saved)) << out.takeSoFar();
    ASSERT_TRUE(kivo::test::pythonImports({"plistlib"}));
    // The script prints the loaded object's type name and whether it has any entries, so a
    // non-empty dictionary gives "dict True".
    const auto read = kivo::test::runPython(
        "import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\nprint(type(d).__name__, len(d) > 0)", {saved.string()});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, "dict True\n");
    out.takeSoFar();
    // Detaches the controller from the window before the test's locals are destroyed.
    window.setRootViewController(nullptr);
}

}  // namespace
