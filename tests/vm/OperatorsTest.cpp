// The operator instructions from one table of cases each, under both loops: the typed
// arithmetic, bitwise, unary and comparison semantics with their error texts, and the frame of
// the ECMAScript-style forms over conversions that a test installs.
#include "OperatorCases.h"

#include <cmath>

#include "value/StringToNumber.h"
#include "vm/ObjectRuntimeHooks.h"

using namespace cases;

namespace {

// Runs tables of operator cases on the VM. A case's two operand snippets push left then right, the
// instruction line is built from the form and the operand types, and Runner turns whatever comes
// back, or is raised, into text that must equal the outcome column exactly. The builtins that
// return arrays and structs read the static set behind Shared(), so that set has to be filled
// before a table runs and emptied afterwards.
class Operators : public VMTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next call registers builtins on this very
        // object. That call also creates the two arrays and two structs, so the operand snippets
        // that call array_value or struct_a have something to return.
        VMTest::SetUp();
        RegisterOperandBuiltins(*this);
    }
    void TearDown() override
    {
        // The hooks live in the global g_VMObjectRuntime. A test that installs its fakes would
        // otherwise leave them to later tests, and the one that expects "needs the object runtime"
        // would find them in place.
        VM_ResetObjectRuntimeHooks();
        // The shared objects go before the base tears the VM down, the reverse of SetUp. The set
        // is also cleared to nulls, since the next SetUp writes new pointers over it without
        // releasing the old ones.
        ReleaseOperandObjects();
        VMTest::TearDown();
    }

    // A row with a plain outcome runs its code twice, and a third time through a local when the
    // outcome starts with "v". A row expecting an error runs once. Tests that count side effects,
    // as ScriptComparisons does, depend on these numbers.
    void Check(const std::vector<Binary>& table) { CheckBinary(*this, table); }
    // The cases:: prefix is needed: inside the class the plain name finds this member, which hides
    // the namespace function and takes no VM argument.
    void CheckUnary(const std::vector<Unary>& table) { cases::CheckUnary(*this, table); }
};

}  // namespace

