// What the files of the back end share of the device state blocks.
#pragma once

#include <cstdint>

// Bits of the state blocks' dirty mask: each names the GL state or built-in uniform buffer
// that must be sent again before the next draw.
constexpr uint32_t kStateDirtyMatrices = 0x1;            // ModelViewProjectionConstantBuffer
constexpr uint32_t kStateDirtyBlend = 0x2;
constexpr uint32_t kStateDirtyDepthStencil = 0x4;
constexpr uint32_t kStateDirtyRasterizer = 0x8;
constexpr uint32_t kStateDirtySampler0 = 0x10;            // << stage, stages 0 to 7
constexpr uint32_t kStateDirtySamplers = 0xFF0;
constexpr uint32_t kStateDirtyPixelConstants = 0x1000;    // the pixel MaterialConstantBuffer
constexpr uint32_t kStateDirtyVertexConstants = 0x2000;   // the vertex MaterialConstantBuffer
constexpr uint32_t kStateDirtyLights = 0x4000;            // LightingConstantBuffer
// The built-in shaders' uniform buffers, kept stale while a script shader draws.
constexpr uint32_t kStateDirtyBuiltinBuffers =
    kStateDirtyMatrices | kStateDirtyPixelConstants | kStateDirtyVertexConstants | kStateDirtyLights;
// Everything but the matrices and the lights: what a restored or reset block must send again.
constexpr uint32_t kStateDirtyBlockStates = 0x3FFE;

// True when the driver offers anisotropic filtering.
bool StateBlocks_AnisotropySupported();
// The lights' uniform data: the ambient colour (4 floats), then 8 directional and 8 point
// light entries of 8 floats each.
void StateBlocks_FillLights(float* data);
// Render state 21 as the block holds it: the 36-byte layout draws with the lit shader.
bool StateBlocks_LightingEnabled();
// Render states 13 and 5 as the block holds them: the built-in shaders leave out the fog and
// the alpha test while they are off.
bool StateBlocks_FogEnabled();
bool StateBlocks_AlphaTestEnabled();
// True when a draw with the block's states writes the colour it computes, all four channels, to
// every pixel it covers: no blending, alpha, depth or stencil test, fog, culling or wire frame.
bool StateBlocks_WritesColourUnchanged();
// Points and lines are drawn this many NDC units further right and up (times the clip w) by the
// built-in shaders, 0 for everything else: see GR_D3D_DrawVertices in the batcher.
void StateBlocks_SetThinPrimitiveNudge(float ndcX, float ndcY);
// Sets the stored viewport again when the bound target's row order differs from the one it
// was set for (the window counts rows from the bottom); run before every draw.
void Matrices_RefreshViewport();
// True while the world-view-projection matrix gives every vertex a clip w of exactly 1 (its
// last column 0, 0, 0, 1): interpolating across a triangle then needs no perspective correction.
bool Matrices_ClipWIsOne();
// The read-back's own device objects, released with the state objects.
void Matrices_ReleaseDeviceObjects();
