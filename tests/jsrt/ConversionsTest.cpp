// Conversions: to number with the string grammar and its white space, the number text layout,
// the integer conversions, to boolean, to object, to primitive through valueOf and toString,
// radix texts.
#include "JSTestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/HookRegistry.h"
#include "value/Arguments.h"
#include "value/StringToNumber.h"

namespace {

// Exercises the runtime's value conversions by handing a value to an F_JS_* or JS_* routine and
// comparing its result, mostly as text. Most tests walk a table of cases, and NumberOf and
// TextOfNumber fold the call, the description and the release of the result into one step. The
// F_JS_* routines answer a status, 0 for a converted value and 1 for one that cannot be converted,
// while kinds they do not handle throw a text that ThrownTextOf catches. The object tests share
// g_valueOfAnswer, g_toStringAnswer and g_tried with two built-in handlers, so these must be set
// before a conversion runs.
class ConversionsTest : public JSRoutineTest {
protected:
    // A function object over a built-in handler, stored on the object under the name.
    static void Method(KXObjectBase* object, const char* name, BuiltinHandler handler)
    {
        object->AddObject(name, JS_CreateNativeFunction(handler, 0, false), RVF_DEFAULT);
    }
};

// A failed conversion comes back as "status 1" and the like, so it can never be mistaken for a
// described number. wideHex goes straight to F_JS_ToNumber.
std::string NumberOf(const RValue& v, bool wideHex = false)
{
    // The release below runs whether or not the conversion succeeded, so r has to be a valid value
    // from the start.
    RValue r = Value_Undefined();
    const int32_t status = F_JS_ToNumber(&r, &v, wideHex);
    std::string text = status != 0 ? "status " + std::to_string(status) : Describe(r);
    RValue_Release(&r);
    return text;
}

TEST_F(ConversionsTest, StringsFollowTheNumberGrammar)
{
    struct Case {
        const char* text;
        const char* number;
    };
    // Hex digits give a real while they fit: 0x1F is 16 + 15 = 31. 0x80000000 is 2^31 =
    // 2147483648, one past the largest int32, and comes back as an int64. A prefix, point or
    // exponent without digits is not a number, nor is anything left over after the number ("0x10
    // z", "1 2"), yet a text that is empty or blank gives 0.
    const Case cases[] = {
        {"  0x1F  ", "real 31"},
        {"0x", "real nan"},
        {"0xg", "real nan"},
        {"0X10", "real 16"},
        {"0x80000000", "int64 2147483648"},
        {"0x10 z", "real nan"},
        {"Infinity", "real inf"},
        {"+Infinity", "real inf"},
        {"-Infinity", "real -inf"},
        {"infinity", "real nan"},
        {"Infinit", "real nan"},
        {"-5e2", "real -500"},
        {"1 2", "real nan"},
        {" ", "real 0"},
        {"", "real 0"},
        {"\t\n 12.5 \r", "real 12.5"},
        {"\xE2\x80\xA8" "7" "\xE3\x80\x80", "real 7"},  // line separator and ideographic space
        {".5", "real 0.5"},
        {".", "real nan"},
        {"1e", "real nan"},
        {"abc", "real nan"},
    };
    for (const Case& c : cases) {
        RValue s = Str(c.text);
        EXPECT_EQ(NumberOf(s), c.number) << '"' << c.text << '"';
        RValue_Release(&s);
    }
    // With wideHex even a small hex text becomes an int64. Without it "0X10" gave "real 16" in the
    // table above.
    RValue small = Str("0x10");
    EXPECT_EQ(NumberOf(small, true), "int64 16");
    RValue_Release(&small);
}

// Above 0xA0, white space is the spacing marks, the separators and the control, format,
// surrogate and private-use code points of the Unicode table, in the runtime's own conversions
// and in the value layer's numeric texts (a built-in's text argument) once the runtime has
// started as the program starts it.
TEST_F(ConversionsTest, WhiteSpaceAboveLatin1GoesByTheUnicodeCategories)
{
    struct Case {
        const char* name;
        const char* utf8;
        // False means that the character is no part of the number and is not skipped either, so a
        // text holding it converts to NaN.
        bool white;
    };
    // The surrogate and the last row are not well-formed UTF-8, but their bits still spell a
    // number: F4 90 80 80 gives 4 * 2^18 + 16 * 2^12 = 0x110000, one past the last code point. The
    // first is expected to be judged by its category, the second to be refused.
    const Case cases[] = {
        {"U+200B zero width space (Cf)", "\xE2\x80\x8B", true},
        {"U+FEFF byte order mark (Cf)", "\xEF\xBB\xBF", true},
        {"U+00AD soft hyphen (Cf)", "\xC2\xAD", true},
        {"U+2028 line separator (Zl)", "\xE2\x80\xA8", true},
        {"U+2029 paragraph separator (Zp)", "\xE2\x80\xA9", true},
        {"U+3000 ideographic space (Zs)", "\xE3\x80\x80", true},
        {"U+1680 ogham space mark (Zs)", "\xE1\x9A\x80", true},
        {"U+0903 a spacing mark (Mc)", "\xE0\xA4\x83", true},
        {"U+D800 a surrogate (Cs)", "\xED\xA0\x80", true},
        {"U+10FFFD the last private use code point (Co)", "\xF4\x8F\xBF\xBD", true},
        {"U+0085 next line (Cc, not above 0xA0)", "\xC2\x85", false},
        {"U+00E9 a letter (Ll)", "\xC3\xA9", false},
        {"U+0300 a non-spacing mark (Mn)", "\xCC\x80", false},
        {"U+10FFFF unassigned (Cn)", "\xF4\x8F\xBF\xBF", false},
        {"U+110000 past the code points", "\xF4\x90\x80\x80", false},
    };
    for (const Case& c : cases) {
        // The character stands on both sides of the digit, so skipping it only before or only
        // after the number would still fail the row.
        const std::string around = std::string(c.utf8) + "5" + c.utf8;
        const char* number = c.white ? "real 5" : "real nan";
        RValue text = Str(around.c_str());
        EXPECT_EQ(NumberOf(text), number) << c.name;
        RValue_Release(&text);
        RValue converted;
        Value_StringToNumber(around.c_str(), false, &converted);
        EXPECT_EQ(Describe(converted), number) << c.name << ", value layer";
        RValue argument = Str(("5" + std::string(c.utf8)).c_str());
        // This takes the argument path, with the character only after the digit. The check below
        // needs std::isnan because NaN compares unequal to everything, itself included.
        const double real = Arg_GetReal(&argument, 1, 0);
        EXPECT_TRUE(c.white ? real == 5 : std::isnan(real)) << c.name << ", argument " << real;
        RValue_Release(&argument);
    }
}

// The slot on the program's hook list that the runtime's start fills.
TEST_F(ConversionsTest, TheValueLayersWhiteSpaceIsARequiredSlotTheRuntimesStartFills)
{
    // The list is asked for again on each call, because the same question is put before the stop,
    // after it and after the new start.
    const auto missing = [] {
        const std::vector<std::string> slots = Hooks_MissingRequired();
        return std::find(slots.begin(), slots.end(), "StringToNumber.whiteSpaceTest") != slots.end();
    };
    // The slot must also be on the full list. Otherwise the check that it is not missing would
    // pass for a name that no one registered.
    const std::vector<std::string> all = Hooks_AllSlots();
    EXPECT_NE(std::find(all.begin(), all.end(), "StringToNumber.whiteSpaceTest"), all.end());
    EXPECT_FALSE(missing());
    // Stopping empties the slot and starting fills it again. The restart also leaves the runtime
    // running, as the test found it.
    JS_Stop();
    EXPECT_TRUE(missing());
    JS_Start();
    EXPECT_FALSE(missing());
}

TEST_F(ConversionsTest, KindsConvertToNumbers)
{
    EXPECT_EQ(NumberOf(Bool(true)), "real 1");
    EXPECT_EQ(NumberOf(Int32(-4)), "real -4");
    // 2^40 is 1099511627776, which a double holds exactly, so the int64 loses nothing as a real.
    EXPECT_EQ(NumberOf(Int64(1ll << 40)), "real 1099511627776");
    EXPECT_EQ(NumberOf(Null()), "real 0");
    EXPECT_EQ(NumberOf(Value_Undefined()), "real nan");
    // An instance converts to the number given as its third constructor argument.
    auto* instance = new CInstance(0, 0, 100005, 0, false);
    EXPECT_EQ(NumberOf(Obj(instance)), "real 100005");
}

// Checks the status with EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return
// without a value and so cannot stand in a function that returns one.
std::string TextOfNumber(double d)
{
    RValue r;
    const RValue v = Value_Real(d);
    EXPECT_EQ(F_JS_ToString(&r, &v), 0);
    std::string text = TextOf(r);
    RValue_Release(&r);
    return text;
}

TEST_F(ConversionsTest, NumbersPrintTheirShortestRoundTripDigits)
{
    struct Case {
        double value;
        const char* text;
    };
    // The rows sit at the edges of the layout: 1e-6 is still written out while 1e-7 takes an
    // exponent, and negative zero loses its sign. 5e-324 and 1.7976931348623157e308 are the
    // smallest and largest positive doubles, where a printer with a fixed number of digits would
    // print too many or lose the value.
    const Case cases[] = {
        {0.1, "0.1"},          {-0.0, "0"},         {1e300, "1e+300"},      {1e21, "1e+21"},
        {1.5e21, "1500000000000000000000"},          {1e-6, "0.000001"},      {1e-7, "1e-7"},
        {123.456, "123.456"},  {-2.5, "-2.5"},      {5e-324, "5e-324"},      {1.7976931348623157e308, "1.7976931348623157e+308"},
        {100, "100"},          {std::nan(""), "NaN"}, {HUGE_VAL, "Infinity"}, {-HUGE_VAL, "-Infinity"},
        {0.000123, "0.000123"}, {1.25e-5, "0.0000125"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOfNumber(c.value), c.text) << c.text;
    struct Other {
        RValue value;
        const char* text;
    };
    // The other kinds have fixed words or plain digits. A vector has no text of its own and gives
    // "[[unknown]]" instead of throwing.
    const Other others[] = {{Int32(7), "7"},        {Int64(-9), "-9"},       {Value_Undefined(), "undefined"},
                            {Null(), "null"},       {Bool(false), "false"},  {OfKindValue(VALUE_VEC3), "[[unknown]]"}};
    for (const Other& o : others) {
        RValue r;
        F_JS_ToString(&r, &o.value);
        EXPECT_EQ(TextOf(r), o.text);
        RValue_Release(&r);
    }
}

TEST_F(ConversionsTest, IntegersTruncateAndWrapOnceAbove2To31)
{
    struct Case {
        double value;
        // Held as a double because the expected results leave the range of an int32, such as -3e9
        // and 2147483655.
        double int32;
        double integer;
    };
    // 4294967301 is 2^32 + 5, so one subtraction of 2^32 gives 5. 2147483648 is 2^31 itself, not
    // above it, and stays. The last row is 6442450951 - 4294967296 = 2147483655, which is still
    // above 2^31 and is not reduced again. NaN and positive infinity give 0 in both conversions.
    const Case cases[] = {
        {4294967301.0, 5, 4294967301.0},   {2147483648.0, 2147483648.0, 2147483648.0},
        {-3e9, -3e9, -3e9},                {2.7, 2, 2},
        {-2.7, -2, -2},                     {std::nan(""), 0, 0},
        {HUGE_VAL, 0, 0},                   {-0.0, 0, 0},
        {6442450944.0 + 7, 2147483655.0, 6442450951.0},  // above 2^32 + 2^31: one subtraction only
    };
    for (const Case& c : cases) {
        const RValue v = Value_Real(c.value);
        RValue r;
        ASSERT_EQ(F_JS_ToInt32(&r, &v), 0);
        EXPECT_EQ(r.val, c.int32) << c.value;
        ASSERT_EQ(F_JS_ToInteger(&r, &v), 0);
        EXPECT_EQ(r.val, c.integer) << c.value;
    }
    EXPECT_EQ(JS_ToInteger(Undef()), 0);
    // JS_ToInteger returns the number directly and keeps an infinity, where F_JS_ToInteger turned
    // the one in the table into 0. Fractions are cut toward zero, so -2.5 gives -2 and not -3.
    const RValue inf = Value_Real(-HUGE_VAL);
    EXPECT_EQ(JS_ToInteger(&inf), -HUGE_VAL);
    const RValue neg = Value_Real(-2.5);
    EXPECT_EQ(JS_ToInteger(&neg), -2);
}

TEST_F(ConversionsTest, BooleansOfEveryKind)
{
    // A string is judged by whether it is empty, not by the number it spells, so "0" is true
    // although it converts to 0.
    RValue zero = Str("0");
    RValue empty = Str("");
    EXPECT_TRUE(JS_ToBoolean(&zero));
    EXPECT_FALSE(JS_ToBoolean(&empty));
    RValue_Release(&zero);
    RValue_Release(&empty);
    const RValue nan = Value_Real(std::nan(""));
    EXPECT_FALSE(JS_ToBoolean(&nan));
    const RValue negZero = Value_Real(-0.0);
    EXPECT_FALSE(JS_ToBoolean(&negZero));
    const RValue i = Int64(0);
    EXPECT_FALSE(JS_ToBoolean(&i));
    const RValue o = Obj(JS_NewOrdinaryObject());
    EXPECT_TRUE(JS_ToBoolean(&o));
    EXPECT_FALSE(JS_ToBoolean(NullValue()));
    // A kind without a truth value throws instead of counting as false. The message carries the
    // kind's number.
    const RValue vec = OfKindValue(VALUE_VEC4);
    EXPECT_EQ(ThrownTextOf([&] { JS_ToBoolean(&vec); }), "unhandled type (8) for JS_ToBoolean");
}

// Objects whose valueOf and toString answer what the test sets.
RValue g_valueOfAnswer;
RValue g_toStringAnswer;
// Collects the names of the handlers in the order they were called, each followed by a space. It
// has to be cleared before each conversion whose order is checked.
std::string g_tried;
void ValueOf(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    g_tried += "valueOf ";
    RValue_Copy(result, &g_valueOfAnswer);
}
void ToString(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    g_tried += "toString ";
    RValue_Copy(result, &g_toStringAnswer);
}

TEST_F(ConversionsTest, ObjectsBecomePrimitivesThroughValueOfAndToStringInHintOrder)
{
    // Both objects carry the same two methods and differ in the class name "Date", so a different
    // order with no hint can only come from that.
    KXObjectBase* plain = JS_NewOrdinaryObject();
    Method(plain, "valueOf", ValueOf);
    Method(plain, "toString", ToString);
    KXObjectBase* date = JS_NewObject(g_JSObjectPrototype, "Date");
    Method(date, "valueOf", ValueOf);
    Method(date, "toString", ToString);
    g_valueOfAnswer = Value_Real(5);
    g_toStringAnswer = Value_Real(6);
    struct Case {
        KXObjectBase* object;
        int32_t hint;
        const char* tried;
        const char* result;
    };
    // With no hint the plain object tries valueOf first and the date toString first, while a given
    // hint decides for both. A hint that is none of the named ones, 7 here, works as the number
    // hint. Since each first method answers a primitive, the second is not called.
    const Case cases[] = {
        {plain, kJSHintNumber, "valueOf ", "5"}, {plain, kJSHintString, "toString ", "6"}, {plain, 7, "valueOf ", "5"},
        {plain, kJSHintNone, "valueOf ", "5"},   {date, kJSHintNone, "toString ", "6"},    {date, kJSHintNumber, "valueOf ", "5"},
    };
    for (const Case& c : cases) {
        g_tried.clear();
        RValue r = Value_Undefined();
        const RValue v = Obj(c.object);
        ASSERT_EQ(F_JS_ToPrimitive(&r, &v, c.hint), 0);
        EXPECT_EQ(g_tried, c.tried);
        EXPECT_EQ(Brief(r), c.result);
    }
    // A valueOf that answers an object falls to toString; both answering objects give status 1.
    g_valueOfAnswer = Obj(plain);
    g_tried.clear();
    RValue r = Value_Undefined();
    const RValue v = Obj(plain);
    EXPECT_EQ(F_JS_ToPrimitive(&r, &v, kJSHintNumber), 0);
    EXPECT_EQ(g_tried, "valueOf toString ");
    // Now both methods answer an object, so no primitive can be had. The number and text
    // conversions go through the same step and pass its status 1 on.
    g_toStringAnswer = Obj(plain);
    EXPECT_EQ(F_JS_ToPrimitive(&r, &v, kJSHintNumber), 1);
    EXPECT_EQ(F_JS_ToNumber(&r, &v, false), 1);
    EXPECT_EQ(F_JS_ToString(&r, &v), 1);
    // Without a valueOf, an object-returning toString leaves nothing to convert.
    KXObjectBase* onlyToString = JS_NewOrdinaryObject();
    // g_toStringAnswer still holds the plain object here, so the one method this object has
    // answers an object.
    Method(onlyToString, "toString", ToString);
    const RValue w = Obj(onlyToString);
    EXPECT_EQ(F_JS_ToPrimitive(&r, &w, kJSHintNumber), 1);
    const RValue array = ArrayValue();
    EXPECT_EQ(ThrownTextOf([&] { F_JS_ToPrimitive(&r, &array, 0); }), "unhandled type for F_JS_ToPrimitive (2)");
}

TEST_F(ConversionsTest, PrimitivesBecomeWrapperObjects)
{
    struct Case {
        RValue value;
        const char* className;
        const char* primitive;
    };
    // Not const, because each row's value is released at the end of its turn, which the string row
    // needs. An int32 is wrapped as a Number just like a real.
    Case cases[] = {{Value_Real(3), "Number", "3"}, {Int32(4), "Number", "4"}, {Str("hi"), "String", "hi"}, {Bool(true), "Boolean", "true"}};
    for (Case& c : cases) {
        RValue r = Value_Undefined();
        ASSERT_EQ(F_JS_ToObject(&r, &c.value), 0);
        ASSERT_EQ(r.Kind(), VALUE_OBJECT);
        EXPECT_STREQ(r.pObj->m_class, c.className);
        EXPECT_EQ(Prop(r.pObj, "[[PrimitiveValue]]"), c.primitive);
        RValue_Release(&c.value);
    }
    RValue r = Value_Undefined();
    // Null and undefined are refused with a status, which leaves the error to the caller. The
    // array kind below throws instead.
    EXPECT_EQ(F_JS_ToObject(&r, NullValue()), 1);
    EXPECT_EQ(F_JS_ToObject(&r, Undef()), 1);
    const RValue array = ArrayValue();
    EXPECT_EQ(ThrownTextOf([&] { F_JS_ToObject(&r, &array); }), "unhandled type (2) for F_JS_ToObject");
    // The Object-function form takes the kind word whole and leaves int64 alone.
    const RValue wide = Int64(5);
    EXPECT_EQ(ThrownTextOf([&] { F_JS_ToObjectValue(&r, &wide); }), "Calling ToObject on an unhandled type 10");
    RValue flagged = Value_Real(1);
    // Sets a bit above the kind of a real. The message prints the whole word, 0x01000000 =
    // 16777216, which shows that the bit was not masked off before the comparison.
    flagged.kind |= 0x01000000;
    EXPECT_EQ(ThrownTextOf([&] { F_JS_ToObjectValue(&r, &flagged); }), "Calling ToObject on an unhandled type 16777216");
    EXPECT_EQ(F_JS_ToObjectLimited(&r, One()), 1);
}

TEST_F(ConversionsTest, RadixTexts)
{
    char text[kJSRadixTextSize];
    struct Case {
        double value;
        int32_t radix;
        const char* digits;
    };
    // A null digits field means that only the length is checked: the text must end inside the
    // buffer.
    const Case wholes[] = {{255, 16, "ff"}, {0, 2, "0"}, {5, 2, "101"}, {35, 36, "z"}, {1e300, 36, nullptr}};
    for (const Case& c : wholes) {
        JS_NumberToRadixInteger(c.value, text, c.radix);
        if (c.digits != nullptr) EXPECT_STREQ(text, c.digits);
        else EXPECT_LT(std::strlen(text), static_cast<size_t>(kJSRadixTextSize));
    }
    // The largest double lies just below 2^1024, so it takes 1024 binary digits. The buffer must
    // hold these and the terminator.
    JS_NumberToRadixInteger(1.7976931348623157e308, text, 2);
    EXPECT_EQ(std::strlen(text), 1024u);
    // The fraction routine writes only the digits after the point: 0.5 is 1/2, the digit 1 in
    // radix 2, and 0.75 is 3/4, the digit 3 in radix 4.
    JS_NumberToRadixFraction(0.5, text, 2);
    EXPECT_STREQ(text, "1");
    JS_NumberToRadixFraction(0.75, text, 4);
    EXPECT_STREQ(text, "3");
    // 0.5 never ends in radix 3: the digits stop where the text does.
    EXPECT_EQ(JS_NumberToRadixFraction(0.5, text, 3, 64), 63);
    // The limit of 64 counts the terminator, so 63 digits are written and returned as the count,
    // and the zero takes the last place.
    EXPECT_EQ(text[63], '\0');
    EXPECT_EQ(JS_DigitValue('F', 16), 15);
    EXPECT_EQ(JS_DigitValue('g', 16), -1);
    EXPECT_TRUE(JS_IsDigitInRadix('z', 36));
    EXPECT_FALSE(JS_IsDigitInRadix('9', 8));
}

}  // namespace
