// Time sources of the main run loop, in seconds. Tests inject a VirtualClock to drive timers.
#pragma once

#include <atomic>
#include <chrono>

namespace kivo {

class Clock {
public:
    virtual ~Clock() = default;
    // [any thread]
    virtual double now() const = 0;
};

// The system's steady clock.
class SteadyClock final : public Clock {
public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

// Time that moves only when told to.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double start = 0.0) : now_(start) {}
    double now() const override { return now_.load(std::memory_order_relaxed); }
    // Moves time forward by dt seconds (negative steps are ignored). Timers fire when the run
    // loop next runs; RunLoop::runFor steps through every fire date on the way.
    void advance(double dt) {
        if (dt > 0.0) now_.store(now() + dt, std::memory_order_relaxed);
    }
    void set(double t) { now_.store(t, std::memory_order_relaxed); }

private:
    std::atomic<double> now_;
};

}  // namespace kivo
