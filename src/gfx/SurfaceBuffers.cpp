#include "gfx/SurfaceBuffers.h"

#include <cstdint>
#include <cstring>

#include "data/Buffer.h"
#include "gfx/Surfaces.h"
#include "gfx/TextureTable.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"

namespace {

// The surface's size as its table gives it (the application surface's stored one).
bool SurfaceSize(int32_t surface, int32_t* width, int32_t* height)
{
    if (!GR_Surface_Exists(surface)) return false;
    *width = GR_Surface_GetWidth(surface);
    *height = GR_Surface_GetHeight(surface);
    return *width > 0 && *height > 0;
}

// The surface's texture and size; null when it has none (released, or never made).
TextureD3D* SurfaceTexture(int32_t surface, int32_t* width, int32_t* height)
{
    if (!SurfaceSize(surface, width, height)) return nullptr;
    return GR_Texture_GetGRTexture(GR_Surface_GetTexture(surface));
}

uint8_t* ReadPixels(int32_t surface, int32_t* width, int32_t* height)
{
    TextureD3D* texture = SurfaceTexture(surface, width, height);
    return texture != nullptr ? reinterpret_cast<uint8_t*>(GR_D3D_ReadTexturePixels(texture, 0, 0, *width, *height)) : nullptr;
}

void WritePixels(int32_t surface, const uint8_t* pixels, int32_t width, int32_t height)
{
    int32_t surfaceWidth = 0, surfaceHeight = 0;
    TextureD3D* texture = SurfaceTexture(surface, &surfaceWidth, &surfaceHeight);
    if (texture == nullptr || pixels == nullptr) return;
    // A buffer offset need not fall on a whole pixel word: such pixels are copied to one that does.
    if (reinterpret_cast<uintptr_t>(pixels) % alignof(uint32_t) == 0) {
        GR_D3D_WriteTextureRegion(reinterpret_cast<const uint32_t*>(pixels), texture, 0, 0, width, height);
        return;
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t);
    auto* aligned = static_cast<uint32_t*>(QV_ALLOC(bytes, false));
    std::memcpy(aligned, pixels, bytes);
    GR_D3D_WriteTextureRegion(aligned, texture, 0, 0, width, height);
    QV_FREE(aligned);
}

}  // namespace

void Graphics_InstallSurfaceBufferHooks()
{
    static constexpr BufferSurfaceHooks kHooks = {GR_Surface_Exists, ReadPixels, SurfaceSize, WritePixels};
    Buffer_SetSurfaceHooks(&kHooks);
}
