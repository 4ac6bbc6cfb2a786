// The Unicode character table: categories and simple case mappings as the Unicode Character
// Database gives them, the code points of its ranges included, and record 0 past U+10FFFF.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "jsrt/UnicodeTable.h"

namespace {

TEST(UnicodeTable, CategoriesAndMappingsOfTheCharacterDatabase)
{
    struct Case {
        uint32_t codePoint;
        UnicodeCategory category;
        uint32_t upper;
        uint32_t lower;
    };
    const Case cases[] = {
        {0x0000, kUnicodeCc, 0x0000, 0x0000},
        {'A', kUnicodeLu, 'A', 'a'},
        {'z', kUnicodeLl, 'Z', 'z'},
        {0x00B5, kUnicodeLl, 0x039C, 0x00B5},  // micro sign uppers to Greek capital mu
        {0x00DF, kUnicodeLl, 0x00DF, 0x00DF},  // sharp s: no single uppercase
        {0x01C5, kUnicodeLt, 0x01C4, 0x01C6},
        {0x0130, kUnicodeLu, 0x0130, 0x0069},
        {0x0378, kUnicodeCn, 0x0378, 0x0378},  // unassigned inside an assigned block
        {0x0903, kUnicodeMc, 0x0903, 0x0903},
        {0x00AD, kUnicodeCf, 0x00AD, 0x00AD},
        {0x2029, kUnicodeZp, 0x2029, 0x2029},
        {0x6C34, kUnicodeLo, 0x6C34, 0x6C34},    // inside the CJK ideograph range
        {0xAC01, kUnicodeLo, 0xAC01, 0xAC01},    // inside the Hangul syllable range
        {0xDB80, kUnicodeCs, 0xDB80, 0xDB80},    // a range's first code point
        {0xF8FF, kUnicodeCo, 0xF8FF, 0xF8FF},    // a range's last
        {0xFFFF, kUnicodeCn, 0xFFFF, 0xFFFF},
        {0x10400, kUnicodeLu, 0x10400, 0x10428},
        {0x1E922, kUnicodeLl, 0x1E900, 0x1E922},
        {0x323AF, kUnicodeLo, 0x323AF, 0x323AF},  // the last ideograph of Unicode 15
        {0xF0001, kUnicodeCo, 0xF0001, 0xF0001},
        {0x10FFFD, kUnicodeCo, 0x10FFFD, 0x10FFFD},
        {0x10FFFF, kUnicodeCn, 0x10FFFF, 0x10FFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unicode_Category(c.codePoint), c.category) << std::hex << c.codePoint;
        EXPECT_EQ(Unicode_ToUpper(c.codePoint), c.upper) << std::hex << c.codePoint;
        EXPECT_EQ(Unicode_ToLower(c.codePoint), c.lower) << std::hex << c.codePoint;
    }
    EXPECT_EQ(std::string(kUnicodeTableVersion), "15.0.0");
}

TEST(UnicodeTable, CodePointsPastTheLastTakeRecordZero)
{
    const UnicodeRecord& zero = Unicode_Record(0);
    EXPECT_EQ(zero.category, kUnicodeCn);
    EXPECT_EQ(zero.upperDelta, 0);
    EXPECT_EQ(zero.lowerDelta, 0);
    for (const uint32_t codePoint : {0x110000u, 0x1FFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(Unicode_RecordIndex(codePoint), 0u) << std::hex << codePoint;
        EXPECT_EQ(Unicode_ToUpper(codePoint), codePoint);
    }
    EXPECT_NE(Unicode_RecordIndex(0x10FFFD), 0u);
}

}  // namespace
