// The web view's work on other threads: page checks and image fetches that end or are cancelled
// while the main thread moves on, and image batches that arrive many times a second.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <random>

#include "Dispatch/RunLoop.h"
#include "WebKit/PageCheck.h"
#include "WebKit/WKWebView.h"
#include "support/LoopbackServer.h"
#include "support/PngImages.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

using namespace kivo::test;

namespace {

[[maybe_unused]] const bool kWebViewThreadsUi = prepareUiEnvironment();

}  // namespace

TEST(WebViewConcurrency, ArrivingImagesLayThePageOutAtMostEveryQuarterSecond) {
    constexpr int kImages = 60;
    const std::string png = solidPng(40, 30, 0.2, 0.4, 0.8);
    std::map<std::string, LoopbackServer::Answer> site;
    std::string sized = "<html><body>", unsized = "<html><body>";
    for (int i = 0; i < kImages; ++i) {
        const std::string address = "/image.png?" + std::to_string(i);
        sized += "<div><img src=\"" + address + "\" width=\"40\" height=\"30\"></div>";
        unsized += "<div><img src=\"" + address + "\"></div>";
        // Each in two parts, up to 50 ms apart: the images arrive one by one, many a second.
        site[address] = {200, png, {"Content-Type: image/png"}, true, png.size() / 2 + 1, 0.01 * (1 + i % 5)};
    }
    site["/sized.html"] = {200, sized + "</body></html>"};
    site["/unsized.html"] = {200, unsized + "</body></html>"};
    LoopbackServer server(site, 4 * kImages);
    double sizedHeight = 0;
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "sizes declared" : "sizes from the images");
        auto view = std::make_shared<WKWebView>(CGRect::make(0, 0, 800, 600));
        auto quiet = std::make_unique<StdoutCapture>();
        const double start = kivo::RunLoop::main().now();
        view->load(URLRequest(*URL::fromString(server.url(declared ? "/sized.html" : "/unsized.html"))));
        ASSERT_TRUE(pumpMainQueueUntil([&] { return view->url().has_value(); }, 30));
        quiet.reset();
        // Drawn all the time, as a window does: every layout that is due happens.
        const double shown = view->contentHeight();
        const int layouts = view->pageLayouts();
        ASSERT_TRUE(pumpMainQueueUntil([&] { return view->contentHeight() > 0 && !view->isLoading(); }, 60));
        if (declared) {
            EXPECT_EQ(view->pageLayouts(), layouts);
            EXPECT_EQ(view->contentHeight(), shown);
            sizedHeight = shown;
            continue;
        }
        // The last layout comes at most a quarter second after the last image.
        EXPECT_TRUE(pumpMainQueueUntil([&] { return view->contentHeight() == sizedHeight; })) << view->contentHeight();
        const double elapsed = kivo::RunLoop::main().now() - start;
        EXPECT_GE(view->pageLayouts(), layouts + 1);
        EXPECT_LE(view->pageLayouts() - layouts, elapsed / 0.25 + 2) << elapsed << " s";
    }
}

TEST(WebViewConcurrency, ChecksAndFetchesCancelledAtAnyTimeEndCleanly) {
    const std::string png = solidPng(20, 20, 0.2, 0.4, 0.8);
    std::map<std::string, LoopbackServer::Answer> site;
    std::string page = "<html><head><title>Images</title></head><body>";
    for (int i = 0; i < 8; ++i) {
        page += "<img src=\"/slow.png?" + std::to_string(i) + "\">";
        site["/slow.png?" + std::to_string(i)] = {200, png, {"Content-Type: image/png"}, true, 64, 0.02};
    }
    site["/images.html"] = {200, page + "</body></html>"};
    LoopbackServer server(site, 512);
    // The parser alone takes seconds on this page.
    std::string slow = "<div x\">";
    for (int i = 0; i < 21'800; ++i) slow += "<q>";
    std::mt19937 random(7);
    constexpr int kViews = 3;
    std::vector<std::shared_ptr<WKWebView>> views;
    auto quiet = std::make_unique<StdoutCapture>();
    for (int round = 0; round < 8; ++round) {
        views.resize(kViews);
        for (auto& view : views) {
            if (!view) view = std::make_shared<WKWebView>(CGRect::make(0, 0, 640, 480));
            switch (random() % 3) {
                case 0: view->load(URLRequest(*URL::fromString(server.url("/images.html")))); break;
                case 1: view->loadHTMLString(slow, std::nullopt); break;
                default: view->loadHTMLString("<html><body>quick</body></html>", std::nullopt); break;
            }
        }
        pumpMainQueueUntil([] { return false; }, 0.001 * static_cast<double>(random() % 200));
        // A view closed, another given a new page, while their checks and fetches run.
        views[random() % kViews].reset();
        for (auto& view : views)
            if (view && random() % 2) view->loadHTMLString("<html><body>last</body></html>", std::nullopt);
    }
    for (auto& view : views)
        if (view) view->loadHTMLString("<html><body>last</body></html>", std::nullopt);
    const bool ended = pumpMainQueueUntil([&] { return std::none_of(views.begin(), views.end(), [](const auto& v) { return v && v->isLoading(); }); }, 120);
    quiet.reset();
    ASSERT_TRUE(ended);
    for (const auto& view : views) {
        if (view) {
            EXPECT_EQ(view->text(), "last");
        }
    }
    views.clear();
    EXPECT_TRUE(pumpMainQueueUntil([] { return runningChildren(kivo::web::PageCheckLimits::kProgram).empty(); }));
}
