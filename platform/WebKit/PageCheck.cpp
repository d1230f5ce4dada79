#include "WebKit/PageCheck.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "WebKit/PdfPage.h"

// This glibc's header declares the functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace kivo::web {

namespace {

std::mutex programMutex;
std::optional<std::filesystem::path> programOverride;
std::optional<double> wallSecondsOverride;  // [programMutex]

void printCheckLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Closes a descriptor once.
void closeOnce(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string exitDescription(int status) {
    if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

// Shared by the view's handle and the waiting thread.
struct PageCheck::State {
    std::mutex mutex;
    bool cancelled = false;  // [mutex]
    int pidfd = -1;          // [mutex] open while the program has not been reaped

    bool isCancelled() {
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

std::filesystem::path PageCheck::program() {
    {
        std::lock_guard lock(programMutex);
        if (programOverride) return *programOverride;
    }
    // The folder of the library this code is in, wherever the application was installed.
    static const std::filesystem::path beside = [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&PageCheck::program), &info) == 0 || !info.dli_fname)
            return std::filesystem::path(PageCheckLimits::kProgram);
        std::error_code error;
        const auto library = std::filesystem::absolute(info.dli_fname, error);
        return (error ? std::filesystem::path(info.dli_fname) : library).parent_path() / PageCheckLimits::kProgram;
    }();
    return beside;
}

void PageCheck::setProgramForTesting(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(programMutex);
    programOverride = std::move(path);
}

void PageCheck::setWallSecondsForTesting(std::optional<double> seconds) {
    std::lock_guard lock(programMutex);
    wallSecondsOverride = seconds;
}

namespace {

using Clock = std::chrono::steady_clock;

// The environment the program starts with: the view's own, so that it finds the same fonts, and
// this process's id, so that the program ends with it. A program built with AddressSanitizer
// reserves terabytes of address space, so it cannot run under an address-space limit; its
// allocator's resident-size limit stands in. Its leak check at exit would double its cost: the
// code it runs is leak-checked in the application's process.
std::vector<std::string> checkEnvironment() {
    const std::string parent = std::string(PageCheckLimits::kParentVariable) + "=";
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry)
        if (!std::string_view(*entry).starts_with(parent)) variables.emplace_back(*entry);
    variables.push_back(parent + std::to_string(::getpid()));
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit = "detect_leaks=0:hard_rss_limit_mb=" + std::to_string(PageCheckLimits::kAddressSpaceBytes >> 20);
    bool found = false;
    for (auto& variable : variables)
        if (variable.starts_with("ASAN_OPTIONS=")) {
            variable += (variable.size() > 13 ? ":" : "") + limit;
            found = true;
        }
    if (!found) variables.push_back("ASAN_OPTIONS=" + limit);
#endif
    return variables;
}

struct Spawned {
    pid_t pid = -1;
    int pidfd = -1;
    int input = -1;   // the program's standard input, written by us
    int output = -1;  // its standard output, read by us
    int errors = -1;  // its standard error, read by us
    int error = 0;    // errno of a failed start
};

Spawned spawnCheck(const std::filesystem::path& program, int width, int height, const std::vector<std::string>& options) {
    Spawned s;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // A socket rather than a pipe for the input, so that writing to a program that died early
    // fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in the application. What the
    // program writes on its standard error (a sanitizer's report, say) does not reach the
    // application's own.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        s.error = errno;
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
        return s;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // None of the application's other descriptors (sockets, files) reach the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGXCPU, SIGXFSZ, SIGSEGV, SIGABRT}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string path = program.string();
    const std::string widthText = std::to_string(width);
    const std::string heightText = std::to_string(height);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& option : options) argv.push_back(const_cast<char*>(option.c_str()));
    for (const auto* size : {&widthText, &heightText}) argv.push_back(const_cast<char*>(size->c_str()));
    argv.push_back(nullptr);
    auto variables = checkEnvironment();
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int spawned = ::posix_spawn(&s.pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        s.error = spawned;
        s.pid = -1;
        ::close(in[0]);
        ::close(out[0]);
        ::close(err[0]);
        return s;
    }
    s.input = in[0];
    s.output = out[0];
    s.errors = err[0];
    s.pidfd = ::pidfd_open(s.pid, 0);
    if (s.pidfd < 0) s.error = errno;
    return s;
}

// The limits are set before the first byte of the page is written, so they hold for all of the
// program's work on it. Each is the lower of the wanted one and the one the program inherited,
// soft and hard alike; the CPU time's soft limit stays below its hard one, so that SIGXCPU comes
// first. A program that crashes or meets its limit writes no core file. A sanitized program
// reserves terabytes of address space: it runs without an address-space limit. Empty when all
// were set, else the line that names the limit that was not.
std::string limitProcess(pid_t pid) {
    using L = PageCheckLimits;
    struct Wanted {
        decltype(RLIMIT_CPU) resource;
        const char* name;
        rlim_t soft;
        rlim_t hard;
    };
    const Wanted wanted[] = {
        {RLIMIT_CPU, "CPU time", L::kCpuLimitSeconds, L::kCpuLimitSeconds + 1},
        {RLIMIT_CORE, "core file size", 0, 0},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        {RLIMIT_AS, "address space", L::kAddressSpaceBytes, L::kAddressSpaceBytes},
#endif
    };
    for (const auto& w : wanted) {
        rlimit inherited{};
        if (::prlimit(pid, w.resource, nullptr, &inherited) != 0)
            return std::string("WKWebView: cannot read the page check's ") + w.name + " limit: " + std::strerror(errno);
        rlimit limit{};
        limit.rlim_max = std::min(w.hard, inherited.rlim_max);
        limit.rlim_cur = std::min({w.soft, inherited.rlim_cur, limit.rlim_max});
        if (w.resource == RLIMIT_CPU && limit.rlim_max > 1) limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max - 1);
        if (::prlimit(pid, w.resource, &limit, nullptr) != 0)
            return std::string("WKWebView: cannot set the page check's ") + w.name + " limit: " + std::strerror(errno);
    }
    return "";
}

