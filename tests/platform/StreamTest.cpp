/*
 * Pins down the byte layout, growth, positioning and failure results of an in-memory stream that
 * either owns its buffer or views another stream's. Reads and writes share one position, so most
 * tests write, move the position back and then read. Fill loads fixed content, Bytes and AllBytes
 * copy the buffer out for comparison, and TakeText frees the text a stream call hands over. Zlib
 * frames, hex text and files are covered as well, with damaged input expected to end in a zero, a
 * null or a shortened result.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/StreamTestSupport.h"
#include "platform/MemoryManager.h"
#include "platform/Stream.h"

namespace {

// The range is not checked against the size, so callers must keep from + count within the buffer.
std::vector<uint8_t> Bytes(const CStream& s, int64_t from, int64_t count)
{
    return std::vector<uint8_t>(s.GetMemory() + from, s.GetMemory() + from + count);
}

std::vector<uint8_t> AllBytes(const CStream& s) { return Bytes(s, 0, s.GetSize64()); }

// An inflated stream's size is its grown buffer: the source's bytes, then only zeros.
void ExpectSameBytesThenZeros(const CStream& back, const CStream& source)
{
    // A fatal failure returns from this helper, so the size difference below is not negative when
    // it is cast to size_t.
    ASSERT_GE(back.GetSize64(), source.GetSize64());
    EXPECT_EQ(Bytes(back, 0, source.GetSize64()), AllBytes(source));
    EXPECT_EQ(Bytes(back, source.GetSize64(), back.GetSize64() - source.GetSize64()),
              std::vector<uint8_t>(static_cast<size_t>(back.GetSize64() - source.GetSize64()), 0));
}

// A stream holding exactly these bytes, position 0.
void Fill(CStream& s, const std::vector<uint8_t>& bytes)
{
    // The write starts at the current position and the first write sizes the buffer exactly, so
    // callers pass a new, empty stream.
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
}

std::string TakeText(char* text)
{
    // The marker keeps a null result apart from an empty string, and the copy is made before the
    // text is freed.
    std::string out = text != nullptr ? text : "<null>";
    QV_FREE(text);
    return out;
}

// Small deterministic generator for the damaged-input runs.
struct Lcg {
    uint32_t state;
    uint32_t Next()
    {
        // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest byte
        // is dropped and 24 bits are returned.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

}  // namespace

TEST(CStream, WriteIntegerIsLittleEndian)
{
    // 305419896 is 0x12345678, so the lowest byte, 0x78, must come first in the buffer.
    CStream s(0);
    s.WriteInteger(305419896);
    EXPECT_EQ(AllBytes(s), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(s.GetPosition(), 4);
}

TEST(CStream, TypedValuesRoundTripWithTheirByteLayout)
{
    CStream s(0);
    s.WriteInteger(-2);
    s.WriteBoolean(true);
    s.WriteBoolean(false);
    s.WriteInt64(0x0102030405060708);
    s.WriteReal(1.0);
    s.WriteReal(-0.1);
    EXPECT_EQ(s.GetPosition(), 4 + 4 + 4 + 8 + 8 + 8);
    EXPECT_EQ(Bytes(s, 0, 4), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    // A boolean takes a whole 32-bit word: true is 1, 0, 0, 0 and false is four zeros.
    EXPECT_EQ(Bytes(s, 4, 8), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(s, 12, 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    // The double starts at 4 + 4 + 4 + 8 = 20. 1.0 is 0x3FF0000000000000 in IEEE form, so its two
    // non-zero bytes come last.
    EXPECT_EQ(Bytes(s, 20, 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

    s.SetPosition(0);
    EXPECT_EQ(s.ReadInteger(), -2);
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_FALSE(s.ReadBoolean());
    EXPECT_EQ(s.ReadInt64(), 0x0102030405060708);
    EXPECT_EQ(s.ReadReal(), 1.0);
    // -0.1 has no exact binary form, so equality holds only if the stored bits come back
    // unchanged.
    EXPECT_EQ(s.ReadReal(), -0.1);
}

TEST(CStream, GrowthDoublesAndTheTailReadsZero)
{
    CStream s(0);
    EXPECT_EQ(s.GetMemory(), nullptr);
    s.WriteInteger(1);
    EXPECT_EQ(s.GetSize(), 4);  // exactly the first write
    s.WriteInteger(2);
    EXPECT_EQ(s.GetSize(), 8);
    s.WriteBuffer("x", 1);
    // Position 8 plus one byte needs 9, and doubling 8 gives 16, which is the larger.
    EXPECT_EQ(s.GetSize(), 16);  // twice the old size
    s.WriteBuffer(std::string(40, 'y').data(), 40);
    // Position 9 plus 40 is 49, while doubling would give only 32.
    EXPECT_EQ(s.GetSize(), 49);  // position + needed beats twice 16
    s.SetPosition(9);
    s.WriteInteger(3);
    EXPECT_EQ(s.GetSize(), 49);  // room was there: no growth
    EXPECT_EQ(s.GetPosition(), 13);

    CStream sized(10);
    EXPECT_EQ(sized.GetSize(), 10);
    EXPECT_EQ(sized.GetPosition(), 0);
    EXPECT_EQ(AllBytes(sized), std::vector<uint8_t>(10, 0));
    sized.WriteInteger(7);
    EXPECT_EQ(sized.GetSize(), 10);
    sized.SetPosition(4);
    // Only six bytes remain from position 4 of the ten, so this read is also cut off by the end.
    EXPECT_EQ(sized.ReadInt64(), 0);  // unwritten tail
}

TEST(CStream, ReadsAtTheEndAnswerZeroAndDoNotMove)
{
    CStream s(0);
    s.WriteInteger(5);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_FALSE(s.ReadBoolean());
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    char buffer[4];
    EXPECT_EQ(s.ReadBuffer(buffer, 4), 0);
    // A non-null start value proves that the null below was written by ReadString; the pointer is
    // not followed.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(s.ReadString(&text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(s.GetPosition(), 4);
}

TEST(CStream, ValueCutOffByTheEndCountsOnlyItsBytes)
{
    CStream s(0);
    Fill(s, {0xAB, 0xCD});
    // The missing upper bytes count as zero: 0xAB + (0xCD << 8) is 0xCDAB.
    EXPECT_EQ(s.ReadInteger(), 0xCDAB);
    EXPECT_EQ(s.GetPosition(), 2);

    CStream r(0);
    Fill(r, {1, 2, 3, 4, 5});
    r.SetPosition(1);
    EXPECT_EQ(r.ReadInt64(), 0x05040302);
    EXPECT_EQ(r.GetPosition(), 5);
}

TEST(CStream, SeekOrigins)
{
    struct Case {
        int64_t start, offset;
        int origin;
        int64_t expected;
    };
    // Origin 0 counts from the start, 1 from the position and 2 from the size. On this ten-byte
    // stream, offset 5 from origin 2 gives 15, and -20 gives -10, which is held at 0.
    const Case cases[] = {
        {3, 7, 0, 7},     {3, 4, 1, 7},   {3, -2, 1, 1},  {3, 5, 2, 15}, {3, -4, 2, 6},
        {3, 9, 7, 3},     {3, 9, -1, 3},  // unknown origins leave the position
        {3, -9, 1, 0},    {3, -20, 2, 0}, {3, -1, 0, 0},  // never below 0
        {3, INT64_MAX, 2, INT64_MAX},    // no overflow past the size
    };
    for (const Case& c : cases) {
        CStream s(10);
        s.SetPosition(c.start);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
        EXPECT_EQ(s.GetPosition64(), c.expected);
    }
    CStream s(10);
    s.SetPosition(-5);
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST(CStream, SeekPastTheEnd)
{
    CStream s(10);
    EXPECT_EQ(s.Seek(5, 2), 15);
    // A read beyond the data gives zero and leaves the position at 15, so the write below starts
    // there.
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.GetPosition(), 15);

    // A write there fills the gap with zeros.
    s.WriteInteger(0x11223344);
    // The write ends at 15 + 4 = 19, and twice the old size is 20, so one zero byte is left behind
    // the value.
    EXPECT_EQ(s.GetSize(), 20);
    EXPECT_EQ(Bytes(s, 10, 10), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0}));

    // A write at a position that no buffer can reach fails without touching anything.
    s.SetPosition(INT64_MAX - 2);
    // The end of this write, INT64_MAX - 2 plus 4, does not fit in an int64_t.
    EXPECT_EQ(s.WriteBuffer("abcd", 4), 0);
    EXPECT_EQ(s.GetSize(), 20);
}

TEST(CStream, WriteBufferRefusesNullAndBadCounts)
{
    CStream s(0);
    EXPECT_EQ(s.WriteBuffer(nullptr, 4), 0);
    EXPECT_EQ(s.WriteBuffer("abc", 0), 0);
    EXPECT_EQ(s.WriteBuffer("abc", -1), 0);
    EXPECT_EQ(s.WriteBuffer("abc", INT64_MIN), 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.WriteBuffer("abc", 3), 3);

    char out[8] = {};
    s.SetPosition(0);
    EXPECT_EQ(s.ReadBuffer(nullptr, 3), 0);
    EXPECT_EQ(s.ReadBuffer(out, -3), 0);
    // Only three bytes are there. The array was zeroed, so the text is terminated for the
    // comparison below.
    EXPECT_EQ(s.ReadBuffer(out, 8), 3);
    EXPECT_STREQ(out, "abc");
}

TEST(CStream, WriteBufferFromItsOwnBytesSurvivesGrowth)
{
    CStream s(0);
    s.WriteBuffer("abcd", 4);
    // The four-byte buffer is full, so the write needs eight bytes while its source pointer still
    // refers to the old buffer.
    EXPECT_EQ(s.WriteBuffer(s.GetMemory(), 4), 4);  // the buffer moves while copying
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetMemory()), 8), "abcdabcd");
}

TEST(CStream, Strings)
{
    CStream s(0);
    s.WriteString("abc");
    s.WriteString("");
    s.WriteString(nullptr);
    // The layout is a four-byte length and then the characters, with no terminating NUL.
    EXPECT_EQ(Bytes(s, 0, 7), (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));
    EXPECT_EQ(s.GetPosition(), 7 + 4 + 4);

    s.SetPosition(0);
    char* text = nullptr;
    EXPECT_EQ(s.ReadString(&text), 3);
    EXPECT_EQ(TakeText(text), "abc");
    // The empty and the null string were both stored as a bare zero length, so both read back as
    // null.
    EXPECT_EQ(s.ReadString(&text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(s.ReadString(&text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(s.GetPosition(), 15);
}

TEST(CStream, DamagedStringLengthsAreCutToTheData)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t count;
        std::string text;
    };
    // The length word is read as unsigned and limited to the bytes left. With length 100 and three
    // bytes behind it, the count is 3 and the position stops at 7, the end of the data.
    const std::vector<Case> cases = {
        {"length beyond the data", {100, 0, 0, 0, 'x', 'y', 'z'}, 3, "xyz"},
        {"huge length word", {0xFF, 0xFF, 0xFF, 0xFF, 'q'}, 1, "q"},
        {"top bit set", {0, 0, 0, 0x80, 'a', 'b'}, 2, "ab"},
        {"nothing after the length", {9, 0, 0, 0}, 0, "<null>"},
        {"length word cut off", {2, 0}, 0, "<null>"},
    };
    for (const Case& c : cases) {
        CStream s(0);
        Fill(s, c.bytes);
        char* text = nullptr;
        EXPECT_EQ(s.ReadString(&text), c.count) << c.what;
        EXPECT_EQ(TakeText(text), c.text) << c.what;
        EXPECT_EQ(s.GetPosition64(), static_cast<int64_t>(c.bytes.size())) << c.what;
    }
}

TEST(CStream, ReadStreamCopiesTheNextBytes)
{
    CStream s(0);
    s.WriteInteger(3);
    // 4 + 6 beats twice 4, so the stream is exactly ten bytes long and has no zero tail to count
    // as remaining data below.
    s.WriteBuffer("abcdef", 6);
    s.SetPosition(0);
    CStream* sub = s.ReadStream();
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->IsView());
    EXPECT_EQ(sub->GetSize(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sub->GetMemory()), 3), "abc");
    EXPECT_NE(sub->GetMemory(), s.GetMemory() + 4);  // a copy, not a view
    EXPECT_EQ(s.GetPosition(), 7);
    delete sub;

    // A stored length larger than what remains takes what remains.
    s.SetPosition(0);
    // This overwrites the length in place with all bits set; the six letters behind it are all
    // that can be taken.
    s.WriteInteger(-1);
    s.SetPosition(0);
    sub = s.ReadStream();
    EXPECT_EQ(sub->GetSize(), 6);
    EXPECT_EQ(s.GetPosition(), 10);
    delete sub;

    // With nothing after the length the sub-stream is empty.
    CStream t(0);
    t.WriteInteger(5);
    t.SetPosition(0);
    sub = t.ReadStream();
    EXPECT_EQ(sub->GetSize(), 0);
    delete sub;
}

TEST(CStream, ReadStreamWithLengthZeroCopiesTheWholeSource)
{
    CStream s(0);
    s.WriteInteger(0);
    s.WriteBuffer("tail", 4);
    s.SetPosition(0);
    CStream* sub = s.ReadStream();
    ASSERT_NE(sub, nullptr);
    // The copy starts at byte 0, not at the position, so it holds all eight bytes, the zero length
    // word included.
    EXPECT_EQ(AllBytes(*sub), AllBytes(s));
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    delete sub;
}

TEST(CStream, CopyFromCopiesOrViews)
{
    CStream source(0);
    Fill(source, {1, 2, 3, 4, 5, 6});
    source.SetPosition(2);

    CStream copy(0);
    copy.WriteBuffer("Z", 1);
    // The copied bytes go in at the target's own position, after the Z, and the source moves on
    // from 2 to 5.
    EXPECT_EQ(copy.CopyFrom(&source, 3, false), 3);
    EXPECT_EQ(AllBytes(copy), (std::vector<uint8_t>{'Z', 3, 4, 5}));
    EXPECT_EQ(source.GetPosition(), 5);
    EXPECT_EQ(copy.CopyFrom(&source, 50, false), 1);  // cut to what remains
    EXPECT_EQ(source.GetPosition(), 6);
    // The source stands at its end, so a non-zero count finds nothing to copy.
    EXPECT_EQ(copy.CopyFrom(&source, 5, false), 0);

    source.SetPosition(1);
    CStream view(0);
    view.WriteBuffer("owned", 5);  // an owned buffer is let go first
    EXPECT_EQ(view.CopyFrom(&source, 4, true), 4);
    EXPECT_TRUE(view.IsView());
    // The view points into the source's buffer, so it is usable only while the source lives and
    // its buffer stays in place.
    EXPECT_EQ(view.GetMemory(), source.GetMemory() + 1);
    EXPECT_EQ(view.GetSize(), 4);
    // A new view stands at its end, so it has to be moved back before it can be read.
    EXPECT_EQ(view.GetPosition(), 4);
    EXPECT_EQ(source.GetPosition(), 5);
    view.SetPosition(0);
    EXPECT_EQ(view.ReadInteger(), 0x05040302);

    // A view never reaches past the source's data.
    source.SetPosition(4);
    CStream cut(0);
    EXPECT_EQ(cut.CopyFrom(&source, 1000, true), 2);
    EXPECT_EQ(cut.GetSize(), 2);
    EXPECT_EQ(source.GetPosition(), 6);
    CStream empty(0);
    EXPECT_EQ(empty.CopyFrom(&source, 10, true), 0);
    EXPECT_EQ(empty.GetSize(), 0);
    // With no bytes left to share, the target does not become a view.
    EXPECT_FALSE(empty.IsView());

    CStream whole(0);
    // The source stands at its end here, yet a count of 0 still copies from byte 0.
    EXPECT_EQ(whole.CopyFrom(&source, 0, true), 6);  // 0 copies all, even when a view is asked
    EXPECT_FALSE(whole.IsView());
    EXPECT_EQ(AllBytes(whole), AllBytes(source));
    EXPECT_EQ(source.GetPosition(), 6);

    EXPECT_EQ(whole.CopyFrom(nullptr, 3, false), 0);
    EXPECT_EQ(whole.CopyFrom(&whole, 3, false), 0);
}

TEST(CStream, AViewCopiesItsBytesBeforeGrowing)
{
    CStream source(0);
    Fill(source, {1, 2, 3, 4});
    // Held by pointer so that the view can be destroyed while the source is still there to be
    // checked.
    auto* view = new CStream(0);
    view->CopyFrom(&source, 4, true);
    view->SetPosition(0);
    view->WriteBuffer("\x09", 1);  // within the view: changes the shared bytes
    EXPECT_EQ(source.GetMemory()[0], 9);
    // From the end of the four shared bytes, the next write needs eight and so has to grow.
    view->Seek(0, 2);
    view->WriteInteger(0x77777777);  // growth: a private copy
    EXPECT_FALSE(view->IsView());
    EXPECT_EQ(AllBytes(*view), (std::vector<uint8_t>{9, 2, 3, 4, 0x77, 0x77, 0x77, 0x77}));
    EXPECT_EQ(AllBytes(source), (std::vector<uint8_t>{9, 2, 3, 4}));
    delete view;  // frees the copy, not the source's bytes
    EXPECT_EQ(source.GetMemory()[3], 4);
}

TEST(CStream, CompressedSubStreamRoundTrip)
{
    // A source larger than one zlib piece, with a zero tail from doubling.
    CStream source(0);
    // The unsigned product wraps and scatters the values, so the data does not shrink to almost
    // nothing. 9000 integers take 36000 bytes, and doubling from 4 ends at 65536, which leaves the
    // zero tail.
    for (int i = 0; i < 9000; ++i) source.WriteInteger(i * 2654435761u);
    source.WriteBuffer("end", 3);
    ASSERT_GT(source.GetSize(), source.GetPosition());
    const int64_t sourcePosition = source.GetPosition64();

    CStream outer(0);
    outer.WriteInteger(42);
    outer.WriteCompressedStream(&source);
    outer.WriteInteger(43);
    // Compressing takes the whole source buffer but leaves the source's position where it was.
    EXPECT_EQ(source.GetPosition64(), sourcePosition);

    outer.SetPosition(4);
    const int32_t stored = outer.ReadInteger();
    EXPECT_GT(stored, 0);
    // The stored bytes are the zlib stream and the zero tail of the doubled buffer.
    EXPECT_EQ(outer.GetMemory()[8], 0x78);
    EXPECT_EQ(outer.GetMemory()[8 + stored - 1], 0);

    outer.SetPosition(0);
    EXPECT_EQ(outer.ReadInteger(), 42);
    CStream* back;
    {
        // The capture lasts for this one call, so its text holds the messages of this read alone.
        DebugConsoleCapture capture;
        back = outer.ReadCompressedStream();
        EXPECT_EQ(capture.Text(), "ZDecompressStream " + std::to_string(stored) + "\nDone ZDecompressStream\n");
    }
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPosition(), 0);
    ExpectSameBytesThenZeros(*back, source);  // the source's zero tail included
    EXPECT_EQ(outer.ReadInteger(), 43);  // the reader moved past exactly the stored bytes
    delete back;
}

TEST(CStream, CompressedEmptyAndSmallSources)
{
    // The sizes cover an empty source, a single byte, and both sides of 16 KiB.
    for (int64_t size : {0, 1, 16384, 16385}) {
        CStream source(size);
        // The helper accepts extra zeros at the end, so a lost last byte would go unnoticed if it
        // were zero.
        if (size > 0) source.GetMemory()[size - 1] = 0x5A;
        CStream outer(0);
        outer.WriteCompressedStream(&source);
        outer.SetPosition(0);
        DebugConsoleCapture quiet;
        CStream* back = outer.ReadCompressedStream();
        ASSERT_NE(back, nullptr) << size;
        ExpectSameBytesThenZeros(*back, source);
        delete back;
    }
}

TEST(CStream, CompressedLengthZeroInflatesTheWholeStream)
{
    const char plain[] = "whole stream";
    // compressBound gives the worst case. compress then sets packedLength to the real length,
    // which may be shorter than the vector, so later writes use packedLength and not
    // packed.size().
    uLongf packedLength = compressBound(sizeof plain);
    std::vector<uint8_t> packed(packedLength);
    ASSERT_EQ(compress(packed.data(), &packedLength, reinterpret_cast<const Bytef*>(plain), sizeof plain), Z_OK);

    // A zlib stream at the start of the buffer and a zero length word after it: the whole
    // buffer (from byte 0) is taken and inflated up to the end of the zlib stream.
    CStream s(0);
    s.WriteBuffer(packed.data(), static_cast<int64_t>(packedLength));
    s.WriteInteger(0);
    // The position is set on the zero length word, past the zlib data, because that word is what
    // the read meets first.
    s.SetPosition(static_cast<int64_t>(packedLength));
    DebugConsoleCapture capture;
    CStream* back = s.ReadCompressedStream();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(capture.Text(), "ZDecompressStream 0\nDone ZDecompressStream\n");
    // The size is 13, twelve characters and the NUL that was compressed with them, so the result
    // can be compared as a C string.
    EXPECT_EQ(back->GetSize64(), static_cast<int64_t>(sizeof plain));
    EXPECT_STREQ(reinterpret_cast<char*>(back->GetMemory()), plain);
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    delete back;

    // With the zero word in front, the whole buffer starts with it and is no zlib stream.
    CStream framed(0);
    framed.WriteInteger(0);
    framed.WriteBuffer(packed.data(), static_cast<int64_t>(packedLength));
    framed.SetPosition(0);
    // The first byte of a zlib stream names the method, 8 for deflate, and here it is 0. The
    // result is null, but the position has still moved to the end.
    EXPECT_EQ(framed.ReadCompressedStream(), nullptr);
    EXPECT_EQ(framed.GetPosition(), framed.GetSize());
}

TEST(CStream, DamagedCompressedDataFailsCleanly)
{
    CStream source(0);
    for (int i = 0; i < 3000; ++i) source.WriteInteger(i);
    CStream good(0);
    good.WriteCompressedStream(&source);
    const std::vector<uint8_t> frame = AllBytes(good);
    const int32_t stored = static_cast<int32_t>(frame[0] | frame[1] << 8 | frame[2] << 16 | frame[3] << 24);

    DebugConsoleCapture quiet;
    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> cases;
    {
        std::vector<uint8_t> b = frame;
        // Byte 4 is the first one after the length word. Flipping its bits turns 0x78 into 0x87,
        // whose method number is 7 instead of 8.
        b[4] ^= 0xFF;  // zlib header
        cases.push_back({"bad header", b});
    }
    {
        std::vector<uint8_t> b = frame;
        // Byte 20 lies past the length word and the two-byte zlib header, so the damage is met
        // only while inflating.
        for (size_t i = 20; i < 60; ++i) b[i] ^= 0x5A;
        cases.push_back({"corrupt body", b});
    }
    cases.push_back({"truncated", std::vector<uint8_t>(frame.begin(), frame.begin() + 40)});
    {
        std::vector<uint8_t> b(frame.begin(), frame.begin() + 40);
        // The length is cut to the 36 bytes that follow it, which leaves an unfinished zlib
        // stream.
        b[0] = b[1] = b[2] = b[3] = 0xFF;  // huge length word
        cases.push_back({"huge length", b});
    }
    cases.push_back({"only a length", {8, 0, 0, 0}});
    cases.push_back({"cut length", {8, 0}});
    // A zero length word selects the whole buffer from byte 0, and 64 zeros are no zlib stream.
    cases.push_back({"zeros", std::vector<uint8_t>(64, 0)});
    for (const Damage& d : cases) {
        CStream s(0);
        Fill(s, d.bytes);
        EXPECT_EQ(s.ReadCompressedStream(), nullptr) << d.what;
        EXPECT_LE(s.GetPosition64(), static_cast<int64_t>(d.bytes.size())) << d.what;
    }
    // The cases cut to 40 bytes are real truncations only if the frame stores more than that.
    EXPECT_GT(stored, 40);
}

TEST(CStream, RandomBytesNeverReadOutOfBounds)
{
    // The fixed seed replays the same rounds on every run, so a failure can be reproduced.
    Lcg random{12345};
    DebugConsoleCapture quiet;
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 47, so empty streams take part too.
        std::vector<uint8_t> bytes(random.Next() % 48);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random.Next());
        CStream s(0);
        Fill(s, bytes);
        for (int op = 0; op < 12; ++op) {
            switch (random.Next() % 7) {
            case 0: {
                char* text = nullptr;
                int64_t n = s.ReadString(&text);
                // The text is null exactly when the count is zero.
                EXPECT_EQ(n == 0, text == nullptr);
                if (text != nullptr) {
                    // Random text may contain zero bytes, which end strlen early, so its result
                    // can be below the count.
                    EXPECT_LE(static_cast<int64_t>(std::strlen(text)), n);
                }
                QV_FREE(text);
                break;
            }
            case 1: delete s.ReadStream(); break;
            // Random bytes are seldom a valid zlib stream, so this often deletes a null pointer,
            // which C++ allows.
            case 2: delete s.ReadCompressedStream(); break;
            case 3: s.ReadInt64(); break;
            // The cast makes the arithmetic signed, which gives offsets from -32 to 31. With the
            // three valid origins, this also moves the position beyond the data.
            case 4: s.Seek(static_cast<int32_t>(random.Next()) % 64 - 32, static_cast<int>(random.Next() % 3)); break;
            case 5: {
                char* hex = nullptr;
                s.ConvertToHex(&hex);
                QV_FREE(hex);
                break;
            }
            default: s.ReadReal(); break;
            }
            EXPECT_GE(s.GetPosition64(), 0);
        }
    }
}

TEST(CStream, HexText)
{
    auto hex = [](CStream& s) {
        // The dummy value shows that ConvertToHex sets the pointer even when there is nothing to
        // convert.
        char* t = reinterpret_cast<char*>(1);
        s.ConvertToHex(&t);
        return TakeText(t);
    };
    CStream s(0);
    s.WriteBuffer("\x01\xAB", 2);
    EXPECT_EQ(hex(s), "01AB");
    // Only the bytes before the position are converted.
    s.WriteBuffer("\xFF\x10", 2);
    s.SetPosition(3);
    EXPECT_EQ(hex(s), "01ABFF");
    s.SetPosition(0);
    // With no bytes before the position the result is a null pointer, not an empty string.
    EXPECT_EQ(hex(s), "<null>");
    // A position past the end converts the bytes there are.
    s.SetPosition(100);
    EXPECT_EQ(hex(s), "01ABFF10");
}

TEST(CStream, HexTextBackToBytes)
{
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    // Digits are read in pairs of either case. In 01G2 the pair 01 gives one byte, G2 ends the
    // data, and nothing is kept from the bad pair.
    const Case cases[] = {
        {"01ab", {0x01, 0xAB}},
        {"01AB", {0x01, 0xAB}},
        {"01G2", {0x01}},  // the first bad pair ends the data
        {"0G", {}},
        {"01A", {0x01}},  // a lone last digit is ignored
        {"fF00", {0xFF, 0x00}},
        {"0123456789abcdefABCDEF", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}},
    };
    for (const Case& c : cases) {
        CStream s(0);
        // Old content of four bytes has to be replaced in full, even when the new data is shorter
        // or, as for 0G, empty.
        s.WriteInteger(-1);
        s.ConvertFromHex(c.text);
        EXPECT_EQ(s.GetSize64(), static_cast<int64_t>(c.bytes.size())) << c.text;
        EXPECT_EQ(s.GetPosition(), 0) << c.text;
        EXPECT_EQ(Bytes(s, 0, s.GetSize64()), c.bytes) << c.text;
    }

    CStream s(0);
    s.WriteInteger(0x01020304);
    // Empty and null text leave the stream alone, whereas text that starts with a bad pair empties
    // it.
    s.ConvertFromHex("");
    s.ConvertFromHex(nullptr);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(s.GetPosition(), 4);
}

TEST(CStream, HexTextShrinkLeavesNoStaleBytes)
{
    CStream s(0);
    s.WriteBuffer(std::string(8, '\xEE').data(), 8);
    s.ConvertFromHex("01");
    EXPECT_EQ(s.GetSize(), 1);
    s.SetPosition(6);
    // The write ends at 7, which beats twice the size of 1, so the stream becomes seven bytes long
    // with a gap from 1 to 5.
    s.WriteBuffer("\x02", 1);  // the regrown buffer shows zeros, not the old bytes
    EXPECT_EQ(AllBytes(s), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 2}));
}

TEST(CStream, HexTextIntoAViewTakesItsOwnBuffer)
{
    CStream source(0);
    Fill(source, {1, 2, 3, 4});
    CStream view(0);
    view.CopyFrom(&source, 4, true);
    // Two bytes would fit into the four shared ones, so decoding in place would have changed the
    // source.
    view.ConvertFromHex("AABB");
    EXPECT_FALSE(view.IsView());
    EXPECT_EQ(AllBytes(view), (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(AllBytes(source), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(CStream, HexRoundTripOfAWrittenStream)
{
    CStream s(0);
    s.WriteString("hello");
    s.WriteReal(3.25);
    char* hex = nullptr;
    // The position is 4 + 5 + 8 = 17, so the text has 34 digits; spare buffer bytes behind the
    // position are left out.
    s.ConvertToHex(&hex);
    CStream back(0);
    // Decoding leaves the position at 0, so the reads below can start at once.
    back.ConvertFromHex(hex);
    QV_FREE(hex);
    char* text = nullptr;
    EXPECT_EQ(back.ReadString(&text), 5);
    EXPECT_EQ(TakeText(text), "hello");
    EXPECT_EQ(back.ReadReal(), 3.25);
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the tests that need a folder get a
// suite of their own.
class CStreamFile : public TemporaryFolderTest {};

TEST_F(CStreamFile, LoadFromFileSkipsTheFront)
{
    ASSERT_TRUE(folder.Valid());
    const std::string path = folder.Path("data.bin");
    // The length is given explicitly: three header bytes and four data bytes.
    WriteFileBytes(path, std::string("HDR\x01\x02\x03\x04", 7));

    CStream s(0);
    s.WriteInteger(99);
    ASSERT_TRUE(s.LoadFromFile(path.c_str(), 3));
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.ReadInteger(), 0x04030201);

    struct Case {
        int64_t skip, size;
    };
    // A skip at or beyond the end of the file still succeeds and gives an empty stream, and a
    // negative skip counts as 0.
    for (const Case c : {Case{0, 7}, Case{7, 0}, Case{100, 0}, Case{-5, 7}}) {
        CStream t(0);
        EXPECT_TRUE(t.LoadFromFile(path.c_str(), c.skip));
        EXPECT_EQ(t.GetSize64(), c.size) << c.skip;
    }

    CStream missing(0);
    missing.WriteInteger(1);
    EXPECT_FALSE(missing.LoadFromFile(folder.Path("absent.bin").c_str(), 0));
    // A failed load also drops the old content, so the integer written above is gone.
    EXPECT_EQ(missing.GetSize(), 0);
    EXPECT_EQ(missing.GetPosition(), 0);
    EXPECT_FALSE(missing.LoadFromFile(nullptr, 0));
    EXPECT_FALSE(missing.LoadFromFile(folder.Path("").c_str(), 0));  // a folder is not a file
}

TEST_F(CStreamFile, LoadFromFileIntoAViewLeavesTheOwnerAlone)
{
    const std::string path = folder.Path("v.bin");
    WriteFileBytes(path, "xy");
    CStream source(0);
    Fill(source, {1, 2, 3});
    CStream view(0);
    view.CopyFrom(&source, 3, true);
    // The view lets go of the shared bytes and loads into a buffer of its own.
    ASSERT_TRUE(view.LoadFromFile(path.c_str(), 0));
    EXPECT_FALSE(view.IsView());
    EXPECT_EQ(AllBytes(view), (std::vector<uint8_t>{'x', 'y'}));
    EXPECT_EQ(AllBytes(source), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(CStreamFile, LoadFromFilePrefersTheSaveArea)
{
    // The streams and the call list are declared outside the block so that they outlast the fake
    // save area.
    CStream a(0), b(0), c(0);
    std::vector<std::string> calls;
    {
        FakeSaveArea area(folder);
        WriteFileBytes(area.Bundle("a.bin"), "bundle");
        WriteFileBytes(area.Bundle("b.bin"), "bundle");
        WriteFileBytes(area.Save("a.bin"), "saved");
        EXPECT_TRUE(a.LoadFromFile("a.bin", 0));
        EXPECT_TRUE(b.LoadFromFile("b.bin", 0));
        EXPECT_FALSE(c.LoadFromFile("c.bin", 0));
        // The calls are copied out while the area still exists.
        calls = area.Calls();
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.GetMemory()), 5), "saved");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.GetMemory()), 6), "bundle");
    // The save area is asked first and the bundle only after a miss: a.bin needs one read, b.bin
    // needs two, and c.bin fails after both.
    EXPECT_EQ(calls, (std::vector<std::string>{"read save a.bin", "read save b.bin", "read bundle b.bin",
                                               "read save c.bin", "read bundle c.bin"}));
}
