// The help screen's web view against pages that are hostile or merely unusual, served from
// 127.0.0.1: pages that crash the parser, nest too deeply or take too long to lay out show the
// error page with the reason, in bounded time, and the test process lives on; ordinary pages draw;
// pages in older charsets read as text; fragment links scroll in place; a very tall PDF scrolls.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <random>

#include "UIKit/UIWindow.h"
#include "CoreGraphics/CGContext.h"
#include "UIKit/UIGraphics.h"
#include "WebKit/PageCheck.h"
#include "WebKit/PdfPage.h"
#include "app/interface/HelpViewController.h"
#include "app/interface/MainStoryboard.h"
#include "HelpWindow.h"
#include "support/LoopbackServer.h"
#include "support/PdfDocuments.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

using namespace kivo::test;
using kivo::web::PageCheck;
using kivo::web::PageCheckLimits;

namespace {

[[maybe_unused]] const bool kHostilePagesUi = prepareUiEnvironment();

struct HostileWindow : HelpWindow {
    // What the view printed while the last page loaded: why its check refused it, say.
    std::string said;
    // Loads, waits at most `seconds` (a loaded machine may take many to start the page check) and
    // draws; false when the page was still loading.
    bool load(const std::string& address, double seconds = 60) {
        StdoutCapture capture;
        web->load(URLRequest(*URL::fromString(address), URLRequest::useProtocolCachePolicy, 60.0));
        const bool done = pumpMainQueueUntil([&] { return !web->isLoading(); }, seconds);
        window->renderNow();
        said = capture.take();
        return done;
    }
    void click(double x, double y) {
        StdoutCapture quiet;
        tap(x, y);
        pumpMainQueueUntil([&] { return !web->isLoading(); }, 60);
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


// The python3 interpreter itself: a launcher in front of it would do its work in processes of
// its own, which a page check's judge does not see.
std::string pythonInterpreter() {
    std::string path;
    if (std::FILE* pipe = ::popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, pipe)) path = line;
        ::pclose(pipe);
    }
    while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
    return path.empty() ? "python3" : path;
}

// A one-page PDF of `width` × `height` points.
std::string blankPdf(double width, double height) {
    return pdfDocument(width, height, [](cairo_t* cr, int) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    });
}

}  // namespace

