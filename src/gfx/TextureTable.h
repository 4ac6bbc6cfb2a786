// The texture table: every texture the engine draws with is addressed by an integer id, a slot
// of this table. Filled from the game data's texture pages, from images built at run time and
// with one 1 x 1 white texture for untextured primitives. Texture page entries (the records of
// "TPAG") name rectangles on those pages.
#pragma once

#include <cstdint>

struct TextureD3D;
class CBitmap32;

struct TextureEntry {
    TextureD3D* texture = nullptr;
    int16_t width = 0;
    int16_t height = 0;
    float invWidth = 0.0f;   // 1 / width of the device texture (its padded width where padded)
    float invHeight = 0.0f;
    bool valid = false;
};

// A texture page entry: 22 bytes in the loaded game data, used in place.
#pragma pack(push, 1)
struct TPageEntry {
    int16_t x, y, width, height;          // the source rectangle on the page
    int16_t xOffset, yOffset;             // the trimmed image within the full frame
    int16_t cropWidth, cropHeight;        // the trimmed image as drawn (target size)
    int16_t originalWidth, originalHeight;  // the full frame
    int16_t texture;                      // page index in the file; the texture id once loaded
};
#pragma pack(pop)
static_assert(sizeof(TPageEntry) == 22, "texture page entries are 22 bytes in the file");

int32_t GR_Texture_AllocSlot();
// Raw 32-bit pixels when size is width * height * 4, else image data ('RAW ' or PNG).
int32_t GR_Texture_CreateFromData(int32_t width, int32_t height, const void* data, int32_t size);
int32_t GR_Texture_CreateFromBitmap32(const CBitmap32* bitmap);
int32_t GR_Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* coverage);
// A texture page of the game data; flag: the page may be halved by the global texture scale.
int32_t GR_Texture_CreateFromPageData(const void* data, int32_t size, bool flag);
int32_t GR_Texture_CreateFromImageData(const void* data, int32_t size);
int32_t GR_Texture_CreateRenderTarget(int32_t width, int32_t height, bool isTarget, bool withExtra, int32_t formatKind);
int32_t GR_Texture_Adopt(TextureD3D* texture, int32_t width, int32_t height);
bool GR_Texture_Exists(int32_t id);
TextureEntry* GR_Texture_GetEntry(int32_t id);
TextureD3D* GR_Texture_GetGRTexture(int32_t id);
float GR_Texture_GetUExtent(int32_t id);
float GR_Texture_GetVExtent(int32_t id);
void GR_Texture_Free(int32_t id);
TextureEntry* GR_Texture_Preload(int32_t id);
void GR_Texture_SetPriority(int32_t id, int32_t priority);
void GR_Texture_FlushAll(bool all);
void GR_Texture_FreeAll();
void GR_Texture_ClearTable();
int32_t GR_Texture_Count();
// In layer mode: the page's back-end texture keeps the mip count with its generated-mips flag.
void GR_Texture_SetDeviceExtra(int32_t id, uint32_t extra);

// A texture handle as scripts hold it: an existing texture id, -1 for none, or the handle of a
// registered texture page entry. False for any other value (a forged or stale handle); else
// *textureId is the id (the entry's page for an entry, -1 for none) and *entry the page entry
// (null unless the handle names one).
bool GR_Texture_ResolveHandle(int64_t handle, int32_t* textureId, TPageEntry** entry);

// The 1 x 1 white texture of untextured primitives: its id (-1 while none) and entry.
void GR_Texture_CreateWhite();
void GR_Texture_FreeWhite();
int32_t GR_Texture_WhiteId();
TextureEntry* GR_Texture_WhiteEntry();

// Frees every texture at shut-down.
void Texture_Shutdown();

// Named page entries of "EMBI" (particle shapes and the like).
struct EmbiEntry {
    const char* name;
    const TPageEntry* entry;
};
bool Embi_Load(const uint8_t* body, int64_t size, const uint8_t* image);
const TPageEntry* Embi_Find(const char* name, bool substring);

// Texture groups of "TGIN".
struct TextureGroup {
    const char* name = nullptr;
    int32_t textureCount = 0;
    int32_t spriteCount = 0;
    int32_t spineSpriteCount = 0;
    int32_t fontCount = 0;
    int32_t tilesetCount = 0;
    int32_t* textureIds = nullptr;  // owned
    int32_t fileTextureCount = 0;   // the leading ids that came from the file's page list
    const int32_t* spriteIds = nullptr;
    const int32_t* spineSpriteIds = nullptr;
    const int32_t* fontIds = nullptr;
    const int32_t* tilesetIds = nullptr;
};
bool TextureGroup_Load(const uint8_t* body, int64_t size, const uint8_t* image);
// Replaces each texture page number below count by ids[number] (after "TXTR").
void TextureGroup_ResolveTextures(const int32_t* ids, int32_t count);
const TextureGroup* TextureGroup_FindByName(const char* name);
const TextureGroup* TextureGroup_FindByTexture(int32_t id);
int32_t TextureGroup_Count();
void TextureGroup_FreeAll();
