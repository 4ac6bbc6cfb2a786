/*
 * Runs the Arg_Get* functions over a table of inputs, comparing the result as text and the raised
 * error as a message, then checks missing positions, errors that throw, the lifetime of converted
 * texts and the number grammar of Value_StringToNumber. The fixture's error handler records and
 * returns instead of throwing, so one case can check both the error and the neutral value after
 * it. Struct arguments are converted through function pointers in g_ValueHooks. The recorded
 * errors and the struct's number are globals of this file, so they have to be set up anew before a
 * call that is checked against them.
 */
#include <gtest/gtest.h>

#include "value/Arguments.h"
#include "value/StringToNumber.h"
#include "value/ValueTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Messages in the order they were raised. The tests expect exactly one per refused argument, so
// the list is cleared before such a call.
std::vector<std::string> g_raised;
// Copies the text, so the message need not outlive the call, and returns normally, which is what
// lets the getter reach its neutral value.
void RecordError(const char* text) { g_raised.emplace_back(text); }

// Set by a table row's input function just before the getter runs. It keeps its value from row to
// row, so a row whose result depends on it sets it itself.
double g_structNumber = 0;
// Ignores the object it is given: a result equal to g_structNumber shows that the getter went
// through the hook.
void StructIsNumber(KXObjectBase*, RValue* result) { RValue_InitReal(result, g_structNumber); }

// Runtime errors are recorded and return, as while errors are captured: the getter then goes
// on with its neutral value.
class Arguments : public ValueTest {
protected:
    void SetUp() override
    {
        // The base goes first so that the handler and the hook set below have the last word.
        ValueTest::SetUp();
        g_raised.clear();
        Value_SetErrorHandler(RecordError);
        g_ValueHooks.structToNumber = StructIsNumber;
        g_structNumber = 0;
        // Starts the test with an empty arena; the test of converted texts counts on its first
        // allocation beginning at the start of the block.
        Code_TempStringReset();
    }
    void TearDown() override
    {
        Code_TempStringReset();
        ValueTest::TearDown();
    }
    // As a member it lives as long as the fixture object, so the name is in force for the whole
    // test body and leads the expected messages.
    CurrentBuiltinNameScope m_name{"test_builtin"};
};

RValue Bool(double payload)
{
    RValue v;
    RValue_InitReal(&v, payload);
    // The kind is changed last because RValue_InitReal sets it too. The payload stays a double,
    // which lets a bool carry a NaN.
    v.kind = VALUE_BOOL;
    return v;
}
// Stores the pointer as it is and takes no reference. A null object is allowed: Arg_GetBool reads
// it as false, while Arg_GetReal refuses it as a struct.
RValue Struct(KXObjectBase* object)
{
    RValue v = OfKind(VALUE_OBJECT);
    v.pObj = object;
    return v;
}
// The address is only a number here and need not point at anything. 0x7F0012345678 is used because
// it does not fit in 32 bits, so a narrowing getter would show.
RValue Pointer(uintptr_t address)
{
    RValue v;
    RValue_InitPtr(&v, reinterpret_cast<void*>(address));
    return v;
}

// The order matters: the test of missing positions uses these values as indices into its array of
// neutral results.
enum Getter { kBool, kReal, kFloat, kInt32, kUInt32, kInt64, kPtr, kString };

