// The graphics layer as the start-up, the frame and room drawing use it: frames, render
// states, textures, surfaces, primitives, shaders, vertex formats and the graphics built-ins.
#pragma once

#include <cstdint>

#include "gfx/GraphicsFrame.h"
#include "gfx/Primitives.h"
#include "gfx/RenderState.h"
#include "gfx/Surfaces.h"
#include "gfx/TextureDraw.h"
#include "gfx/TextureTable.h"

struct RValue;
struct GraphicsLayerHooks;
struct TextureD3D;

// ---- start-up and shut-down ----
void GR_SetCirclePrecision(int precision);  // 24 at initialisation
void GR_InitPrimitiveState();
void VertexFormat_Shutdown();
// Releases the device buffer of every vertex buffer (graphics shut-down).
void VertexBuffer_ReleaseAllDevice();
// Switches the vertex-writing built-ins between their checked and unchecked handlers.
void Graphics_SetReleaseMode(bool on);
// The texture hooks of the back end: the decoders of texture pages and the texture debug
// messages.
void Graphics_InstallImageHooks(GraphicsLayerHooks* hooks);

// ---- drawing ----
// The rest of the draw state and the primitives: gfx/Primitives.h; textures: gfx/TextureDraw.h.
void GR_Draw_Clear(uint32_t colour);
uint32_t GR_Draw_GetColour();
void GR_Draw_SetColour(uint32_t colour);
void GR_3D_SetDepth(float depth);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline);
// 1 at start, -1 while rendering in the other orientation.
float Graphics_GetRenderTargetSign();
// result becomes a new array of n reals.
void Graphics_ReturnRealArray(RValue* result, int n, const double* values);

// ---- surfaces: gfx/Surfaces.h ----

// ---- shaders ----
void Shader_Set(int32_t shader);
void Shader_Reset();
// The shader chunk: offsets count from the start of the game data of imageSize bytes.
bool Shader_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);

// ---- built-in groups ----
void Graphics_RegisterBuiltins();      // drawing, window, display, surface, texture, skeleton
void GR3D_RegisterBuiltins();          // matrix, light and GPU
void VertexBuffer_RegisterBuiltins();
void Shader_RegisterBuiltins();
void VertexFormat_RegisterBuiltins();
