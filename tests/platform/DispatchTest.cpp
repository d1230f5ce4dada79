/*
 * Tests the dispatch layer built around the main run loop. Work sent to the main queue runs only
 * when the loop is pumped, and render-thread output goes through the loop's line queue and the
 * realtime log. Timers run against a virtual clock that reads 100 when a timer is scheduled, as
 * the expected fire times show. Serial and concurrent queues, cross-thread hops and the loop's
 * wake handler are covered too. drainMainQueue pumps the loop and returns what was written to
 * stdout, so ordering tests compare a single string.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/RealtimeLog.h"
#include "Dispatch/RenderThread.h"
#include "Dispatch/RunLoop.h"
#include "Dispatch/Timer.h"
#include "support/TestHelpers.h"
#include "support/VirtualClockTest.h"

using kivo::RunLoop;
using kivo::test::drainMainQueue;

TEST(MainQueue, RunsWorkInOrderOnlyWhenPumped) {
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) DispatchQueue::main().async([&ran, i] { ran.push_back(i); });
    EXPECT_TRUE(ran.empty());
    // runUntilIdle runs blocks in submission order until the queue is empty.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    // Work queued by work runs in the same call.
    DispatchQueue::main().async([&ran] { DispatchQueue::main().async([&ran] { ran.push_back(9); }); });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ran.back(), 9);
}

TEST(MainQueue, WritesRenderThreadLinesInSubmissionOrder) {
    DispatchQueue::main().async([] { std::fputs("one\n", stdout); });
    {
        kivo::RenderThreadScope render;
        // Inside a RenderThreadScope the line is queued instead of printed; lines and queued
        // blocks still come out in submission order.
        RunLoop::main().queueLine("two");
    }
    DispatchQueue::main().async([] { std::fputs("three\n", stdout); });
    // Outside a render scope queueLine is still accepted and keeps its place in the order.
    RunLoop::main().queueLine("four");
    EXPECT_EQ(drainMainQueue(), "one\ntwo\nthree\nfour\n");
}

TEST(MainQueue, DrainsRealtimeLogFirstOnEveryPass) {
    DispatchQueue::main().async([] { std::fputs("queued\n", stdout); });
    {
        kivo::RenderThreadScope render;
        // The realtime log is emptied before the queued block runs, though the block was submitted
        // first.
        kivo::RealtimeLog::print("render %d\n", 1);
    }
    EXPECT_EQ(drainMainQueue(), "render 1\nqueued\n");
}

TEST(MainQueue, ReportsRenderLinesCutOrLost) {
    const std::string longLine(RunLoop::kLineLength + 100, 'x');
    RunLoop::main().queueLine(longLine);
    std::string out = drainMainQueue();
    EXPECT_EQ(out, std::string(RunLoop::kLineLength, 'x') + "\nRunLoop: 1 render-thread lines were cut to " +
                       std::to_string(RunLoop::kLineLength) + " bytes\n");

    int accepted = 0;
    // queueLine returns false once its fixed queue is full; 600 exceeds it. The accepted lines
    // come out in order, then one report counts the dropped rest.
    for (int i = 0; i < 600; ++i) accepted += RunLoop::main().queueLine(std::to_string(i)) ? 1 : 0;
    out = drainMainQueue();
    std::string expected;
    for (int i = 0; i < accepted; ++i) expected += std::to_string(i) + "\n";
    expected += "RunLoop: " + std::to_string(600 - accepted) + " render-thread lines were dropped (queue full)\n";
    EXPECT_LT(accepted, 600);
    EXPECT_EQ(out, expected);
}

class TimerTest : public kivo::test::VirtualClockTest {
protected:
    void TearDown() override {
        // Every timer is invalidated first, so none stays scheduled on the shared main run loop
        // for later tests.
        for (auto& t : timers) t->invalidate();
        VirtualClockTest::TearDown();
    }
    std::shared_ptr<Timer> make(double interval, bool repeats, Timer::Block block) {
        // Kept in `timers` so TearDown can invalidate it and tests can inspect it by index.
        timers.push_back(Timer::scheduledTimer(interval, repeats, std::move(block)));
        return timers.back();
    }
    std::vector<std::shared_ptr<Timer>> timers;
};

TEST_F(TimerTest, FirstFiresOnePeriodAfterSchedulingThenRepeats) {
    std::vector<double> fires;
    make(0.1, true, [&](Timer&) { fires.push_back(clock->now()); });
    // runUntilIdle does not advance the clock, so nothing fires until 0.099 + 0.001 = 0.1 s has
    // passed, at 100.1.
    RunLoop::main().runUntilIdle();
    RunLoop::main().runFor(0.099);
    EXPECT_TRUE(fires.empty());
    RunLoop::main().runFor(0.001);
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_NEAR(fires[0], 100.1, 1e-9);
    // Another 0.25 s reaches 100.35: fires at 100.2 and 100.3, none at 100.4, three in all.
    RunLoop::main().runFor(0.25);
    ASSERT_EQ(fires.size(), 3u);
    EXPECT_NEAR(fires[2], 100.3, 1e-9);
    EXPECT_NEAR(clock->now(), 100.35, 1e-9);
}

TEST_F(TimerTest, InvalidatedInsideItsBlockStopsAndReleasesTheBlock) {
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owner;
    // Once the local `owner` is reset, the block is the only holder of the int; the third call
    // invalidates the timer.
    make(0.05, true, [owner](Timer& timer) {
        if (++*owner == 3) timer.invalidate();
    });
    owner.reset();
    RunLoop::main().runFor(1.0);
    EXPECT_TRUE(watch.expired());  // the block, and what it held, went with the invalidation
    EXPECT_FALSE(timers[0]->isValid());
}

TEST_F(TimerTest, LateRunLoopFiresOnceAndKeepsTheGrid) {
    int fires = 0;
    auto timer = make(0.1, true, [&](Timer&) { ++fires; });
    // The clock jumps 1.05 s without the loop running. The late pump fires once, and the next date
    // stays on the 0.1 grid: 101.1 rather than 101.15.
    clock->advance(1.05);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fires, 1);
    EXPECT_NEAR(timer->fireDate(), 101.1, 1e-9);
}

TEST_F(TimerTest, OneShotFiresOnceAndWorkItQueuesRunsInTheSameStep) {
    std::vector<std::string> seen;
    make(0.2, false, [&](Timer&) {
        seen.push_back("fire");
        // Work queued from inside the fire runs within the same runFor.
        DispatchQueue::main().async([&] { seen.push_back("hop"); });
    });
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(seen, (std::vector<std::string>{"fire", "hop"}));
    EXPECT_FALSE(timers[0]->isValid());
}

TEST(DispatchConcurrency, SerialQueueKeepsOrderAndSyncReturnsValues) {
    DispatchQueue queue("com.example.serial");
    EXPECT_EQ(queue.label(), "com.example.serial");
    std::vector<int> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            // Two producers interleave, so only the total is checked. It is read through sync,
            // which waits behind all queued blocks.
            for (int i = 0; i < 500; ++i) queue.async([&seen, i] { seen.push_back(i); });
        });
    for (auto& thread : threads) thread.join();
    const auto size = queue.sync([&] { return seen.size(); });
    EXPECT_EQ(size, 1000u);
    // Sync from inside the queue's own work runs at once instead of waiting for itself.
    const int nested = queue.sync([&] { return queue.sync([] { return 7; }) + 1; });
    EXPECT_EQ(nested, 8);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
}

TEST(DispatchConcurrency, GlobalWorkHopsBackToTheMainQueue) {
    std::atomic<int> done{0};
    std::vector<int> results;
    for (int i = 0; i < 8; ++i)
        DispatchQueue::global().async([&, i] {
            const int square = i * i;
            DispatchQueue::main().async([&, square] {
                results.push_back(square);
                ++done;
            });
        });
    // Pumps in 5 ms steps, at most 2000 times, until all eight hops arrive. `results` is touched
    // only on the main thread, so it needs no lock.
    for (int spin = 0; spin < 2000 && done < 8; ++spin) RunLoop::main().runFor(0.005);
    EXPECT_EQ(done.load(), 8);
    EXPECT_EQ(results.size(), 8u);
}

TEST(DispatchConcurrency, MainSyncFromAnotherThreadWaitsForTheRunLoop) {
    std::atomic<bool> finished{false};
    int value = 0;
    std::thread worker([&] {
        // The block must run on the main thread, so the worker waits until the loop below is
        // pumped.
        value = DispatchQueue::main().sync([] { return kivo::isMainThread() ? 42 : -1; });
        finished = true;
    });
    for (int spin = 0; spin < 2000 && !finished; ++spin) RunLoop::main().runFor(0.005);
    // Joining before pumping would leave the worker waiting on a run loop that never turns.
    worker.join();
    EXPECT_EQ(value, 42);
    // On the main thread it runs at once.
    EXPECT_EQ(DispatchQueue::main().sync([] { return 5; }), 5);
}

TEST(DispatchConcurrency, RenderLinesFromSeveralThreadsStayWhole) {
    constexpr int kThreads = 3, kLines = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            kivo::RenderThreadScope render;
            for (int i = 0; i < kLines; ++i) {
                // Each line holds its thread digit, a sequence number and a padding letter per
                // thread, so a torn or mixed line fails the comparison.
                const std::string line = "thread" + std::to_string(t) + "-" + std::to_string(i) + std::string(40, 'a' + t);
                RunLoop::main().queueLine(line);
            }
        });
    // Capture starts before the loop runs; the lines wait in the line queue until runUntilIdle
    // writes them.
    kivo::test::StdoutCapture capture;
    for (auto& thread : threads) thread.join();
    RunLoop::main().runUntilIdle();
    const std::string out = capture.take();
    std::vector<int> next(kThreads, 0);
    std::size_t pos = 0;
    while (pos < out.size()) {
        const auto end = out.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        // "thread" is six characters, so index 6 holds the thread digit.
        const int t = line[6] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(line, "thread" + std::to_string(t) + "-" + std::to_string(next[t]) + std::string(40, 'a' + t));
        ++next[t];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
}

TEST(DispatchConcurrency, WakeHandlerRunsForWorkAndTimersFromAnyThread) {
    std::atomic<int> wakes{0};
    RunLoop::main().setWakeHandler([&wakes] { wakes.fetch_add(1, std::memory_order_relaxed); });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            for (int j = 0; j < 50; ++j) DispatchQueue::main().async([] {});
        });
    for (auto& t : threads) t.join();
    // One wake per async call from any thread: 4 × 50 = 200.
    EXPECT_EQ(wakes.load(), 200);
    auto timer = Timer::scheduledTimer(1000.0, false, [](Timer&) {});
    // Scheduling a timer also wakes the loop, making 201, and nextFireDate moves to the new timer.
    EXPECT_EQ(wakes.load(), 201);
    EXPECT_NEAR(RunLoop::main().nextFireDate(), RunLoop::main().now() + 1000.0, 1.0);
    timer->invalidate();
    // With the handler cleared, further work wakes nothing and the count stays at 201.
    RunLoop::main().setWakeHandler(nullptr);
    DispatchQueue::main().async([] {});
    EXPECT_EQ(wakes.load(), 201);
    drainMainQueue();
}

TEST(DispatchConcurrency, AConcurrentQueueRunsAtMostItsWidthAtOnce) {
    for (const int width : {1, 4}) {
        SCOPED_TRACE(width);
        constexpr int kTasks = 12;
        std::atomic<int> running{0}, most{0}, done{0};
        // Tasks start in rounds of `width`; each waits until its whole round runs, so a queue
        // that keeps its width shows it at once. The deadline ends the waits of a queue that does not.
        std::mutex mutex;
        std::condition_variable started;
        int starts = 0;
        bool waitedTooLong = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        {
            DispatchQueue queue("com.example.width", static_cast<std::size_t>(width));
            for (int i = 0; i < kTasks; ++i)
                queue.async([&] {
                    const int now = ++running;
                    // Lock-free maximum: retries only while this task's count is still above the
                    // recorded peak.
                    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                    }
                    {
                        std::unique_lock lock(mutex);
                        // roundEnd is the start count that completes this task's round. With width
                        // 4, starts 0–3 give 4 and 4–7 give 8; min caps the last round at kTasks.
                        const int roundEnd = std::min(kTasks, (starts / width + 1) * width);
                        ++starts;
                        started.notify_all();
                        // A missed deadline sets the flag instead of hanging, so a queue running
                        // fewer than width at once fails rather than blocks.
                        if (!started.wait_until(lock, deadline, [&] { return starts >= roundEnd; })) waitedTooLong = true;
                    }
                    --running;
                    ++done;
                });
        }  // runs what was submitted, then ends
        EXPECT_EQ(done.load(), kTasks);
        // Together with the next line this pins the peak at exactly width.
        EXPECT_LE(most.load(), width);
        EXPECT_EQ(most.load(), width);
        EXPECT_FALSE(waitedTooLong);
    }
}
