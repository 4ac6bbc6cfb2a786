// ds_list from bytecode.
#include <algorithm>
#include <set>

#include "DsTestSupport.h"

namespace {

using DsList = DsTest;

// The steps share list 0, so each answer depends on the rows above it. The add leaves 3, 'a', i64
// 7; the inserts at 0 and 4 make it 'first', 3, 'a', i64 7, 'last', while 6 is past the size of 5
// and -1 is below it, so neither changes anything. Replacing position 1 and deleting position 0
// then leaves 30, 'a', i64 7, 'last', which is why find_index answers 0 for 30 and 1 for 'a'.
TEST_F(DsList, BuiltinsByTheirTable)
{
    // An add without values raises this same text although list 0 exists, so the message alone
    // does not prove that the id was wrong.
    const char* bad = "error: Data structure with index does not exist.";
    RunSteps({
        {"ds_list_create", {}, "0"},
        {"ds_list_empty", {R(0)}, "1"},
        {"ds_list_add", {R(0), R(3), S("a"), A::I64(7)}, "undefined"},
        {"ds_list_size", {R(0)}, "3"},
        {"ds_list_empty", {R(0)}, "0"},
        {"ds_list_find_value", {R(0), R(1)}, "'a'"},
        {"ds_list_find_value", {R(0), R(2)}, "i64 7"},
        {"ds_list_find_value", {R(0), R(3)}, "undefined"},
        {"ds_list_find_value", {R(0), R(-1)}, "undefined"},
        {"ds_list_add", {R(0)}, bad},  // the id alone
        // insert: at size appends, beyond does nothing
        {"ds_list_insert", {R(0), R(0), S("first")}, "undefined"},
        {"ds_list_insert", {R(0), R(4), S("last")}, "undefined"},
        {"ds_list_insert", {R(0), R(6), S("far")}, "undefined"},
        {"ds_list_insert", {R(0), R(-1), S("neg")}, "undefined"},
        {"ds_list_size", {R(0)}, "5"},
        {"ds_list_find_value", {R(0), R(0)}, "'first'"},
        {"ds_list_find_value", {R(0), R(4)}, "'last'"},
        // replace and delete ignore positions outside
        {"ds_list_replace", {R(0), R(1), R(30)}, "undefined"},
        {"ds_list_replace", {R(0), R(5), R(99)}, "undefined"},
        {"ds_list_find_value", {R(0), R(1)}, "30"},
        {"ds_list_delete", {R(0), R(0)}, "undefined"},
        {"ds_list_delete", {R(0), R(9)}, "undefined"},
        {"ds_list_size", {R(0)}, "4"},
        {"ds_list_find_value", {R(0), R(0)}, "30"},
        // find_index: the precision, and a text that converts
        {"ds_list_find_index", {R(0), R(30.000000001)}, "0"},
        {"ds_list_find_index", {R(0), S("30")}, "0"},
        {"ds_list_find_index", {R(0), S("a")}, "1"},
        {"ds_list_find_index", {R(0), R(8)}, "-1"},
        {"ds_list_clear", {R(0)}, "undefined"},
        {"ds_list_size", {R(0)}, "0"},
        {"ds_list_find_value", {R(0), R(0)}, "undefined"},
    });
}

// A set past the end grows the list: position 3 on an empty list gives size 4, with real 0 in
// positions 0 to 2. The pre form answers the value just stored and the post form the one it
// replaced, so storing 5 and then 6 at position 1 answers 5 both times.
TEST_F(DsList, SetGrowsTheListAndTheSetFamilyAnswers)
{
    // Must be in place before the steps run: on a negative position the plain set writes to the
    // console and goes on, whereas set_pre and set_post raise an error.
    ConsoleCapture output(OutputConsole);
    RunSteps({
        {"ds_list_create", {}, "0"},
        {"ds_list_set", {R(0), R(3), S("x")}, "undefined"},
        {"ds_list_size", {R(0)}, "4"},
        {"ds_list_find_value", {R(0), R(0)}, "0"},
        {"ds_list_find_value", {R(0), R(2)}, "0"},
        {"ds_list_find_value", {R(0), R(3)}, "'x'"},
        {"ds_list_set", {R(0), R(-2), R(1)}, "undefined"},
        {"ds_list_set_pre", {R(0), R(1), R(5)}, "5"},
        {"ds_list_set_post", {R(0), R(1), R(6)}, "5"},
        {"ds_list_find_value", {R(0), R(1)}, "6"},
        {"ds_list_set_post", {R(0), R(-1), R(1)}, "error: DS_LIST index is negative (-1)\n"},
        {"ds_list_set_pre", {R(0), R(-3), R(1)}, "error: DS_LIST index is negative (-3)\n"},
        // Slots vacated by clear read as undefined when a set reaches past them.
        {"ds_list_clear", {R(0)}, "undefined"},
        {"ds_list_set", {R(0), R(2), R(1)}, "undefined"},
        {"ds_list_find_value", {R(0), R(0)}, "undefined"},
    });
    // Comparing the whole text also shows that the two raised errors, for -1 and -3, left nothing
    // on the console.
    EXPECT_EQ(output.Text(), "LIST 0 index is negative (-2)\n");
}

// Marks: set_post hands a marked element back as stored; the accessors never do.
TEST_F(DsList, MarksAndTheElementsThatCarryThem)
{
    // The three elements 0, 1, 2 get different marks: the first names map 0, the second list 1,
    // the third stays plain. A mark builtin answers the position it marked, or -1 outside the
    // list, while the is_ builtins answer undefined there. In ds_exists the second argument picks
    // the kind, 1 for maps and 2 for lists.
    RunSteps({
        {"ds_list_create", {}, "0"},
        {"ds_map_create", {}, "0"},
        {"ds_list_create", {}, "1"},
        {"ds_list_add", {R(0), R(0), R(1), R(2)}, "undefined"},
        {"ds_list_mark_as_map", {R(0), R(0)}, "0"},
        {"ds_list_mark_as_list", {R(0), R(1)}, "1"},
        {"ds_list_mark_as_list", {R(0), R(7)}, "-1"},
        {"ds_list_is_map", {R(0), R(0)}, "true"},
        {"ds_list_is_list", {R(0), R(0)}, "false"},
        {"ds_list_is_list", {R(0), R(1)}, "true"},
        {"ds_list_is_map", {R(0), R(9)}, "undefined"},
        {"ds_list_find_value", {R(0), R(0)}, "0"},
        // a map mark already present stays under a list mark
        {"ds_list_mark_as_list", {R(0), R(0)}, "0"},
        {"ds_list_is_map", {R(0), R(0)}, "true"},
    });
    // Fetched as a value and not as text, because the marks sit in the kind bits, which the text
    // of a find_value does not show.
    RValue previous = CallValue("ds_list_set_post", {R(0), R(0), R(5)});
    // Both marks are expected since marking position 0 as a list added that mark and kept the
    // earlier map mark.
    EXPECT_EQ(previous.kind, static_cast<uint32_t>(VALUE_REAL) | DS_MARK_MAP | DS_MARK_LIST);
    RValue_Release(&previous);
    // The map left the list unowned with the set: destroying the list keeps it; the owned
    // list goes.
    RunSteps({
        {"ds_list_destroy", {R(0)}, "undefined"},
        {"ds_exists", {R(0), R(1)}, "1"},
        {"ds_exists", {R(1), R(2)}, "0"},
    });
}

TEST_F(DsList, GrowthIsLinearWhileSmallAndByAnEighthBeyond)
{
    Call("ds_list_create");
    // Fetched once and read after every add, so this relies on the list object staying where it is
    // while its storage grows.
    const CDS_List* list = g_DsLists.Get(0);
    std::vector<std::pair<int32_t, int32_t>> seen;  // (size before the add, capacity after)
    for (int i = 0; i < 300; ++i) {
        // Read before the add, so that a pair is recorded just for the adds that had to grow the
        // storage.
        const int32_t capacity = list->m_capacity;
        Call("ds_list_add", {R(0), R(i)});
        if (list->m_capacity != capacity) seen.emplace_back(i, list->m_capacity);
    }
    // A pair such as {16, 32} says that the add to a full list of 16 raised the capacity to 32. Up
    // to 144 each step adds 16. From there it adds an eighth, rounded down: 144 + 18 = 162, 162 +
    // 20 = 182, 182 + 22 = 204, and so on to 289 + 36 = 325.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 16},    {16, 32},   {32, 48},   {48, 64},  {64, 80},
                                                               {80, 96},   {96, 112},  {112, 128}, {128, 144}, {144, 162},
                                                               {162, 182}, {182, 204}, {204, 229}, {229, 257}, {257, 289}, {289, 325}};
    EXPECT_EQ(seen, expected);
    // Element 299 was added after the last growth, which happened at size 289.
    EXPECT_EQ(Call("ds_list_find_value", {R(0), R(299)}), "299");
}

