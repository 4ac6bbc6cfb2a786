/*
 * Makes and preloads the textures and page entries that resources build from their own images, and
 * frees the entries again.
 */
#include "sprite/SpriteTextures.h"

#include "gfx/Bitmap.h"
#include "gfx/TextureTable.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"

int32_t SpriteTexture_FromBitmap(const CBitmap32* bitmap) { return GR_Texture_CreateFromBitmap32(bitmap); }

int32_t SpriteTexture_FromPixels(int32_t width, int32_t height, const uint32_t* pixels)
{
    // Widened first, so 30000 x 30000 gives 3600000000 bytes, which is above INT32_MAX and
    // refused, instead of wrapping in 32 bits.
    const int64_t size = int64_t{width} * height * 4;
    if (width <= 0 || height <= 0 || pixels == nullptr || size > INT32_MAX) return -1;
    const int32_t id = GR_Texture_CreateFromData(width, height, pixels, static_cast<int32_t>(size));
    // An id can come back with no graphics texture behind it; it is released and reported as -1.
    if (GR_Texture_GetGRTexture(id) == nullptr) {
        GR_Texture_Free(id);
        return -1;
    }
    return id;
}

void SpriteTexture_Preload(int32_t id)
{
    if (id >= 0) GR_Texture_Preload(id);
}

void SpriteTexture_FillEntry(TPageEntry* entry, int32_t width, int32_t height, int32_t textureId)
{
    // Sizes are stored in 16 bits. A texture id of 70000 leaves 4464 as its low 16 bits.
    const auto w = static_cast<int16_t>(width), h = static_cast<int16_t>(height);
    *entry = TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(textureId & 0xFFFF)};
}

int64_t SpriteTexture_Handle(const SpriteTextureRef& texture)
{
    return texture.entry != nullptr ? TPE_Handle(texture.entry) : texture.id;
}

void SpriteTexture_FreeEntries(TPageEntry* entries, int32_t count)
{
    // Handles scripts hold to these entries answer nothing from now on.
    for (int32_t i = 0; i < count && entries != nullptr; ++i) TPE_Forget(&entries[i]);
    QV_FREE(entries);
}
