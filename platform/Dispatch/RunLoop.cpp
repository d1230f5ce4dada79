/*
 * Runs the main run loop: work enqueued from any thread, render-thread lines and the records of
 * render work sources all take places from one shared sequence counter, and each pass replays them
 * in that order before firing due timers. The mutex guards the main-queue items, timers, sources,
 * clock and wake handler, while render threads touch only the atomic counters and the line queue.
 * A pass swaps out the waiting items and notes the sequence horizon, runs each item after the
 * render records older than it, handles the rest below the horizon, reports losses, then fires the
 * due timers earliest first. runUntilIdle repeats passes, and runFor also waits on the system
 * clock or steps a virtual one.
 */
#include "Dispatch/RunLoop.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "Dispatch/RealtimeLog.h"
#include "Dispatch/RealtimeQueue.h"
#include "Dispatch/Timer.h"

namespace kivo {

namespace {

// One queued output line: its place in the main queue's order, and its text with the line feed.
struct LineRecord {
    std::uint64_t sequence;
    std::uint32_t length;
    // One byte beyond kLineLength leaves room for the line feed that queueLine appends, so a line
    // cut to 1023 bytes is stored as 1024.
    std::array<char, RunLoop::kLineLength + 1> text;
};

// A main-queue work item; a pass runs it only after every render record with a smaller place.
struct Item {
    std::uint64_t sequence;
    std::function<void()> work;
};

// Longest wait between looks at the render-thread queues, which cannot wake the run loop.
constexpr double kPollSlice = 0.005;

}  // namespace

// On Linux the initial thread's kernel thread id equals the process id, so this is true only on
// that thread.
bool isMainThread() noexcept { return ::syscall(SYS_gettid) == ::getpid(); }

struct RunLoop::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> items;
    std::vector<std::shared_ptr<Timer>> timers;
    std::vector<std::weak_ptr<RenderWorkSource>> sources;
    std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
    // Held through a shared_ptr so that wake() can copy it under the lock and call it outside,
    // while setWakeHandler may replace it meanwhile.
    std::shared_ptr<const std::function<void()>> wakeHandler;

    // Main-queue order shared by work items and render-thread lines.
    std::atomic<std::uint64_t> sequence{0};
    RealtimeQueue<LineRecord, 512> lines;
    // Lines truncated by queueLine since the last report; reportLosses resets it.
    std::atomic<std::uint64_t> cutLines{0};
    // Main thread only: a line taken from the queue whose turn has not come yet.
    LineRecord pending{};
    bool havePending = false;

    // Writes the render-thread lines and performs the render-thread work that entered the main
    // queue before `limit`, in the order they entered it.
    bool renderWorkBefore(std::uint64_t limit, const std::vector<std::shared_ptr<RenderWorkSource>>& live) {
        bool did = false;
        for (;;) {
            // A popped line stays in pending across calls, because it may belong after the current
            // limit and cannot be pushed back into the queue.
            if (!havePending && lines.tryPop(pending)) havePending = true;
            std::uint64_t first = havePending ? pending.sequence : UINT64_MAX;
            RenderWorkSource* source = nullptr;
            for (const auto& candidate : live) {
                const std::uint64_t next = candidate->nextSequence();
                // Each round takes the smallest place among the pending line and every source's
                // oldest record; the sources are asked again on each round.
                if (next < first) {
                    first = next;
                    source = candidate.get();
                }
            }
            // For example, with limit 7, a line at 5 and a record at 6 are handled, and a line at
            // 9 waits for a later call.
            if (first >= limit) break;
            if (source) {
                source->performNext();
            } else {
                // The stored length already includes the line feed.
                std::fwrite(pending.text.data(), 1, pending.length, stdout);
                havePending = false;
            }
            did = true;
        }
        return did;
    }

    // Prunes sources whose owners are gone and returns strong references, so that no source is
    // destroyed while a pass drains it; the lock covers only the list.
    std::vector<std::shared_ptr<RenderWorkSource>> liveSources() {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<RenderWorkSource>> live;
        std::erase_if(sources, [&live](const std::weak_ptr<RenderWorkSource>& weak) {
            auto source = weak.lock();
            if (!source) return true;
            live.push_back(std::move(source));
            return false;
        });
        return live;
    }

