#include "sprite/SpriteTextures.h"

#include "gfx/Bitmap.h"
#include "gfx/TextureTable.h"
#include "render/RenderBackend.h"

int32_t SpriteTexture_FromBitmap(const CBitmap32* bitmap)
{
    if (bitmap == nullptr || !bitmap->IsValid()) return -1;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    return SpriteTexture_FromPixels(w, h, bitmap->GetData().pixels);
}

int32_t SpriteTexture_FromPixels(int32_t width, int32_t height, const uint32_t* pixels)
{
    const int64_t size = int64_t{width} * height * 4;
    if (width <= 0 || height <= 0 || pixels == nullptr || size > INT32_MAX) return -1;
    const int32_t id = GR_Texture_CreateFromData(width, height, pixels, static_cast<int32_t>(size));
    if (GR_Texture_GetGRTexture(id) == nullptr) {
        GR_Texture_Free(id);
        return -1;
    }
    return id;
}

void SpriteTexture_Preload(int32_t id)
{
    TextureD3D* texture = GR_Texture_GetGRTexture(id);
    if (texture != nullptr) GR_D3D_PreloadTexture(texture);
}

void SpriteTexture_FillEntry(TPageEntry* entry, int32_t width, int32_t height, int32_t textureId)
{
    const auto w = static_cast<int16_t>(width), h = static_cast<int16_t>(height);
    *entry = TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(textureId & 0xFFFF)};
}

int64_t SpriteTexture_Handle(const SpriteTextureRef& texture)
{
    // not built yet: page-entry handles for scripts; an entry has no handle to give yet.
    if (texture.entry != nullptr) return -1;
    return texture.id;
}
