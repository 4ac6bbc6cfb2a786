// The comparison of stored values, rule by rule.
#include <cmath>
#include <limits>

#include "DsTestSupport.h"

namespace {

using DsCompare = DsTest;

RValue Str(const char* s)
{
    RValue v;
    RValue_InitString(&v, s);
    return v;
}
// A string value whose pointer is null, which `Str("")` isn't. The table needs both: they compare
// equal to each other, yet no text against "a" gives 1 from either side.
RValue NoText()
{
    RValue v;
    v.pRefString = nullptr;
    v.flags = 0;
    v.kind = VALUE_STRING;
    return v;
}
RValue Num(double d) { return Value_Real(d); }
RValue I32(int32_t i)
{
    RValue v;
    RValue_InitInt32(&v, i);
    return v;
}
RValue I64(int64_t i)
{
    RValue v;
    RValue_InitInt64(&v, i);
    return v;
}
RValue Bool(bool b)
{
    RValue v;
    RValue_InitBool(&v, b);
    return v;
}
RValue Undef() { return Value_Undefined(); }
RValue Unset()
{
    RValue v;
    RValue_InitUnset(&v);
    return v;
}
RValue Ptr(void* p)
{
    RValue v;
    RValue_InitPtr(&v, p);
    return v;
}

TEST_F(DsCompare, EachPairOfKindsByItsRule)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Equal contents in two separate arrays, so that a result of 0 could come only from comparing
    // contents and not identity.
    RValue a1 = ArrayOfReals({1});
    RValue a2 = ArrayOfReals({1});
    RValue s1 = StructValue();
    RValue s2 = StructValue();
    RValue noArray;
    noArray.pArray = nullptr;
    noArray.flags = 0;
    noArray.kind = VALUE_ARRAY;
    int low = 0;
    int high = 0;
    // The order of two locals in memory isn't fixed, so the lower and the higher address are
    // worked out here. The two structs below are sorted the same way, since their addresses differ
    // from run to run.
    void* lowPtr = &low < &high ? static_cast<void*>(&low) : static_cast<void*>(&high);
    void* highPtr = lowPtr == &low ? static_cast<void*>(&high) : static_cast<void*>(&low);
    const KXObjectBase* lowStruct = s1.pObj < s2.pObj ? s1.pObj : s2.pObj;
    const RValue& sLow = s1.pObj == lowStruct ? s1 : s2;
    const RValue& sHigh = s1.pObj == lowStruct ? s2 : s1;