// A false flag sorts downwards, so 3, 1, 2 becomes 3, 2, 1; a true one, given here as the real 1,
// sorts upwards. Texts order capitals before small letters and a prefix before the longer text:
// 'B', 'a', 'abc', 'b'.
TEST_F(DsList, SortOrdersByTheComparisonAndKeepsEveryElement)
{
    RunSteps({
        {"ds_list_create", {}, "0"},
        {"ds_list_add", {R(0), R(3), R(1), R(2)}, "undefined"},
        {"ds_list_sort", {R(0), A::B(false)}, "undefined"},
        {"ds_list_find_value", {R(0), R(0)}, "3"},
        {"ds_list_find_value", {R(0), R(1)}, "2"},
        {"ds_list_find_value", {R(0), R(2)}, "1"},
        {"ds_list_create", {}, "1"},
        {"ds_list_add", {R(1), S("b"), S("B"), S("a"), S("abc")}, "undefined"},
        {"ds_list_sort", {R(1), R(1)}, "undefined"},
        {"ds_list_find_value", {R(1), R(0)}, "'B'"},
        {"ds_list_find_value", {R(1), R(1)}, "'a'"},
        {"ds_list_find_value", {R(1), R(2)}, "'abc'"},
        {"ds_list_find_value", {R(1), R(3)}, "'b'"},
    });
    // Undefined compares below numbers from either side: no order exists, yet the sort ends
    // with every element still there exactly once.
    Call("ds_list_create");
    // A multiset, because many of the 200 values repeat: a plain set would not notice that one of
    // several equal elements was lost or doubled.
    std::multiset<std::string> before;
    for (int i = 0; i < 200; ++i) {
        // Cycles through undefined, a number below 11 and a text. For i = 0 it gives undefined,
        // for i = 1 it gives 37 % 11 = 4, for i = 2 the text "s" and for i = 5 the text "t".
        const A value = i % 3 == 0 ? A::U() : i % 3 == 1 ? R((i * 37) % 11) : A::S(i % 2 == 0 ? "s" : "t");
        Call("ds_list_add", {R(2), value});
    }
    auto contents = [&] {
        std::multiset<std::string> all;
        for (int i = 0; i < 200; ++i) all.insert(Call("ds_list_find_value", {R(2), R(i)}));
        return all;
    };
    // Taken before the first sort, since sorting changes the list in place.
    before = contents();
    Call("ds_list_sort", {R(2), A::B(true)});
    EXPECT_EQ(contents(), before);
    Call("ds_list_sort", {R(2), A::B(false)});
    EXPECT_EQ(contents(), before);
    // An unset element raises from the comparison and leaves the list as it was.
    Call("ds_list_create");
    Call("ds_list_add", {R(3), R(2), A::Nothing(), R(1)});
    // The order 2, unset, 1 is not an ascending one, so the three reads below would show it if the
    // sort had already swapped the numbers when the error came.
    EXPECT_EQ(Call("ds_list_sort", {R(3), A::B(true)}), "error: Cannot compare unset variables");
    EXPECT_EQ(Call("ds_list_find_value", {R(3), R(0)}), "2");
    EXPECT_EQ(Call("ds_list_find_value", {R(3), R(1)}), "unset");
    EXPECT_EQ(Call("ds_list_find_value", {R(3), R(2)}), "1");
}

