/*
 * Implements the script buffers: blocks of bytes with a kind, an alignment and a cursor. Typed
 * values go through Encode into stored bytes and come back through Decode, while raw reads, writes
 * and copies move bytes directly. The kind decides what happens at the end of the block: cursor
 * writes enlarge a grow buffer, a wrap buffer carries on at its start, and the others refuse or
 * cut. The cursor, the wrap offset and the used size are shared by these paths; saving,
 * compression and Base64 encoding take the used size as their limit, digests the whole block.
 * Surface transfers need hooks installed first.
 */
#include "data/Buffer.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "data/Files.h"
#include "platform/Checksum.h"
#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "value/Arguments.h"

// Encode and Decode copy native values without swapping bytes; on a big-endian host the same
// script would produce different buffer contents.
static_assert(std::endian::native == std::endian::little, "buffer elements are stored in the host's byte order");

namespace {

int32_t AlignmentFor(int32_t request)
{
    // The low nine bits, rounded up to a power of two: 3 gives 4, 0 gives 1, 511 gives 512.
    // AlignPosition masks with the result and relies on it being a power of two.
    const int32_t low = request & 511;
    int32_t a = 1;
    while (a < low) a <<= 1;
    return a;
}

// Positive remainder.
int64_t Mod(int64_t v, int64_t m) { return ((v % m) + m) % m; }

int32_t ClampToInt32(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// double to float without the undefined conversion of values beyond the float range.
float NarrowToFloat(double d)
{
    // A NaN fails both comparisons and reaches the cast, which keeps it a NaN.
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// One element in stored form: fixed-width bytes, or a text (with its terminator for
// buffer_string).
struct Encoded {
    // Holds fixed-width elements. For a text, data points at the characters of the value instead,
    // so an Encoded must be used before that value changes; a copied one would still point into
    // the original.
    uint8_t bytes[8] = {};
    const uint8_t* data = bytes;
    int32_t width = 0;
};

// The value in stored form. fillRule: the fill takes buffer_u16 and buffer_u32 through the
// signed getter. False for a type outside 1 to 13.
bool Encode(int32_t type, const RValue* value, Encoded* e, bool fillRule = false)
{
    auto put = [e](const void* p, int32_t n) {
        std::memcpy(e->bytes, p, static_cast<size_t>(n));
        e->width = n;
    };
    switch (type) {
    case buffer_u8:
    case buffer_s8: {
        // Both signs share this path, since the low eight bits are the same: -1 and 255 both store
        // 0xFF, and 300 stores 44.
        const uint8_t b = static_cast<uint8_t>(Arg_GetInt32(value, 1, 0));
        put(&b, 1);
        return true;
    }
    case buffer_u16:
    case buffer_s16: {
        const uint32_t v = type == buffer_u16 && !fillRule ? Arg_GetUInt32(value, 1, 0)
                                                           : static_cast<uint32_t>(Arg_GetInt32(value, 1, 0));
        const uint16_t h = static_cast<uint16_t>(v);
        put(&h, 2);
        return true;
    }
    case buffer_u32:
    case buffer_s32: {
        const uint32_t v = type == buffer_u32 && !fillRule ? Arg_GetUInt32(value, 1, 0)
                                                           : static_cast<uint32_t>(Arg_GetInt32(value, 1, 0));
        put(&v, 4);
        return true;
    }
    case buffer_f16: {
        // Goes through float first, so a double too large for it arrives at the half conversion as
        // infinity.
        const float f = NarrowToFloat(Arg_GetReal(value, 1, 0));
        const uint16_t h = Half_FromFloat(std::bit_cast<uint32_t>(f));
        put(&h, 2);
        return true;
    }
    case buffer_f32: {
        const float f = Arg_GetFloat(value, 1, 0);
        put(&f, 4);
        return true;
    }
    case buffer_f64: {
        const double d = Arg_GetReal(value, 1, 0);
        put(&d, 8);
        return true;
    }
    case buffer_bool: {
        const uint8_t b = Arg_GetBool(value, 1, 0) ? 1 : 0;
        put(&b, 1);
        return true;
    }
    case buffer_u64: {
        // The signed 64-bit value is stored bit for bit; Decode reads it back the same way, so a
        // set top bit returns as a negative number.
        const int64_t v = RValue_ToInt64(value);
        put(&v, 8);
        return true;
    }
    case buffer_string:
    case buffer_text: {
        const char* text = Arg_GetString(value, 1, 0);
        if (text == nullptr) return false;
        e->data = reinterpret_cast<const uint8_t*>(text);
        // "abc" takes 3 bytes as buffer_text and 4 as buffer_string, whose extra byte is the
        // text's own terminator. The cut leaves room for it, so the width stays within
        // kBufferMaxSize.
        e->width = static_cast<int32_t>(std::min<size_t>(std::strlen(text), kBufferMaxSize - 1)) + (type == buffer_string ? 1 : 0);
        return true;
    }
    default:
        return false;
    }
}

void SetText(RValue* out, const uint8_t* bytes, int64_t length)
{
    // The old value goes first, so bytes must not point into the text that out holds on entry.
    RValue_Release(out);
    out->pRefString = RefString_Create(reinterpret_cast<const char*>(bytes), length);
    out->flags = 0;
    out->kind = VALUE_STRING;
}

// A fixed-width element (width bytes at b) as its script value.
void Decode(int32_t type, const uint8_t* b, RValue* out)
{
    RValue_Release(out);
    switch (type) {
    case buffer_u8: RValue_InitInt32(out, b[0]); return;
    case buffer_s8: RValue_InitInt32(out, static_cast<int8_t>(b[0])); return;
    case buffer_bool: RValue_InitInt32(out, b[0]); return;
    case buffer_u16: {
        uint16_t v;
        // Copied out with memcpy because an element may lie at an address unsuited to its type.
        std::memcpy(&v, b, 2);
        RValue_InitInt32(out, v);
        return;
    }
    case buffer_s16: {
        int16_t v;
        std::memcpy(&v, b, 2);
        RValue_InitInt32(out, v);
        return;
    }
    case buffer_u32: {
        uint32_t v;
        std::memcpy(&v, b, 4);
        // Needs 64 bits: 4294967295 does not fit a signed 32-bit value.
        RValue_InitInt64(out, v);
        return;
    }
    case buffer_s32: {
        int32_t v;
        std::memcpy(&v, b, 4);
        RValue_InitInt32(out, v);
        return;
    }
    case buffer_f16: {
        uint16_t h;
        std::memcpy(&h, b, 2);
        RValue_InitReal(out, std::bit_cast<float>(Half_ToFloat(h)));
        return;
    }
    case buffer_f32: {
        float f;
        std::memcpy(&f, b, 4);
        RValue_InitReal(out, f);
        return;
    }
    case buffer_f64: {
        double d;
        std::memcpy(&d, b, 8);
        RValue_InitReal(out, d);
        return;
    }
    case buffer_u64: {
        int64_t v;
        std::memcpy(&v, b, 8);
        RValue_InitInt64(out, v);
        return;
    }
    default: RValue_InitReal(out, 0); return;
    }
}

bool IsTextType(int32_t type) { return type == buffer_string || type == buffer_text; }

// The text at offset: bytes up to the first zero or the end of the block.
int64_t TextLength(const uint8_t* data, int64_t size, int64_t offset)
{
    // offset must lie below size, which ReadValue and Peek check first; otherwise the length
    // passed here would be wrong.
    const void* zero = std::memchr(data + offset, 0, static_cast<size_t>(size - offset));
    return zero != nullptr ? static_cast<const uint8_t*>(zero) - (data + offset) : size - offset;
}

void SetHex(RValue* out, const uint8_t* bytes, size_t count)
{
    // Two digits per byte, so at most 32 bytes fit. The digests of 16 and 20 bytes use 32 and 40
    // places; no terminator is needed, as SetText takes the length.
    char text[64];
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    SetText(out, reinterpret_cast<const uint8_t*>(text), static_cast<int64_t>(2 * count));
}

bool NoSurface(int32_t) { return false; }
uint8_t* NoPixels(int32_t, int32_t*, int32_t*) { return nullptr; }
bool NoSize(int32_t, int32_t*, int32_t*) { return false; }
void NoWrite(int32_t, const uint8_t*, int32_t, int32_t) {}

// Until the graphics layer installs its routines no surface exists.
constexpr BufferSurfaceHooks kNoSurfaces = {NoSurface, NoPixels, NoSize, NoWrite};
// Each pointer is set at all times, to a stub or an installed routine, so the surface methods call
// through it without a null test.
BufferSurfaceHooks g_surfaceHooks = kNoSurfaces;
const HookTable kBufferSurfaceHooks("BufferSurfaceHooks", {
    QV_REQUIRED_HOOK_OVER(g_surfaceHooks, exists, NoSurface),
    QV_REQUIRED_HOOK_OVER(g_surfaceHooks, readPixels, NoPixels),
    QV_REQUIRED_HOOK_OVER(g_surfaceHooks, size, NoSize),
    QV_REQUIRED_HOOK_OVER(g_surfaceHooks, writePixels, NoWrite),
});

}  // namespace

void Buffer_SetSurfaceHooks(const BufferSurfaceHooks* hooks)
{
    // Back to the stubs first: a routine absent from the new set must not survive from the
    // previous one. A null set therefore uninstalls everything.
    g_surfaceHooks = kNoSurfaces;
    if (hooks == nullptr) return;
    if (hooks->exists != nullptr) g_surfaceHooks.exists = hooks->exists;
    if (hooks->readPixels != nullptr) g_surfaceHooks.readPixels = hooks->readPixels;
    if (hooks->size != nullptr) g_surfaceHooks.size = hooks->size;
    if (hooks->writePixels != nullptr) g_surfaceHooks.writePixels = hooks->writePixels;
}

const BufferSurfaceHooks& Buffer_SurfaceHooks() { return g_surfaceHooks; }

int32_t Buffer_ElementSize(int32_t type)
{
    switch (type) {
    case buffer_u8:
    case buffer_s8:
    case buffer_bool: return 1;
    case buffer_u16:
    case buffer_s16:
    case buffer_f16: return 2;
    case buffer_u32:
    case buffer_s32:
    case buffer_f32: return 4;
    case buffer_f64:
    case buffer_u64: return 8;
    // 0 means no fixed width, which covers the text types as well as unknown ones; callers treat
    // texts before relying on it.
    default: return 0;
    }
}

uint16_t Half_FromFloat(uint32_t bits)
{
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    const uint32_t exponent = magnitude >> 23;
    const uint32_t mantissa = magnitude & 0x7FFFFF;
    // A NaN becomes one fixed quiet NaN; apart from the sign its payload is lost.
    if (exponent == 255 && mantissa != 0) return sign | 0x7E00;
    if (magnitude >= 0x477FF000) return sign | 0x7C00;  // 65520 and up, infinity
    if (magnitude >= 0x38800000) {                       // 2^-14 and up: normal
        // 112 is the difference of the exponent biases, 127 - 15. For 1.0 the exponent is 127,
        // which gives 15 << 10 = 0x3C00.
        uint32_t half = ((exponent - 112) << 10) + (mantissa >> 13);
        // Tests the highest of the 13 dropped bits, so halfway cases round away from zero: 1 +
        // 2^-11 becomes 0x3C01.
        if ((mantissa & 0x1000) != 0) ++half;  // a carry raises the exponent
        return static_cast<uint16_t>(sign | half);
    }
    // Subnormal halves count in steps of 2^-24. For 2^-15 the exponent is 112 and the shift 14, so
    // 0x800000 becomes 0x200, that is 512 steps. The bits shifted out are cut, not rounded.
    const uint32_t shift = 126 - exponent;
    // Beyond 24 no bit is left, and a shift of 32 or more would be undefined, so such values
    // become a signed zero.
    if (exponent == 0 || shift > 24) return sign;
    return static_cast<uint16_t>(sign | ((mantissa | 0x800000) >> shift));
}

uint32_t Half_ToFloat(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    int32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    if (exponent == 0) {
        if (mantissa == 0) return sign;
        // A subnormal half has no implied leading one, so its highest set bit is moved up to that
        // place and the exponent lowered to match. 0x0200 gives leading 1, mantissa 0 and exponent
        // 0, which comes out as 2^-15.
        const int leading = std::countl_zero(mantissa) - 21;  // zeros above bit 10
        mantissa = (mantissa << leading) & 0x3FF;
        exponent = 1 - leading;
    } else if (exponent == 31) {
        // Infinity keeps its zero mantissa, and a NaN keeps its payload bits.
        return sign | 0x7F800000 | (mantissa << 13);
    }
    return sign | (static_cast<uint32_t>(exponent + 112) << 23) | (mantissa << 13);
}

// ---- construction ----

IBuffer::IBuffer(int32_t size, int32_t type, int32_t alignment)
{
    RValue_InitReal(&m_Scratch, 0);
    m_Alignment = AlignmentFor(alignment);
    m_Type = type;
    m_Size = std::clamp(size, 0, kBufferMaxSize);
    // The extra bytes give the data room to start at the next aligned address inside the raw
    // block.
    m_RawSize = m_Size + m_Alignment;
    m_pRawData = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(m_RawSize), true));
    const uintptr_t raw = reinterpret_cast<uintptr_t>(m_pRawData);
    const uintptr_t a = static_cast<uintptr_t>(m_Alignment);
    // Rounds the address up to a multiple of the alignment: raw 1003 with alignment 8 gives 1008,
    // so the data starts 5 bytes in. Only m_pRawData may be passed to QV_FREE.
    m_pData = m_pRawData + ((raw + a - 1) / a * a - raw);
    m_Capacity = m_Size;
}

