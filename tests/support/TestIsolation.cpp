// Linked into every test program. Cases that share a process (test.sh runs each program in a
// few shards) start as a case in a process of its own would: with nothing an earlier case left on
// the main queue, such as its last log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Dispatch/RunLoop.h"
#include "Foundation/ProgramStart.h"
#include "support/LoopbackServer.h"
#include "support/TestHelpers.h"

namespace {

// The settings every program of the project makes in its main; the libraries make none.
const bool programStarted = [] {
    kivo::startProgram();
    return true;
}();

class DrainMainQueue : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { kivo::RunLoop::main().runUntilIdle(); }
};

// A failure reported while a test captures standard output would vanish with the captured text:
// it is repeated on standard error.
class FailuresPastCapture : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.failed() || !kivo::test::stdoutCaptured()) return;
        std::fprintf(stderr, "%s:%d: Failure (while standard output was captured)\n%s\n",
                     result.file_name() ? result.file_name() : "unknown file", result.line_number(), result.message());
    }
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DrainMainQueue);
    testing::UnitTest::GetInstance()->listeners().Append(new FailuresPastCapture);
    return true;
}();

// Nothing a test fetches leaves this machine: every proxy variable the URL loader reads names a
// loopback port that nobody listens on, and only loopback addresses go around it.
const bool proxiesPointAtLoopback = [] {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(kivo::test::LoopbackServer::closedPort());
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::setenv(name, proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    return true;
}();

}  // namespace