    bool reportLosses() {
        bool wrote = false;
        // takeDropped and exchange both reset their counts, so each loss is reported once.
        if (const auto dropped = lines.takeDropped()) {
            std::fprintf(stdout, "RunLoop: %llu render-thread lines were dropped (queue full)\n",
                         static_cast<unsigned long long>(dropped));
            wrote = true;
        }
        if (const auto cut = cutLines.exchange(0, std::memory_order_relaxed)) {
            std::fprintf(stdout, "RunLoop: %llu render-thread lines were cut to %zu bytes\n",
                         static_cast<unsigned long long>(cut), kLineLength);
            wrote = true;
        }
        return wrote;
    }
};

// Built when the library loads, so that no render thread ever builds it.
[[maybe_unused]] static RunLoop& gMainRunLoop = RunLoop::main();

RunLoop& RunLoop::main() {
    // Never destroyed: work may still be queued from static destructors.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

// The clock is copied under the lock and read outside it, so a slow clock does not hold the mutex.
double RunLoop::now() const {
    std::shared_ptr<Clock> clock;
    {
        std::lock_guard lock(impl_->mutex);
        clock = impl_->clock;
    }
    return clock->now();
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    if (!clock) clock = std::make_shared<SteadyClock>();
    std::lock_guard lock(impl_->mutex);
    const double oldNow = impl_->clock->now();
    const double newNow = clock->now();
    // Each timer keeps its remaining time: one due at 102 with old now 100 becomes due at 7 when
    // the new clock reads 5.
    for (auto& timer : impl_->timers) timer->fireDate_ = newNow + (timer->fireDate_ - oldNow);
    impl_->clock = std::move(clock);
    impl_->wake.notify_all();
}

std::uint64_t RunLoop::takeSequence() noexcept { return impl_->sequence.fetch_add(1, std::memory_order_relaxed); }

void RunLoop::addRenderWorkSource(std::weak_ptr<RenderWorkSource> source) {
    std::lock_guard lock(impl_->mutex);
    impl_->sources.push_back(std::move(source));
}

bool RunLoop::queueLine(std::string_view text) noexcept {
    LineRecord record;
    std::size_t length = text.size();
    // A cut line is counted before it is pushed, so a line that is both cut and dropped appears in
    // both reports.
    if (length > kLineLength) {
        length = kLineLength;
        impl_->cutLines.fetch_add(1, std::memory_order_relaxed);
    }
    std::memcpy(record.text.data(), text.data(), length);
    record.text[length] = '\n';
    record.length = static_cast<std::uint32_t>(length + 1);
    // The place is taken even when the push then fails, which leaves a gap in the order.
    record.sequence = impl_->sequence.fetch_add(1, std::memory_order_relaxed);
    return impl_->lines.tryPush(record);
}

void RunLoop::enqueue(std::function<void()> work) {
    {
        std::lock_guard lock(impl_->mutex);
        // Places are taken under the lock, so the deque stays in place order, which pass relies on
        // when it interleaves render work.
        const auto sequence = impl_->sequence.fetch_add(1, std::memory_order_relaxed);
        impl_->items.push_back(Item{sequence, std::move(work)});
    }
    // The notify ends runFor's wait; wake() then calls the outside handler without holding the
    // lock.
    impl_->wake.notify_all();
    wake();
}

void RunLoop::schedule(const std::shared_ptr<Timer>& timer) {
    {
        std::lock_guard lock(impl_->mutex);
        timer->fireDate_ = impl_->clock->now() + timer->interval_;
        impl_->timers.push_back(timer);
    }
    impl_->wake.notify_all();
    wake();
}

void RunLoop::setWakeHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->mutex);
    // An empty function is stored as null, so wake() skips it.
    impl_->wakeHandler = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
}

void RunLoop::wake() {
    std::shared_ptr<const std::function<void()>> handler;
    {
        std::lock_guard lock(impl_->mutex);
        handler = impl_->wakeHandler;
    }
    if (handler) (*handler)();
}

double RunLoop::nextFireDate() const {
    std::lock_guard lock(impl_->mutex);
    double next = HUGE_VAL;
    for (const auto& timer : impl_->timers)
        if (timer->isValid()) next = std::min(next, timer->fireDate_);
    return next;
}

