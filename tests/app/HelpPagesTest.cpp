// The help screen's web view with real pages, in a headless 1024 × 640 window: the resource page
// drawn, links clicked, redirects, refused documents, PDF, error pages and the wheel. Every page
// comes from a server on 127.0.0.1 or from a file.
#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include "UIKit/UIWindow.h"
#include "app/interface/HelpViewController.h"
#include "app/interface/MainStoryboard.h"
#include "HelpWindow.h"
#include "app/interface/ResourcePage.h"
#include "support/LoopbackServer.h"
#include "support/PdfDocuments.h"
#include "support/PngImages.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

using namespace kivo::test;

namespace {

[[maybe_unused]] const bool kHelpPagesUi = prepareUiEnvironment();

constexpr double kHelpWebTop = HelpWindow::kWebTop;

struct HelpPagesWindow : HelpWindow {
    // Loads and waits; returns what was printed.
    std::string load(const std::string& address) {
        StdoutCapture capture;
        web->load(URLRequest(*URL::fromString(address)));
        EXPECT_TRUE(pumpMainQueueUntil([&] { return !web->isLoading(); })) << address;
        return capture.take();
    }
    // A click at (x, y) of the web view; returns what was printed until the answer arrived.
    std::string click(double x, double y) {
        StdoutCapture capture;
        tap(x, y);
        EXPECT_TRUE(pumpMainQueueUntil([&] { return !web->isLoading(); }));
        return capture.take();
    }
    // The pixel at (x, y) of the window, drawn now.
    std::array<int, 4> pixel(int x, int y) {
        window->renderNow();
        return pixelAt(window->surface(), x, y);
    }
};

bool isInk(const std::array<int, 4>& p) { return p[0] + p[1] + p[2] < 3 * 110; }

// Runs of rows with ink in the columns [x0, x1) between rows y0 and y1 of the window.
std::vector<std::pair<int, int>> inkRuns(HelpPagesWindow& h, int x0, int x1, int y0, int y1) {
    h.window->renderNow();
    std::vector<std::pair<int, int>> runs;
    bool inside = false;
    for (int y = y0; y < y1; ++y) {
        bool ink = false;
        for (int x = x0; x < x1 && !ink; ++x) ink = isInk(pixelAt(h.window->surface(), x, y));
        if (ink && !inside) runs.emplace_back(y, y);
        if (ink) runs.back().second = y;
        inside = ink;
    }
    return runs;
}

// Three links of 40-pixel type, one per line from the top: an HTML page, a PNG image, and a
// page for a new window.
constexpr const char* kLinkPage =
    "<html><head><title>Start</title></head><body style=\"margin: 0\">"
    "<p style=\"margin: 0; font-size: 40px\"><a href=\"next.html\">Next page</a></p>"
    "<p style=\"margin: 0; font-size: 40px\"><a href=\"logo.png\">The logo</a></p>"
    "<p style=\"margin: 0; font-size: 40px\"><a href=\"popup.html\" target=\"_blank\">Pop up</a></p>"
    "</body></html>";

// A one-page PDF, 200 × 100 points, with a red box from (50, 25) to (150, 75).
std::string redBoxPdf() {
    return pdfDocument(200, 100, [](cairo_t* cr, int) {
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 50, 25, 100, 50);
        cairo_fill(cr);
    });
}

// A 20 × 10 PNG of one colour.
std::string plainPng(double r, double g, double b) { return solidPng(20, 10, r, g, b); }

}  // namespace

TEST(HelpPages, TheResourcePageIsDrawnWithHeadingsAndListItems) {
    ScopedEnv resources("KIVO_RESOURCES", KIVO_SOURCE_DIR "/resources");
    HelpPagesWindow h;
    kivo::app::ResourcePage::show(*h.screen);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return !h.web->isLoading(); }));
    ASSERT_TRUE(h.web->url());
    EXPECT_EQ(h.web->url()->absoluteString(), "file://" KIVO_SOURCE_DIR "/resources/help.html");
    EXPECT_EQ(h.web->title(), "Kivo Zell Chorus: Help");
    EXPECT_FALSE(h.web->showsError());
    TempDir out;
    ASSERT_TRUE(h.window->renderPNG((out.path() / "help-page.png").string()));

    // The title heading: one line of ink at the top left, taller than a line of body text.
    const auto top = inkRuns(h, 8, 400, 60, 130);
    ASSERT_EQ(top.size(), 1u);
    const auto paragraph = inkRuns(h, 8, 400, 130, 160);
    ASSERT_FALSE(paragraph.empty());
    EXPECT_GT(top[0].second - top[0].first, 1.5 * (paragraph[0].second - paragraph[0].first));
    // Six list items: six bullets in the column left of the items' text, under "Controls".
    EXPECT_EQ(inkRuns(h, 30, 44, 230, 390).size(), 6u);
    // The items' text starts right of the bullets, on the bullet's line.
    EXPECT_FALSE(inkRuns(h, 48, 160, 245, 262).empty());
    // Two headings of the second level, level with their lines and taller than body text.
    const auto level2 = inkRuns(h, 8, 30, 190, 430);
    ASSERT_EQ(level2.size(), 2u);
    EXPECT_GT(level2.front().second - level2.front().first, 14);
}

