#include "gfx/Graphics.h"

#include "render/GraphicsHooks.h"
#include "render/RenderBackend.h"

// not built yet: primitives, surfaces, shaders, vertex formats and the built-in groups. Nothing
// is drawn by these, there are no surfaces or shaders, and the groups register nothing.
void GR_SetCirclePrecision(int) {}
void GR_InitPrimitiveState() {}
void VertexFormat_Shutdown() {}
void Graphics_SetReleaseMode(bool) {}

void GR_Draw_Clear(uint32_t) {}
uint32_t GR_Draw_GetColour() { return 0xFFFFFFFFu; }
void GR_Draw_SetColour(uint32_t) {}
void GR_3D_SetDepth(float) {}

// not built yet: the texture-drawing family; this quad is the one the back end's blit draws,
// written at depth 0 as two triangles TL, TR, BR, BR, BL, TL of the 24-byte layout.
bool GR_Texture_DrawQuad(TextureD3D* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float ul, float vt, float ur, float vb, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4)
{
    struct Vertex {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    auto* v = static_cast<Vertex*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, 24, 6));
    if (v == nullptr) return false;
    v[0] = Vertex{ul, vt, c1, x1, y1, 0.0f};
    v[1] = Vertex{ur, vt, c2, x2, y2, 0.0f};
    v[2] = Vertex{ur, vb, c3, x3, y3, 0.0f};
    v[3] = v[2];
    v[4] = Vertex{ul, vb, c4, x4, y4, 0.0f};
    v[5] = v[0];
    return true;
}
void GR_Draw_RectangleColour(float, float, float, float, uint32_t, uint32_t, uint32_t, uint32_t, bool) {}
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
