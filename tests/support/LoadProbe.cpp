// A stand-in host: sets its own SIGXFSZ disposition and standard-output buffering, loads the
// libraries named on its command line as a host loads a plug-in, and prints both settings before
// and after the loading ("SIGXFSZ: default -> default", "stdout: full -> full").
#include <dlfcn.h>
#include <stdio_ext.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

const char* signalDisposition() {
    struct sigaction action {};
    if (::sigaction(SIGXFSZ, nullptr, &action) != 0) return "unknown";
    if (action.sa_flags & SA_SIGINFO) return "handled";
    if (action.sa_handler == SIG_DFL) return "default";
    if (action.sa_handler == SIG_IGN) return "ignored";
    return "handled";
}

const char* outputBuffering() {
    if (__flbf(stdout)) return "line";
    return __fbufsize(stdout) <= 1 ? "none" : "full";
}

}  // namespace

int main(int argc, char** argv) {
    // The host's own choices: the default disposition (an ignored one would be inherited from the
    // caller) and a fully buffered standard output.
    std::signal(SIGXFSZ, SIG_DFL);
    static char buffer[BUFSIZ];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    const char* signalBefore = signalDisposition();
    const char* bufferingBefore = outputBuffering();
    for (int i = 1; i < argc; ++i) {
        if (!::dlopen(argv[i], RTLD_NOW | RTLD_LOCAL)) {
            std::fprintf(stderr, "kivo_load_probe: %s\n", ::dlerror());
            return 1;
        }
    }
    std::printf("SIGXFSZ: %s -> %s\nstdout: %s -> %s\n", signalBefore, signalDisposition(), bufferingBefore,
                outputBuffering());
    // The libraries stay loaded to the end, as in a host; their teardown is not what is probed.
    std::fflush(stdout);
    std::_Exit(0);
}
