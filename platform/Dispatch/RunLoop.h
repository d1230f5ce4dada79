// The process's one main run loop: it runs the main queue's work, writes the lines and performs
// the work records that render threads hand it, and fires the timers. Tests and applications
// pump it explicitly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "Dispatch/Clock.h"

class Timer;

namespace kivo {

// A queue that render threads fill with preallocated records of work for the main queue. The run
// loop performs the records in the main queue's order (each record takes its place when it is
// queued, see RunLoop::takeSequence) together with the main queue's work and the render lines.
class RenderWorkSource {
public:
    virtual ~RenderWorkSource() = default;
    // [main thread] Place of the oldest waiting record in the main queue's order, or UINT64_MAX.
    virtual std::uint64_t nextSequence() = 0;
    // [main thread] Performs and removes the oldest waiting record.
    virtual void performNext() = 0;
    // [main thread] Reports records lost since the last call; true when it wrote something.
    virtual bool reportLosses() { return false; }
};

// [any thread] True on the process's initial thread, the thread that pumps the main run loop.
bool isMainThread() noexcept;

class RunLoop {
public:
    // Longest line (without its line feed) that queueLine keeps whole.
    static constexpr std::size_t kLineLength = 1023;

    static RunLoop& main();

    // [main thread] Runs queued work and due timers until nothing more is ready. Does not wait
    // and does not move a virtual clock. Each pass first writes the render-thread log lines.
    void runUntilIdle();
    // [main thread] Pumps for `seconds`: on the system clock it waits for work and timers; on a
    // virtual clock it steps the clock from fire date to fire date and ends `seconds` later.
    void runFor(double seconds);

    // [main thread] Null restores the steady system clock. Scheduled timers keep their
    // remaining time to the next fire.
    void setClock(std::shared_ptr<Clock> clock);
    // [any thread] Seconds on the run loop's clock.
    double now() const;

    // [any thread, render-safe: no allocation, no lock] Queues `text` plus a line feed for
    // standard output; the run loop writes it in order with the main queue's work. Longer
    // texts are cut to kLineLength bytes; lines lost to a full queue are reported once.
    bool queueLine(std::string_view text) noexcept;

    // [any thread, render-safe] The next place in the main queue's order, for a record that a
    // RenderWorkSource is about to queue.
    std::uint64_t takeSequence() noexcept;
    // [any thread] Drains the source on every pass while it lives; the run loop holds it weakly.
    void addRenderWorkSource(std::weak_ptr<RenderWorkSource> source);

    // [any thread] Adds work to the main queue (see DispatchQueue::main()).
    void enqueue(std::function<void()> work);
    // [any thread] Puts a timer on the run loop; its first fire is one interval from now.
    void schedule(const std::shared_ptr<Timer>& timer);

    // [any thread] Clock time of the earliest valid timer's next fire, HUGE_VAL when none.
    double nextFireDate() const;
    // [any thread] Called (on the enqueuing thread) after every enqueue and schedule, so that an
    // event loop waiting elsewhere can wake up; null removes it. Must not call back into the
    // run loop.
    void setWakeHandler(std::function<void()> handler);

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    RunLoop();
    ~RunLoop();
    struct Impl;
    bool pass(double timerNow);
    void wake();
    std::unique_ptr<Impl> impl_;
};

}  // namespace kivo