TEST_F(DsList, ShuffleKeepsTheElements)
{
    Call("ds_list_create");
    for (int i = 0; i < 50; ++i) Call("ds_list_add", {R(0), R(i)});
    Call("ds_list_shuffle", {R(0)});
    // Sorting the values read back must give 0 to 49 again, which fails if an element was lost or
    // doubled on the way.
    std::vector<int> seen;
    bool moved = false;
    for (int i = 0; i < 50; ++i) {
        seen.push_back(static_cast<int>(Real("ds_list_find_value", {R(0), R(i)})));
        // Position i started with the value i, so one mismatch is enough to show that the order
        // changed.
        moved = moved || seen.back() != i;
    }
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(moved);
    Call("ds_list_create");
    Call("ds_list_shuffle", {R(1)});  // empty: nothing to draw from
    EXPECT_EQ(Call("ds_list_size", {R(1)}), "0");
}

// A stored array is the same array when read back; copies and clears keep its count right.
TEST_F(DsList, StoredArraysAreHandedBackAsTheSameArray)
{
    const int32_t held = Hold(ArrayOfReals({1, 2}));
    RefDynamicArrayOfRValue* array = Held(held).pArray;
    // The count after Hold is the base line; the checks below test differences from it, so they do
    // not depend on how many references the holder itself has.
    const int32_t count = array->m_refCount;
    Call("ds_list_create");
    Call("ds_list_create");
    Call("ds_list_add", {R(0), A::H(held)});
    EXPECT_EQ(array->m_refCount, count + 1);
    RValue back = CallValue("ds_list_find_value", {R(0), R(0)});
    EXPECT_EQ(back.pArray, array);
    // Released before the next count, which expects just two extra references, one for each list.
    RValue_Release(&back);
    Call("ds_list_copy", {R(1), R(0)});
    // The copy refers to the same array and does not clone it, hence one more reference.
    EXPECT_EQ(array->m_refCount, count + 2);
    EXPECT_EQ(Call("ds_list_find_value", {R(1), R(0)}), "[1,2]");
    EXPECT_EQ(Call("ds_list_find_index", {R(1), A::H(held)}), "0");  // the same array
    // Copying a list onto itself must neither drop its elements nor count them twice.
    Call("ds_list_copy", {R(1), R(1)});
    EXPECT_EQ(array->m_refCount, count + 2);
    Call("ds_list_clear", {R(0)});
    Call("ds_list_destroy", {R(1)});
    // The clear gave back the reference of list 0 and the destroy that of list 1, so the count is
    // at the base line again.
    EXPECT_EQ(array->m_refCount, count);
}

// Building blocks that no script position reaches must still refuse more than one block can
// hold.
TEST_F(DsList, APositionBeyondAnyStorageRaisesTheAllocationError)
{
    Call("ds_list_create");
    // The figure in the message is 2000000017 times 16, which is 17 elements more than the
    // position asked for.
    EXPECT_EQ(Call("ds_list_set", {R(0), R(2000000000), R(1)}),
              "error: Memory allocation failed: Attempting to allocate 32000000272 bytes\n");
    // The error comes before the size is touched, so the list is still empty and usable.
    EXPECT_EQ(Call("ds_list_size", {R(0)}), "0");
}

}  // namespace
