// Back-end textures, their device copies, the eight texture stages and the render-target
// stack.
#include <cstdio>
#include <cstring>

#include "platform/Console.h"
#include "platform/EmbeddedImage.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "render/BackendInternal.h"
#include "render/GraphicsHooks.h"
#include "render/WindowState.h"
#include "vm/RuntimeError.h"

using namespace qvgl;

namespace {

constexpr uint32_t kRawTag = 0x20574152;  // "RAW "
constexpr uint32_t kPngTag = 0x474E5089;
constexpr int kStages = 8;
constexpr int kTargetLevels = 8;
constexpr int kColourTargets = 4;
constexpr int kLargestTexture = 16384;

TextureD3D* g_textures = nullptr;  // every record, newest first
TextureD3D* g_stages[kStages] = {};
TextureD3D* g_white = nullptr;
TextureD3D* g_renderSurface = nullptr;
int g_batchStage = 0;

struct TargetLevel {
    TextureD3D* colour[kColourTargets] = {};
    TextureD3D* depth = nullptr;
};
TargetLevel g_levels[kTargetLevels];
int g_level = 0;

uint32_t ReadWord(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int RoundUpPow2(int size, int maximum)
{
    if (size > maximum) return maximum;
    int p = 1;
    while (p < size) p <<= 1;
    return p > maximum ? maximum : p;
}

void Link(TextureD3D* texture)
{
    texture->next = g_textures;
    g_textures = texture;
}

void Unlink(TextureD3D* texture)
{
    for (TextureD3D** p = &g_textures; *p != nullptr; p = &(*p)->next) {
        if (*p == texture) {
            *p = texture->next;
            return;
        }
    }
}

void ReleaseDeviceCopy(TextureD3D* texture)
{
    TextureDeviceCopy* copy = texture->device;
    if (copy == nullptr) return;
    if ((texture->flags & kTextureHasDeviceCopy) != 0) {
        texture->flags &= ~kTextureHasDeviceCopy;
        if (g_GraphicsLayerHooks.textureFlushed != nullptr && texture->id != -1)
            g_GraphicsLayerHooks.textureFlushed(texture->id, texture->width, texture->height);
    }
    if (Backend_HasDevice()) {
        if (copy->texture != 0) glDeleteTextures(1, &copy->texture);
        if (copy->multisample != 0) glDeleteRenderbuffers(1, &copy->multisample);
        if (copy->depth != 0) glDeleteRenderbuffers(1, &copy->depth);
    }
    delete copy;
    texture->device = nullptr;
}

struct DeviceFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
    int bytesPerPixel;
    bool compressed;
};

bool DeviceFormatOf(int32_t code, DeviceFormat* out)
{
    switch (code) {
    case kTextureFormatRGBA8: *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false}; return true;
    case kTextureFormatR16F: *out = {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false}; return true;
    case kTextureFormatR32F: *out = {GL_R32F, GL_RED, GL_FLOAT, 4, false}; return true;
    case kTextureFormatRGB565: *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false}; return true;
    default: return false;
    }
}

