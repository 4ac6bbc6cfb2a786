/*
 * Stores values as the bytes they have in memory, in one growing block. Writes go through
 * WriteBytes, which enlarges the block and appends; number reads go through ReadBytes, which
 * copies out and moves the read position on. ReadString instead hands out a pointer into the
 * block, so a later write that moves the block ends its use.
 */
#include "value/ValueBuffer.h"

#include <bit>
#include <cstring>

#include "platform/MemoryManager.h"

static_assert(std::endian::native == std::endian::little, "the binary form is little-endian");

MemoryValueBuffer::MemoryValueBuffer(const void* data, size_t size) { WriteBytes(data, size); }

MemoryValueBuffer::~MemoryValueBuffer() { QV_FREE(m_data); }

bool MemoryValueBuffer::WriteBytes(const void* data, size_t size)
{
    if (size == 0) return true;
    // The total stays at or below SIZE_MAX / 4, so neither this subtraction nor the doubling below
    // can wrap. A first write of 100 bytes gives a capacity of 128.
    if (size > SIZE_MAX / 4 - m_size) return false;
    if (m_size + size > m_capacity) {
        size_t capacity = m_capacity < 64 ? 64 : m_capacity;
        while (capacity < m_size + size) capacity *= 2;
        uint8_t* grown = static_cast<uint8_t*>(QV_REALLOC(m_data, capacity));
        // m_data is replaced only after success; a failed growth leaves contents and sizes as they
        // were.
        if (grown == nullptr) return false;
        m_data = grown;
        m_capacity = capacity;
    }
    std::memcpy(m_data + m_size, data, size);
    m_size += size;
    return true;
}

bool MemoryValueBuffer::ReadBytes(void* out, size_t size)
{
    if (size > Remaining()) return false;
    std::memcpy(out, m_data + m_readPos, size);
    m_readPos += size;
    return true;
}

void MemoryValueBuffer::Truncate(size_t size)
{
    if (size >= m_size) return;
    m_size = size;
    // Remaining() subtracts unsigned values, so the read position must not lie beyond the size.
    if (m_readPos > m_size) m_readPos = m_size;
}

bool MemoryValueBuffer::WriteS32(int32_t value) { return WriteBytes(&value, sizeof value); }
bool MemoryValueBuffer::WriteU64(uint64_t value) { return WriteBytes(&value, sizeof value); }
bool MemoryValueBuffer::WriteF64(double value) { return WriteBytes(&value, sizeof value); }

bool MemoryValueBuffer::WriteString(const char* text)
{
    // An empty text is stored as the zero byte alone, so it stays distinct from a missing one.
    if (text == nullptr) text = "\x04";
    return WriteBytes(text, std::strlen(text) + 1);
}

bool MemoryValueBuffer::ReadS32(int32_t* value) { return ReadBytes(value, sizeof *value); }
bool MemoryValueBuffer::ReadU64(uint64_t* value) { return ReadBytes(value, sizeof *value); }
bool MemoryValueBuffer::ReadF64(double* value) { return ReadBytes(value, sizeof *value); }

bool MemoryValueBuffer::ReadString(const char** text, size_t* length)
{
    const size_t left = Remaining();
    if (left == 0) return false;
    const uint8_t* start = m_data + m_readPos;
    const void* zero = std::memchr(start, 0, left);
    if (zero == nullptr) return false;
    const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
    *text = reinterpret_cast<const char*>(start);
    *length = n;
    // Steps over the zero, which the length leaves out: "ab" gives length 2 and moves 3 bytes.
    m_readPos += n + 1;
    return true;
}