TEST(HelpPages, LinksGoThroughTheDelegatesAndTheResponsePolicy) {
    LoopbackServer server({{"/start.html", {200, kLinkPage}},
                           {"/next.html", {200, "<html><head><title>Next</title></head><body>next</body></html>"}},
                           {"/logo.png", {200, "not really a PNG", {"Content-Type: image/png"}}},
                           {"/popup.html", {200, "<html><head><title>Popup</title></head></html>"}}});
    const struct {
        double y;
        const char* printed;  // %s: the server's address
        const char* title;
        int requests;
    } cases[] = {
        // Followed: asked about, fetched, asked about its response and shown.
        {20, "navigationAction: \n%s/next.html\nnavigationResponse: \n%s/next.html\n", "Next", 1},
        // Refused by its extension: the page stays.
        {68, "navigationAction: \n%s/logo.png\nnavigationResponse: \n%s/logo.png\n", "Start", 1},
        // A new window: asked for, dropped, nothing fetched.
        {116, "createWebViewWith:\n%s/popup.html\n", "Start", 0},
    };
    const std::string base = server.url("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        HelpPagesWindow h;
        h.load(base + "/start.html");
        ASSERT_EQ(h.web->title(), "Start");
        const int before = server.requests();
        std::string expected = c.printed;
        for (auto at = expected.find("%s"); at != std::string::npos; at = expected.find("%s"))
            expected.replace(at, 2, base);
        EXPECT_EQ(h.click(30, c.y), expected);
        EXPECT_EQ(h.web->title(), c.title);
        EXPECT_EQ(server.requests() - before, c.requests);
        EXPECT_EQ(h.screen->view()->subviews().size(), 2u);  // the web view and Close
    }
}

TEST(HelpPages, RedirectsAreDecidedOnTheAddressThatAnswers) {
    LoopbackServer server({{"/manual", {302, "", {"Location: /logo.png"}}},
                           {"/logo.png", {200, "png", {"Content-Type: image/png"}}},
                           {"/index.php", {302, "", {"Location: /guide.html"}}},
                           {"/guide.html", {200, "<html><head><title>Guide</title></head></html>"}}});
    const struct {
        const char* path;
        const char* answered;
        bool shown;
    } cases[] = {{"/manual", "/logo.png", false}, {"/index.php", "/guide.html", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HelpPagesWindow h;
        const std::string out = h.load(server.url(c.path));
        EXPECT_EQ(out, "navigationAction: \n" + server.url(c.path) + "\nnavigationResponse: \n" + server.url(c.answered) + "\n");
        EXPECT_EQ(h.web->url().has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(h.web->url()->absoluteString(), server.url(c.answered));
        }
    }
}

TEST(HelpPages, APdfDrawsItsFirstPageScaledToTheWidth) {
    LoopbackServer server({{"/manual.pdf", {200, redBoxPdf(), {"Content-Type: application/pdf"}}}});
    HelpPagesWindow h;
    h.load(server.url("/manual.pdf"));
    ASSERT_EQ(h.web->pdfPageCount(), 1);
    // The page is 1000 points wide (scale 5) from 12 points in: the box spans x 262 to 762
    // and y 137 to 387 of the web view.
    const auto red = h.pixel(512, static_cast<int>(kHelpWebTop) + 262);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 60);
    const auto paper = h.pixel(150, static_cast<int>(kHelpWebTop) + 262);
    EXPECT_GT(paper[1], 240);
    const auto ground = h.pixel(5, static_cast<int>(kHelpWebTop) + 262);
    EXPECT_LT(ground[1], 230);
    EXPECT_GT(ground[1], 180);
}

