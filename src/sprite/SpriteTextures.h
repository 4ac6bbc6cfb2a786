// The textures that sprites, backgrounds and fonts make of their own images: one place, so that
// every resource makes and preloads them alike.
#pragma once

#include <cstdint>

class CBitmap32;
struct TPageEntry;

// A resource's texture: its page entry when it has one, else its texture id (null and -1 are
// "none").
struct SpriteTextureRef {
    TPageEntry* entry;
    int32_t id;
};

// A texture of the bitmap's pixels; -1 for a bitmap without pixels.
int32_t SpriteTexture_FromBitmap(const CBitmap32* bitmap);
// A texture of width x height pixel words (0xAABBGGRR) kept in memory, so parts of it can be
// rewritten and uploaded again; -1 when it cannot be made.
int32_t SpriteTexture_FromPixels(int32_t width, int32_t height, const uint32_t* pixels);
void SpriteTexture_Preload(int32_t id);
// An entry covering a whole image of width x height on a texture: source (0, 0, w, h), no trim,
// target and full size w x h, the texture id's low 16 bits as the page.
void SpriteTexture_FillEntry(TPageEntry* entry, int32_t width, int32_t height, int32_t textureId);
// Frees entries the resource made itself, forgetting their script handles first.
void SpriteTexture_FreeEntries(TPageEntry* entries, int32_t count);
// The texture value scripts get: a page entry's handle or, without an entry, the texture id.
int64_t SpriteTexture_Handle(const SpriteTextureRef& texture);