// Each TEST_P below runs once per loop, so an outcome in a table has to hold for both the prepared
// and the debug loop. A difference between the loops shows as a failure under one suffix alone.
INSTANTIATE_TEST_SUITE_P(BothLoops, Operators, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

// The result slot takes the wider operand type: int32 with int64 gives int64, and a double on
// either side gives a double. Integer sums wrap, so 2147483647 + 1 is -2147483648. A string on the
// right is read as a number for the left operand's type, but a string on the left joins only with
// another string, which is why "ab" + 1 is an error.
TEST_P(Operators, Add)
{
    // The low 32 bits of 4294967297 are 1, hence 1 + "4294967297" = 2. A text that does not parse
    // counts as 0 after its error, so 1 + "x" still leaves 1. In the operand errors, :1: stands
    // for the right operand and :2: for the left; with both unusable, just the right one is
    // reported.
    Check({
        {"add", I("2147483647"), I("1"), "i -2147483648"},
        {"add", I("1"), L("2"), "l 3"},
        {"add", L("9223372036854775807"), I("1"), "l -9223372036854775808"},
        {"add", D("1.5"), I("2"), "d 3.5"},
        {"add", I("2"), D("0.25"), "d 2.25"},
        {"add", L("5"), D("0.5"), "d 5.5"},
        {"add", D("0.5"), L("5"), "d 5.5"},
        // A double with a string: the text's real value truncated to an int32.
        {"add", D("1.5"), S("2.9"), "d 3.5"},
        {"add", D("1"), S("x"), "d 1 after error: unable to convert string \"x\" to float"},
        // An int32 takes the low 32 bits of the text's int64 value.
        {"add", I("1"), S("41"), "i 42"},
        {"add", I("1"), S("4294967297"), "i 2"},
        {"add", L("10"), S("-3"), "l 7"},
        {"add", L("1"), S("x"), "l 1 after error: unable to convert string \"x\" to int64"},
        {"add", S("ab"), S("cd"), "s abcd"},
        {"add", NullS(), S("cd"), "s cd"},
        {"add", S("ab"), I("1"), "error: DoAdd :: Execution Error"},
        {"add", F("1"), F("2"), "error: DoAdd :: Execution Error"},
        {"add", B("true"), I("1"), "error: DoAdd :: Execution Error"},
        {"add", I("1"), B("true"), "error: DoAdd :: Execution Error"},
        // A variable operand makes the result a whole value of the result's kind; a variable
        // holding a bool counts as a real.
        {"add", VTrue(), I("1"), "v real 2"},
        {"add", VI("7"), I("1"), "v int32 8"},
        {"add", VL("3"), VL("4"), "v int64 7"},
        {"add", D("1"), VS("2.5"), "v real 3"},
        {"add", VS("ab"), S("cd"), "v string abcd"},
        {"add", VS("ab"), VS("cd"), "v string abcd"},
        // Variables no pair takes, the right-hand operand first.
        {"add", I("1"), Arr(), "error: DoAdd :1: illegal array use"},
        {"add", Arr(), I("1"), "error: DoAdd :2: illegal array use"},
        {"add", I("1"), Ptr(), "error: DoAdd :1: illegal pointer use"},
        {"add", Undef(), I("1"), "error: DoAdd :2: undefined value"},
        {"add", I("1"), Unset(), "error: DoAdd :1: Malformed variable"},
        {"add", Undef(), Unset(), "error: DoAdd :1: Malformed variable"},
    });
}

// Unlike add, sub turns a string on either side into a real whatever the other operand is, so "10"
// - 4 leaves the double 6. A text that does not parse ends the instruction with two errors, the
// conversion's and then the operator's, where add goes on with 0.
TEST_P(Operators, Sub)
{
    // Texts are compared whole, spacing included: "DoSub:: Execution Error" has no space before
    // the colons, while add's "DoAdd :: Execution Error" has one.
    Check({
        {"sub", I("5"), D("0.25"), "d 4.75"},
        {"sub", I("-2147483648"), I("1"), "i 2147483647"},
        {"sub", I("5"), L("7"), "l -2"},
        {"sub", L("-9223372036854775808"), I("1"), "l 9223372036854775807"},
        // Strings become reals first.
        {"sub", S("10"), I("4"), "d 6"},
        {"sub", I("10"), VS("2.5"), "v real 7.5"},
        {"sub", S("ten"), I("4"), "error: unable to convert string \"ten\" to float | DoSub :: Execution Engine - Cannot operate on string type"},
        {"sub", I("4"), VS("ten"), "error: unable to convert string \"ten\" to float | DoSub :: Execution Engine - Cannot operate on string type"},
        {"sub", B("true"), I("1"), "error: DoSub:: Execution Error"},
        {"sub", I("1"), F("1"), "error: DoSub:: Execution Error"},
        {"sub", VD("10"), L("4"), "v real 6"},
        {"sub", Ptr(), I("1"), "error: DoSub :2: illegal pointer use"},
        {"sub", I("1"), Undef(), "error: DoSub :1: undefined value"},
        {"sub", Unset(), I("1"), "error: DoSub :2: Malformed variable"},
    });
}

// Products wrap at the width of the result: 46341 * 46341 is 2147488281, which less 4294967296
// leaves -2147479015. The row with 4294967296 shows that an int64 product keeps its high half.
TEST_P(Operators, Mul)
{
    // A repeat needs the count on the left, as an int32 or a double, and the text on the right; an
    // int64 count or swapped operands are errors. The count is truncated, so 2.9 gives two copies,
    // and zero, a negative count or NaN gives the empty string.
    Check({
        {"mul", D("1.5"), I("2"), "d 3"},
        {"mul", I("46341"), I("46341"), "i -2147479015"},
        {"mul", L("4294967296"), I("4294967"), "l 18446742802399232"},
        {"mul", L("3037000500"), L("3037000500"), "l -9223372036709301616"},
        // A number times a string repeats the text.
        {"mul", I("3"), S("ab"), "s ababab"},
        {"mul", I("0"), S("ab"), "s "},
        {"mul", I("-2"), S("ab"), "s "},
        {"mul", D("2.9"), S("xy"), "s xyxy"},
        {"mul", D("nan"), S("xy"), "s "},
        {"mul", VI("2"), S("ab"), "v string abab"},
        {"mul", I("2"), VS("ab"), "v string abab"},
        {"mul", S("ab"), S("cd"), "error: DoMul :: Execution Error"},
        {"mul", S("ab"), I("3"), "error: DoMul :: Execution Error"},
        {"mul", L("2"), S("ab"), "error: DoMul :: Execution Error"},
        // mul's own operand texts.
        {"mul", I("1"), Arr(), "error: illegal array use"},
        {"mul", Arr(), I("1"), "error: Variable is malformed"},
        {"mul", I("1"), Ptr(), "error: illegal pointer use"},
        {"mul", Undef(), I("1"), "error: undefined value"},
        {"mul", I("1"), Unset(), "error: Variable is malformed"},
    });
}

// The largest int32 count times two bytes is 4294967294, and the request is one byte more,
// 4294967295, the highest value 32 bits can hold. The repeat has to be refused with the allocation
// text instead of wrapping to a small size. The newline at the end belongs to that text.
TEST_P(Operators, MulRefusesARepeatBeyondTheLongestString)
{
    Check({
        {"mul", I("2147483647"), S("ab"), "error: Memory allocation failed: Attempting to allocate 4294967295 bytes\n"},
    });
}

// Integer quotients are cut toward zero, so -7 / 2 is -3, and just the all-integer pairs raise the
// zero-divisor error. The lowest integer by -1 needs its own handling: 2147483648 does not fit an
// int32, and a plain C++ division would be undefined there.
TEST_P(Operators, Div)
{
    // The text for an unparsable string depends on where it stands: a variable on the right gives
    // "DoDiv :1:", while a string slot on the right or a variable on the left gives "DoDiv ::".
    Check({
        {"div", I("7"), I("2"), "i 3"},
        {"div", I("-7"), I("2"), "i -3"},
        {"div", I("7"), L("2"), "l 3"},
        {"div", D("7"), I("2"), "d 3.5"},
        // A double operand divides as doubles: no error for a zero divisor.
        {"div", D("1"), I("0"), "d inf"},
        {"div", I("1"), D("0"), "d inf"},
        {"div", D("-1"), D("0"), "d -inf"},
        {"div", I("1"), I("0"), "error: DoDiv :: Divide by zero"},
        {"div", L("1"), L("0"), "error: DoDiv :: Divide by zero"},
        {"div", I("1"), L("0"), "error: DoDiv :: Divide by zero"},
        // The most negative integer by -1: the wrapped quotient, no trap.
        {"div", I("-2147483648"), I("-1"), "i -2147483648"},
        {"div", L("-9223372036854775808"), I("-1"), "l -9223372036854775808"},
        {"div", L("-9223372036854775808"), L("-1"), "l -9223372036854775808"},
        {"div", S("9"), I("2"), "d 4.5"},
        {"div", VS("x"), I("2"), "error: unable to convert string \"x\" to float | DoDiv :: Execution Engine - Cannot operate on string type"},
        {"div", I("2"), VS("x"), "error: unable to convert string \"x\" to float | DoDiv :1: Execution Engine - Cannot operate on string type"},
        {"div", I("2"), S("x"), "error: unable to convert string \"x\" to float | DoDiv :: Execution Engine - Cannot operate on string type"},
        {"div", F("1"), I("2"), "error: DoDiv :: Execution Error"},
        {"div", I("1"), Arr(), "error: DoDiv :1: illegal array use"},
        {"div", Undef(), I("1"), "error: DoDiv :2: undefined value"},
    });
}

// Despite its mnemonic, rem divides: both operands are truncated to integers first and the
// quotient is kept, so 7.9 by 2.9 is 7 / 2 = 3. The zero check sees the truncated divisor, which
// is why 0.5 and -0.99 are refused.
TEST_P(Operators, RemIsTheIntegerQuotient)
{
    // The result type is not symmetric: a double by an int64 leaves an int64, an int64 by a double
    // leaves a double. NaN truncates to -9223372036854775808, and half of that is the
    // -4.6116860184273879e+18 expected here. With mode=1 rem needs no object runtime, unlike add
    // or sub in that mode.
    Check({
        {"rem", I("7"), I("2"), "i 3"},
        {"rem", I("-7"), I("2"), "i -3"},
        {"rem", D("7.9"), I("2"), "d 3"},
        {"rem", D("7.9"), D("2.9"), "d 3"},
        {"rem", I("7"), D("2.9"), "d 3"},
        {"rem", D("7.5"), L("2"), "l 3"},
        {"rem", L("7"), D("2.5"), "d 3"},
        {"rem", I("7"), L("2"), "l 3"},
        {"rem", L("-7"), I("2"), "l -3"},
        // A double divisor below 1 in magnitude counts as 0.
        {"rem", I("7"), D("0.5"), "error: DoRem :: Divide by zero"},
        {"rem", D("7"), D("-0.99"), "error: DoRem :: Divide by zero"},
        {"rem", I("7"), I("0"), "error: DoRem :: Divide by zero"},
        {"rem", D("7"), L("0"), "error: DoRem :: Divide by zero"},
        // Truncations of NaN and of values beyond the range give the most negative value.
        {"rem", D("nan"), D("2"), "d -4.6116860184273879e+18"},
        {"rem", D("-9.3e18"), D("-1"), "d -9.2233720368547758e+18"},
        {"rem", I("-2147483648"), I("-1"), "i -2147483648"},
        {"rem", L("-9223372036854775808"), L("-1"), "l -9223372036854775808"},
        {"rem", I("5"), VS("2"), "v real 2"},
        {"rem", S("x"), I("2"), "error: unable to convert string \"x\" to float | DoRem :: Execution Engine - Cannot operate on string type"},
        {"rem", I("2"), VS("x"), "error: unable to convert string \"x\" to float | DoRem :1: Execution Engine - Cannot operate on string type"},
        {"rem", B("true"), I("2"), "error: DoRem :: Execution Error"},
        {"rem", I("1"), Ptr(), "error: DoRem :1: illegal pointer use"},
        {"rem", Unset(), I("1"), "error: DoRem :2: Malformed variable"},
        // Every mode of rem is typed.
        {"rem mode=1", I("7"), I("2"), "i 3"},
    });
}

// Doubles keep their fractions here, unlike in rem: 5.5 mod 2 is 1.5, and 5 mod 0.5 is 0 where rem
// refuses the divisor.
TEST_P(Operators, ModIsTheRemainderWithTheLeftSign)
{
    // A double divisor need not be exactly zero to be refused, as 1e-11 shows. The lowest integer
    // mod -1 must give 0 by a path of its own, because the matching C++ expression is undefined.
    Check({
        {"mod", I("-7"), I("2"), "i -1"},
        {"mod", D("5.5"), I("2"), "d 1.5"},
        {"mod", D("-5.5"), D("2"), "d -1.5"},
        {"mod", L("7"), I("3"), "l 1"},
        {"mod", I("7"), I("0"), "error: DoMod :: Divide by zero"},
        {"mod", I("5"), D("1e-11"), "error: DoMod :: Divide by zero"},
        {"mod", D("5"), I("0"), "error: DoMod :: Divide by zero"},
        {"mod", I("5"), D("0.5"), "d 0"},
        {"mod", I("-2147483648"), I("-1"), "i 0"},
        {"mod", L("-9223372036854775808"), I("-1"), "l 0"},
        {"mod", S("7"), I("4"), "d 3"},
        {"mod", VS("x"), I("2"), "error: unable to convert string \"x\" to float | DoMod :: Execution Engine - Cannot operate on string type"},
        {"mod", F("1"), I("2"), "error: DoMod :: Execution Error"},
        {"mod", I("1"), Arr(), "error: DoMod :1: illegal array use"},
        {"mod", Ptr(), I("1"), "error: DoMod :2: illegal pointer use"},
    });
}

// A double operand is truncated to an int64, combined, and the result stored as a double again:
// 6.7 & 3 is 6 & 3 = 2. NaN and 1e300 truncate to the lowest int64, whose low bit is clear, so NaN
// & 1 is 0.
TEST_P(Operators, AndOrXor)
{
    // The bool rows use values above 1 to tell logic from bit work: 2 and 3 would give 2 bitwise
    // but must give 1, and 2 xor 3 would give 1 but must give 0. With a double on the left of or,
    // a bool of 2 adds no bits, so 4 stays 4 instead of becoming 6.
    Check({
        {"and", I("6"), I("3"), "i 2"},
        {"and", D("6.7"), I("3"), "d 2"},
        {"and", I("6"), L("3"), "l 2"},
        {"and", D("nan"), I("1"), "d 0"},
        {"or", D("-1.5"), D("0"), "d -1"},
        {"or", D("1e300"), I("0"), "d -9.2233720368547758e+18"},
        {"xor", L("-1"), I("5"), "l -6"},
        {"xor", I("6"), I("3"), "i 5"},
        // Two bools: logical results.
        {"and", B("true"), B("false"), "b 0"},
        {"and", B("2"), B("3"), "b 1"},
        {"or", B("0"), B("3"), "b 1"},
        {"xor", B("2"), B("3"), "b 0"},
        {"xor", B("1"), B("0"), "b 1"},
        // A double with a bool: and takes the integer the bool holds, or 1 when it holds 1.
        {"and", D("7"), B("2"), "d 2"},
        {"and", B("2"), D("7"), "d 2"},
        {"or", D("4"), B("2"), "d 4"},
        {"or", D("4"), B("1"), "d 5"},
        {"xor", D("4"), B("1"), "error: DoXor :: Execution Error"},
        {"and", I("1"), B("true"), "error: DoAnd :: Execution Error"},
        {"or", L("1"), B("true"), "error: DoOr :: Execution Error"},
        {"and", F("1"), I("1"), "error: DoAnd :: Execution Error"},
        // Strings become reals; a variable holding a bool is a real.
        {"and", S("12"), I("10"), "d 8"},
        {"and", S("x"), I("1"), "error: unable to convert string \"x\" to float | DoAnd :: Execution Engine - Cannot operate on string type"},
        {"xor", I("1"), VS("y"), "error: unable to convert string \"y\" to float | DoXor :: Execution Engine - Cannot operate on string type"},
        {"and", VTrue(), I("1"), "v real 1"},
        {"or", VD("4"), B("1"), "v real 5"},
        {"or", VI("4"), I("1"), "v int32 5"},
        {"and", I("1"), Arr(), "error: DoAnd :1: illegal array use"},
        {"or", Undef(), I("1"), "error: DoOr :2: undefined value"},
        {"xor", I("1"), Ptr(), "error: DoXor :1: illegal pointer use"},
        {"and", Unset(), I("1"), "error: DoAnd :2: Malformed variable"},
    });
}

// Two int32 operands use the count modulo 32, so 1 << 33 is 1 << 1 = 2. In 64-bit shifts a count
// of 64 pushes all bits out, leaving 0, or -1 for a negative value shifted right; 257 acts as 1,
// its low eight bits. A double on the left shifts as an int64, but an int32 shifted by a double
// stays at 32 bits.
TEST_P(Operators, Shifts)
{
    // The unsigned form shifts with the sign and then clears the top bit alone. For -8 by 2 that
    // is -2, or 0xFFFFFFFE, and then 0x7FFFFFFE = 2147483646; filling with zeros would give
    // 1073741822. By 1 both ways agree on 2147483644, so the row with 2 is the one that tells them
    // apart.
    Check({
        {"shl", I("1"), I("33"), "i 2"},
        {"shl", L("1"), I("33"), "l 8589934592"},
        {"shl", L("1"), I("63"), "l -9223372036854775808"},
        {"shl", L("1"), I("64"), "l 0"},
        {"shl", L("1"), I("257"), "l 2"},
        {"shl", I("1"), L("33"), "l 8589934592"},
        {"shl", D("1"), D("33"), "d 8589934592"},
        {"shl", D("-1.5"), I("1"), "d -2"},
        {"shl", I("1"), D("33"), "d 2"},
        {"shl", L("3"), D("2"), "d 12"},
        {"shr", I("-8"), I("1"), "i -4"},
        {"shr unsigned", I("-8"), I("1"), "i 2147483644"},
        {"shr unsigned", I("-8"), I("2"), "i 2147483646"},
        {"shr", I("8"), I("33"), "i 4"},
        {"shr", L("-8"), I("1"), "l -4"},
        {"shr unsigned", L("-8"), I("1"), "l 9223372036854775804"},
        {"shr", L("-8"), I("64"), "l -1"},
        {"shr", L("8"), I("64"), "l 0"},
        {"shr unsigned", L("-8"), I("64"), "l 9223372036854775807"},
        {"shr", I("-8"), L("1"), "l -4"},
        // Results that become doubles are read as unsigned integers.
        {"shr", D("-8"), D("1"), "d 1.8446744073709552e+19"},
        {"shr", I("-8"), D("1"), "d 4294967292"},
        {"shr", L("-8"), D("1"), "d 1.8446744073709552e+19"},
        {"shr", D("16"), I("2"), "d 4"},
        {"shl", S("3"), I("1"), "d 6"},
        {"shl", S("x"), I("1"), "error: unable to convert string \"x\" to float | DoShl :: Execution Engine - Cannot operate on string type"},
        {"shr", S("x"), I("1"), "error: unable to convert string \"x\" to float | DoShr :: Execution Engine - Cannot operate on string type"},
        {"shl", B("true"), I("1"), "error: DoShl :: Execution Error"},
        {"shr", I("1"), B("true"), "error: DoShr :: Execution Error"},
        {"shl", VI("1"), I("4"), "v int32 16"},
        // shl names its right-hand operand without a number.
        {"shl", I("1"), Arr(), "error: DoShl :: illegal array use"},
        {"shl", Arr(), I("1"), "error: DoShl :2: illegal array use"},
        {"shl", I("1"), Undef(), "error: DoShl :: undefined value"},
        {"shr", I("1"), Undef(), "error: DoShr :1: undefined value"},
        {"shr", Ptr(), I("1"), "error: DoShr :2: illegal pointer use"},
    });
}

// For numbers, not flips the bits of the truncated value: 2.7 becomes 2 and then -3, and NaN
// becomes the lowest int64 and then the highest. A bool slot gets a logical result instead, so 5
// gives 0.
TEST_P(Operators, NegAndNot)
{
    // A bool inside a variable keeps its kind but not its range: neg leaves -1 and not leaves -2,
    // the flipped bits of 1. An undefined operand is "undefined value" to neg and "Malformed
    // variable" to not.
    CheckUnary({
        {"neg", D("2.5"), "d -2.5"},
        {"neg", F("1.5"), "f -1.5"},
        {"neg", I("5"), "i -5"},
        {"neg", I("-2147483648"), "i -2147483648"},
        {"neg", L("5"), "l -5"},
        // A bool is negated as an int32: 1 becomes -1.
        {"neg", B("1"), "i -1"},
        // A string slot becomes a whole real value.
        {"neg", S("2.5"), "v real -2.5"},
        {"neg", S("x"), "error: unable to convert string \"x\" to float | DoNeg :: Execution Engine - Cannot operate on string type"},
        {"neg", VD("2"), "v real -2"},
        {"neg", VTrue(), "v bool -1"},
        {"neg", VI("5"), "v int32 -5"},
        {"neg", VL("5"), "v int64 -5"},
        {"neg", VS("3"), "v real -3"},
        {"neg", VS("x"), "error: unable to convert string \"x\" to float | DoNeg :: Execution Engine - Cannot operate on string type"},
        {"neg", Arr(), "error: DoNeg :1: illegal array use"},
        {"neg", Ptr(), "error: DoNeg :1: illegal pointer use"},
        {"neg", Undef(), "error: DoNeg :1: undefined value"},
        {"neg", Unset(), "error: DoNeg :1: Malformed variable"},
        {"not", D("2.7"), "d -3"},
        {"not", D("nan"), "d 9.2233720368547758e+18"},
        {"not", F("2.7"), "f -3"},
        {"not", I("0"), "i -1"},
        {"not", L("0"), "l -1"},
        {"not", B("5"), "b 0"},
        {"not", B("0"), "b 1"},
        {"not", S("2"), "v real -3"},
        {"not", S("x"), "error: unable to convert string \"x\" to float | DoNot :: Execution Engine - Cannot operate on string type"},
        {"not", VD("2.7"), "v real -3"},
        {"not", VTrue(), "v bool -2"},
        {"not", VI("0"), "v int32 -1"},
        {"not", VL("5"), "v int64 -6"},
        {"not", VS("1"), "v real -2"},
        {"not", Arr(), "error: DoNot :: illegal array use"},
        {"not", Undef(), "error: DoNot :: Malformed variable"},
    });
    // Types without a value are left alone.
    Runner run(*this);
    // The slot is pushed as an int32 and the instruction is marked u. Outcome's second run drops
    // one int32 and must find the 7777 beneath it, which shows that the stack height did not
    // change either.
    EXPECT_EQ(run.Outcome("push.i 4\nneg.u.u", "i 4"), "i 4");
    EXPECT_EQ(run.Outcome("push.i 4\nnot.u.u", "i 4"), "i 4");
}

TEST_P(Operators, TypedComparisons)
{
    // The sum is computed by the VM because 0.1 + 0.2 in doubles is 0.30000000000000004, a value
    // that equals 0.3 within a tolerance and not bit for bit.
    const Operand tenths = Computed("push.d 0.1\npush.d 0.2\nadd.d.d", 'd');
    // Doubles that lie close enough count as equal under all kinds, so 1 against 1.000001 is le
    // but not lt. Integers compare by a wrapping difference: the lowest int64 minus 1 becomes the
    // highest, and lt is false. Two infinities must be equal even though their difference is NaN.
    // For a double and a bool, 0.6 - 1 = -0.4 truncates to 0, which is equal.
    Check({
        {"set eq", tenths, D("0.3"), "b 1"},
        {"set eq", I("1"), D("1.000001"), "b 1"},
        {"set eq", I("1"), D("1.0001"), "b 0"},
        {"set lt", I("1"), D("1.000001"), "b 0"},
        {"set le", I("1"), D("1.000001"), "b 1"},
        {"set gt", D("3"), I("2"), "b 1"},
        {"set ge", D("2"), I("2"), "b 1"},
        {"set ne", D("3"), I("2"), "b 1"},
        // NaN makes every kind false, != included.
        {"set eq", D("nan"), D("nan"), "b 0"},
        {"set ne", D("nan"), D("nan"), "b 0"},
        {"set ne", D("nan"), I("1"), "b 0"},
        {"set eq", D("inf"), D("inf"), "b 1"},
        {"set lt", D("-inf"), D("inf"), "b 1"},
        // Integers: 64-bit differences that wrap.
        {"set lt", L("-9223372036854775808"), I("1"), "b 0"},
        {"set gt", L("4294967296"), I("0"), "b 1"},
        {"set eq", I("1"), B("true"), "b 1"},
        {"set eq", I("5"), B("1"), "b 0"},
        // A double with a bool: the difference truncated to an integer.
        {"set eq", D("0.6"), B("true"), "b 1"},
        {"set lt", D("-0.5"), B("true"), "b 1"},
        // Strings by their bytes; a missing text equals the empty one and is greater than
        // any other.
        {"set lt", S("abc"), S("abd"), "b 1"},
        {"set lt", S("B"), S("a"), "b 1"},
        {"set eq", S(""), NullS(), "b 1"},
        {"set gt", NullS(), S("a"), "b 1"},
        {"set lt", S("a"), NullS(), "b 1"},
        {"set eq", VS("same"), S("same"), "b 1"},
        // Strings read as numbers or bools: under == and != a text that does not parse is
        // unequal without an error; the other kinds raise the text and go on with 0.
        {"set eq", D("5"), S("5"), "b 1"},
        {"set eq", D("5"), S("five"), "b 0"},
        {"set ne", D("5"), S("five"), "b 1"},
        {"set lt", D("5"), S("five"), "b 0 after error: unable to convert string \"five\" to float"},
        {"set gt", S("five"), D("-1"), "b 1 after error: unable to convert string \"five\" to float"},
        {"set lt", I("5"), S("five"), "b 0 after error: unable to convert string \"five\" to int64"},
        {"set eq", L("12"), S("12"), "b 1"},
        {"set eq", F("1.5"), S("1.5"), "b 1"},
        {"set eq", B("true"), S("TRUE"), "b 1"},
        {"set eq", B("1"), S("0.7"), "b 1"},
        {"set eq", B("1"), S("yes"), "b 0"},
        {"set ge", B("1"), S("yes"), "b 1 after error: unable to convert string \"yes\" to bool"},
        // A float meets only strings; undefined only undefined.
        {"set eq", F("1"), I("1"), "b 0"},
        {"set ne", F("1"), I("1"), "b 1"},
        {"set eq", Undef(), Undef(), "b 1"},
        {"set eq", Undef(), I("0"), "b 0"},
        {"set ne", Undef(), I("0"), "b 1"},
        {"set eq", VTrue(), D("1"), "b 1"},
        {"set ge", VD("2"), I("2"), "b 1"},
        {"set eq", VI("3"), L("3"), "b 1"},
        // Objects and arrays compare by identity.
        {"set eq", Call("struct_a"), Call("struct_a"), "b 1"},
        {"set eq", Call("struct_a"), Call("struct_b"), "b 0"},
        {"set eq", Arr(), Arr(), "b 1"},
        {"set eq", Call("pointer_high_1"), Call("pointer_high_2"), "b 0"},
        {"set ne", Call("pointer_high_1"), Call("pointer_high_2"), "b 1"},
        {"set eq", Call("pointer_high_1"), Call("pointer_high_1"), "b 1"},
        {"set ne", Arr(), Call("other_array"), "b 1"},
        {"set le", Arr(), Arr(), "b 1"},
        {"set lt", Arr(), Undef(), "b 0"},
        {"set lt", Arr(), I("1"), "error: illegal array use"},
        {"set gt", I("1"), Arr(), "error: illegal array use"},
        {"set eq", I("1"), Unset(), "error: DoSet :1: Malformed variable"},
        {"set eq", Unset(), I("1"), "error: DoSet :2: Malformed variable"},
        {"set eq", Call("vec3_value"), I("1"), "error: DoSet :2: Malformed variable"},
        // Kind 0 is no comparison.
        {"set mode=0", I("1"), I("1"), "b 0"},
    });
}

TEST_P(Operators, TheEpsilonDecidesEquality)
{
    const Operand tenths = Computed("push.d 0.1\npush.d 0.2\nadd.d.d", 'd');
    // At zero the comparison is exact, and both pairs that TypedComparisons finds equal turn
    // unequal. The value is set before Check because the comparisons read it while the code runs.
    g_CompareEpsilon = 0.0;
    Check({
        {"set eq", tenths, D("0.3"), "b 0"},
        {"set eq", I("1"), D("1.000001"), "b 0"},
    });
    // The difference of 0.4 lies within 0.5, so 1 and 1.4 are equal, and for that same reason 1 is
    // not less than 1.4.
    g_CompareEpsilon = 0.5;
    Check({
        {"set eq", I("1"), D("1.4"), "b 1"},
        {"set lt", I("1"), D("1.4"), "b 0"},
    });
}

// This needs the hooks to be uninstalled, which TearDown sees to after the tests that set them.
TEST_P(Operators, ScriptFormsWithoutTheObjectRuntimeSayWhichOne)
{
    // The text names the instruction with the right operand's type first: "a" - 1 style operands,
    // a string on the left and an int32 on the right, read as sub.i.s. The script comparisons name
    // set the same way, without their kind.
    Check({
        {"add mode=1", I("1"), I("2"), "error: add.i.i :: needs the object runtime"},
        {"sub mode=1", S("a"), I("2"), "error: sub.i.s :: needs the object runtime"},
        {"set js_lt", I("1"), I("2"), "error: set.i.i :: needs the object runtime"},
        {"set js_eq", I("1"), I("2"), "error: set.i.i :: needs the object runtime"},
        {"set js_seq", S("1"), I("1"), "error: set.i.s :: needs the object runtime"},
    });
    CheckUnary({{"neg mode=1", I("1"), "error: neg.i.i :: needs the object runtime"},
                             {"conv.b mode=1", I("1"), "error: conv.i.b :: needs the object runtime"}});
}

namespace {

// Conversions over primitives, standing in for the object runtime's: numbers, bools, null and
// undefined, strings with the script grammar; objects fail to convert.
int32_t FakeToNumber(RValue* result, const RValue* value, bool wideHex)
{
    // Reals and bools share a branch because a bool also keeps its value as a double in val. The
    // integer kinds hold theirs in v32 and v64 and have to be widened.
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: RValue_InitReal(result, value->val); return kConvertOk;
    case VALUE_INT32: RValue_InitReal(result, value->v32); return kConvertOk;
    case VALUE_INT64: RValue_InitReal(result, static_cast<double>(value->v64)); return kConvertOk;
    case VALUE_NULL: RValue_InitReal(result, 0.0); return kConvertOk;
    case VALUE_UNDEFINED: RValue_InitReal(result, std::nan("")); return kConvertOk;
    case VALUE_STRING: Value_StringToNumber(RValue_GetStringPtr(value), wideHex, result); return kConvertOk;
    case VALUE_OBJECT: return kConvertFailed;
    // Other kinds report success with the result untouched, so a caller must have initialised it.
    // The helpers below do that with RValue_InitUndefined.
    default: return kConvertOk;
    }
}
// The last parameter is ignored. Strings come through as strings, which lets add in mode 1 join
// them instead of adding numbers.
int32_t FakeToPrimitive(RValue* result, const RValue* value, int32_t)
{
    if (value->Kind() == VALUE_OBJECT) return kConvertFailed;
    RValue_Copy(result, value);
    return kConvertOk;
}
int32_t FakeToString(RValue* result, const RValue* value)
{
    if (value->Kind() == VALUE_STRING) {
        RValue_Copy(result, value);
        return kConvertOk;
    }
    RValue n;
    RValue_InitUndefined(&n);
    FakeToNumber(&n, value, false);
    char text[32];
    // The %g format writes a whole number without a fraction, so "a" + 1 comes out as "a1". With
    // six significant digits the longest text is far below 32 characters.
    std::snprintf(text, sizeof text, "%g", n.val);
    RValue_InitString(result, text);
    return kConvertOk;
}
int32_t FakeToInt32(RValue* result, const RValue* value)
{
    const int32_t status = FakeToNumber(result, value, false);
    // NaN and the infinities become 0 and fractions are cut off, so 6.7 & "3" works on 6 and 3.
    // The result stays a real and is not wrapped to 32 bits, so a row with a larger value would
    // reach the operator unreduced.
    if (status == kConvertOk) result->val = std::isfinite(result->val) ? std::trunc(result->val) : 0.0;
    return status;
}
bool FakeToBoolean(const RValue* value)
{
    // A text counts as true when it has a character in it and is not parsed, so "0" would be true
    // as well.
    if (value->Kind() == VALUE_STRING) return RValue_GetStringPtr(value) != nullptr && RValue_GetStringPtr(value)[0] != '\0';
    RValue n;
    RValue_InitUndefined(&n);
    FakeToNumber(&n, value, false);
    return n.val != 0 && !std::isnan(n.val);
}

}  // namespace

