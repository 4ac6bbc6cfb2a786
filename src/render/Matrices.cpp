// The back end's matrices, viewport and scissor, the lights of the built-in lit shader,
// clearing the bound targets, and moving pixels between textures and memory.
#include <cmath>
#include <cstring>

#include "platform/Matrix.h"
#include "platform/MemoryManager.h"
#include "render/BackendInternal.h"
#include "render/GraphicsHooks.h"
#include "render/StateBlocks.h"

using namespace qvgl;

namespace {

Matrix g_matrices[5] = {};
// World-view-projection gives every vertex a clip w of exactly 1.
bool g_affine = false;
int g_viewport[4] = {0, 0, 0, 0};

// The framebuffer that reads a texture back, made on first use.
GLuint g_readFramebuffer = 0;

// The largest side of a block read from or written to a texture: that of the largest texture.
constexpr int kLargestSide = 16384;
// A texture unit no stage uses, for uploads that must not disturb the stages' bindings.
constexpr GLenum kUploadUnit = GL_TEXTURE0 + 8;
constexpr int kColourTargets = 4;

// Sets the derived matrices after a change: world-view (when world or view changed) and
// world-view-projection; the current shader gets all five as its qv_Matrices uniform.
void UpdateDerived(bool worldView)
{
    if (worldView) Matrix_Multiply(&g_matrices[kMatrixWorldView], &g_matrices[kMatrixWorld], &g_matrices[kMatrixView]);
    Matrix_Multiply(&g_matrices[kMatrixWorldViewProjection], &g_matrices[kMatrixWorldView], &g_matrices[kMatrixProjection]);
    const Matrix& wvp = g_matrices[kMatrixWorldViewProjection];
    g_affine = wvp.m[0][3] == 0.0f && wvp.m[1][3] == 0.0f && wvp.m[2][3] == 0.0f && wvp.m[3][3] == 1.0f;
    if (g_GraphicsLayerHooks.setShaderMatrices != nullptr && g_GraphicsLayerHooks.hasCurrentShader != nullptr &&
        g_GraphicsLayerHooks.hasCurrentShader())
        g_GraphicsLayerHooks.setShaderMatrices(&g_matrices[0].m[0][0]);
    GR_D3D_SetStateDirty(kStateDirtyMatrices);
}

void InvalidateCullRect()
{
    if (g_GraphicsLayerHooks.invalidateCullRect != nullptr) g_GraphicsLayerHooks.invalidateCullRect();
}

// Red, green, blue and alpha of a colour word (red in the lowest byte), each byte / 255.
void ColourChannels(uint32_t colour, float* out)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((colour >> (8 * i)) & 0xFF) / 255.0f;
}

// A rectangle of a request clipped to a texture: the part of the texture (x, y, width,
// height) and where it sits in the request's block (skipX columns and skipY rows in).
struct ClippedRect {
    int skipX, skipY, x, y, width, height;
};

// False when nothing of the rectangle lies on the texture. Sums are taken in 64 bits so that
// no corner overflows.
bool ClipToTexture(const TextureD3D* texture, int x, int y, int width, int height, ClippedRect* out)
{
    int64_t sx = x, sy = y, w = width, h = height, skipX = 0, skipY = 0;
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
    if (w <= 0 || h <= 0) return false;
    *out = ClippedRect{static_cast<int>(skipX), static_cast<int>(skipY), static_cast<int>(sx),
                       static_cast<int>(sy), static_cast<int>(w), static_cast<int>(h)};
    return true;
}

bool UsableRequest(const TextureD3D* texture, int width, int height)
{
    return texture != nullptr && width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide &&
           Backend_HasDevice();
}

// The framebuffer the current target level is bound to.
GLuint BoundFramebuffer() { return g_Device.drawingToWindow ? 0 : g_Device.targetFramebuffer; }

}  // namespace

// ---- matrices and viewport ----

Matrix* GR_D3D_GetMatrix(int number, Matrix* destination)
{
    if (number < 0 || number > 4 || destination == nullptr) return destination;
    *destination = g_matrices[number];
    return destination;
}

bool Matrices_ClipWIsOne() { return g_affine; }

