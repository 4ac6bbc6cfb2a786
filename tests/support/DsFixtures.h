// Text forms of data structures for the data tests and the seed corpus of the ds_read fuzz
// target: records of every kind in each of their layouts, the old map text, secure map bodies
// and damaged or hostile texts, built from bytes here (no game files are checked in).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dsfix {

// A little-endian record whose hexadecimal form is a structure's text.
class Record {
public:
    Record& U32(uint32_t v);
    Record& U64(uint64_t v);
    Record& Real(double d);
    // A length word and the bytes.
    Record& Text(const std::string& s);
    Record& Raw(const std::string& bytes);
    // Values of the current and second layouts.
    Record& RealValue(double d) { return U32(0).Real(d); }
    Record& TextValue(const std::string& s) { return U32(1).Text(s); }
    // A value of the legacy layout: kind, double and string, all three.
    Record& LegacyValue(uint32_t kind, double d, const std::string& s) { return U32(kind).Real(d).Text(s); }

    std::string Hex(bool lowerCase = false) const;
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The readers a seed is meant for (the first byte of a fuzz input).
enum Reader : uint8_t {
    kReadStack = 0,
    kReadQueue = 1,
    kReadList = 2,
    kReadMap = 3,
    kReadPriority = 4,
    kReadGrid = 5,
    kReadSecure = 6,  // a secure map body after the machine key
    kReadCsv = 7,
    kReadSecureBuffer = 8,  // a buffer's stored form; the legacy flag puts the machine key first
    kReaderCount = 9,
};

// ---- Layouts of each kind (what each reads as is written beside it in the tests) ----

// 301: 1.5, 'ab', [[1],[2,3]], an int32 kind without payload, a struct kind (undefined)
std::string ListFirstLayout();
// 302: 1.5, '', [1,2] (one row), [[1],[2]] (two rows), true, i64 -5, undefined
std::string ListSecondLayout();
// 303 read with the legacy flag: a real 2.5 and a text 'txt'
std::string ListLegacyLayout();
// 303: 1, 'two', i32 3, i64 4, [5,'six'], undefined
std::string ListCurrentLayout();
// 401: 'k' -> 1, 2 -> 'v'
std::string MapFirstLayout();
// 402: 'a' -> [1,2], 'a' -> 9 (a repeated key keeps the first)
std::string MapSecondLayout();
// 403: 'x' -> 'y'
std::string MapCurrentLayout();
// 101: 'bottom', 2
std::string StackFirstLayout();
// 202: tail 3, head 1, capacity 4: 'gone', 'h', 't', 0
std::string QueueSecondLayout();
// 501: priorities 5, 1; values 'a', 'b'
std::string PriorityFirstLayout();
// 602: a 2 x 2 grid, column by column: 1, 2, 'x', [3]
std::string GridSecondLayout();
// The old map text: 'a' -> 'b' and 1 -> 2.
std::string OldMapText();

// ---- Damaged and hostile texts ----

// A list claiming 1e9 elements in a few bytes.
std::string ListAbsurdCount();
// A list holding an array nested depth deep.
std::string ListDeepArrays(int depth);
// A list of arrays nested depth deep, each claiming as many elements as the text has bytes left
// for, and nothing after the first of each.
std::string ListNestedClaims(int depth);
// A grid claiming 65536 x 65536 cells.
std::string GridAbsurdSize();
// A queue whose head lies beyond its tail.
std::string QueueHeadPastTail();
// A list whose element's kind word carries the map mark (a forged ownership).
std::string ListForgedMark();
// A valid list text cut in the middle of a value.
std::string ListTruncated();
// A hex text of odd length and one with a pair that is not hex.
std::string OddLengthText();

// Standard base64 with '=' padding (the bodies of secure maps).
std::string Base64(const std::string& bytes);

struct Seed {
    std::string name;
    uint8_t reader;
    bool legacy;
    std::string text;  // the hex text, or the body of a secure map, or the CSV text
};
// Every text above, and CSV texts, with the reader each is meant for.
std::vector<Seed> Seeds();
// The fuzz input of a seed: its reader, its legacy flag, then the text.
std::string FuzzInput(const Seed& seed);

}  // namespace dsfix
