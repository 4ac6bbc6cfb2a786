/*
 * Carries integers, doubles and strings between the value layer and a binary buffer, using the
 * buffer's own position as the only cursor. Numbers travel in a temporary RValue through the
 * buffer's typed access, while string reads scan the block directly. Elements carry no type tag
 * here, so reads must follow the order of the writes.
 */
#include "data/BufferValueStream.h"

#include <algorithm>
#include <cstring>

#include "data/Buffer.h"

namespace {

bool Write(IBuffer* b, int32_t type, const RValue& v) { return b != nullptr && b->WriteValue(type, &v) == 0; }

}  // namespace

bool BufferValueStream::WriteS32(int32_t value)
{
    RValue v;
    RValue_InitReal(&v, value);
    return Write(m_buffer, buffer_s32, v);
}

bool BufferValueStream::WriteU64(uint64_t value)
{
    RValue v;
    // Held as an int64 because a double is exact only up to 2^53; the largest uint64 travels as -1
    // and is cast back on reading.
    RValue_InitInt64(&v, static_cast<int64_t>(value));
    return Write(m_buffer, buffer_u64, v);
}

bool BufferValueStream::WriteF64(double value)
{
    RValue v;
    RValue_InitReal(&v, value);
    return Write(m_buffer, buffer_f64, v);
}

bool BufferValueStream::WriteString(const char* text) { return m_buffer != nullptr && m_buffer->WriteString(text) == 0; }

bool BufferValueStream::Read(int32_t type, RValue* out)
{
    if (m_buffer == nullptr) return false;
    // Aligning for a typed read can move the position before the read fails, so both values are
    // kept for putting back.
    const int32_t position = m_buffer->m_Position;
    const int32_t wrap = m_buffer->m_WrapOffset;
    if (m_buffer->ReadValue(type, out) == 0) return true;
    m_buffer->m_Position = position;
    m_buffer->m_WrapOffset = wrap;
    return false;
}

bool BufferValueStream::ReadS32(int32_t* value)
{
    RValue v;
    RValue_InitUndefined(&v);
    if (!Read(buffer_s32, &v)) return false;
    *value = v.v32;
    return true;
}

bool BufferValueStream::ReadU64(uint64_t* value)
{
    RValue v;
    RValue_InitUndefined(&v);
    if (!Read(buffer_u64, &v)) return false;
    *value = static_cast<uint64_t>(v.v64);
    return true;
}

bool BufferValueStream::ReadF64(double* value)
{
    RValue v;
    RValue_InitUndefined(&v);
    if (!Read(buffer_f64, &v)) return false;
    *value = v.val;
    return true;
}

bool BufferValueStream::ReadString(const char** text, size_t* length)
{
    // The text is handed out where it lies in the block: it must end in a zero before the end.
    IBuffer* b = m_buffer;
    // Keeps the length passed to memchr positive.
    if (b == nullptr || b->m_Position < 0 || b->m_Position >= b->m_Size) return false;
    const uint8_t* at = b->m_pData + b->m_Position;
    const void* zero = std::memchr(at, 0, static_cast<size_t>(b->m_Size - b->m_Position));
    if (zero == nullptr) return false;
    *text = reinterpret_cast<const char*>(at);
    *length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - at);
    // Steps over the terminator too: "abc" at position 4 gives length 3 and position 8.
    b->m_Position += static_cast<int32_t>(*length) + 1;
    return true;
}

size_t BufferValueStream::Remaining() const
{
    // Without this test, a position past the end would turn into a huge size_t.
    if (m_buffer == nullptr || m_buffer->m_Position >= m_buffer->m_Size) return 0;
    return static_cast<size_t>(m_buffer->m_Size - std::max(m_buffer->m_Position, 0));
}
