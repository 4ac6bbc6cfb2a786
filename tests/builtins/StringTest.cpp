// The string built-ins from bytecode on multi-byte UTF-8 text: positions count characters and
// never split one; searches, counts, replacements, case mapping, filters, repetition, number
// formatting and the character conversions; and the UTF-8 helpers on their own.
#include "BuiltinsTestSupport.h"

namespace {

// Most checks are rows run by RunSteps, each naming a built-in, its arguments and the expected
// outcome as text: bare digits for a number, single quotes around a string, and a leading "error:
// " for a raised error. Arguments that are results of other built-ins are made first with
// CallValue and kept with Hold, whose returned number lets later rows refer to them. The
// size-limit test inspects its results directly instead of using rows. The closing test needs no
// fixture, since it calls the UTF8_ functions on plain C strings.
class StringTest : public BuiltinsTest {};

// Positions start at 1, but the built-ins treat bad ones differently. string_char_at reads -5 as
// the first character and string_copy reads 0 as 1, while string_delete at 0 leaves the text
// alone. Past the end, string_char_at gives an empty string and string_ord_at gives -1, yet
// string_byte_at falls back to the last byte, so position 10 of "abc" gives 99.
TEST_F(StringTest, StringBuiltins)
{
    // Some rows pin rules that are easy to break. The number 12.5 has length 5 because it becomes
    // "12.50". Writing byte 0 at position 2 of "abc" ends the text there, leaving 'a'.
    // string_pos_ext looks strictly after its start, so "a" in "aaa" from 1 gives 2, while
    // string_last_pos_ext includes its start. string_count counts overlapping matches, 3 for "aa"
    // in "aaaa", whereas replacement resumes after each match, turning "aaa" into 'ba'. For chr,
    // -191 wraps by 256 to 65, which is 'A'.
    RunSteps({
        // lengths and single characters
        {"string_length", {S("héllo")}, "5"},
        {"string_byte_length", {S("héllo")}, "6"},
        {"string_length", {S("日本語")}, "3"},
        {"string_length", {R(12.5)}, "5"},
        {"string_char_at", {S("héllo"), R(2)}, "'é'"},
        {"string_char_at", {S("abc"), R(0)}, "'a'"},
        {"string_char_at", {S("abc"), R(-5)}, "'a'"},
        {"string_char_at", {S("abc"), R(4)}, "''"},
        {"string_char_at", {S("日本語"), R(3)}, "'語'"},
        {"string_ord_at", {S("héllo"), R(2)}, "233"},
        {"string_ord_at", {S("abc"), R(9)}, "-1"},
        {"ord", {S("")}, "0"},
        {"ord", {S("€uro")}, "8364"},
        {"string_byte_at", {S("abc"), R(10)}, "99"},
        {"string_byte_at", {S("é"), R(1)}, "195"},
        {"string_byte_at", {S("é"), R(2)}, "169"},
        {"string_byte_at", {S(""), R(1)}, "0"},
        {"string_set_byte_at", {S("abc"), R(1), R(65)}, "'Abc'"},
        {"string_set_byte_at", {S("abc"), R(2), R(0)}, "'a'"},
        {"string_set_byte_at", {R(123), R(4), R(65)}, "error: string_set_byte_at : index beyond end of string"},
        // copying, deleting, inserting
        {"string_copy", {S("hello"), R(0), R(2)}, "'he'"},
        {"string_copy", {S("hello"), R(4), R(10)}, "'lo'"},
        {"string_copy", {S("hello"), R(9), R(2)}, "''"},
        {"string_copy", {S("日本語テキスト"), R(2), R(3)}, "'本語テ'"},
        {"string_copy", {S("héllo"), R(2), R(-1)}, "''"},
        {"string_delete", {S("hello"), R(2), R(2)}, "'hlo'"},
        {"string_delete", {S("hello"), R(6), R(1)}, "'hello'"},
        {"string_delete", {S("hello"), R(2), R(0)}, "'hello'"},
        {"string_delete", {S("hello"), R(0), R(2)}, "'hello'"},
        {"string_delete", {S("añob"), R(2), R(1)}, "'aob'"},
        {"string_delete", {S("日本語"), R(2), R(99)}, "'日'"},
        {"string_insert", {S("XY"), S("abc"), R(0)}, "'XYabc'"},
        {"string_insert", {S("XY"), S("abc"), R(99)}, "'abcXY'"},
        {"string_insert", {S("é"), S("日本"), R(2)}, "'日é本'"},
        // searching
        {"string_pos", {S(""), S("abc")}, "0"},
        {"string_pos", {S("c"), S("abc")}, "3"},
        {"string_pos", {S("語"), S("日本語")}, "3"},
        {"string_pos", {S("x"), S("")}, "0"},
        {"string_pos_ext", {S("a"), S("aaa"), R(1)}, "2"},
        {"string_pos_ext", {S("a"), S("aaa"), R(-1)}, "0"},
        {"string_pos_ext", {S("本"), S("日本日本"), R(2)}, "4"},
        {"string_pos_ext", {S(""), S("abc"), R(1)}, "2"},
        {"string_pos_ext", {S(""), S("abc"), R(3)}, "0"},
        {"string_last_pos", {S("a"), S("abca")}, "4"},
        {"string_last_pos", {S("日"), S("日本日本")}, "3"},
        {"string_last_pos", {S(""), S("ab")}, "2"},
        {"string_last_pos", {S("a"), S("")}, "0"},
        {"string_last_pos_ext", {S("a"), S("abca"), R(2)}, "1"},
        {"string_last_pos_ext", {S("abc"), S("ab"), R(5)}, "0"},
        {"string_last_pos_ext", {S("本"), S("日本日本"), R(2)}, "2"},
        {"string_count", {S("aa"), S("aaaa")}, "3"},
        {"string_count", {S("é"), S("éé")}, "2"},
        {"string_count", {S(""), S("abc")}, "3"},
        {"string_count", {S("x"), S("")}, "0"},
        // replacing: the first or every match, never overlapping
        {"string_replace", {S("aaa"), S("a"), S("b")}, "'baa'"},
        {"string_replace_all", {S("aaa"), S("aa"), S("b")}, "'ba'"},
        {"string_replace_all", {S("abc"), S(""), S("x")}, "'abc'"},
        {"string_replace_all", {S(""), S("a"), S("x")}, "''"},
        {"string_replace_all", {S("日本日本"), S("本"), S("x")}, "'日x日x'"},
        {"string_replace", {S("éé"), S("é"), S("")}, "'é'"},
        // case and filters
        {"string_upper", {S("éa語z")}, "'ÉA語Z'"},
        {"string_lower", {S("ÀÉÎ-Q")}, "'àéî-q'"},
        {"string_letters", {S("a1é2B")}, "'aB'"},
        {"string_digits", {S("a1é2B")}, "'12'"},
        {"string_lettersdigits", {S("a1é2B!")}, "'a12B'"},
        // repetition and the line-break form
        {"string_repeat", {S("é"), R(3)}, "'ééé'"},
        {"string_repeat", {S("ab"), R(0)}, "''"},
        {"string_repeat", {R(7), R(2)}, "'77'"},
        {"string_hash_to_newline", {S("a#b\\#c")}, "'a\r\nb\\#c'"},
        {"string_hash_to_newline", {R(5)}, "'5'"},
        // number formatting
        {"string_format", {R(3.14159), R(3), R(2)}, "'  3.14'"},
        {"string_format", {R(7), R(0), R(0)}, "'7'"},
        {"string_format", {S("x"), R(5), R(5)}, "'x'"},
        {"string_format", {R(-2.5), R(-4), R(1)}, "'-2.5'"},
        // characters from numbers
        {"chr", {R(0)}, "''"},
        {"chr", {R(233)}, "'é'"},
        {"chr", {R(-191)}, "'A'"},
        {"ansi_char", {R(65)}, "'A'"},
        {"ansi_char", {R(0)}, "''"},
    });
}

// Malformed text must still be measured and copied without failing. In "a\xE2\x82" the byte E2
// announces three bytes but only two remain, so they count as one character and the length is 2.
TEST_F(StringTest, CharactersBeyondTheBasicPlaneAndCutOrInvalidText)
{
    // 0x1F600 is 128512, the value string_ord_at must give back, and it takes four bytes in UTF-8.
    RValue emoji = CallValue("chr", {R(0x1F600)});
    const int32_t e = Hold(emoji);
    // Unlike chr(233), which gives the two-byte é, this yields the single byte E9. In UTF-8 that
    // byte opens a three-byte sequence, so the held text is cut short by its own end.
    RValue byte = CallValue("ansi_char", {R(233)});
    const int32_t b = Hold(byte);
    RunSteps({
        {"string_length", {A::H(e)}, "1"},
        {"string_byte_length", {A::H(e)}, "4"},
        {"string_ord_at", {A::H(e), R(1)}, "128512"},
        {"string_byte_length", {A::H(b)}, "1"},
        // A stray lead byte cut by the end is one character, and nothing is read past the end.
        {"string_length", {A::H(b)}, "1"},
        {"string_length", {S("a\xE2\x82")}, "2"},
        {"string_char_at", {S("a\xE2\x82"), R(3)}, "''"},
        {"string_copy", {S("\xF0\x9F"), R(1), R(5)}, "'\xF0\x9F'"},
        // A continuation byte leads a character of its own.
        {"string_length", {S("\x80\x80x")}, "2"},
    });
}

// The repeat would need 7 digits times 2,000,000,000, or 14 billion bytes, more than a 32-bit size
// can express. Searching with rfind from position 0 matches only at the start, so the result must
// begin with "error: ".
TEST_F(StringTest, HugeCountsAndWidthsAreRefusedOrCut)
{
    // A repeat no string record can hold raises the allocation error instead of allocating.
    EXPECT_NE(Call("string_repeat", {R(1234567), R(2000000000)}).rfind("error: ", 0), std::string::npos);
    // Fields wider than the 255-byte text are cut to it.
    EXPECT_EQ(Real("string_byte_length", {A::H(Hold(CallValue("string_format", {R(1), R(1e9), R(0)})))}), 255);
}

// Encoding and decoding take the address of the caller's pointer and move it past the character
// handled, so repeated calls walk the text.
TEST(Utf8Helpers, WalkByCodePoint)
{
    // The zero fill guarantees a terminator after the three encoded bytes, which EXPECT_STREQ
    // needs.
    char buffer[8] = {};
    char* cursor = buffer;
    UTF8_EncodeChar(&cursor, 0x20AC);
    EXPECT_EQ(cursor - buffer, 3);
    EXPECT_STREQ(buffer, "€");
    const char* text = "é€";
    const char* p = text;
    EXPECT_EQ(UTF8_DecodeChar(&p), 0xE9u);
    EXPECT_EQ(UTF8_DecodeChar(&p), 0x20ACu);
    EXPECT_EQ(UTF8_DecodeChar(&p), 0u);
    // é takes two bytes and € three, so 5 is the terminator's offset. The third decode returned 0
    // without stepping over it, so a further call would not run past the text.
    EXPECT_EQ(p, text + 5);
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 2), 0);
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 3), 'c' - 'd');
    // A text that ends first compares as if it held 0 there, giving 0 - 'c', and the count of 5
    // does not carry the comparison beyond the end.
    EXPECT_EQ(UTF8_CompareN("ab", "abc", 5), -'c');
    EXPECT_EQ(UTF8_CompareN("ab", "ab", 5), 0);
    EXPECT_STREQ(UTF8_FindSubstring("日本語", "語"), "語");
    // Even an empty text does not contain the empty string, so callers get null here rather than a
    // pointer to the terminator.
    EXPECT_EQ(UTF8_FindSubstring("", ""), nullptr);
    EXPECT_EQ(UTF8_CompareNoCase("Hello", "hELLO"), 0);
    // Case is ignored for ASCII letters but not for this accented pair, although string_upper does
    // map é to É.
    EXPECT_NE(UTF8_CompareNoCase("É", "é"), 0);
    // Either separator may match, and the one nearest the end wins. The returned pointer starts at
    // the separator itself, not after it.
    EXPECT_STREQ(UTF8_FindLastOf("a/b\\c/d", '/', '\\'), "/d");
    EXPECT_EQ(UTF8_FindLastOf("abc", '/', '\\'), nullptr);
}

}  // namespace
