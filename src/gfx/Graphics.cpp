#include "gfx/Graphics.h"

#include "render/GraphicsHooks.h"
#include "render/RenderBackend.h"

// not built yet: surfaces, shaders, vertex formats, vertex buffers and the built-in groups. There
// are no surfaces, shaders or vertex buffers, and the groups register nothing.
void VertexFormat_Shutdown() {}
void VertexBuffer_ReleaseAllDevice() {}
void Graphics_SetReleaseMode(bool) {}

float Graphics_GetRenderTargetSign() { return 1.0f; }

void Graphics_ReturnRealArray(RValue*, int, const double*) {}

bool GR_Surface_Exists(int32_t) { return false; }
int32_t GR_Surface_Create(int, int, int) { return -1; }
void GR_Surface_Resize(int32_t, int, int) {}
void GR_Surface_Free(int32_t) {}
void GR_Surface_FreeAll() {}
int32_t GR_Surface_GetTexture(int32_t) { return -1; }
int GR_Surface_GetWidth(int32_t) { return -1; }
int GR_Surface_GetHeight(int32_t) { return -1; }
bool GR_Surface_SetTarget(int32_t) { return false; }
bool GR_Surface_ResetTarget() { return false; }
int GR_Surface_StackDepth() { return 0; }
bool GR_Surface_DrawStretched(int32_t, float, float, float, float, uint32_t, float) { return false; }

void Shader_Set(int32_t) {}
void Shader_Reset() {}
bool Shader_LoadChunk(const uint8_t*, int64_t, const uint8_t*) { return true; }

void Graphics_RegisterBuiltins() {}
void GR3D_RegisterBuiltins() {}
void VertexBuffer_RegisterBuiltins() {}
void Shader_RegisterBuiltins() {}
void VertexFormat_RegisterBuiltins() {}
