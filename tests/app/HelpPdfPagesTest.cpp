// The help screen's web view on PDF documents, ordinary and hostile, in a headless 1024 × 640
// window: a page that takes poppler many seconds never holds the window's thread (the check
// refuses it, or it stays grey), the pages of an ordinary document are drawn and kept, a new page
// or the closed screen ends a render, and kivo-help-page waits for the first screen.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>

#include "Dispatch/RunLoop.h"
#include "HelpWindow.h"
#include "WebKit/PageCheck.h"
#include "WebKit/PdfCheck.h"
#include "WebKit/PdfPage.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

using namespace kivo::test;
using kivo::web::PageCheckLimits;

namespace {

[[maybe_unused]] const bool kPdfPagesUi = prepareUiEnvironment();

// One page's content stream: `head`, then `unit` `times` times; the page's size in points; its
// resources and objects of its own (forms, graphics states), to which these and the resources
// refer as "@0", "@1", ...
struct PdfContent {
    std::string head;
    std::string unit = "";
    std::size_t times = 0;
    int width = 612, height = 792;
    std::string resources = "<< >>";
    std::vector<std::string> objects = {};
};

// `text` with each "@K" replaced by a reference to object `first` + K.
std::string numbered(const std::string& text, std::size_t first) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        while (text[i] == '@' && end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end == i + 1) {
            out += text[i++];
            continue;
        }
        out += std::to_string(first + std::stoul(text.substr(i + 1, end - i - 1))) + " 0 R";
        i = end;
    }
    return out;
}

// A PDF with one page per content (US letter unless it says otherwise), each stream
// Flate-compressed as it is made (the hostile streams are hundreds of megabytes before compression).
std::string pdfOf(const std::vector<PdfContent>& pages) {
    const std::size_t n = pages.size();
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    // The pages' own objects follow theirs, page after page.
    std::vector<std::size_t> firstOwn{3 + 2 * n};
    for (const auto& page : pages) firstOwn.push_back(firstOwn.back() + page.objects.size());
    std::string kids;
    for (std::size_t i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    for (std::size_t i = 0; i < n; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(pages[i].width) + " " +
                          std::to_string(pages[i].height) + "] /Resources " + numbered(pages[i].resources, firstOwn[i]) +
                          " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
        z_stream z{};
        deflateInit(&z, Z_DEFAULT_COMPRESSION);
        std::string packed, chunk;
        for (std::size_t t = 0; t < std::min<std::size_t>(pages[i].times, 4096); ++t) chunk += pages[i].unit;
        std::size_t left = pages[i].times;
        const auto feed = [&](const std::string& bytes, int flush) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
            z.avail_in = static_cast<uInt>(bytes.size());
            do {
                unsigned char out[1 << 16];
                z.next_out = out;
                z.avail_out = sizeof out;
                deflate(&z, flush);
                packed.append(reinterpret_cast<char*>(out), sizeof out - z.avail_out);
            } while (z.avail_out == 0);
        };
        feed(pages[i].head, Z_NO_FLUSH);
        for (; left >= 4096; left -= 4096) feed(chunk, Z_NO_FLUSH);
        feed(chunk.substr(0, left * pages[i].unit.size()), Z_FINISH);
        deflateEnd(&z);
        objects.push_back("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
                          "\nendstream");
    }
    for (std::size_t i = 0; i < n; ++i)
        for (const auto& object : pages[i].objects) objects.push_back(numbered(object, firstOwn[i]));
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return pdf;
}

// 20,000,000 tiny filled squares: many seconds of poppler's work, under a megabyte of PDF.
const PdfContent kHostile{"0.5 g\n", "10 10 0.5 0.5 re f\n", 20'000'000};

// A box of one colour near the top of the page (x 100 to 512, 42 to 192 points from the top)
// and one near the bottom (492 to 692 points from the top).
PdfContent boxes(const char* rgb) {
    return {std::string(rgb) + " rg 100 600 412 150 re f 100 100 412 200 re f\n"};
}

// A page `width` × `height` points with a black band across it from 20 to 300 points below its top.
PdfContent blackBand(int width, int height) {
    return {"0 g 0 " + std::to_string(height - 300) + " " + std::to_string(width) + " 280 re f\n", "", 0, width, height};
}