TEST(HelpPages, FailedLoadsShowTheErrorPageWithAddressAndReason) {
    LoopbackServer server({});
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/";
    const struct {
        std::string address;
        const char* reason;
        bool responded;
    } cases[] = {{server.url("/missing"), "HTTP status 404", true}, {closed, "onnect", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        HelpPagesWindow h;
        const std::string out = h.load(c.address);
        EXPECT_EQ(out.find("navigationResponse: ") != std::string::npos, c.responded) << out;
        ASSERT_TRUE(h.web->showsError());
        EXPECT_EQ(h.web->url()->absoluteString(), c.address);
        EXPECT_NE(h.web->text().find(c.address), std::string::npos) << h.web->text();
        EXPECT_NE(h.web->text().find(c.reason), std::string::npos) << h.web->text();
        // Drawn: the heading's ink near the top left.
        EXPECT_FALSE(inkRuns(h, 40, 300, static_cast<int>(kHelpWebTop) + 30, static_cast<int>(kHelpWebTop) + 80).empty());
    }
}

TEST(HelpPages, FilePagesResolveRelativeLinksBesideTheFile) {
    TempDir folder;
    writeText(folder.path() / "start.html",
              "<html><body style=\"margin: 0\"><p style=\"margin: 0; font-size: 40px\">"
              "<a href=\"docs/../next.html\">Next</a></p></body></html>");
    writeText(folder.path() / "next.html", "<html><head><title>Beside</title></head></html>");
    HelpPagesWindow h;
    const URL start = URL::fileURLWithPath((folder.path() / "start.html").string());
    h.web->loadHTMLString(readText(folder.path() / "start.html"), start);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return !h.web->isLoading(); }));
    const std::string out = h.click(30, 20);
    const std::string next = URL::fileURLWithPath((folder.path() / "next.html").string()).absoluteString();
    EXPECT_EQ(out, "navigationAction: \n" + next + "\nnavigationResponse: \n" + next + "\n");
    EXPECT_EQ(h.web->title(), "Beside");
}

TEST(HelpPages, TheWheelScrollsWithinTheContent) {
    std::string tall = "<html><body>";
    for (int i = 0; i < 80; ++i) tall += "<p>Line " + std::to_string(i) + "</p>";
    LoopbackServer server({{"/tall.html", {200, tall + "</body></html>"}}});
    HelpPagesWindow h;
    h.load(server.url("/tall.html"));
    const double visible = h.web->bounds().size.height;
    ASSERT_GT(h.web->contentHeight(), 3 * visible);
    const auto firstLine = inkRuns(h, 8, 200, static_cast<int>(kHelpWebTop), static_cast<int>(kHelpWebTop) + 60);
    ASSERT_FALSE(firstLine.empty());
    h.window->deliverScroll({500, 300}, 3);
    EXPECT_EQ(h.web->scrollOffset(), 3 * WKWebView::kWheelStep);
    // The lines moved up by the scrolled distance.
    const auto moved = inkRuns(h, 8, 200, static_cast<int>(kHelpWebTop), static_cast<int>(kHelpWebTop) + 60);
    ASSERT_FALSE(moved.empty());
    EXPECT_NE(moved[0].first, firstLine[0].first);
    h.window->deliverScroll({500, 300}, 1000);
    EXPECT_EQ(h.web->scrollOffset(), h.web->contentHeight() - visible);
    h.window->deliverScroll({500, 300}, -1000);
    EXPECT_EQ(h.web->scrollOffset(), 0);
}

TEST(HelpPages, BackgroundsBordersImagesAndTextColours) {
    LoopbackServer server(
        {{"/boxes.html",
          {200,
           "<html><body style=\"margin: 0\">"
           "<div style=\"background-color: #00ff00; border: 4px solid #0000ff; width: 100px; height: 50px\"></div>"
           "<p style=\"margin: 0\"><img src=\"images/dot.png\"></p>"
           "<p style=\"margin: 0; color: #ff00ff; font-size: 40px\"><b>Bold</b><br><i>italic</i></p></body></html>"}},
         {"/images/dot.png", {200, plainPng(1, 0, 0), {"Content-Type: image/png"}}}});
    HelpPagesWindow h;
    h.load(server.url("/boxes.html"));
    ASSERT_EQ(h.web->title(), "");
    const int top = static_cast<int>(kHelpWebTop);
    const struct {
        int x, y;
        std::array<int, 3> rgb;
    } probes[] = {
        {2, top + 30, {0, 0, 255}},     // the box's left border
        {50, top + 2, {0, 0, 255}},     // its top border
        {50, top + 30, {0, 255, 0}},    // its background
        {60, top + 30, {0, 255, 0}},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const auto pixel = h.pixel(p.x, p.y);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel[static_cast<std::size_t>(i)], p.rgb[static_cast<std::size_t>(i)], 8);
    }
    // The image below the box, at its own size of 20 × 10.
    int left = 1024, right = -1, upper = 640, lower = -1;
    for (int y = top + 58; y < top + 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (const auto p = pixelAt(h.window->surface(), x, y); p[0] > 200 && p[1] < 60 && p[2] < 60) {
                left = std::min(left, x), right = std::max(right, x);
                upper = std::min(upper, y), lower = std::max(lower, y);
            }
    EXPECT_EQ(right - left + 1, 20);
    EXPECT_EQ(lower - upper + 1, 10);
    // The text below it in its colour, on two lines (the break).
    int lines = 0;
    bool inside = false;
    for (int y = lower + 1; y < lower + 140; ++y) {
        bool magenta = false;
        for (int x = 0; x < 200 && !magenta; ++x) {
            const auto p = pixelAt(h.window->surface(), x, y);
            magenta = p[0] > 200 && p[1] < 60 && p[2] > 200;
        }
        if (magenta && !inside) ++lines;
        inside = magenta;
    }
    EXPECT_EQ(lines, 2);
}