// Builds the device copy of a texture from its source data or memory copy.
void SetupD3DTexture(TextureD3D* texture, int mipEnable)
{
    int width = texture->width, height = texture->height;
    const uint8_t* pixels = nullptr;
    bool decodedPng = false;
    if (texture->source != nullptr) {
        const uint32_t tag = texture->sourceSize >= 4 ? ReadWord(texture->source) : 0;
        if (tag == kRawTag && texture->sourceSize >= 16) {
            width = static_cast<int>(ReadWord(texture->source + 4));
            height = static_cast<int>(ReadWord(texture->source + 8));
            pixels = texture->source + 16;
        } else if (tag == kPngTag && g_GraphicsLayerHooks.decodePng != nullptr) {
            int32_t w = 0, h = 0;
            pixels = g_GraphicsLayerHooks.decodePng(texture->source, static_cast<int32_t>(texture->sourceSize), &w, &h,
                                                    (texture->flags & kTextureNoScale) == 0);
            decodedPng = true;
            width = w;
            height = h;
            if (pixels == nullptr) width = height = 0;
        }
    } else if (texture->memory != nullptr) {
        pixels = reinterpret_cast<const uint8_t*>(texture->memory);
    }
    const bool renderTarget = texture->IsRenderTarget();
    auto finish = [&] {
        if (decodedPng && g_GraphicsLayerHooks.releasePng != nullptr) g_GraphicsLayerHooks.releasePng();
    };
    if (width > kLargestTexture || height > kLargestTexture) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the maximum "
                      "allowable dimension (%d)\n",
                      texture->width, texture->height, kLargestTexture);
        Base_ShowMessage(text);
        finish();
        return;
    }
    DeviceFormat format;
    if (!DeviceFormatOf(texture->format, &format) || width <= 0 || height <= 0 || (!renderTarget && pixels == nullptr)) {
        finish();
        return;
    }
    auto* copy = new TextureDeviceCopy;
    copy->internalFormat = format.internal;
    const bool mipCapable = format.bytesPerPixel == 4 && !renderTarget && format.format == GL_RGBA;
    if (mipCapable) copy->flags |= 0x4;
    int levels = 1;
    if (mipCapable && (mipEnable == 1 || (mipEnable == 2 && (texture->flags & kTextureWantsMips) != 0))) {
        int side = width > height ? width : height;
        while (side > 1) {
            side >>= 1;
            ++levels;
        }
        if (texture->mipLimit > 0 && levels > texture->mipLimit + 1) levels = texture->mipLimit + 1;
    }
    glGenTextures(1, &copy->texture);
    glActiveTexture(GL_TEXTURE0 + kStages);  // a unit no stage uses, so no binding is disturbed
    glBindTexture(GL_TEXTURE_2D, copy->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format.internal), width, height, 0, format.format, format.type,
                 pixels);
    if (levels > 1) {
        // Each level from the one above: 2 x 2 (or 2 x 1) averages, truncated.
        int w = width, h = height;
        auto* previous = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(w) * h * 4, false));
        std::memcpy(previous, pixels, static_cast<size_t>(w) * h * 4);
        for (int level = 1; level < levels && (w > 1 || h > 1); ++level) {
            const int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
            auto* next = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(nw) * nh * 4, false));
            for (int y = 0; y < nh; ++y) {
                for (int x = 0; x < nw; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        const int sx = w > 1 ? x * 2 : x, sy = h > 1 ? y * 2 : y;
                        const uint8_t* row0 = previous + (static_cast<size_t>(sy) * w) * 4;
                        if (w > 1 && h > 1) {
                            const uint8_t* row1 = row0 + static_cast<size_t>(w) * 4;
                            const int sum = row0[sx * 4 + c] + row0[(sx + 1) * 4 + c] + row1[sx * 4 + c] + row1[(sx + 1) * 4 + c];
                            next[(static_cast<size_t>(y) * nw + x) * 4 + c] = static_cast<uint8_t>(sum / 4);
                        } else if (w > 1) {
                            const int sum = row0[sx * 4 + c] + row0[(sx + 1) * 4 + c];
                            next[(static_cast<size_t>(y) * nw + x) * 4 + c] = static_cast<uint8_t>(sum / 2);
                        } else {
                            const uint8_t* row1 = row0 + static_cast<size_t>(w) * 4;
                            const int sum = row0[sx * 4 + c] + row1[sx * 4 + c];
                            next[(static_cast<size_t>(y) * nw + x) * 4 + c] = static_cast<uint8_t>(sum / 2);
                        }
                    }
                }
            }
            glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(format.internal), nw, nh, 0, format.format,
                         format.type, next);
            QV_FREE(previous);
            previous = next;
            w = nw;
            h = nh;
        }
        QV_FREE(previous);
        copy->flags |= 0x8;
    }
    copy->levels = levels;
    glBindTexture(GL_TEXTURE_2D, 0);
    QV_CHECK_GL("GR_D3D_Device->CreateTexture2D");
    if (renderTarget) {
        const int samples = g_Device.multisampleLevel;
        if (samples > 0) {
            glGenRenderbuffers(1, &copy->multisample);
            glBindRenderbuffer(GL_RENDERBUFFER, copy->multisample);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format.internal, width, height);
            copy->flags |= 0x2;
        }
        if ((texture->flags & (kTextureDepthWanted | kTextureDepthWanted2)) != 0) {
            glGenRenderbuffers(1, &copy->depth);
            glBindRenderbuffer(GL_RENDERBUFFER, copy->depth);
            if (samples > 0) {
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
            } else {
                glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            }
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        QV_CHECK_GL("GR_D3D_Device->CreateRenderTargetView");
    }
    texture->device = copy;
    finish();
    if ((texture->flags & kTextureHasDeviceCopy) == 0) {
        texture->flags |= kTextureHasDeviceCopy;
        if (g_GraphicsLayerHooks.textureUnpacked != nullptr && texture->id != -1)
            g_GraphicsLayerHooks.textureUnpacked(texture->id, texture->width, texture->height);
    }
}