// A form the size of `page`, with `entries` in its dictionary, drawing `content`.
std::string formOf(const PdfContent& page, const std::string& entries, const std::string& content) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(page.width) + " " + std::to_string(page.height) +
           "] " + entries + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// blackBand(612, 10'000) drawn through `depth` soft masks nested in one another: each mask's group
// (its luminosity) is the whole page painted white through the next mask. The drawing library
// holds a picture-sized surface for each.
PdfContent bandUnderNestedMasks(int depth) {
    PdfContent page = blackBand(612, 10'000);
    page.head = "/M gs " + page.head;
    page.resources = "<< /ExtGState << /M @0 >> >>";
    const std::string white = "1 g 0 0 612 10000 re f";
    // Mask k: its graphics state @2k and its group @2k+1.
    for (int k = 0; k < depth; ++k) {
        page.objects.push_back("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G @" + std::to_string(2 * k + 1) +
                               " >> >>");
        const std::string group = "/Group << /S /Transparency /CS /DeviceGray >>";
        if (k + 1 < depth)
            page.objects.push_back(
                formOf(page, group + " /Resources << /ExtGState << /M @" + std::to_string(2 * k + 2) + " >> >>", "/M gs " + white));
        else
            page.objects.push_back(formOf(page, group, white));
    }
    return page;
}

// blackBand(612, 10'000) drawn in `depth` transparency groups nested in one another.
PdfContent bandInNestedGroups(int depth) {
    PdfContent page = blackBand(612, 10'000);
    const std::string band = page.head;
    page.head = "/X Do";
    page.resources = "<< /XObject << /X @0 >> >>";
    for (int k = 0; k < depth; ++k)
        page.objects.push_back(formOf(
            page, "/Group << /S /Transparency >> /Resources << /XObject << /X @" + std::to_string(k + 1) + " >> >>", "/X Do"));
    page.objects.push_back(formOf(page, "/Group << /S /Transparency >>", band));
    return page;
}

std::string writePdfFile(const TempDir& dir, const std::string& name, const std::string& bytes) {
    writeText(dir.path() / name, bytes);
    return URL::fileURLWithPath((dir.path() / name).string()).absoluteString();
}

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The longest the window's thread may be busy in one turn. A sanitized build does the same work
// (the error page's layout and drawing) several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kLongestTurn = 0.35;
#else
constexpr double kLongestTurn = 0.1;
#endif

// How long a load may take: a check that still works at its wall-clock deadline, as on a loaded
// machine, is waited for.
constexpr double kLoadedPageWait = PageCheckLimits::kWallSeconds * PageCheckLimits::kLoadedWallFactor;

// A help window whose every turn of the window's thread (the main queue's work and a draw) is
// timed in CPU seconds; what the turns print is kept. Work queued before it by other views is
// done first.
struct PdfWindow : HelpWindow {
    PdfWindow() { kivo::RunLoop::main().runUntilIdle(); }

    double longestTurn = 0;
    std::string printed;

    void turn(const std::function<void()>& work) {
        StdoutCapture capture;
        const double start = threadCpuSeconds();
        work();
        window->renderNow();
        longestTurn = std::max(longestTurn, threadCpuSeconds() - start);
        printed += capture.take();
    }
    // Turns until `done` holds; false after `seconds`.
    bool until(const std::function<bool()>& done, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            turn([] { kivo::RunLoop::main().runUntilIdle(); });
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool load(const std::string& address) {
        turn([&] { web->load(URLRequest(*URL::fromString(address))); });
        return until([&] { return !web->isLoading(); }, kLoadedPageWait);
    }
    // `steps` wheel steps down (negative: up), one turn each.
    void wheel(int steps, double stepsAtOnce = 1) {
        for (int i = 0; i < std::abs(steps); ++i)
            turn([&] { window->deliverScroll({500, 300}, steps < 0 ? -stepsAtOnce : stepsAtOnce); });
    }
    std::array<int, 4> pixel(int x, int y) { return pixelAt(window->surface(), x, y); }
};

// Page i's top in the content of the 1024-point-wide view: 1000 points of paper per 612 of page.
constexpr double kPageScale = 1000.0 / 612;
double pageTop(int i) { return kivo::web::PdfPage::kMargin + i * (792 * kPageScale + kivo::web::PdfPage::kMargin); }

bool nearColour(const std::array<int, 4>& p, std::array<int, 3> rgb) {
    for (std::size_t i = 0; i < 3; ++i)
        if (std::abs(p[i] - rgb[i]) > 12) return false;
    return true;
}

constexpr std::array<int, 3> kGreyPage{230, 230, 230};

// The check's exit status on the document `name` in `dir`, under an address-space limit of `mib`
// MiB; what it wrote lands in `dir`'s files "out" and "err".
int checkUnderLimit(const TempDir& dir, const std::string& name, const std::string& arguments, int mib) {
    const std::string command = "ulimit -v " + std::to_string(mib * 1024) + " && exec '" KIVO_BINARY_DIR "/" +
                                PageCheckLimits::kProgram + "' " + arguments + " < '" + dir.str() + "/" + name + "' > '" +
                                dir.str() + "/out' 2> '" + dir.str() + "/err'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The least limit, in steps of 16 MiB, under which the check makes a small picture of the
// document's first page; 0 when none up to 1 GiB does.
int leastLimit(const TempDir& dir, const std::string& name) {
    for (int mib = 64; mib <= 1024; mib += 16)
        if (checkUnderLimit(dir, name, "--pdf --page 1 100 600", mib) == PageCheckLimits::kExitLaidOut) return mib;
    return 0;
}


}  // namespace

TEST(HelpPdfPages, AHostilePageNeverHoldsTheWindowsThread) {
    TempDir dir;
    const std::string pdfAddress = writePdfFile(dir, "ops20m.pdf", pdfOf({kHostile}));
    const std::string secondAddress = writePdfFile(dir, "second.pdf", pdfOf({boxes("1 0 0"), kHostile}));
    const struct {
        const char* name;
        std::string address;
        const char* refused;  // the error page's reason; null: page 2 stays grey
    } cases[] = {
        {"hostile first page", pdfAddress, PageCheckLimits::kTooSlow},
        {"hostile second page", secondAddress, nullptr},
        {"damaged", writePdfFile(dir, "damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n"), PageCheckLimits::kUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfWindow h;
        const double childrenBefore = childrenCpuSeconds();
        ASSERT_TRUE(h.load(c.address));
        ASSERT_LT(h.longestTurn, kLongestTurn);
        EXPECT_EQ(h.web->showsError(), c.refused != nullptr);
        if (c.refused) {
            EXPECT_NE(h.web->text().find(c.refused), std::string::npos) << h.web->text();
            // The check ended at its CPU limit.
            EXPECT_LT(childrenCpuSeconds() - childrenBefore, PageCheckLimits::kCpuLimitSeconds + 1.0);
        } else {
            // The first page is drawn; page 2 is grey until its render is refused, and stays so.
            EXPECT_TRUE(nearColour(h.pixel(512, 56 + 12 + 150), {255, 0, 0}));
            h.wheel(10, 3.5);
            const int y = static_cast<int>(56 + pageTop(1) + 150 - h.web->scrollOffset());
            ASSERT_TRUE(y > 56 && y < 640) << y;
            EXPECT_TRUE(nearColour(h.pixel(512, y), kGreyPage));
            ASSERT_TRUE(h.until([&] { return !h.web->isLoading(); }, kLoadedPageWait));
            EXPECT_TRUE(nearColour(h.pixel(512, y), kGreyPage));
            EXPECT_NE(h.printed.find("WKWebView: page 2 of " + c.address + " stays grey: " + PageCheckLimits::kTooSlow),
                      std::string::npos)
                << h.printed;
        }
        h.wheel(10);
        h.wheel(-10);
        EXPECT_LT(h.longestTurn, kLongestTurn);
    }
}

TEST(HelpPdfPages, AnOrdinaryDocumentDrawsEveryPageAndKeepsThem) {
    TempDir dir;
    const std::array<std::array<int, 3>, 3> colours{{{255, 0, 0}, {0, 160, 0}, {0, 0, 255}}};
    const std::string address = writePdfFile(dir, "three.pdf", pdfOf({boxes("1 0 0"), boxes("0 0.627 0"), boxes("0 0 1")}));
    PdfWindow h;
    ASSERT_TRUE(h.load(address));
    ASSERT_FALSE(h.web->showsError()) << h.web->text();
    ASSERT_EQ(h.web->pdfPageCount(), 3);
    EXPECT_EQ(h.web->title(), "three.pdf");
    // An address the screen refuses leaves the document shown, its pages still rendered.
    ASSERT_TRUE(h.load(writePdfFile(dir, "logo.png", "not shown")));
    ASSERT_EQ(h.web->pdfPageCount(), 3);
    // Each page's lower box in the middle of the screen, in its colour; paper beside it.
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const double box = pageTop(page) + 592 * kPageScale;
        h.wheel(static_cast<int>(std::lround((box - 292 - h.web->scrollOffset()) / WKWebView::kWheelStep)));
        ASSERT_TRUE(h.until([&] { return !h.web->isLoading(); }, kLoadedPageWait));
        const int y = static_cast<int>(56 + box - h.web->scrollOffset());
        ASSERT_TRUE(y > 56 + 20 && y < 620) << y;
        EXPECT_TRUE(nearColour(h.pixel(512, y), colours[static_cast<std::size_t>(page)]));
        EXPECT_TRUE(nearColour(h.pixel(60, y), {255, 255, 255}));
        EXPECT_TRUE(nearColour(h.pixel(4, y), {209, 209, 209}));
    }
    // Every page was rendered once; scrolling through again renders nothing.
    EXPECT_EQ(h.web->pdfPagesRendered(), 3);
    h.wheel(-10, 20);
    h.wheel(10, 20);
    h.until([] { return false; }, 0.2);
    EXPECT_EQ(h.web->pdfPagesRendered(), 3);
    EXPECT_FALSE(h.web->isLoading());
    EXPECT_LT(h.longestTurn, kLongestTurn);
}

TEST(HelpPdfPages, ANewPageOrTheClosedScreenEndsARender) {
    TempDir dir;
    const std::string address = writePdfFile(dir, "second.pdf", pdfOf({boxes("1 0 0"), kHostile}));
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "screen closed" : "new page");
        auto h = std::make_unique<PdfWindow>();
        ASSERT_TRUE(h->load(address));
        const auto before = runningChildren(PageCheckLimits::kProgram);
        // Page 2 comes near the screen: its render starts and runs for seconds.
        h->wheel(10, 4);
        pid_t render = 0;
        ASSERT_TRUE(h->until([&] {
            for (const pid_t running : runningChildren(PageCheckLimits::kProgram))
                if (std::find(before.begin(), before.end(), running) == before.end()) render = running;
            return render != 0;
        }, 60));
        if (closed)
            h.reset();
        else
            h->web->loadHTMLString("<html><body>next</body></html>", std::nullopt);
        EXPECT_TRUE(pumpMainQueueUntil([&] {
            const auto now = runningChildren(PageCheckLimits::kProgram);
            return std::find(now.begin(), now.end(), render) == now.end();
        }, 2));
        if (closed) continue;
        ASSERT_TRUE(h->until([&] { return !h->web->isLoading(); }, 60));
        EXPECT_EQ(h->web->text(), "next");
        EXPECT_EQ(h->web->pdfPageCount(), 0);
    }
}

TEST(HelpPdfPages, KivoHelpPageWaitsForTheFirstScreen) {
    TempDir dir;
    // A point 160 points below the top of the first page, in its middle, on the screen: the page
    // is as wide as the view (less its margins) unless that makes it taller than the longest page
    // drawn.
    const auto bandPoint = [](double width, double height) {
        const double scale = std::min(1000 / width, kivo::web::PdfLayout::kMaxPageHeight / height);
        return std::array<int, 2>{static_cast<int>(12 + width / 2 * scale), static_cast<int>(56 + 12 + 160 * scale)};
    };
    const struct {
        const char* name;
        std::string document;
        int exit;
        const char* said;  // in standard error
        std::array<int, 2> at;  // a point of the first page drawn in `colour`
        std::array<int, 3> colour;
    } cases[] = {
        // The first page's upper box.
        {"three.pdf", pdfOf({boxes("1 0 0"), boxes("0 1 0"), boxes("0 0 1")}), 0, "", {512, 56 + 12 + 150}, {255, 0, 0}},
        {"ops20m.pdf", pdfOf({kHostile}), 1, PageCheckLimits::kTooSlow, {}, {}},
        // Pages whose pictures would be taller than the drawing library makes them: a receipt, a
        // long scroll.
        {"receipt.pdf", pdfOf({blackBand(200, 14'400)}), 0, "", bandPoint(200, 14'400), {0, 0, 0}},
        {"scroll.pdf", pdfOf({blackBand(612, 100'000)}), 0, "", bandPoint(612, 100'000), {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = writePdfFile(dir, c.name, c.document);
        const std::string png = (dir.path() / "shot.png").string();
        std::filesystem::remove(png);
        const std::string command = "SDL_VIDEODRIVER=dummy '" KIVO_BINARY_DIR "/kivo-help-page' '" + png + "' '" + address +
                                    "' > /dev/null 2> '" + dir.str() + "/err.txt'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit);
        EXPECT_NE(readText(dir.path() / "err.txt").find(c.said), std::string::npos) << readText(dir.path() / "err.txt");
        cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
        // The first page's content, drawn before the picture was taken.
        if (c.exit == 0) {
            EXPECT_TRUE(nearColour(pixelAt(shot, c.at[0], c.at[1]), c.colour))
                << ::testing::PrintToString(pixelAt(shot, c.at[0], c.at[1])) << " at " << c.at[0] << ", " << c.at[1];
        }
        cairo_surface_destroy(shot);
    }
}

// A picture that the drawing library cannot make (its memory ran out, under an address-space
// limit that leaves the program room to start) is refused as too large, by the page render and
// by the first screen's check alike, never written as an empty picture.
TEST(HelpPdfPages, APictureThatCannotBeMadeIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized program cannot run under an address-space limit";
#else
    TempDir dir;
    writeText(dir.path() / "letter.pdf", pdfOf({boxes("1 0 0")}));
    const auto check = [&](const std::string& arguments, int mib) {
        return checkUnderLimit(dir, "letter.pdf", arguments, mib);
    };
    const int least = leastLimit(dir, "letter.pdf");
    ASSERT_GT(least, 0);
    // 16 MiB more leaves no room for the 64 MiB picture of the page 4000 pixels wide.
    for (const char* arguments : {"--pdf --page 1 4000 600", "--pdf 4000 600"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(check(arguments, least + 16), PageCheckLimits::kExitTooLarge);
        EXPECT_NE(readText(dir.path() / "err").find("the picture of page 1, 3601 x 4660 pixels, cannot be made: out of memory"),
                  std::string::npos)
            << readText(dir.path() / "err");
        EXPECT_EQ(readText(dir.path() / "out"), "");
    }
    // With room for it, the picture is made, also with room for it once only (its rows are written
    // from the drawing library's surface, not from a copy).
    for (const int room : {256, 128}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(check("--pdf --page 1 4000 600", least + room), PageCheckLimits::kExitLaidOut)
            << readText(dir.path() / "err");
        EXPECT_EQ(std::filesystem::file_size(dir.path() / "out"), kivo::web::kPictureHeader + std::size_t{3601} * 4660 * 4);
    }
#endif
}

// A page whose picture is made but whose drawing runs out of memory (the drawing library drops
// every operation after that) is refused as too large, by the page render and by the first
// screen's check alike, never written as a blank picture. What the PDF library prints on standard
// output meanwhile stays out of the check's result.
TEST(HelpPdfPages, APictureWhoseDrawingRunsOutIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized program cannot run under an address-space limit";
#else
    TempDir dir;
    const struct {
        const char* name;
        PdfContent page;
    } cases[] = {
        {"masks.pdf", bandUnderNestedMasks(8)},
        // The PDF library says "BAD status: out of memory" on standard output for each.
        {"groups.pdf", bandInNestedGroups(20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir.path() / c.name, pdfOf({c.page}));
        const int least = leastLimit(dir, c.name);
        ASSERT_GT(least, 0);
        // 256 MiB more makes the 62 MiB picture of the page 1024 pixels wide, and a few of the
        // surfaces its drawing needs, not all.
        for (const char* arguments : {"--pdf --page 1 1024 584", "--pdf 1024 584"}) {
            SCOPED_TRACE(arguments);
            EXPECT_EQ(checkUnderLimit(dir, c.name, arguments, least + 256), PageCheckLimits::kExitTooLarge);
            EXPECT_NE(readText(dir.path() / "err").find(
                          "kivo-page-check: the picture of page 1, 1000 x 16340 pixels, could not be drawn: out of memory"),
                      std::string::npos)
                << readText(dir.path() / "err");
            EXPECT_EQ(readText(dir.path() / "out"), "");
        }
    }
#endif
}
