// The typed little-endian reads and writes through which values are stored in binary form
// (saved games, variable lists). Reads never run past the end: they report failure and leave
// the position where it was.
#pragma once

#include <cstddef>
#include <cstdint>

class IValueBuffer {
public:
    virtual ~IValueBuffer() = default;

    // False when the buffer cannot take the bytes.
    virtual bool WriteS32(int32_t value) = 0;
    virtual bool WriteU64(uint64_t value) = 0;
    virtual bool WriteF64(double value) = 0;
    // The bytes of the text and a zero; a missing text is written as the one-byte text 0x04.
    virtual bool WriteString(const char* text) = 0;

    virtual bool ReadS32(int32_t* value) = 0;
    virtual bool ReadU64(uint64_t* value) = 0;
    virtual bool ReadF64(double* value) = 0;
    // The text up to its zero byte, pointing into the buffer (valid until the buffer changes);
    // false when no zero byte comes before the end.
    virtual bool ReadString(const char** text, size_t* length) = 0;

    // Bytes left to read.
    virtual size_t Remaining() const = 0;
};

// A growable in-memory buffer: writes append, reads advance from the start.
class MemoryValueBuffer final : public IValueBuffer {
public:
    MemoryValueBuffer() = default;
    // A copy of outside bytes to read.
    MemoryValueBuffer(const void* data, size_t size);
    ~MemoryValueBuffer() override;
    MemoryValueBuffer(const MemoryValueBuffer&) = delete;
    MemoryValueBuffer& operator=(const MemoryValueBuffer&) = delete;

    bool WriteS32(int32_t value) override;
    bool WriteU64(uint64_t value) override;
    bool WriteF64(double value) override;
    bool WriteString(const char* text) override;
    bool ReadS32(int32_t* value) override;
    bool ReadU64(uint64_t* value) override;
    bool ReadF64(double* value) override;
    bool ReadString(const char** text, size_t* length) override;
    size_t Remaining() const override { return m_size - m_readPos; }

    bool WriteBytes(const void* data, size_t size);
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    size_t ReadPosition() const { return m_readPos; }
    void Rewind() { m_readPos = 0; }
    // Keeps the first size bytes (a smaller size only).
    void Truncate(size_t size);

private:
    bool ReadBytes(void* out, size_t size);

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_readPos = 0;
};
