// The value layer's binary form (saved games, variable lists, instance records) through a
// binary buffer's typed access: s32, u64, f64 and string elements at the buffer's position.
#pragma once

#include "value/ValueBuffer.h"

class IBuffer;
struct RValue;

class BufferValueStream final : public IValueBuffer {
public:
    // The buffer stays the caller's.
    explicit BufferValueStream(IBuffer* buffer) : m_buffer(buffer) {}

    bool WriteS32(int32_t value) override;
    bool WriteU64(uint64_t value) override;
    bool WriteF64(double value) override;
    bool WriteString(const char* text) override;
    // A read that does not fit before the end fails and leaves the position where it was.
    bool ReadS32(int32_t* value) override;
    bool ReadU64(uint64_t* value) override;
    bool ReadF64(double* value) override;
    bool ReadString(const char** text, size_t* length) override;
    size_t Remaining() const override;

private:
    // A typed read; false (and the position and wrap offset put back) when it fails.
    bool Read(int32_t type, RValue* out);

    IBuffer* m_buffer;
};
