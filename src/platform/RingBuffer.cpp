/*
 * Moves bytes from a writer to a reader through a circular buffer. The write index marks the next
 * byte to fill and the read index the next to take; both wrap at the size. Write and Read first
 * measure what is possible, then lock again to copy and advance their own index.
 */
#include "platform/RingBuffer.h"

#include <algorithm>
#include <cstring>

#include "platform/MemoryManager.h"

RingBuffer::RingBuffer(uint32_t size) : m_size(size)
{
    if (m_size > 0) m_buffer = static_cast<uint8_t*>(MemoryManager::Alloc(m_size, "RingBuffer.cpp", 10, true));
    // Size 0 after a failed allocation makes every later transfer count 0.
    if (m_buffer == nullptr) m_size = 0;
}

RingBuffer::~RingBuffer() { MemoryManager::Free(m_buffer); }

uint32_t RingBuffer::GetUsed()
{
    MutexLock lock(m_mutex);
    return m_size == 0 ? 0 : (m_write + m_size - m_read) % m_size;
}

uint32_t RingBuffer::GetFree()
{
    MutexLock lock(m_mutex);
    // With size 8, read 2 and write 6, 4 bytes are used and 3 free.
    return m_size == 0 ? 0 : (m_read + m_size - m_write - 1) % m_size;
}

uint32_t RingBuffer::Write(const void* source, uint32_t count)
{
    // Only the writer moves the write index, so the free space measured first can only grow.
    count = std::min(count, GetFree());
    MutexLock lock(m_mutex);
    if (count > 0) {
        const uint8_t* src = static_cast<const uint8_t*>(source);
        const uint32_t tail = m_size - m_write;
        // With size 8, write 6 and count 5, 2 bytes go to the end and 3 to the front.
        if (tail < count) {
            std::memcpy(m_buffer + m_write, src, tail);
            std::memcpy(m_buffer, src + tail, count - tail);
        } else {
            std::memcpy(m_buffer + m_write, src, count);
        }
        m_write = (m_write + count) % m_size;
    }
    return count;
}

uint32_t RingBuffer::Read(void* destination, uint32_t count)
{
    count = std::min(count, GetUsed());
    MutexLock lock(m_mutex);
    if (count > 0) {
        uint8_t* dst = static_cast<uint8_t*>(destination);
        const uint32_t tail = m_size - m_read;
        if (tail < count) {
            std::memcpy(dst, m_buffer + m_read, tail);
            std::memcpy(dst + tail, m_buffer, count - tail);
        } else {
            std::memcpy(dst, m_buffer + m_read, count);
        }
        m_read = (m_read + count) % m_size;
    }
    return count;
}
