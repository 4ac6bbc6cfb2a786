// Vertex buffers: vertices that scripts write element by element in a vertex format and draw
// with vertex_submit, either copied into the batch or, once frozen, straight from a device
// buffer. The element writers come as a checked set and an unchecked set for release mode.
#pragma once

#include <cstdint>

struct VertexBufferD3D;
struct VertexFormat;

struct VertexBuffer {
    uint8_t* data = nullptr;          // capacity bytes, zero-filled; null once frozen
    uint32_t capacity = 0;
    uint32_t writePosition = 0;       // checked: the vertex being written; unchecked: the next element
    int32_t elementCounter = 0;       // unchecked: elements written of the current vertex
    int32_t elementsPerVertex = 0;    // unchecked: of the format being written
    uint32_t writtenMask = 0;         // checked: element bits of the current vertex
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t buildingFormatId = -1;    // -1 while the builder is closed
    int32_t contentsFormatId = -1;    // -1 until vertex_end
    VertexFormat* buildingFormat = nullptr;
    VertexBufferD3D* device = nullptr;
};

// Default and smallest block sizes.
constexpr uint32_t kVertexBufferDefaultSize = 32768;
constexpr uint32_t kVertexBufferMinimumSize = 256;

int32_t VertexBuffer_Create(uint32_t size);
VertexBuffer* VertexBuffer_Get(int32_t id);
// Grows the block so that one more vertex of the building format fits at the write position.
void VertexBuffer_EnsureRoom(VertexBuffer* buffer);
// The checked placement of one element: the address to write its bytes at, or null after the
// error was raised (nothing written).
uint8_t* VertexBuffer_ReserveElement(VertexBuffer* buffer, int32_t usage, int32_t type, const char* name);
uint8_t* VertexBuffer_ReserveByType(VertexBuffer* buffer, int32_t type);
// Moves the contents into a device buffer; false (buffer unchanged) when that cannot be made.
bool VertexBuffer_Freeze(VertexBuffer* buffer);
// Draws the buffer (checks already made): primitive 1 to 6, texture value as texture_set_stage
// takes it.
void VertexBuffer_Submit(VertexBuffer* buffer, int32_t primitive, int64_t texture);
void VertexBuffer_ReleaseAllDevice();
// Frees every buffer and empties the table.
void VertexBuffer_FreeAll();
// Installs the checked (true) or the unchecked element writers, submit and freeze.
void VertexBuffer_SelectBuiltins(bool checked);
int32_t VertexBuffer_TableSize();
// Lets the binary buffers' vertex-buffer transfers read the vertex buffers.
void VertexBuffer_InstallBufferHooks();