void GR_D3D_SetMatrix(int number, const Matrix* source)
{
    if (!Backend_HasDevice() || source == nullptr || number < 0 || number > 4) return;
    GR_D3D_Flush();
    g_matrices[number] = *source;
    // A new projection leaves world x view as it is.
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

namespace {

// What the GL viewport was last computed for: the window's rows count from its bottom.
struct ViewportOrigin {
    bool window = false;
    int32_t windowHeight = 0;
};
ViewportOrigin g_viewportOrigin;

void ApplyViewport()
{
    const int x = g_viewport[0], y = g_viewport[1];
    // GL refuses negative sizes where Direct3D draws nothing.
    const int w = g_viewport[2] < 0 ? 0 : g_viewport[2], h = g_viewport[3] < 0 ? 0 : g_viewport[3];
    // Render targets have row 0 at the top like Direct3D; the window counts rows from its
    // bottom.
    const bool window = g_Device.drawingToWindow;
    const int glY = window ? g_Device.swapHeight - y - h : y;
    glViewport(x, glY, w, h);
    glScissor(x, glY, w, h);
    g_viewportOrigin = ViewportOrigin{window, g_Device.swapHeight};
}

}  // namespace

void GR_D3D_SetViewport(int x, int y, int width, int height)
{
    g_viewport[0] = x;
    g_viewport[1] = y;
    g_viewport[2] = width;
    g_viewport[3] = height;
    if (Backend_HasDevice()) ApplyViewport();
}

void Matrices_RefreshViewport()
{
    // The viewport stays where Direct3D keeps it when the targets change between the window
    // and render targets.
    const ViewportOrigin& o = g_viewportOrigin;
    if (o.window != g_Device.drawingToWindow || (o.window && o.windowHeight != g_Device.swapHeight)) ApplyViewport();
}

void GR_D3D_GetViewport(int* x, int* y, int* width, int* height)
{
    *x = g_viewport[0];
    *y = g_viewport[1];
    *width = g_viewport[2];
    *height = g_viewport[3];
}

int GR_D3D_GetFogType() { return 1; }

// ---- clearing ----

namespace {

struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};

// The device's own clears: colour on every collected target, depth to 1.0 and stencil to 0.
// GL clears obey the scissor and the write masks where Direct3D's do not, so both are opened
// for the clear and the state block is sent again at the next draw.
void ClearFullTarget(uint32_t colour, uint32_t flags, const bool* slots, bool window, bool depthView)
{
    GR_D3D_SaveStateBlock();
    GR_D3D_SetRenderState(24, 15);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if ((flags & 1) != 0) {
        GLfloat rgba[4];
        ColourChannels(colour, rgba);
        if (window) {
            // A window surface without a separate back buffer (Mesa's offscreen ones) draws
            // GL_BACK into its only buffer, but glClearBuffer finds no back buffer there and
            // clears nothing; glClear follows the drawing.
            glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        for (int slot = 0; slot < kColourTargets; ++slot)
            if (slots[slot]) glClearBufferfv(GL_COLOR, slot, rgba);
        QV_CHECK_GL("ClearRenderTargetView");
    }
    if ((flags & 2) != 0 && depthView) {
        // D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, always to 1.0 and 0 on this path.
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
        QV_CHECK_GL("ClearDepthStencilView");
    }
    glEnable(GL_SCISSOR_TEST);
    GR_D3D_RestoreStateBlock();
}

void SetMatricesOneByOne(const Matrix* world, const Matrix* view, const Matrix* projection)
{
    GR_D3D_SetMatrix(kMatrixWorld, world);
    InvalidateCullRect();
    GR_D3D_SetMatrix(kMatrixView, view);
    InvalidateCullRect();
    GR_D3D_SetMatrix(kMatrixProjection, projection);
    InvalidateCullRect();
}

// A clear limited by a smaller viewport: a quad over the viewport for each colour target,
// drawn with the built-in shaders.
void ClearWithQuad(uint32_t colour, float depth, uint32_t flags, TextureD3D* const* targets, int count)
{
    Matrix saved[3], identity;
    GR_D3D_GetMatrix(kMatrixWorld, &saved[0]);
    GR_D3D_GetMatrix(kMatrixView, &saved[1]);
    GR_D3D_GetMatrix(kMatrixProjection, &saved[2]);
    Matrix_SetIdentity(&identity);
    SetMatricesOneByOne(&identity, &identity, &identity);

    GR_D3D_SaveStateBlock();
    GR_D3D_SetRenderState(8, 0);   // culling off
    GR_D3D_SetRenderState(5, 0);   // alpha test off
    GR_D3D_SetRenderState(12, 0);  // blending off
    GR_D3D_SetRenderState(24, (flags & 1) != 0 ? 15 : 0);
    if ((flags & 2) != 0) {
        GR_D3D_SetRenderState(1, 1);
        GR_D3D_SetRenderState(9, 8);  // always
        GR_D3D_SetRenderState(4, 1);
    } else {
        GR_D3D_SetRenderState(1, 0);
    }
    const bool several = count > 1;
    if (several) GR_D3D_PushRenderTargets();
    void* shader =
        g_GraphicsLayerHooks.swapCurrentShader != nullptr ? g_GraphicsLayerHooks.swapCurrentShader(nullptr) : nullptr;

    for (int i = 0; i < count; ++i) {
        if (several) {
            // The built-in pixel shaders write only their first output, so the target drawn
            // into stands alone in the level: other attachments would receive undefined values.
            for (int slot = 1; slot < kColourTargets; ++slot)
                if (GR_D3D_GetRenderTarget(slot) != nullptr) GR_D3D_SetRenderTarget(slot, nullptr);
            GR_D3D_SetRenderTarget(0, targets[i]);
        }
        auto* v = static_cast<Vertex16*>(GR_D3D_AllocVerts(kPrimTriangleStrip, nullptr, 16, 4));
        if (v != nullptr) {
            v[0] = Vertex16{-1.0f, -1.0f, depth, colour};
            v[1] = Vertex16{-1.0f, 1.0f, depth, colour};
            v[2] = Vertex16{1.0f, -1.0f, depth, colour};
            v[3] = Vertex16{1.0f, 1.0f, depth, colour};
        }
        GR_D3D_Flush();
    }

    if (several) GR_D3D_PopRenderTargets();
    SetMatricesOneByOne(&saved[0], &saved[1], &saved[2]);
    GR_D3D_RestoreStateBlock();
    if (g_GraphicsLayerHooks.swapCurrentShader != nullptr) g_GraphicsLayerHooks.swapCurrentShader(shader);
}

}  // namespace

void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    (void)stencil;  // both paths clear the stencil to 0 or leave it
    if (!Backend_HasDevice() || flags == 0) return;
    // What was drawn before the clear reaches the targets before they are cleared.
    GR_D3D_Flush();

    TextureD3D* targets[kColourTargets];
    bool slots[kColourTargets] = {};
    int count = 0;
    bool rebuilt = false;
    for (int slot = 0; slot < kColourTargets; ++slot) {
        TextureD3D* target = GR_D3D_GetRenderTarget(slot);
        if (target == nullptr) continue;
        if (target->device == nullptr) rebuilt = true;
        targets[count++] = target;
        slots[slot] = true;
    }
    // A target whose device copy went away is built and attached again.
    if (rebuilt) Textures_RebindTargets();
    // The depth owner of a level is always its colour target 0.
    TextureD3D* depthOwner = GR_D3D_GetRenderTarget(0);
    const bool depthView = depthOwner != nullptr && depthOwner->device != nullptr && depthOwner->device->depth != 0;
    int width = 0, height = 0;
    GR_D3D_GetRenderTargetSize(&width, &height);
    const bool window = count == 0;

    if (g_viewport[0] == 0 && g_viewport[1] == 0 && g_viewport[2] == width && g_viewport[3] == height) {
        ClearFullTarget(colour, flags, slots, window, depthView);
    } else {
        // With no colour target the quad goes to the window as it is bound.
        if (window) targets[count++] = nullptr;
        ClearWithQuad(colour, depth, flags, targets, count);
    }
}

