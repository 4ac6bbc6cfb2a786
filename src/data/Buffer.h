// Binary buffers: a block of bytes read and written as typed little-endian elements, with an
// alignment grid, three behaviours at the end of the block (stop, grow, wrap around), a
// byte-only fast kind, and the bulk operations over ranges (fill, copies, files, base64,
// digests, zlib, surface pixels).
#pragma once

#include <cstdint>

#include "value/RValue.h"

enum BufferType : int32_t {
    buffer_fixed = 0,
    buffer_grow = 1,
    buffer_wrap = 2,
    buffer_fast = 3,
    buffer_vbuffer = 4,
};

enum BufferDataType : int32_t {
    buffer_u8 = 1,
    buffer_s8 = 2,
    buffer_u16 = 3,
    buffer_s16 = 4,
    buffer_u32 = 5,
    buffer_s32 = 6,
    buffer_f16 = 7,
    buffer_f32 = 8,
    buffer_f64 = 9,
    buffer_bool = 10,
    buffer_string = 11,
    buffer_u64 = 12,
    buffer_text = 13,
};

enum BufferSeekBase : int32_t {
    buffer_seek_start = 0,
    buffer_seek_relative = 1,
    buffer_seek_end = 2,
};

// Sizes are 32-bit; a buffer never grows past this, so size + alignment always fits.
constexpr int32_t kBufferMaxSize = INT32_MAX - 1024;

// Width in bytes of an element type; 0 for the two text types and unknown numbers.
int32_t Buffer_ElementSize(int32_t type);

// IEEE 754 binary16 from and to single precision bits.
uint16_t Half_FromFloat(uint32_t floatBits);
uint32_t Half_ToFloat(uint16_t half);

class IBuffer {
public:
    // An own zero-filled block of size bytes on the alignment grid (alignment: the smallest
    // power of two not below request AND 511).
    IBuffer(int32_t size, int32_t type, int32_t alignment);
    // Over memory handed in (the data starts where the memory does); freed with the buffer
    // when owns is set.
    IBuffer(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns);
    // An empty grow buffer.
    IBuffer();
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Typed access at the position (0 done; -1 bad type, no text, or a read outside the
    // block; -2 no room; -4 a fast buffer asked for another type than buffer_u8).
    virtual int32_t WriteValue(int32_t type, const RValue* value);
    virtual int32_t WriteBytes(int32_t type, const void* bytes, int32_t count);
    virtual int32_t ReadValue(int32_t type, RValue* out);
    virtual int32_t Seek(int32_t base, int32_t offset);
    // At an offset, without moving the position; refused offsets leave out (or the block) as
    // it is.
    virtual void Peek(int32_t offset, int32_t type, RValue* out);
    virtual void Poke(int32_t offset, int32_t type, const RValue* value);
    virtual bool SaveToFile(const char* name, int32_t offset, int32_t count);
    virtual bool LoadFromFile(const char* name, int32_t sourceOffset, int32_t count, int32_t destinationOffset);
    virtual void Base64Encode(RValue* out, int32_t offset, int32_t count);
    virtual int32_t Base64Decode(const char* text, int32_t destinationOffset, int32_t count);
    virtual void Md5(RValue* out, int32_t offset, int32_t count);
    virtual void Sha1(RValue* out, int32_t offset, int32_t count);
    virtual void Crc32(RValue* out, int32_t offset, int32_t count);
    // A negative size, or one past kBufferMaxSize, is refused (the buffer stays as it was).
    virtual void Resize(int32_t newSize);
    virtual void CopyTo(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset);
    virtual void Fill(int32_t offset, int32_t count, int32_t type, const RValue* value, int32_t stride, bool zeroGaps);
    virtual void GetSurface(int32_t surface);
    virtual void SetSurface(int32_t surface, int32_t offset);
    // New blocks from the memory manager that the caller frees; null (and length 0) on empty
    // input or a zlib failure.
    virtual uint8_t* Compress(int32_t offset, int32_t count, int32_t* outLength);
    virtual uint8_t* Decompress(int32_t* outLength);

    // Raw bytes at the position, without alignment; answer the bytes moved.
    int32_t Write(const void* bytes, int32_t elementSize, int32_t count);
    int32_t Read(void* destination, int32_t elementSize, int32_t count);
    // A buffer_string element through the scratch value (a null text is the text 0x04).
    int32_t WriteString(const char* text);
    // A new copy (memory manager) of the next buffer_string element, or null.
    char* ReadString();
    // memory (size bytes) into this buffer; 1, or 0 for no memory.
    int32_t LoadFromMemory(const void* memory, int32_t size, int32_t sourceOffset, int32_t count, int32_t destinationOffset);
    // A new block with a copy of a range of the used bytes (null for an empty range).
    uint8_t* CopyRange(int32_t offset, int32_t count, int32_t* length);

    uint8_t* m_pRawData = nullptr;
    int32_t m_RawSize = 0;
    uint8_t* m_pData = nullptr;
    int32_t m_Size = 0;
    int32_t m_Alignment = 1;
    int32_t m_Type = buffer_grow;
    int32_t m_Position = 0;
    int32_t m_UsedSize = 0;
    int32_t m_WrapOffset = 0;
    RValue m_Scratch;
    bool m_OwnsMemory = true;
    // Holders of pointers into the data (buffer sounds): while there are any, a block the buffer
    // outgrows is kept until the last one lets go.
    int32_t m_RefCount = 0;
    void AddReference() { ++m_RefCount; }
    // Lowers the count (not below 0; false when it was already 0) and frees the kept blocks once
    // it reaches 0.
    bool ReleaseReference();
    // Bytes of the own block from the data on (at least the size; the rest is zero).
    int32_t m_Capacity = 0;
    // Blocks replaced while referenced: a list of {block, next} pairs.
    void** m_Retired = nullptr;

protected:
    // The new size in a new own block with room for capacity bytes.
    void Reallocate(int32_t newSize, int32_t capacity);
    // Moves the position up to the alignment grid (and back into a wrap buffer's block).
    void AlignPosition();
    void NoteUsed(int64_t end);
    // The grow rule of typed writes: doubling until need fits; false when it cannot.
    bool GrowFor(int64_t need);
};

class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
};