IBuffer::IBuffer(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns)
{
    RValue_InitReal(&m_Scratch, 0);
    m_Alignment = AlignmentFor(alignment);
    m_Type = type;
    // The memory is taken over in place, neither copied nor moved to an aligned address; the
    // alignment then affects cursor positions alone.
    m_pRawData = m_pData = static_cast<uint8_t*>(memory);
    m_Size = memory != nullptr ? std::max(size, 0) : 0;
    m_RawSize = m_Size + m_Alignment;
    m_Capacity = m_Size;
    // With owns set, the destructor passes the memory to QV_FREE, so it must come from the
    // matching allocator. Otherwise the caller must keep it alive as long as the buffer uses it.
    m_OwnsMemory = owns;
}

IBuffer::IBuffer() { RValue_InitReal(&m_Scratch, 0); }

namespace {

// Each node is a pair of pointers, the old block and the next node. The link is read before its
// node is freed, and the list ends up null, so a second call has nothing to do.
void FreeRetired(void**& retired)
{
    while (retired != nullptr) {
        void** next = static_cast<void**>(retired[1]);
        QV_FREE(retired[0]);
        QV_FREE(retired);
        retired = next;
    }
}

}  // namespace

IBuffer::~IBuffer()
{
    RValue_Release(&m_Scratch);
    if (m_OwnsMemory) QV_FREE(m_pRawData);
    FreeRetired(m_Retired);
}