// The first line of what the program wrote on its standard error that says something (a
// sanitizer's report starts with a rule of '='), control characters as blanks, at most 200 bytes.
std::string firstErrorLine(const std::string& errors) {
    for (std::size_t at = 0; at < errors.size();) {
        const auto end = std::min(errors.find('\n', at), errors.size());
        std::string line;
        for (std::size_t i = at; i < end; ++i) {
            const auto c = static_cast<unsigned char>(errors[i]);
            line += c >= 0x20 && c != 0x7f ? static_cast<char>(c) : ' ';
        }
        if (line.size() > 200) {
            // Cut before a character, not inside one.
            std::size_t cut = 200;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
            line.resize(cut);
        }
        if (std::any_of(line.begin(), line.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) return line;
        at = end + 1;
    }
    return "";
}

// The state and the CPU time (clock ticks) in a /proc stat line: false when it cannot be read.
bool readProcStat(const std::string& path, char& state, unsigned long long& ticks) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    // After the name: state, then ten fields, then the user and system times.
    if (!close || std::sscanf(close + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu", &state, &user, &system) != 3)
        return false;
    ticks = user + system;
    return true;
}

// Looks at a program still at work are a second apart; its CPU time must grow within this many.
constexpr std::size_t kWorkingLooks = 5;

// Whether any of the program's threads runs or waits for the CPU, or its CPU time grew since the
// look `kWorkingLooks` ago: then it is working, not stuck. On a busy machine a working program
// may get no clock tick for seconds, and its main thread only waits for the one that lays out.
// `looks` keeps the CPU time at the last looks, oldest first, after the start's 0 while the
// program is younger than that; this call is one more.
bool stillWorking(pid_t pid, std::deque<unsigned long long>& looks) {
    const std::string folder = "/proc/" + std::to_string(pid);
    char state = 0;
    unsigned long long ticks = 0;
    if (!readProcStat(folder + "/stat", state, ticks)) return false;
    const bool grew = ticks > (looks.empty() ? 0 : looks.front());
    looks.push_back(ticks);
    if (looks.size() > kWorkingLooks) looks.pop_front();
    if (grew) return true;
    bool runnable = false;
    if (DIR* tasks = ::opendir((folder + "/task").c_str())) {
        while (const dirent* task = ::readdir(tasks)) {
            unsigned long long threadTicks = 0;
            if (task->d_name[0] != '.' && readProcStat(folder + "/task/" + task->d_name + "/stat", state, threadTicks) &&
                state == 'R') {
                runnable = true;
                break;
            }
        }
        ::closedir(tasks);
    }
    return runnable;
}

PageCheck::Verdict verdictOf(std::optional<int> ended, bool timedOut, const std::string& output) {
    using L = PageCheckLimits;
    PageCheck::Verdict verdict;
    const int status = ended.value_or(0);
    if (!ended) {
        verdict.reason = L::kUnreadable;
    } else if (timedOut) {
        verdict.reason = L::kTooSlow;
    } else if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case L::kExitLaidOut:
                // Only a program that says what it measured has checked the page (or a PDF's, or
                // rendered a PDF page).
                verdict.passed = output.starts_with("depth ") || output.starts_with("pages ") || output.starts_with("image ");
                if (verdict.passed)
                    verdict.report = output.substr(0, output.find('\n'));
                else
                    verdict.reason = L::kUnreadable;
                break;
            case L::kExitTooDeep: verdict.reason = L::kTooDeep; break;
            case L::kExitTooSlow: verdict.reason = L::kTooSlow; break;
            case L::kExitTooLarge: verdict.reason = L::kTooLarge; break;
            default: verdict.reason = L::kUnreadable; break;
        }
    } else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
        // Its CPU limit: SIGXCPU, and SIGKILL at the hard limit.
        verdict.reason = L::kTooSlow;
    } else {
        verdict.reason = L::kUnreadable;
    }
    return verdict;
}

}  // namespace

