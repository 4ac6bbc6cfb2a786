// Loose and strict equality and the relational comparison, and the date arithmetic.
#include "JSTestSupport.h"

#include <cmath>

#include "jsrt/Comparison.h"
#include "jsrt/DateMath.h"

namespace {

// Runs the equality, ordering and date routines against expected results. The comparison tests are
// table-driven: each row spells its operands as short texts, V turns them into runtime values, and
// the routine's answer is checked against the row. SetUp builds the objects that those texts can
// name, so it must run before V; V also records what it makes in m_made, which TearDown releases.
// The date tests need no fixture, as they pass plain doubles and compare days, milliseconds and
// years.
class ComparisonTest : public JSRoutineTest {
protected:
    void TearDown() override
    {
        // The values go first, while the runtime that the base TearDown ends is still up.
        for (RValue& v : m_made) RValue_Release(&v);
        JSRoutineTest::TearDown();
    }
    // Values the cases name: numbers, texts in quotes, and the words below.
    RValue V(const std::string& text)
    {
        RValue v;
        // The order of the tests matters. Whole words are matched first, then the suffixes i and L
        // choose a 32-bit or 64-bit integer, then a leading quote makes a string, and the rest is
        // read as a real. A quoted text cannot be taken for an integer, because its last character
        // is the closing quote: '5' is a string, 5i an Int32, 5 a real. The text must not be
        // empty, since back() reads its last character; an empty string operand is written as two
        // quotes.
        if (text == "undefined") v = Value_Undefined();
        else if (text == "null") v = Null();
        else if (text == "true" || text == "false") v = Bool(text == "true");
        else if (text == "NaN") v = Value_Real(std::nan(""));
        else if (text == "Infinity") v = Value_Real(HUGE_VAL);
        else if (text == "-Infinity") v = Value_Real(-HUGE_VAL);
        else if (text == "-0") v = Value_Real(-0.0);
        else if (text == "obj") v = Obj(m_object);
        else if (text == "other") v = Obj(m_other);
        else if (text == "five") v = Obj(m_five);
        else if (text == "array") v = m_array;
        else if (text.back() == 'i') v = Int32(std::stoi(text));
        else if (text.back() == 'L') v = Int64(std::stoll(text));
        else if (text.front() == '\'') v = Str(text.substr(1, text.size() - 2).c_str());
        else v = Value_Real(std::stod(text));
        m_made.push_back(v);
        return v;
    }
    void SetUp() override
    {
        JSRoutineTest::SetUp();
        m_object = JS_NewOrdinaryObject();
        m_other = JS_NewOrdinaryObject();
        m_five = JS_NewOrdinaryObject();
        // Gives this object a primitive value of 5, so that comparing it shows whether an operand
        // was converted: five == 5 holds loosely but not strictly, and five < 6 holds.
        m_five->AddObject("valueOf", JS_CreateNativeFunction(Five, 0, false), RVF_DEFAULT);
        m_array = ArrayValue();
    }
    static void Five(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, 5); }

    KXObjectBase* m_object = nullptr;
    KXObjectBase* m_other = nullptr;
    KXObjectBase* m_five = nullptr;
    RValue m_array{};
    // Holds a copy of each value V returned, so the tests use their operands without releasing
    // them.
    std::vector<RValue> m_made;
};

TEST_F(ComparisonTest, EqualityLooseAndStrict)
{
    struct Case {
        const char* x;
        const char* y;
        bool loose;
        bool strict;
    };
    // Some rows differ from what plain JavaScript gives. A boolean and a number of equal value are
    // strictly equal (true and 1), an array value does not equal even itself, and integer operands
    // such as 5i and 5 are equal strictly but not loosely.
    const Case cases[] = {
        {"null", "undefined", true, false},   {"undefined", "null", true, false},  {"null", "0", false, false},
        {"undefined", "false", false, false}, {"'1'", "1", true, false},          {"true", "'1'", true, false},
        {"1", "true", true, true},            {"true", "1", true, true},          {"NaN", "NaN", false, false},
        {"0", "-0", true, true},              {"'ab'", "'ab'", true, true},       {"'ab'", "'abc'", false, false},
        {"obj", "obj", true, true},           {"obj", "other", false, false},     {"array", "array", false, false},
        {"five", "5", true, false},           {"5", "five", true, false},         {"5i", "5", false, true},
        {"5", "5i", false, true},             {"5L", "5i", false, true},          {"5i", "5i", false, true},
        {"'5'", "5i", false, false},          {"false", "'0'", true, false},      {"null", "null", true, true},
        {"true", "true", true, true},         {"true", "false", false, false},    {"'0x10'", "16", true, false},
    };
    for (const Case& c : cases) {
        const RValue x = V(c.x);
        const RValue y = V(c.y);
        RValue r;
        // A non-zero status ends the test here, before r is read as an answer.
        ASSERT_EQ(JS_AbstractEquals(&r, &x, &y), 0) << c.x << " == " << c.y;
        EXPECT_EQ(r.val == 1.0, c.loose) << c.x << " == " << c.y;
        EXPECT_EQ(JS_StrictEquals(&x, &y), c.strict) << c.x << " === " << c.y;
    }
}

