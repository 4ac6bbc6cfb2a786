// The debugger's wire: request reassembly from a stream of any cut, the rejection of streams
// that are not requests, and the encodings every answer uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/DebugWire.h"
#include "support/LittleEndian.h"
#include "value/RValue.h"

namespace {

// Builds a request as four little-endian words (tag, request word, size, command) followed by
// extraBytes of filler. The size counts the 16-byte header too, so Request(1, 8) is 24 bytes and
// says 24. A non-zero claimedSize replaces only the size word, not the bytes produced, which lets
// a test make a request lie about its length. Zero means "use the real size", so a claim of zero
// cannot be made here.
std::vector<uint8_t> Request(uint32_t command, uint32_t extraBytes = 0, uint32_t claimedSize = 0)
{
    std::vector<uint8_t> out;
    Put32(out, kDebugPacketTag);
    Put32(out, kDebugRequestWord);
    Put32(out, claimedSize != 0 ? claimedSize : 16 + extraBytes);
    Put32(out, command);
    for (uint32_t i = 0; i < extraBytes; ++i) out.push_back(static_cast<uint8_t>(i));
    return out;
}

std::vector<uint8_t> Written(const DebugWriter& w) { return {w.Data(), w.Data() + w.Size()}; }

TEST(DebugStreamTest, RequestsComeOutWholeWhateverTheCutsOfTheStream)
{
    std::vector<uint8_t> stream = Request(1, 8);
    const std::vector<uint8_t> second = Request(21);
    stream.insert(stream.end(), second.begin(), second.end());
    // Every cut point, from one byte at a time to all at once.
    for (size_t piece = 1; piece <= stream.size(); ++piece) {
        // A fresh stream for each piece size, so that no bytes carry over from the previous cut.
        DebugStream s;
        std::vector<uint32_t> sizes;
        for (size_t at = 0; at < stream.size(); at += piece) {
            ASSERT_TRUE(s.Append(stream.data() + at, std::min(piece, stream.size() - at)));
            const uint8_t* packet = nullptr;
            uint32_t length = 0;
            DebugStream::Result r;
            while ((r = s.Next(&packet, &length)) == DebugStream::Result::Packet) sizes.push_back(length);
            // The inner loop drains the stream after every append because one append can complete
            // both requests: with piece 40 they arrive together, with piece 1 most appends
            // complete nothing.
            ASSERT_EQ(r, DebugStream::Result::None) << "piece " << piece;
        }
        EXPECT_EQ(sizes, (std::vector<uint32_t>{24, 16})) << "piece " << piece;
        EXPECT_EQ(s.Buffered(), 0u);
    }
}

TEST(DebugStreamTest, WhatIsNotARequestDamagesTheStream)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> wrongTag = Request(1);
    // Changes only the tag's lowest byte, which comes first on the wire; index 4 below is likewise
    // the first byte of the second word.
    wrongTag[0] ^= 0xFF;
    std::vector<uint8_t> wrongWord = Request(1);
    wrongWord[4] = 12;
    // A packet of the socket built-ins is not the debugger's.
    std::vector<uint8_t> framed;
    // On the wire this begins DE C0, as the debugger's tag does, and differs only from the third
    // byte on. The packet is also just 12 bytes, so it has to be rejected before a full 16-byte
    // header is there.
    Put32(framed, 0xDEADC0DEu);
    Put32(framed, 12);
    Put32(framed, 0);
    // The first byte fits the tag and the second does not. The stream must report damage at once
    // rather than wait for a header that can no longer become valid.
    const std::vector<uint8_t> garbagePrefix = {0xDE, 0x00};
    const Case cases[] = {
        {"wrong tag", wrongTag},
        {"wrong second word", wrongWord},
        {"framed packet", framed},
        {"two bytes that cannot begin a request", garbagePrefix},
        {"size below the header", Request(1, 0, 12)},
        {"size above the limit", Request(1, 0, kDebugMaxRequestSize + 1)},
        {"size of all ones", Request(1, 0, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        DebugStream s;
        ASSERT_TRUE(s.Append(c.bytes.data(), c.bytes.size())) << c.name;
        const uint8_t* packet = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(s.Next(&packet, &length), DebugStream::Result::Damaged) << c.name;
    }
}

TEST(DebugStreamTest, AnIncompleteRequestWaitsAndAHugeOneIsRefused)
{
    DebugStream s;
    // Claims 1000 bytes but delivers only the 16 of the header: a valid beginning, so the answer
    // is None and not Damaged.
    const std::vector<uint8_t> head = Request(1, 0, 1000);
    ASSERT_TRUE(s.Append(head.data(), head.size()));
    const uint8_t* packet = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(s.Next(&packet, &length), DebugStream::Result::None);
    // Bytes beyond what any request may claim are not kept.
    std::vector<uint8_t> flood(kDebugMaxRequestSize, 0);
    // The flood alone is exactly the largest request size; the 16 header bytes still buffered take
    // the total over it.
    EXPECT_FALSE(s.Append(flood.data(), flood.size()));
}

TEST(DebugWriterTest, StringsAndValuesAreEncodedAsTheDebuggerReadsThem)
{
    DebugWriter w;
    w.String(nullptr);
    // The length counts the terminating zero: six characters and the zero make 7.
    EXPECT_EQ(Written(w), (std::vector<uint8_t>{7, 0, 0, 0, '<', 'n', 'u', 'l', 'l', '>', 0}));

    struct Case {
        const char* name;
        RValue value;
        std::vector<uint8_t> bytes;
    };
    RValue real;
    RValue_InitReal(&real, 1.5);
    RValue i32;
    RValue_InitInt32(&i32, -2);
    RValue i64;
    RValue_InitInt64(&i64, 0x0102030405060708ll);
    RValue boolean;
    RValue_InitBool(&boolean, true);
    RValue undefined;
    RValue_InitUndefined(&undefined);
    // A kind word, then the double's eight bytes with no padding between them: 1.5 is
    // 0x3FF8000000000000, lowest byte first. A bool also travels as a double, so true ends in F0
    // 3F, while undefined is its kind word alone.
    std::vector<uint8_t> realBytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    std::vector<uint8_t> boolBytes = {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    const Case cases[] = {
        {"real", real, realBytes},
        {"int32", i32, {7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"int64", i64, {10, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"bool", boolean, boolBytes},
        {"undefined", undefined, {5, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The writer is shared by all cases and still holds the earlier output, which would
        // otherwise precede this value.
        w.Rewind();
        w.Value(c.value);
        EXPECT_EQ(Written(w), c.bytes) << c.name;
    }
}

TEST(DebugWriterTest, PagingHeadersSendAtMostFiftyEntries)
{
    struct Case {
        int32_t total, start;
        uint32_t sentCount;
        int32_t entries;
    };
    // From 100 of 120 only 20 remain, so 20 are sent; from 0 the limit of 50 applies. A start of
    // -1 asks for the whole list: 30 entries fit on one page and are sent, 120 do not, so only the
    // total is useful.
    const Case cases[] = {
        {120, 100, 20, 20},
        {120, -1, 0, 0},
        {30, -1, 30, 30},
        {120, 0, 50, 50},
        // A start beyond the end sends a negative count and no entries.
        {10, 20, static_cast<uint32_t>(-10), 0},
    };
    for (const Case& c : cases) {
        DebugWriter w;
        // The return value is how many entries should follow the header, kept apart from the count
        // on the wire: for 20 of 10 the wire says -10 but the result is 0.
        EXPECT_EQ(Debug_WritePage(&w, c.total, c.start), c.entries) << c.total << " from " << c.start;
        std::vector<uint8_t> expected;
        Put32(expected, static_cast<uint32_t>(c.total));
        Put32(expected, c.sentCount);
        EXPECT_EQ(Written(w), expected) << c.total << " from " << c.start;
    }
}

TEST(DebugWriterTest, CountsWrittenAfterTheirListsAreFilledIn)
{
    DebugWriter w;
    w.U32(kDebugPacketTag);
    const size_t at = w.Placeholder();
    w.U16(0x0102);
    // Patching overwrites the four reserved bytes at offset 4 and leaves the end of the output
    // alone, so the 16-bit value written in between stays behind them.
    w.Patch32(at, 3);
    EXPECT_EQ(Written(w), (std::vector<uint8_t>{0xDE, 0xC0, 0x11, 0xBE, 3, 0, 0, 0, 2, 1}));
}

TEST(DebugHandshakeTest, OnlyTheExactAnswerIsAccepted)
{
    std::vector<uint8_t> good;
    Put32(good, kHandshakeAnswerWord1);
    Put32(good, kHandshakeAnswerWord2);
    Put32(good, 16);
    Put32(good, 0);
    EXPECT_TRUE(Debug_IsHandshakeAnswer(good.data(), good.size()));
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<uint8_t> bad = good;
        // One flipped bit in any of the 16 bytes must be enough for refusal, so all four words are
        // compared, the final zero included.
        bad[i] ^= 0x01;
        EXPECT_FALSE(Debug_IsHandshakeAnswer(bad.data(), bad.size())) << "byte " << i;
    }
    // The bytes are right but one is missing, so the length has to be checked as well as the
    // content.
    EXPECT_FALSE(Debug_IsHandshakeAnswer(good.data(), 15));
}

}  // namespace
