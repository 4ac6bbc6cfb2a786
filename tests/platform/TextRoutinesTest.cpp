/*
 * Runs small text and number helpers over tables of inputs and expected results. The newline
 * conversion depends on a format switch that outlives a call, so its tests set the switch first
 * and their fixture puts the older format back. The copying helpers return memory the caller must
 * release with QV_FREE, which the tests do after comparing the text.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/MemoryManager.h"
#include "platform/TextRoutines.h"

namespace {

// A heap copy of exactly the text's size, so that reading past the terminator shows under the
// address sanitizer.
std::unique_ptr<char[]> HeapText(const std::string& s)
{
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

class HashToNewline : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a test that chose the newer format cannot leave it on
    // for the next one.
    void TearDown() override { TextRoutines_SetNewerFormat(false); }
};

}  // namespace

TEST_F(HashToNewline, OlderFormatRewritesInPlace)
{
    struct Case {
        std::string in;
        std::string out;
        int count;
    };
    // The count is of characters in the result, not of input bytes. For the three characters \\#
    // the first backslash precedes no hash and stays, while the second escapes the hash and is
    // dropped, which leaves \# and a count of 2.
    const Case cases[] = {
        {"a#b", "a\nb", 3},
        {"a\\#b", "a#b", 3},
        {"", "", 0},
        {"##", "\n\n", 2},
        {"\\##", "#\n", 2},
        {"\\\\#", "\\#", 2},
        {"a\\b", "a\\b", 3},
        {"\xC3\xA9#\xE2\x82\xAC", "\xC3\xA9\n\xE2\x82\xAC", 3},  // counted in UTF-8 characters
        {"a\xE2\x82", "a\xE2\x82", 2},                            // cut-off character at the end
        {"\x80\x80#", "\x80\x80\n", 3},                           // stray continuation bytes
    };
    TextRoutines_SetNewerFormat(false);
    for (const Case& c : cases) {
        std::unique_ptr<char[]> text = HeapText(c.in);
        EXPECT_EQ(Support_HashToNewline(text.get()), c.count) << c.in;
        EXPECT_EQ(std::string(text.get()), c.out) << c.in;
    }
    EXPECT_EQ(Support_HashToNewline(nullptr), 0);
}

TEST_F(HashToNewline, NewerFormatLeavesTheTextAndCountsCharacters)
{
    TextRoutines_SetNewerFormat(true);
    std::unique_ptr<char[]> text = HeapText("a#\\#\xC3\xA9\xF0\x9F\x98\x80");
    // Nothing is unescaped here, so the backslash counts too: a, #, \, #, the two-byte character
    // and the four-byte one make 6.
    EXPECT_EQ(Support_HashToNewline(text.get()), 6);
    EXPECT_STREQ(text.get(), "a#\\#\xC3\xA9\xF0\x9F\x98\x80");
    std::unique_ptr<char[]> cut = HeapText("\xF0\x9F");
    // Two bytes of a four-byte character count as one, and counting must stop at the terminator
    // instead of skipping ahead by the length the lead byte announces.
    EXPECT_EQ(Support_HashToNewline(cut.get()), 1);
    EXPECT_EQ(Support_HashToNewline(nullptr), 0);
}

TEST(StringTrimCopy, TrimsBytesUpToSpaceAndHighBytesAtBothEnds)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The cut-off matches a comparison of signed bytes with 32: 0x7F is 127 and stays, while 0xC3
    // is -61 and goes. Trimming stops at the first kept byte from each end, so spaces and high
    // bytes further in survive.
    const Case cases[] = {
        {"  x\t", "x"},
        {"a b", "a b"},
        {" \r\n\x01 ", ""},
        {"", ""},
        {"\xC3\xA9x\xC3\xA9", "x"},       // every byte of a multi-byte character at the ends
        {"x\xC3\xA9y", "x\xC3\xA9y"},     // but not inside
        {"\x7F!\x7F", "\x7F!\x7F"},       // DEL is above 32
    };
    for (const Case& c : cases) {
        // Starts as null because the routine frees whatever old text the pointer holds.
        char* destination = nullptr;
        String_TrimCopy(&destination, c.in);
        ASSERT_NE(destination, nullptr);
        EXPECT_STREQ(destination, c.out) << c.in;
        QV_FREE(destination);
    }
}

TEST(StringTrimCopy, ReplacesAndFreesTheOldText)
{
    // The old text has to come from QV_ALLOC, since the routine releases it.
    char* destination = static_cast<char*>(QV_ALLOC(8, true));
    std::strcpy(destination, "old");
    String_TrimCopy(&destination, " new ");
    EXPECT_STREQ(destination, "new");

    // The text may be the destination's own: it is copied before the old one is freed.
    String_TrimCopy(&destination, destination + 1);
    EXPECT_STREQ(destination, "ew");

    // A null source yields an allocated empty string, not a null destination.
    String_TrimCopy(&destination, nullptr);
    EXPECT_STREQ(destination, "");
    QV_FREE(destination);
}

TEST(StringNarrowCopy, KeepsTheLowByteOfEachUnit)
{
    // U+0142 loses its high byte and becomes 0x42, the letter B; U+00E9 fits in one byte and stays
    // 0xE9.
    char* copy = String_NarrowCopy(u"A\u00E9\u0142z");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "A\xE9\x42z");
    QV_FREE(copy);

    char* empty = String_NarrowCopy(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    QV_FREE(empty);

    // Null in gives null out, unlike an empty text, which gives a block that must be freed.
    EXPECT_EQ(String_NarrowCopy(nullptr), nullptr);
}

TEST(SupportNextPow2, Cases)
{
    // Exact powers map to themselves and 0 stays 0. Above 0x80000000 the next power would be 2^32,
    // which does not fit in 32 bits, so the result is 0.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0},           {1, 1},           {2, 2},          {3, 4},
        {5, 8},           {1024, 1024},     {1025, 2048},    {0x40000001u, 0x80000000u},
        {0x80000000u, 0x80000000u}, {0x80000001u, 0}, {0xFFFFFFFFu, 0},
    };
    for (const auto& [n, pow2] : cases) EXPECT_EQ(Support_NextPow2(n), pow2) << n;
}

TEST(DoubleClassification, InfinityAndNaN)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(Double_IsInfinite(inf));
    EXPECT_TRUE(Double_IsInfinite(-inf));
    EXPECT_FALSE(Double_IsInfinite(nan));
    // The largest finite value lies just below infinity, so a mere test for a huge magnitude would
    // fail here.
    EXPECT_FALSE(Double_IsInfinite(DBL_MAX));
    EXPECT_TRUE(Double_IsNaN(nan));
    EXPECT_TRUE(Double_IsNaN(-nan));
    EXPECT_FALSE(Double_IsNaN(inf));
    // The smallest subnormal has a nonzero fraction, as a NaN does, but a zero exponent; a check
    // of the fraction alone would mistake it for NaN.
    EXPECT_FALSE(Double_IsNaN(DBL_TRUE_MIN));
    EXPECT_FALSE(Double_IsNaN(0.0));
    EXPECT_FALSE(Platform_NeedsVertexConversion());
}
