// The buffer table: buffers by id (the index of their slot), and the buffer_* built-ins.
#pragma once

#include <cstdint>

struct RValue;
class IBuffer;

// Reserves the lowest empty slot (the table starts at 32 slots and doubles); its index. The
// only operation that takes the table's lock ("Buffer_Alloc").
int32_t Buffer_AllocSlot();
// A new zero-filled buffer; its id. An unknown type raises "Unknown buffer type, ..." and,
// when errors are captured, answers -1 with no slot kept.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// A buffer over memory from the memory manager (a fast buffer copies it into its own block,
// freeing memory handed over with ownership); its used size is the size. Its id.
int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment);
// The buffer of an id, or null (outside the table, an empty or a reserved slot).
IBuffer* Buffer_Get(int32_t id);
// Deletes the id's buffer and empties its slot.
void Buffer_Free(int32_t id);
// The serial of the buffer at the id (0 for none): with the id it names that very buffer, not
// whichever buffer takes the id after it is freed.
uint64_t Buffer_Serial(int32_t id);
// Frees the buffer at the id only while it is the one of that serial.
void Buffer_FreeIfSerial(int32_t id, uint64_t serial);
// Deletes every buffer.
void Buffer_FreeAll();
// Slots that hold a buffer or are reserved.
int32_t Buffer_CountLive();
// WriteBytes (buffer_u8) and WriteValue on the id's buffer and their result codes; a bad id
// raises "Illegal Buffer Index %d" and answers -1.
int32_t Buffer_WriteBytesById(int32_t id, const void* bytes, int32_t count);
int32_t Buffer_WriteValueById(int32_t id, int32_t type, const RValue* value);

// Registers the buffer built-ins in their group's order.
void Buffer_RegisterBuiltins();
// Frees every buffer at shut-down.
void Buffer_Shutdown();

// What the vertex-buffer transfers need of a vertex buffer; the graphics layer installs it.
// Until then no vertex buffer exists.
struct BufferVertexSource {
    const uint8_t* data;  // stride x vertexCount bytes
    int32_t vertexCount;
    int32_t stride;       // bytes per vertex of its format; 0 when it has no format
    bool frozen;
    bool hasFormat;
};
struct BufferVertexHooks {
    // False when the id names no vertex buffer.
    bool (*get)(int32_t vertexBuffer, BufferVertexSource* out);
};
// Null puts back the default.
void Buffer_SetVertexHooks(const BufferVertexHooks* hooks);
