// The texture table: every texture the engine draws with is addressed by an integer id, a slot
// of this table. Filled from the game data's texture pages, from images built at run time and
// with one 1 x 1 white texture for untextured primitives. Texture page entries (the records of
// "TPAG") name rectangles on those pages; "EMBI" names some of them for the engine and "TGIN"
// groups pages with the resources drawn from them.
#pragma once

#include <cstdint>
#include <cstring>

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

// A texture page entry: 22 bytes in the loaded game data, used (and patched) in place.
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

// ---- the table ----

// The first slot whose entry is not valid, else a new zero-filled slot at the end.
int32_t GR_Texture_AllocSlot();
// Raw 32-bit pixels when size is width * height * 4 (padded to powers of two), else image data
// ('RAW ' or PNG) kept as it is. Every creation answers the new id, or -1 (and no valid slot)
// when the back end cannot make a texture of the data.
int32_t GR_Texture_CreateFromData(int32_t width, int32_t height, const void* data, int32_t size);
int32_t GR_Texture_CreateFromBitmap32(const CBitmap32* bitmap);
// White pixels with the coverage bytes (rows of width bytes) as alpha.
int32_t GR_Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* coverage);
// A texture page of the game data; flag: the page may be halved by the global texture scale.
int32_t GR_Texture_CreateFromPageData(const void* data, int32_t size, bool flag);
int32_t GR_Texture_CreateFromImageData(const void* data, int32_t size);
// A texture of exactly width x height for surfaces: a render target when isTarget (with a depth
// buffer when surfaces ask for one); format kind 1 and 2 give the back end's formats 12 and 13,
// any other kind 32-bit colour.
int32_t GR_Texture_CreateRenderTarget(int32_t width, int32_t height, bool isTarget, bool withExtra, int32_t formatKind);
// Puts an existing back-end texture into a new slot with extents of 1 / width and 1 / height.
int32_t GR_Texture_Adopt(TextureD3D* texture, int32_t width, int32_t height);
bool GR_Texture_Exists(int32_t id);
TextureEntry* GR_Texture_GetEntry(int32_t id);
TextureD3D* GR_Texture_GetGRTexture(int32_t id);
// The used fraction of the texture (width * invWidth, height * invHeight); 1.0 for a bad id.
float GR_Texture_GetUExtent(int32_t id);
float GR_Texture_GetVExtent(int32_t id);
// Frees the back-end texture of a valid slot, which the next creation reuses. A texture that is
// still a render target stays (the back end raises the runtime error).
void GR_Texture_Free(int32_t id);
TextureEntry* GR_Texture_Preload(int32_t id);
void GR_Texture_SetPriority(int32_t id, int32_t priority);
// Drops every texture's device copy; unless all, keep-resident textures keep theirs.
void GR_Texture_FlushAll(bool all);
// Shut-down: frees every texture and the table, and empties the surface table.
void GR_Texture_FreeAll();
// Forgets every entry without touching the back-end textures (graphics start-up).
void GR_Texture_ClearTable();
int32_t GR_Texture_Count();
// In layer mode: the page's back-end texture keeps the mip count with its generated-mips flag.
void GR_Texture_SetDeviceExtra(int32_t id, uint32_t extra);
// Set from the game option that asks for depth buffers on surfaces (off until then).
void GR_Texture_SetSurfaceDepthBuffers(bool on);

// The 1 x 1 white texture of untextured primitives: its id (-1 while none) and entry.
void GR_Texture_CreateWhite();
void GR_Texture_FreeWhite();
int32_t GR_Texture_WhiteId();
TextureEntry* GR_Texture_WhiteEntry();

// Frees every texture at shut-down.
void Texture_Shutdown();

