/*
 * Tests kivo::RealtimeQueue, a fixed-capacity queue whose tryPush refuses and counts items once
 * full, first from one thread and then with two producers and one consumer. It also tests
 * kivo::RealtimeLog, whose print is held while inside a RenderThreadScope until drain writes the
 * held lines in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Dispatch/RealtimeLog.h"
#include "Dispatch/RealtimeQueue.h"
#include "Dispatch/RenderThread.h"

TEST(RealtimeQueue, KeepsOrderAndCountsDrops) {
    kivo::RealtimeQueue<int, 4> q;
    // With capacity 4 and six pushes, 0 to 3 are kept and 4 and 5 are counted as drops.
    // takeDropped returns that count and resets it to zero.
    for (int i = 0; i < 6; ++i) q.tryPush(i);
    EXPECT_EQ(q.takeDropped(), 2u);
    EXPECT_EQ(q.takeDropped(), 0u);
    int v = -1;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(q.tryPop(v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(q.tryPop(v));
}

TEST(RealtimeQueueConcurrency, TwoProducersOneConsumerKeepPerProducerOrder) {
    kivo::RealtimeQueue<int, 256> q;
    constexpr int kPerProducer = 20000;
    std::vector<int> next(2, 0);
    std::atomic<int> producersDone{0};
    std::thread consumer([&] {
        int v = 0;
        for (;;) {
            // finished is read before the pop. Once both producers are done every push has landed,
            // so a failed pop after that means the queue is empty; checking after a failed pop
            // could miss a last item pushed in between.
            const bool finished = producersDone.load() == 2;
            if (q.tryPop(v)) {
                // Each value encodes its producer as v / kPerProducer and its position as v %
                // kPerProducer, so order is checked per producer.
                const int producer = v / kPerProducer;
                ASSERT_EQ(v % kPerProducer, next[producer]);
                ++next[producer];
            } else if (finished) {
                break;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < 2; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                while (!q.tryPush(p * kPerProducer + i)) std::this_thread::yield();
            }
            producersDone.fetch_add(1);
        });
    }
    for (auto& t : producers) t.join();
    consumer.join();
    EXPECT_EQ(next[0], kPerProducer);
    EXPECT_EQ(next[1], kPerProducer);
}

TEST(RealtimeLog, RenderThreadLinesWaitForTheDrainAndKeepTheirOrder) {
    // Draining first clears lines left by earlier tests, so the count below sees only this test's
    // output.
    kivo::RealtimeLog::drain(stdout);
    testing::internal::CaptureStdout();
    {
        kivo::RenderThreadScope scope;
        kivo::RealtimeLog::print("line %d\n", 1);
        kivo::RealtimeLog::print("line %d\n", 2);
    }
    const std::string beforeDrain = testing::internal::GetCapturedStdout();
    EXPECT_EQ(beforeDrain, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(kivo::RealtimeLog::drain(stdout), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "line 1\nline 2\n");

    testing::internal::CaptureStdout();
    kivo::RealtimeLog::print("direct %s\n", "now");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "direct now\n");
}
