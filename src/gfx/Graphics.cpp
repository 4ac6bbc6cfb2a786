#include "gfx/Graphics.h"

// not built yet: the graphics layer. Nothing is drawn: there are no textures, surfaces or
// shaders, frames begin and end without a device, and the built-in groups register nothing.
void GR_SetCirclePrecision(int) {}
void GR_InitPrimitiveState() {}
void Start_Frame() {}
void End_Frame(bool) {}
void Texture_Shutdown() {}
void VertexFormat_Shutdown() {}
void Graphics_Shutdown() {}
void Graphics_SetReleaseMode(bool) {}

void RenderStateManager::Push() {}
void RenderStateManager::Pop() {}
void RenderStateManager::ForceApplyAll() {}
void RenderStateManager::SetDefaults() {}
void RenderStateManager::SetRenderState(int, uint32_t) {}
uint32_t RenderStateManager::GetRenderState(int) { return 0; }

int32_t GR_Texture_CreateFromData(const void*, int32_t, bool) { return -1; }
void* GR_Texture_GetGRTexture(int32_t) { return nullptr; }
void GR_Texture_SetDeviceExtra(int32_t, uint32_t) {}
void TextureGroup_ResolveTextures(const int32_t*, int32_t) {}
bool Embi_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
bool TextureGroup_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
bool Shader_LoadChunk(const uint8_t*, int64_t, const uint8_t*) { return true; }
void Graphics_SetTextureInterpolation(bool) {}
bool Graphics_GetTextureInterpolation() { return false; }

void GR_Draw_Clear(uint32_t) {}
uint32_t GR_Draw_GetColour() { return 0xFFFFFFFFu; }
void GR_Draw_SetColour(uint32_t) {}
void GR_3D_SetDepth(float) {}
void GR_Draw_RectangleColour(float, float, float, float, uint32_t, uint32_t, uint32_t, uint32_t, bool) {}
void Graphics_SetViewport(int, int, int, int) {}
void Graphics_SetViewArea(float, float, float, float, float) {}
void Graphics_SetScreenSize(int, int) {}
void Graphics_InvalidateCullRect() {}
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

void Graphics_RegisterBuiltins() {}
void GR3D_RegisterBuiltins() {}
void VertexBuffer_RegisterBuiltins() {}
void Shader_RegisterBuiltins() {}
void VertexFormat_RegisterBuiltins() {}