// The getter's result as text, so that one table holds every result type.
std::string RunGetter(Getter g, const RValue* args, int32_t argc, int32_t index)
{
    char text[64];
    switch (g) {
    case kBool: return Arg_GetBool(args, argc, index) ? "true" : "false";
    // 17 significant digits tell any two doubles apart, and 9 do the same for floats, so equal
    // texts mean equal numbers. The float nearest 0.1 therefore prints as 0.100000001, which shows
    // that the value did pass through single precision.
    case kReal: std::snprintf(text, sizeof text, "%.17g", Arg_GetReal(args, argc, index)); return text;
    case kFloat: std::snprintf(text, sizeof text, "%.9g", static_cast<double>(Arg_GetFloat(args, argc, index))); return text;
    case kInt32: return std::to_string(Arg_GetInt32(args, argc, index));
    case kUInt32: return std::to_string(Arg_GetUInt32(args, argc, index));
    case kInt64: return std::to_string(Arg_GetInt64(args, argc, index));
    case kPtr: return std::to_string(Arg_GetPtrOrInt(args, argc, index));
    // The text is copied into the std::string, so it outlives the argument. A null pointer may not
    // be passed to that constructor, so the neutral result has to be an empty text.
    case kString: return Arg_GetString(args, argc, index);
    }
    // Reached only by a value outside the enumerators, as the switch returns for each of them.
    return "";
}

// The input is a function and not a ready value, so objects are made and g_structNumber is set
// only when the row's turn comes.
struct Case {
    Getter getter;
    std::function<RValue()> input;
    const char* result;
    const char* error;  // "" when none
};

