// Vertex formats: the layout of one vertex that scripts declare element by element between
// vertex_format_begin and vertex_format_end, the table that maps format ids to them, and the
// vertex_format built-ins.
#pragma once

#include <cstdint>

#include "render/GraphicsHooks.h"

// Element types and their sizes in bytes (any other type has size 0).
enum VertexType : int32_t {
    kVertexFloat1 = 1,
    kVertexFloat2 = 2,
    kVertexFloat3 = 3,
    kVertexFloat4 = 4,
    kVertexColour = 5,   // one colour word, in memory red, green, blue, alpha
    kVertexUByte4 = 6,
};
int32_t VertexType_Size(int32_t type);

// Element usages, 1 to 14 (the semantic names are the back end's, GR_D3D_UsageName).
enum VertexUsage : int32_t {
    kUsagePosition = 1,
    kUsageColour = 2,
    kUsageNormal = 3,
    kUsageTexcoord = 4,
    kUsageBlendWeight = 5,
    kUsageBlendIndices = 6,
    kUsageSample = 14,
};

// Ids are this bit OR a counter; the back end's built-in layouts are named by their stride.
constexpr uint32_t kVertexFormatIdBit = 0x1000000u;
// The element bit is a 32-bit value, so a format holds at most 32 elements.
constexpr int32_t kVertexFormatMaxElements = 32;

struct VertexFormatElement {
    int32_t offset;
    int32_t type;
    int32_t usage;
    int32_t bit;
};

struct VertexFormat {
    int32_t id = 0;
    int32_t elementCount = 0;
    VertexFormatElement elements[kVertexFormatMaxElements] = {};
    uint32_t elementMask = 0;
    int32_t stride = 0;
    uint32_t usageMask = 0;
    // What the back end draws from: the same layout and its input-element descriptions.
    VertexFormatInfo info{};
    VertexFormat* nextInBucket = nullptr;

    // Appends an element at the end of those already there (Algorithms of the format builder).
    void AddElement(int32_t type, int32_t usage, int32_t bit);
};

// The format of an id, or null; the last hit is cached.
VertexFormat* VertexFormat_Get(uint32_t id);
// The format under construction (null when none) and the next element bit.
VertexFormat* VertexFormat_Building();
// Frees every format (game shut-down); the id counter keeps counting.
void VertexFormat_FreeAll();
// The back end's look-up of a format's drawing layout.
void VertexFormat_InstallBackendHooks(GraphicsLayerHooks* hooks);
