#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/DataReader.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> b;
    for (int v : values) b.push_back(static_cast<uint8_t>(v));
    return b;
}

}  // namespace

TEST(DataReader, ReadsLittleEndianValuesAndFailsForGoodAtTheEnd)
{
    const std::vector<uint8_t> data = Bytes({0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0x01, 0x00, 0x00, 0x80, 0x3F});
    DataReader r(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(r.ReadU32(), 0x12345678u);
    EXPECT_EQ(r.ReadU16(), 0xABCDu);
    EXPECT_EQ(r.ReadU8(), 1u);
    EXPECT_EQ(r.Remaining(), 4);
    EXPECT_EQ(r.ReadU64(), 0u);  // four bytes left: nothing is read
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Position(), 7);
    EXPECT_EQ(r.ReadU8(), 0u);   // the failure sticks
    EXPECT_FALSE(r.Ok());

    DataReader f(data.data() + 7, 4);
    EXPECT_EQ(f.ReadF32(), 1.0f);
    EXPECT_TRUE(f.Ok());
}

TEST(DataReader, WindowsReadTheirPartAndResolveOffsetsAgainstTheWholeBlock)
{
    const std::vector<uint8_t> data = Bytes({1, 0, 0, 0, 2, 0, 0, 0, 'h', 'i', 0, 9});
    const DataReader file(data.data(), static_cast<int64_t>(data.size()));
    DataReader w = file.Window(4, 4);
    EXPECT_EQ(w.Position(), 4);
    EXPECT_EQ(w.ReadU32(), 2u);
    EXPECT_TRUE(w.AtEnd());
    EXPECT_EQ(w.U32At(0), 0u);  // outside the window
    EXPECT_FALSE(w.Ok());
    EXPECT_STREQ(file.Window(0, 4).String(8), "hi");  // offsets count from the block
    EXPECT_FALSE(file.Window(8, 5).Ok());
    EXPECT_FALSE(file.Window(-1, 2).Ok());
    EXPECT_FALSE(file.From(13).Ok());
    EXPECT_TRUE(file.From(12).AtEnd());
}

TEST(DataReader, TextsNeedTheirTerminatorInsideTheBlock)
{
    // A length word of 2 before "hi", then "xy" without terminator at the very end.
    const std::vector<uint8_t> data = Bytes({2, 0, 0, 0, 'h', 'i', 0, 50, 0, 0, 0, 'x', 'y'});
    DataReader r(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(r.String(0), nullptr);  // no text
    EXPECT_TRUE(r.Ok());
    EXPECT_STREQ(r.String(4), "hi");
    EXPECT_STREQ(r.String(5), "i");   // a reference into a text still ends at its terminator
    EXPECT_EQ(r.String(11), nullptr); // a length word that lies, and no terminator
    EXPECT_FALSE(r.Ok());
    DataReader past(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(past.String(13), nullptr);
    EXPECT_FALSE(past.Ok());
}

TEST(DataReader, CountsMustFitWhatRemains)
{
    const std::vector<uint8_t> data = Bytes({3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    DataReader ok(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(ok.ReadCount(4), 3u);
    EXPECT_TRUE(ok.Ok());
    DataReader tooMany(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(tooMany.ReadCount(8), 0u);  // three 8-byte records do not fit in 12 bytes
    EXPECT_FALSE(tooMany.Ok());
    DataReader huge(data.data(), 4);
    EXPECT_EQ(huge.Skip(5), false);
    EXPECT_FALSE(huge.Ok());
    EXPECT_EQ(DataReader(nullptr, 10).Remaining(), 0);
    EXPECT_EQ(DataReader(data.data(), -5).Remaining(), 0);
}