// ---- read-back and copies ----

uint32_t* GR_D3D_ReadTexturePixels(TextureD3D* texture, int x, int y, int width, int height)
{
    if (!UsableRequest(texture, width, height)) return nullptr;
    GR_D3D_Flush();
    ClippedRect r;
    if (!ClipToTexture(texture, x, y, width, height, &r)) return nullptr;
    GR_D3D_MakeDeviceCopy(texture, true, -1);
    if (texture->device == nullptr || texture->device->texture == 0) return nullptr;

    // Only the clipped part is read; the rest of the block stays zero.
    if (g_readFramebuffer == 0) glGenFramebuffers(1, &g_readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->device->texture, 0);
    uint32_t* block = nullptr;
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        block = static_cast<uint32_t*>(
            QV_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t), true));
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, width);
        glReadPixels(r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE,
                     block + static_cast<size_t>(r.skipY) * static_cast<size_t>(width) + static_cast<size_t>(r.skipX));
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, BoundFramebuffer());
    QV_CHECK_GL("GR_D3D_Context->Map");
    return block;
}

uint32_t* GR_D3D_ReadTextureRegion(TextureD3D* texture, int x, int y, int width, int height)
{
    return GR_D3D_ReadTexturePixels(texture, x, y, width, height);
}

uint32_t* GR_D3D_ReadScreenPixels(int x, int y, int* width, int* height)
{
    if (width == nullptr || height == nullptr) return nullptr;
    GR_D3D_Flush();
    return GR_D3D_ReadTexturePixels(GR_D3D_GetRenderSurface(), x, y, *width, *height);
}

