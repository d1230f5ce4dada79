// The help screen's web view against pages that are hostile or merely unusual, served from
// 127.0.0.1: pages too deep or too large show the error page with the reason, in bounded time;
// pages in older charsets read as text; fragment links scroll in place; a very tall PDF scrolls.
#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <chrono>

#include "UIKit/UIWindow.h"
#include "WebKit/PageBounds.h"
#include "WebKit/PdfPage.h"
#include "app/interface/HelpViewController.h"
#include "app/interface/MainStoryboard.h"
#include "HelpWindow.h"
#include "support/LoopbackServer.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

using namespace kivo::test;
using kivo::web::PageBounds;

namespace {

[[maybe_unused]] const bool kHostilePagesUi = prepareUiEnvironment();

struct HostileWindow : HelpWindow {
    // Loads, waits at most `seconds` and draws; false when the page was still loading.
    bool load(const std::string& address, double seconds = 20) {
        StdoutCapture quiet;
        web->load(URLRequest(*URL::fromString(address), URLRequest::useProtocolCachePolicy, 60.0));
        const bool done = pumpMainQueueUntil([&] { return !web->isLoading(); }, seconds);
        window->renderNow();
        return done;
    }
    void click(double x, double y) {
        StdoutCapture quiet;
        tap(x, y);
        pumpMainQueueUntil([&] { return !web->isLoading(); }, 5);
    }
};

std::string repeated(const std::string& unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// `before` + i + `after` for i = 0 .. times - 1.
std::string numbered(const std::string& before, const std::string& after, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += before + std::to_string(i) + after;
    return out;
}

std::string bodyPage(const std::string& body) { return "<html><body>" + body + "</body></html>"; }

// A one-page PDF of `width` × `height` points.
std::string blankPdf(double width, double height) {
    std::string bytes;
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &bytes, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

}  // namespace

TEST(HelpHostilePages, ShowTheErrorPageWithItsReasonInBoundedTime) {
    const std::string deepTables = bodyPage(repeated("<table><tr><td>", 20) + "cell" + repeated("</td></tr></table>", 20));
    const std::string inside = bodyPage(repeated("<div>", PageBounds::kMaxDepth - 3) + "inside the bounds");
    // A long page of unclosed paragraphs and list items stays flat.
    const std::string flat = bodyPage(repeated("<p>Lorem ipsum dolor sit amet, consectetur adipiscing.", 300) +
                                  "<ul>" + repeated("<li>item", 300) + "</ul><table>" + repeated("<tr><td>a<td>b", 100) + "</table>");
    LoopbackServer server({{"/div10k.html", {200, bodyPage(repeated("<div>", 10'000))}},
                           {"/div200k.html", {200, bodyPage(repeated("<div>", 200'000))}},
                           {"/list1k.html", {200, bodyPage(repeated("<ul><li>", 1'000))}},
                           {"/list20k.html", {200, bodyPage(repeated("<ul><li>", 20'000))}},
                           {"/tables20.html", {200, deepTables}},
                           {"/huge.html", {200, bodyPage(repeated("<p>Lorem ipsum dolor sit amet.</p>\n", 30'000'000 / 35))}},
                           {"/loop", {302, "", {"Location: /loop"}}},
                           {"/reopened.html", {200, bodyPage(numbered("<p><b id=", ">y", 3'000))}},
                           {"/inside.html", {200, inside}},
                           {"/photo", {200, std::string(100'000, 'x'), {"Content-Type: image/png"}}},
                           {"/flat.html", {200, flat}}},
                          64, 120);
    const struct {
        const char* path;
        const char* reason;  // empty: drawn
        double seconds;
    } cases[] = {
        {"/div10k.html", PageBounds::kTooDeep, 10},
        {"/div200k.html", PageBounds::kTooLarge, 10},
        {"/list1k.html", PageBounds::kTooDeep, 10},
        {"/list20k.html", PageBounds::kTooLarge, 10},
        {"/tables20.html", PageBounds::kTooDeep, 10},
        {"/huge.html", PageBounds::kTooLarge, 20},
        {"/loop", "redirect", 20},
        {"/reopened.html", PageBounds::kTooDeep, 10},
        {"/inside.html", "", 10},
        // An image is shown by a page of its own, whatever its size.
        {"/photo", "", 10},
        {"/flat.html", "", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HostileWindow h;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(h.load(server.url(c.path), c.seconds));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), c.seconds);
        EXPECT_EQ(h.web->showsError(), *c.reason != 0);
        if (*c.reason)
            EXPECT_NE(h.web->text().find(c.reason), std::string::npos) << h.web->text();
        else
            EXPECT_GT(h.web->contentHeight(), 0);
    }
    // The bounds hold for pages given as text too.
    HostileWindow h;
    h.web->loadHTMLString(bodyPage(repeated("<div>", 10'000)), std::nullopt);
    EXPECT_TRUE(h.web->showsError());
    EXPECT_NE(h.web->text().find(PageBounds::kTooDeep), std::string::npos);
}

TEST(HelpHostilePages, BoundsMeasureNestingAsTheDocumentWillHaveIt) {
    const std::string atBound = repeated("<div>", PageBounds::kMaxDepth);
    const struct {
        std::string html;
        std::optional<std::string> refused;
    } cases[] = {
        {atBound, std::nullopt},
        {atBound + "<span>", PageBounds::kTooDeep},
        // Elements that close implicitly, void elements and self-closing foreign elements.
        {atBound.substr(5) + repeated("<p>x", 1000), std::nullopt},
        {atBound.substr(10) + "<ul>" + repeated("<li>x", 1000), std::nullopt},
        {atBound.substr(10) + "<dl>" + repeated("<dt>x<dd>y", 500), std::nullopt},
        {atBound.substr(15) + "<table>" + repeated("<tr><td>a<td>b", 500), std::nullopt},
        {atBound.substr(5) + repeated("<br><img src=x><input>", 300), std::nullopt},
        {atBound.substr(10) + "<svg>" + repeated("<path d='M0 0'/>", 300) + "</svg>", std::nullopt},
        // Tags inside comments, scripts and attribute values are no elements.
        {atBound.substr(5) + "<!--" + repeated("<div>", 50) + "-->", std::nullopt},
        {atBound.substr(5) + "<script>" + repeated("<div>", 50) + "</script>", std::nullopt},
        {atBound.substr(5) + "<a title='" + repeated("<div>", 50) + "'>", std::nullopt},
        // End tags close what they name, and what is inside it.
        {repeated("<div><span>" + repeated("<b>", 50) + "</div>", 100), std::nullopt},
        {repeated("<table><tr><td>", PageBounds::kMaxTableDepth + 1), PageBounds::kTooDeep},
        // Formatting elements closed by another element's end are reopened, one inside the other,
        // unless a cell ends them; a new link ends an open one.
        {numbered("<p><b id=", ">y", 300), PageBounds::kTooDeep},
        {numbered("<p><i id=", ">y</p>x", 300), PageBounds::kTooDeep},
        // At most three alike are reopened.
        {repeated("<p><b class=x>y", 300), std::nullopt},
        {repeated("<p><b>bold</b> text</p>", 300), std::nullopt},
        {"<table>" + repeated("<tr><td><b>x</td>", 300) + "</table>", std::nullopt},
        {repeated("<a href=x>link ", 300), std::nullopt},
        {std::string(PageBounds::kMaxBytes + 1, 'x'), PageBounds::kTooLarge},
        {"<table><tr><td>" + std::string(PageBounds::kMaxBytes / 2, 'x'), PageBounds::kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html.substr(0, 80));
        EXPECT_EQ(PageBounds::check(c.html), c.refused);
    }
}

namespace {

// `text` in UTF-16 behind its byte-order mark.
std::string utf16WithMark(const std::u16string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

}  // namespace

TEST(HelpHostilePages, PagesInOlderCharsetsReadAsText) {
    const std::string latin1 = "<html><body><p>Caf\xe9 \x80</p></body></html>";
    const std::string utf8 = "<html><body><p>Caf\xc3\xa9 \xe2\x82\xac</p></body></html>";
    const std::string koi8 = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=KOI8-R\"></head>"
                             "<body><p>\xf0\xd2\xc9\xd7\xc5\xd4</p></body></html>";
    const std::u16string utf16 = u"<html><body><p>Caf\u00e9 \u20ac</p></body></html>";
    // 日本語, a byte that starts no Shift_JIS character, のページ.
    const std::string shiftJis = "<html><body><p>\x93\xfa\x96\x7b\x8c\xea\xa0\x82\xcc\x83\x79\x81\x5b\x83\x57</p></body></html>";
    LoopbackServer server({{"/latin1.html", {200, latin1, {"Content-Type: text/html; charset=ISO-8859-1"}}},
                           {"/cp1252.html", {200, latin1, {"Content-Type: text/html"}}},
                           {"/meta.html", {200, "<meta charset='windows-1252'>" + latin1, {"Content-Type: text/html"}}},
                           {"/koi8.html", {200, koi8, {"Content-Type: text/html"}}},
                           {"/utf8.html", {200, utf8, {"Content-Type: text/html"}}},
                           {"/plain", {200, "Caf\xe9", {"Content-Type: text/plain; charset=\"iso-8859-1\""}}},
                           // A byte-order mark decides over the response and the meta tag.
                           {"/utf16le.html", {200, utf16WithMark(utf16, false), {"Content-Type: text/html"}}},
                           {"/utf16be.html", {200, utf16WithMark(utf16, true), {"Content-Type: text/html; charset=ISO-8859-1"}}},
                           {"/utf8mark.html", {200, "\xef\xbb\xbf<meta charset='windows-1252'>" + utf8, {"Content-Type: text/html"}}},
                           {"/sjis.html", {200, shiftJis, {"Content-Type: text/html; charset=Shift_JIS"}}},
                           {"/nul.html", {200, utf8.substr(0, 20) + std::string(1, '\0') + utf8.substr(20), {"Content-Type: text/html"}}}});
    const struct {
        const char* path;
        const char* text;
    } cases[] = {
        {"/latin1.html", "Caf\xc3\xa9 \xe2\x82\xac"}, {"/cp1252.html", "Caf\xc3\xa9 \xe2\x82\xac"},
        {"/meta.html", "Caf\xc3\xa9 \xe2\x82\xac"},   {"/koi8.html", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"/utf8.html", "Caf\xc3\xa9 \xe2\x82\xac"},   {"/plain", "Caf\xc3\xa9"},
        {"/utf16le.html", "Caf\xc3\xa9 \xe2\x82\xac"}, {"/utf16be.html", "Caf\xc3\xa9 \xe2\x82\xac"},
        {"/utf8mark.html", "Caf\xc3\xa9 \xe2\x82\xac"},
        // The invalid byte alone is replaced.
        {"/sjis.html", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xef\xbf\xbd\xe3\x81\xae\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8"},
        // A NUL in the text is dropped; what follows it stays.
        {"/nul.html", "Caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HostileWindow h;
        ASSERT_TRUE(h.load(server.url(c.path)));
        EXPECT_FALSE(h.web->showsError());
        EXPECT_EQ(h.web->text(), c.text);
    }
}

TEST(HelpHostilePages, AFragmentLinkScrollsToItsElementWithoutAFetch) {
    const std::string body = "<html><body style=\"margin: 0\">"
                             "<p style=\"margin: 0; font-size: 40px\"><a href=\"#end\">To the end</a></p>"
                             "<div style=\"height: 3000px\"></div><h2 id=\"end\" style=\"margin: 0\">End</h2>"
                             "<div style=\"height: 2000px\"></div></body></html>";
    LoopbackServer server({{"/long.html", {200, body}}});
    HostileWindow h;
    ASSERT_TRUE(h.load(server.url("/long.html")));
    ASSERT_EQ(server.requests(), 1);
    EXPECT_EQ(h.web->scrollOffset(), 0);
    h.click(40, 20);
    // The heading's top: below the link's line and the 3000-pixel block.
    EXPECT_GT(h.web->scrollOffset(), 3000);
    EXPECT_LT(h.web->scrollOffset(), 3100);
    ASSERT_TRUE(h.web->url());
    EXPECT_EQ(h.web->url()->absoluteString(), server.url("/long.html#end"));
    EXPECT_FALSE(h.web->isLoading());
    // Give a wrongly started fetch the time to reach the server.
    pumpMainQueueUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.requests(), 1);
}

TEST(HelpHostilePages, AVeryNarrowTallPdfPageScrolls) {
    LoopbackServer server({{"/tall.pdf", {200, blankPdf(1, 9'000'000), {"Content-Type: application/pdf"}}}});
    HostileWindow h;
    ASSERT_TRUE(h.load(server.url("/tall.pdf")));
    ASSERT_EQ(h.web->pdfPageCount(), 1);
    const double height = h.web->contentHeight();
    EXPECT_GT(height, h.web->bounds().size.height);
    EXPECT_LE(height, 32768 + 3 * kivo::web::PdfPage::kMargin);
    h.web->scrollWheel(3);
    EXPECT_EQ(h.web->scrollOffset(), 3 * WKWebView::kWheelStep);
    h.window->renderNow();
}
