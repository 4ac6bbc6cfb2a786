// The text form of data structures (ds_*_write and ds_*_read): the upper-case hexadecimal form
// of a little-endian record that starts with a layout version. Games keep these strings in
// their save and INI files, so the form is fixed. Each kind writes its newest layout and reads
// its three; maps also read an older unversioned text.
//
// The texts come from saved games: counts are checked against the bytes that remain, arrays
// nest at most kValueNestingLimit deep and must not run past the end of the text, kinds are
// read without their upper byte (no ownership marks from outside) and payload-less reference
// kinds read as undefined. A text that fails those checks reads nothing (an unknown version
// likewise) and a structure whose values had been read in part is left empty.
#pragma once

#include <cstdint>

#include "platform/DataReader.h"
#include "platform/Stream.h"
#include "value/RValue.h"

// Layout versions: kind * 100 + the value layout (1 first, 2 second, 3 current).
constexpr uint32_t kDsTextStack = 100;
constexpr uint32_t kDsTextQueue = 200;
constexpr uint32_t kDsTextList = 300;
constexpr uint32_t kDsTextMap = 400;
constexpr uint32_t kDsTextPriority = 500;
constexpr uint32_t kDsTextGrid = 600;

// How a value is laid out in the record.
enum DsValueLayout : int32_t {
    DS_LAYOUT_LEGACY = 0,   // kind, a double and a string, always all three
    DS_LAYOUT_FIRST = 1,    // versions xx1
    DS_LAYOUT_SECOND = 2,   // versions xx2
    DS_LAYOUT_CURRENT = 3,  // versions xx3, the one written
};

// Appends one value in the current layout.
void WriteValue(CStream* stream, const RValue* value);

// The record of a text: its bytes and a bounds-checked reader over them. Reads past the end
// answer 0, as the form allows; a count or a nesting that the bytes cannot hold rejects the
// text.
class DsTextReader {
public:
    // Decodes the hexadecimal text (pairs of digits of either case, up to the first pair that
    // is not one).
    explicit DsTextReader(const char* text);
    DsTextReader(const DsTextReader&) = delete;
    DsTextReader& operator=(const DsTextReader&) = delete;

    uint32_t U32() { return m_reader.ReadU32(); }
    uint64_t U64() { return m_reader.ReadU64(); }
    double Real();
    int64_t Remaining() const { return m_reader.Remaining(); }
    // Reads a u32 count of items that each take at least itemBytes; rejects the text (and
    // answers 0) when the bytes that remain cannot hold them.
    uint32_t Count(int64_t itemBytes);
    // Whether count items of itemBytes each fit in what remains; rejects the text when not.
    bool Fits(uint64_t count, int64_t itemBytes);
    void Reject() { m_rejected = true; }
    bool Rejected() const { return m_rejected; }
    // The version: the first u32, or 0 for a text without one.
    uint32_t Version();
    DataReader& Reader() { return m_reader; }

private:
    CStream m_bytes;
    DataReader m_reader;
    bool m_rejected = false;
};

// The fewest bytes one value of the layout takes.
int64_t DsText_MinValueBytes(int32_t layout);
// The value layout of a version of the kind (kDsText*), or -1 when the kind does not read it;
// the legacy flag selects the legacy layout for any version the kind reads.
int32_t DsText_Layout(uint32_t version, uint32_t kindBase, bool legacy);
// Reads one value of the layout into value (released first). False when the text is rejected.
bool ReadValue(RValue* value, DsTextReader* reader, int32_t layout);

// The hexadecimal text of the stream's bytes as a new string value in out (released first).
void DsText_StreamToString(CStream* stream, RValue* out);