int AppliedMipEnable(int stage)
{
    return g_GraphicsLayerHooks.appliedMipEnable != nullptr ? g_GraphicsLayerHooks.appliedMipEnable(stage) : 2;
}

void BindStageView(int stage, TextureD3D* texture)
{
    glActiveTexture(GL_TEXTURE0 + stage);
    glBindTexture(GL_TEXTURE_2D, texture != nullptr && texture->device != nullptr ? texture->device->texture : 0);
    ++DebugOverlay_TextureBinds;
}

void BindWhite(int stage)
{
    if (g_white != nullptr) GR_D3D_MakeDeviceCopy(g_white, true, -1);
    BindStageView(stage, g_white);
}

// Binds a texture to a stage; forced binds skip the same-texture and target checks.
void BindTexture(int stage, TextureD3D* texture, bool force)
{
    if (stage < 0 || stage >= kStages) return;
    if (!force) {
        if (g_stages[stage] == texture) return;
        if (g_level > 0 && texture != nullptr) {
            if (g_levels[g_level].depth == texture) {
                DebugConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (TextureD3D* target : g_levels[g_level].colour) {
                if (target == texture) {
                    DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
            }
        }
    }
    if (!Backend_HasDevice()) return;
    if (g_stages[stage] == nullptr && texture != nullptr) GR_D3D_SetStateDirty(0x10u << stage);
    g_stages[stage] = texture;
    if (texture != nullptr) {
        GR_D3D_MakeDeviceCopy(texture, true, AppliedMipEnable(stage));
        if (texture->device == nullptr) {
            g_stages[stage] = nullptr;
            BindWhite(stage);
        } else {
            BindStageView(stage, texture);
        }
    } else {
        BindWhite(stage);
    }
}

void RemoveFromTargets(TextureD3D* texture)
{
    for (TargetLevel& level : g_levels) {
        for (TextureD3D*& colour : level.colour)
            if (colour == texture) colour = nullptr;
        if (level.depth == texture) level.depth = nullptr;
    }
}

void FreeRecord(TextureD3D* texture)
{
    ReleaseDeviceCopy(texture);
    if (texture->ownsSource) QV_FREE(const_cast<uint8_t*>(texture->source));
    QV_FREE(texture->memory);
    Unlink(texture);
    delete texture;
}

}  // namespace

void Textures_RebindTargets()
{
    if (!Backend_HasDevice()) return;
    TargetLevel& level = g_levels[g_level];
    GLenum buffers[kColourTargets];
    int attached = 0;
    TextureD3D* first = nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, g_Device.targetFramebuffer);
    for (int slot = 0; slot < kColourTargets; ++slot) {
        TextureD3D* target = level.colour[slot];
        buffers[slot] = GL_NONE;
        if (target != nullptr) {
            GR_D3D_MakeDeviceCopy(target, false, 0);
            if (target->device != nullptr) {
                TextureDeviceCopy* copy = target->device;
                if (copy->multisample != 0) {
                    copy->flags |= 0x1;
                    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_RENDERBUFFER, copy->multisample);
                } else {
                    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_TEXTURE_2D, copy->texture, 0);
                }
                buffers[slot] = GL_COLOR_ATTACHMENT0 + slot;
                if (first == nullptr) first = target;
                ++attached;
                for (int stage = 0; stage < kStages; ++stage)
                    if (g_stages[stage] == target) BindTexture(stage, nullptr, true);
                continue;
            }
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_TEXTURE_2D, 0, 0);
    }
    GLuint depth = 0;
    if (level.depth != nullptr) {
        GR_D3D_MakeDeviceCopy(level.depth, false, 0);
        if (level.depth->device != nullptr) depth = level.depth->device->depth;
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (attached == 0 && depth == 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        Backend_SetDrawingToWindow(true);
        return;
    }
    glDrawBuffers(kColourTargets, buffers);
    Backend_SetDrawingToWindow(false);
    (void)first;
}

void GR_D3D_GetRenderTargetSize(int* width, int* height)
{
    const TargetLevel& level = g_levels[g_level];
    for (TextureD3D* target : level.colour) {
        if (target != nullptr) {
            *width = target->width;
            *height = target->height;
            return;
        }
    }
    *width = g_Device.swapWidth;
    *height = g_Device.swapHeight;
}

