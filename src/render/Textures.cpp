// Back-end textures, their device copies, the eight texture stages and the render-target
// stack.
//
// A device copy is a GL texture (the shader resource), for render targets with a multisample
// colour renderbuffer and a depth-stencil renderbuffer beside it. Every target level is bound
// through the one shared framebuffer object of the device.
#include <cstdio>
#include <cstring>

#include "platform/Console.h"
#include "platform/DataReader.h"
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
constexpr int64_t kRawHeaderSize = 16;
constexpr int kStages = 8;
constexpr int kTargetLevels = 8;
constexpr int kColourTargets = 4;
constexpr int kLargestTexture = 16384;
// Uploads and mip building bind on a unit no stage uses, so no stage's binding is disturbed.
constexpr GLenum kWorkUnit = GL_TEXTURE0 + kStages;

// The S3TC formats (GL_EXT_texture_compression_s3tc), which the core headers do not name.
constexpr GLenum kCompressedDxt1 = 0x83F1;
constexpr GLenum kCompressedDxt3 = 0x83F2;
constexpr GLenum kCompressedDxt5 = 0x83F3;

TextureD3D* g_textures = nullptr;  // every record, newest first
TextureD3D* g_stages[kStages] = {};
TextureD3D* g_WhiteTexture = nullptr;
TextureD3D* g_RenderSurface = nullptr;
int g_batchStage = 0;

struct TargetLevel {
    TextureD3D* colour[kColourTargets] = {};
    TextureD3D* depth = nullptr;  // the depth owner
};
TargetLevel g_levels[kTargetLevels];
int g_level = 0;

// The two framebuffers a multisample resolve blits between, made on the first resolve.
GLuint g_resolveFramebuffers[2] = {0, 0};
// Whether the driver takes S3TC data: -1 until asked.
int g_s3tc = -1;

// ---- formats ----

struct DeviceFormat {
    GLenum internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    int bytesPerPixel = 0;  // 0 for block-compressed formats
    int blockBytes = 0;     // bytes of a 4 x 4 block of a compressed format
};

bool S3tcSupported()
{
    if (g_s3tc == -1) g_s3tc = GL_HasExtension("GL_EXT_texture_compression_s3tc") ? 1 : 0;
    return g_s3tc == 1;
}

// DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC3_UNORM,
// DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R32_FLOAT and DXGI_FORMAT_B5G6R5_UNORM as GL formats. The
// compressed ones exist only where the driver offers S3TC.
bool DeviceFormatOf(int32_t code, DeviceFormat* out)
{
    switch (code) {
    case kTextureFormatRGBA8: *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0}; return true;
    case kTextureFormatR16F: *out = {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 0}; return true;
    case kTextureFormatR32F: *out = {GL_R32F, GL_RED, GL_FLOAT, 4, 0}; return true;
    case kTextureFormatRGB565: *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0}; return true;
    case kTextureFormatBC1:
    case kTextureFormatBC1b: *out = {kCompressedDxt1, 0, 0, 0, 8}; return S3tcSupported();
    case kTextureFormatBC2:
    case kTextureFormatBC2b: *out = {kCompressedDxt3, 0, 0, 0, 16}; return S3tcSupported();
    case kTextureFormatBC3: *out = {kCompressedDxt5, 0, 0, 0, 16}; return S3tcSupported();
    default: return false;
    }
}

// Bytes of one level of the format (compressed formats count whole 4 x 4 blocks).
int64_t LevelBytes(const DeviceFormat& format, int width, int height)
{
    if (format.blockBytes > 0) return int64_t{(width + 3) / 4} * ((height + 3) / 4) * format.blockBytes;
    return int64_t{width} * height * format.bytesPerPixel;
}

// ---- texture data ----

struct RawPage {
    int32_t width = 0;
    int32_t height = 0;
    bool sixteenBit = false;
    const uint8_t* pixels = nullptr;
};

