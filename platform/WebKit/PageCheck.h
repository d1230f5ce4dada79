// Every page is read and laid out first by the program kivo-page-check, in a process of its own
// beside the web library, so that a page that crashes the parser, nests too deeply for the
// layout's recursion or takes too long to lay out ends that process, not the application's.
// The view shows a page only after its check passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kivo::web {

// What the check program and the view agree on.
struct PageCheckLimits {
    // The program's name; it lies in the folder of the library that holds the web view.
    static constexpr const char* kProgram = "kivo-page-check";
    // Bytes of page text a check reads: what a fetch brings at most.
    static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;
    // Elements nested in one another. The view's layout recurses once per level on the window's
    // thread (8 MiB of stack) and survives more than ten times this depth.
    static constexpr int kMaxDepth = 1000;
    // CPU seconds the check may spend parsing and laying out the page.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitized build does the same work about five times slower (4.8 times was measured), and
    // a shared core costs it more: the allowance leaves that room.
    static constexpr double kMaxSeconds = 12.0;
#else
    static constexpr double kMaxSeconds = 2.0;
#endif
    // The process's own limits: CPU seconds (start-up included; SIGXCPU, then SIGKILL one second
    // later), address space, and the wall-clock time the view waits for it. A limit the
    // application inherited tighter than these is kept (a process cannot raise a hard limit).
    static constexpr int kCpuLimitSeconds = static_cast<int>(kMaxSeconds) + 1;
    static constexpr std::size_t kAddressSpaceBytes = std::size_t{1} << 30;
    static constexpr double kWallSeconds = 10 * kMaxSeconds;
    // A program that still gets the CPU at its wall-clock deadline is slow because the machine is
    // busy, not stuck: it is waited for up to this many times as long (its CPU limit ends it sooner).
    static constexpr double kLoadedWallFactor = 10;
    // The environment variable that gives the program the id of the process that started it: it
    // ends with that process.
    static constexpr const char* kParentVariable = "KIVO_PAGE_CHECK_PARENT";

    // The program's exit statuses.
    static constexpr int kExitLaidOut = 0;
    static constexpr int kExitUnreadable = 2;
    static constexpr int kExitTooDeep = 3;
    static constexpr int kExitTooSlow = 4;
    static constexpr int kExitTooLarge = 5;

    static constexpr const char* kUnreadable = "The page could not be read.";
    static constexpr const char* kTooSlow = "The page takes too long to lay out.";
    static constexpr const char* kTooDeep = "The page is nested too deeply.";
    static constexpr const char* kTooLarge = "The page is too large.";
    static constexpr const char* kNoProgram = "The page could not be read: its check program is missing.";
};

// One run of the check program on a page, waited for on a thread of its own.
class PageCheck {
public:
    struct Verdict {
        bool passed = false;
        std::string reason;  // the error page's text when not passed
        std::string report;  // the program's line ("depth 12 cpu 0.031"), when passed
        std::string page;    // the text that was checked, when passed
        // All the program wrote, when passed (a PDF page's picture: shared, never copied).
        std::shared_ptr<std::string> output{};
    };
    using Done = std::function<void(const Verdict&)>;

    // [main thread] Starts the program on `html` laid out at `width` × `height`; `done` runs on
    // the main queue with the verdict unless the check is cancelled first.
    static std::shared_ptr<PageCheck> start(std::string html, int width, int height, Done done);
    // [main thread] The same, with the page's text made by `makePage` on the check's own thread
    // (decoding a large body stays off the window's thread).
    static std::shared_ptr<PageCheck> start(std::function<std::string()> makePage, int width, int height, Done done);
    // [main thread] Checks a PDF document the same way: the program reads it as the view does and
    // renders the pages on the first screen of a `width` × `height` view.
    static std::shared_ptr<PageCheck> startPdf(std::shared_ptr<const std::vector<std::uint8_t>> document, int width,
                                               int height, Done done);
    // [main thread] Renders page `page` (from 1) of a PDF document for a view `width` wide in the
    // program, under the check's limits; a passed verdict's `output` is the picture (PdfCheck.h).
    static std::shared_ptr<PageCheck> renderPdfPage(std::shared_ptr<const std::vector<std::uint8_t>> document, int page,
                                                    int width, int height, Done done);
    // [main thread] Ends the program at once; `done` is not called.
    void cancel();
    // Cancels and waits for the waiting thread (which ends promptly once the program is killed).
    ~PageCheck();
    PageCheck(const PageCheck&) = delete;
    PageCheck& operator=(const PageCheck&) = delete;

    // The program beside the library that holds the web view.
    static std::filesystem::path program();
    // Test hook: the program to start instead (nothing: the one beside the library again).
    static void setProgramForTesting(std::optional<std::filesystem::path> path);
    // Test hook: the wall-clock deadline instead of PageCheckLimits::kWallSeconds (nothing: that);
    // a program that still works is waited for as long as ever.
    static void setWallSecondsForTesting(std::optional<double> seconds);

private:
    struct State;
    PageCheck() = default;
    // The program started with `options` before the size, keeping at most `maxOutput` bytes of
    // what it writes.
    static std::shared_ptr<PageCheck> launch(std::function<std::string()> makePage, int width, int height,
                                             std::vector<std::string> options, std::size_t maxOutput, Done done);
    // [waiting thread] Starts the program, feeds it the page, reads its report and waits for its
    // end or its deadline.
    static Verdict run(const std::shared_ptr<State>& state, const std::filesystem::path& program, const std::string& html,
                       int width, int height, const std::vector<std::string>& options = {},
                       std::size_t maxOutput = kReportBytes);
    // What a check's report may take.
    static constexpr std::size_t kReportBytes = 4096;
    std::shared_ptr<State> state_;
    std::thread waiter_;
};

}  // namespace kivo::web
