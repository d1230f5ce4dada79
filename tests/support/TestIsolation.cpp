// Linked into every test program. Cases that share a process (test.sh runs each program in a
// few shards) start as a case in a process of its own would: with nothing an earlier case left on
// the main queue, such as its last log lines.
#include <gtest/gtest.h>

#include "Dispatch/RunLoop.h"

namespace {

class DrainMainQueue : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { kivo::RunLoop::main().runUntilIdle(); }
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DrainMainQueue);
    return true;
}();

}  // namespace