// The header of 'RAW ' data whose pixels fit in it: tag, width, height, kind (1 = 16-bit
// pixels, else 32-bit), then the rows. False for data that is not such a page.
bool ReadRawPage(const uint8_t* data, uint32_t size, RawPage* page)
{
    DataReader r(data, size);
    if (r.ReadU32() != kRawTag) return false;
    const uint32_t width = r.ReadU32(), height = r.ReadU32(), kind = r.ReadU32();
    if (!r.Ok() || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return false;
    const uint64_t bytesPerPixel = kind == 1 ? 2 : 4;
    // Both sides are below 2^31, so the product cannot wrap.
    const uint64_t bytes = uint64_t{width} * height * bytesPerPixel;
    if (bytes > static_cast<uint64_t>(r.Remaining())) return false;
    page->width = static_cast<int32_t>(width);
    page->height = static_cast<int32_t>(height);
    page->sixteenBit = kind == 1;
    page->pixels = r.Bytes(kRawHeaderSize, static_cast<int64_t>(bytes));
    return page->pixels != nullptr;
}

uint32_t FirstWord(const uint8_t* data, uint32_t size) { return size >= 4 ? DataReader::Load32(data) : 0; }

// The size as the image decoder takes it.
int32_t DecoderSize(uint32_t size) { return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size); }

// ---- the list of records ----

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

// ---- device copies ----

void ReleaseDeviceCopy(TextureD3D* texture)
{
    TextureDeviceCopy* copy = texture->device;
    if (copy == nullptr) return;
    if ((texture->flags & kTextureHasDeviceCopy) != 0) {
        texture->flags &= ~kTextureHasDeviceCopy;
        if (g_GraphicsLayerHooks.textureFlushed != nullptr && texture->id != -1)
            g_GraphicsLayerHooks.textureFlushed(texture->id, texture->width, texture->height);
    }
    // A stage that showed the texture binds it again on its next use rather than sampling a
    // texture that no longer exists.
    for (TextureD3D*& stage : g_stages)
        if (stage == texture) stage = nullptr;
    if (Backend_HasDevice()) {
        if (copy->texture != 0) glDeleteTextures(1, &copy->texture);
        if (copy->multisample != 0) glDeleteRenderbuffers(1, &copy->multisample);
        if (copy->depth != 0) glDeleteRenderbuffers(1, &copy->depth);
    }
    delete copy;
    texture->device = nullptr;
}

// True when the driver can make renderbuffers of the format with that many samples.
bool SampleCountSupported(GLenum internal, int samples)
{
    GLint counts = 0;
    glGetInternalformativ(GL_RENDERBUFFER, internal, GL_NUM_SAMPLE_COUNTS, 1, &counts);
    if (counts <= 0) return false;
    GLint list[16] = {};
    glGetInternalformativ(GL_RENDERBUFFER, internal, GL_SAMPLES, counts < 16 ? counts : 16, list);
    for (int i = 0; i < counts && i < 16; ++i)
        if (list[i] == samples) return true;
    return false;
}

// The mip chain of 32-bit pixels: each level halves the sides (down to 1) and averages the
// 2 x 2 block under each new pixel, or the two neighbours where one old side is 1; sums are
// divided with truncation. Four 8-bit channels, or one float for 32-bit float textures.
template <typename Channel, int kChannels>
void HalveLevel(const Channel* from, int width, int height, Channel* to, int newWidth, int newHeight)
{
    if (width > 1 && height > 1) {
        for (int y = 0; y < newHeight; ++y) {
            const Channel* row0 = from + static_cast<size_t>(y) * 2 * width * kChannels;
            const Channel* row1 = row0 + static_cast<size_t>(width) * kChannels;
            Channel* out = to + static_cast<size_t>(y) * newWidth * kChannels;
            for (int x = 0; x < newWidth; ++x) {
                for (int c = 0; c < kChannels; ++c) {
                    const size_t a = static_cast<size_t>(x) * 2 * kChannels + c, b = a + kChannels;
                    out[x * kChannels + c] = static_cast<Channel>((row0[a] + row0[b] + row1[a] + row1[b]) / 4);
                }
            }
        }
        return;
    }
    // One side is 1: neighbours along the other side.
    const int count = newWidth * newHeight;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < kChannels; ++c)
            to[i * kChannels + c] = static_cast<Channel>((from[i * 2 * kChannels + c] + from[(i * 2 + 1) * kChannels + c]) / 2);
}