    struct Case {
        const char* what;
        RValue left, right;
        int32_t expected;
    };
    // Swapping the operands doesn't always negate the result: NaN gives 1 on either side, and
    // undefined against a real gives -2 both ways. Some rows turn on number width. 16777217 is
    // 2^24 + 1, which single precision rounds to 16777216, so it equals that real. The text
    // 4294967297 is 2^32 + 1: its low 32 bits are 1, so it equals int32 1 but is greater than
    // int64 1.
    const std::vector<Case> cases = {
        // numbers and bools within the precision
        {"0.1+0.2 = 0.3", Num(0.1 + 0.2), Num(0.3), 0},
        {"1 < 2", Num(1), Num(2), -1},
        {"2 > 1", Num(2), Num(1), 1},
        {"bool true = 1", Bool(true), Num(1), 0},
        {"inf = inf", Num(inf), Num(inf), 0},
        {"-inf < inf", Num(-inf), Num(inf), -1},
        {"NaN left", Num(nan), Num(1), 1},
        {"NaN right", Num(1), Num(nan), 1},
        // real against int32 in single precision, against int64 in doubles
        {"int32 16777217 = real 16777216", I32(16777217), Num(16777216), 0},
        {"real 16777216 = int32 16777217", Num(16777216), I32(16777217), 0},
        {"real 2.5 > int32 2", Num(2.5), I32(2), 1},
        {"int64 2^53+1 > real 2^53", I64((int64_t{1} << 53) + 2), Num(9007199254740992.0), 1},
        {"real 3 = int64 3", Num(3), I64(3), 0},
        // real against string: no precision
        {"1 = '1'", Num(1.0), Str("1"), 0},
        {"1.0000000001 != '1'", Num(1.0000000001), Str("1"), 1},
        {"'1' < 2", Str("1"), Num(2), -1},
        {"not a number", Num(1), Str("x"), 1},
        {"not a number left", Str("x"), Num(1), 1},
        {"inf = 'inf'", Num(inf), Str("inf"), 0},
        // integers exactly
        {"int32 = int32", I32(5), I32(5), 0},
        {"int32 < int64", I32(5), I64(int64_t{1} << 40), -1},
        {"int64 > int32", I64(int64_t{1} << 40), I32(5), 1},
        {"bool = int32 1", Bool(true), I32(1), 0},
        {"int64 > bool", I64(2), Bool(true), 1},
        // texts against integers and bools
        {"'7' = int32 7", Str("7"), I32(7), 0},
        {"int32 7 < '8'", I32(7), Str("8"), -1},
        {"'4294967297' low bits = int32 1", Str("4294967297"), I32(1), 0},
        {"'4294967297' > int64 1", Str("4294967297"), I64(1), 1},
        {"'x' against int32", Str("x"), I32(1), 1},
        {"int32 against 'x'", I32(1), Str("x"), 1},
        {"'true' = bool", Str("true"), Bool(true), 0},
        {"bool false < 'true'", Bool(false), Str("true"), -1},
        // texts byte by byte
        {"abc < abd", Str("abc"), Str("abd"), -1},
        {"B < a", Str("B"), Str("a"), -1},
        {"high bytes sort last", Str("\xC3\xA9"), Str("z"), 1},
        {"equal texts", Str("same"), Str("same"), 0},
        {"no text = ''", NoText(), Str(""), 0},
        {"no text against 'a'", NoText(), Str("a"), 1},
        {"'a' against no text", Str("a"), NoText(), 1},
        // arrays
        {"two arrays, same contents", a1, a2, 1},
        {"one array", a1, a1, 0},
        {"no array, no array", noArray, noArray, 1},
        {"array against undefined", a1, Undef(), 1},
        {"undefined against no array", Undef(), noArray, 0},
        {"array against real", a1, Num(1), 1},
        {"real against array", Num(1), a1, 1},
        // undefined
        {"undefined against real", Undef(), Num(1), -2},
        {"real against undefined", Num(1), Undef(), -2},
        {"undefined against struct", Undef(), s1, -2},
        {"undefined = undefined", Undef(), Undef(), 0},
        {"undefined against string", Undef(), Str("a"), 1},
        // identity of pointers and structs: the lower address sorts after
        {"same struct", s1, s1, 0},
        {"structs by address", sLow, sHigh, 1},
        {"structs by address, reversed", sHigh, sLow, -1},
        {"pointers by address", Ptr(lowPtr), Ptr(highPtr), 1},
        // everything else: -1 for a real on the left, else 1
        {"real against pointer", Num(1), Ptr(lowPtr), -1},
        {"pointer against real", Ptr(lowPtr), Num(1), 1},
        {"real against struct", Num(1), s1, -1},
        {"string against undefined", Str("a"), Undef(), 1},
        {"unset against string", Unset(), Str("a"), 1},
        {"string against unset", Str("a"), Unset(), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(RValue_Compare(&c.left, &c.right, DsPrecision), c.expected) << c.what;
    // Marks in the upper byte do not change the kind.
    RValue marked = Num(3);
    marked.kind |= DS_MARK_MAP;
    RValue three = Num(3);
    EXPECT_EQ(RValue_Compare(&marked, &three, DsPrecision), 0);
    // The precision is the caller's.
    RValue a = Num(0.1 + 0.2);
    RValue b = Num(0.3);
    // In doubles 0.1 + 0.2 is 0.30000000000000004, just above 0.3. The first row of the table
    // calls the two equal under `DsPrecision`; with a precision of 0 the difference counts.
    EXPECT_EQ(RValue_Compare(&a, &b, 0.0), 1);
    // Released only after the last comparison, because the cases hold the texts being compared.
    // The vector is const, so each value is first copied to a local that `RValue_Release` may
    // change.
    for (const Case& c : cases) {
        RValue l = c.left;
        RValue r = c.right;
        RValue_Release(&l);
        RValue_Release(&r);
    }
}

TEST_F(DsCompare, UnsetAgainstNumbersArraysStructsOrUnsetRaises)
{
    RValue array = ArrayOfReals({});
    RValue object = StructValue();
    const RValue unset = Unset();
    // The kinds for which unset is an error, with an empty array and a second unset among them.
    // Strings are left out because they don't raise: the table above expects 1 for them in both
    // orders.
    const RValue others[] = {Num(1), array, object, I32(1), I64(1), Bool(true), Unset()};
    for (const RValue& other : others) {
        // Each pair is tried with unset on the left and then on the right, since the two operands
        // may be checked in different places.
        for (int order = 0; order < 2; ++order) {
            const RValue& l = order == 0 ? unset : other;
            const RValue& r = order == 0 ? other : unset;
            try {
                // The result doesn't matter here. Reaching the next line means that nothing was
                // thrown, and that is the failure.
                RValue_Compare(&l, &r, DsPrecision);
                ADD_FAILURE() << "no error for kind " << other.Kind();
            } catch (KXQVLException& exception) {
                EXPECT_EQ(ThrownText(exception), "Cannot compare unset variables");
            }
        }
        VM_SetErrorCapture(true);
        // With errors captured the comparison returns instead of throwing, and its answer is 0,
        // the same number that means equal. The capture must end before the next round, or the
        // throwing checks above would see no exception.
        EXPECT_EQ(RValue_Compare(&unset, &other, DsPrecision), 0);
        VM_SetErrorCapture(false);
    }
}

}  // namespace
