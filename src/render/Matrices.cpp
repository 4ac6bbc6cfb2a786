// The back end's matrices, viewport and scissor, the lights of the built-in lit shader,
// clearing the bound targets, and moving pixels between textures and memory.
#include <cstring>

#include "platform/Matrix.h"
#include "platform/MemoryManager.h"
#include "render/BackendInternal.h"
#include "render/GraphicsHooks.h"
#include "render/StateBlocks.h"
#include "render/WindowState.h"

using namespace qvgl;

namespace {

Matrix g_matrices[5] = {};
int g_viewport[4] = {0, 0, 0, 0};

void UpdateDerived(bool worldView)
{
    if (worldView) Matrix_Multiply(&g_matrices[kMatrixWorldView], &g_matrices[kMatrixWorld], &g_matrices[kMatrixView]);
    Matrix_Multiply(&g_matrices[kMatrixWorldViewProjection], &g_matrices[kMatrixWorldView], &g_matrices[kMatrixProjection]);
    if (g_GraphicsLayerHooks.setShaderMatrices != nullptr && g_GraphicsLayerHooks.hasCurrentShader != nullptr &&
        g_GraphicsLayerHooks.hasCurrentShader())
        g_GraphicsLayerHooks.setShaderMatrices(&g_matrices[0].m[0][0]);
    GR_D3D_SetStateDirty(0x1);
}

}  // namespace

Matrix* GR_D3D_GetMatrix(int number, Matrix* destination)
{
    if (number < 0 || number > 4 || destination == nullptr) return destination;
    *destination = g_matrices[number];
    return destination;
}

void GR_D3D_SetMatrix(int number, const Matrix* source)
{
    if (!Backend_HasDevice() || source == nullptr || number < 0 || number > 4) return;
    GR_D3D_Flush();
    g_matrices[number] = *source;
    UpdateDerived(number != kMatrixProjection);
}

void GR_D3D_SetMatrices(const Matrix* world, const Matrix* view, const Matrix* projection)
{
    if (!Backend_HasDevice()) return;
    GR_D3D_Flush();
    if (world != nullptr) g_matrices[kMatrixWorld] = *world;
    if (view != nullptr) g_matrices[kMatrixView] = *view;
    if (projection != nullptr) g_matrices[kMatrixProjection] = *projection;
    UpdateDerived(world != nullptr || view != nullptr);
}

void GR_D3D_SetViewport(int x, int y, int width, int height)
{
    g_viewport[0] = x;
    g_viewport[1] = y;
    g_viewport[2] = width;
    g_viewport[3] = height;
    if (!Backend_HasDevice()) return;
    glViewport(x, y, width, height);
    glScissor(x, y, width < 0 ? 0 : width, height < 0 ? 0 : height);
}

void GR_D3D_GetViewport(int* x, int* y, int* width, int* height)
{
    *x = g_viewport[0];
    *y = g_viewport[1];
    *width = g_viewport[2];
    *height = g_viewport[3];
}

int GR_D3D_GetFogType() { return 1; }

void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    (void)depth;
    (void)stencil;
    if (!Backend_HasDevice() || flags == 0) return;
    GR_D3D_Flush();
    int width = 0, height = 0;
    GR_D3D_GetRenderTargetSize(&width, &height);
    // Clears ignore the scissor and the write masks, as the device's own clears do.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if ((flags & 1) != 0) {
        const GLfloat rgba[4] = {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                                 static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                                 static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
        for (int slot = 0; slot < 4; ++slot)
            if (GR_D3D_GetRenderTarget(slot) != nullptr || (slot == 0 && g_Device.drawingToWindow))
                glClearBufferfv(GL_COLOR, slot, rgba);
    }
    if ((flags & 2) != 0 && !g_Device.drawingToWindow) {
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
    }
    glEnable(GL_SCISSOR_TEST);
    // The masks are the state block's again at the next draw.
    GR_D3D_SetStateDirty(0x6);
}