void HalvePixels(int32_t format, const uint8_t* from, int width, int height, uint8_t* to, int newWidth, int newHeight)
{
    if (format == kTextureFormatR32F) {
        HalveLevel<float, 1>(reinterpret_cast<const float*>(from), width, height, reinterpret_cast<float*>(to), newWidth,
                             newHeight);
    } else {
        HalveLevel<uint8_t, 4>(from, width, height, to, newWidth, newHeight);
    }
}

void UploadLevel(const DeviceFormat& format, int level, int width, int height, const void* pixels)
{
    if (format.blockBytes > 0) {
        glCompressedTexImage2D(GL_TEXTURE_2D, level, format.internal, width, height, 0,
                               static_cast<GLsizei>(LevelBytes(format, width, height)), pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(format.internal), width, height, 0, format.format,
                     format.type, pixels);
    }
}

// Uploads levels 1 .. levels - 1, each made from the one before.
void BuildMipLevels(int32_t formatCode, const DeviceFormat& format, const uint8_t* pixels, int width, int height,
                    int levels)
{
    const int firstWidth = width > 1 ? width / 2 : 1, firstHeight = height > 1 ? height / 2 : 1;
    const size_t firstBytes = static_cast<size_t>(firstWidth) * firstHeight * 4;
    // Two blocks the size of level 1 take turns as source and result.
    auto* scratch = static_cast<uint8_t*>(QV_ALLOC(firstBytes * 2, false));
    uint8_t* blocks[2] = {scratch, scratch + firstBytes};
    const uint8_t* previous = pixels;
    int w = width, h = height;
    for (int level = 1; level < levels && (w > 1 || h > 1); ++level) {
        const int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
        uint8_t* next = blocks[level & 1];
        HalvePixels(formatCode, previous, w, h, next, nw, nh);
        UploadLevel(format, level, nw, nh, next);
        previous = next;
        w = nw;
        h = nh;
    }
    QV_FREE(scratch);
}

void ShowOversized(const TextureD3D* texture)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the maximum allowable dimension (%d)\n",
                  texture->width, texture->height, kLargestTexture);
    Base_ShowMessage(text);
}