bool IBuffer::ReleaseReference()
{
    // An unmatched release is refused, so the count does not go below 0. The last one frees the
    // retired blocks but neither the current block nor the buffer.
    if (m_RefCount <= 0) return false;
    if (--m_RefCount == 0) FreeRetired(m_Retired);
    return true;
}

Buffer_Fast::~Buffer_Fast() = default;

// ---- position and size ----

void IBuffer::AlignPosition()
{
    const int64_t a = m_Alignment;
    // Alignment is measured along the unbroken stream of a wrap buffer, not within the block;
    // m_WrapOffset holds the bytes of finished laps modulo the alignment. With size 6, alignment 4
    // and one lap done the offset is 2, so position 1 moves to 2, which is stream byte 8.
    int64_t p = ((static_cast<int64_t>(m_Position) + m_WrapOffset + a - 1) & ~(a - 1)) - m_WrapOffset;
    if (m_Type == buffer_wrap && m_Size > 0 && p >= m_Size) {
        const int64_t laps = p / m_Size;
        // Rounding up may itself cross the end: size 6, alignment 4 and position 5 give p = 8, one
        // lap, offset 2 and position 2. Both factors are reduced first to keep the product small.
        m_WrapOffset = static_cast<int32_t>((m_WrapOffset + (laps % a) * (m_Size % a)) % a);
        p -= laps * m_Size;
    }
    // In the other kinds the position may now lie at or past the end, so callers compare it with
    // the size after this call.
    m_Position = ClampToInt32(p);
}

void IBuffer::NoteUsed(int64_t end)
{
    // The mark rises but does not fall here, and it stays within the block.
    m_UsedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(m_UsedSize, end), m_Size));
}

bool IBuffer::GrowFor(int64_t need)
{
    if (need > kBufferMaxSize) return false;
    // Starts from at least 1, since doubling 0 would loop forever. Size 6 with a need of 20 goes
    // over 12 to 24.
    int64_t size = std::max<int64_t>(m_Size, 1);
    while (size < need) size *= 2;
    Resize(static_cast<int32_t>(std::min<int64_t>(size, kBufferMaxSize)));
    return m_Size >= need;
}

void IBuffer::Resize(int32_t newSize)
{
    // A size out of range leaves the buffer as it was, which is why GrowFor checks m_Size
    // afterwards.
    if (newSize < 0 || newSize > kBufferMaxSize) return;
    Reallocate(newSize, newSize);
}

void IBuffer::Reallocate(int32_t newSize, int32_t capacity)
{
    capacity = std::clamp(capacity, newSize, kBufferMaxSize);
    // A temporary buffer does the allocation and the alignment; its block is then moved into this
    // one.
    IBuffer fresh(capacity, m_Type, m_Alignment);
    // Copies what both sizes have in common, so shrinking cuts the tail.
    if (m_pData != nullptr) std::memcpy(fresh.m_pData, m_pData, static_cast<size_t>(std::min(m_Size, newSize)));
    if (m_OwnsMemory && m_RefCount > 0 && m_pRawData != nullptr) {
        // A buffer sound still plays from the old block: it stays until the last one lets go.
        void** node = static_cast<void**>(QV_ALLOC(2 * sizeof(void*), false));
        // The raw pointer is kept, as this is what FreeRetired must hand back.
        node[0] = m_pRawData;
        node[1] = m_Retired;
        m_Retired = node;
    } else if (m_OwnsMemory) {
        QV_FREE(m_pRawData);
    }
    m_pRawData = fresh.m_pRawData;
    m_pData = fresh.m_pData;
    m_RawSize = newSize + m_Alignment;
    m_Size = newSize;
    m_Capacity = capacity;
    m_OwnsMemory = true;
    // Clears the temporary's pointer, or its destructor would free the block just taken over.
    fresh.m_pRawData = nullptr;
    // A cursor at or beyond the new end returns to the start; it is not set to the end. The used
    // size below is worked out from this new position.
    if (m_Position >= newSize) {
        m_Position = 0;
        m_WrapOffset = 0;
    }
    m_UsedSize = std::min(std::max(m_Position, m_UsedSize), newSize);
}

