// Vertex buffers on the device and what the graphics layer asks of the batcher beyond the batch
// itself: drawing from a buffer, submitting a frozen buffer, and the input-element descriptions
// of script vertex formats. The ring of dynamic buffers behind the batch is made of the same
// records as the frozen buffers of scripts.
#pragma once

#include <cstdint>

struct TextureD3D;
struct VertexFormatInfo;

// Flags of a vertex buffer: bit 2 makes it dynamic (written through a map every flush);
// without it the buffer is filled with UpdateData and only read by the device.
constexpr uint32_t kVertexBufferDynamic = 0x2;

struct VertexBufferD3D {
    VertexBufferD3D* next = nullptr;  // the ring of dynamic buffers, in creation order
    uint32_t flags = 0;
    uint32_t buffer = 0;              // the GL buffer object; 0 once released
    uint32_t format = 0;              // the format argument (16, 24, 36 or a vertex-format id)
    int32_t stride = 0;
    int64_t used = 0;                 // bytes written in the current fill
    int64_t capacity = 0;             // bytes
    uint64_t lastFrame = 0;           // the batch frame of its last map

    // Stores the format, its stride, the flags and capacity = stride x count, and creates the
    // device buffer of that size (a buffer it already had is released first). Always true.
    bool Create(uint32_t vertexFormat, int vertexCount, uint32_t createFlags);
    // Bytes 0 to min(length, capacity) of the buffer from data; nothing without a buffer.
    void UpdateData(const void* data, int64_t length);
    // Releases the device buffer; the record stays.
    void Release();
};

// Formats of the input elements of a vertex layout, by what the shader reads.
enum InputElementFormat : int32_t {
    kInputR32Float = 1,
    kInputR32G32Float = 2,
    kInputR32G32B32Float = 3,
    kInputR32G32B32A32Float = 4,
    kInputR8G8B8A8Unorm = 5,   // four bytes read as 0..1 (colours)
    kInputR8G8B8A8Uint = 6,    // four bytes read as whole numbers
};

// One element of a vertex layout as the device reads it: every element comes from input slot
// 0, once per vertex.
struct InputElementDesc {
    int32_t usage = 0;          // the semantic: 1 position, 2 colour, 3 normal, 4 texcoord, ...
    int32_t semanticIndex = 0;  // how many earlier elements share the usage
    int32_t format = 0;         // InputElementFormat
    int32_t offset = 0;         // bytes from the start of the vertex
};

// The semantic name of an element usage ("POSITION", "COLOR", ...); "INVALID" outside 0..14.
const char* GR_D3D_UsageName(int usage);

// When a script vertex format is ended: one description per element, in element order, kept
// in format->inputElements until GR_D3D_FreeVertexData releases them.
void GR_D3D_BuildInputLayout(VertexFormatInfo* format);
void GR_D3D_FreeVertexData(VertexFormatInfo* format);

// One draw from a vertex buffer with the shaders and layout chosen for the format (the
// script's current shader, else the built-in pair for the layout). Counts nothing.
void GR_D3D_DrawVertices(int primitiveType, int vertexCount, int64_t byteOffset, uint32_t format, uint32_t buffer);
// Flushes the batch and draws from a frozen buffer with the texture on the batch stage;
// false when there is no record. Counts one draw call for the overlay.
bool GR_D3D_SubmitVertexBuffer(int primitiveType, int vertexCount, int64_t byteOffset, uint32_t format,
                               TextureD3D* texture, VertexBufferD3D* record);
// A frozen buffer cannot be drawn as a triangle fan (fans are expanded only inside the batch).
bool GR_D3D_CanDrawFrozen(int primitiveType);
// The device copy of a frozen buffer never goes stale here.
bool GR_D3D_IsFrozenBufferCurrent();
// Position and colour (usage bits 2 and 4) are what the built-in shaders need.
bool GR_D3D_FormatHasPositionAndColour(uint32_t usageMask);

// The four built-in shader pairs and three layouts, made with the device and again after a
// reset (everything of the vertex builder is released first).
bool GR_D3D_CreateBuiltinShaders();
// Releases the ring buffers, the built-in shaders and layouts and every cached layout.
void GR_D3D_ShutdownVertexBuilder();
void GR_D3D_OnVertexBuilderShutdown();

// The ring buffer the last flush wrote into, or null (for tests and the overlay).
const VertexBufferD3D* GR_D3D_GetCurrentRingBuffer();
