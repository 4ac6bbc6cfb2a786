/*
 * Runs one shared shrink-and-grow routine over four kinds of array, then pins what sets them
 * apart: which entries a length of 0 destroys or frees, which slot Add picks and how far it grows.
 * Ownership of objects is read from the static count in Counted, which the tests share, so a test
 * either resets it first or relies on earlier ones having brought it back to 0. Arrays are checked
 * after SetLength(0) or Clear as well as after leaving scope, since both paths must release the
 * entries.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Array.h"

namespace {

// The implicit copy constructor does not raise live while the destructor lowers it, so copying a
// Counted would leave the count one too low.
struct Counted {
    static int live;
    int id;
    explicit Counted(int i) : id(i) { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

// Shrinking keeps the storage and the entries beyond the new length; growing back within it
// shows them again, and slots beyond the largest length ever set read as zero.
template <typename Array, typename Make>
void CheckShrinkAndGrow(Array& array, Make make)
{
    using T = std::remove_reference_t<decltype(array[0])>;
    array.SetLength(4);
    ASSERT_EQ(array.length, 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(array[i], T{}) << i;
        array[i] = make(i);
    }
    // Copies the entries before the length changes. For the pointer kinds this copies addresses,
    // not the objects behind them.
    const std::vector<T> stored(array.begin(), array.end());
    T* storage = array.items;
    array.SetLength(2);
    EXPECT_EQ(array.length, 2);
    EXPECT_EQ(array.items, storage);
    // Slot 3 still holds its value in the kept storage, but Get checks against the length of 2 and
    // answers an empty value.
    EXPECT_EQ(array.Get(3), T{});  // outside the length
    array.SetLength(8);
    EXPECT_EQ(array.length, 8);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(array[i], stored[i]) << i;
    for (int32_t i = 4; i < 8; ++i) EXPECT_EQ(array[i], T{}) << i;
    array.SetLength(-1);  // ignored
    EXPECT_EQ(array.length, 8);
    EXPECT_EQ(array.Get(-1), T{});
    EXPECT_EQ(array.Get(8), T{});
    EXPECT_EQ(array.Get(1), stored[1]);
    // The length is 8 again at this point, so all four filled entries lie within it when the
    // storage is released.
    array.SetLength(0);
    EXPECT_EQ(array.length, 0);
    EXPECT_EQ(array.items, nullptr);
}

}  // namespace

TEST(Array, ShrinkAndGrowKeepEntriesForEveryKind)
{
    {
        cARRAY_STRUCTURE<int64_t> values;
        CheckShrinkAndGrow(values, [](int32_t i) { return int64_t{1000} + i; });
    }
    {
        Counted objects[4] = {Counted(0), Counted(1), Counted(2), Counted(3)};
        cARRAY_CLASS_NO_DELETE<Counted*> refs;
        CheckShrinkAndGrow(refs, [&](int32_t i) { return &objects[i]; });
        EXPECT_EQ(Counted::live, 4);  // not owned: nothing was destroyed
    }
    {
        cARRAY_MEMORY<char*> blocks;
        // The four blocks take 16, 1016, 2016 and 3016 bytes, so one array holds blocks of very
        // different sizes.
        CheckShrinkAndGrow(blocks, [](int32_t i) { return static_cast<char*>(QV_ALLOC(16 + 1000 * i, true)); });
    }
    {
        Counted::live = 0;
        cARRAY_CLASS<Counted*> owned;
        CheckShrinkAndGrow(owned, [](int32_t i) { return new Counted(i); });
        // Read while owned is still in scope: the SetLength(0) inside the helper destroyed the
        // objects, not the array's destructor.
        EXPECT_EQ(Counted::live, 0);
    }
}

TEST(Array, ClassDestroysItsObjects)
{
    Counted::live = 0;
    {
        cARRAY_CLASS<Counted*> array;
        array.SetLength(0);  // empty, no storage: only the length
        EXPECT_EQ(array.length, 0);
        EXPECT_EQ(array.items, nullptr);
        array.SetLength(5);
        // Slots 1, 2 and 4 stay null, so the release below has to pass over empty entries.
        array[0] = new Counted(0);
        array[3] = new Counted(3);
        EXPECT_EQ(Counted::live, 2);
        array.SetLength(5);  // same length: nothing happens
        EXPECT_EQ(array[3]->id, 3);
        array.SetLength(0);
        EXPECT_EQ(Counted::live, 0);
        EXPECT_EQ(array.items, nullptr);
        array.SetLength(2);
        array[1] = new Counted(1);
    }
    EXPECT_EQ(Counted::live, 0);  // the destructor sets the length to 0
}

TEST(Array, AddReusesTheFirstEmptySlot)
{
    Counted::live = 0;
    cARRAY_CLASS<Counted*> list(8);
    EXPECT_EQ(list.Add(new Counted(0)), 0);
    EXPECT_EQ(list.Capacity(), 8);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(list.Add(new Counted(i)), i);
    EXPECT_EQ(list.used, 5);
    // Delete destroys the object and empties its slot without moving the later ones, so index 3
    // stays valid and the next Add returns 2.
    list.Delete(2);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_EQ(Counted::live, 4);
    EXPECT_EQ(list.Add(new Counted(20)), 2);
    EXPECT_EQ(list[2]->id, 20);
    EXPECT_EQ(list[3]->id, 3);
    for (int i = 5; i < 8; ++i) EXPECT_EQ(list.Add(new Counted(i)), i);
    EXPECT_EQ(list.Capacity(), 8);
    EXPECT_EQ(list.Add(new Counted(8)), 8);  // full list of capacity 8, step 8
    EXPECT_EQ(list.Capacity(), 16);
    EXPECT_EQ(list[9], nullptr);
    for (int i = 0; i < 9; ++i) EXPECT_NE(list[i], nullptr) << i;
    // Both indexes lie outside the list, 16 being one past its last slot, and are ignored.
    list.Delete(-1);
    list.Delete(16);
    list.SetLength(0);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(list.used, 0);
    EXPECT_EQ(list.Add(new Counted(0)), 0);
    EXPECT_EQ(list.Add(new Counted(1)), 1);
    list.Clear();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(list.Add(new Counted(0)), 0);
}

TEST(Array, ListGrowthStepIsPositive)
{
    struct Case {
        int32_t step, expected;
    };
    // A step of 0 or -4 is replaced by 8; a positive step is taken as given. The first Add then
    // allocates exactly one step.
    for (const Case c : {Case{8, 8}, Case{3, 3}, Case{0, 8}, Case{-4, 8}}) {
        cARRAY_CLASS<Counted*> list(c.step);
        EXPECT_EQ(list.step, c.expected);
        list.Add(new Counted(1));
        EXPECT_EQ(list.Capacity(), c.expected);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(Array, AddSkipsSlotsFilledThroughThePlainForm)
{
    Counted::live = 0;
    cARRAY_CLASS<Counted*> list(4);
    list.SetLength(4);
    // Writing by index bypasses Add, so Add has to look at the slots themselves: 0 and 1 are
    // taken, hence 2.
    list[0] = new Counted(0);
    list[1] = new Counted(1);
    EXPECT_EQ(list.Add(new Counted(2)), 2);
    list.SetLength(0);
    EXPECT_EQ(Counted::live, 0);
}

// Small (pooled) and large blocks are owned and freed; the leak checker sees any that are not.
TEST(Array, MemoryFreesBlocksItWasHandedOut)
{
    cARRAY_MEMORY<uint8_t*> blocks;
    blocks.SetLength(3);
    blocks[0] = static_cast<uint8_t*>(QV_ALLOC(24, true));
    blocks[1] = static_cast<uint8_t*>(QV_ALLOC(100000, false));
    blocks.Clear();
    EXPECT_EQ(blocks.length, 0);
    EXPECT_EQ(blocks.items, nullptr);
}

// Entries pointing into memory the allocator did not hand out are left alone.
TEST(Array, MemoryLeavesForeignEntriesAlone)
{
    static char gameData[64] = "sprite names live here";
    if (MemoryManager::IsAllocated(gameData)) GTEST_SKIP() << "allocator cannot tell foreign memory apart";
    cARRAY_MEMORY<const char*> names;
    names.SetLength(4);
    // Foreign entries surround one allocated block, so the release must decide entry by entry. The
    // second points into the middle of the buffer, not at its start.
    names[0] = gameData;
    names[1] = gameData + 7;
    names[2] = static_cast<const char*>(QV_ALLOC(8, true));
    names[3] = "literal";
    names.SetLength(0);
    EXPECT_EQ(names.length, 0);
    EXPECT_STREQ(gameData, "sprite names live here");
}
