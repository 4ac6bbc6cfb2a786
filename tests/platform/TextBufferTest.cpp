/*
 * Exercises a text buffer that grows as formatted text is appended to it. The expected capacities
 * pin down one growth rule: the new size is the larger of three halves of the old capacity and
 * three halves of the need. The remaining tests cover long text, repeated freeing and a formatter
 * that fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/TextBuffer.h"

TEST(TextBuffer, FirstShortAppendTakesTwentyFourBytes)
{
    TextBuffer buffer;
    EXPECT_EQ(buffer.Text(), nullptr);
    // A short format asks for 16 bytes, and 16 x 3/2 gives the 24 expected below.
    EXPECT_STREQ(buffer.Printf("%d", 7), "7");
    EXPECT_EQ(buffer.Capacity(), 24);
    EXPECT_EQ(buffer.Length(), 1);
}

TEST(TextBuffer, AppendsAccumulateAndGrowByTheRule)
{
    TextBuffer buffer;
    buffer.Printf("%s", "abc");
    buffer.Printf("-%d-", 12);
    EXPECT_STREQ(buffer.Text(), "abc-12-");
    EXPECT_EQ(buffer.Length(), 7);
    buffer.Printf("%s", "0123456789");  // 24 - 7 - 1 leaves exactly the 16 a short format asks
    EXPECT_EQ(buffer.Capacity(), 24);
    buffer.Printf("%s", "ABCDEFGH");  // 24 - 17 - 1 < 16: 24 x 3/2 = 36 holds 16 + 17
    EXPECT_EQ(buffer.Capacity(), 36);
    EXPECT_STREQ(buffer.Text(), "abc-12-0123456789ABCDEFGH");
}

TEST(TextBuffer, GrowTakesThreeHalvesOfTheNeedWhenThatIsLarger)
{
    TextBuffer buffer;
    // From empty, three halves of the capacity is 0, so the need decides: 10 x 3/2 = 15.
    buffer.Grow(10);
    EXPECT_EQ(buffer.Capacity(), 15);
    buffer.Grow(100);  // 15 x 3/2 = 22 is below 100 + 0
    EXPECT_EQ(buffer.Capacity(), 150);
}

TEST(TextBuffer, ALongExpansionIsNeverTruncated)
{
    const std::string big(10 * 1024, 'q');
    TextBuffer buffer;
    buffer.Printf("<");
    EXPECT_STREQ(buffer.Printf("%s>", big.c_str()), ("<" + big + ">").c_str());
    EXPECT_EQ(buffer.Length(), static_cast<int32_t>(big.size() + 2));
    // Strictly greater, because the terminator needs a byte beyond the 10242 characters.
    EXPECT_GT(buffer.Capacity(), buffer.Length());
    // Each of many growths copies what was there before.
    TextBuffer many;
    std::string expected;
    // Piece lengths run from 0 to 299, so the first append is a bare "|" and the final text has
    // 44850 + 300 = 45150 characters.
    for (int i = 0; i < 300; ++i) {
        const std::string piece(static_cast<size_t>(i), static_cast<char>('a' + i % 26));
        many.Printf("%s|", piece.c_str());
        expected += piece + "|";
    }
    EXPECT_EQ(std::string(many.Text()), expected);
}

TEST(TextBuffer, FreeIsHarmlessTwiceAndOnAnEmptyBuffer)
{
    TextBuffer empty;
    empty.Free();
    EXPECT_EQ(empty.Text(), nullptr);
    EXPECT_EQ(empty.Capacity(), 0);
    TextBuffer buffer;
    buffer.Printf("%s", "x");
    buffer.Free();
    buffer.Free();
    EXPECT_EQ(buffer.Text(), nullptr);
    EXPECT_EQ(buffer.Length(), 0);
    // A freed buffer can be filled again from the start.
    EXPECT_STREQ(buffer.Printf("%s", "again"), "again");
}

TEST(TextBuffer, AFormatTheFormatterRejectsAppendsNothingAndDoesNotLoop)
{
    TextBuffer buffer;
    buffer.Printf("%s", "ok");
    // A wide character the C locale cannot encode makes the formatter fail.
    EXPECT_STREQ(buffer.Printf("%ls", L"\x20AC"), "ok");
    EXPECT_EQ(buffer.Length(), 2);
}
