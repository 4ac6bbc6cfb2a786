// Runtime text: UTF-16 copies, units by index, ranges back to UTF-8, the growable text buffer
// and the text form of plain structs.
#include "JSTestSupport.h"

namespace {

// Checks text at the level of single UTF-16 units, with UTF-8 literals written as byte escapes so
// that the input is exact. Units shows a whole converted string at once; the later tests read
// units by index, turn ranges back into bytes, grow a buffer and print structs. The struct tests
// need the runtime fixture, while the plain text tests run without it.
std::vector<uint16_t> Units(const char* text)
{
    const C_UTF16String s(text);
    return std::vector<uint16_t>(s.units, s.units + s.length);
}

TEST(RuntimeText, Utf16CopiesCountUnitsPerCodePoint)
{
    EXPECT_EQ(Units("A"), (std::vector<uint16_t>{0x41}));
    EXPECT_EQ(Units("\xD0\x94"), (std::vector<uint16_t>{0x414}));
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the high unit 0xD83D and its
    // lower ten, 0x200, the low unit 0xDE00.
    EXPECT_EQ(Units("\xF0\x9F\x98\x80"), (std::vector<uint16_t>{0xD83D, 0xDE00}));
    EXPECT_EQ(Units(""), std::vector<uint16_t>{});
    // A sequence cut short by the end of the text ends the text: nothing past the zero is read.
    EXPECT_EQ(Units("a\xE2\x82"), (std::vector<uint16_t>{0x61}));
    EXPECT_EQ(Units("a\xF0"), (std::vector<uint16_t>{0x61}));
}

TEST(RuntimeText, UnitsByIndexWalkSurrogatePairs)
{
    RValue text = Str("a\xF0\x9F\x98\x80" "b");
    const int32_t expected[] = {0x61, 0xD83D, 0xDE00, 0x62, 0};
    // The emoji takes indices 1 and 2, so "b" is at 3. Index 4 is past the end and reads 0, as do
    // a negative index and a value that is no string.
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(JS_UTF16UnitAt(&text, i), expected[i]) << i;
    EXPECT_EQ(JS_UTF16UnitAt(&text, -1), 0);
    RValue_Release(&text);
    const RValue number = Value_Real(3);
    EXPECT_EQ(JS_UTF16UnitAt(&number, 0), 0);
}

TEST(RuntimeText, RangesReencodeAndCutToTheString)
{
    const C_UTF16String s("x\xF0\x9F\x98\x80y");
    // Both numbers count UTF-16 units. A negative first moves to 0 with the count kept, so -2 and
    // 1 still give "x"; a count that runs over is cut at the end.
    struct Case {
        int32_t first, count;
        const char* bytes;
    };
    const Case cases[] = {
        {0, 4, "x\xF0\x9F\x98\x80y"},
        {1, 2, "\xF0\x9F\x98\x80"},
        {0, 2, "x\xED\xA0\xBD"},  // a range that cuts the pair after its high unit: the lone surrogate in 3 bytes
        {2, 1, "\xED\xB8\x80"},    // a low surrogate alone
        {3, 9, "y"},
        {-2, 1, "x"},
        {7, 3, ""},
    };
    for (const Case& c : cases) {
        RValue out = Value_Undefined();
        C_UTF16String_RangeToValue(&s, &out, c.first, c.count);
        EXPECT_EQ(TextOf(out), c.bytes) << c.first << "," << c.count;
        RValue_Release(&out);
    }
}

TEST(RuntimeText, StringBufferGrowsByHalves)
{
    StringBuffer b;
    EXPECT_EQ(b.text, nullptr);
    b.Reserve(3);
    // (0 + 3) x 3/2 is 4.5, cut to 4.
    EXPECT_EQ(b.capacity, 4);
    b.Append("ab");
    EXPECT_EQ(b.length, 2);
    b.Reserve(11);
    EXPECT_EQ(b.capacity, 19);  // 4 x 3/2 = 6 is too small: (2 + 11) x 3/2
    // A null text adds nothing.
    b.Append(nullptr);
    b.Append("cdefghijklm");
    EXPECT_STREQ(b.Text(), "abcdefghijklm");
    EXPECT_EQ(b.text[b.length], '\0');
    // The length stays below the capacity because the closing zero needs a place too.
    EXPECT_LT(b.length, b.capacity);
}

class StructTextTest : public JSRoutineTest {};

TEST_F(StructTextTest, AppendingValuesUsesTheirTextFormAndRefusesUndefined)
{
    StringBuffer b;
    const RValue values[] = {Value_Real(2.5), Value_Real(3), Bool(true)};
    for (const RValue& v : values) b.AppendValue(&v);
    // 2.5 is written with two decimals as "2.50", 3 without any, and true as "1".
    EXPECT_STREQ(b.Text(), "2.5031");
    const RValue undefined = Value_Undefined();
    EXPECT_EQ(ThrownTextOf([&] { b.AppendValue(&undefined); }), "unable to add undefined to a string");
    // The refused value leaves the earlier text as it was.
    EXPECT_STREQ(b.Text(), "2.5031");
}

TEST_F(StructTextTest, StructsListTheirMembersAndShowCyclesAsWarnings)
{
    RValue s = Value_Undefined();
    KXObjectBase* object = RValue_NewStruct(&s);
    object->AddReal("a", 1, RVF_DEFAULT);
    RValue x = Str("x");
    object->AddRValue("b", &x, RVF_DEFAULT);
    RValue_Release(&x);
    RValue undefined = Value_Undefined();
    object->AddRValue("u", &undefined, RVF_DEFAULT);
    // The struct now contains itself, so printing it must stop at this member.
    object->AddObject("self", object, RVF_DEFAULT);
    RValue text = Value_Undefined();
    JS_StructToString(&text, reinterpret_cast<CInstance*>(object), nullptr, 0, nullptr);
    const std::string shown = TextOf(text);
    RValue_Release(&text);
    EXPECT_EQ(shown.substr(0, 2), "{ ");
    EXPECT_EQ(shown.substr(shown.size() - 2), " }");
    for (const char* member : {"a : 1", "b : x", "u : undefined", "self : \"Warning: recursive struct found\""})
        EXPECT_NE(shown.find(member), std::string::npos) << member << " in " << shown;
    // The visit mark is back at 0, so the second printing below does not take the outer struct for
    // a cycle.
    EXPECT_EQ(object->m_visited, 0u);
    // The text form of the value (what show_debug_message prints) reaches the same routine.
    ValueTextBuffer form;
    RValue_AppendText(&form, &s);
    EXPECT_EQ(std::string(form.Text()), shown);
}

TEST_F(StructTextTest, DeeplyNestedStructsEndInTheWarningInsteadOfTheStack)
{
    RValue head = Value_Undefined();
    KXObjectBase* node = RValue_NewStruct(&head);
    for (int i = 0; i < 20000; ++i) {
        RValue next = Value_Undefined();
        KXObjectBase* child = RValue_NewStruct(&next);
        node->AddObject("n", child, RVF_DEFAULT);
        node = child;
    }
    ValueTextBuffer form;
    RValue_AppendText(&form, &head);
    const std::string shown = form.Text();
    EXPECT_NE(shown.find("Warning: recursive struct found"), std::string::npos);
    // A printed level takes at least the 8 characters of "{ n : " and " }", so fewer than 2500 of
    // the 20000 levels were written.
    EXPECT_LT(shown.size(), 20000u);
}

}  // namespace