TEST_P(Operators, ScriptFormsConvertTheLeftOperandFirst)
{
    // The hooks are installed inside the test because the fixture starts without them. One
    // truncating fake serves both toInt32 and toInteger.
    g_VMObjectRuntime.toNumber = FakeToNumber;
    g_VMObjectRuntime.toPrimitive = FakeToPrimitive;
    g_VMObjectRuntime.toString = FakeToString;
    g_VMObjectRuntime.toInt32 = FakeToInt32;
    g_VMObjectRuntime.toInteger = FakeToInt32;
    g_VMObjectRuntime.toBoolean = FakeToBoolean;
    // Results are whole values even for two int32 slots. Mode 1 of add joins when a string is
    // present, while mode 2 converts both sides, so "2" + 1 is 3. Each error row pairs one bad
    // operand with a plain number, yet the text need not name the side: mul with an unset right
    // operand says "lhs". Take the wording from the row, not from the form.
    Check({
        {"add mode=1", S("a"), I("1"), "v string a1"},
        {"add mode=1", I("1"), I("2"), "v real 3"},
        {"add mode=1", Undef(), I("1"), "v real nan"},
        {"add mode=1", Unset(), I("1"), "error: could not find variable before '+' operator"},
        {"add mode=1", I("1"), Unset(), "error: could not find variable after '+' operator"},
        {"add mode=1", Call("struct_a"), I("1"), "error: Could not convert left-hand-side of add operator to a primitive"},
        {"add mode=1", I("1"), Call("struct_a"), "error: Could not convert right-hand-side of add operator to a primitive"},
        {"add mode=2", S("2"), I("1"), "v real 3"},
        {"add mode=2", Unset(), I("1"), "error: could not find variable before '+'"},
        {"add mode=2", I("1"), Call("struct_a"), "error: Could not convert right-hand-side of add operator to a number # 2"},
        {"sub mode=1", S("10"), VS("4"), "v real 6"},
        {"sub mode=1", Call("struct_a"), I("1"), "error: Could not convert left-hand-side of subtraction operator to a number"},
        {"sub mode=1", I("1"), Unset(), "error: could not find variable after '-'"},
        {"mul mode=1", S("3"), I("4"), "v real 12"},
        {"mul mode=1", I("1"), Unset(), "error: could not find lhs variable on multiply"},
        {"mul mode=1", I("1"), Call("struct_a"), "error: Could not convert right-hand-side of '*' operator to a number"},
        {"div mode=1", I("1"), I("0"), "v real inf"},
        {"div mode=1", Unset(), I("0"), "error: could not find lhs variable on div"},
        {"div mode=1", Call("struct_a"), I("0"), "error: Could not convert left-hand-side of '*' operator to a number"},
        {"mod mode=1", D("5.5"), I("2"), "v real 1.5"},
        {"mod mode=1", Unset(), I("2"), "error: could not find lhs variable on mod"},
        {"mod mode=1", I("5"), Call("struct_a"), "error: Could not convert right-hand-side of '%' operator to a number"},
        {"and mode=1", D("6.7"), S("3"), "v real 2"},
        {"and mode=1", Unset(), I("1"), "error: could not find variable before '&'"},
        {"and mode=1", Call("struct_a"), I("1"), "error: DoAdd - could not convert lhs expr to a number"},
        {"or mode=1", I("4"), I("1"), "v real 5"},
        {"or mode=1", I("4"), Unset(), "error: could not find variable after '|'"},
        {"or mode=1", I("4"), Call("struct_a"), "error: DoOr - could not convert rhs expr to a number"},
        {"xor mode=1", I("6"), I("3"), "v real 5"},
        {"xor mode=1", Unset(), I("3"), "error: could not find variable before '^'"},
        {"xor mode=1", Call("struct_a"), I("3"), "error: DoXor - could not convert lhs expr to a number"},
        {"shl mode=1", I("1"), I("33"), "v real 2"},
        {"shl mode=1", I("1"), Unset(), "error: could not find variable after '<<'"},
        {"shl mode=1", Call("struct_a"), I("1"), "error: DoOr - could not convert lhs expr to a number"},
        {"shr mode=1", I("-8"), I("1"), "v real -4"},
        {"shr mode=1 unsigned", I("-8"), I("1"), "v real 2147483644"},
        {"shr mode=1", Unset(), I("1"), "error: could not find variable before '>>'"},
        {"shr mode=1", Call("struct_a"), I("1"), "error: DoOr - could not convert lhs expr to a number #2"},
        {"shr mode=1 unsigned", I("1"), Call("struct_a"), "error: DoOr - could not convert rhs expr to a number #1"},
    });
    // In mode 2 neg converts without negating, so "2" gives 2. For not, mode 1 is logical and
    // leaves a bool slot, while mode 2 flips bits: 5.9 becomes 5 and then -6. The conv.d row
    // leaves a whole value, not a double slot, hence its "v" outcome.
    CheckUnary({
        {"neg mode=1", S("2"), "v real -2"},
        {"neg mode=1", Unset(), "error: could not find lhs variable in unary-"},
        {"neg mode=1", Call("struct_a"), "error: Unary - could not convert expr to a number"},
        {"neg mode=2", S("2"), "v real 2"},
        {"neg mode=2", Unset(), "error: could not find lhs variable in unary - #2"},
        {"not mode=1", S(""), "b 1"},
        {"not mode=1", I("3"), "b 0"},
        {"not mode=1", Unset(), "error: could not find lhs variable in logical not"},
        {"not mode=2", D("5.9"), "v real -6"},
        {"not mode=2", Unset(), "error: could not find lhs variable in binary not"},
        {"not mode=2", Call("struct_a"), "error: Unary ~ could not convert expr to a number"},
        {"conv.b mode=1", S("x"), "b 1"},
        {"conv.b mode=1", Unset(), "error: could not find lhs variable on conv"},
        {"conv.d mode=2", S("0x10"), "v real 16"},
        {"conv.d mode=2", Call("struct_a"), "error: DoConv - could not convert expr to a number"},
    });
}