TextureD3D* GR_D3D_CreateTexture(int width, int height, int mipLimit, uint32_t flags, int format)
{
    auto* texture = new TextureD3D;
    texture->format = format;
    if (width != 0 && height != 0) {
        if ((flags & kCreateRenderTarget) != 0) {
            texture->width = width;
            texture->height = height;
            texture->mipLimit = 0;
            if ((flags & kCreateWithDepth) != 0) texture->flags |= kTextureDepthWanted | kTextureDepthWanted2;
        } else {
            const int maximum = g_Device.maxTextureSize;
            texture->width = RoundUpPow2(width, maximum);
            texture->height = RoundUpPow2(height, maximum);
            texture->mipLimit = mipLimit;
            texture->memory = static_cast<uint32_t*>(
                QV_ALLOC(static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height) * 4 + 16, false));
        }
    }
    if ((flags & kCreateMips) != 0) texture->flags |= kTextureWantsMips;
    if ((flags & kCreateKeepResident) != 0) texture->flags |= kTextureKeepResident;
    Link(texture);
    return texture;
}

TextureD3D* GR_D3D_CreateTextureFromPixels(const uint32_t* pixels, int width, int height, TextureInfo* info)
{
    TextureD3D* texture = GR_D3D_CreateTexture(width, height, 0, 0, kTextureFormatRGBA8);
    GR_D3D_UpdateTexture(texture, width, height, pixels);
    if (info != nullptr) *info = TextureInfo{texture->width, texture->height, 32, kTextureFormatRGBA8};
    return texture;
}

TextureD3D* GR_D3D_CreateTextureFromFileData(const void* data, uint32_t size, TextureInfo* info, bool allowScaling)
{
    if (data == nullptr || size < 4) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t tag = ReadWord(bytes);
    TextureD3D* texture = nullptr;
    if (tag == kRawTag) {
        if (size < 16) return nullptr;
        const uint32_t width = ReadWord(bytes + 4), height = ReadWord(bytes + 8), kind = ReadWord(bytes + 12);
        const uint64_t bpp = kind == 1 ? 2 : 4;
        // A header that promises more pixels than the data holds makes no texture.
        if (width == 0 || height == 0 || width > kLargestTexture || height > kLargestTexture ||
            16 + static_cast<uint64_t>(width) * height * bpp > size) {
            DebugConsole->Output("an error occured");
            texture = GR_D3D_CreateTexture(1, 1, 0, 0, 0);
        } else {
            texture = GR_D3D_CreateTexture(0, 0, 0, 0, kind == 1 ? kTextureFormatRGB565 : kTextureFormatRGBA8);
            texture->width = static_cast<int32_t>(width);
            texture->height = static_cast<int32_t>(height);
            texture->source = bytes;
            texture->sourceSize = size;
        }
    } else if (tag == kPngTag) {
        texture = GR_D3D_CreateTexture(0, 0, 0, 0, 0);
        texture->width = texture->height = 1;
        texture->source = bytes;
        texture->sourceSize = size;
        if (!allowScaling) texture->flags |= kTextureNoScale;
        int32_t w = 0, h = 0;
        if (g_GraphicsLayerHooks.readPngSize != nullptr &&
            g_GraphicsLayerHooks.readPngSize(bytes, static_cast<int32_t>(size), &w, &h)) {
            texture->width = w;
            texture->height = h;
            texture->format = kTextureFormatRGBA8;
        } else {
            DebugConsole->Output("an error occured");
        }
    } else {
        return nullptr;
    }
    if (info != nullptr)
        *info = TextureInfo{texture->width, texture->height, texture->format == kTextureFormatRGBA8 ? 32 : 16,
                            texture->format};
    return texture;
}