TEST_F(Arguments, EachGetterConvertsWhatItTakesAndNamesWhatItRefuses)
{
    // NaN takes a different path in each place: a bool holding it is true, a real holding it
    // becomes integer 0 without an error, and a struct whose number it is raises one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Some rows worked through. 3000000000 is over the int32 range, so its low 32 bits read as
    // 3000000000 - 4294967296 = -1294967296. 0x1234567890 keeps 0x34567890, which is 878082192.
    // -2.7 is cut to -2 and wraps to 4294967294 as unsigned. 16777217 is 2^24 + 1, which a float
    // cannot hold, so 16777216 comes back. For Arg_GetReal the first character decides whether a
    // text is refused: "-5" is an error, while "12abc" is taken and gives NaN silently;
    // Arg_GetInt32 raises for such a NaN.
    const std::vector<Case> cases = {
        // Arg_GetBool
        {kBool, [] { return Real(0.5); }, "false", ""},
        {kBool, [] { return Real(0.51); }, "true", ""},
        {kBool, [=] { return Bool(nan); }, "true", ""},
        {kBool, [] { return Bool(0.0); }, "false", ""},
        {kBool, [] { return Int32(1); }, "true", ""},
        {kBool, [] { return Int32(-5); }, "false", ""},
        {kBool, [] { return Int64(0); }, "false", ""},
        {kBool, [] { return Struct(NewStruct()); }, "true", ""},
        {kBool, [] { return Struct(nullptr); }, "false", ""},
        {kBool, [] { return OfKind(VALUE_UNDEFINED); }, "false", ""},
        {kBool, [] { return Str("true"); }, "false", "test_builtin argument 2 incorrect type (string) expecting a Boolean (KXGB)"},
        {kBool, [] { return Pointer(8); }, "false", "test_builtin argument 2 incorrect type (ptr) expecting a Boolean (KXGB)"},
        // Arg_GetReal
        {kReal, [] { return Real(2.25); }, "2.25", ""},
        {kReal, [] { return Bool(1.0); }, "1", ""},
        {kReal, [] { return Int32(-7); }, "-7", ""},
        {kReal, [] { return Int64(1LL << 40); }, "1099511627776", ""},
        {kReal, [] { return Str("12"); }, "12", ""},
        {kReal, [] { return Str("0x10"); }, "16", ""},
        {kReal, [] { return Str("1e3 "); }, "1000", ""},
        {kReal, [] { return Str("12abc"); }, "nan", ""},
        {kReal, [] { return Str("-5"); }, "0", "test_builtin argument 2 incorrect type (string) expecting a Number (KXGR)"},
        {kReal, [] { return Str(" 5"); }, "0", "test_builtin argument 2 incorrect type (string) expecting a Number (KXGR)"},
        {kReal, [] { return Str("+5"); }, "0", "test_builtin argument 2 incorrect type (string) expecting a Number (KXGR)"},
        {kReal, [] { return Str(""); }, "0", "test_builtin argument 2 incorrect type (string) expecting a Number (KXGR)"},
        {kReal, [] { g_structNumber = 4.5; return Struct(NewStruct()); }, "4.5", ""},
        {kReal, [] { return Struct(nullptr); }, "0", "test_builtin argument 2 incorrect type (struct) expecting a Number (KXGR)"},
        {kReal, [] { return OfKind(VALUE_UNDEFINED); }, "0", "test_builtin argument 2 incorrect type (undefined) expecting a Number (KXGR)"},
        {kReal, [] { return ArrayOf({Real(1)}); }, "0", "test_builtin argument 2 incorrect type (array) expecting a Number (KXGR)"},
        {kReal, [] { return Pointer(8); }, "0", "test_builtin argument 2 incorrect type (ptr) expecting a Number (KXGR)"},
        {kReal, [] { return OfKind(VALUE_NULL); }, "0", "test_builtin argument 2 incorrect type (null) expecting a Number (KXGR)"},
        {kReal, [] { return OfKind(VALUE_UNSET); }, "0", "test_builtin argument 2 incorrect type (unknown) expecting a Number (KXGR)"},
        // Arg_GetFloat: single precision, and negative numeric texts
        {kFloat, [] { return Real(0.1); }, "0.100000001", ""},
        {kFloat, [] { return Str("-5"); }, "-5", ""},
        {kFloat, [] { return Str("-"); }, "0", "test_builtin argument 2 incorrect type (string) expecting a Number (KXGF)"},
        {kFloat, [] { return Str("-x"); }, "0", "test_builtin argument 2 incorrect type (string) expecting a Number (KXGF)"},
        {kFloat, [] { return Int64(16777217); }, "16777216", ""},
        {kFloat, [] { return OfKind(VALUE_VEC3); }, "0", "test_builtin argument 2 incorrect type (vec3) expecting a Number (KXGF)"},
        // Arg_GetInt32: the low 32 bits of the 64-bit truncation
        {kInt32, [] { return Real(3000000000.0); }, "-1294967296", ""},
        {kInt32, [] { return Real(-1.9); }, "-1", ""},
        {kInt32, [=] { return Real(nan); }, "0", ""},
        {kInt32, [] { return Real(1e300); }, "0", ""},
        {kInt32, [] { return Int64(0x1234567890LL); }, "878082192", ""},
        {kInt32, [] { return Str("42.9"); }, "42", ""},
        {kInt32, [] { return Str("0xFFFFFFFF"); }, "-1", ""},
        {kInt32, [] { return Str("7up"); }, "0", "test_builtin argument 2 unable to convert to integer from provided string (7up), result is nan"},
        {kInt32, [] { g_structNumber = 9.7; return Struct(NewStruct()); }, "9", ""},
        {kInt32, [=] { g_structNumber = nan; return Struct(NewStruct()); }, "0", "test_builtin argument 2 unable to convert to integer, result is nan"},
        {kInt32, [] { return Str("abc"); }, "0", "test_builtin argument 2 incorrect type (string) expecting a Number (KXGI32)"},
        // Arg_GetUInt32
        {kUInt32, [] { return Real(-1.0); }, "4294967295", ""},
        {kUInt32, [] { return Real(4294967295.0); }, "4294967295", ""},
        {kUInt32, [] { return Real(-2.7); }, "4294967294", ""},
        {kUInt32, [] { return Int32(-2); }, "4294967294", ""},
        {kUInt32, [] { return Str("4294967296"); }, "0", ""},
        {kUInt32, [] { return OfKind(VALUE_ITERATOR); }, "0", "test_builtin argument 2 incorrect type (iterator) expecting a Number (KXGU32)"},
        // Arg_GetInt64
        {kInt64, [] { return Real(-9.99); }, "-9", ""},
        {kInt64, [] { return Int32(-3); }, "-3", ""},
        {kInt64, [] { return Int64(INT64_MAX); }, "9223372036854775807", ""},
        {kInt64, [] { return Str("0x123456789"); }, "4886718345", ""},
        {kInt64, [] { return Str("x"); }, "0", "test_builtin argument 2 incorrect type (string) expecting a Number"},
        // Arg_GetPtrOrInt: pointer-sized, so 64-bit pointers and integers stay whole
        {kPtr, [] { return Pointer(0x7F0012345678u); }, "139638282147448", ""},
        {kPtr, [] { return Int64(0x7F0012345678LL); }, "139638282147448", ""},
        {kPtr, [] { return Int32(-4); }, "-4", ""},
        {kPtr, [] { return Real(3000000000.0); }, "-1294967296", ""},
        {kPtr, [] { return Bool(1.0); }, "-1", "test_builtin argument 2 incorrect type (bool) expecting a Number or Pointer"},
        {kPtr, [] { return Str("5"); }, "-1", "test_builtin argument 2 incorrect type (string) expecting a Number or Pointer"},
        {kPtr, [] { return Struct(NewStruct()); }, "-1", "test_builtin argument 2 incorrect type (struct) expecting a Number or Pointer"},
        // Arg_GetString: strings as they are, numbers and bools in their text form
        {kString, [] { return Str("hello"); }, "hello", ""},
        {kString, [] { return OfKind(VALUE_STRING); }, "", ""},
        {kString, [] { return Real(2.5); }, "2.50", ""},
        {kString, [] { return Real(7); }, "7", ""},
        {kString, [] { return Bool(1.0); }, "1", ""},
        {kString, [] { return Int32(-12); }, "-12", ""},
        {kString, [] { return Int64(1LL << 40); }, "1099511627776", ""},
        {kString, [] { return OfKind(VALUE_UNDEFINED); }, "", "test_builtin argument 2 incorrect type (undefined) expecting a String (KXGS)"},
        {kString, [] { return Pointer(8); }, "", "test_builtin argument 2 incorrect type (ptr) expecting a String (KXGS)"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        g_raised.clear();
        // The tested value sits at index 1, and messages count from 1, hence "argument 2"
        // throughout the table. The input function runs here, before the getter, so a number it
        // sets for the struct hook is in place in time.
        RValue args[3] = {Real(0), c.input(), Real(0)};
        EXPECT_EQ(RunGetter(c.getter, args, 3, 1), c.result) << "case " << i;
        // An empty expected text means that nothing may be raised, even where the result equals
        // the neutral value, such as a NaN real giving 0.
        if (*c.error == 0) {
            EXPECT_TRUE(g_raised.empty()) << "case " << i << ": " << (g_raised.empty() ? "" : g_raised[0]);
        } else {
            // An assertion and not an expectation, since the next line reads element 0.
            ASSERT_EQ(g_raised.size(), 1u) << "case " << i;
            EXPECT_EQ(g_raised[0], c.error) << "case " << i;
        }
        // Drops what the input function created. By now RunGetter has copied the result, so no
        // text still points into the argument.
        RValue_Release(&args[1]);
    }
}

TEST_F(Arguments, APositionPastTheArgumentsIsAnErrorWithTheNeutralValue)
{
    RValue args[2] = {Real(5), Real(6)};
    // Indexed by Getter, so it has to follow the enum's order. Only the pointer getter answers -1,
    // as 0 would read as a null pointer.
    const char* neutral[] = {"false", "0", "0", "0", "0", "0", "-1", ""};
    for (Getter g : {kBool, kReal, kFloat, kInt32, kUInt32, kInt64, kPtr, kString}) {
        // 2 is the first position past two arguments. The message adds one to the index, so -1 is
        // reported as argument 0 and 1000000 as argument 1000001.
        for (int32_t index : {2, -1, 1000000}) {
            g_raised.clear();
            EXPECT_EQ(RunGetter(g, args, 2, index), neutral[g]) << g << " at " << index;
            ASSERT_EQ(g_raised.size(), 1u);
            EXPECT_EQ(g_raised[0], "test_builtin argument " + std::to_string(index + 1) + " missing (the call has 2 arguments)");
        }
    }
    g_raised.clear();
    // With no arguments the array may be null, so the position has to be checked before the array
    // is read.
    EXPECT_EQ(Arg_GetInt32(nullptr, 0, 0), 0);
    EXPECT_EQ(g_raised.at(0), "test_builtin argument 1 missing (the call has 0 arguments)");
    // The last argument itself is there.
    EXPECT_EQ(Arg_GetReal(args, 2, 1), 6.0);
}

TEST_F(Arguments, AnErrorThatThrowsLeavesTheGetterAndRestoresTheName)
{
    Value_SetErrorHandler(nullptr);  // the default throws
    RValue arg = Str("true");
    {
        CurrentBuiltinNameScope inner("inner_builtin");
        // The value is at index 0 of a one-element call, hence "argument 1", and the message takes
        // the innermost scope's name.
        const std::string text = RaisedText([&] { Arg_GetBool(&arg, 1, 0); });
        EXPECT_EQ(text, "inner_builtin argument 1 incorrect type (string) expecting a Boolean (KXGB)");
    }
    // The inner scope has ended at the brace above, so the fixture's name must be current again.
    EXPECT_STREQ(g_CurrentBuiltinName, "test_builtin");
    RValue_Release(&arg);
}

TEST_F(Arguments, ConvertedTextsStayValidUntilTheReset)
{
    // The arena's block is filled to its last bytes, however large earlier tests left it (it
    // never shrinks), so that the converted texts after the first make it grow: the texts in the
    // block it outgrew must stay where they are. Filling, not a count scaled to the block, keeps
    // a run in one process from growing the arena by a factor at every repetition.
    const size_t start = Code_TempStringCapacity();
    // Keeps the subtraction below from wrapping around, as size_t is unsigned, and leaves a
    // request of more than 8 bytes.
    ASSERT_GT(start, 16u);
    // Leaves at most 8 bytes of the block free. The first text, "0.25" with its terminator, takes
    // 5 and still fits; the next one needs 5 more and forces the growth.
    const char* const block = Code_TempStringAlloc(start - 8);
    ASSERT_NE(block, nullptr);
    constexpr int kCount = 400;
    std::vector<RValue> args;
    // The fraction 0.25 is exact in binary and in two decimals, so the text of element i is known
    // to be "i.25" and differs from the others.
    for (int i = 0; i < kCount; ++i) args.push_back(Real(i + 0.25));
    std::vector<const char*> texts;
    for (int i = 0; i < kCount; ++i) texts.push_back(Arg_GetString(args.data(), kCount, i));
    // The filling allocation came first after the reset, so its address is taken as the start of
    // the block and start as its size.
    const auto inBlock = [&](const char* text) { return text >= block && text < block + start; };
    EXPECT_TRUE(inBlock(texts.front()));
    EXPECT_FALSE(inBlock(texts.back()));
    // Compared only after the last conversion, so a text that a later growth moved or overwrote
    // would be noticed.
    for (int i = 0; i < kCount; ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%d.25", i);
        ASSERT_STREQ(texts[i], expected) << i;
    }
    // Texts of string arguments are the records' own.
    RValue s = Str("own");
    // Compares addresses, not contents: the string is handed out without a copy, so the pointer is
    // good only while the argument still holds its string.
    EXPECT_EQ(Arg_GetString(&s, 1, 0), RValue_GetStringPtr(&s));
    RValue_Release(&s);
}

TEST_F(Arguments, AStructBecomesTextThroughItsToString)
{
    // Static because the hooks are plain function pointers: a lambda converted to one cannot
    // capture a local, but it can name a static.
    static KXObjectBase* method;
    method = NewFunctionObject();
    g_ValueHooks.getVariable = [](KXObjectBase*, const char* name, RValue* result) {
        // Answers for the one name the conversion has to ask for; another name finds an unset
        // value.
        if (std::strcmp(name, "toString") == 0) *result = ObjectValue(method);
        else RValue_InitUnset(result);
    };
    // Gives a fixed text whatever it is called with, so the test shows that the method's result is
    // used and not what a method computes.
    g_ValueHooks.callFunction = [](KXObjectBase*, KXObjectBase*, int32_t, RValue*, RValue* result) {
        RValue_InitString(result, "P(1,2)");
    };
    RValue arg = Struct(NewStruct());
    EXPECT_STREQ(Arg_GetString(&arg, 1, 0), "P(1,2)");
    EXPECT_TRUE(g_raised.empty());
}

TEST(StringToNumber, FollowsTheStringGrammar)
{
    // The kind picks the field that is compared: wide for VALUE_INT64, real otherwise.
    struct Row {
        const char* text;
        bool wideHex;
        uint32_t kind;
        double real;
        int64_t wide;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Hex texts become reals while they fit in 32 bits: 0x1f gives 31, but 0x80000000 is one past
    // INT32_MAX and comes back as a 64-bit integer. With wideHex even 0x10 does. The literals are
    // split after the escapes because a hex escape takes in as many hex digits as follow, so the
    // digits 42 would become part of it.
    const Row rows[] = {
        {"", false, VALUE_REAL, 0, 0},
        {" \t\n", false, VALUE_REAL, 0, 0},
        {"\xC2\xA0" "42" "\xE2\x80\xA8", false, VALUE_REAL, 42, 0},  // no-break space and line separator
        {"\xE3\x80\x80" "42", false, VALUE_REAL, nan, 0},         // wider white space needs the Unicode table
        {"0x1f", false, VALUE_REAL, 31, 0},
        {"0X", false, VALUE_REAL, nan, 0},
        {"0x1g", false, VALUE_REAL, nan, 0},
        {"0x80000000", false, VALUE_INT64, 0, 0x80000000LL},
        {"0x10", true, VALUE_INT64, 0, 16},
        {"0xFFFFFFFFFFFFFFFF", false, VALUE_REAL, -1, 0},  // wraps to 64 bits, then in range
        {"Infinity", false, VALUE_REAL, inf, 0},
        {"-Infinity ", false, VALUE_REAL, -inf, 0},
        {"+Infinity", false, VALUE_REAL, inf, 0},
        {"Inf", false, VALUE_REAL, nan, 0},
        {"-2.5e1", false, VALUE_REAL, -25, 0},
        {".5", false, VALUE_REAL, 0.5, 0},
        {"5.", false, VALUE_REAL, 5, 0},
        {"1,5", false, VALUE_REAL, nan, 0},
        {"-", false, VALUE_REAL, nan, 0},
        {"abc", false, VALUE_REAL, nan, 0},
    };
    for (const Row& r : rows) {
        RValue v;
        Value_StringToNumber(r.text, r.wideHex, &v);
        ASSERT_EQ(v.Kind(), r.kind) << r.text;
        if (r.kind == VALUE_INT64) {
            // NaN compares unequal to itself, so rows expecting it need the isnan branch below
            // instead of a plain comparison.
            EXPECT_EQ(v.v64, r.wide) << r.text;
        } else if (std::isnan(r.real)) {
            EXPECT_TRUE(std::isnan(v.val)) << r.text;
        } else {
            EXPECT_EQ(v.val, r.real) << r.text;
        }
    }
    // Supplies the wider white space test for U+3000, whose UTF-8 form is E3 80 80. Without it the
    // same text gave NaN in the table above.
    Value_SetWhiteSpaceTest([](uint32_t cp) { return cp == 0x3000; });
    RValue v;
    Value_StringToNumber("\xE3\x80\x80" "42", false, &v);
    // The test function is a global setting, so it is taken out before the check; the table's row
    // for this text relies on there being none.
    Value_SetWhiteSpaceTest(nullptr);
    EXPECT_EQ(v.val, 42);
}

}  // namespace
