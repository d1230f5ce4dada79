// Repeating or one-shot timer on the main run loop. The run loop keeps a scheduled timer alive
// until it is invalidated; invalidating releases the block, so a block that holds its owner
// strongly does not keep it alive forever.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace kivo {
class RunLoop;
}

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // [main thread] Schedules on the main run loop; the first fire comes one interval after
    // this call. Intervals below 0.1 ms are raised to it.
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);

    // [main thread] Stops the timer; allowed inside its own block.
    void invalidate();
    bool isValid() const { return valid_.load(std::memory_order_acquire); }
    double timeInterval() const { return interval_; }
    // Seconds on the run loop's clock of the next fire.
    double fireDate() const { return fireDate_; }

private:
    friend class kivo::RunLoop;
    Timer(double interval, bool repeats, Block block);
    void fire(double now);

    double interval_;
    bool repeats_;
    Block block_;
    std::atomic<bool> valid_{true};
    bool firing_ = false;
    double fireDate_ = 0.0;
};
