#include "gfx/Graphics.h"

#include "render/GraphicsHooks.h"
#include "render/RenderBackend.h"

// not built yet: shaders, vertex formats, vertex buffers and the 3D, shader and vertex groups.
// There are no shaders or vertex buffers, and those groups register nothing.
void VertexFormat_Shutdown() {}
void VertexBuffer_ReleaseAllDevice() {}
void Graphics_SetReleaseMode(bool) {}

float Graphics_GetRenderTargetSign() { return 1.0f; }

void Shader_Set(int32_t) {}
void Shader_Reset() {}
bool Shader_LoadChunk(const uint8_t*, int64_t, const uint8_t*) { return true; }

void GR3D_RegisterBuiltins() {}
void VertexBuffer_RegisterBuiltins() {}
void Shader_RegisterBuiltins() {}
void VertexFormat_RegisterBuiltins() {}
