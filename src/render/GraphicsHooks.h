// What the back end asks of the graphics layer above it. The graphics layer fills the table
// when it starts; until then each member falls back to the least (nothing to apply, nothing to
// invalidate, no shader, no script vertex formats).
#pragma once

#include <cstdint>

struct InputElementDesc;
struct InputLayoutD3D;
struct TextureD3D;

// A script vertex format as the back end draws it: its byte size, the usage mask (bit 1 << usage
// for each element) and its elements in order.
struct VertexFormatInfo {
    uint32_t id = 0;
    int32_t stride = 0;
    uint32_t usageMask = 0;
    int32_t elementCount = 0;
    struct Element {
        int32_t usage = 0;   // 1 position, 2 colour, 3 normal, 4 texture coordinate, ...
        int32_t type = 0;    // 1 float, 2 float2, 3 float3, 4 float4, 5 colour, 6 ubyte4
        int32_t offset = 0;
    } elements[32];
    // The elements as the device reads them, made when the format is ended
    // (GR_D3D_BuildInputLayout) and released with GR_D3D_FreeVertexData; null before.
    InputElementDesc* inputElements = nullptr;
};

struct GraphicsLayerHooks {
    // Sends the render and sampler states that changed since the last flush.
    void (*applyDirtyStates)() = nullptr;
    // The render-state cache's any-dirty word: non-zero while a state change waits for the
    // next batch. Read on every vertex allocation.
    const uint64_t* anyDirty = nullptr;
    // The requested mip enable of a stage (sampler state 9), read when a texture is bound.
    int32_t (*appliedMipEnable)(int stage) = nullptr;
    void (*invalidateCullRect)() = nullptr;
    void (*freeAllSurfaces)() = nullptr;
    void (*setScreenSize)(int width, int height) = nullptr;
    // The 2D view and projection over an area, for the back end's own blits.
    void (*setOrthoProjection)(float x, float y, float width, float height, float angle) = nullptr;
    // The graphics layer's textured quad: corners top-left, top-right, bottom-right and
    // bottom-left, texture coordinates (ul, vt) to (ur, vb), one colour per corner.
    bool (*drawTextureQuad)(TextureD3D* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                            float y4, float ul, float vt, float ur, float vb, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4) = nullptr;
    // A script vertex format by its id (bit 0x1000000), or null.
    const VertexFormatInfo* (*vertexFormat)(uint32_t id) = nullptr;
    // The script shader in use: true when one is selected; its back-end record (or null when
    // it has none) and its base-texture stage.
    bool (*hasCurrentShader)() = nullptr;
    void* (*currentShaderRecord)() = nullptr;
    // Binds the current shader's programs and uploads its changed uniforms; the program's
    // input layout for a vertex format comes back (null: none).
    InputLayoutD3D* (*bindCurrentShader)(uint32_t format) = nullptr;
    // Makes the shader current (null: none, so the built-in shaders draw) and answers the one
    // that was current; the back end's clears draw with the built-in shaders.
    void* (*swapCurrentShader)(void* shader) = nullptr;
    // Sets the current shader's matrix uniforms (five matrices in order).
    void (*setShaderMatrices)(const float* matrices) = nullptr;
    // Drops every texture's device copy (keep-resident ones when forced).
    void (*flushAllTextures)(bool force) = nullptr;
    // PNG decoding for device copies: pixels owned by the decoder until releasePng.
    const uint8_t* (*decodePng)(const uint8_t* data, int32_t size, int32_t* width, int32_t* height, bool halve) = nullptr;
    void (*releasePng)() = nullptr;
    bool (*readPngSize)(const uint8_t* data, int32_t size, int32_t* width, int32_t* height) = nullptr;
    // Texture debug messages when a device copy is built or released (id, width, height).
    void (*textureUnpacked)(int32_t id, int32_t width, int32_t height) = nullptr;
    void (*textureFlushed)(int32_t id, int32_t width, int32_t height) = nullptr;
    // True when a pointer lies inside data the back end must not free (the loaded game data).
    bool (*ownedElsewhere)(const void* pointer) = nullptr;
};
extern GraphicsLayerHooks g_GraphicsLayerHooks;