bool RunLoop::pass(double timerNow) {
    bool did = RealtimeLog::drain(stdout) > 0;

    std::deque<Item> batch;
    std::uint64_t horizon = 0;
    {
        std::lock_guard lock(impl_->mutex);
        batch.swap(impl_->items);
        // The horizon is read with the batch under the same lock, so work enqueued by this batch's
        // items and render records queued afterwards wait for the next pass.
        horizon = impl_->sequence.load(std::memory_order_relaxed);
    }
    const auto sources = impl_->liveSources();
    for (auto& item : batch) {
        // For example, a line at place 3 is written before an item at place 4 runs.
        impl_->renderWorkBefore(item.sequence, sources);
        item.work();
        // Releases the work's captures before the next item runs, rather than when the batch is
        // destroyed.
        item.work = nullptr;
        did = true;
    }
    did |= impl_->renderWorkBefore(horizon, sources);
    did |= impl_->reportLosses();
    for (const auto& source : sources) did |= source->reportLosses();

    // Due timers, earliest first; each gets its next date before its block runs.
    std::vector<std::pair<double, std::shared_ptr<Timer>>> due;
    {
        std::lock_guard lock(impl_->mutex);
        auto& timers = impl_->timers;
        // Invalidated timers leave the list here, under the lock.
        timers.erase(std::remove_if(timers.begin(), timers.end(), [](const auto& t) { return !t->isValid(); }),
                     timers.end());
        for (auto& timer : timers) {
            if (timer->fireDate_ > timerNow) continue;
            const double date = timer->fireDate_;
            if (timer->repeats_) {
                // A late timer skips the fires it missed and keeps its grid.
                const double missed = std::floor((timerNow - date) / timer->interval_);
                timer->fireDate_ = date + (missed + 1.0) * timer->interval_;
            }
            due.emplace_back(date, timer);
        }
    }
    // The stable sort keeps the scheduling order among timers with equal dates.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [date, timer] : due) {
        // A block that ran earlier in this list may have invalidated this timer.
        if (!timer->isValid()) continue;
        // Fired outside the lock, so a block may schedule timers or enqueue work.
        timer->fire(timerNow);
        did = true;
    }
    if (did) std::fflush(stdout);
    return did;
}

void RunLoop::runUntilIdle() {
    // Timers are judged against the time of the call, so each fires at most once here.
    const double start = now();
    // Stops after the first pass that finds nothing to do.
    while (pass(start)) {
    }
}

void RunLoop::runFor(double seconds) {
    std::shared_ptr<Clock> clock;
    {
        std::lock_guard lock(impl_->mutex);
        clock = impl_->clock;
    }
    if (auto* virtualClock = dynamic_cast<VirtualClock*>(clock.get())) {
        const double end = virtualClock->now() + std::max(0.0, seconds);
        for (;;) {
            runUntilIdle();
            const double next = nextFireDate();
            if (next > end) break;
            // The clock only moves forward; an overdue timer fires on the next runUntilIdle
            // without moving the clock.
            if (next > virtualClock->now()) virtualClock->set(next);
        }
        // Ends at exactly `end` unless a block has moved the clock past it.
        virtualClock->set(std::max(end, virtualClock->now()));
        runUntilIdle();
        return;
    }
    const double end = clock->now() + std::max(0.0, seconds);
    for (;;) {
        runUntilIdle();
        const double current = clock->now();
        if (current >= end) break;
        // The wait is capped at kPollSlice because render threads only queue and never notify.
        const double wakeAt = std::min({end, nextFireDate(), current + kPollSlice});
        std::unique_lock lock(impl_->mutex);
        // Only new items end the wait early; a timer scheduled meanwhile is seen at most one poll
        // slice later.
        impl_->wake.wait_for(lock, std::chrono::duration<double>(std::max(0.0, wakeAt - current)),
                             [&] { return !impl_->items.empty(); });
    }
}

}  // namespace kivo

// Timer

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(std::max(interval, 0.0001)), repeats_(repeats), block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    // Built with new because the constructor is private; fire() needs a shared owner for
    // shared_from_this.
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(block)));
    kivo::RunLoop::main().schedule(timer);
    return timer;
}

void Timer::invalidate() {
    valid_.store(false, std::memory_order_release);
    // Inside its own block the block is released once it returns.
    if (!firing_) block_ = nullptr;
}

void Timer::fire(double) {
    // Keeps the timer alive in case its block drops the last other reference.
    auto keepAlive = shared_from_this();
    firing_ = true;
    if (block_) block_(*this);
    firing_ = false;
    // A one-shot timer becomes invalid after its single fire.
    if (!repeats_) valid_.store(false, std::memory_order_release);
    // This also releases a block that invalidated its own timer, which invalidate left in place
    // while firing_ was set.
    if (!isValid()) block_ = nullptr;
}