int32_t IBuffer::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case buffer_seek_start:
        // There is no upper limit here: a position past the end is kept, and the next access
        // decides what to do with it.
        m_Position = std::max(0, offset);
        m_WrapOffset = 0;
        break;
    case buffer_seek_relative: {
        int64_t p = static_cast<int64_t>(m_Position) + offset;
        if (m_Type != buffer_wrap) {
            m_Position = ClampToInt32(std::max<int64_t>(0, p));
            break;
        }
        // An empty wrap buffer has no lap to count, and the divisions below would be by zero.
        if (m_Size <= 0) break;
        const int64_t a = m_Alignment;
        const int64_t size = m_Size;
        if (p < 0) {
            // Laps are rounded up, so p ends in the block: size 10, position 3 and offset -25 give
            // p = -22, 3 laps and position 8. The wrap offset goes back by the same laps, and Mod
            // keeps it from turning negative.
            const int64_t laps = (-p + size - 1) / size;
            m_WrapOffset = static_cast<int32_t>(Mod(m_WrapOffset - (laps % a) * (size % a), a));
            p += laps * size;
        }
        if (p >= size) {
            const int64_t laps = p / size;
            m_WrapOffset = static_cast<int32_t>((m_WrapOffset + (laps % a) * (size % a)) % a);
            p -= laps * size;
        }
        m_Position = static_cast<int32_t>(p);
        break;
    }
    case buffer_seek_end:
        // The offset counts back from the end: size 10 and offset 3 give 7, an offset above the
        // size gives 0, and a negative one gives the end itself.
        m_Position = m_Size - std::min(m_Size, std::max(0, offset));
        m_WrapOffset = 0;
        break;
    default:
        break;
    }
    return m_Position;
}

// ---- typed access ----

int32_t IBuffer::WriteValue(int32_t type, const RValue* value)
{
    // Aligning comes before the limit tests because it can push the cursor over the end. The
    // cursor keeps its aligned place even when the write then fails.
    AlignPosition();
    // A grow buffer may start at or past its end. -2 reports missing room; -1, below, reports a
    // type or value that cannot be stored.
    if (m_Position >= m_Size && m_Type != buffer_grow) return -2;
    if (m_Type == buffer_wrap && m_Size <= 0) return -2;
    Encoded e;
    if (type < buffer_u8 || type > buffer_text || !Encode(type, value, &e)) return -1;
    const int64_t end = static_cast<int64_t>(m_Position) + e.width;
    if (end > m_Size) {
        if (m_Type == buffer_grow) {
            if (!GrowFor(end)) return -2;
        } else if (m_Type != buffer_wrap) {
            return -2;
        }
    }
    if (m_Type == buffer_wrap) {
        // Byte by byte, so an element can lie across the end. Each pass over the end adds the
        // block size to the wrap offset for the next alignment.
        for (int32_t i = 0; i < e.width; ++i) {
            m_pData[m_Position++] = e.data[i];
            if (m_Position >= m_Size) {
                m_Position = 0;
                m_WrapOffset = (m_WrapOffset + m_Size) % m_Alignment;
            }
        }
    } else {
        std::memcpy(m_pData + m_Position, e.data, static_cast<size_t>(e.width));
        m_Position += e.width;
    }
    NoteUsed(m_Position);
    return 0;
}

int32_t IBuffer::ReadValue(int32_t type, RValue* out)
{
    RValue_Release(out);
    // out is given a value on every path: 0 at first, -3 when the data has run out, and otherwise
    // the element.
    RValue_InitReal(out, 0);
    AlignPosition();
    if (m_Position >= m_Size) {
        out->val = -3;
        return -1;
    }
    if (IsTextType(type)) {
        const int64_t length = TextLength(m_pData, m_Size, m_Position);
        SetText(out, m_pData + m_Position, length);
        // The extra 1 steps over the terminator. A text that runs to the end of the block has
        // none, so the cursor ends one past the size and the next read in a buffer that does not
        // wrap fails.
        m_Position = ClampToInt32(m_Position + length + 1);
        return 0;
    }
    const int32_t width = Buffer_ElementSize(type);
    if (width == 0) return -1;
    if (static_cast<int64_t>(m_Position) + width > m_Size && m_Type != buffer_wrap) {
        out->val = -3;
        return -1;
    }
    // Gathered here first, so that an element split across the end of a wrap buffer reaches Decode
    // in one piece.
    uint8_t bytes[8];
    if (m_Type == buffer_wrap) {
        for (int32_t i = 0; i < width; ++i) {
            bytes[i] = m_pData[m_Position++];
            if (m_Position >= m_Size) {
                m_Position = 0;
                m_WrapOffset = (m_WrapOffset + m_Size) % m_Alignment;
            }
        }
    } else {
        std::memcpy(bytes, m_pData + m_Position, static_cast<size_t>(width));
        m_Position += width;
    }
    Decode(type, bytes, out);
    return 0;
}

void IBuffer::Peek(int32_t offset, int32_t type, RValue* out)
{
    // Out-of-range offsets return without touching out, so the caller sees the value it passed in.
    // The cursor plays no part, and no alignment is applied.
    if (offset < 0 || m_Size <= 0) return;
    const int32_t width = Buffer_ElementSize(type);
    int64_t at = offset;
    if (m_Type == buffer_wrap) {
        at %= m_Size;
    } else if (IsTextType(type) ? at > m_Size : at > static_cast<int64_t>(m_Size) - width) {
        return;
    }
    if (IsTextType(type)) {
        SetText(out, m_pData + at, at < m_Size ? TextLength(m_pData, m_Size, at) : 0);
        return;
    }
    if (width == 0) {
        RValue_Release(out);
        RValue_InitReal(out, 0);
        return;
    }
    uint8_t bytes[8];
    // Only a wrap buffer can reach the modulo's turn back to 0; for the others the range test
    // above already keeps the index inside.
    for (int32_t i = 0; i < width; ++i) bytes[i] = m_pData[(at + i) % m_Size];
    Decode(type, bytes, out);
}

void IBuffer::Poke(int32_t offset, int32_t type, const RValue* value)
{
    if (offset < 0 || type < buffer_u8 || type > buffer_text || m_Size <= 0) return;
    Encoded e;
    if (!Encode(type, value, &e)) return;
    int64_t at = offset;
    if (m_Type == buffer_wrap) {
        at %= m_Size;
        for (int32_t i = 0; i < e.width; ++i) m_pData[(at + i) % m_Size] = e.data[i];
    } else {
        // The whole element or nothing: Poke does not enlarge even a grow buffer.
        if (at + e.width > m_Size) return;
        std::memcpy(m_pData + at, e.data, static_cast<size_t>(e.width));
    }
    // An element that wrapped has its end beyond the size, so the limit in NoteUsed marks the full
    // block as used.
    NoteUsed(at + e.width);
}

