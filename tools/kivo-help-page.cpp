// Draws the help screen in a headless 1024 × 640 window and writes it as a PNG: the resource page
// "help.html" as the help screen's loader shows it, or the page at ADDRESS (http, https or file)
// as the help screen loads it. It waits for the page and its images, or for the pictures of the
// PDF pages on its screen.
//
//   kivo-help-page OUT.png [ADDRESS]
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Dispatch/RunLoop.h"
#include "UIKit/UIWindow.h"
#include "WebKit/PageCheck.h"
#include "app/interface/MainStoryboard.h"
#include "app/interface/ResourcePage.h"
#include "tools/ToolArgs.h"

int main(int argc, char** argv) {
    kivo::startProgram();
    const kivo::tools::Usage usage("kivo-help-page", "kivo-help-page OUT.png [ADDRESS]");
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    if (argc < 2) return usage.error("needs OUT.png");
    for (int i = 1; i < argc; ++i)
        if (kivo::tools::Usage::isOption(argv[i])) return usage.unknownOption(argv[i]);
    if (argc > 3) return usage.unexpected(argv[3]);
    const std::string address = argc == 3 ? argv[2] : "";
    if (argc == 3 && !address.starts_with("http://") && !address.starts_with("https://") && !address.starts_with("file:"))
        return usage.error("not an http, https or file address: '" + address + "'");
    auto window = UIWindow::makeHeadless({1024, 640});
    auto screen = kivo::app::makeHelpScene();
    // With an address, the screen shows only that page.
    if (!address.empty()) screen->prepareInfo("none");
    window->setRootViewController(screen);
    if (address.empty())
        kivo::app::ResourcePage::show(*screen);
    else
        kivo::app::ResourcePage::show(*screen, address);
    // The page and the images it names arrive through the main queue: a page has the request's
    // 60 s time-out, and its check may take the view's longest wait for a check that a busy
    // machine slows down.
    using Limits = kivo::web::PageCheckLimits;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(60.0 + Limits::kWallSeconds * Limits::kLoadedWallFactor));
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
    if (web && web->isLoading()) {
        std::fprintf(stderr, "kivo-help-page: %s was still loading when the picture was taken\n", address.c_str());
        return 1;
    }
    if (web && web->showsError()) {
        // The error page's text: its heading, the address, then the reason.
        const std::string text = web->text();
        const std::string shown = web->url() ? web->url()->absoluteString() : "";
        const auto at = shown.empty() ? std::string::npos : text.find(shown);
        const std::string reason = at == std::string::npos ? text : text.substr(at + shown.size());
        std::fprintf(stderr, "kivo-help-page: %s: the help screen shows the error page: %s\n", address.c_str(), reason.c_str());
        return 1;
    }
    return 0;
}