void Throws(RValue*, CInstance*, CInstance*, int32_t, RValue*) { JS_ThrowTypeError("inner"); }

TEST_F(ComparisonTest, FailedConversionsOfLooseEqualityThrowTheirSidesTypeError)
{
    // Both methods answer objects: no primitive comes of the left operand.
    KXObjectBase* stubborn = JS_NewOrdinaryObject();
    // Answers its own self, which is the object being converted, so the result is again an object
    // and the conversion has to go on to toString.
    stubborn->AddObject("valueOf", JS_CreateNativeFunction([](RValue* r, CInstance* s, CInstance*, int32_t, RValue*) {
        *r = Obj(reinterpret_cast<KXObjectBase*>(s));
    }, 0, false), RVF_DEFAULT);
    stubborn->AddObject("toString", JS_CreateNativeFunction([](RValue* r, CInstance* s, CInstance*, int32_t, RValue*) {
        *r = Obj(reinterpret_cast<KXObjectBase*>(s));
    }, 0, false), RVF_DEFAULT);
    const RValue s = Obj(stubborn);
    // A number is already primitive, so only the object operand can fail; swapping the two below
    // changes which side the message names.
    const RValue one = V("1");
    RValue r;
    EXPECT_EQ(ThrownTextOf([&] { JS_AbstractEquals(&r, &s, &one); }),
              "Unable to find a handler for exception TypeError: Failed to convert left-hand-side of == to a primitive.\n\n");
    EXPECT_EQ(ThrownTextOf([&] { JS_AbstractEquals(&r, &one, &s); }),
              "Unable to find a handler for exception TypeError: Failed to convert right-hand-side of == to a primitive.\n\n");
    EXPECT_EQ(ThrownTextOf([&] { JS_RelationalCompare(&r, &one, &s, true); }),
              "Unable to find a handler for exception TypeError: Comparison failed to convert left argument to primitive value.\n\n");
    // A conversion whose method throws reports that exception, not a new TypeError.
    KXObjectBase* throwing = JS_NewOrdinaryObject();
    // No toString is needed here: the exception from valueOf ends the conversion before another
    // method matters.
    throwing->AddObject("valueOf", JS_CreateNativeFunction(Throws, 0, false), RVF_DEFAULT);
    const RValue t = Obj(throwing);
    EXPECT_EQ(ThrownTextOf([&] { JS_AbstractEquals(&r, &t, &one); }), "Unable to find a handler for exception TypeError: inner\n\n");
}

