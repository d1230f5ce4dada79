// kivo-help-page, and the page check it starts, under the limits a shell or a batch system sets:
// the check takes the limits it can set below the inherited ones, memory that runs out reads as a
// page too large, and the check ends with the tool that started it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestHelpers.h"

namespace {

const std::string kHelpPage = std::string(KIVO_BUILD_DIR) + "/kivo-help-page";

std::string repeatedText(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

struct Limit {
    int resource;  // RLIMIT_AS or RLIMIT_CPU; -1: none
    rlim_t value;  // soft and hard, as `ulimit` sets them
};

// Starts kivo-help-page OUT.png [ADDRESS] under `limit`, its standard error to `err`, its
// standard output dropped.
pid_t startHelpPage(const kivo::test::TempDir& dir, const std::string& address, Limit limit, const std::string& err) {
    const std::string out = dir.str() + "/out.png";
    std::vector<std::string> args{kHelpPage, out};
    if (!address.empty()) args.push_back(address);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const rlimit value{limit.value, limit.value};
    if (limit.resource >= 0 && ::setrlimit(static_cast<decltype(RLIMIT_AS)>(limit.resource), &value) != 0) ::_exit(120);
    const int quiet = ::open("/dev/null", O_WRONLY);
    const int errors = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (quiet < 0 || errors < 0 || ::dup2(quiet, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0) ::_exit(121);
    ::execv(argv[0], argv.data());
    ::_exit(122);
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

struct ProcessStat {
    bool running = false;  // neither gone nor a zombie
    pid_t parent = 0;
    std::string name;
    double cpuSeconds = 0;
};

ProcessStat statOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    ProcessStat stat;
    if (!std::getline(in, line)) return stat;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return stat;
    stat.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    if (fields.size() < 13) return stat;
    stat.running = fields[0] != "Z" && fields[0] != "X";
    stat.parent = std::stoi(fields[1]);
    stat.cpuSeconds = (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return stat;
}

// The running page check that `parent` started, or 0.
pid_t checkOf(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto stat = statOf(std::stoi(name));
        if (stat.running && stat.parent == parent && stat.name == "kivo-page-check") return std::stoi(name);
    }
    return 0;
}

struct Finished {
    int status = 0;
    double checkCpu = 0;  // the CPU seconds its page check had spent when last seen
};

// Waits for the tool, looking at the CPU time of the page check it runs every 10 ms.
Finished waitWatchingCheck(pid_t tool) {
    Finished finished;
    pid_t check = 0;
    for (;;) {
        const pid_t ended = ::waitpid(tool, &finished.status, WNOHANG);
        if (ended == tool || (ended < 0 && errno != EINTR)) return finished;
        if (check == 0) check = checkOf(tool);
        if (check != 0) {
            const auto stat = statOf(check);
            if (stat.parent == tool && stat.name == "kivo-page-check") finished.checkCpu = std::max(finished.checkCpu, stat.cpuSeconds);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

TEST(HelpPageLimits, TheCheckRunsUnderTheLimitsTheToolInherits) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized program cannot run under an address-space limit";
#else
    kivo::test::TempDir dir;
    const auto deep = dir.path() / "deep.html";
    kivo::test::writeText(deep, "<html><body>" + repeatedText("<div>", 1200) + "x</body></html>");
    // A cell that spans three million columns: its table's row of cells grows by doubling, and
    // under 450 MiB its step to 128 MiB fails after about a million cells (0.2 s of CPU on a quiet
    // machine, a few times that on a busy one); under the check's own 1 GiB it is laid out for
    // seconds instead.
    const auto wide = dir.path() / "wide.html";
    kivo::test::writeText(wide, "<html><body><table><tr><td colspan=3000000>x</td></tr></table></body></html>");
    constexpr rlim_t kMiB = 1 << 20;
    const struct {
        const char* what;
        Limit limit;
        std::string address;  // empty: the resource page
        std::vector<const char*> reasons;  // any of them; none: drawn
    } cases[] = {
        {"900 MiB of address space", {RLIMIT_AS, 900 * kMiB}, "", {}},
        {"900 MiB of address space", {RLIMIT_AS, 900 * kMiB}, "file://" + deep.string(), {"The page is nested too deeply."}},
        {"3 s of CPU time", {RLIMIT_CPU, 3}, "", {}},
        {"3 s of CPU time", {RLIMIT_CPU, 3}, "file://" + deep.string(), {"The page is nested too deeply."}},
        {"450 MiB of address space", {RLIMIT_AS, 450 * kMiB}, "file://" + wide.string(), {"The page is too large."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + (c.address.empty() ? "resource page" : c.address));
        const std::string err = dir.str() + "/err.txt";
        const auto [status, checkCpu] = waitWatchingCheck(startHelpPage(dir, c.address, c.limit, err));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        const std::string said = kivo::test::readText(err) + "(its page check spent " + std::to_string(checkCpu) + " s of CPU)";
        EXPECT_EQ(WEXITSTATUS(status), c.reasons.empty() ? 0 : 1) << said;
        if (!c.reasons.empty()) {
            EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(), [&](const char* reason) {
                return said.find(std::string("the help screen shows the error page: ") + reason) != std::string::npos;
            })) << said;
        }
    }
#endif
}

TEST(HelpPageLimits, TheCheckEndsWithTheToolThatStartedIt) {
    kivo::test::TempDir dir;
    // The parser alone takes many seconds on this page.
    const auto slow = dir.path() / "slow.html";
    kivo::test::writeText(slow, "<div x\">" + repeatedText("<q>", 21'800));
    const pid_t tool = startHelpPage(dir, "file://" + slow.string(), {-1, 0}, dir.str() + "/err.txt");
    ASSERT_GT(tool, 0);
    // Killed once its check is at work on the page.
    pid_t check = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && (check == 0 || statOf(check).cpuSeconds < 0.2)) {
        if (check == 0) check = checkOf(tool);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double cpuAtKill = check ? statOf(check).cpuSeconds : 0;
    ::kill(tool, SIGKILL);
    waitFor(tool);
    ASSERT_NE(check, 0) << "no page check started";
    // Left alone it would go on to its CPU limit of several seconds; it spends hardly any more.
    double cpu = cpuAtKill;
    for (const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < gone;) {
        const auto stat = statOf(check);
        if (!stat.running || stat.name != "kivo-page-check") break;
        cpu = stat.cpuSeconds;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(statOf(check).running && statOf(check).name == "kivo-page-check");
    EXPECT_LT(cpu - cpuAtKill, 1.0);
}