bool GR_D3D_UpdateTexture(TextureD3D* texture, int width, int height, const uint32_t* pixels)
{
    if (texture == nullptr || texture->width == 0 || texture->height == 0 || texture->format == kTextureFormatRGB565 ||
        texture->memory == nullptr || pixels == nullptr)
        return true;
    const int tw = texture->width, th = texture->height;
    const int w = width < tw ? width : tw, h = height < th ? height : th;
    if (w <= 0 || h <= 0) return true;
    uint32_t* memory = texture->memory;
    for (int y = 0; y < h; ++y)
        std::memcpy(memory + static_cast<size_t>(y) * tw, pixels + static_cast<size_t>(y) * width, static_cast<size_t>(w) * 4);
    // One repeated column and row beyond the picture keep filtering at its edges clean.
    if (w < tw)
        for (int y = 0; y < h; ++y) memory[static_cast<size_t>(y) * tw + w] = memory[static_cast<size_t>(y) * tw + w - 1];
    if (h < th) std::memcpy(memory + static_cast<size_t>(h) * tw, memory + static_cast<size_t>(h - 1) * tw, static_cast<size_t>(w) * 4);
    if (w < tw && h < th) memory[static_cast<size_t>(h) * tw + w] = memory[static_cast<size_t>(h - 1) * tw + w - 1];
    if (texture->device != nullptr && Backend_HasDevice()) GR_D3D_UploadTextureRegion(texture, 0, 0, tw, th);
    return true;
}

bool GR_D3D_UploadTextureRegion(TextureD3D* texture, int x, int y, int width, int height)
{
    if (texture == nullptr || texture->memory == nullptr) return false;
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    if (x + width > texture->width) width = texture->width - x;
    if (y + height > texture->height) height = texture->height - y;
    if (width <= 0 || height <= 0 || texture->device == nullptr || !Backend_HasDevice()) return true;
    glActiveTexture(GL_TEXTURE0 + kStages);
    glBindTexture(GL_TEXTURE_2D, texture->device->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, texture->width);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                    texture->memory + static_cast<size_t>(y) * texture->width + x);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void GR_D3D_FlushTexture(TextureD3D* texture)
{
    if (texture == nullptr) return;
    Batcher_ForgetTexture(texture);
    RemoveFromTargets(texture);
    ReleaseDeviceCopy(texture);
}

void GR_D3D_FreeTexture(TextureD3D* texture)
{
    if (texture == nullptr) return;
    if (texture != g_renderSurface) {
        for (int level = 0; level <= g_level; ++level) {
            for (TextureD3D* colour : g_levels[level].colour) {
                if (colour == texture) {
                    VM_Error("Cannot free this surface - call surface_reset_target before calling surface_free\n");
                    return;
                }
            }
        }
    }
    Batcher_ForgetTexture(texture);
    RemoveFromTargets(texture);
    for (int stage = 0; stage < kStages; ++stage)
        if (g_stages[stage] == texture) BindTexture(stage, nullptr, true);
    if (texture == g_white) g_white = nullptr;
    if (texture == g_renderSurface) g_renderSurface = nullptr;
    FreeRecord(texture);
}

void GR_D3D_PrefetchTexture(TextureD3D* texture)
{
    if (texture != nullptr) GR_D3D_MakeDeviceCopy(texture, true, AppliedMipEnable(0));
}

void GR_D3D_PreloadTexture(TextureD3D*) {}
void GR_D3D_SetTexturePriority(TextureD3D*, int) {}
void GR_D3D_OnDisplayReset() {}
void GR_D3D_TextureLoadHook(TextureD3D*) {}
int GR_D3D_GetMaxTextureSize() { return g_Device.maxTextureSize; }

void GR_D3D_MakeDeviceCopy(TextureD3D* texture, bool resolve, int mipEnable)
{
    if (texture == nullptr || !Backend_HasDevice()) return;
    TextureDeviceCopy* copy = texture->device;
    if (copy != nullptr && mipEnable != -1) {
        const bool hasLevels = (copy->flags & 0x8) != 0, capable = (copy->flags & 0x4) != 0;
        const bool wants = (texture->flags & kTextureWantsMips) != 0;
        bool rebuild = false;
        if (mipEnable == 1) rebuild = capable && !hasLevels;
        if (mipEnable == 2) rebuild = (wants && !hasLevels) || (!wants && hasLevels);
        if (mipEnable == 0) rebuild = hasLevels;
        if (rebuild) {
            ReleaseDeviceCopy(texture);
            copy = nullptr;
        }
    }
    if (copy == nullptr) {
        SetupD3DTexture(texture, mipEnable);
        copy = texture->device;
    }
    if (resolve && copy != nullptr && (copy->flags & 0x3) == 0x3) {
        // The multisampled pixels are resolved into the texture that shaders read.
        GLuint read = 0, draw = 0;
        glGenFramebuffers(1, &read);
        glGenFramebuffers(1, &draw);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, copy->multisample);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy->texture, 0);
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(0, 0, texture->width, texture->height, 0, 0, texture->width, texture->height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glEnable(GL_SCISSOR_TEST);
        glDeleteFramebuffers(1, &read);
        glDeleteFramebuffers(1, &draw);
        copy->flags &= ~0x1u;
        Textures_RebindTargets();
    }
}