TEST_P(Operators, UnaryMinusOfNaNHasEveryBitButTheSign)
{
    g_VMObjectRuntime.toNumber = FakeToNumber;
    // The instruction leaves a whole value in this mode, so the code returns it with ret.v. Run is
    // qualified because testing::Test has a member of the same name.
    RValue result = VMHarness::Run(Code("push.d nan\nneg.d.d mode=1\nret.v\n"));
    uint64_t bits;
    std::memcpy(&bits, &result.val, 8);
    // The bits are compared since a NaN equals nothing, itself included, and its printed form
    // would not show them. A clear top bit with the other 63 set is the exact pattern expected.
    EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull);
    RValue_Release(&result);
}

namespace {

// Comparisons over numbers and their texts, standing in for the object runtime's; the flag
// that relational comparisons were handed is kept.
std::vector<int> g_leftFirst;
double NumberOf(const RValue* v)
{
    RValue n;
    RValue_InitUndefined(&n);
    FakeToNumber(&n, v, false);
    return n.val;
}
// Answers 1 when the first argument is less, 0 when it is not and -1 when either is NaN. The
// arguments arrive as the instruction passes them, so for > and <= the first one is the right
// operand.
int32_t FakeRelational(const RValue* left, const RValue* right, bool leftFirst, int32_t* answer)
{
    g_leftFirst.push_back(leftFirst ? 1 : 0);
    const double a = NumberOf(left);
    const double b = NumberOf(right);
    *answer = std::isnan(a) || std::isnan(b) ? -1 : a < b ? 1 : 0;
    return kConvertOk;
}
int32_t FakeAbstractEquals(const RValue* left, const RValue* right, bool* equal)
{
    // An object makes this return a status other than kConvertOk without writing the answer. None
    // of the rows in ScriptComparisons takes that path.
    if (left->Kind() == VALUE_OBJECT || right->Kind() == VALUE_OBJECT) return kConvertPending;
    *equal = NumberOf(left) == NumberOf(right);
    return kConvertOk;
}
bool FakeStrictEquals(const RValue* left, const RValue* right)
{
    // The kinds must match before the numbers count: an int32 1 and the string "1" differ here
    // although FakeAbstractEquals finds them equal.
    return left->Kind() == right->Kind() && NumberOf(left) == NumberOf(right);
}

}  // namespace