PageCheck::Verdict PageCheck::run(const std::shared_ptr<State>& state, const std::filesystem::path& program,
                                  const std::string& html, int width, int height, const std::vector<std::string>& options,
                                  std::size_t maxOutput) {
    using L = PageCheckLimits;
    Spawned s = spawnCheck(program, width, height, options);
    if (s.pid < 0) {
        printCheckLine("WKWebView: cannot start the page check program " + program.string() + ": " + std::strerror(s.error));
        return {false, s.error == ENOENT || s.error == EACCES || s.error == ENOEXEC ? L::kNoProgram : L::kUnreadable, "", ""};
    }
    // The status of its end; nothing when it cannot be had (SIGCHLD ignored).
    const auto reap = [&]() -> std::optional<int> {
        int status = 0;
        pid_t reaped;
        while ((reaped = ::waitpid(s.pid, &status, 0)) < 0 && errno == EINTR) {}
        std::lock_guard lock(state->mutex);
        closeOnce(state->pidfd);
        return reaped == s.pid ? std::optional<int>(status) : std::nullopt;
    };
    std::string limitFailure;
    {
        std::lock_guard lock(state->mutex);
        state->pidfd = s.pidfd;
        if (s.pidfd >= 0 && !state->cancelled) limitFailure = limitProcess(s.pid);
        if (s.pidfd < 0 || state->cancelled || !limitFailure.empty()) {
            ::kill(s.pid, SIGKILL);  // not reaped yet: the pid is still ours
            s.pidfd = -1;
        }
    }
    if (s.pidfd < 0) {
        closeOnce(s.input);
        closeOnce(s.output);
        closeOnce(s.errors);
        reap();
        if (!limitFailure.empty()) printCheckLine(limitFailure);
        return {false, L::kUnreadable, "", ""};
    }
    for (const int fd : {s.input, s.output, s.errors}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    double wallSeconds = L::kWallSeconds;
    {
        std::lock_guard lock(programMutex);
        if (wallSecondsOverride) wallSeconds = *wallSecondsOverride;
    }
    const auto started = Clock::now();
    auto deadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wallSeconds));
    const auto lastDeadline = started + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(L::kWallSeconds * L::kLoadedWallFactor));
    // The program is looked at once a second from its start, and at its deadline, where the last
    // looks decide whether it is still working.
    std::deque<unsigned long long> cpuLooks{0};
    auto nextLook = std::min(deadline, started + std::chrono::seconds(1));
    std::size_t written = 0;
    std::string output;
    std::string errors;
    bool exited = false;
    bool timedOut = false;
    if (html.empty()) closeOnce(s.input);
    // Reads what a pipe holds, keeping about its first `cap` bytes; closes it at its end.
    const auto drain = [&exited](int& fd, std::string& kept, std::size_t cap) {
        char buffer[1 << 16];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0 && kept.size() < cap) kept.append(buffer, static_cast<std::size_t>(got));
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR) || (got < 0 && exited)) closeOnce(fd);
    };
    while (!exited || s.output >= 0 || s.errors >= 0) {
        pollfd fds[4];
        nfds_t count = 0;
        int inputAt = -1, outputAt = -1, errorsAt = -1, processAt = -1;
        if (s.input >= 0 && written < html.size()) fds[inputAt = count++] = {s.input, POLLOUT, 0};
        if (s.output >= 0) fds[outputAt = count++] = {s.output, POLLIN, 0};
        if (s.errors >= 0) fds[errorsAt = count++] = {s.errors, POLLIN, 0};
        if (!exited) fds[processAt = count++] = {s.pidfd, POLLIN, 0};
        const auto now = Clock::now();
        if (!exited && !timedOut && now >= nextLook) {
            const bool working = stillWorking(s.pid, cpuLooks);
            if (now >= deadline && working && now < lastDeadline) {
                // Slow only because the machine is busy: its CPU limit ends it if it works too long.
                deadline = now + std::chrono::seconds(1);
            } else if (now >= deadline) {
                timedOut = true;
                ::pidfd_send_signal(s.pidfd, SIGKILL, nullptr, 0);
            }
            nextLook = std::min(deadline, now + std::chrono::seconds(1));
        }
        // After the program's end only its last output is read, without waiting; once it is
        // killed, its end is awaited in short steps.
        const auto untilLook = std::chrono::duration_cast<std::chrono::milliseconds>(nextLook - now).count();
        const int waitMs = exited ? 0 : static_cast<int>(std::clamp<long long>(untilLook, 10, 1000));
        if (::poll(fds, count, waitMs) < 0 && errno != EINTR) break;
        if (inputAt >= 0 && fds[inputAt].revents) {
            const std::size_t chunk = std::min<std::size_t>(html.size() - written, 1 << 16);
            const ssize_t sent = ::send(s.input, html.data() + written, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) written += static_cast<std::size_t>(sent);
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == html.size()) closeOnce(s.input);
        }
        if (outputAt >= 0 && (fds[outputAt].revents || exited)) drain(s.output, output, maxOutput);
        if (errorsAt >= 0 && (fds[errorsAt].revents || exited)) drain(s.errors, errors, 4096);
        if (processAt >= 0 && fds[processAt].revents) exited = true;
    }
    closeOnce(s.input);
    closeOnce(s.output);
    closeOnce(s.errors);
    const auto status = reap();
    const bool cancelled = state->isCancelled();
    auto verdict = verdictOf(status, timedOut, output);
    if (verdict.passed) verdict.output = std::make_shared<std::string>(std::move(output));
    if (!verdict.passed && !cancelled) {
        const std::string said = firstErrorLine(errors);
        printCheckLine("WKWebView: the page check ended with " +
                       (timedOut ? std::string("its deadline") : status ? exitDescription(*status) : std::string("an unknown status")) +
                       ": " + verdict.reason + (said.empty() ? "" : " It wrote: " + said));
    }
    return verdict;
}