// ---- texture handles that scripts see ----
//
// A texture handle is one 32-bit value: an existing texture id, -1 for none, or the handle of a
// texture page entry. Page entries are never handed out by address: TPE_Handle gives each
// entry an id, kPageEntryHandleBase plus its index in a registry of known entries (the first
// call registers it), and TPE_FromHandle answers the entry only for such an id. A value that is
// neither (a forged number, one of 0 to 16384 that is no texture, a negative number other than
// -1, an entry forgotten since) is illegal: callers give their neutral answer, or raise
// "Illegal texture supplied." where drawing asks for a texture.
constexpr int32_t kPageEntryHandleBase = 0x40000000;
// The handle of an entry (registered on first use); -1 for null.
int32_t TPE_Handle(TPageEntry* entry);
// The entry of a handle, or null when the value is not a registered handle.
TPageEntry* TPE_FromHandle(int64_t value);
// Owners of page entries made at run time forget them before freeing them: their handles then
// answer null.
void TPE_Forget(const TPageEntry* entry);
// Forgets every handle (the game data the entries lie in goes away).
void TPE_ForgetAll();

// What a texture value from a script names. False when it is illegal; else *textureId is the
// texture id (the page of an entry, -1 for none) and *entry the page entry (null unless the
// value is a page-entry handle).
bool GR_Texture_ResolveHandle(int64_t handle, int32_t* textureId, TPageEntry** entry);

// ---- named page entries ("EMBI") ----

struct EmbiEntry {
    const char* name;
    TPageEntry* entry;
};
// Version 1, a count, then {name, page entry} offsets; false for another version or data
// outside the file.
bool Embi_Load(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize);
// The first entry whose name contains the name (substring) or equals it; null for a null name
// or none.
TPageEntry* Embi_Find(const char* name, bool substring);
int32_t Embi_Count();
void Embi_Free();

// ---- texture groups ("TGIN") ----

// A list of 32-bit values in the game data (which need not be aligned).
struct GameDataInts {
    const uint8_t* data = nullptr;
    int32_t operator[](int32_t i) const
    {
        int32_t v;
        std::memcpy(&v, data + static_cast<size_t>(i) * 4, 4);
        return v;
    }
};

struct TextureGroup {
    const char* name = nullptr;
    int32_t textureCount = 0;
    int32_t spriteCount = 0;
    int32_t spineSpriteCount = 0;
    int32_t fontCount = 0;
    int32_t tilesetCount = 0;
    int32_t* textureIds = nullptr;  // owned: the file's page list, then skeleton atlas pages
    int32_t fileTextureCount = 0;   // the leading ids that came from the file's page list
    GameDataInts spriteIds{};
    GameDataInts spineSpriteIds{};
    GameDataInts fontIds{};
    GameDataInts tilesetIds{};
};
// Fails for a version above 1 or data outside the file.
bool TextureGroup_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
// After "TXTR": each page number of the file's lists that is below count becomes ids[number].
void TextureGroup_MapTextures(const int32_t* ids, int32_t count);
const TextureGroup* TextureGroup_FindByName(const char* name);
const TextureGroup* TextureGroup_FindByTexture(int32_t id);
int32_t TextureGroup_Count();
const TextureGroup* TextureGroup_Get(int32_t index);
void TextureGroup_FreeAll();

// The atlas pages of skeletal sprites, which the sprite subsystem answers once it is loaded.
// Without it a skeletal sprite has no atlas pages.
struct SkeletonAtlasHooks {
    int32_t (*pageCount)(int32_t sprite) = nullptr;
    int32_t (*pageTexture)(int32_t sprite, int32_t page) = nullptr;
};
extern SkeletonAtlasHooks g_SkeletonAtlasHooks;

// Forgets the EMBI entries, the texture groups and the page-entry handles, which all point into
// the game data (before a new load, and when the game data is freed).
void TexturePages_ForgetImage();

// ---- texture debug messages ----

// Set by texture_debug_messages: 0 off; above 1 also reports textures of no group.
extern int32_t TextureDebugLevel;
// "Texture unpacked" and "Texture flushed" lines for a texture with an id, when on.
void TextureDebug_Unpacked(int32_t id, int32_t width, int32_t height);
void TextureDebug_Flushed(int32_t id, int32_t width, int32_t height);
