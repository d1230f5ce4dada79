// Draws the help screen with the resource page "help.html" (as the help screen's loader shows
// it) in a headless 1024 × 640 window and writes it as a PNG.
//
//   kivo-help-page OUT.png
#include <chrono>
#include <cstdio>
#include <thread>

#include "Dispatch/RunLoop.h"
#include "UIKit/UIWindow.h"
#include "app/interface/MainStoryboard.h"
#include "app/interface/ResourcePage.h"
#include "tools/ToolArgs.h"

int main(int argc, char** argv) {
    kivo::startProgram();
    const kivo::tools::Usage usage("kivo-help-page", "kivo-help-page OUT.png");
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    if (argc < 2) return usage.error("needs OUT.png");
    if (kivo::tools::Usage::isOption(argv[1])) return usage.unknownOption(argv[1]);
    if (argc > 2) return usage.unexpected(argv[2]);
    auto window = UIWindow::makeHeadless({1024, 640});
    auto screen = kivo::app::makeHelpScene();
    window->setRootViewController(screen);
    kivo::app::ResourcePage::show(*screen);
    // Images the page names arrive through the main queue.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto web = screen->webView();
    do {
        kivo::RunLoop::main().runUntilIdle();
        if (!web || !web->isLoading()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    if (auto written = window->renderPNG(argv[1]); !written) {
        std::fprintf(stderr, "kivo-help-page: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
