/*
 * Hands http, https and file URLs to xdg-open, or appends them to the file named by
 * KIVO_URL_OPEN_LOG, printing one line to stdout for each refusal or failure. spawnDetached starts
 * the program with posix_spawnp and reaps it on a detached thread.
 */
#include "UIKit/URLOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace kivo {

namespace {

// Flushes at once so the line appears even when stdout is buffered.
void printLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::string lowercaseScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

int spawnDetached(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return EINVAL;
    std::vector<char*> argv;
    // argv points into `arguments`, which only has to live through the spawn call.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns an errno value instead of setting errno.
    const int status = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (status != 0) return status;
    // The browser may keep running: wait for it on a thread of its own.
    std::thread([pid] {
        int ignored = 0;
        // Retries only when a signal interrupts the wait.
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

bool openURLExternally(const std::string& url, const SpawnFunction& spawn) {
    const std::string scheme = lowercaseScheme(url);
    if (scheme != "http" && scheme != "https" && scheme != "file") {
        printLine("UIApplication: not opened (only http, https and file URLs): " + url);
        return false;
    }
    if (url.find('\0') != std::string::npos || url.find('\n') != std::string::npos) {
        printLine("UIApplication: not opened (control characters in the URL)");
        return false;
    }
    // An empty value counts as unset.
    if (const char* log = std::getenv("KIVO_URL_OPEN_LOG"); log && *log) {
        std::ofstream out(log, std::ios::app);
        out << url << '\n';
        if (!out.flush()) {
            printLine(std::string("UIApplication: cannot append the URL to ") + log);
            return false;
        }
        return true;
    }
    if (const int error = spawn({"xdg-open", url}); error != 0) {
        printLine("UIApplication: cannot open " + url + ": " + std::strerror(error));
        return false;
    }
    return true;
}

}  // namespace kivo