uint32_t* GR_D3D_ReadTexturePixels(TextureD3D* texture, int x, int y, int width, int height)
{
    if (texture == nullptr || width <= 0 || height <= 0 || !Backend_HasDevice()) return nullptr;
    GR_D3D_Flush();
    int skipX = 0, skipY = 0, sx = x, sy = y, w = width, h = height;
    if (sx < 0) {
        skipX = -sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        skipY = -sy;
        h += sy;
        sy = 0;
    }
    if (w > texture->width - sx) w = texture->width - sx;
    if (h > texture->height - sy) h = texture->height - sy;
    if (w <= 0 || h <= 0) return nullptr;
    GR_D3D_MakeDeviceCopy(texture, true, -1);
    if (texture->device == nullptr) return nullptr;
    auto* block = static_cast<uint32_t*>(QV_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, true));
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->device->texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, width);
    glReadPixels(sx, sy, w, h, GL_RGBA, GL_UNSIGNED_BYTE, block + static_cast<size_t>(skipY) * width + skipX);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    Textures_RebindTargets();
    QV_CHECK_GL("GR_D3D_Context->Map");
    return block;
}

uint32_t* GR_D3D_ReadTextureRegion(TextureD3D* texture, int x, int y, int width, int height)
{
    return GR_D3D_ReadTexturePixels(texture, x, y, width, height);
}

uint32_t* GR_D3D_ReadScreenPixels(int x, int y, int* width, int* height)
{
    GR_D3D_Flush();
    return GR_D3D_ReadTexturePixels(GR_D3D_GetRenderSurface(), x, y, *width, *height);
}

namespace {

struct Light {
    int32_t type = 0;  // 0 directional, 1 point
    float x = 0, y = 0, z = 0, range = 0;
    float colour[4] = {0, 0, 0, 1};
    bool enabled = false;
};
Light g_lights[8];
float g_ambient[4] = {0, 0, 0, 1};

void ColourToFloats(uint32_t colour, float* out)
{
    out[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

}  // namespace

void GR_D3D_DefineLightDirectional(int light, float dx, float dy, float dz, uint32_t colour)
{
    if (light < 0 || light > 7) return;
    Light& l = g_lights[light];
    l.type = 0;
    l.x = dx;
    l.y = dy;
    l.z = dz;
    ColourToFloats(colour, l.colour);
    GR_D3D_SetStateDirty(0x4000);
}

void GR_D3D_DefineLightPoint(int light, float x, float y, float z, float range, uint32_t colour)
{
    if (light < 0 || light > 7) return;
    Light& l = g_lights[light];
    l.type = 1;
    l.x = x;
    l.y = y;
    l.z = z;
    l.range = range;
    ColourToFloats(colour, l.colour);
    GR_D3D_SetStateDirty(0x4000);
}

void GR_D3D_EnableLight(int light, bool on)
{
    if (light < 0 || light > 7) return;
    g_lights[light].enabled = on;
    GR_D3D_SetStateDirty(0x4000);
}

void GR_D3D_SetAmbientColour(uint32_t colour)
{
    ColourToFloats(colour, g_ambient);
    GR_D3D_SetStateDirty(0x4000);
}

void StateBlocks_FillLights(float* data)
{
    static const float kOff[8] = {0, 1, 0, 1, 0, 0, 0, 0};
    std::memcpy(data, g_ambient, sizeof g_ambient);
    float* directional = data + 4;
    float* point = data + 4 + 64;
    for (int i = 0; i < 8; ++i) {
        const Light& l = g_lights[i];
        std::memcpy(directional + i * 8, kOff, sizeof kOff);
        std::memcpy(point + i * 8, kOff, sizeof kOff);
        if (!l.enabled) continue;
        float* entry = (l.type == 0 ? directional : point) + i * 8;
        const float values[8] = {l.x, l.y, l.z, l.range, l.colour[0], l.colour[1], l.colour[2], l.colour[3]};
        std::memcpy(entry, values, sizeof values);
    }
}