TEST_F(ComparisonTest, RelationalComparisonsOfTheFourOperators)
{
    struct Case {
        const char* x;
        const char* y;
        const char* lt;  // x < y, x > y, x <= y, x >= y as the compare instruction makes them
        const char* gt;
        const char* le;
        const char* ge;
    };
    const Case cases[] = {
        {"'ab'", "'abc'", "1", "0", "1", "0"},
        {"'abc'", "'ab'", "0", "1", "0", "1"},
        {"''", "''", "0", "0", "1", "1"},
        {"'a'", "''", "0", "1", "0", "1"},
        {"'abc'", "'abd'", "1", "0", "1", "0"},
        {"'\xF0\x9F\x98\x80'", "'\xEF\xBD\x81'", "0", "1", "0", "1"},  // by code point: beyond U+FFFF sorts last
        {"NaN", "1", "0", "0", "0", "0"},
        {"1", "NaN", "0", "0", "0", "0"},
        {"-Infinity", "Infinity", "1", "0", "1", "0"},
        {"Infinity", "Infinity", "0", "0", "1", "1"},
        {"0", "-0", "0", "0", "1", "1"},
        {"five", "6", "1", "0", "1", "0"},
        {"'10'", "9", "0", "1", "0", "1"},
        {"'10'", "'9'", "1", "0", "1", "0"},
        {"null", "1", "1", "0", "1", "0"},
        {"undefined", "1", "0", "0", "0", "0"},
    };
    // One routine serves all four operators, since it only answers whether a < b. An undefined
    // answer means the operands have no order, as with NaN, and must give "0" before trueWhenOne
    // is applied; otherwise the negated forms <= and >= would come out true for NaN.
    auto compare = [&](const RValue& a, const RValue& b, bool leftFirst, bool trueWhenOne) {
        RValue r;
        EXPECT_EQ(JS_RelationalCompare(&r, &a, &b, leftFirst), 0);
        if (r.Kind() == VALUE_UNDEFINED) return std::string("0");
        return std::string(((r.val == 1.0) == trueWhenOne) ? "1" : "0");
    };
    for (const Case& c : cases) {
        const RValue x = V(c.x);
        const RValue y = V(c.y);
        EXPECT_EQ(compare(x, y, true, true), c.lt) << c.x << " < " << c.y;
        // x > y is asked as y < x. The operands are swapped, so leftFirst is false to keep x the
        // first one converted.
        EXPECT_EQ(compare(y, x, false, true), c.gt) << c.x << " > " << c.y;
        // x <= y is the negation of y < x. For 'ab' and 'abc', 'abc' < 'ab' answers 0, which
        // equals trueWhenOne being false, so the result is "1".
        EXPECT_EQ(compare(y, x, false, false), c.le) << c.x << " <= " << c.y;
        EXPECT_EQ(compare(x, y, true, false), c.ge) << c.x << " >= " << c.y;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(DateMath, YearsMonthsAndDays)
{
    EXPECT_EQ(Date_YearFromTime(0), 1970);
    EXPECT_EQ(Date_YearFromTime(31536000000.0), 1971);
    // One millisecond before the epoch belongs to the previous year, so negative times must round
    // down rather than toward zero.
    EXPECT_EQ(Date_YearFromTime(-1), 1969);
    // Months count from 0, so this is 1 March 1972: 730 days for 1970 and 1971, 31 for January and
    // 29 for the leap February make 790.
    EXPECT_EQ(Date_MakeDay(1972, 2, 1), 790);
    EXPECT_EQ(Date_MakeDay(2020, 10, 1), 18567);   // 1 November 2020
    EXPECT_EQ(Date_MakeDay(2020, -1, 1), 18231);   // 1 December 2019
    EXPECT_EQ(Date_MakeDay(2020, 12, 1), 18628);   // 1 January 2021
    const double leapDay = Date_MakeDate(Date_MakeDay(2000, 1, 29), 0);
    EXPECT_EQ(Date_MonthFromTime(leapDay), 1);
    EXPECT_EQ(Date_DateFromTime(leapDay), 29);
    const double newYearsEve = Date_MakeDate(Date_MakeDay(2019, 11, 31), Date_MakeTime(23, 59, 59, 999));
    EXPECT_EQ(Date_YearFromTime(newYearsEve), 2019);
    EXPECT_EQ(Date_MonthFromTime(newYearsEve), 11);
    EXPECT_EQ(Date_DateFromTime(newYearsEve), 31);
    // A century year is a leap year only when 400 divides it, which separates 1900 from 2000.
    EXPECT_EQ(Date_DaysInYear(1900), 365);
    EXPECT_EQ(Date_DaysInYear(2000), 366);
    EXPECT_EQ(Date_DaysInYear(2023), 365);
    // Every day of a leap year and a common one goes back to its month and date.
    for (double year : {2024.0, 2023.0}) {
        for (int month = 0; month < 12; ++month) {
            // Steps of 9 visit the dates 1, 10, 19 and 28, which exist in every month.
            for (int date = 1; date <= 28; date += 9) {
                const double t = Date_MakeDate(Date_MakeDay(year, month, date), 0);
                EXPECT_EQ(Date_MonthFromTime(t), month);
                EXPECT_EQ(Date_DateFromTime(t), date);
            }
        }
    }
}

TEST(DateMath, TimeCompositionAndClipping)
{
    // 3600000 + 120000 + 3000 + 4: the fraction of the milliseconds is dropped.
    EXPECT_EQ(Date_MakeTime(1, 2, 3, 4.9), 3723004);
    EXPECT_TRUE(std::isnan(Date_MakeTime(1, HUGE_VAL, 0, 0)));
    EXPECT_TRUE(std::isnan(Date_MakeDay(std::nan(""), 0, 1)));
    EXPECT_TRUE(std::isnan(Date_MakeDate(1, HUGE_VAL)));
    // The limit itself is still a valid time; one millisecond more gives NaN.
    EXPECT_EQ(Date_TimeClip(8.64e15), 8.64e15);
    EXPECT_TRUE(std::isnan(Date_TimeClip(8.64e15 + 1)));
    // Rounds down, where truncation would give -1.
    EXPECT_EQ(Date_TimeClip(-1.5), -2);
    // Times far beyond the clip range answer at once instead of counting years one by one.
    EXPECT_GT(Date_YearFromTime(1e300), 1e280);
    EXPECT_TRUE(std::isnan(Date_YearFromTime(HUGE_VAL)));
    EXPECT_TRUE(std::isnan(Date_MonthFromTime(std::nan(""))));
}

}  // namespace