int32_t IBuffer::WriteBytes(int32_t type, const void* bytes, int32_t count)
{
    if (type != buffer_u8) return -4;
    if (count < 0 || (count > 0 && bytes == nullptr)) return -2;
    const int64_t end = static_cast<int64_t>(m_Position) + count;
    if (end > m_Size) {
        // Raw bytes are neither wrapped nor cut: a run that does not fit is refused whole unless
        // the buffer can grow.
        if (m_Type != buffer_grow || end > kBufferMaxSize) return -2;
        // At least doubles the size, so repeated small appends do not copy the block each time.
        Resize(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(2 * static_cast<int64_t>(m_Size), end), kBufferMaxSize)));
    }
    if (count > 0) std::memcpy(m_pData + m_Position, bytes, static_cast<size_t>(count));
    m_Position += count;
    NoteUsed(m_Position);
    return 0;
}

int32_t IBuffer::Write(const void* bytes, int32_t elementSize, int32_t count)
{
    // The result counts bytes, not elements; the product is formed in 64 bits so that two large
    // factors do not overflow.
    int64_t n = static_cast<int64_t>(elementSize) * count;
    if (n <= 0 || bytes == nullptr) {
        NoteUsed(m_Position);
        return 0;
    }
    int64_t p = std::max(m_Position, 0);
    if (m_Type == buffer_grow && m_Size < p + n) {
        // The size becomes exactly what is needed; the block grows by doubling, so files
        // written a line at a time cost linear time.
        if (p + n > kBufferMaxSize) return 0;
        // Spare capacity from an earlier reallocation is used up by raising the size alone; the
        // block stays where it is and nothing is copied.
        if (m_OwnsMemory && p + n <= m_Capacity) {
            m_Size = static_cast<int32_t>(p + n);
            m_RawSize = m_Size + m_Alignment;
            m_UsedSize = std::max(m_Position, m_UsedSize);
        } else {
            // With capacity 100 and a need of 101 bytes the size becomes 101 and the capacity 200,
            // so the following writes take the branch above.
            Reallocate(static_cast<int32_t>(p + n), static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(p + n, 2 * static_cast<int64_t>(m_Capacity)), kBufferMaxSize)));
        }
    }
    if (m_Size <= 0) return 0;
    const auto* src = static_cast<const uint8_t*>(bytes);
    if (m_Type == buffer_wrap) {
        p = Mod(p, m_Size);
        if (p + n > m_Size) {
            int64_t done = 0;
            while (done < n) {
                // Each piece ends at the end of the data or of the block. Data longer than the
                // block overwrites its own earlier bytes, so the last ones remain.
                const int64_t piece = std::min(n - done, m_Size - p);
                std::memcpy(m_pData + p, src + done, static_cast<size_t>(piece));
                done += piece;
                NoteUsed(p + piece);
                p = (p + piece) % m_Size;
            }
            m_Position = static_cast<int32_t>(p);
            return static_cast<int32_t>(n);
        }
    } else {
        if (p >= m_Size) return 0;
        // A write that does not fit is shortened and the shorter count returned, where WriteValue
        // would refuse it.
        n = std::min<int64_t>(n, m_Size - p);
    }
    std::memcpy(m_pData + p, src, static_cast<size_t>(n));
    m_Position = static_cast<int32_t>(p + n);
    NoteUsed(m_Position);
    return static_cast<int32_t>(n);
}

int32_t IBuffer::Read(void* destination, int32_t elementSize, int32_t count)
{
    int64_t n = static_cast<int64_t>(elementSize) * count;
    if (n <= 0 || destination == nullptr || m_Size <= 0) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    // A wrap buffer delivers the full count by repeating its bytes; the other kinds stop at the
    // end of the block and return fewer.
    if (m_Type == buffer_wrap) {
        int64_t p = Mod(m_Position, m_Size);
        int64_t done = 0;
        while (done < n) {
            const int64_t piece = std::min(n - done, m_Size - p);
            std::memcpy(out + done, m_pData + p, static_cast<size_t>(piece));
            done += piece;
            p = (p + piece) % m_Size;
        }
        m_Position = static_cast<int32_t>(p);
        return static_cast<int32_t>(n);
    }
    const int64_t p = std::max(m_Position, 0);
    if (p >= m_Size) return 0;
    n = std::min<int64_t>(n, m_Size - p);
    std::memcpy(out, m_pData + p, static_cast<size_t>(n));
    m_Position = static_cast<int32_t>(p + n);
    return static_cast<int32_t>(n);
}

int32_t IBuffer::WriteString(const char* text)
{
    // A null text is written as the single character 4. The value passes through the shared
    // scratch member, which ReadString uses too, so the two must not overlap.
    RValue_SetString(&m_Scratch, text != nullptr ? text : "\x04");
    const int32_t result = WriteValue(buffer_string, &m_Scratch);
    RValue_Release(&m_Scratch);
    return result;
}

char* IBuffer::ReadString()
{
    ReadValue(buffer_string, &m_Scratch);
    char* copy = nullptr;
    if (m_Scratch.Kind() == VALUE_STRING && m_Scratch.pRefString != nullptr) {
        // When nothing could be read the scratch value is a number, and null is returned.
        // Otherwise the caller owns the copy, whose extra byte carries the terminator.
        const size_t length = static_cast<size_t>(m_Scratch.pRefString->m_size);
        copy = static_cast<char*>(QV_ALLOC(length + 1, false));
        std::memcpy(copy, m_Scratch.pRefString->m_thing, length + 1);
    }
    RValue_Release(&m_Scratch);
    return copy;
}

// ---- the fast kind ----

int32_t Buffer_Fast::WriteValue(int32_t type, const RValue* value)
{
    // The fast kind handles single bytes only, with no alignment, growth or wrapping. Other types
    // give -4 and a full block gives -2.
    if (type != buffer_u8) return -4;
    if (m_Position >= m_Size) return -2;
    m_pData[m_Position] = static_cast<uint8_t>(Arg_GetInt32(value, 1, 0));
    if (m_Position >= m_UsedSize) m_UsedSize = m_Position + 1;
    ++m_Position;
    return 0;
}

int32_t Buffer_Fast::ReadValue(int32_t type, RValue* out)
{
    RValue_Release(out);
    RValue_InitReal(out, 0);
    if (type != buffer_u8) return -4;
    // The value stays 0 at the end, where the general ReadValue puts -3.
    if (m_Position >= m_Size) return -2;
    out->val = m_pData[m_Position++];
    return 0;
}

