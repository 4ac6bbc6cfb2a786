// The line splitter and the measures: line breaks in every combination, wrapping at spaces,
// unspaced runs, a first character that does not fit, "#" outside layer mode, UTF-8 decoding
// and the widths and heights of texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SpriteTestSupport.h"
#include "sprite/Font.h"
#include "sprite/Text.h"
#include "support/ConsoleCapture.h"

using namespace spritetest;

namespace {

// Turns a zero-terminated array of code points back into UTF-8, so that a split line can be
// compared with a plain string literal. Three bytes is the longest form written, so the lines
// passed in must keep to code points up to 0xFFFF.
std::string Utf8(const int32_t* cp)
{
    std::string out;
    for (; *cp != 0; ++cp) {
        const uint32_t c = static_cast<uint32_t>(*cp);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For 0xE9 the lead byte is 0xC0 | 3 = 0xC3 and the next is 0x80 | 0x29 = 0xA9. The
            // shift binds tighter than the or.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // For 0x20AC the three bytes come out as 0xE2, 0x82 and 0xAC.
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Works on one font whose characters each advance 10, so a width in these tests is ten times the
// number of characters.
class TextLayoutTest : public TablesTest {
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        GameDataBuilder game = Game(1);
        game.TexturePages({BlockFont::Page(0)});
        game.Fonts({BlockFont::Spec(10)});
        ASSERT_TRUE(LoadChunk(game, "FONT", Font_Load));
        GR_Text_SetFont(0);
        // With the newer format on, "#" is ordinary text. The flag is global, so it is set again
        // before each test.
        TextRoutines_SetNewerFormat(true);
    }
    // Runs the splitter on a private, writable copy of the text and returns its lines as UTF-8.
    // The default width of -1 means no wrapping.
    static std::vector<std::string> Split(const std::string& text, int32_t width = -1)
    {
        std::vector<char> copy(text.begin(), text.end());
        // The vector is filled from the string's characters alone, so the terminator has to be
        // added by hand.
        copy.push_back('\0');
        TextLineList lines;
        GR_Text_SplitLines(copy.data(), width, &lines);
        std::vector<std::string> out;
        for (TextLine* line = lines.first; line != nullptr; line = line->next) out.push_back(Utf8(line->text));
        // The list keeps its own count, which has to agree with the number of nodes reached
        // through next.
        EXPECT_EQ(static_cast<int32_t>(out.size()), lines.count);
        return out;
    }
    using Lines = std::vector<std::string>;
};

// Each break ends a line, even an empty one, but nothing follows a final break: "\n" gives one
// empty line, "A\n" gives one line and an empty text gives none.
TEST_F(TextLayoutTest, LineBreaksEndOneLineEachAndPairsCountOnce)
{
    struct Case {
        const char* text;
        Lines lines;
    };
    const Case cases[] = {
        {"A\r\nB", {"A", "B"}},
        {"A\n\rB", {"A", "B"}},
        {"A\nB", {"A", "B"}},
        {"A\rB", {"A", "B"}},
        {"A\n\nB", {"A", "", "B"}},
        // The remembered break stays CR after the pair, so the LF after it is taken as its
        // second half again.
        {"A\r\n\nB", {"A", "B"}},
        {"A\n", {"A"}},
        {"\n", {""}},
        {"", {}},
        {"plain", {"plain"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.lines) << "\"" << c.text << "\"";
}

// The limit is inclusive: "aaa bbb" is 70 wide and stays whole at 70. A run without spaces is not
// cut, so "abcdefgh", 80 wide, overruns a limit of 35.
TEST_F(TextLayoutTest, WrappingBreaksAtSpacesAndKeepsUnspacedRunsWhole)
{
    struct Case {
        const char* text;
        int32_t width;
        Lines lines;
    };
    const Case cases[] = {
        // "aaa b" is 50 wide: the line breaks at the space, which neither line keeps.
        {"aaa bbb", 45, {"aaa", "bbb"}},
        {"aaa bbb", 70, {"aaa bbb"}},
        {"abcdefgh ij", 35, {"abcdefgh", "ij"}},
        {"ab cd\nef", 100, {"ab cd", "ef"}},
        {"ab cd\r\nef", 100, {"ab cd", "ef"}},
        {"  ab", 100, {"  ab"}},
        {"one two three", 75, {"one two", "three"}},
        // A width of exactly 10,000,000 does not wrap.
        {"aaa bbb", 10000000, {"aaa bbb"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.width), c.lines) << "\"" << c.text << "\" at " << c.width;
}

TEST_F(TextLayoutTest, AFirstCharacterWiderThanTheWidthStopsTheSplitting)
{
    ConsoleCapture output(OutputConsole);
    EXPECT_EQ(Split("abc", 5), Lines{});
    // Read before the next splits, which fail in the same way and would add their own messages.
    EXPECT_EQ(output.Text(), "string \"abc\" with width 5 - unable to fit\ncallstack - \n");
    // The lines found before it stay.
    EXPECT_EQ(Split("x\nabc", 5), Lines{});
    // "x" is itself 10 wide, so at width 5 the text above stops at once with no lines. Here the
    // empty line is finished before "a" is tried, and it is kept.
    EXPECT_EQ(Split("\nabc", 5), Lines{""});
}

TEST_F(TextLayoutTest, HashIsALineBreakOnlyOutsideLayerMode)
{
    TextRoutines_SetNewerFormat(false);
    EXPECT_EQ(Split("a#b"), (Lines{"a", "b"}));
    // The text is a backslash followed by "#": the escape keeps the "#" in the line and the
    // backslash is dropped.
    EXPECT_EQ(Split("a\\#b"), (Lines{"a#b"}));
    TextRoutines_SetNewerFormat(true);
    EXPECT_EQ(Split("a#b"), (Lines{"a#b"}));
}

TEST_F(TextLayoutTest, Utf8DecodesByLeadBytesAndNeverPassesTheEnd)
{
    EXPECT_EQ(Split("\xC3\xA9\xE2\x82\xAC"), (Lines{"\xC3\xA9\xE2\x82\xAC"}));
    const char* cursor = "\xF0\x9F\x98\x80!";
    EXPECT_EQ(UTF8_DecodeChar(&cursor), 0x1F600u);
    // The cursor has moved past all four bytes of the character and no further.
    EXPECT_EQ(*cursor, '!');
    // A character cut short by the end of the text stops at the terminator.
    const char cut[] = "a\xE2\x82";
    // The cut character still counts as one, after the "a".
    EXPECT_EQ(UTF8_Length(cut), 2);
    cursor = cut + 1;
    UTF8_DecodeChar(&cursor);
    // cut + 3 is the terminator: the lead byte announces three bytes, but only two are there to be
    // read.
    EXPECT_EQ(cursor, cut + 3);
    EXPECT_EQ(Split(cut).size(), 1u);
    const int32_t code[] = {'a', 'b', 0};
    EXPECT_EQ(UTF32_Length(code), 2);
}

TEST_F(TextLayoutTest, BreakCharactersAreTheUnicodeSpacesAndLineEnds)
{
    for (int32_t c : {0, 10, 11, 12, 13, 32, 0x85, 0x1680, 0x180E, 0x2000, 0x2006, 0x2008, 0x200D, 0x2028, 0x2029, 0x205F, 0x3000})
        EXPECT_TRUE(GR_Text_IsBreakChar(c)) << std::hex << c;
    // The no-break spaces 0xA0, 0x2007 and 0x202F must hold words together, and a tab is no break
    // either. In the list above, 0 counts as a break, so the end of the text ends a word.
    for (int32_t c : {9, 97, 0xA0, 0x2007, 0x200E, 0x202F, 0x25AF}) EXPECT_FALSE(GR_Text_IsBreakChar(c)) << std::hex << c;
}

TEST_F(TextLayoutTest, WidthsAndHeightsMeasureTheSplitLines)
{
    // The strings are taken by value because the measuring functions want a writable char pointer.
    auto width = [](std::string text, int32_t wrap) { return GR_Text_Width(text.data(), wrap); };
    auto height = [](std::string text, int32_t sep, int32_t wrap) { return GR_Text_Height(text.data(), sep, wrap); };
    EXPECT_EQ(width("ab\ncde", -1), 30);
    // Wrapping gives "aaa" and "bbbbb"; the second is wider than the limit, and the true width of
    // 50 is reported.
    EXPECT_EQ(width("aaa bbbbb", 45), 50);
    EXPECT_EQ(width("", -1), 0);
    EXPECT_EQ(height("", -1, -1), 0);
    // One line is the line height whatever the separation.
    EXPECT_EQ(height("abc", 40, -1), 12);
    // The separation applies between lines only: two gaps of 20 plus one line height of 12. With
    // -1 the gap is the line height, so three lines make 36.
    EXPECT_EQ(height("a\nb\nc", 20, -1), 12 + 40);
    EXPECT_EQ(height("a\nb\nc", -1, -1), 36);
    EXPECT_EQ(height("aaa bbb", -1, 45), 24);
}

TEST_F(TextLayoutTest, ADeletedOrUnknownFontFallsBackToTheDefaultFont)
{
    GR_Text_SetFont(7);
    EXPECT_EQ(GR_Text_GetFontIndex(), -1);
    GR_Text_SetFont(0);
    EXPECT_EQ(GR_Text_GetFontIndex(), 0);
    EXPECT_EQ(GR_Text_ActiveFont(), Font_Data(0));
    // Font 0 is still the selected index when it is deleted, so the active font has to be looked
    // up anew and not kept as a pointer.
    Font_Delete(0);
    CFontQV* fallback = GR_Text_ActiveFont();
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->fontName, "debug");
    GR_Text_SetHAlign(2);
    GR_Text_SetVAlign(5);
    EXPECT_EQ(GR_Text_GetHAlign(), 2);
    // 5 is not a valid alignment, and the value read back is 0.
    EXPECT_EQ(GR_Text_GetVAlign(), 0);
    GR_Text_Reset();
    EXPECT_EQ(GR_Text_GetHAlign(), 0);
    EXPECT_EQ(GR_Text_GetFontIndex(), -1);
}

}  // namespace
