// A test whose main run loop runs on a virtual clock: set before each case, with the queue
// drained, and drained and given back after it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Dispatch/Clock.h"
#include "Dispatch/RunLoop.h"

namespace kivo::test {

class VirtualClockTest : public ::testing::Test {
protected:
    explicit VirtualClockTest(double start = 100.0) : clock(std::make_shared<kivo::VirtualClock>(start)) {}
    void SetUp() override {
        kivo::RunLoop::main().setClock(clock);
        kivo::RunLoop::main().runUntilIdle();
    }
    void TearDown() override {
        kivo::RunLoop::main().runUntilIdle();
        kivo::RunLoop::main().setClock(nullptr);
    }

    std::shared_ptr<kivo::VirtualClock> clock;
};

}  // namespace kivo::test