void GR_D3D_WriteTextureRegion(const uint32_t* pixels, TextureD3D* texture, int x, int y, int width, int height)
{
    if (pixels == nullptr || !UsableRequest(texture, width, height)) return;
    GR_D3D_Flush();
    ClippedRect r;
    if (!ClipToTexture(texture, x, y, width, height, &r)) return;
    GR_D3D_MakeDeviceCopy(texture, true, -1);
    if (texture->device == nullptr || texture->device->texture == 0) return;
    // One upload of the clipped rows, each taken from the block at its own row pitch.
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, texture->device->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels + static_cast<size_t>(r.skipY) * static_cast<size_t>(width) + static_cast<size_t>(r.skipX));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    QV_CHECK_GL("GR_D3D_Context->UpdateSubresource");
}

void GR_D3D_BlitTexturePart(TextureD3D* destination, int x, int y, TextureD3D* source, int sx, int sy, int sw, int sh)
{
    if (!Backend_HasDevice() || destination == nullptr || source == nullptr) return;
    // A source without a size has no texture coordinates.
    if (source->width <= 0 || source->height <= 0) return;
    GR_D3D_Flush();
    Matrix saved[5];
    for (int i = 0; i < 5; ++i) GR_D3D_GetMatrix(i, &saved[i]);
    if (g_GraphicsLayerHooks.setOrthoProjection != nullptr)
        g_GraphicsLayerHooks.setOrthoProjection(0.0f, 0.0f, static_cast<float>(destination->width),
                                                static_cast<float>(destination->height), 0.0f);
    if (g_GraphicsLayerHooks.drawTextureQuad != nullptr) {
        const float left = static_cast<float>(x), top = static_cast<float>(y);
        const float right = static_cast<float>(x + sw), bottom = static_cast<float>(y + sh);
        const float w = static_cast<float>(source->width), h = static_cast<float>(source->height);
        g_GraphicsLayerHooks.drawTextureQuad(source, left, top, right, top, right, bottom, left, bottom,
                                             static_cast<float>(sx) / w, static_cast<float>(sy) / h,
                                             static_cast<float>(sx + sw) / w, static_cast<float>(sy + sh) / h, 0xFFFFFFFFu,
                                             0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    }
    GR_D3D_Flush();
    std::memcpy(g_matrices, saved, sizeof saved);
    GR_D3D_SetMatrices(&saved[kMatrixWorld], &saved[kMatrixView], &saved[kMatrixProjection]);
    GR_D3D_SetViewport(g_viewport[0], g_viewport[1], g_viewport[2], g_viewport[3]);
}

namespace {

// Whether the quad (left, top)-(right, bottom) at depth z, through the current matrices and a
// viewport over the whole target, lands upright on the target's corners (the top left on NDC
// (-1, 1)) without perspective and unclipped: each of its pixels then samples the texel of
// the same place.
bool QuadCoversTarget(float left, float top, float right, float bottom, float z)
{
    const Matrix& m = g_matrices[kMatrixWorldViewProjection];
    // Far below a pixel's share of the NDC range of the largest target.
    constexpr float kSlack = 1.0f / 65536.0f;
    const float corners[4][4] = {{left, top, -1.0f, 1.0f}, {right, top, 1.0f, 1.0f}, {left, bottom, -1.0f, -1.0f},
                                 {right, bottom, 1.0f, -1.0f}};
    for (const auto& c : corners) {
        float clip[4];
        for (int k = 0; k < 4; ++k) clip[k] = c[0] * m.m[0][k] + c[1] * m.m[1][k] + z * m.m[2][k] + m.m[3][k];
        if (std::fabs(clip[3] - 1.0f) > kSlack || std::fabs(clip[0] - c[2]) > kSlack || std::fabs(clip[1] - c[3]) > kSlack)
            return false;
        if (!(clip[2] >= 0.0f && clip[2] <= 1.0f)) return false;
    }
    return true;
}

}  // namespace

bool GR_D3D_CopyTextureToTarget(TextureD3D* source, float left, float top, float right, float bottom, float z, uint32_t colour)
{
    if (!Backend_HasDevice() || source == nullptr || colour != 0xFFFFFFFFu || source->format != kTextureFormatRGBA8) return false;
    // States the cache still holds reach the block first, as they would reach the quad.
    GR_D3D_Flush();
    if (g_GraphicsLayerHooks.hasCurrentShader != nullptr && g_GraphicsLayerHooks.hasCurrentShader()) return false;
    if (!StateBlocks_WritesColourUnchanged()) return false;
    // One target (or the window), single-sampled, of the texture's format and size.
    for (int slot = 1; slot < kColourTargets; ++slot)
        if (GR_D3D_GetRenderTarget(slot) != nullptr) return false;
    TextureD3D* target = GR_D3D_GetRenderTarget(0);
    const bool window = target == nullptr;
    if (window != g_Device.drawingToWindow || source == target) return false;
    if (!window && (target->format != kTextureFormatRGBA8 || target->device == nullptr || target->device->multisample != 0))
        return false;
    // Nothing is copied into a multisampled framebuffer.
    if (window && g_Device.windowMultisampled == -1) {
        GLint buffers = 0;
        glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
        g_Device.windowMultisampled = buffers != 0 ? 1 : 0;
    }
    if (window && g_Device.windowMultisampled != 0) return false;
    int width = 0, height = 0;
    GR_D3D_GetRenderTargetSize(&width, &height);
    if (source->width != width || source->height != height || g_viewport[0] != 0 || g_viewport[1] != 0 ||
        g_viewport[2] != width || g_viewport[3] != height)
        return false;
    if (!QuadCoversTarget(left, top, right, bottom, z)) return false;
    GR_D3D_MakeDeviceCopy(source, true, -1);
    if (source->device == nullptr || source->device->texture == 0) return false;

    if (g_readFramebuffer == 0) glGenFramebuffers(1, &g_readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source->device->texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Blits obey the scissor, which is otherwise always on (here over the whole target).
    glDisable(GL_SCISSOR_TEST);
    // Textures keep row 0 at the top, the window at the bottom. The driver copies memory
    // when neither the size, the format nor the row order changes.
    if (window)
        glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_SCISSOR_TEST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, BoundFramebuffer());
    QV_CHECK_GL("GR_D3D_Context->CopyResource");
    // It stands in for the quad's draw call.
    ++DebugOverlay_DrawCalls;
    return true;
}

void Matrices_ReleaseDeviceObjects()
{
    if (g_readFramebuffer != 0 && Backend_HasDevice()) glDeleteFramebuffers(1, &g_readFramebuffer);
    g_readFramebuffer = 0;
}

// ---- lights ----

namespace {

struct Light {
    int32_t type = 0;  // 0 directional, 1 point
    float x = 0, y = 0, z = 0, range = 0;
    float colour[4] = {0, 0, 0, 1};
    bool enabled = false;
};
Light g_lights[8];
float g_ambient[4] = {0, 0, 0, 1};

// A script colour 0xBBGGRR; the alpha is always 1.
void LightColour(uint32_t colour, float* out)
{
    ColourChannels(colour, out);
    out[3] = 1.0f;
}

}  // namespace

void GR_D3D_DefineLightDirectional(int light, float dx, float dy, float dz, uint32_t colour)
{
    if (light < 0 || light > 7) return;
    Light& l = g_lights[light];
    l.type = 0;
    // A direction normalised from a zero vector arrives as NaN, which would poison every lit
    // vertex; a zero direction lights nothing instead.
    const bool finite = std::isfinite(dx) && std::isfinite(dy) && std::isfinite(dz);
    l.x = finite ? dx : 0.0f;
    l.y = finite ? dy : 0.0f;
    l.z = finite ? dz : 0.0f;
    LightColour(colour, l.colour);
    GR_D3D_SetStateDirty(kStateDirtyLights);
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
    LightColour(colour, l.colour);
    GR_D3D_SetStateDirty(kStateDirtyLights);
}

void GR_D3D_EnableLight(int light, bool on)
{
    if (light < 0 || light > 7) return;
    g_lights[light].enabled = on;
    GR_D3D_SetStateDirty(kStateDirtyLights);
}

void Lights_Reset()
{
    for (Light& l : g_lights) l = Light{};
    LightColour(0, g_ambient);
    GR_D3D_SetStateDirty(kStateDirtyLights);
}

void GR_D3D_SetAmbientColour(uint32_t colour)
{
    LightColour(colour, g_ambient);
    GR_D3D_SetStateDirty(kStateDirtyLights);
}

void StateBlocks_FillLights(float* data)
{
    // A light that is off, or of the other type, gives this neutral entry.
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