// Builds the device copy of a texture from its source data or memory copy. Mip levels are
// built when the copy can take them and the mip enable asks: 1 always, 2 for textures that
// want mip-maps.
void SetupD3DTexture(TextureD3D* texture, int mipEnable)
{
    DeviceFormat format;
    const bool known = DeviceFormatOf(texture->format, &format);
    const bool renderTarget = texture->IsRenderTarget();
    int width = texture->width, height = texture->height;
    const uint8_t* pixels = nullptr;
    int64_t available = 0;  // bytes the pixels may be read from
    bool decodedPng = false;
    if (texture->source != nullptr) {
        const uint32_t tag = FirstWord(texture->source, texture->sourceSize);
        RawPage raw;
        if (tag == kRawTag) {
            width = height = 0;
            if (ReadRawPage(texture->source, texture->sourceSize, &raw)) {
                width = raw.width;
                height = raw.height;
                pixels = raw.pixels;
                available = int64_t{width} * height * (raw.sixteenBit ? 2 : 4);
            }
        } else if (tag == kPngTag && known && g_GraphicsLayerHooks.decodePng != nullptr) {
            int32_t w = 0, h = 0;
            pixels = g_GraphicsLayerHooks.decodePng(texture->source, DecoderSize(texture->sourceSize), &w, &h,
                                                    (texture->flags & kTextureNoScale) == 0);
            decodedPng = true;
            width = pixels != nullptr ? w : 0;
            height = pixels != nullptr ? h : 0;
            available = pixels != nullptr ? int64_t{w} * h * 4 : 0;
        } else {
            width = height = 0;
        }
    } else if (texture->memory != nullptr) {
        pixels = reinterpret_cast<const uint8_t*>(texture->memory);
        available = int64_t{texture->width} * texture->height * 4 + 16;
    }
    // The decoder's state is released once the pixels are on the device.
    struct PngRelease {
        bool held;
        ~PngRelease()
        {
            if (held && g_GraphicsLayerHooks.releasePng != nullptr) g_GraphicsLayerHooks.releasePng();
        }
    } release{decodedPng};

    if (width > kLargestTexture || height > kLargestTexture) {
        ShowOversized(texture);
        return;
    }
    if (!known || width <= 0 || height <= 0) return;
    if (renderTarget ? format.blockBytes > 0 : (pixels == nullptr || LevelBytes(format, width, height) > available)) return;

    auto* copy = new TextureDeviceCopy;
    copy->internalFormat = format.internal;
    const bool mipCapable = format.bytesPerPixel == 4 && !renderTarget;
    if (mipCapable) copy->flags |= kDeviceCopyMipCapable;
    int levels = 1;
    if (mipCapable && (mipEnable == 1 || (mipEnable == 2 && (texture->flags & kTextureWantsMips) != 0))) {
        for (int side = width > height ? width : height; side > 1; side >>= 1) ++levels;
        if (texture->mipLimit > 0 && levels > texture->mipLimit + 1) levels = texture->mipLimit + 1;
    }

    glGenTextures(1, &copy->texture);
    glActiveTexture(kWorkUnit);
    glBindTexture(GL_TEXTURE_2D, copy->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    // Rows are packed: the row pitch is the width times the bytes per pixel.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (renderTarget) {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format.internal), width, height, 0, format.format, format.type,
                     nullptr);
    } else {
        UploadLevel(format, 0, width, height, pixels);
    }
    if (levels > 1) {
        BuildMipLevels(texture->format, format, pixels, width, height, levels);
        copy->flags |= kDeviceCopyHasMips;
    }
    copy->levels = levels;
    QV_CHECK_GL("GR_D3D_Device->CreateTexture2D");
    glBindTexture(GL_TEXTURE_2D, 0);
    QV_CHECK_GL("GR_D3D_Device->CreateShaderResourceView");

    if (renderTarget) {
        const int samples = g_Device.multisampleLevel;
        if (samples > 0 && SampleCountSupported(format.internal, samples)) {
            // Drawing goes into the multisample buffer; the texture is where it is resolved to.
            glGenRenderbuffers(1, &copy->multisample);
            glBindRenderbuffer(GL_RENDERBUFFER, copy->multisample);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format.internal, width, height);
            copy->flags |= kDeviceCopyMultisampled;
        }
        QV_CHECK_GL("GR_D3D_Device->CreateRenderTargetView");
        if ((texture->flags & (kTextureDepthWanted | kTextureDepthWanted2)) != 0) {
            glGenRenderbuffers(1, &copy->depth);
            glBindRenderbuffer(GL_RENDERBUFFER, copy->depth);
            if (copy->multisample != 0) {
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
            } else {
                glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            }
            QV_CHECK_GL("GR_D3D_Device->CreateDepthStencilView");
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    texture->device = copy;
    if ((texture->flags & kTextureHasDeviceCopy) == 0) {
        texture->flags |= kTextureHasDeviceCopy;
        if (g_GraphicsLayerHooks.textureUnpacked != nullptr && texture->id != -1)
            g_GraphicsLayerHooks.textureUnpacked(texture->id, texture->width, texture->height);
    }
}

// Copies the multisampled pixels of a target into its texture (ResolveSubresource).
void Resolve(TextureD3D* texture)
{
    TextureDeviceCopy* copy = texture->device;
    if (g_resolveFramebuffers[0] == 0) glGenFramebuffers(2, g_resolveFramebuffers);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_resolveFramebuffers[0]);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, copy->multisample);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_resolveFramebuffers[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy->texture, 0);
    // Blits obey the scissor, which is otherwise always on.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, texture->width, texture->height, 0, 0, texture->width, texture->height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, g_Device.drawingToWindow ? 0 : g_Device.targetFramebuffer);
    QV_CHECK_GL("GR_D3D_Context->ResolveSubresource");
    copy->flags &= ~kDeviceCopyNewerPixels;
}