std::shared_ptr<PageCheck> PageCheck::start(std::string html, int width, int height, Done done) {
    auto page = std::make_shared<std::string>(std::move(html));
    return start([page] { return std::move(*page); }, width, height, std::move(done));
}

std::shared_ptr<PageCheck> PageCheck::start(std::function<std::string()> makePage, int width, int height, Done done) {
    return launch(std::move(makePage), width, height, {}, kReportBytes, std::move(done));
}

std::shared_ptr<PageCheck> PageCheck::startPdf(std::shared_ptr<const std::vector<std::uint8_t>> document, int width, int height,
                                               Done done) {
    return launch([document] { return std::string(document->begin(), document->end()); }, width, height, {"--pdf"},
                  kReportBytes, std::move(done));
}

std::shared_ptr<PageCheck> PageCheck::renderPdfPage(std::shared_ptr<const std::vector<std::uint8_t>> document, int page,
                                                    int width, int height, Done done) {
    // Four bytes for each of the picture's pixels (rounding may add a row and a column), behind its line.
    constexpr std::size_t kPicture = static_cast<std::size_t>(PdfLayout::kMaxPagePixels) * 4 + (std::size_t{1} << 20);
    return launch([document] { return std::string(document->begin(), document->end()); }, width, height,
                  {"--pdf", "--page", std::to_string(page)}, kPicture, std::move(done));
}

std::shared_ptr<PageCheck> PageCheck::launch(std::function<std::string()> makePage, int width, int height,
                                             std::vector<std::string> options, std::size_t maxOutput, Done done) {
    std::shared_ptr<PageCheck> check(new PageCheck());
    check->state_ = std::make_shared<State>();
    const auto program = PageCheck::program();
    const auto answer = [state = check->state_, done = std::move(done)](Verdict verdict) {
        DispatchQueue::main().async([state, done, verdict = std::move(verdict)] {
            // Cancelling happens on the main thread too: a cancelled check never answers.
            if (!state->isCancelled()) done(verdict);
        });
    };
    try {
        check->waiter_ = std::thread([state = check->state_, program, makePage = std::move(makePage), width, height, answer,
                                      options = std::move(options), maxOutput] {
            std::string html;
            try {
                html = makePage();
            } catch (const std::bad_alloc&) {
                answer({false, PageCheckLimits::kTooLarge, "", ""});
                return;
            }
            if (html.size() > PageCheckLimits::kMaxBytes) {
                answer({false, PageCheckLimits::kTooLarge, "", ""});
                return;
            }
            auto verdict = run(state, program, html, width, height, options, maxOutput);
            if (verdict.passed) verdict.page = std::move(html);
            answer(std::move(verdict));
        });
    } catch (const std::system_error& error) {
        printCheckLine(std::string("WKWebView: cannot start the page check: ") + error.what());
        answer({false, PageCheckLimits::kUnreadable, "", ""});
    }
    return check;
}

void PageCheck::cancel() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    if (state_->pidfd >= 0) ::pidfd_send_signal(state_->pidfd, SIGKILL, nullptr, 0);
}

PageCheck::~PageCheck() {
    cancel();
    if (waiter_.joinable()) waiter_.join();
}

}  // namespace kivo::web
