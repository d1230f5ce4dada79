/*
 * Process-level test helpers: draining and pumping the main run loop, capturing stdout, finding
 * child processes in /proc, scoped temporary directories and environment variables, file text I/O,
 * and rerunning one test in a silent child process. StdoutCapture keeps a process-wide count of
 * live captures that stdoutCaptured reports. drainMainQueue wraps a capture around the run loop,
 * so output of queued work is returned rather than printed. TempDir and ScopedEnv undo their
 * change in their destructors.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <new>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Dispatch/RunLoop.h"

namespace kivo::test {

std::string drainMainQueue() {
    StdoutCapture capture;
    RunLoop::main().runUntilIdle();
    return capture.take();
}

bool pumpMainQueueUntil(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The queue is run and done is checked at least once even when seconds is zero, with 2 ms
    // sleeps between rounds so other threads can post more work.
    while (true) {
        RunLoop::main().runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<int> runningChildren(const std::string& program) {
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // The name in /proc/<pid>/stat is in parentheses and may itself hold ')', so the last ')'
        // ends it; state and parent pid are the next two fields.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        // Zombies are skipped, so a child that has exited but not been reaped is not counted.
        if (parent == ::getpid() && state != 'Z' && stat.substr(open + 1, close - open - 1) == program)
            found.push_back(std::stoi(name));
    }
    return found;
}

namespace {
std::atomic<int> activeCaptures{0};
}  // namespace

bool stdoutCaptured() { return activeCaptures.load() > 0; }

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    ++activeCaptures;
}

StdoutCapture::~StdoutCapture() {
    if (active_) take();
}

std::string StdoutCapture::take() {
    std::fflush(stdout);
    if (active_) --activeCaptures;
    active_ = false;
    return testing::internal::GetCapturedStdout();
}

std::string StdoutCapture::takeSoFar() {
    std::string text = take();
    testing::internal::CaptureStdout();
    ++activeCaptures;
    active_ = true;
    return text;
}

TempDir::TempDir() {
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("kivo-test-" + std::to_string(device()) + std::to_string(device()));
        // create_directory returns false when the name already exists, so a clash draws a new
        // random name.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

int rerunQuietly(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& variables) {
    const std::string option = "--gtest_filter=" + filter;
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        for (const auto& [name, value] : variables) setenv(name.c_str(), value.c_str(), 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl("/proc/self/exe", "/proc/self/exe", option.c_str(), nullptr);
        _exit(13);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // The raw wait status, not the exit code, or -1 when fork or waitpid fails; a failed exec
    // shows up as exit code 13.
    return status;
}

}  // namespace kivo::test

// SDL keeps per-thread error texts and, after a failed audio start, a little driver state that it
// frees only at SDL_Quit; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }
