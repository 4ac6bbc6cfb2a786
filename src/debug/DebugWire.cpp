/*
 * Turns values into the debugger's little-endian byte format and cuts the received bytes back into
 * packets. DebugWriter appends to one growing block, and sizes known late are patched in
 * afterwards. DebugStream takes bytes of any split through Append, and Next hands out one whole
 * request at a time until it answers None or Damaged. Arrays and objects are noted as they are
 * written, so that a later request can name them by address.
 */
#include "debug/DebugWire.h"

#include <cstring>

#include "debug/DebugState.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"

namespace {

// Built from single bytes, so neither alignment nor the host's byte order matters: 01 02 00 00
// gives 1 + 2 * 256 = 513.
uint32_t Load32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Store32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The growth of both blocks: doubling from a start that holds a whole ordinary answer.
size_t Grown(size_t capacity, size_t needed)
{
    // An empty block that needs 300000 bytes goes from 131072 through 262144 to 524288.
    size_t next = capacity != 0 ? capacity : 131072;
    while (next < needed) next *= 2;
    return next;
}

}  // namespace

bool Debug_IsHandshakeAnswer(const uint8_t* bytes, size_t length)
{
    // Null or a wrong length is refused before any word is loaded.
    return bytes != nullptr && length == kHandshakeAnswerSize && Load32(bytes) == kHandshakeAnswerWord1 &&
           Load32(bytes + 4) == kHandshakeAnswerWord2 && Load32(bytes + 8) == kHandshakeAnswerSize && Load32(bytes + 12) == 0;
}

void Debug_WriteHandshakeConfirm(uint8_t* out)
{
    // The caller's buffer must hold 12 bytes.
    Store32(out, kHandshakeConfirmWord1);
    Store32(out + 4, kHandshakeConfirmWord2);
    Store32(out + 8, kHandshakeConfirmSize);
}

DebugWriter::~DebugWriter() { QV_FREE(m_data); }

void DebugWriter::Put(const void* data, size_t length)
{
    if (length == 0) return;
    if (m_size + length > m_capacity) {
        const size_t capacity = Grown(m_capacity, m_size + length);
        // Growing may move the block, so keep offsets into it, not pointers.
        m_data = static_cast<uint8_t*>(QV_REALLOC(m_data, capacity));
        m_capacity = capacity;
    }
    std::memcpy(m_data + m_size, data, length);
    m_size += length;
}

void DebugWriter::U16(uint16_t v)
{
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Put(b, 2);
}

void DebugWriter::U32(uint32_t v)
{
    uint8_t b[4];
    Store32(b, v);
    Put(b, 4);
}

void DebugWriter::U64(uint64_t v)
{
    // The low word goes first, which keeps all eight bytes little-endian.
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
}

void DebugWriter::F32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void DebugWriter::F64(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U64(bits);
}

void DebugWriter::String(const char* text)
{
    if (text == nullptr) text = "<null>";
    String(text, std::strlen(text));
}

void DebugWriter::String(const char* text, size_t length)
{
    // The length counts the closing zero: "abc" is sent as 4 and then four bytes, an empty text as
    // 1 and one zero byte.
    U32(static_cast<uint32_t>(length + 1));
    Put(text, length);
    U8(0);
}

void DebugWriter::Value(const RValue& value)
{
    // The kind tells the reader which payload follows; a kind without a case below sends none.
    U32(value.kind);
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: F64(value.val); break;
    case VALUE_STRING: String(value.pRefString != nullptr ? value.pRefString->Get() : nullptr); break;
    case VALUE_ARRAY:
        Debug_NoteSentObject(value.pArray);
        Address(value.ptr);
        break;
    case VALUE_PTR: Address(value.ptr); break;
    case VALUE_OBJECT:
        Debug_NoteSentObject(value.pObj);
        Address(value.pObj);
        // A null object still sends a kind of 0, so the record keeps its shape.
        I32(value.pObj != nullptr ? value.pObj->m_kind : 0);
        break;
    case VALUE_INT32: I32(value.v32); break;
    case VALUE_INT64: U64(static_cast<uint64_t>(value.v64)); break;
    default: break;
    }
}

void DebugWriter::Patch32(size_t at, uint32_t v)
{
    // Overwrites bytes already written and never grows the block; a place beyond the end is
    // ignored.
    if (at + 4 <= m_size) Store32(m_data + at, v);
}

uint32_t Debug_CopyCount(DataReader& in, DebugWriter* out, int64_t elementSize)
{
    const uint32_t count = in.ReadCount(elementSize);
    if (in.Ok()) out->U32(count);
    return count;
}

int32_t Debug_WritePage(DebugWriter* out, int32_t total, int32_t start)
{
    int32_t n;
    // From a start of 0 or more a page holds up to 50 entries: total 120 and start 100 give 20. A
    // negative start asks for everything, which is granted up to 50; with 120 the count is 0 and
    // only the total is told.
    if (start >= 0) {
        n = total - start;
        if (n > 50) n = 50;
    } else {
        n = total <= 50 ? total : 0;
    }
    out->U32(static_cast<uint32_t>(total));
    out->U32(static_cast<uint32_t>(n));
    return n > 0 ? n : 0;
}

DebugStream::~DebugStream() { QV_FREE(m_data); }

bool DebugStream::Append(const uint8_t* data, size_t length)
{
    if (length == 0) return true;
    // What was handed out already makes room first.
    if (m_read > 0) {
        // This moves the bytes under any packet Next has returned, so a packet must be finished
        // with before the next Append.
        std::memmove(m_data, m_data + m_read, m_size - m_read);
        m_size -= m_read;
        m_read = 0;
    }
    // Written as a subtraction so that the sum cannot overflow. On false the unread bytes stay
    // held.
    if (length > kDebugMaxRequestSize || m_size > kDebugMaxRequestSize - length) return false;
    if (m_size + length > m_capacity) {
        size_t capacity = m_capacity != 0 ? m_capacity : 4096;
        while (capacity < m_size + length) capacity *= 2;
        m_data = static_cast<uint8_t*>(QV_REALLOC(m_data, capacity));
        m_capacity = capacity;
    }
    std::memcpy(m_data + m_size, data, length);
    m_size += length;
    return true;
}

DebugStream::Result DebugStream::Next(const uint8_t** packet, uint32_t* length)
{
    const size_t held = m_size - m_read;
    if (held == 0) return Result::None;
    const uint8_t* at = m_data + m_read;
    // A header still arriving must at least begin as one.
    uint8_t head[8];
    Store32(head, kDebugPacketTag);
    Store32(head + 4, kDebugRequestWord);
    const size_t known = held < 8 ? held : 8;
    // Only the bytes that have arrived are compared, so with 3 held a wrong start is found without
    // waiting for the full header.
    if (std::memcmp(at, head, known) != 0) return Result::Damaged;
    if (held < 12) return Result::None;
    const uint32_t total = Load32(at + 8);
    // Checked before waiting for the rest: a total of 0 would never advance the stream, and one
    // above the limit could never be held whole.
    if (total < kDebugRequestHeaderSize || total > kDebugMaxRequestSize) return Result::Damaged;
    if (held < total) return Result::None;
    *packet = at;
    *length = total;
    m_read += total;
    // Only the counters are reset; the packet's bytes stay in place for the caller, and the next
    // Append has nothing to move.
    if (m_read == m_size) m_read = m_size = 0;
    return Result::Packet;
}