// ---- stages ----

int AppliedMipEnable(int stage)
{
    return g_GraphicsLayerHooks.appliedMipEnable != nullptr ? g_GraphicsLayerHooks.appliedMipEnable(stage) : 2;
}

// Binds the shader-resource view of a texture to a stage (PSSetShaderResources), or none.
void BindStageView(int stage, const TextureD3D* texture)
{
    glActiveTexture(GL_TEXTURE0 + stage);
    glBindTexture(GL_TEXTURE_2D, texture != nullptr && texture->device != nullptr ? texture->device->texture : 0);
    ++DebugOverlay_TextureBinds;
}

void BindWhite(int stage)
{
    if (g_WhiteTexture != nullptr) GR_D3D_MakeDeviceCopy(g_WhiteTexture, true, -1);
    BindStageView(stage, g_WhiteTexture);
}

// Binds a texture to a stage; forced binds skip the same-texture and current-target checks.
void BindTexture(int stage, TextureD3D* texture, bool force)
{
    if (stage < 0 || stage >= kStages) return;
    if (!force) {
        if (g_stages[stage] == texture) return;
        if (g_level > 0 && texture != nullptr) {
            const TargetLevel& level = g_levels[g_level];
            if (level.depth == texture) {
                DebugConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (const TextureD3D* target : level.colour) {
                if (target == texture) {
                    DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
            }
        }
    }
    if (!Backend_HasDevice()) return;
    if (g_stages[stage] == nullptr && texture != nullptr) GR_D3D_SetStateDirty(0x10u << stage);
    if (texture == nullptr) {
        g_stages[stage] = nullptr;
        BindWhite(stage);
        return;
    }
    // Made current before the stage takes it: a rebuild for other mip levels forgets the
    // texture wherever it was bound.
    GR_D3D_MakeDeviceCopy(texture, true, AppliedMipEnable(stage));
    if (texture->device == nullptr) {
        g_stages[stage] = nullptr;
        BindWhite(stage);
    } else {
        g_stages[stage] = texture;
        BindStageView(stage, texture);
    }
}

void UnbindEverywhere(const TextureD3D* texture)
{
    for (int stage = 0; stage < kStages; ++stage)
        if (g_stages[stage] == texture) BindTexture(stage, nullptr, true);
}

// ---- the target stack ----

void RemoveFromTargets(const TextureD3D* texture)
{
    for (TargetLevel& level : g_levels) {
        for (TextureD3D*& colour : level.colour)
            if (colour == texture) colour = nullptr;
        if (level.depth == texture) level.depth = nullptr;
    }
}

bool IsCurrentTarget(const TextureD3D* texture)
{
    for (int level = 0; level <= g_level; ++level)
        for (const TextureD3D* colour : g_levels[level].colour)
            if (colour == texture) return true;
    return false;
}

void FreeRecord(TextureD3D* texture)
{
    ReleaseDeviceCopy(texture);
    // Source data is freed only when it was handed over, and never when it lies in the game
    // data or the program's own images.
    const bool elsewhere = EmbeddedImage_Contains(texture->source) ||
                           (g_GraphicsLayerHooks.ownedElsewhere != nullptr && g_GraphicsLayerHooks.ownedElsewhere(texture->source));
    if (texture->ownsSource && !elsewhere) QV_FREE(const_cast<uint8_t*>(texture->source));
    QV_FREE(texture->memory);
    Unlink(texture);
    delete texture;
}

// Takes one of the back end's own textures out of every place that holds it, then frees it.
void DropDefaultTexture(TextureD3D*& slot)
{
    TextureD3D* texture = slot;
    if (texture == nullptr) return;
    slot = nullptr;
    Batcher_ForgetTexture(texture);
    RemoveFromTargets(texture);
    for (TextureD3D*& stage : g_stages)
        if (stage == texture) stage = nullptr;
    FreeRecord(texture);
}

int RoundUpPow2(int size, int maximum)
{
    if (size >= maximum) return maximum;
    int p = 1;
    while (p < size) p <<= 1;
    return p;
}

}  // namespace

// Binds the current level: its colour targets (OMSetRenderTargets) and the depth owner's
// depth buffer, or the back buffer when the level names neither.
void Textures_RebindTargets()
{
    if (!Backend_HasDevice()) return;
    TargetLevel& level = g_levels[g_level];
    GLenum buffers[kColourTargets];
    int attached = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, g_Device.targetFramebuffer);
    for (int slot = 0; slot < kColourTargets; ++slot) {
        TextureD3D* target = level.colour[slot];
        buffers[slot] = GL_NONE;
        if (target != nullptr) GR_D3D_MakeDeviceCopy(target, false, 0);
        if (target == nullptr || target->device == nullptr) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_TEXTURE_2D, 0, 0);
            continue;
        }
        TextureDeviceCopy* copy = target->device;
        if ((copy->flags & kDeviceCopyMultisampled) != 0) {
            copy->flags |= kDeviceCopyNewerPixels;
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_RENDERBUFFER, copy->multisample);
        } else {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_TEXTURE_2D, copy->texture, 0);
        }
        buffers[slot] = GL_COLOR_ATTACHMENT0 + slot;
        ++attached;
        UnbindEverywhere(target);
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
}

