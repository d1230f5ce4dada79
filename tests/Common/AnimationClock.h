// Fixture for the animation tests: the main run loop on a virtual clock, stepped one timer
// period at a time.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Dispatch/Clock.h"
#include "Dispatch/RunLoop.h"

class AnimationClock : public ::testing::Test {
protected:
    void SetUp() override {
        kivo::RunLoop::main().setClock(clock);
        kivo::RunLoop::main().runUntilIdle();
    }
    void TearDown() override {
        kivo::RunLoop::main().runUntilIdle();
        kivo::RunLoop::main().setClock(nullptr);
    }
    // Steps the clock through `count` periods of a timer started at the current time; each
    // period ends on the timer's own fire date, so every step fires it exactly once.
    void ticks(int count, float interval = 0.005f) {
        for (int i = 0; i < count; ++i) {
            ++tick;
            kivo::RunLoop::main().runFor(static_cast<double>(interval));
        }
    }

    std::shared_ptr<kivo::VirtualClock> clock = std::make_shared<kivo::VirtualClock>(100.0);
    // Number of the period that ticks() is stepping through, from 1.
    int tick = 0;
};
