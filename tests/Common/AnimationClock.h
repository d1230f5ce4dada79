// Fixture for the animation tests: the main run loop on a virtual clock, stepped one timer
// period at a time, and a log of what happened in which period.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Animator.h"

#include "Dispatch/Clock.h"
#include "Dispatch/RunLoop.h"
#include "support/VirtualClockTest.h"

class AnimationClock : public kivo::test::VirtualClockTest {
protected:
    // Steps the clock through `count` periods of a timer started at the current time; each
    // period ends on the timer's own fire date, so every step fires it exactly once.
    void ticks(int count, float interval = 0.005f) {
        for (int i = 0; i < count; ++i) {
            ++tick;
            kivo::RunLoop::main().runFor(static_cast<double>(interval));
        }
    }

    // Logs "<tick> <text>".
    void note(const std::string& text) { events.push_back(std::to_string(tick) + " " + text); }
    // A linear animator from 0 to 1, named in the log.
    std::shared_ptr<Animator> member(const std::string& name, std::int64_t frames) {
        auto animator = Animator::create(0.0f, 1.0f, frames, 0.005f);
        names[animator.get()] = name;
        return animator;
    }

    // Number of the period that ticks() is stepping through, from 1.
    int tick = 0;
    std::vector<std::string> events;
    std::map<const Animator*, std::string> names;
};
