#include "render/RenderBackend.h"

// not built yet: the OpenGL back end. There is never a device, so it cannot start, makes no
// texture, hands out no vertex memory and draws nothing.
bool GR_D3D_Init(SDL_Window*, int, int, uint32_t) { return false; }
bool GR_D3D_ChangeDisplayMode(int, int, int, int) { return false; }
void GR_D3D_OnGameStart() {}
void GR_D3D_OnShutdown() {}
void GR_D3D_Shutdown() {}
void* GR_D3D_CreateTextureFromFileData(const void*, uint32_t) { return nullptr; }
void GR_D3D_FreeTexture(void*) {}
void GR_D3D_SetTexture(int, void*) {}
void* GR_D3D_AllocVerts(int, void*, int, int) { return nullptr; }
int GR_D3D_GetMaxBatchVerts() { return 16384; }
void GR_D3D_ReturnVerts(int) {}
void GR_D3D_Flush() {}
void GR_D3D_SetMatrix(int, const Matrix*) {}
void GR_D3D_GetMatrix(int, Matrix*) {}
void GR_D3D_SetMatrices(const Matrix*, const Matrix*, const Matrix*) {}
void GR_D3D_BeginScene() {}
void GR_D3D_EndScene() {}
void GR_D3D_Clear(uint32_t, float, uint32_t, uint32_t) {}
void GR_D3D_SetRenderState(int, uint32_t) {}
void GR_D3D_SetVSync(bool) {}
void GR_D3D_ResizeWindow() {}
void GR_D3D_ApplyWindowRect() {}
bool GR_D3D_ResetWindow() { return false; }
int GR_D3D_GetWindowWidth() { return 0; }
int GR_D3D_GetWindowHeight() { return 0; }
