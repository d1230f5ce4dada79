// Opens the effect's view in a window: the plug-in module is loaded through its manifest, the
// unit made through the module's view controller, and the window shows that controller's view.
// Drag knobs, handles, the band and the controller fields; press Bypass, the page buttons,
// Presets (choose or delete a preset) and, in the browser, Save (type a name, Enter). Mouse
// gestures on the background: drag to move the plug-in view, Ctrl+wheel to scale it, double
// click to fit it again, press still for half a second to show Contrast and Freeze.
//
//   kivo-panel [--size WxH]
//
// --size   window size in points (default 1024x400)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AudioComponent.h"
#include "CoreAudioKit/AUViewController.h"
#include "Dispatch/RunLoop.h"
#include "UIKit/UIWindow.h"
#include "tools/ToolArgs.h"

int main(int argc, char** argv) {
    kivo::startProgram();
    const kivo::tools::Usage usage("kivo-panel", "kivo-panel [--size WxH]");
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    int width = 1024, height = 400;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size") {
            if (i + 1 >= argc) return usage.missingValue(arg);
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1 || width > 8192 ||
                height > 8192)
                return usage.badValue(arg, argv[i], "WxH, each 1 to 8192");
        } else {
            return usage.unexpected(arg);
        }
    }
    // The window first: without a display nothing else is worth starting.
    const CGSize size{static_cast<CGFloat>(width), static_cast<CGFloat>(height)};
    auto window = UIWindow::makeSDL("Kivo Zell Chorus", size);
    if (!window) {
        std::fprintf(stderr, "kivo-panel: %s\n", window.error().c_str());
        return 1;
    }
    auto& registry = AudioComponentRegistry::shared();
    registry.registerManifestsFromEnvironment();
    constexpr AudioComponentDescription kEffect{fourCC("aumf"), fourCC("kZlx"), fourCC("VLMR"), 0, 0};
    auto unit = registry.instantiate(kEffect);
    if (!unit) {
        std::fprintf(stderr, "kivo-panel: cannot load the effect: %s\n", unit.error().localizedDescription().c_str());
        return 1;
    }
    std::shared_ptr<AUViewController> controller;
    bool answered = false;
    (*unit)->requestViewController([&](std::shared_ptr<AUViewController> c) {
        controller = std::move(c);
        answered = true;
    });
    while (!answered) kivo::RunLoop::main().runUntilIdle();
    if (!controller) {
        std::fprintf(stderr, "kivo-panel: the effect has no view controller\n");
        return 1;
    }
    (*window)->setRootViewController(controller);
    (*window)->run();
    (*window)->setRootViewController(nullptr);
    return 0;
}
