// The help screen's fetches against servers that are hostile or slow: images too large to
// decode, a page body that never ends, images that trickle while the user moves on or closes
// the screen, JPEG images, and pages that reach for local files. Every page comes from a server
// on 127.0.0.1 or from a file.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zlib.h>

#include <chrono>
#include <fstream>

#include "UIKit/UIWindow.h"
#include "app/interface/HelpViewController.h"
#include "app/interface/MainStoryboard.h"
#include "support/LoopbackServer.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

using namespace kivo::test;

namespace {

[[maybe_unused]] const bool kFetchPagesUi = prepareUiEnvironment();

// The web view's top edge in the window (below the bar with Close).
constexpr int kFetchWebTop = 56;

// How long a wait for what a quiet machine does at once may take: a loaded one may need many
// seconds to start the page check's process. Every such wait ends as soon as its condition holds.
constexpr double kLoadedMachineWait = 30;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A help screen presented over an empty screen in a headless window; it loads nothing by itself.
struct FetchScreen {
    FetchScreen() {
        window = UIWindow::makeHeadless({1024, 640});
        presenter = std::make_shared<UIViewController>();
        window->setRootViewController(presenter);
        auto help = kivo::app::makeHelpScene();
        help->prepareInfo("none");
        presenter->present(help, true);
        screen = help;
        web = help->webView();
        window->renderNow();
    }
    std::shared_ptr<WKWebView> view() const { return web.lock(); }
    // Starts loading; the request's time-out bounds the whole fetch.
    void load(const std::string& address, double timeout = 60) {
        view()->load(URLRequest(*URL::fromString(address), URLRequest::useProtocolCachePolicy, timeout));
    }
    // Pumps and draws until `done` holds; false after `seconds`.
    bool until(const std::function<bool()>& done, double seconds) {
        return pumpMainQueueUntil(
            [&] {
                window->renderNow();
                return done();
            },
            seconds);
    }
    void click(double x, double y) {
        window->deliverTouch(UITouch::Phase::began, {x, kFetchWebTop + y});
        window->deliverTouch(UITouch::Phase::ended, {x, kFetchWebTop + y});
    }
    // The box of pixels near `rgb` in the window's top left 400 × 300, drawn now; empty when none.
    std::optional<std::array<int, 4>> boxOf(std::array<int, 3> rgb) {
        window->renderNow();
        int left = 1024, right = -1, top = 640, bottom = -1;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const auto p = pixelAt(window->surface(), x, y);
                if (std::abs(p[0] - rgb[0]) < 24 && std::abs(p[1] - rgb[1]) < 24 && std::abs(p[2] - rgb[2]) < 24)
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
        if (right < 0) return std::nullopt;
        return std::array<int, 4>{left, top, right - left + 1, bottom - top + 1};
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> presenter;
    // The screen and its web view belong to the presentation.
    std::weak_ptr<HelpViewController> screen;
    std::weak_ptr<WKWebView> web;
};

// An RGB PNG of one grey that declares `width` × `height` and holds every row (a few hundred
// KB for 8000 × 8000).
std::string greyPng(std::uint32_t width, std::uint32_t height) {
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        auto be32 = [&out](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
        };
        be32(static_cast<std::uint32_t>(data.size()));
        const std::string typed = type + data;
        out += typed;
        be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    };
    std::string header;
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((v >> shift) & 0xff);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string row(1 + 3 * std::size_t{width}, '\x80');
    row[0] = 0;
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string compressed;
    std::vector<unsigned char> buffer(1 << 16);
    for (std::uint32_t y = 0; y <= height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            compressed.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", compressed);
    chunk(png, "IEND", "");
    return png;
}

// A `width` × `height` picture of one colour in a format gdk-pixbuf writes ("jpeg", "png", "bmp").
std::string plainPicture(const char* format, int width, int height, std::uint32_t rgba) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* bytes = nullptr;
    gsize size = 0;
    const bool saved = std::string(format) == "jpeg"
                           ? gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &size, format, nullptr, "quality", "100", nullptr)
                           : gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &size, format, nullptr, nullptr);
    g_object_unref(pixbuf);
    std::string out = saved ? std::string(bytes, size) : std::string();
    g_free(bytes);
    return out;
}

// The most memory the process has held since the last reset, in MiB.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

constexpr const char* kFetchNextPage = "<html><head><title>Next</title></head><body>next</body></html>";

// A link of 40-pixel type at the top, then `count` images that trickle two bytes each half second.
std::map<std::string, LoopbackServer::Answer> tricklingImagesSite(int count) {
    std::string page = "<html><head><title>Slow images</title></head><body style=\"margin: 0\">"
                       "<p style=\"margin: 0; font-size: 40px\"><a href=\"next.html\">Next page</a></p>";
    std::map<std::string, LoopbackServer::Answer> site;
    for (int i = 0; i < count; ++i) {
        page += "<img src=\"slow.png?" + std::to_string(i) + "\">";
        site["/slow.png?" + std::to_string(i)] = {200, "\x89PNG\r\n\x1a\n" + std::string(4096, 'x'), {"Content-Type: image/png"}, true, 2, 0.5};
    }
    site["/slow.html"] = {200, page + "</body></html>"};
    site["/next.html"] = {200, kFetchNextPage};
    return site;
}

}  // namespace

