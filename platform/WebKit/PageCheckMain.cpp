// kivo-page-check WIDTH HEIGHT < PAGE
// kivo-page-check --pdf [--page N] WIDTH HEIGHT < DOCUMENT
//
// Reads a page's text (UTF-8) from standard input and parses, lays out and draws it as the web
// view does in a viewport of WIDTH × HEIGHT (images at the size their attributes declare; none is
// fetched). Prints "depth D cpu S" and exits with 0 when the page's element tree is at most
// PageCheckLimits::kMaxDepth deep and the work took at most kMaxSeconds of CPU; else it exits
// with the status that names the reason; memory that runs out is the status "too large". The web
// view starts it for every page it shows, and it ends with the view's process.
// With --pdf it reads a PDF document as the web view does and renders the pages on its first
// screen, and prints "pages N cpu S"; with --page N as well it renders page N alone and writes
// its picture (PdfCheck.h), which is how the web view draws a document's pages. Either ends with
// the too-slow status as soon as it has spent kMaxSeconds of CPU. Only the result goes to standard
// output: what the libraries print there goes to standard error.
#include <cairo.h>
#include <fcntl.h>
#include <gumbo.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "Foundation/ProgramStart.h"
#include "WebKit/HtmlPage.h"
#include "WebKit/PageCheck.h"
#include "WebKit/PdfCheck.h"

namespace {

using L = kivo::web::PageCheckLimits;

// The work runs on a thread with a large stack, so that a page deeper than the view survives is
// refused with its depth rather than by a crash of the check.
constexpr std::size_t kStackBytes = std::size_t{128} << 20;
// The drawn viewport's surface at most this many pixels along each side.
constexpr int kMaxSurfaceSide = 2048;

struct Work {
    std::string html;
    int width = 0;
    int height = 0;
    int status = L::kExitUnreadable;
    int depth = 0;
    double seconds = 0;
    bool pdf = false;
    int page = 0;  // from 1; 0: the first screen
    kivo::web::PdfCheckResult pdfResult;
};

// Memory that runs out (the address-space limit) ends the check with its status: the parser's
// allocations and the layout's alike.
[[noreturn]] void outOfMemory() { ::_exit(L::kExitTooLarge); }

void* parserAllocate(void*, size_t size) {
    void* memory = std::malloc(size);
    if (!memory && size > 0) outOfMemory();
    return memory;
}

void parserFree(void*, void* memory) { std::free(memory); }

// Levels of the tree the HTML parser builds. The parser's time grows with the square of the depth,
// the element tree's creation faster still: an over-deep page is refused after the parse alone.
int parsedDepth(const std::string& html) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = parserAllocate;
    options.deallocator = parserFree;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    int deepest = 0;
    std::vector<std::pair<const GumboNode*, int>> pending{{output->document, 0}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        if (node->type != GUMBO_NODE_DOCUMENT && node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), level + 1);
    }
    gumbo_destroy_output(&options, output);
    return deepest;
}

double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void* check(void* argument) {
    auto& work = *static_cast<Work*>(argument);
    const double start = cpuSeconds();
    work.depth = parsedDepth(work.html);
    if (work.depth > L::kMaxDepth) {
        work.status = L::kExitTooDeep;
        return nullptr;
    }
    {
        kivo::web::HtmlPage page(work.html, "", nullptr);
        work.depth = page.depth();
        if (work.depth > L::kMaxDepth) {
            work.status = L::kExitTooDeep;
            return nullptr;
        }
        // What the view does with a page it shows: its title and text, its layout, its first screen.
        (void)page.title();
        (void)page.text();
        page.layout(work.width, work.height);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::min(work.width, kMaxSurfaceSide),
                                                              std::min(work.height, kMaxSurfaceSide));
        cairo_t* cr = cairo_create(surface);
        page.draw(cr, 0, work.width, work.height);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    work.seconds = cpuSeconds() - start;
    work.status = work.seconds > L::kMaxSeconds ? L::kExitTooSlow : L::kExitLaidOut;
    return nullptr;
}

void* checkPdf(void* argument) {
    auto& work = *static_cast<Work*>(argument);
    work.pdfResult = kivo::web::checkPdf(work.html, work.width, work.height, work.page);
    work.status = work.pdfResult.status;
    return nullptr;
}

