// The graphics layer as the start-up, the frame and room drawing use it: frames, render
// states, textures, surfaces, primitives, shaders, vertex formats and the graphics built-ins.
#pragma once

#include <cstdint>

struct RValue;
struct Matrix;
class CInstance;

// ---- start-up, frames and shut-down ----
void GR_SetCirclePrecision(int precision);  // 24 at initialisation
void GR_InitPrimitiveState();
// Begins the scene of a frame; End_Frame ends it and presents it when asked.
void Start_Frame();
void End_Frame(bool present);
// Frees the textures, the vertex formats, then the graphics core at shut-down.
void Texture_Shutdown();
void VertexFormat_Shutdown();
void Graphics_Shutdown();
// Switches the vertex-writing built-ins between their checked and unchecked handlers.
void Graphics_SetReleaseMode(bool on);

// ---- render states ----
class RenderStateManager {
public:
    static void Push();  // one level of the 32-level state stack ("InitGraphics() ")
    static void Pop();
    static void ForceApplyAll();
    static void SetDefaults();
    static void SetRenderState(int state, uint32_t value);
    static uint32_t GetRenderState(int state);
};

// ---- textures ----
// A new texture slot from PNG or raw data; its id, or -1.
int32_t GR_Texture_CreateFromData(const void* data, int32_t size, bool flag);
// The back end's texture of an id, or null.
void* GR_Texture_GetGRTexture(int32_t id);
// In the newer format: the texture's device object gets its flag 0x10 and keeps the value.
void GR_Texture_SetDeviceExtra(int32_t id, uint32_t extra);
// Replaces each texture page number below count in every texture group's texture list by
// ids[number] (after the "TXTR" chunk).
void TextureGroup_ResolveTextures(const int32_t* ids, int32_t count);
// Chunk readers ("EMBI", "TGIN", "SHDR"); false for a chunk that cannot be read.
bool Embi_Load(const uint8_t* body, int64_t size, const uint8_t* image);
bool TextureGroup_Load(const uint8_t* body, int64_t size, const uint8_t* image);
bool Shader_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image);
void Graphics_SetTextureInterpolation(bool on);
bool Graphics_GetTextureInterpolation();

// ---- drawing ----
void GR_Draw_Clear(uint32_t colour);
uint32_t GR_Draw_GetColour();
void GR_Draw_SetColour(uint32_t colour);
void GR_3D_SetDepth(float depth);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline);
void Graphics_SetViewport(int x, int y, int width, int height);
void Graphics_SetViewArea(float x, float y, float width, float height, float angle);
void Graphics_SetScreenSize(int width, int height);
void Graphics_InvalidateCullRect();
// 1 at start, -1 while rendering in the other orientation.
float Graphics_GetRenderTargetSign();
// result becomes a new array of n reals.
void Graphics_ReturnRealArray(RValue* result, int n, const double* values);

// ---- surfaces ----
bool GR_Surface_Exists(int32_t id);
int32_t GR_Surface_Create(int width, int height, int format);
void GR_Surface_Resize(int32_t id, int width, int height);
void GR_Surface_Free(int32_t id);
void GR_Surface_FreeAll();
int32_t GR_Surface_GetTexture(int32_t id);
int GR_Surface_GetWidth(int32_t id);
int GR_Surface_GetHeight(int32_t id);
bool GR_Surface_SetTarget(int32_t id);
bool GR_Surface_ResetTarget();
int GR_Surface_StackDepth();
bool GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);

// ---- shaders ----
void Shader_Set(int32_t shader);
void Shader_Reset();

// ---- built-in groups ----
void Graphics_RegisterBuiltins();      // drawing, window, display, surface, texture, skeleton
void GR3D_RegisterBuiltins();          // matrix, light and GPU
void VertexBuffer_RegisterBuiltins();
void Shader_RegisterBuiltins();
void VertexFormat_RegisterBuiltins();
