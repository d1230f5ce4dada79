/*
 * Pushes six values into a RealtimeQueue of capacity 4, expecting two counted drops and the first
 * four popped in order.
 */
#include <gtest/gtest.h>

#include "Dispatch/RealtimeQueue.h"

TEST(RealtimeQueue, KeepsOrderAndCountsDrops) {
    kivo::RealtimeQueue<int, 4> q;
    for (int i = 0; i < 6; ++i) q.tryPush(i);
    EXPECT_EQ(q.takeDropped(), 2u);
    int v = -1;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(q.tryPop(v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(q.tryPop(v));
}