bool readSize(const char* text, int& value) {
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc() && end == view.data() + view.size() && value >= 1 && value <= 65536;
}

}  // namespace

int main(int argc, char** argv) {
    kivo::startProgram();
    // The result is written to the original standard output; descriptor 1, where poppler prints
    // its drawing errors, goes to standard error instead.
    const int result = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    // Started by a view: the program ends when the view's process does, also when that happened
    // before this line.
    if (const char* parent = std::getenv(L::kParentVariable)) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (std::to_string(::getppid()) != parent) return L::kExitUnreadable;
    }
    std::set_new_handler(outOfMemory);
    Work work;
    constexpr const char* kUsage =
        "usage: %s WIDTH HEIGHT < PAGE\n"
        "Parses, lays out and draws the page read from standard input in a WIDTH x HEIGHT viewport\n"
        "(1 to 65536 each) and prints \"depth D cpu S\". Exit status: 0 laid out, 2 unreadable,\n"
        "3 nested too deeply, 4 too slow, 5 too large.\n"
        "   or: %s --pdf [--page N] WIDTH HEIGHT < DOCUMENT\n"
        "Reads the PDF document and renders the pages on its first screen, printing \"pages N cpu S\";\n"
        "with --page, renders page N (from 1) alone and writes \"image W H\" and its ARGB pixels.\n";
    std::vector<char*> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            ::dprintf(result, kUsage, L::kProgram, L::kProgram);
            return 0;
        }
        if (argument == "--pdf") {
            work.pdf = true;
        } else if (argument == "--page") {
            const std::string_view number(i + 1 < argc ? argv[i + 1] : "");
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), work.page);
            if (error != std::errc() || end != number.data() + number.size() || work.page < 1) {
                std::fprintf(stderr, "%s: --page needs a page number from 1, not '%s'\n", L::kProgram, number.data());
                return L::kExitUnreadable;
            }
            ++i;
        } else if (argument.starts_with('-')) {
            std::fprintf(stderr, "%s: unknown option '%s'\n", L::kProgram, argv[i]);
            return L::kExitUnreadable;
        } else {
            sizes.push_back(argv[i]);
        }
    }
    if (sizes.size() != 2) {
        std::fprintf(stderr, kUsage, L::kProgram, L::kProgram);
        return L::kExitUnreadable;
    }
    if (work.page > 0 && !work.pdf) {
        std::fprintf(stderr, "%s: --page needs --pdf\n", L::kProgram);
        return L::kExitUnreadable;
    }
    for (const auto& [text, value, name] : {std::tuple{sizes[0], &work.width, "WIDTH"}, std::tuple{sizes[1], &work.height, "HEIGHT"}})
        if (!readSize(text, *value)) {
            std::fprintf(stderr, "%s: %s '%s' is not a whole number from 1 to 65536\n", L::kProgram, name, text);
            return L::kExitUnreadable;
        }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            std::perror(L::kProgram);
            return L::kExitUnreadable;
        }
        if (work.html.size() + static_cast<std::size_t>(got) > L::kMaxBytes) return L::kExitTooLarge;
        work.html.append(buffer, static_cast<std::size_t>(got));
    }
    if (work.pdf) {
        // Poppler cannot be interrupted: the program ends with the too-slow status once its work
        // has taken the check's CPU time.
        std::signal(SIGPROF, [](int) { ::_exit(L::kExitTooSlow); });
        itimerval budget{};
        budget.it_value.tv_sec = static_cast<time_t>(L::kMaxSeconds);
        budget.it_value.tv_usec = static_cast<suseconds_t>((L::kMaxSeconds - static_cast<double>(budget.it_value.tv_sec)) * 1e6);
        ::setitimer(ITIMER_PROF, &budget, nullptr);
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, work.pdf ? checkPdf : check, &work);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        std::fprintf(stderr, "%s: cannot start the layout thread\n", L::kProgram);
        return L::kExitUnreadable;
    }
    pthread_join(thread, nullptr);
    if (work.pdf) {
        // Writing the picture may wait for the reader; it is not the work the budget bounds.
        const itimerval off{};
        ::setitimer(ITIMER_PROF, &off, nullptr);
        return kivo::web::writePdfResult(result, work.pdfResult) ? work.status : L::kExitUnreadable;
    }
    ::dprintf(result, "depth %d cpu %.3f\n", work.depth, work.seconds);
    return work.status;
}
