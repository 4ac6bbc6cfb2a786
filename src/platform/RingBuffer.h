// Locked byte ring: one writer thread and one reader thread may use it at once.
#pragma once

#include <cstdint>

#include "platform/Mutex.h"

class RingBuffer {
public:
    // Holds at most size - 1 bytes: read == write means empty.
    explicit RingBuffer(uint32_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Copies up to count bytes in; answers how many were taken (0 when full). Never blocks.
    uint32_t Write(const void* source, uint32_t count);
    // Copies up to count bytes out; answers how many were given (0 when empty). Never blocks.
    uint32_t Read(void* destination, uint32_t count);
    uint32_t GetUsed();
    uint32_t GetFree();
    uint32_t Size() const { return m_size; }

private:
    Mutex m_mutex{"KXRingBufferMutex"};
    uint8_t* m_buffer = nullptr;
    uint32_t m_size = 0;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
};
