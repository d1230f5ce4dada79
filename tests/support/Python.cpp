/*
 * Runs child programs for cross-checks and returns their standard output: runProgram forks, pipes
 * the child's stdout back and waits for it, and runPython and pythonImports build on it with the
 * python3 chosen by pythonProgram. The python path and the plistlib probe are cached in function
 * statics, so each is worked out once per test process. A failed start, a death by signal or a
 * non-zero exit all yield no output.
 */
#include "support/Python.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kivo::test {

std::optional<std::string> runProgram(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // Reads to end of file before waiting, so a child that writes more than the pipe holds is not
    // left blocked while the parent waits on it.
    for (;;) {
        const auto n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// The system's python3 (the one the install script provides) when present: wrappers found
// earlier in PATH, such as version-manager shims, can take seconds to start.
const std::string& pythonProgram() {
    static const std::string program = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    return program;
}

bool havePython() {
    static const bool available = runProgram({pythonProgram(), "-c", "import plistlib"}).has_value();
    return available;
}

::testing::AssertionResult pythonImports(const std::vector<std::string>& modules) {
    // The script imports each name in sys.argv[1:] and prints the missing ones joined by spaces;
    // only ImportError is caught, so any other error exits non-zero and is reported as python not
    // being runnable.
    std::string script = "import sys\nmissing = []\nfor name in sys.argv[1:]:\n    try:\n        __import__(name)\n"
                         "    except ImportError:\n        missing.append(name)\nprint(' '.join(missing))\n";
    const auto out = runPython(script, modules);
    if (!out) return ::testing::AssertionFailure() << pythonProgram() << " cannot be run (scripts/install-deps.sh installs python3)";
    std::string missing = *out;
    while (!missing.empty() && missing.back() == '\n') missing.pop_back();
    if (!missing.empty())
        return ::testing::AssertionFailure() << pythonProgram() << " lacks the module(s) " << missing
                                             << " (scripts/install-deps.sh installs them)";
    return ::testing::AssertionSuccess();
}

std::optional<std::string> runPython(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{pythonProgram(), "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

}  // namespace kivo::test
