// The array built-ins from bytecode: one table per family over arrays the fixture holds (the
// held values share the array object with what the calls change), shared arrays, sorting with a
// script comparator, and the methods, weak references and type names.
#include "BuiltinsTestSupport.h"

#include <functional>
#include <utility>

#include "builtins/BuiltinSupport.h"
#include "gfx/Graphics.h"
#include "value/ValueError.h"
#include "value/WeakRef.h"

namespace {

// Runs the array built-ins on values kept in numbered slots: a test gets a slot from Hold or
// HoldReals, passes it to calls as A::H, and reads it back through Shown. The built-ins change the
// array object behind the slot, so rows of one RunSteps table build on each other and their order
// matters. Failures are rows too, with the error text as the expected answer.
class ArrayTest : public BuiltinsTest {
protected:
    std::string Shown(int32_t held) const { return Show(Held(held)); }
};

TEST_F(ArrayTest, CreatingReadingAndMeasuring)
{
    const int32_t two = Hold(ArrayOfReals({0, 0}));
    // Puts [5,6] in entry 0, which makes the array [[5,6],0]: one entry is an array and one a
    // plain number, so the same value serves 1D reads, 2D reads and their failures.
    Call("array_set", {A::H(two), R(0), A::H(HoldReals({5, 6}))});
    // Size questions forgive what reads do not: array_length_2d answers 0 for entry 1, a number,
    // and for entry 5, past the end, while array_get raises at index 2 of a length of 2. A
    // negative size makes an empty array, but 1e9 passes the limit of 134217728 elements, which at
    // 16 bytes an element is 2 GiB.
    RunSteps({
        {"array_create", {R(3)}, "[0,0,0]"},
        {"array_create", {R(2), S("x")}, "['x','x']"},
        {"array_create", {R(0), R(5)}, "[]"},
        {"array_create", {R(-1)}, "[]"},
        {"array_create", {R(1e9)}, "error: array_create :: array size 1000000000 is larger than the 134217728 elements an array can have"},
        {"array_length", {R(5)}, "0"},
        {"array_length", {A::H(two)}, "2"},
        {"array_length_1d", {A::H(two)}, "2"},
        {"array_length_2d", {A::H(two), R(0)}, "2"},
        {"array_length_2d", {A::H(two), R(1)}, "0"},
        {"array_length_2d", {A::H(two), R(5)}, "0"},
        {"array_height_2d", {A::H(two)}, "2"},
        {"array_height_2d", {A::H(two), R(1)}, "0"},
        {"array_get", {A::H(two), R(1)}, "0"},
        {"array_get", {A::H(two), R(2)}, "error: array_get :: Index [2] out of range [2]"},
        {"array_get", {R(1), R(0)}, "error: array_get :: argument 0 is not an array 0(00000000)"},
        {"array_get_2D", {A::H(two), R(0), R(1)}, "6"},
        {"array_get_2D", {A::H(two), R(1), R(0)}, "error: array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", {A::H(two), R(0), R(7)}, "error: array_get_2d :: variable Index [7] out of range [2]"},
        {"array_get_2D", {A::H(two), R(0)}, "error: array_get_2D :: takes 3 arguments"},
        {"array_get_2D", {R(3), R(0), R(0)}, "error: array_get_2D :: argument 0 is not an array"},
    });
}

TEST_F(ArrayTest, WritingInPlace)
{
    const int32_t a = HoldReals({});
    const int32_t b = HoldReals({1, 2, 3});
    const int32_t grid = HoldReals({});
    // The range errors quote the length at that moment: -1 on a says [6] because the first row
    // grew it, and -1 in row 0 of grid says [0] because that row was made empty. The pre forms
    // answer the new value, the post forms the old one. array_set grows an array past its end, but
    // array_set_post at index 9 of 3 raises.
    RunSteps({
        {"array_set", {A::H(a), R(5), R(1)}, "undefined"},
        {"array_set", {A::H(a), R(-1), R(1)}, "error: array_set :: variable Index [-1] out of range [6]"},
        {"array_set", {A::H(a), R(1)}, "error: array_set :: takes 3 arguments"},
        {"array_set", {R(1), R(1), R(1)}, "error: array_set :: argument 0 is not an array"},
        {"array_set_pre", {A::H(b), R(0), R(7)}, "7"},
        {"array_set_post", {A::H(b), R(1), R(8)}, "2"},
        {"array_set_post", {A::H(b), R(9), R(1)}, "error: array_set_post :: variable Index [9] out of range [3]"},
        {"array_set_2D", {A::H(grid), R(1), R(2), S("z")}, "undefined"},
        {"array_set_2D_pre", {A::H(grid), R(1), R(0), R(4)}, "4"},
        {"array_set_2D_post", {A::H(grid), R(1), R(0), R(5)}, "4"},
        {"array_set_2D", {A::H(grid), R(1), R(2)}, "error: array_set_2d :: takes 4 arguments"},
        {"array_set_2D_pre", {R(0), R(1), R(2), R(3)}, "error: array_set_2d_pre :: argument 0 is not an array"},
        {"array_set_2D", {A::H(grid), R(0), R(-1), R(1)}, "error: array_set_2d :: variable Index [-1] out of range [0]"},
    });
    EXPECT_EQ(Shown(a), "[0,0,0,0,0,1]");
    EXPECT_EQ(Shown(b), "[7,8,3]");
    // The first write went to row 1, column 2 of an empty array, so row 0 was filled in as an
    // empty array and columns 0 and 1 with 0. Column 0 then became 4 and after that 5.
    EXPECT_EQ(Shown(grid), "[[],[5,0,'z']]");
}

TEST_F(ArrayTest, CopyingResizingAndTheListOperations)
{
    const int32_t a = HoldReals({1, 2, 3, 4});
    const int32_t r = HoldReals({1, 2, 3, 4});
    const int32_t ins = HoldReals({1, 2, 3});
    const int32_t past = HoldReals({1});
    const int32_t del = HoldReals({1, 2, 3});
    const int32_t pop = HoldReals({1, 2});
    const int32_t dest = HoldReals({9});
    // Row order matters: a is copied onto itself first, and dest then reads the changed a.
    // array_delete accepts an index equal to the length, so 3 passes on a length of 3 and 4
    // raises; a count of 99 from index 1 is cut to what remains. Popping an empty array answers
    // undefined.
    RunSteps({
        {"array_copy", {A::H(a), R(1), A::H(a), R(0), R(3)}, "undefined"},
        {"array_copy", {A::H(dest), R(2), A::H(a), R(-1), R(3)}, "undefined"},
        {"array_copy", {A::H(dest), R(0), A::H(a), R(0)}, "error: array_copy :: takes 5 arguments"},
        {"array_copy", {A::H(dest), R(0), R(1), R(0), R(1)}, "error: array_copy :: argument 2 is not an array"},
        {"array_copy", {R(1), R(0), A::H(a), R(0), R(1)}, "error: array_copy :: argument 0 is not an array"},
        {"array_resize", {A::H(r), R(2)}, "undefined"},
        {"array_resize", {A::H(r), R(4)}, "undefined"},
        {"array_resize", {A::H(r), R(-3)}, "undefined"},
        {"array_resize", {R(1), R(2)}, "error: array_resize :: argument 0 is not an array"},
        {"array_insert", {A::H(ins), R(1), S("x"), S("y")}, "undefined"},
        {"array_insert", {A::H(past), R(5), R(9)}, "undefined"},
        {"array_insert", {A::H(past), R(-1), R(9)}, "error: array_insert :: base index cannot be negative"},
        {"array_delete", {A::H(del), R(4), R(1)}, "error: array_delete :: index is not within the array bounds"},
        {"array_delete", {A::H(del), R(3), R(1)}, "undefined"},
        {"array_delete", {A::H(del), R(1), R(-2)}, "undefined"},
        {"array_delete", {A::H(del), R(1), R(99)}, "undefined"},
        {"array_delete", {A::H(del), R(-1), R(1)}, "error: array_delete :: base index cannot be negative"},
        {"array_push", {A::H(pop), R(3), S("4")}, "undefined"},
        {"array_pop", {A::H(pop)}, "'4'"},
        {"array_pop", {A::H(HoldReals({}))}, "undefined"},
        {"array_pop", {R(1)}, "error: array_pop :: argument 0 is not an array"},
        {"array_push", {R(1), R(1)}, "error: array_push :: argument 0 is not an array"},
    });
    // The ranges overlap: elements 0 to 2 go to 1 to 3. Writing front to back would spread the
    // first 1 and give [1,1,1,1], so the copy must act as if it read the source before writing.
    EXPECT_EQ(Shown(a), "[1,1,2,3]");
    // Three elements from source index -1 land at 2: index -1 has no element and gives 0, then
    // come a[0] and a[1], both 1 by now. Index 1 is the gap past the old end, filled with 0.
    EXPECT_EQ(Shown(dest), "[9,0,0,1,1]");
    // Shrinking to 2 drops the 3 and the 4 for good, so growing back to 4 brings zeros; the size
    // -3 changes nothing.
    EXPECT_EQ(Shown(r), "[1,2,0,0]");
    EXPECT_EQ(Shown(ins), "[1,'x','y',2,3]");
    EXPECT_EQ(Shown(past), "[1,0,0,0,0,9]");
    EXPECT_EQ(Shown(del), "[1]");
    EXPECT_EQ(Shown(pop), "[1,2,3]");
}

TEST_F(ArrayTest, ChangesReachEveryValueThatSharesTheArray)
{
    // b = a: both values hold one array, which push, copy and sort change in place.
    const int32_t a = HoldReals({3, 1, 2});
    // The calls below are given a while the checks read b. A built-in that put a new array in a
    // instead of changing the shared one would leave b with its old contents and fail here.
    const int32_t b = Hold(Held(a));
    RValue_Copy(&const_cast<RValue&>(Held(b)), &Held(a));
    Call("array_push", {A::H(a), R(0)});
    EXPECT_EQ(Shown(b), "[3,1,2,0]");
    Call("array_copy", {A::H(a), R(0), A::H(HoldReals({7, 8})), R(0), R(2)});
    EXPECT_EQ(Shown(b), "[7,8,2,0]");
    Call("array_sort", {A::H(a), A::B(true)});
    EXPECT_EQ(Shown(b), "[0,2,7,8]");
}

TEST_F(ArrayTest, ComparingAndSorting)
{
    const int32_t nested = Hold(ArrayOfReals({1, 0}));
    Call("array_set", {A::H(nested), R(1), A::H(HoldReals({2, 3}))});
    const int32_t nested2 = Hold(ArrayOfReals({1, 0}));
    Call("array_set", {A::H(nested2), R(1), A::H(HoldReals({2, 3}))});
    // An array that holds itself compares without end.
    const int32_t self = HoldReals({1});
    Call("array_push", {A::H(self), A::H(self)});
    // self2 has the shape of self in another object, so comparing the two descends into both
    // cycles at once. The row expects true, so the descent has to stop on its own.
    const int32_t self2 = HoldReals({1});
    Call("array_push", {A::H(self2), A::H(self2)});
    const int32_t up = HoldReals({3, 1, 2});
    const int32_t down = HoldReals({3, 1, 2});
    // 1 and 1.000001 count as equal, so numbers are compared with a tolerance; a different length
    // decides for false. A bool as the second argument of array_sort gives the direction, true
    // being ascending.
    RunSteps({
        {"array_equals", {A::H(nested), A::H(nested2)}, "true"},
        {"array_equals", {A::H(HoldReals({1})), A::H(HoldReals({1.000001}))}, "true"},
        {"array_equals", {A::H(HoldReals({1})), A::H(HoldReals({1, 2}))}, "false"},
        {"array_equals", {A::H(self), A::H(self2)}, "true"},
        {"array_equals", {A::H(up)}, "error: array_equals :: takes 2 arguments"},
        {"array_equals", {A::H(up), R(1)}, "error: array_equals :: argument 1 is not an array"},
        {"array_sort", {A::H(up), A::B(true)}, "undefined"},
        {"array_sort", {A::H(down), A::B(false)}, "undefined"},
        {"array_sort", {R(1), A::B(true)}, "error: array_sort :: argument 0 is not an array"},
    });
    EXPECT_EQ(Shown(up), "[1,2,3]");
    EXPECT_EQ(Shown(down), "[3,2,1]");
}

TEST_F(ArrayTest, SortingWithAScriptComparator)
{
    // argument1 - argument0: descending; texts sort as their lengths through string_length.
    const int32_t byNumber = ScriptOf("push.v $argument1$ argument\npush.v $argument0$ argument\nsub.v.v\nret.v\n");
    const int32_t comparator = Hold(CallValue("method", {A::U(), R(byNumber)}));
    const int32_t values = HoldReals({5, 1, 4, 1, 3});
    Call("array_sort", {A::H(values), A::H(comparator)});
    EXPECT_EQ(Shown(values), "[5,4,3,1,1]");
    // A comparator that answers no number, or raises, ends the sort with the error and leaves
    // the elements in place.
    const int32_t answersNothing = ScriptOf("push.e 1\nret.e\n");
    const int32_t bad = Hold(CallValue("method", {A::U(), R(answersNothing)}));
    // Both failing comparators use this array, which works because the first failure leaves it
    // untouched. Its elements are out of ascending order, so a swap made before the error would
    // show.
    const int32_t kept = HoldReals({2, 1});
    EXPECT_EQ(Call("array_sort", {A::H(kept), A::H(bad)}), "error: I32 argument is undefined");
    EXPECT_EQ(Shown(kept), "[2,1]");
    const int32_t raising = ScriptOf("push.d -1.0\nconv.d.v\ncall.i sqrt argc=1\nret.v\n");
    const int32_t raiser = Hold(CallValue("method", {A::U(), R(raising)}));
    EXPECT_EQ(Call("array_sort", {A::H(kept), A::H(raiser)}), "error: Cannot apply sqrt to negative number.");
    EXPECT_EQ(Shown(kept), "[2,1]");
}

TEST_F(ArrayTest, MethodsWeakReferencesAndTypeNames)
{
    CInstance* player = MakeInstance(100001);
    RValue playerValue;
    playerValue.pObj = player;
    playerValue.flags = 0;
    playerValue.kind = VALUE_OBJECT;
    const int32_t instance = Hold(playerValue);
    const int32_t script = ScriptOf("push.d 1.0\nconv.d.v\nret.v\n", "qvl_Script_scr_one");
    const int32_t s = Hold(StructValue());
    // instanceof answers this name without its qvl_Script_ prefix, as Point; the ___struct___ name
    // given to the next struct is answered as plain struct.
    const_cast<RValue&>(Held(s)).pObj->m_class = "qvl_Script_Point";
    const int32_t anonymous = Hold(StructValue());
    const_cast<RValue&>(Held(anonymous)).pObj->m_class = "___struct___12";
    const int32_t unbound = Hold(CallValue("method", {A::U(), R(script)}));
    const int32_t bound = Hold(CallValue("method", {R(100001), R(script)}));
    const int32_t toStruct = Hold(CallValue("method", {A::H(s), R(script)}));
    // A method of a built-in answers no self: an instance is passed here, yet method_get_self
    // gives undefined, while method_get_index gives the position of abs in the function table.
    const int32_t builtin = Hold(CallValue("method", {A::H(instance), R(IndexOf("abs"))}));
    const int32_t weak = Hold(CallValue("weak_ref_create", {A::H(s)}));
    // The c_str() pointers come from temporary strings, which live until the whole statement ends,
    // so they hold while RunSteps works through the table. An unknown instance id raises, but a
    // function index of -1 or 999999 answers undefined.
    RunSteps({
        {"method", {R(100099), R(script)}, "error: Unable to find instance for id 100099"},
        {"method", {R(-16), R(script)}, "method"},
        {"method", {A::U(), R(-1)}, "undefined"},
        {"method", {A::U(), R(999999)}, "undefined"},
        {"method_get_index", {A::H(unbound)}, std::to_string(script).c_str()},
        {"method_get_index", {A::H(builtin)}, std::to_string(IndexOf("abs")).c_str()},
        {"method_get_index", {R(5)}, "undefined"},
        {"method_get_self", {A::H(bound)}, "100001"},
        {"method_get_self", {A::H(toStruct)}, "struct"},
        {"method_get_self", {A::H(unbound)}, "undefined"},
        {"method_get_self", {A::H(builtin)}, "undefined"},
        // A built-in's function is a native function object of the object runtime, which
        // carries its argument count.
        {"variable_struct_get", {A::H(builtin), S("length")}, "1"},
        {"script_get_name", {A::H(unbound)}, "'qvl_Script_scr_one'"},
        {"weak_ref_alive", {A::H(weak)}, "true"},
        {"weak_ref_alive", {R(5)}, "undefined"},
        {"weak_ref_create", {R(5)}, "error: invalid argument passed to weak_ref_create"},
        {"weak_ref_create", {}, "error: incorrect number of arguments to weak_ref_create"},
        {"weak_ref_any_alive", {R(1)}, "error: first argument to weak_ref_any_alive is not an array"},
        {"typeof", {R(1)}, "'number'"},
        {"typeof", {S("a")}, "'string'"},
        {"typeof", {A::H(s)}, "'struct'"},
        {"typeof", {A::H(unbound)}, "'method'"},
        {"typeof", {A::I64(1)}, "'int64'"},
        {"typeof", {A::U()}, "'undefined'"},
        {"typeof", {A::B(true)}, "'bool'"},
        {"instanceof", {A::H(s)}, "'Point'"},
        {"instanceof", {A::H(anonymous)}, "'struct'"},
        {"instanceof", {A::H(instance)}, "'instance'"},
        {"instanceof", {A::H(unbound)}, "'function'"},
        {"instanceof", {A::H(weak)}, "'weakref'"},
        {"instanceof", {R(5)}, "undefined"},
        {"instanceof", {R(5), R(6)}, "error: too many arguments to instanceof"},
        {"kxAsm", {S("anything")}, "undefined"},
    });
    // Calling the bound method value runs the script.
    EXPECT_EQ(Call("script_execute", {R(script)}), "1");
    // A weak reference whose target is freed is no longer alive.
    const int32_t target = Hold(StructValue());
    const int32_t second = Hold(CallValue("weak_ref_create", {A::H(target)}));
    const int32_t list = Hold(ArrayOfReals({0, 0}));
    Call("array_set", {A::H(list), R(0), A::H(second)});
    Call("array_set", {A::H(list), R(1), A::H(weak)});
    EXPECT_EQ(Call("weak_ref_any_alive", {A::H(list)}), "true");
    static_cast<CWeakRef*>(Held(second).pObj)->SetTarget(nullptr);
    EXPECT_EQ(Call("weak_ref_alive", {A::H(second)}), "false");
    // Start 0 and length 1 cover just the dead reference, so the live one in slot 1 does not
    // count.
    EXPECT_EQ(Call("weak_ref_any_alive", {A::H(list), R(0), R(1)}), "false");
    // A start of -1 does not mean the last element: slot 1 is still alive, yet the answer is
    // false.
    EXPECT_EQ(Call("weak_ref_any_alive", {A::H(list), R(-1)}), "false");
    EXPECT_EQ(Call("weak_ref_any_alive", {A::H(list), R(5)}), "undefined");
    // A number among the elements makes the whole answer undefined, although slot 1 still holds a
    // live reference.
    Call("array_set", {A::H(list), R(0), R(5)});
    EXPECT_EQ(Call("weak_ref_any_alive", {A::H(list)}), "undefined");
}

// A length whose storage (16 bytes an element) passes what the memory manager serves: the makers
// of new arrays stop there, leaving an empty array, and write no element.
TEST_F(ArrayTest, MakersOfNewArraysStopWhereTheStorageIsRefused)
{
    // 268435456 elements of 16 bytes are 4294967296 bytes, a size that no longer fits in 32
    // unsigned bits.
    constexpr int32_t kRefused = 0x10000000;
    // Three numbers stand behind a length of 268435456, so a maker that began to copy would soon
    // read past them. Being static, the array can be used in the lambda without a capture.
    static const double kValues[3] = {1, 2, 3};
    const std::pair<const char*, std::function<void(RValue*)>> makers[] = {
        {"Result_NewArray", [](RValue* r) { EXPECT_EQ(Result_NewArray(r, kRefused), nullptr); }},
        {"Graphics_ReturnRealArray", [](RValue* r) { Graphics_ReturnRealArray(r, kRefused, kValues); }},
    };
    for (const auto& [name, make] : makers) {
        SCOPED_TRACE(name);
        RValue r;
        RValue_InitUndefined(&r);
        {
            ValueErrorCaptureScope capture;
            make(&r);
            EXPECT_TRUE(capture.Raised());
        }
        // An ASSERT, because the next check follows pArray, which is meaningful just for this
        // kind.
        ASSERT_EQ(r.Kind(), VALUE_ARRAY);
        EXPECT_EQ(r.pArray->m_length, 0);
        RValue_Release(&r);
    }
}

}  // namespace