void Buffer_Fast::Peek(int32_t offset, int32_t type, RValue* out)
{
    // out is reset before the range test, so an offset outside reads as 0; the general Peek leaves
    // out alone in that case.
    RValue_Release(out);
    RValue_InitReal(out, 0);
    if (type == buffer_u8 && offset >= 0 && offset < m_Size) out->val = m_pData[offset];
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, const RValue* value)
{
    if (type != buffer_u8 || offset < 0 || offset >= m_Size) return;
    m_pData[offset] = static_cast<uint8_t>(Arg_GetInt32(value, 1, 0));
    if (m_UsedSize < offset + 1) m_UsedSize = offset + 1;
}

// ---- bulk operations ----

void IBuffer::Fill(int32_t offset, int32_t count, int32_t type, const RValue* value, int32_t stride, bool zeroGaps)
{
    if (m_Size <= 0 || type < buffer_u8 || type > buffer_text) return;
    Encoded e;
    if (!Encode(type, value, &e, true)) return;
    // A negative count means the size of the block. In a wrap buffer a larger count runs over it
    // more than once.
    int64_t n = count < 0 ? m_Size : count;
    int64_t start = offset;
    const bool wrap = m_Type == buffer_wrap;
    if (wrap) {
        start = Mod(start, m_Size);
    } else {
        if (start < 0 || start >= m_Size) return;
        n = std::min<int64_t>(n, m_Size - start);
    }
    int64_t width = e.width;
    const bool strideMode = stride > 0;
    // A stride narrower than the element cuts the element: 8 bytes with stride 3 write their first
    // 3 at each step.
    if (strideMode) width = std::min<int64_t>(width, stride);
    if (width <= 0 || n <= 0) return;
    const int64_t end = start + n;
    const int64_t a = m_Alignment;
    const int64_t size = m_Size;

    // Copies (or zeroes) the bytes of [from, to) at their places in the block.
    auto put = [&](int64_t from, int64_t to, const uint8_t* src) {
        if (!wrap) {
            if (src != nullptr) std::memcpy(m_pData + from, src, static_cast<size_t>(to - from));
            else std::memset(m_pData + from, 0, static_cast<size_t>(to - from));
        } else {
            for (int64_t i = from; i < to; ++i) m_pData[i % size] = src != nullptr ? src[i - from] : 0;
        }
        // Turns the end into a place in the block: with size 10, end 10 stays 10 and end 12
        // becomes 2. Taking off 1 before the modulo keeps a full block from counting as 0.
        NoteUsed((to - 1) % size + 1);
    };

    int64_t cursor = start;
    int64_t nextStart = start;  // where the next element may start in stride mode
    while (cursor < end) {
        const bool fits = end - cursor >= width;
        // With a stride, elements start at multiples of it counted from the first; without one, at
        // multiples of the alignment counted from the start of the block.
        const bool onStart = strideMode ? cursor == nextStart : cursor % a == 0;
        if (fits && onStart) {
            put(cursor, cursor + width, e.data);
            nextStart = cursor + stride;
            cursor += width;
            continue;
        }
        int64_t target = end;
        // The gap reaches to the next allowed start: with width 1 and alignment 4, a byte at 0 is
        // followed by the gap 1 to 3. When no whole element fits any more, the gap is the rest of
        // the range.
        if (fits) target = std::min(end, strideMode ? nextStart : (cursor + a - 1) / a * a);
        // Makes sure that the cursor moves on in each round, so the loop ends.
        if (target <= cursor) target = end;
        // Without zeroGaps the bytes between elements keep their old contents.
        if (zeroGaps) put(cursor, target, nullptr);
        cursor = target;
    }
}

int32_t Buffer_CopyMemory(void* destination, int32_t destinationSize, const void* source, int32_t sourceSize,
                          int32_t sourceOffset, int32_t count, int32_t destinationOffset, bool destinationWraps,
                          bool sourceWraps)
{
    if (destination == nullptr || source == nullptr || destinationSize < 1 || sourceSize < 1) return -1;
    const int64_t S = sourceSize;
    const int64_t Z = destinationSize;
    int64_t n = count < 0 ? S : count;
    int64_t s = sourceOffset;
    int64_t t = destinationOffset;
    bool wrapping = false;
    if (sourceWraps) {
        s = Mod(s, S);
        wrapping = s + n > S;
    } else {
        // A source offset outside is moved to the nearest byte, while a destination offset past
        // the end is refused with -1.
        s = std::clamp<int64_t>(s, 0, S - 1);
        n = std::min(n, S - s);
    }
    if (destinationWraps) {
        t = Mod(t, Z);
        wrapping = wrapping || t + n > Z;
    } else {
        t = std::max<int64_t>(t, 0);
        if (t >= Z) return -1;
        n = std::min(n, Z - t);
    }
    auto* d = static_cast<uint8_t*>(destination);
    const auto* src = static_cast<const uint8_t*>(source);
    if (!wrapping) {
        // memmove, since source and destination may lie in the same block. The result is the
        // offset after the last byte written, which can equal the destination size.
        if (n > 0) std::memmove(d + t, src + s, static_cast<size_t>(n));
        return static_cast<int32_t>(t + n);
    }
    while (n > 0) {
        // Each piece stops at the first of three limits. With both sizes 10, n = 8, s = 5 and t =
        // 6 the pieces are 4, 1 and 3 bytes, and the result is 4.
        const int64_t piece = std::min({n, Z - t, S - s});
        std::memmove(d + t, src + s, static_cast<size_t>(piece));
        n -= piece;
        t = (t + piece) % Z;
        s = (s + piece) % S;
    }
    return static_cast<int32_t>(t);
}