void GR_D3D_GetRenderTargetSize(int* width, int* height)
{
    const TargetLevel& level = g_levels[g_level];
    for (const TextureD3D* target : level.colour) {
        if (target != nullptr) {
            *width = target->width;
            *height = target->height;
            return;
        }
    }
    *width = g_Device.swapWidth;
    *height = g_Device.swapHeight;
}

// ---- creation and data ----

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
            // Not cleared: the padding beyond the repeated edge is never shown.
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
    if (data == nullptr) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t tag = FirstWord(bytes, size);
    if (tag != kRawTag && tag != kPngTag) return nullptr;
    // Nothing is decoded here: the record keeps the data, and a 1 x 1 record without a device
    // format stands for data that cannot be read.
    TextureD3D* texture = GR_D3D_CreateTexture(0, 0, 0, 0, 0);
    texture->width = texture->height = 1;
    texture->source = bytes;
    texture->sourceSize = size;
    bool readable = false;
    if (tag == kRawTag) {
        RawPage raw;
        readable = ReadRawPage(bytes, size, &raw);
        if (readable) {
            texture->width = raw.width;
            texture->height = raw.height;
            texture->format = raw.sixteenBit ? kTextureFormatRGB565 : kTextureFormatRGBA8;
        }
    } else {
        if (!allowScaling) texture->flags |= kTextureNoScale;
        int32_t w = 0, h = 0;
        readable = g_GraphicsLayerHooks.readPngSize != nullptr &&
                   g_GraphicsLayerHooks.readPngSize(bytes, DecoderSize(size), &w, &h);
        if (readable) {
            texture->width = w;
            texture->height = h;
            texture->format = kTextureFormatRGBA8;
        }
    }
    if (!readable) DebugConsole->Output("an error occured");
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
    const auto row = [&](int y) { return memory + static_cast<size_t>(y) * tw; };
    for (int y = 0; y < h; ++y) std::memcpy(row(y), pixels + static_cast<size_t>(y) * width, static_cast<size_t>(w) * 4);
    // One repeated column and row beyond the picture keep filtering at its edges clean.
    if (w < tw)
        for (int y = 0; y < h; ++y) row(y)[w] = row(y)[w - 1];
    if (h < th) std::memcpy(row(h), row(h - 1), static_cast<size_t>(w) * 4);
    if (w < tw && h < th) row(h)[w] = row(h - 1)[w - 1];
    if (texture->device != nullptr) GR_D3D_UploadTextureRegion(texture, 0, 0, tw, th);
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
    if (width > texture->width - x) width = texture->width - x;
    if (height > texture->height - y) height = texture->height - y;
    DeviceFormat format;
    if (width <= 0 || height <= 0 || texture->device == nullptr || !Backend_HasDevice() ||
        !DeviceFormatOf(texture->format, &format) || format.blockBytes > 0)
        return true;
    // UpdateSubresource of the box: rows of the memory copy are width x bytes-per-pixel apart.
    const auto* bytes = reinterpret_cast<const uint8_t*>(texture->memory) +
                        (static_cast<size_t>(y) * texture->width + x) * format.bytesPerPixel;
    glActiveTexture(kWorkUnit);
    glBindTexture(GL_TEXTURE_2D, texture->device->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, texture->width);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, format.format, format.type, bytes);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    QV_CHECK_GL("GR_D3D_Context->UpdateSubresource");
    return true;
}