TEST(HelpHostilePages, ShowTheErrorPageWithItsReasonInBoundedTime) {
    using L = PageCheckLimits;
    // A quote in an attribute name, an end tag HTML ignores, raw text inside svg and a comment
    // never ended hide the nesting from anything but the parser. Which limit such a page reaches
    // first, its depth, its CPU time or its memory (the parser's grows with the square of the
    // depth), depends on the machine.
    const std::vector<const char*> refused{L::kTooDeep, L::kTooSlow, L::kTooLarge, L::kUnreadable};
    const struct {
        const char* path;
        std::string body;
        std::vector<const char*> reasons;  // any of them; none: drawn
    } cases[] = {
        // The parser aborts on these six tags.
        {"/p77.html", "<html><body><p>hello</p><table><svg><select><title><select><tr></body></html>", {L::kUnreadable}},
        {"/div-quote.html", "<div x\">" + repeated("<div>", 13'000), refused},
        {"/q-quote.html", "<div x\">" + repeated("<q>", 21'800), refused},
        {"/q-div.html", repeated("<q><div></q>", 5'400), refused},
        {"/li-section.html", "<ul>" + repeated("<li><section>", 5'000), refused},
        {"/svg-title.html", "<svg><title>" + repeated("<div>", 6'000), refused},
        {"/comment.html", "<!-->" + repeated("<div>", 4'000), refused},
        {"/list1k.html", bodyPage(repeated("<ul><li>", 1'000)), {L::kTooDeep}},
        {"/reopened.html", bodyPage(numbered("<p><b id=", ">y", 3'000)), refused},
        // Each level of nested tables multiplies the layout's work.
        {"/tables20.html", bodyPage(repeated("<table><tr><td>", 20) + "cell" + repeated("</td></tr></table>", 20)), {L::kTooSlow}},
        {"/huge.html", bodyPage(repeated("<p>Lorem ipsum dolor sit amet.</p>\n", 30'000'000 / 35)), {L::kTooSlow, L::kUnreadable}},
        {"/loop", "", {"redirect"}},
        // An image is shown by a page of its own, whatever its size.
        {"/photo", "", {}},
    };
    std::map<std::string, LoopbackServer::Answer> pages;
    for (const auto& c : cases) pages[c.path] = {200, c.body};
    pages["/loop"] = {302, "", {"Location: /loop"}};
    pages["/photo"] = {200, std::string(100'000, 'x'), {"Content-Type: image/png"}};
    LoopbackServer server(pages, 64);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HostileWindow h;
        // Bounded by the check's CPU limit; a loaded machine stretches the fetch and the check of
        // a 30 MB page to a minute or more of wall time. Unbounded, these pages take far longer.
        ASSERT_TRUE(h.load(server.url(c.path), 180)) << h.said;
        EXPECT_EQ(h.web->showsError(), !c.reasons.empty()) << h.said;
        if (c.reasons.empty()) {
            EXPECT_GT(h.web->contentHeight(), 0);
            continue;
        }
        const std::string text = h.web->text();
        EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(), [&](const char* reason) { return text.find(reason) != std::string::npos; }))
            << text << "\n" << h.said;
    }
    // Pages given as text are checked too.
    HostileWindow h;
    h.web->loadHTMLString(cases[0].body, std::nullopt);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return !h.web->isLoading(); }, 60));
    EXPECT_TRUE(h.web->showsError());
    EXPECT_NE(h.web->text().find(L::kUnreadable), std::string::npos) << h.web->text();
}

TEST(HelpHostilePages, OrdinaryPagesDraw) {
    using L = PageCheckLimits;
    std::string article, words;
    for (int i = 0; i < 60; ++i) words += i % 7 ? "lorem ipsum " : "dolor sit amet, ";
    const std::string paragraph = "<p>" + words + "</p>\n";
    for (int i = 0; article.size() < 200'000; ++i) article += i % 8 ? paragraph : "<h2>Section " + std::to_string(i) + "</h2>\n";
    std::string script = "<script>", style = "<style>";
    for (int i = 0; script.size() < 60'000; ++i) script += "function f" + std::to_string(i) + "(a, b) { return a < b ? a + b : '<div>' + a; }\n";
    for (int i = 0; style.size() < 30'000; ++i) style += ".c" + std::to_string(i) + " > p { margin: " + std::to_string(i % 20) + "px; }\n";
    const std::string scripted = "<html><head><title>Scripted</title>" + style + "</style>" + script + "</script></head><body>" +
                                 article.substr(0, 30'000) + "</body></html>";
    const std::string cell = repeated(paragraph, 10);
    const std::string layoutTables = bodyPage("<table width=\"100%\"><tr><td>Contents</td><td><table><tr><td>" + cell +
                                              "</td><td>Aside</td></tr></table></td></tr></table>");
    LoopbackServer server({{"/article.html", {200, bodyPage(article)}},
                           {"/scripted.html", {200, scripted}},
                           {"/tables.html", {200, layoutTables}},
                           {"/seven-tables.html", {200, bodyPage(repeated("<table><tr><td>", 7) + "twenty bytes of text")}},
                           // html, body, the divs and the text: the deepest tree the check passes.
                           {"/deepest.html", {200, bodyPage(repeated("<div>", L::kMaxDepth - 3) + "text")}},
                           {"/too-deep.html", {200, bodyPage(repeated("<div>", L::kMaxDepth - 2) + "text")}}},
                          8);
    const struct {
        const char* path;
        std::size_t text;    // bytes of text shown at least
        const char* reason;  // null: drawn
    } cases[] = {
        {"/article.html", 190'000, nullptr},     {"/scripted.html", 29'000, nullptr},
        {"/tables.html", 7'000, nullptr},        {"/seven-tables.html", 20, nullptr},
        {"/deepest.html", 0, nullptr},           {"/too-deep.html", 0, L::kTooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HostileWindow h;
        // A loaded machine stretches the fetch, the check and the layout of the article to a
        // minute or more; a check that refuses a page for its wall time shows the error page.
        ASSERT_TRUE(h.load(server.url(c.path), 180)) << h.said;
        ASSERT_EQ(h.web->showsError(), c.reason != nullptr) << h.web->text().substr(0, 300) << "\n" << h.said;
        if (c.reason) {
            EXPECT_NE(h.web->text().find(c.reason), std::string::npos) << h.web->text() << "\n" << h.said;
            continue;
        }
        EXPECT_GE(h.web->text().size(), c.text);
        EXPECT_GT(h.web->contentHeight(), 0);
    }
}

TEST(HelpHostilePages, RandomTagSoupsDrawOrShowTheErrorPage) {
    using L = PageCheckLimits;
    const std::vector<std::string> tags{"div", "p", "table", "tbody", "tr", "td", "th", "caption", "colgroup", "svg", "math",
                                        "mi", "desc", "foreignObject", "select", "option", "optgroup", "title", "style",
                                        "textarea", "q", "b", "i", "a", "nobr", "font", "ul", "ol", "li", "dl", "dt", "dd",
                                        "section", "span", "template", "frameset", "iframe", "noscript", "form", "button",
                                        "h1", "pre", "br", "img", "hr", "marquee", "object", "head", "body", "html", "xmp",
                                        "plaintext", "center", "input", "keygen"};
    const std::vector<std::string> extras{"<!--", "-->", "<!-->", "<!DOCTYPE html>", "&amp;", "</", "<", " x=\"", "'", "text "};
    // Tag sequences that abort the parser or nest deeply, which random tags alone seldom form:
    // a quarter of the soups holds one, its tags strewn among the others.
    const std::vector<std::vector<std::string>> motifs{
        {"<table>", "<svg>", "<select>", "<title>", "<select>", "<tr>"},
        {"<table>", "<svg>", "<select>", "<desc>", "<select>", "<td>"},
        {"<table>", "<svg>", "<select>", "<title>", "<select>", "<caption>"},
        {"<div x\">", repeated("<div>", 1'200)},
        {repeated("<q><div></q>", 600)},
        {"<ul>", repeated("<li><section>", 600)},
        {"<table><tr><td>", "<table><tr><td>", "<table><tr><td>", "<table><tr><td>", "<table><tr><td>", "<table><tr><td>"},
    };
    std::mt19937 random(58);
    auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::vector<std::string> soups;
    for (int i = 0; i < 200; ++i) {
        std::vector<std::string> pieces;
        for (std::size_t j = 5 + pick(120); j > 0; --j) {
            const std::size_t kind = pick(10);
            if (kind < 5)
                pieces.push_back("<" + tags[pick(tags.size())] + (pick(4) == 0 ? " id=a" : "") + ">");
            else if (kind < 8)
                pieces.push_back("</" + tags[pick(tags.size())] + ">");
            else
                pieces.push_back(extras[pick(extras.size())]);
        }
        if (pick(4) == 0) {
            // Its tags in order, each at a place drawn among the others, often right after the last.
            std::size_t at = pick(pieces.size() + 1);
            for (const auto& piece : motifs[pick(motifs.size())]) {
                pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), piece);
                at += pick(3) == 0 ? 1 + pick(pieces.size() - at) : 1;
            }
        }
        std::string soup;
        for (const auto& piece : pieces) soup += piece;
        soups.push_back(soup);
    }
    // Several views at once, each checks its own soup; none is in a window.
    constexpr std::size_t kViews = 6;
    std::vector<std::shared_ptr<WKWebView>> views;
    std::vector<std::size_t> showing(kViews, soups.size());
    for (std::size_t v = 0; v < kViews; ++v) views.push_back(std::make_shared<WKWebView>(CGRect::make(0, 0, 1024, 584)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 584);
    std::size_t next = 0, finished = 0, drawn = 0;
    StdoutCapture quiet;
    while (finished < soups.size()) {
        for (std::size_t v = 0; v < kViews; ++v) {
            if (showing[v] < soups.size()) continue;
            if (next == soups.size()) continue;
            showing[v] = next++;
            views[v]->loadHTMLString(soups[showing[v]], std::nullopt);
        }
        ASSERT_TRUE(pumpMainQueueUntil([&] { return std::any_of(views.begin(), views.end(), [](const auto& view) { return !view->isLoading(); }); }, 60));
        for (std::size_t v = 0; v < kViews; ++v) {
            if (showing[v] == soups.size() || views[v]->isLoading()) continue;
            SCOPED_TRACE(soups[showing[v]]);
            if (views[v]->showsError()) {
                const std::string text = views[v]->text();
                EXPECT_TRUE(text.find(L::kUnreadable) != std::string::npos || text.find(L::kTooDeep) != std::string::npos ||
                            text.find(L::kTooSlow) != std::string::npos)
                    << text;
            } else {
                ++drawn;
                CGContext context(surface);
                kivo::CurrentContextScope scope(context);
                views[v]->draw(views[v]->bounds());
            }
            showing[v] = soups.size();
            ++finished;
        }
    }
    cairo_surface_destroy(surface);
    EXPECT_GT(drawn, soups.size() / 2);
}

TEST(HelpHostilePages, ANewPageOrTheViewsEndEndsTheCheck) {
    // The parser alone takes many seconds on this page: its check is still running.
    const std::string slow = "<div x\">" + repeated("<q>", 21'800);
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "view gone" : "next page");
        const auto before = runningChildren(PageCheckLimits::kProgram);
        auto h = std::make_unique<HostileWindow>();
        h->web->loadHTMLString(slow, std::nullopt);
        pid_t check = 0;
        ASSERT_TRUE(pumpMainQueueUntil([&] {
            for (const pid_t running : runningChildren(PageCheckLimits::kProgram))
                if (std::find(before.begin(), before.end(), running) == before.end()) check = running;
            return check != 0;
        }, 60));
        if (closed)
            h.reset();
        else
            h->web->loadHTMLString(bodyPage("next"), std::nullopt);
        EXPECT_TRUE(pumpMainQueueUntil([&] {
            const auto now = runningChildren(PageCheckLimits::kProgram);
            return std::find(now.begin(), now.end(), check) == now.end();
        }, 2));
        if (closed) continue;
        ASSERT_TRUE(pumpMainQueueUntil([&] { return !h->web->isLoading(); }, 60));
        EXPECT_FALSE(h->web->showsError());
        EXPECT_EQ(h->web->text(), "next");
    }
}

TEST(HelpHostilePages, ACheckProgramMissingFailingOrStuckShowsTheErrorPage) {
    using L = PageCheckLimits;
    struct Restore {
        ~Restore() {
            PageCheck::setProgramForTesting(std::nullopt);
            PageCheck::setWallSecondsForTesting(std::nullopt);
        }
    } restore;
    // A short wall-clock deadline, which a stuck program meets and a working one outlasts.
    PageCheck::setWallSecondsForTesting(0.3);
    TempDir dir;
    const auto script = [&](const char* name, const std::string& text) {
        const std::string path = dir.str() + "/" + name;
        writeText(path, "#!/bin/sh\n" + text);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    // A program that writes a report on its standard error, as a sanitizer does, and fails.
    const std::string reporting = script("reporting-check", "echo ================ >&2\necho 'check: out of\tmemory' >&2\necho 'map 0x1000' >&2\nexit 1\n");
    // One that waits for nothing, one that stops itself, and one that works (about 0.6 s of CPU,
    // more on a loaded machine) past the deadline before it reports.
    const std::string stuck = script("stuck-check", "exec sleep 600\n");
    const std::string stopped = script("stopped-check", "kill -STOP $$\necho 'depth 1 cpu 0'\n");
    const std::string working = script("working-check", "i=0\nwhile [ $i -lt 600000 ]; do i=$((i+1)); done\necho 'depth 1 cpu 0.6'\n");
    // One whose main thread waits for a thread that works 2 ms of CPU every half second for 12 s:
    // as a check starved on a busy machine, it gets a clock tick only every few seconds.
    writeText(dir.str() + "/starved.py", "import threading, time\n"
                                         "def work():\n"
                                         "    for _ in range(24):\n"
                                         "        end = time.thread_time() + 0.002\n"
                                         "        while time.thread_time() < end:\n"
                                         "            pass\n"
                                         "        time.sleep(0.5)\n"
                                         "worker = threading.Thread(target=work)\n"
                                         "worker.start()\n"
                                         "worker.join()\n"
                                         "print('depth 1 cpu 0.05')\n");
    const std::string starved = script("starved-check", "exec " + pythonInterpreter() + " " + dir.str() + "/starved.py\n");
    const std::string deadlineLine = "WKWebView: the page check ended with its deadline: The page takes too long to lay out.\n";
    const struct {
        std::string program;
        const char* reason;  // none: the page is shown
        const char* line;
    } cases[] = {
        {stuck, L::kTooSlow, deadlineLine.c_str()},
        // Stopped, it gets no CPU: it is not slow but stuck.
        {stopped, L::kTooSlow, deadlineLine.c_str()},
        {working, nullptr, ""},
        {starved, nullptr, ""},
        {"/nonexistent/kivo-page-check", L::kNoProgram,
         "WKWebView: cannot start the page check program /nonexistent/kivo-page-check: No such file or directory\n"},
        {"/bin/false", L::kUnreadable, "WKWebView: the page check ended with exit status 1: The page could not be read.\n"},
        // Ending well without its report is no pass either.
        {"/bin/true", L::kUnreadable, "WKWebView: the page check ended with exit status 0: The page could not be read.\n"},
        // Its first line that says something joins the line; none of it reaches standard error.
        {reporting, L::kUnreadable,
         "WKWebView: the page check ended with exit status 1: The page could not be read. It wrote: check: out of memory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        PageCheck::setProgramForTesting(c.program);
        HostileWindow h;
        StdoutCapture capture;
        testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        h.web->loadHTMLString(bodyPage("text"), std::nullopt);
        // A working check is waited for as long as the view waits for one.
        const bool done = pumpMainQueueUntil([&] { return !h.web->isLoading(); },
                                             c.reason ? 60 : L::kWallSeconds * L::kLoadedWallFactor + 60);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string line = capture.take();
        ASSERT_TRUE(done) << "still loading after " << seconds << " s";
        EXPECT_EQ(line, c.line) << "after " << seconds << " s";
        EXPECT_EQ(errors, "");
        EXPECT_EQ(h.web->showsError(), c.reason != nullptr);
        if (c.reason) {
            EXPECT_NE(h.web->text().find(c.reason), std::string::npos) << h.web->text();
        }
    }
}

namespace {

// `text` in UTF-16, behind its byte-order mark unless `mark` is false.
std::string utf16WithMark(const std::u16string& text, bool bigEndian, bool mark = true) {
    std::string out = !mark ? "" : bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// `text` (no surrogates) in UTF-32LE without a mark, `invalid` as one unit in the middle.
std::string utf32le(const std::u16string& before, std::uint32_t invalid, const std::u16string& after) {
    std::string out;
    auto unit = [&out](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
    };
    for (const char16_t c : before) unit(c);
    unit(invalid);
    for (const char16_t c : after) unit(c);
    return out;
}

}  // namespace

TEST(HelpHostilePages, PagesInOlderCharsetsReadAsText) {
    const std::string latin1 = "<html><body><p>Caf\xe9 \x80</p></body></html>";
    const std::string utf8 = "<html><body><p>Caf\xc3\xa9 \xe2\x82\xac</p></body></html>";
    const std::string koi8 = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=KOI8-R\"></head>"
                             "<body><p>\xf0\xd2\xc9\xd7\xc5\xd4</p></body></html>";
    const std::u16string utf16 = u"<html><body><p>Caf\u00e9 \u20ac</p></body></html>";
    // An unpaired surrogate in UTF-16 without a mark; labels spelled in several ways.
    const std::u16string broken16 = u"<html><body><p>Caf\u00e9 " + std::u16string(1, char16_t(0xdc00)) + u" \u20ac</p></body></html>";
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
                           {"/utf16le-label.html", {200, utf16WithMark(broken16, false, false), {"Content-Type: text/html; charset=utf16le"}}},
                           {"/ucs2-label.html", {200, utf16WithMark(broken16, false, false), {"Content-Type: text/html; charset=iso-10646-ucs-2"}}},
                           {"/utf16be-label.html", {200, utf16WithMark(broken16, true, false), {"Content-Type: text/html; charset=UTF16BE"}}},
                           {"/utf32le-label.html", {200, utf32le(u"<html><body><p>Caf\u00e9 ", 0x110000, u" \u20ac</p></body></html>"),
                                                    {"Content-Type: text/html; charset=utf32le"}}},
                           {"/nul.html", {200, utf8.substr(0, 20) + std::string(1, '\0') + utf8.substr(20), {"Content-Type: text/html"}}}},
                          32);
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
        // The unit an invalid sequence skips is the charset's, however its label is spelled.
        {"/utf16le-label.html", "Caf\xc3\xa9 \xef\xbf\xbd \xe2\x82\xac"}, {"/ucs2-label.html", "Caf\xc3\xa9 \xef\xbf\xbd \xe2\x82\xac"},
        {"/utf16be-label.html", "Caf\xc3\xa9 \xef\xbf\xbd \xe2\x82\xac"}, {"/utf32le-label.html", "Caf\xc3\xa9 \xef\xbf\xbd \xe2\x82\xac"},
        // A NUL in the text is dropped; what follows it stays.
        {"/nul.html", "Caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HostileWindow h;
        ASSERT_TRUE(h.load(server.url(c.path))) << h.said;
        EXPECT_FALSE(h.web->showsError()) << h.said;
        EXPECT_EQ(h.web->text(), c.text);
    }
}

TEST(HelpHostilePages, AFragmentLinkScrollsToItsElementWithoutAFetch) {
    const std::string body = "<html><body style=\"margin: 0\">"
                             "<p style=\"margin: 0; font-size: 40px\"><a href=\"#end\">To the end</a></p>"
                             "<div style=\"height: 3000px\"></div><h2 id=\"end\" style=\"margin: 0\">End</h2>"
                             "<div style=\"height: 2000px\"></div></body></html>";
    LoopbackServer server({{"/long.html", {200, body}}});
    {
        // An address with a fragment opens at its element.
        HostileWindow opened;
        ASSERT_TRUE(opened.load(server.url("/long.html#end")));
        EXPECT_GT(opened.web->scrollOffset(), 3000);
        EXPECT_LT(opened.web->scrollOffset(), 3100);
        EXPECT_EQ(opened.web->url()->absoluteString(), server.url("/long.html#end"));
    }
    HostileWindow h;
    ASSERT_TRUE(h.load(server.url("/long.html")));
    ASSERT_EQ(server.requests(), 2);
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
    EXPECT_EQ(server.requests(), 2);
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