// Bytes only: no alignment, no wrap, no type switch.
class Buffer_Fast : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Fast() override;
    int32_t WriteValue(int32_t type, const RValue* value) override;
    int32_t ReadValue(int32_t type, RValue* out) override;
    void Peek(int32_t offset, int32_t type, RValue* out) override;
    void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// Copies count bytes (all of the source for a negative count) from a block into a buffer;
// answers the destination offset after the copy, or -1.
int32_t Buffer_CopyFromMemory(IBuffer* destination, const void* source, int32_t sourceSize, int32_t sourceOffset,
                              int32_t count, int32_t destinationOffset, bool mayGrow, bool destinationWraps,
                              bool sourceWraps);
// The same between two plain blocks.
int32_t Buffer_CopyMemory(void* destination, int32_t destinationSize, const void* source, int32_t sourceSize,
                          int32_t sourceOffset, int32_t count, int32_t destinationOffset, bool destinationWraps,
                          bool sourceWraps);

// What the buffers need of surfaces; the graphics layer's installer fills it. Until then no
// surface exists. Pixels are width x height 32-bit words, top row first.
struct BufferSurfaceHooks {
    bool (*exists)(int32_t surface);
    // A new block (memory manager) of the surface's pixels and its size; null when none.
    uint8_t* (*readPixels)(int32_t surface, int32_t* width, int32_t* height);
    bool (*size)(int32_t surface, int32_t* width, int32_t* height);
    void (*writePixels)(int32_t surface, const uint8_t* pixels, int32_t width, int32_t height);
};
// Null puts back the defaults.
void Buffer_SetSurfaceHooks(const BufferSurfaceHooks* hooks);
const BufferSurfaceHooks& Buffer_SurfaceHooks();