int32_t Buffer_CopyFromMemory(IBuffer* destination, const void* source, int32_t sourceSize, int32_t sourceOffset,
                              int32_t count, int32_t destinationOffset, bool mayGrow, bool destinationWraps,
                              bool sourceWraps)
{
    if (destination == nullptr || source == nullptr || sourceSize < 1) return -1;
    const int64_t S = sourceSize;
    int64_t n = count < 0 ? S : count;
    int64_t s = sourceOffset;
    bool sourceWrapping = false;
    if (sourceWraps) {
        s = Mod(s, S);
        sourceWrapping = s + n > S;
    } else {
        s = std::clamp<int64_t>(s, 0, S - 1);
        n = std::min(n, S - s);
    }
    int64_t t = destinationOffset;
    if (mayGrow && destination->m_Type == buffer_grow) {
        t = std::max<int64_t>(t, 0);
        if (t + n > kBufferMaxSize) return -1;
        // Grows to exactly what is needed. m_Size and m_pData are read again afterwards, because
        // the resize replaces the block.
        if (destination->m_Size < t + n) destination->Resize(static_cast<int32_t>(t + n));
        destinationWraps = false;
    } else {
        if (destination->m_Size < 1) return -1;
        if (!destinationWraps) {
            t = std::max<int64_t>(t, 0);
            if (t >= destination->m_Size) return -1;
            n = std::min<int64_t>(n, destination->m_Size - t);
        }
    }
    // Taken after the possible resize, as the modulo and the limits below must use the new size.
    const int32_t size = destination->m_Size;
    if (size < 1) return -1;
    if (destinationWraps) t = Mod(t, size);
    const bool wrapping = sourceWrapping || (destinationWraps && t + n > size);
    auto* d = destination->m_pData;
    const auto* src = static_cast<const uint8_t*>(source);
    if (!wrapping) {
        if (n > 0) std::memmove(d + t, src + s, static_cast<size_t>(n));
        destination->m_UsedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(destination->m_UsedSize, t + n), size));
        return static_cast<int32_t>(t + n);
    }
    while (n > 0) {
        const int64_t piece = std::min({n, size - t, S - s});
        std::memmove(d + t, src + s, static_cast<size_t>(piece));
        // Noted piece by piece, because t jumps back to 0 at the end and the final offset alone
        // would not show how far the data reached.
        destination->m_UsedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(destination->m_UsedSize, t + piece), size));
        n -= piece;
        t = (t + piece) % size;
        s = (s + piece) % S;
    }
    return static_cast<int32_t>(t);
}

void IBuffer::CopyTo(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset)
{
    if (destination == nullptr || m_pData == nullptr) return;
    // The source range is measured against the block size, not the used size, so bytes not yet
    // written are copied too.
    Buffer_CopyFromMemory(destination, m_pData, m_Size, sourceOffset, count, destinationOffset,
                          destination->m_Type == buffer_grow || destination->m_Size == 0,
                          destination->m_Type == buffer_wrap, m_Type == buffer_wrap);
}

int32_t IBuffer::LoadFromMemory(const void* memory, int32_t size, int32_t sourceOffset, int32_t count, int32_t destinationOffset)
{
    if (memory == nullptr) return 0;
    Buffer_CopyFromMemory(this, memory, size, sourceOffset, count, destinationOffset, m_Type == buffer_grow || m_Size == 0,
                          m_Type == buffer_wrap, false);
    // 1 says that memory was given; the offset returned by the copy is not passed on.
    return 1;
}

uint8_t* IBuffer::CopyRange(int32_t offset, int32_t count, int32_t* length)
{
    *length = 0;
    if (m_UsedSize <= 0 || m_pData == nullptr) return nullptr;
    // An offset beyond the used bytes falls on the last one. With 10 used bytes, offset 8 and a
    // count of -1, the copy holds 2 bytes. The caller frees it.
    const int32_t from = std::clamp(offset, 0, m_UsedSize - 1);
    int32_t n = count < 0 ? m_UsedSize : count;
    n = std::min(n, m_UsedSize - from);
    if (n <= 0) return nullptr;
    auto* block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(n), false));
    std::memcpy(block, m_pData + from, static_cast<size_t>(n));
    *length = n;
    return block;
}

bool IBuffer::SaveToFile(const char* name, int32_t offset, int32_t count)
{
    int32_t length = 0;
    uint8_t* block = CopyRange(offset, count, &length);
    // An empty range still reaches the writer, with length 0.
    const bool ok = LoadSave_WriteSaveFile(name, block, length, false);
    QV_FREE(block);
    return ok;
}

bool IBuffer::LoadFromFile(const char* name, int32_t sourceOffset, int32_t count, int32_t destinationOffset)
{
    if (name == nullptr || std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0) return false;
    int64_t length = 0;
    uint8_t* bytes = nullptr;
    // A save file takes precedence over a bundled file of the same name.
    if (LoadSave_SaveFileExists(name)) {
        bytes = LoadSave_ReadSaveFile(name, &length);
    } else if (File_ExistsInSandbox(name)) {
        bytes = LoadSave_ReadBundleFile(name, &length);
    }
    if (bytes == nullptr) return false;
    // Buffers are 32-bit: a larger file cannot be held, so it is not read at all.
    if (length > kBufferMaxSize) {
        QV_FREE(bytes);
        return false;
    }
    // An empty file counts as loaded and leaves the buffer as it was.
    if (length > 0) LoadFromMemory(bytes, static_cast<int32_t>(length), sourceOffset, count, destinationOffset);
    QV_FREE(bytes);
    return true;
}

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t count)
{
    int32_t length = 0;
    uint8_t* block = CopyRange(offset, count, &length);
    // Four characters for three bytes, with room for padding and the terminator: 10 bytes give 13
    // + 4 + 1 = 18, enough for the 16 characters and the zero.
    const size_t capacity = 4 * static_cast<size_t>(length) / 3 + 4 + 1;
    auto* text = static_cast<char*>(QV_ALLOC(std::max(capacity, Base64_EncodedSize(static_cast<size_t>(length))), false));
    Base64_Encode(block, static_cast<size_t>(length), text);
    RValue_SetString(out, text);
    QV_FREE(text);
    QV_FREE(block);
}

int32_t IBuffer::Base64Decode(const char* text, int32_t destinationOffset, int32_t count)
{
    if (text == nullptr) return 0;
    const int length = Base64_DecodedLength(text);
    if (length <= 0) return 0;
    auto* block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(length), true));
    Base64_Decode(text, length, block, false);
    // count and the offset apply to the decoded bytes, which follow the same growing and wrapping
    // rules as loaded memory.
    LoadFromMemory(block, length, 0, count, destinationOffset);
    QV_FREE(block);
    return 1;
}

namespace {

// The digest range: count < 0 is the size; a wrap buffer keeps its count and repeats its bytes,
// any other buffer is cut to the block. Each piece goes to the sink in order.
template <typename Sink>
void ForDigestRange(const IBuffer& b, int32_t offset, int32_t count, Sink sink)
{
    if (b.m_Size <= 0 || b.m_pData == nullptr) return;
    int64_t n = count < 0 ? b.m_Size : count;
    int64_t at = offset;
    if (b.m_Type == buffer_wrap) {
        at = Mod(at, b.m_Size);
    } else {
        at = std::clamp<int64_t>(at, 0, b.m_Size - 1);
        n = std::min<int64_t>(n, b.m_Size - at);
    }
    while (n > 0) {
        // In a wrap buffer of size 4, offset 2 and count 7 give pieces of 2, 4 and 1 bytes, so no
        // joined copy is needed.
        const int64_t piece = std::min<int64_t>(n, b.m_Size - at);
        sink(b.m_pData + at, static_cast<size_t>(piece));
        n -= piece;
        at = (at + piece) % b.m_Size;
    }
}

}  // namespace