TEST_P(Operators, ScriptComparisons)
{
    g_VMObjectRuntime.relationalCompare = FakeRelational;
    g_VMObjectRuntime.abstractEquals = FakeAbstractEquals;
    g_VMObjectRuntime.strictEquals = FakeStrictEquals;
    // The list is global and the test runs once per loop, so entries from the first loop would
    // spoil the count in the second.
    g_leftFirst.clear();
    // The kinds le and ge are the negated answer of a less-than: 1 <= 1 holds because 1 < 1 does
    // not, and 1 >= 2 fails because 1 < 2 holds. The undefined answer has to be tested before
    // negating, or NaN >= 1 would come out true.
    Check({
        // < and >= compare left with right (left first); > and <= right with left.
        {"set js_lt", I("1"), I("2"), "b 1"},
        {"set js_gt", I("2"), I("1"), "b 1"},
        {"set js_le", I("1"), I("1"), "b 1"},
        {"set js_ge", I("1"), I("2"), "b 0"},
        // A NaN makes the answer undefined: false for every kind.
        {"set js_lt", D("nan"), I("1"), "b 0"},
        {"set js_ge", D("nan"), I("1"), "b 0"},
        {"set js_le", I("1"), D("nan"), "b 0"},
        {"set js_lt", Unset(), I("1"), "error: could not find lhs variable on assignment"},
        {"set js_ge", I("1"), Unset(), "error: could not find lhs variable on assignment"},
        {"set js_eq", I("1"), S("1"), "b 1"},
        {"set js_ne", I("1"), S("1"), "b 0"},
        {"set js_seq", I("1"), S("1"), "b 0"},
        {"set js_sne", I("1"), S("1"), "b 1"},
        {"set js_seq", VI("1"), VI("1"), "b 1"},
        {"set js_eq", Unset(), I("1"), "error: could not find variable before comparison"},
        {"set js_ne", I("1"), Unset(), "error: could not find variable after comparison"},
        {"set js_seq", Unset(), I("1"), "error: could not find variable before '==='/'!=='"},
        {"set js_sne", I("1"), Unset(), "error: could not find variable after '==='/'!=='"},
    });
    // Each relational case ran twice (its value, then its width).
    const std::vector<int> flags = {1, 0, 0, 1, 1, 1, 0};
    // Seven rows reach the relational hook, giving 14 entries. Rows with an unset operand stop
    // earlier, and the equality rows use the other two hooks. This is an ASSERT because the loop
    // below indexes by that size.
    ASSERT_EQ(g_leftFirst.size(), flags.size() * 2);
    // Even positions hold the first run of each row, the one returning the value. The flags follow
    // the rows in order, so a relational row added to the table needs its entry in the same place.
    for (size_t k = 0; k < flags.size(); ++k) EXPECT_EQ(g_leftFirst[2 * k], flags[k]) << k;
}

TEST_P(Operators, InLooksForTheNamedPropertyAlongThePrototypes)
{
    // A struct with a member x, and one whose prototype is that struct.
    KXObjectBase* owner = Shared().structA;
    owner->AddReal("x", 1.0, RVF_DEFAULT);
    // The second struct gets no x of its own, so its row can be true just by following this link.
    Shared().structB->m_prototype = owner;
    // A missing property is a plain false, as "y" shows. Errors are kept for a right operand that
    // is not an object and for an unset operand on either side.
    Check({
        {"set in", S("x"), Call("struct_a"), "b 1"},
        {"set in", S("x"), Call("struct_b"), "b 1"},
        {"set in", S("y"), Call("struct_a"), "b 0"},
        {"set in", S("x"), I("1"), "error: right-hand side of in operator must be an object"},
        {"set in", Unset(), Call("struct_a"), "error: could not find variable before 'in'"},
        {"set in", S("x"), Unset(), "error: could not find variable after 'in'"},
    });
    // The link is cut before TearDown, which frees the first struct and then the second; otherwise
    // the second would still point at freed memory when its turn came.
    Shared().structB->m_prototype = nullptr;
}