void GR_D3D_FlushTexture(TextureD3D* texture)
{
    if (texture == nullptr) return;
    Batcher_ForgetTexture(texture);
    RemoveFromTargets(texture);
    ReleaseDeviceCopy(texture);
}

bool GR_D3D_FreeTexture(TextureD3D* texture)
{
    if (texture == nullptr) return false;
    if (texture != g_RenderSurface && IsCurrentTarget(texture)) {
        VM_Error("Cannot free this surface - call surface_reset_target before calling surface_free\n");
        return false;
    }
    Batcher_ForgetTexture(texture);
    RemoveFromTargets(texture);
    UnbindEverywhere(texture);
    if (texture == g_WhiteTexture) g_WhiteTexture = nullptr;
    if (texture == g_RenderSurface) g_RenderSurface = nullptr;
    FreeRecord(texture);
    return true;
}

void GR_D3D_PrefetchTexture(TextureD3D* texture)
{
    if (texture != nullptr) GR_D3D_MakeDeviceCopy(texture, true, AppliedMipEnable(0));
}

// Residency and priorities are the driver's business here.
void GR_D3D_PreloadTexture(TextureD3D*) {}
void GR_D3D_SetTexturePriority(TextureD3D*, int) {}
void GR_D3D_OnDisplayReset() {}
void GR_D3D_TextureLoadHook(TextureD3D*) {}

int GR_D3D_GetMaxTextureSize() { return g_Device.maxTextureSize; }
void GR_D3D_SetMaxTextureSize(int size)
{
    g_Device.maxTextureSize = size < 1 ? 1 : (size > kLargestTexture ? kLargestTexture : size);
}

void GR_D3D_MakeDeviceCopy(TextureD3D* texture, bool resolve, int mipEnable)
{
    if (texture == nullptr || !Backend_HasDevice()) return;
    if (texture->device != nullptr && mipEnable != -1) {
        const uint32_t flags = texture->device->flags;
        const bool hasLevels = (flags & kDeviceCopyHasMips) != 0, capable = (flags & kDeviceCopyMipCapable) != 0;
        const bool wants = (texture->flags & kTextureWantsMips) != 0;
        bool rebuild = false;
        if (mipEnable == 1) rebuild = capable && !hasLevels;
        if (mipEnable == 2) rebuild = wants != hasLevels;
        if (mipEnable == 0) rebuild = hasLevels;
        if (rebuild) ReleaseDeviceCopy(texture);
    }
    if (texture->device == nullptr) SetupD3DTexture(texture, mipEnable);
    const TextureDeviceCopy* copy = texture->device;
    if (resolve && copy != nullptr && (copy->flags & (kDeviceCopyMultisampled | kDeviceCopyNewerPixels)) == (kDeviceCopyMultisampled | kDeviceCopyNewerPixels))
        Resolve(texture);
}