void IBuffer::Md5(RValue* out, int32_t offset, int32_t count)
{
    // An empty buffer leaves out untouched here, while Sha1 and Crc32 still produce the result of
    // an empty range.
    if (m_Size <= 0) return;
    MD5Context context;
    MD5_Init(&context);
    ForDigestRange(*this, offset, count, [&](const uint8_t* p, size_t n) { MD5_Update(&context, p, n); });
    MD5_Final(&context);
    SetHex(out, context.digest, 16);
}

void IBuffer::Sha1(RValue* out, int32_t offset, int32_t count)
{
    SHA1Context context;
    SHA1_Reset(&context);
    ForDigestRange(*this, offset, count, [&](const uint8_t* p, size_t n) { SHA1_Input(&context, p, n); });
    SHA1_Result(&context);
    uint8_t digest[20];
    SHA1_DigestBytes(&context, digest);
    SetHex(out, digest, 20);
}

void IBuffer::Crc32(RValue* out, int32_t offset, int32_t count)
{
    // The register carries across pieces: the CRC of the whole range, never re-started.
    uint32_t crc = 0xFFFFFFFFu;
    ForDigestRange(*this, offset, count, [&](const uint8_t* p, size_t n) { crc = CRC32_Continue(crc, p, n); });
    RValue_Release(out);
    // Stored as a real, which holds every unsigned 32-bit value exactly. The register is returned
    // as the last step left it, with no inversion applied here; an empty range gives 4294967295.
    RValue_InitReal(out, static_cast<double>(crc));
}

uint8_t* IBuffer::Compress(int32_t offset, int32_t count, int32_t* outLength)
{
    *outLength = 0;
    int32_t length = 0;
    uint8_t* block = CopyRange(offset, count, &length);
    if (block == nullptr) return nullptr;
    // compress needs room for its worst case, which can be longer than the input. It then replaces
    // capacity with the length actually written.
    uLongf capacity = std::max<uLongf>(static_cast<uLongf>(length) / 100 + length + 12, compressBound(static_cast<uLong>(length)));
    auto* out = static_cast<uint8_t*>(QV_ALLOC(capacity, false));
    const int status = compress(out, &capacity, block, static_cast<uLong>(length));
    QV_FREE(block);
    // The length is returned as a 32-bit number, so a larger result is dropped. On success the
    // caller owns the block.
    if (status != Z_OK || capacity > static_cast<uLongf>(kBufferMaxSize)) {
        QV_FREE(out);
        return nullptr;
    }
    *outLength = static_cast<int32_t>(capacity);
    return out;
}

uint8_t* IBuffer::Decompress(int32_t* outLength)
{
    *outLength = 0;
    if (m_pData == nullptr || m_UsedSize <= 0) return nullptr;
    z_stream stream{};
    stream.next_in = m_pData;
    stream.avail_in = static_cast<uInt>(m_UsedSize);
    const int init = inflateInit(&stream);
    if (init != Z_OK) {
        DebugConsole->Output("inflateInit failed with error:%d\n", init);
        return nullptr;
    }
    // The output grows by a fixed step, twice the input but at least 8192 bytes: 1000 used bytes
    // start with 8192 and go on to 16384.
    const int64_t step = std::max<int64_t>(2 * static_cast<int64_t>(m_UsedSize), 8192);
    int64_t capacity = step;
    auto* out = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(capacity), false));
    int64_t total = 0;
    for (;;) {
        if (total == capacity) {
            // The output is a buffer: past the largest buffer it cannot be held.
            if (capacity >= kBufferMaxSize) {
                DebugConsole->Output("inflate failed with error:%d %s\n", Z_BUF_ERROR, "output too large");
                inflateEnd(&stream);
                QV_FREE(out);
                return nullptr;
            }
            capacity = std::min<int64_t>(capacity + step, kBufferMaxSize);
            out = static_cast<uint8_t*>(QV_REALLOC(out, static_cast<size_t>(capacity)));
        }
        // Set anew in each round, since the reallocation above may have moved the block.
        stream.next_out = out + total;
        stream.avail_out = static_cast<uInt>(capacity - total);
        const int status = inflate(&stream, Z_NO_FLUSH);
        total = capacity - stream.avail_out;
        if (status == Z_STREAM_END) break;
        // A stream that breaks off early ends here as well: once inflate has no input left and
        // makes no progress it reports Z_BUF_ERROR. Both the zlib state and the output must be
        // released on this path.
        if (status != Z_OK) {
            DebugConsole->Output("inflate failed with error:%d %s\n", status, stream.msg != nullptr ? stream.msg : "");
            inflateEnd(&stream);
            QV_FREE(out);
            return nullptr;
        }
    }
    inflateEnd(&stream);
    *outLength = static_cast<int32_t>(total);
    return out;
}

void IBuffer::GetSurface(int32_t surface)
{
    if (!g_surfaceHooks.exists(surface)) return;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = g_surfaceHooks.readPixels(surface, &width, &height);
    if (pixels == nullptr) return;
    const int64_t row = static_cast<int64_t>(width) * 4;
    // Rows are written one after another at the cursor, four bytes per pixel and without gaps. A
    // fixed buffer refuses a row that does not fit, so it ends with whole rows.
    if (row > 0 && row <= kBufferMaxSize)
        for (int32_t y = 0; y < height; ++y) WriteBytes(buffer_u8, pixels + y * row, static_cast<int32_t>(row));
    // The block from readPixels belongs to this method once returned.
    QV_FREE(pixels);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset)
{
    int32_t width = 0;
    int32_t height = 0;
    if (!g_surfaceHooks.exists(surface) || !g_surfaceHooks.size(surface, &width, &height)) return;
    if (offset < 0 || width <= 0 || height <= 0) return;
    // The complete image must lie in the block from offset on, because writePixels gets a bare
    // pointer without a length. The sum is formed in 64 bits, so large sizes cannot overflow past
    // the test.
    if (static_cast<int64_t>(m_Size) < static_cast<int64_t>(offset) + static_cast<int64_t>(width) * height * 4) return;
    g_surfaceHooks.writePixels(surface, m_pData + offset, width, height);
}
