// The GPU back end as the window, the frame and room drawing use it: device and
// presentation, display modes, matrices, the vertex batch and back-end textures.
#pragma once

#include <cstdint>

struct Matrix;
struct SDL_Window;

// Starts the device on the window; false when it cannot (reads fullscreen 0x1, vertical sync
// 0x2, interpolation 0x8, keep aspect 0x10 and borderless 0x4000 from the info flags).
bool GR_D3D_Init(SDL_Window* window, int width, int height, uint32_t infoFlags);
// Each value is applied only above 0; true on success.
bool GR_D3D_ChangeDisplayMode(int width, int height, int refreshRate, int bitsPerPixel);
void GR_D3D_OnGameStart();
void GR_D3D_OnShutdown();
// Ends the back end at shut-down.
void GR_D3D_Shutdown();

// Back-end textures.
void* GR_D3D_CreateTextureFromFileData(const void* data, uint32_t size);
void GR_D3D_FreeTexture(void* texture);
void GR_D3D_SetTexture(int stage, void* texture);

// The vertex batch: room for count vertices (flushing first when the primitive type or the
// texture changes), null while there is no device.
void* GR_D3D_AllocVerts(int primitiveType, void* texture, int vertexSize, int count);
int GR_D3D_GetMaxBatchVerts();
void GR_D3D_ReturnVerts(int count);
void GR_D3D_Flush();

// Matrices: 0 view, 1 projection, 2 world.
void GR_D3D_SetMatrix(int kind, const Matrix* matrix);
void GR_D3D_GetMatrix(int kind, Matrix* matrix);
void GR_D3D_SetMatrices(const Matrix* world, const Matrix* view, const Matrix* projection);

// Scenes, clears and states.
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
void GR_D3D_SetRenderState(int state, uint32_t value);
void GR_D3D_SetVSync(bool on);

// The window as the back end sees it.
void GR_D3D_ResizeWindow();
void GR_D3D_ApplyWindowRect();
bool GR_D3D_ResetWindow();
int GR_D3D_GetWindowWidth();
int GR_D3D_GetWindowHeight();
