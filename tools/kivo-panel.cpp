// Opens the effect panel in a window on a live unit made in-process: drag knobs, handles, the
// band and the controller fields, press Bypass and the page buttons.
//
//   kivo-panel [--size WxH]
//
// --size   window size in points (default 1024x400); the panel is fitted into it
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UIKit/UIWindow.h"
#include "interface/PanelPreview.h"

int main(int argc, char** argv) {
    int width = 1024, height = 400;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1 || width > 8192 ||
                height > 8192) {
                std::fprintf(stderr, "kivo-panel: --size needs WxH, each 1 to 8192\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: kivo-panel [--size WxH]\n");
            return 2;
        }
    }
    const CGSize size{static_cast<CGFloat>(width), static_cast<CGFloat>(height)};
    auto preview = PanelPreview::make(size);
    if (!preview) {
        std::fprintf(stderr, "kivo-panel: %s\n", preview.error().c_str());
        return 1;
    }
    auto window = UIWindow::makeSDL("Kivo Zell Chorus", size);
    if (!window) {
        std::fprintf(stderr, "kivo-panel: %s\n", window.error().c_str());
        return 1;
    }
    (*window)->addSubview((*preview)->frame());
    (*window)->run();
    return 0;
}