TEST(HelpPagesFetch, HostilePagesEndInTimeWithBoundedMemory) {
    std::map<std::string, LoopbackServer::Answer> site;
    std::string images = "<html><head><title>Images</title></head><body><p>Forty images</p>";
    const std::string huge = greyPng(8000, 8000);
    for (int i = 0; i < 40; ++i) {
        images += "<img src=\"big.png?" + std::to_string(i) + "\">";
        site["/big.png?" + std::to_string(i)] = {200, huge, {"Content-Type: image/png"}};
    }
    site["/images.html"] = {200, images + "</body></html>"};
    // Four images of 16 megapixels each: the page's 128 MiB hold one of them, whose decoded pixels
    // are held twice while it decodes (by the decoder, and in the surface they are copied to).
    std::string budget = "<html><head><title>Budget</title></head><body style=\"margin: 0\">";
    const std::string largest = greyPng(4096, 4096);
    for (int i = 0; i < 4; ++i) {
        budget += "<p style=\"margin: 0\"><img src=\"large.png?" + std::to_string(i) + "\"></p>";
        site["/large.png?" + std::to_string(i)] = {200, largest, {"Content-Type: image/png"}};
    }
    site["/budget.html"] = {200, budget + "</body></html>"};
    // A body that would take hours: two bytes each half second.
    site["/trickle.html"] = {200, "<html><head><title>Trickle</title></head><body>" + std::string(100000, 'x'), {}, true, 2, 0.5};
    LoopbackServer server(site, 64);
    const struct {
        const char* path;
        double timeout;   // the request's
        double limit;     // seconds until the load must have ended
        const char* title;
        const char* reason;  // in the error page's text, or null: drawn
        int imagesDrawn;     // 4096 points tall each
        double mostMiB;      // more memory held at the peak; 0: not measured
    } cases[] = {
        // Drawn, the images refused (their slots stay empty).
        {"/images.html", 60, 15, "Images", nullptr, 0, 400},
        // One decoded image of 16 megapixels: its two copies within the page's 128 MiB, and room for
        // the page and a sanitizer's shadow (both held at once came to 176).
        {"/budget.html", 60, 60, "Budget", nullptr, 1, 160},
        // The request's time-out ends the load, however steadily the body arrives.
        {"/trickle.html", 2, 6, "Cannot Open Page", "timed out", 0, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FetchScreen h;
        resetPeakMemory();
        const double before = peakMemoryMiB();
        StdoutCapture capture;
        const auto start = std::chrono::steady_clock::now();
        h.load(server.url(c.path), c.timeout);
        EXPECT_TRUE(h.until([&] { return !h.view()->isLoading(); }, c.limit));
        capture.take();
        EXPECT_GE(secondsSince(start), c.reason ? c.timeout - 0.5 : 0);
        EXPECT_EQ(h.view()->title(), c.title);
        EXPECT_EQ(h.view()->showsError(), c.reason != nullptr);
        if (c.reason) {
            EXPECT_NE(h.view()->text().find(c.reason), std::string::npos) << h.view()->text();
        }
        EXPECT_GE(h.view()->contentHeight(), 4096 * c.imagesDrawn);
        EXPECT_LT(h.view()->contentHeight(), 4096 * c.imagesDrawn + 640);
        if (c.mostMiB > 0) {
            EXPECT_LT(peakMemoryMiB() - before, c.mostMiB);
        }
    }
}

TEST(HelpPagesFetch, ALinkOpensAtOnceWhileImagesTrickle) {
    LoopbackServer server(tricklingImagesSite(12), 64);
    FetchScreen h;
    StdoutCapture capture;
    h.load(server.url("/slow.html"));
    ASSERT_TRUE(h.until([&] { return h.view()->title() == "Slow images"; }, kLoadedMachineWait));
    // The images come four at a time, on the view's own queue.
    ASSERT_TRUE(h.until([&] { return server.trickling() == 4; }, kLoadedMachineWait));
    EXPECT_TRUE(h.view()->isLoading());
    const auto clicked = std::chrono::steady_clock::now();
    h.click(30, 20);
    // The new page does not wait for the old one's images, which would trickle for a minute.
    EXPECT_TRUE(h.until([&] { return h.view()->title() == "Next"; }, 20));
    EXPECT_LT(secondsSince(clicked), 20);
    capture.take();
    // The old page's image fetches end with it; those not yet started never start.
    EXPECT_TRUE(h.until([&] { return server.trickling() == 0; }, 20));
    EXPECT_EQ(server.abandoned(), 4);
    EXPECT_EQ(server.mostTricklingAtOnce(), 4);
    EXPECT_FALSE(h.view()->isLoading());
}

TEST(HelpPagesFetch, ClosingTheScreenCancelsItsFetches) {
    auto site = tricklingImagesSite(6);
    site["/endless.html"] = {200, "<html><body>" + std::string(100000, 'x'), {}, true, 2, 0.5};
    LoopbackServer server(site, 64);
    const struct {
        const char* path;
        int fetches;  // in flight when Close is pressed
    } cases[] = {{"/endless.html", 1}, {"/slow.html", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int abandoned = server.abandoned();
        FetchScreen h;
        StdoutCapture capture;
        h.load(server.url(c.path));
        ASSERT_TRUE(h.until([&] { return server.trickling() == c.fetches; }, kLoadedMachineWait));
        capture.take();
        h.screen.lock()->buttonExit->sendActions(UIControl::touchUpInside);
        drainMainQueue();
        // The screen and its web view are gone, and the server sees every connection close.
        EXPECT_TRUE(h.web.expired());
        EXPECT_TRUE(pumpMainQueueUntil([&] { return server.trickling() == 0; }, 20));
        EXPECT_EQ(server.abandoned() - abandoned, c.fetches);
    }
}

TEST(HelpPagesFetch, PngAndJpegImagesAreDrawnAtTheirPlaceOtherFormatsNot) {
    const struct {
        const char* format;
        const char* type;
        bool drawn;
    } cases[] = {{"jpeg", "image/jpeg", true}, {"png", "image/png", true}, {"bmp", "image/bmp", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string picture = plainPicture(c.format, 40, 20, 0x0000ffff);
        ASSERT_FALSE(picture.empty());
        LoopbackServer server({{"/photo.html",
                                {200, "<html><body style=\"margin: 0\"><p style=\"margin: 0; height: 30px\">&nbsp;</p>"
                                      "<p style=\"margin: 0 0 0 50px\"><img src=\"photo\"></p></body></html>"}},
                               {"/photo", {200, picture, {std::string("Content-Type: ") + c.type}}}});
        FetchScreen h;
        StdoutCapture capture;
        h.load(server.url("/photo.html"));
        ASSERT_TRUE(h.until([&] { return h.view()->url() && !h.view()->isLoading(); }, kLoadedMachineWait));
        capture.take();
        const auto box = h.boxOf({0, 0, 255});
        ASSERT_EQ(box.has_value(), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(*box, (std::array<int, 4>{50, kFetchWebTop + 30, 40, 20}));
        }
    }
}

TEST(HelpPagesFetch, OnlyPagesFromFilesReachFiles) {
    TempDir folder;
    writeText(folder.path() / "dot.png", plainPicture("png", 40, 20, 0xff0000ff));
    writeText(folder.path() / "secret.html", "<html><head><title>Secret</title></head></html>");
    const std::string dot = URL::fileURLWithPath((folder.path() / "dot.png").string()).absoluteString();
    const std::string secret = URL::fileURLWithPath((folder.path() / "secret.html").string()).absoluteString();
    const std::string page = "<html><head><title>Start</title></head><body style=\"margin: 0\">"
                             "<p style=\"margin: 0; font-size: 40px\"><a href=\"" + secret + "\">Secret</a></p>"
                             "<p style=\"margin: 0\"><img src=\"" + dot + "\"></p></body></html>";
    writeText(folder.path() / "start.html", page);
    LoopbackServer server({{"/start.html", {200, page}}});
    const struct {
        bool fromFile;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromFile ? "file page" : "remote page");
        FetchScreen h;
        StdoutCapture capture;
        if (c.fromFile)
            h.view()->loadHTMLString(page, URL::fileURLWithPath((folder.path() / "start.html").string()));
        else
            h.load(server.url("/start.html"));
        ASSERT_TRUE(h.until([&] { return h.view()->url() && !h.view()->isLoading(); }, kLoadedMachineWait));
        // The file's image is drawn only on the page from a file; the remote page says why not.
        EXPECT_EQ(h.boxOf({255, 0, 0}).has_value(), c.fromFile);
        const std::string loading = capture.takeSoFar();
        EXPECT_EQ(loading.find("WKWebView: Not allowed to load local resource: " + dot + "\n") != std::string::npos, !c.fromFile)
            << loading;
        h.click(30, 20);
        EXPECT_TRUE(h.until([&] { return !h.view()->isLoading(); }, kLoadedMachineWait));
        const std::string out = capture.take();
        EXPECT_EQ(h.view()->title(), c.fromFile ? "Secret" : "Start");
        const std::string expected = c.fromFile ? "navigationAction: \n" + secret + "\nnavigationResponse: \n" + secret + "\n"
                                                : "WKWebView: Not allowed to load local resource: " + secret + "\n";
        EXPECT_EQ(out, expected);
    }
}
