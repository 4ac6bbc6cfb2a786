// The typed elements of a saved game that the value stream has no call of its own for: u32 and
// f32 words take the same four little-endian bytes as an s32, so they go through it bit for bit.
#pragma once

#include <bit>
#include <cstdint>

#include "value/ValueBuffer.h"

inline bool SaveStream_WriteU32(IValueBuffer* b, uint32_t v) { return b->WriteS32(std::bit_cast<int32_t>(v)); }
inline bool SaveStream_WriteF32(IValueBuffer* b, float v) { return b->WriteS32(std::bit_cast<int32_t>(v)); }
inline bool SaveStream_WriteBool(IValueBuffer* b, bool v) { return b->WriteS32(v ? 1 : 0); }

inline bool SaveStream_ReadU32(IValueBuffer* b, uint32_t* v)
{
    int32_t word = 0;
    if (!b->ReadS32(&word)) return false;
    *v = std::bit_cast<uint32_t>(word);
    return true;
}
inline bool SaveStream_ReadF32(IValueBuffer* b, float* v)
{
    int32_t word = 0;
    if (!b->ReadS32(&word)) return false;
    *v = std::bit_cast<float>(word);
    return true;
}
inline bool SaveStream_ReadBool(IValueBuffer* b, bool* v)
{
    int32_t word = 0;
    if (!b->ReadS32(&word)) return false;
    *v = word != 0;
    return true;
}

// A count read from the stream that must fit in what is left, each entry taking at least
// minBytes: a hostile count can neither run past the end nor ask for a giant allocation.
inline bool SaveStream_ReadCount(IValueBuffer* b, int32_t* count, size_t minBytes)
{
    if (!b->ReadS32(count)) return false;
    return *count >= 0 && (minBytes == 0 || static_cast<size_t>(*count) <= b->Remaining() / minBytes);
}
