/*
 * Checks that an AllocationScope counts at least the two heap allocations make_unique of a sized
 * vector makes on this thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/AllocationCounter.h"

TEST(AllocationCounter, SeesAllocationsOfThisThread) {
    kivo::test::AllocationScope scope;
    auto p = std::make_unique<std::vector<int>>(100);
    EXPECT_GE(scope.count(), 2u);
}