bool GR_D3D_GetDeviceCopyInfo(TextureD3D* texture, uint32_t* flags, int* levels)
{
    const TextureDeviceCopy* copy = texture != nullptr ? texture->device : nullptr;
    if (flags != nullptr) *flags = copy != nullptr ? copy->flags : 0;
    if (levels != nullptr) *levels = copy != nullptr ? copy->levels : 0;
    return copy != nullptr;
}

uint32_t* GR_D3D_ReadTextureLevel(TextureD3D* texture, int level, int* width, int* height)
{
    if (texture == nullptr || texture->device == nullptr || !Backend_HasDevice() || level < 0 ||
        level >= texture->device->levels)
        return nullptr;
    GR_D3D_MakeDeviceCopy(texture, true, -1);
    GLint w = 0, h = 0;
    glActiveTexture(kWorkUnit);
    glBindTexture(GL_TEXTURE_2D, texture->device->texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    uint32_t* pixels = nullptr;
    if (w > 0 && h > 0) {
        pixels = static_cast<uint32_t*>(QV_ALLOC(static_cast<size_t>(w) * h * 4, false));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return pixels;
}

// ---- binding ----

void GR_D3D_SetTexture(int stage, TextureD3D* texture) { BindTexture(stage, texture, false); }

TextureD3D* GR_D3D_GetTexture(int stage) { return stage >= 0 && stage < kStages ? g_stages[stage] : nullptr; }

void GR_D3D_ResetTextureStages()
{
    for (int stage = 0; stage < kStages; ++stage) {
        g_stages[stage] = nullptr;
        if (Backend_HasDevice()) BindWhite(stage);
    }
}

// A stage outside 0 to 7 (a shader without a base texture) binds no batch texture.
void GR_D3D_SetBatchTextureStage(int stage) { g_batchStage = stage >= 0 && stage < kStages ? stage : -1; }
int GR_D3D_GetBatchTextureStage() { return g_batchStage; }

// ---- the back end's own textures ----

void GR_D3D_CreateDefaultTextures()
{
    GR_D3D_FreeDefaultTextures();
    uint32_t white[16 * 16];
    for (uint32_t& p : white) p = 0xFFFFFFFFu;
    g_WhiteTexture = GR_D3D_CreateTexture(16, 16, 1, 0, kTextureFormatRGBA8);
    GR_D3D_UpdateTexture(g_WhiteTexture, 16, 16, white);
    GR_D3D_RecreateRenderSurface();
}

void GR_D3D_RecreateRenderSurface()
{
    DropDefaultTexture(g_RenderSurface);
    const int width = g_GameWindowState.clientWidth > 0 ? g_GameWindowState.clientWidth : 1;
    const int height = g_GameWindowState.clientHeight > 0 ? g_GameWindowState.clientHeight : 1;
    g_RenderSurface = GR_D3D_CreateTexture(width, height, 1, kCreateRenderTarget | kCreateKeepResident, kTextureFormatRGBA8);
    g_RenderSurface->mipLimit = 1;
    GR_D3D_MakeDeviceCopy(g_RenderSurface, false, 0);
}

void GR_D3D_FreeDefaultTextures()
{
    DropDefaultTexture(g_WhiteTexture);
    DropDefaultTexture(g_RenderSurface);
}

TextureD3D* GR_D3D_GetRenderSurface() { return g_RenderSurface; }
TextureD3D* GR_D3D_GetWhiteTexture() { return g_WhiteTexture; }

// ---- the render-target stack ----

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

TextureD3D* GR_D3D_GetDepthOwner() { return g_levels[g_level].depth; }

void Textures_ReleaseDeviceObjects()
{
    for (TextureD3D* texture = g_textures; texture != nullptr; texture = texture->next) ReleaseDeviceCopy(texture);
    for (TextureD3D*& stage : g_stages) stage = nullptr;
    for (TargetLevel& level : g_levels) level = TargetLevel{};
    g_level = 0;
    if (g_resolveFramebuffers[0] != 0 && Backend_HasDevice()) glDeleteFramebuffers(2, g_resolveFramebuffers);
    g_resolveFramebuffers[0] = g_resolveFramebuffers[1] = 0;
    g_s3tc = -1;
}
