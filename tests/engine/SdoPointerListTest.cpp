/*
 * Checks CPointerList, a list of untyped pointers with one internal cursor shared by Rewind, Next,
 * At, Push, Pop and Delete. The fixture pushes the addresses of a, b and c, and walk() reads the
 * whole list through that cursor, so any walk leaves the cursor at the end. BeginArrayOperation
 * hands the entries out as an array and empties the list until EndArrayOperation takes back the
 * entries that are still non-null.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TOOLS/CPointerList.h"

using SDO::CPointerList;

namespace {

// Only the addresses matter: these are four distinct pointers, and the fixture never pushes d.
int a, b, c, d;

std::vector<void*> walk(CPointerList& list) {
    std::vector<void*> seen;
    list.Rewind();
    while (void* p = list.Next()) seen.push_back(p);
    return seen;
}

class SdoPointerList : public ::testing::Test {
protected:
    void SetUp() override {
        list.Push(&a);
        list.Push(&b);
        list.Push(&c);
    }
    CPointerList list;
};

}  // namespace

TEST_F(SdoPointerList, PushAndWalk) {
    list.Push(nullptr);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Current(), &c);
    list.Rewind();
    EXPECT_EQ(list.Next(), &a);
    EXPECT_EQ(list.Next(), &b);
    EXPECT_EQ(list.Next(), &c);
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.Last(), &c);
}

TEST_F(SdoPointerList, DeletingWhileWalking) {
    list.Rewind();
    EXPECT_EQ(list.Next(), &a);
    EXPECT_EQ(list.Next(), &b);
    // Deleting the entry just returned keeps the walk going, and the following Next still gives c.
    list.Delete(&b);
    EXPECT_EQ(list.Next(), &c);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(walk(list), (std::vector<void*>{&a, &c}));

    list.Delete(&d);  // not in the list
    EXPECT_EQ(list.Count(), 2);
    list.Delete(&a);
    list.Delete(&c);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
}

TEST_F(SdoPointerList, DeleteRemovesTheFirstOccurrenceOnly) {
    list.Push(&a);
    list.Delete(&a);
    EXPECT_EQ(walk(list), (std::vector<void*>{&b, &c, &a}));
    // The integer overload deletes by index; 2 and -1 lie outside a two-entry list and change
    // nothing.
    list.Delete(1);
    EXPECT_EQ(walk(list), (std::vector<void*>{&b, &a}));
    list.Delete(2);
    list.Delete(-1);
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(SdoPointerList, IndexedAccess) {
    EXPECT_EQ(list.At(0), &a);
    EXPECT_EQ(list.Current(), &b);  // the cursor stands after the entry
    EXPECT_EQ(list[2], &c);
    EXPECT_EQ(list.At(3), nullptr);
    EXPECT_EQ(list.At(-1), nullptr);
    CPointerList empty;
    EXPECT_EQ(empty.At(0), nullptr);
}

TEST(SdoPointerListPop, PopOfTheOnlyEntryEmptiesEverything) {
    CPointerList list;
    list.Push(&a);
    EXPECT_EQ(list.Pop(), &a);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.Current(), nullptr);
    list.Rewind();
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.Pop(), nullptr);
    list.Push(&b);  // still usable
    EXPECT_EQ(walk(list), (std::vector<void*>{&b}));
}

TEST_F(SdoPointerList, PopMovesTheCursorToTheNewLast) {
    EXPECT_EQ(list.Pop(), &c);
    EXPECT_EQ(list.Current(), &b);
    EXPECT_EQ(list.Last(), &b);
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(SdoPointerList, ArraySnapshot) {
    void** entries = list.BeginArrayOperation();
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(entries[0], &a);
    EXPECT_EQ(entries[1], &b);
    EXPECT_EQ(entries[2], &c);
    entries[1] = nullptr;
    // Only the non-null entries come back, in order, and the cursor ends on the last of them.
    list.EndArrayOperation();
    EXPECT_EQ(list.Current(), &c);
    EXPECT_EQ(walk(list), (std::vector<void*>{&a, &c}));
    list.EndArrayOperation();  // nothing left in the array
    EXPECT_EQ(list.Count(), 2);

    CPointerList empty;
    EXPECT_EQ(empty.BeginArrayOperation(), nullptr);
}

TEST_F(SdoPointerList, CopyAndMove) {
    CPointerList copy;
    copy.Push(&d);
    copy = list;
    EXPECT_EQ(walk(copy), (std::vector<void*>{&a, &b, &c}));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Current(), nullptr);  // walked to its end

    CPointerList moved;
    // Assign moves the entries and leaves the source empty; self-copy and self-Assign keep all
    // three entries.
    moved.Assign(list);
    EXPECT_EQ(walk(moved), (std::vector<void*>{&a, &b, &c}));
    EXPECT_EQ(list.Count(), 0);

    moved = moved;
    moved.Assign(moved);
    EXPECT_EQ(moved.Count(), 3);
}