void GR_D3D_SetTexture(int stage, TextureD3D* texture) { BindTexture(stage, texture, false); }

TextureD3D* GR_D3D_GetTexture(int stage) { return stage >= 0 && stage < kStages ? g_stages[stage] : nullptr; }

void GR_D3D_ResetTextureStages()
{
    for (int stage = 0; stage < kStages; ++stage) {
        g_stages[stage] = nullptr;
        if (Backend_HasDevice()) BindWhite(stage);
    }
}

void GR_D3D_SetBatchTextureStage(int stage) { g_batchStage = stage >= 0 && stage < kStages ? stage : 0; }
int GR_D3D_GetBatchTextureStage() { return g_batchStage; }

void GR_D3D_CreateDefaultTextures()
{
    GR_D3D_FreeDefaultTextures();
    uint32_t white[16 * 16];
    for (uint32_t& p : white) p = 0xFFFFFFFFu;
    g_white = GR_D3D_CreateTexture(16, 16, 1, 0, kTextureFormatRGBA8);
    GR_D3D_UpdateTexture(g_white, 16, 16, white);
    GR_D3D_RecreateRenderSurface();
}

void GR_D3D_RecreateRenderSurface()
{
    if (g_renderSurface != nullptr) {
        TextureD3D* old = g_renderSurface;
        g_renderSurface = nullptr;
        Batcher_ForgetTexture(old);
        RemoveFromTargets(old);
        FreeRecord(old);
    }
    const int width = g_GameWindowState.clientWidth > 0 ? g_GameWindowState.clientWidth : 1;
    const int height = g_GameWindowState.clientHeight > 0 ? g_GameWindowState.clientHeight : 1;
    g_renderSurface = GR_D3D_CreateTexture(width, height, 1, kCreateRenderTarget | kCreateKeepResident, kTextureFormatRGBA8);
    GR_D3D_MakeDeviceCopy(g_renderSurface, false, 0);
}

void GR_D3D_FreeDefaultTextures()
{
    if (g_white != nullptr) {
        TextureD3D* white = g_white;
        g_white = nullptr;
        Batcher_ForgetTexture(white);
        for (TextureD3D*& stage : g_stages)
            if (stage == white) stage = nullptr;
        FreeRecord(white);
    }
    if (g_renderSurface != nullptr) {
        TextureD3D* surface = g_renderSurface;
        g_renderSurface = nullptr;
        Batcher_ForgetTexture(surface);
        RemoveFromTargets(surface);
        FreeRecord(surface);
    }
}

TextureD3D* GR_D3D_GetRenderSurface() { return g_renderSurface; }
TextureD3D* GR_D3D_GetWhiteTexture() { return g_white; }

bool GR_D3D_PushRenderTargets()
{
    if (g_level >= kTargetLevels - 1) return false;
    ++g_level;
    g_levels[g_level] = g_levels[g_level - 1];
    return true;
}

bool GR_D3D_PopRenderTargets()
{
    GR_D3D_Flush();
    if (g_level > 0) {
        g_levels[g_level] = TargetLevel{};
        --g_level;
    }
    Textures_RebindTargets();
    return true;
}

bool GR_D3D_SetRenderTarget(int slot, TextureD3D* texture)
{
    GR_D3D_Flush();
    if (slot < 0 || slot >= kColourTargets) return false;
    g_levels[g_level].colour[slot] = texture;
    if (slot == 0) g_levels[g_level].depth = texture;
    Textures_RebindTargets();
    return true;
}

int GR_D3D_GetRenderTargetLevel() { return g_level; }

TextureD3D* GR_D3D_GetRenderTarget(int slot)
{
    return slot >= 0 && slot < kColourTargets ? g_levels[g_level].colour[slot] : nullptr;
}

void Textures_ReleaseDeviceObjects()
{
    for (TextureD3D* texture = g_textures; texture != nullptr; texture = texture->next) ReleaseDeviceCopy(texture);
    for (TextureD3D*& stage : g_stages) stage = nullptr;
    for (TargetLevel& level : g_levels) level = TargetLevel{};
    g_level = 0;
}
