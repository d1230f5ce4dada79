/*
 * Tests kivo::RenderWorkQueue, which delivers records to a handler on the main queue, in order
 * with other main-queue work. It reports dropped records once through a loss handler and discards
 * the records of a queue that has been released. drainMainQueue runs the main queue and returns
 * what was printed, so each expected string shows the order of delivery.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/RenderThread.h"
#include "Dispatch/RenderWorkQueue.h"
#include "Dispatch/RunLoop.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

using kivo::RunLoop;
using kivo::test::drainMainQueue;

namespace {
struct Record {
    int value;
};
using SmallQueue = kivo::RenderWorkQueue<Record, 4>;

// Prints each record and each loss; when losses is given, it also collects every reported loss
// count.
std::shared_ptr<SmallQueue> printingQueue(std::vector<uint64_t>* losses = nullptr) {
    return SmallQueue::create([](const Record& r) { std::printf("record %d\n", r.value); },
                              [losses](uint64_t lost) {
                                  if (losses) losses->push_back(lost);
                                  std::printf("lost %llu\n", static_cast<unsigned long long>(lost));
                              });
}
}  // namespace

TEST(RenderWorkQueue, RecordsTakeTheirPlaceInTheMainQueueOrder) {
    auto queue = printingQueue();
    DispatchQueue::main().async([] { std::puts("work a"); });
    {
        kivo::RenderThreadScope render;
        // Pushing from the render thread must not allocate.
        kivo::test::AllocationCounter counter;
        queue->push({1});
        RunLoop::main().queueLine("line 2");
        queue->push({3});
        EXPECT_EQ(counter.count(), 0u);
    }
    DispatchQueue::main().async([] { std::puts("work b"); });
    queue->push({4});
    // A record pushed outside the render scope still waits its turn behind work b.
    EXPECT_EQ(drainMainQueue(), "work a\nrecord 1\nline 2\nrecord 3\nwork b\nrecord 4\n");
}

TEST(RenderWorkQueue, AFullQueueKeepsTheOldestAndReportsTheLossOnce) {
    std::vector<uint64_t> losses;
    auto queue = printingQueue(&losses);
    int accepted = 0;
    for (int i = 0; i < 6; ++i) accepted += queue->push({i}) ? 1 : 0;
    EXPECT_EQ(accepted, 4);
    // With capacity 4, records 0 to 3 are accepted and 4 and 5 are lost. The loss is reported
    // once, as a count of 2, after the kept records.
    EXPECT_EQ(drainMainQueue(), "record 0\nrecord 1\nrecord 2\nrecord 3\nlost 2\n");
    EXPECT_EQ(losses, std::vector<uint64_t>{2});
    EXPECT_TRUE(queue->push({9}));
    EXPECT_EQ(drainMainQueue(), "record 9\n");
}

TEST(RenderWorkQueue, RecordsOfAQueueThatIsGoneAreDropped) {
    auto queue = printingQueue();
    queue->push({1});
    // Releasing the queue before the main queue runs leaves nothing to deliver.
    queue.reset();
    EXPECT_EQ(drainMainQueue(), "");
}

TEST(RenderWorkQueueConcurrency, RecordsFromARenderThreadArriveInOrder) {
    std::vector<int> seen;
    auto queue = kivo::RenderWorkQueue<Record, 64>::create([&seen](const Record& r) { seen.push_back(r.value); }, {});
    constexpr int kCount = 20000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        kivo::RenderThreadScope render;
        for (int i = 0; i < kCount;) {
            if (queue->push({i}))
                ++i;
            else
                std::this_thread::yield();
        }
        done.store(true);
    });
    while (!done.load()) RunLoop::main().runUntilIdle();
    producer.join();
    // One last run after join picks up records pushed after the loop's final pass.
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(seen.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);
}
