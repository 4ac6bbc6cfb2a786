/*
 * Builds the texts that the data-structure tests and the fuzz seeds read. Record collects bytes
 * low byte first through chained calls, and Hex turns them into the text at the end. The layout
 * functions write a number naming structure and layout, then the counts, then the values, so the
 * order of the chained calls is the format itself. The damaged texts use the same calls with
 * counts or kinds that do not fit their contents. Seeds pairs the texts with a reader and a legacy
 * flag, and FuzzInput puts those two in front as single bytes.
 */
#include "support/DsFixtures.h"

#include <cstring>

namespace dsfix {

// Shifting gives the same bytes on a host of either byte order: 301 is 0x12D and becomes 2D 01 00
// 00.
Record& Record::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Record& Record::U64(uint64_t v)
{
    for (int i = 0; i < 8; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Record& Record::Real(double d)
{
    // The bits are copied into an integer so that U64 fixes the byte order; 1.0 ends up as
    // 000000000000F03F in the hex text.
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return U64(bits);
}

Record& Record::Text(const std::string& s)
{
    // The length counts bytes and no terminator follows, so an empty text is just a zero word.
    U32(static_cast<uint32_t>(s.size()));
    return Raw(s);
}

Record& Record::Raw(const std::string& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

std::string Record::Hex(bool lowerCase) const
{
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : m_bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string ListFirstLayout()
{
    Record r;
    r.U32(301).U32(5);
    r.U32(0).Real(1.5);
    r.U32(1).Text("ab");
    // In this layout an array is a row count, then a length and the values for each row: two rows,
    // one of length 1 holding 1, one of length 2 holding 2 and 3.
    r.U32(2).U32(2).U32(1).U32(0).Real(1).U32(2).U32(0).Real(2).U32(0).Real(3);
    r.U32(7);  // int32: no payload in this layout
    r.U32(6);  // a struct: nothing to point at
    return r.Hex();
}

std::string ListSecondLayout()
{
    Record r;
    r.U32(302).U32(7);
    r.RealValue(1.5);
    r.TextValue("");
    r.U32(2).U32(1).U32(2).RealValue(1).RealValue(2);
    r.U32(2).U32(2).U32(1).RealValue(1).U32(1).RealValue(2);
    r.U32(13).Real(1);
    r.U32(10).U64(static_cast<uint64_t>(-5));
    r.U32(5);
    return r.Hex();
}

std::string ListLegacyLayout()
{
    Record r;
    r.U32(303).U32(2);
    r.LegacyValue(0, 2.5, "");
    r.LegacyValue(1, 0, "txt");
    return r.Hex();
}

std::string ListCurrentLayout()
{
    Record r;
    r.U32(303).U32(6);
    r.RealValue(1);
    r.TextValue("two");
    r.U32(7).U32(3);
    r.U32(10).U64(4);
    // Here an array is a single length with its values and has no row count, unlike the two
    // earlier layouts.
    r.U32(2).U32(2).RealValue(5).TextValue("six");
    r.U32(5);
    return r.Hex();
}

std::string MapFirstLayout()
{
    Record r;
    r.U32(401).U32(2);
    r.U32(1).Text("k").U32(0).Real(1);
    r.U32(0).Real(2).U32(1).Text("v");
    return r.Hex();
}

std::string MapSecondLayout()
{
    Record r;
    r.U32(402).U32(2);
    r.TextValue("a").U32(2).U32(1).U32(2).RealValue(1).RealValue(2);
    r.TextValue("a").RealValue(9);
    return r.Hex();
}

std::string MapCurrentLayout()
{
    Record r;
    r.U32(403).U32(1).TextValue("x").TextValue("y");
    return r.Hex();
}

std::string StackFirstLayout()
{
    Record r;
    r.U32(101).U32(2).U32(1).Text("bottom").U32(0).Real(2);
    return r.Hex();
}

std::string QueueSecondLayout()
{
    Record r;
    r.U32(202).U32(3).U32(1).U32(4);
    // All four slots are written, also the one before the head and the one at the tail, because
    // the record stores the capacity and not just the live part.
    r.TextValue("gone").TextValue("h").TextValue("t").RealValue(0);
    return r.Hex();
}

std::string PriorityFirstLayout()
{
    Record r;
    r.U32(501).U32(2);
    // The priorities stand together first and the values after them, so the two are matched by
    // position and not stored as pairs.
    r.U32(0).Real(5).U32(0).Real(1);
    r.U32(1).Text("a").U32(1).Text("b");
    return r.Hex();
}

std::string GridSecondLayout()
{
    Record r;
    r.U32(602).U32(2).U32(2);
    r.RealValue(1).RealValue(2);                                   // column 0
    r.TextValue("x").U32(2).U32(1).U32(1).RealValue(3);             // column 1
    return r.Hex();
}

std::string OldMapText() { return "3:61:62,0:3FF0000000000000:4000000000000000"; }

std::string ListAbsurdCount()
{
    Record r;
    r.U32(303).U32(1000000000).RealValue(1);
    return r.Hex();
}

std::string ListDeepArrays(int depth)
{
    Record r;
    r.U32(303).U32(1);
    for (int i = 0; i < depth; ++i) r.U32(2).U32(1);
    r.RealValue(7);
    return r.Hex();
}

std::string ListNestedClaims(int depth)
{
    Record r;
    r.U32(303).U32(1);
    // What follows the list's own two words: 8 bytes a level plus 12 for the innermost real. A
    // level claims the words left after its own two, so depth 40 gives 332 bytes, a first claim of
    // 81 and a last one of 3.
    const uint32_t bytes = 8 * static_cast<uint32_t>(depth) + 12;
    for (int i = 0; i < depth; ++i) r.U32(2).U32((bytes - 8 * static_cast<uint32_t>(i) - 8) / 4);
    r.RealValue(7);
    return r.Hex();
}

std::string GridAbsurdSize()
{
    Record r;
    // The product of the two sizes is 2 to the 32nd, which becomes 0 in 32-bit arithmetic.
    r.U32(603).U32(65536).U32(65536).RealValue(1);
    return r.Hex();
}

std::string QueueHeadPastTail()
{
    Record r;
    r.U32(203).U32(1).U32(3).U32(4).RealValue(1).RealValue(2).RealValue(3).RealValue(4);
    return r.Hex();
}

std::string ListForgedMark()
{
    Record r;
    r.U32(303).U32(1).U32(0x80000000u).Real(0);
    return r.Hex();
}

std::string ListTruncated()
{
    const std::string whole = ListCurrentLayout();
    // The whole text is 172 digits for 86 bytes. Half of it is 43 bytes, which ends right after
    // the kind word of the 64-bit integer, before its payload.
    return whole.substr(0, whole.size() / 2);
}

std::string OddLengthText() { return ListCurrentLayout() + "A"; }

std::string Base64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte keeps a byte of 0x80 or more from spreading its sign over
        // the group. A last group of two bytes ends in one '=', of one byte in two.
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

std::vector<Seed> Seeds()
{
    // The zero byte is added as a string of length 1, since a zero inside a plain literal would
    // end the text there.
    std::vector<Seed> seeds = {
        {"list-301", kReadList, false, ListFirstLayout()},
        {"list-302", kReadList, false, ListSecondLayout()},
        {"list-legacy", kReadList, true, ListLegacyLayout()},
        {"list-303", kReadList, false, ListCurrentLayout()},
        {"map-401", kReadMap, false, MapFirstLayout()},
        {"map-402", kReadMap, false, MapSecondLayout()},
        {"map-403", kReadMap, false, MapCurrentLayout()},
        {"map-old", kReadMap, false, OldMapText()},
        {"stack-101", kReadStack, false, StackFirstLayout()},
        {"queue-202", kReadQueue, false, QueueSecondLayout()},
        {"priority-501", kReadPriority, false, PriorityFirstLayout()},
        {"grid-602", kReadGrid, false, GridSecondLayout()},
        {"list-absurd", kReadList, false, ListAbsurdCount()},
        {"list-deep", kReadList, false, ListDeepArrays(40)},
        {"list-claims", kReadList, false, ListNestedClaims(40)},
        {"grid-absurd", kReadGrid, false, GridAbsurdSize()},
        {"queue-head", kReadQueue, false, QueueHeadPastTail()},
        {"list-forged", kReadList, false, ListForgedMark()},
        {"list-truncated", kReadList, false, ListTruncated()},
        {"list-odd", kReadList, false, OddLengthText()},
        {"secure-map", kReadSecure, false, Base64("{ \"a\": 1, \"l\": [ 1, \"t\", { \"x\": null } ], \"m\": { \"y\": \"@i64@20000000000001$i64$\" } }") + std::string(1, '\0')},
        {"secure-array", kReadSecure, false, Base64("[ 1, 2 ]")},
        {"secure-buffer", kReadSecureBuffer, true, Base64("{ \"k\": [ 1, { \"n\": \"v\" } ] }") + std::string(1, '\0') + "after"},
        {"secure-buffer-foreign", kReadSecureBuffer, false, std::string(80, 'f') + Base64("{ \"a\": 1 }")},
        {"csv-crlf", kReadCsv, false, "a,b,c\r\n1,2,3\r\n"},
        {"csv-quotes", kReadCsv, false, "\"x,y\",\"a\"\"b\",c\"d\"e\n\n\"open,\r\nshort\n"},
    };
    return seeds;
}

std::string FuzzInput(const Seed& seed)
{
    std::string input;
    input += static_cast<char>(seed.reader);
    input += static_cast<char>(seed.legacy ? 1 : 0);
    return input + seed.text;
}

}  // namespace dsfix
