// The texture table, the white texture and the texture handles that scripts see.
#include "gfx/TextureTable.h"

#include "gfx/Bitmap.h"
#include "gfx/Graphics.h"
#include "platform/HashMap.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"

namespace {

// Keeps textures in a growing array of slots indexed by texture id, and hands out script handles
// for page entries from a second array. The creation routines take a slot from
// GR_Texture_AllocSlot, ask the back end for a texture and pass both to Fill. A slot counts as
// taken only once Fill sets valid, so no other allocation may come between the two. Ids of freed
// slots are used again for new textures, whereas page-entry handles are not.
TextureEntry** g_entries = nullptr;
int32_t g_count = 0;  // slots in use, each with its entry allocated
int32_t g_whiteId = -1;
TextureEntry* g_whiteEntry = nullptr;
// Read when a render target is created, so a change affects later targets only.
bool g_surfaceDepth = false;

// UVs are pixel coordinates times these: the size of the device texture, padding included. A
// zero side counts as 1, so extents stay finite.
void SetExtents(TextureEntry* entry, int32_t width, int32_t height)
{
    entry->invWidth = 1.0f / static_cast<float>(width > 0 ? width : 1);
    entry->invHeight = 1.0f / static_cast<float>(height > 0 ? height : 1);
}

// Fills a taken slot with the texture the back end made, or leaves it free (and answers -1)
// when it made none.
int32_t Fill(int32_t id, TextureD3D* texture, int32_t width, int32_t height, int32_t deviceWidth, int32_t deviceHeight)
{
    if (texture == nullptr) return -1;
    TextureEntry* entry = g_entries[id];
    entry->texture = texture;
    entry->valid = true;
    entry->width = static_cast<int16_t>(width);
    entry->height = static_cast<int16_t>(height);
    SetExtents(entry, deviceWidth, deviceHeight);
    // The link back from the device texture to its slot.
    texture->id = id;
    return id;
}

// Image data in memory: the extents are those the back end reports, and so are the sizes unless
// the caller gives its own.
int32_t CreateFromFileData(const void* data, int32_t size, bool allowScaling, const int32_t* width = nullptr,
                           const int32_t* height = nullptr)
{
    const int32_t id = GR_Texture_AllocSlot();
    TextureInfo info;
    TextureD3D* texture =
        GR_D3D_CreateTextureFromFileData(data, size > 0 ? static_cast<uint32_t>(size) : 0, &info, allowScaling);
    // With a caller's size of 100 x 50 and a reported size of 128 x 64, the entry keeps 100 x 50
    // but its extents are 1/128 and 1/64, so UVs still fit the padded texture.
    return Fill(id, texture, width != nullptr ? *width : info.width, height != nullptr ? *height : info.height, info.width,
                info.height);
}

}  // namespace

// Returns the lowest free slot, or appends one. The slot is not marked as taken, so two calls in a
// row without a Fill between them give the same id.
int32_t GR_Texture_AllocSlot()
{
    for (int32_t i = 0; i < g_count; ++i)
        if (!g_entries[i]->valid) return i;
    // Only the array of pointers may move when it grows. Entries are allocated one by one, so a
    // TextureEntry pointer such as g_whiteEntry stays good.
    MemoryManager::ReAllocRef(g_entries, sizeof(TextureEntry*) * static_cast<size_t>(g_count + 1), __FILE__, __LINE__);
    g_entries[g_count] = static_cast<TextureEntry*>(QV_ALLOC(sizeof(TextureEntry), true));
    return g_count++;
}

int32_t GR_Texture_CreateFromData(int32_t width, int32_t height, const void* data, int32_t size)
{
    // The size alone tells raw pixels from an encoded file: 16 x 16 raw pixels are exactly 1024
    // bytes, and any other length goes to the image decoder, with the caller's width and height
    // kept as the entry's size. The product is formed in 64 bits so that it cannot wrap.
    if (static_cast<int64_t>(size) != static_cast<int64_t>(width) * height * 4)
        return CreateFromFileData(data, size, false, &width, &height);
    const int32_t id = GR_Texture_AllocSlot();
    TextureInfo info;
    TextureD3D* texture = GR_D3D_CreateTextureFromPixels(static_cast<const uint32_t*>(data), width, height, &info);
    return Fill(id, texture, width, height, info.width, info.height);
}

int32_t GR_Texture_CreateFromBitmap32(const CBitmap32* bitmap)
{
    // An invalid bitmap has no pixels to make a texture of.
    if (bitmap == nullptr || !bitmap->IsValid()) return -1;
    const int32_t width = bitmap->GetWidth(), height = bitmap->GetHeight();
    const int64_t size = int64_t{width} * height * 4;
    // The byte size is handed on as a 32-bit value, so larger bitmaps are refused here.
    if (width <= 0 || height <= 0 || size > INT32_MAX) return -1;
    return GR_Texture_CreateFromData(width, height, bitmap->GetData().pixels, static_cast<int32_t>(size));
}

int32_t GR_Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* coverage)
{
    // No texture is larger than 16384 a side, so no larger block is ever needed.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || coverage == nullptr) return -1;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* pixels = static_cast<uint32_t*>(QV_ALLOC(count * 4, false));
    // White with the coverage as alpha, so the vertex colour tints it: a coverage of 0x80 becomes
    // 0x80FFFFFF.
    for (size_t i = 0; i < count; ++i) pixels[i] = 0x00FFFFFFu | static_cast<uint32_t>(coverage[i]) << 24;
    const int32_t id = GR_Texture_AllocSlot();
    TextureD3D* texture = GR_D3D_CreateTexture(width, height, 0, 0, kTextureFormatRGBA8);
    int32_t result = Fill(id, texture, width, height, texture->width, texture->height);
    if (result >= 0 && !GR_D3D_UpdateTexture(texture, width, height, pixels)) {
        // Fill has already marked the slot as taken, so a failed upload must give back both
        // texture and slot.
        GR_Texture_Free(id);
        result = -1;
    }
    QV_FREE(pixels);
    return result;
}

int32_t GR_Texture_CreateFromPageData(const void* data, int32_t size, bool flag) { return CreateFromFileData(data, size, flag); }

int32_t GR_Texture_CreateFromImageData(const void* data, int32_t size) { return CreateFromFileData(data, size, false); }

int32_t GR_Texture_CreateRenderTarget(int32_t width, int32_t height, bool isTarget, bool withExtra, int32_t formatKind)
{
    uint32_t flags = 0;
    // The depth and extra options count only for targets; a plain texture is created with no
    // flags.
    if (isTarget) {
        flags = kCreateRenderTarget;
        if (g_surfaceDepth) flags |= kCreateWithDepth;
        if (withExtra) flags |= 0x8;
    }
    // Any kind other than 1 or 2 falls back to RGBA8.
    const int32_t format = formatKind == 1 ? 12 : (formatKind == 2 ? 13 : kTextureFormatRGBA8);
    const int32_t id = GR_Texture_AllocSlot();
    TextureD3D* texture = GR_D3D_CreateTexture(width, height, 0, flags, format);
    return Fill(id, texture, width, height, texture->width, texture->height);
}

// Takes a texture made elsewhere into the table. The size given serves for the extents as well, so
// a positive size yields U and V extents of about 1.
int32_t GR_Texture_Adopt(TextureD3D* texture, int32_t width, int32_t height)
{
    if (texture == nullptr) return -1;
    return Fill(GR_Texture_AllocSlot(), texture, width, height, width, height);
}

bool GR_Texture_Exists(int32_t id) { return id >= 0 && id < g_count && g_entries[id]->valid; }

TextureEntry* GR_Texture_GetEntry(int32_t id) { return GR_Texture_Exists(id) ? g_entries[id] : nullptr; }

TextureD3D* GR_Texture_GetGRTexture(int32_t id)
{
    TextureEntry* entry = GR_Texture_GetEntry(id);
    return entry != nullptr ? entry->texture : nullptr;
}

// The share of the device texture's width that the image covers: 100 pixels in a texture 128 wide
// give 0.78125. An unknown id gives 1, the full width.
float GR_Texture_GetUExtent(int32_t id)
{
    const TextureEntry* entry = GR_Texture_GetEntry(id);
    return entry != nullptr ? static_cast<float>(entry->width) * entry->invWidth : 1.0f;
}

float GR_Texture_GetVExtent(int32_t id)
{
    const TextureEntry* entry = GR_Texture_GetEntry(id);
    return entry != nullptr ? static_cast<float>(entry->height) * entry->invHeight : 1.0f;
}

void GR_Texture_Free(int32_t id)
{
    if (!GR_Texture_Exists(id)) return;
    TextureEntry* entry = g_entries[id];
    // If the back end declines to free the texture, the entry keeps it and stays valid, so the id
    // still works.
    if (!GR_D3D_FreeTexture(entry->texture)) return;
    entry->texture = nullptr;
    entry->valid = false;
}

// Checks only the range of the id, so the entry returned may belong to a free slot; callers that
// need a texture have to test valid or texture.
TextureEntry* GR_Texture_Preload(int32_t id)
{
    if (id < 0 || id >= g_count) return nullptr;
    TextureEntry* entry = g_entries[id];
    if (entry->texture != nullptr) GR_D3D_PreloadTexture(entry->texture);
    return entry;
}

void GR_Texture_SetPriority(int32_t id, int32_t priority)
{
    if (GR_Texture_Exists(id)) GR_D3D_SetTexturePriority(g_entries[id]->texture, priority);
}

// The entries stay valid and keep their ids. Without all, textures flagged to stay resident are
// passed over.
void GR_Texture_FlushAll(bool all)
{
    for (int32_t i = 0; i < g_count; ++i) {
        TextureD3D* texture = g_entries[i]->valid ? g_entries[i]->texture : nullptr;
        if (texture == nullptr) continue;
        if (!all && (texture->flags & kTextureKeepResident) != 0) continue;
        GR_D3D_FlushTexture(texture);
    }
}

// Frees the entries without releasing their device textures, so GR_Texture_FreeAll does that
// first. Resetting the white id lets GR_Texture_CreateWhite build a new one afterwards.
void GR_Texture_ClearTable()
{
    for (int32_t i = 0; i < g_count; ++i) QV_FREE(g_entries[i]);
    QV_FREE(g_entries);
    g_entries = nullptr;
    g_count = 0;
    g_whiteId = -1;
    g_whiteEntry = nullptr;
}

void GR_Texture_FreeAll()
{
    for (int32_t i = 0; i < g_count; ++i)
        if (g_entries[i]->valid) GR_D3D_FreeTexture(g_entries[i]->texture);
    GR_Texture_ClearTable();
    GR_Surface_FreeAll();
}

int32_t GR_Texture_Count() { return g_count; }

void GR_Texture_SetDeviceExtra(int32_t id, uint32_t extra)
{
    TextureD3D* texture = GR_Texture_GetGRTexture(id);
    if (texture == nullptr) return;
    texture->flags |= kTextureWantsMips;
    texture->mipLimit = static_cast<int32_t>(extra);
}

void GR_Texture_SetSurfaceDepthBuffers(bool on) { g_surfaceDepth = on; }

void GR_Texture_CreateWhite()
{
    // Repeated calls keep the existing white texture.
    if (g_whiteId != -1) return;
    const uint32_t pixel = 0xFFFFFFFFu;
    // One pixel of four bytes matches the raw size test, so no image decoding takes place.
    g_whiteId = GR_Texture_CreateFromData(1, 1, &pixel, 4);
    g_whiteEntry = GR_Texture_GetEntry(g_whiteId);
}

void GR_Texture_FreeWhite()
{
    if (g_whiteId != -1) GR_Texture_Free(g_whiteId);
    g_whiteId = -1;
    g_whiteEntry = nullptr;
}

int32_t GR_Texture_WhiteId() { return g_whiteId; }
TextureEntry* GR_Texture_WhiteEntry() { return g_whiteEntry; }

void Texture_Shutdown() { GR_Texture_FreeAll(); }

// ---- page-entry handles ----

namespace {

struct PointerKeys {
    static uint32_t Hash(const TPageEntry* key)
    {
        const auto bits = reinterpret_cast<uintptr_t>(key);
        // Hashes the address itself, not the record behind it, in line with Equal: two entries
        // with the same contents get separate handles.
        return MurmurHash3_x86_32(&bits, sizeof bits, 0);
    }
    static bool Equal(const TPageEntry* a, const TPageEntry* b) { return a == b; }
};

// Index i holds the entry of handle kPageEntryHandleBase + i (null once forgotten); indices are
// never reused, so a stale handle cannot name another entry.
TPageEntry** g_handleEntries = nullptr;
int32_t g_handleCount = 0;
int32_t g_handleCapacity = 0;
// The way back from entry to index, kept in step with g_handleEntries so that an entry asked for
// twice gets the same handle.
CHashMap<const TPageEntry*, int32_t, PointerKeys> g_handleIndex;

// Bounds the index so that adding the base cannot overflow a 32-bit handle.
constexpr int32_t kMaxHandles = 0x7FFFFFFF - kPageEntryHandleBase;

}  // namespace

// Gives the entry's existing handle or makes one at the next index. Answers -1 for null and once
// the handle range is used up.
int32_t TPE_Handle(TPageEntry* entry)
{
    if (entry == nullptr) return -1;
    if (const int32_t* index = g_handleIndex.Find(entry)) return kPageEntryHandleBase + *index;
    if (g_handleCount >= kMaxHandles) return -1;
    if (g_handleCount == g_handleCapacity) {
        // Grows 64, 128, 256 and so on. The test against half the maximum comes before doubling,
        // which could otherwise overflow.
        g_handleCapacity = g_handleCapacity < 64 ? 64 : (g_handleCapacity > kMaxHandles / 2 ? kMaxHandles : g_handleCapacity * 2);
        MemoryManager::ReAllocRef(g_handleEntries, sizeof(TPageEntry*) * static_cast<size_t>(g_handleCapacity), __FILE__,
                                  __LINE__);
    }
    const int32_t index = g_handleCount++;
    g_handleEntries[index] = entry;
    g_handleIndex.Insert(entry, index);
    return kPageEntryHandleBase + index;
}

// Null for a value out of range and for a forgotten entry alike.
TPageEntry* TPE_FromHandle(int64_t value)
{
    const int64_t index = value - kPageEntryHandleBase;
    if (index < 0 || index >= g_handleCount) return nullptr;
    return g_handleEntries[index];
}

void TPE_Forget(const TPageEntry* entry)
{
    const int32_t slot = g_handleIndex.FindSlot(entry);
    if (slot < 0) return;
    // The index is read from the map slot before that slot is deleted.
    g_handleEntries[g_handleIndex.elements[slot].value] = nullptr;
    g_handleIndex.DeleteSlot(slot);
}

void TPE_ForgetAll()
{
    // The count is left alone, so after 10 handles the next one still uses index 10 and the old
    // ones keep resolving to null.
    for (int32_t i = 0; i < g_handleCount; ++i) g_handleEntries[i] = nullptr;
    g_handleIndex.Clear();
}

bool GR_Texture_ResolveHandle(int64_t handle, int32_t* textureId, TPageEntry** entry)
{
    *textureId = -1;
    *entry = nullptr;
    // Texture ids are tried first, then -1 as a valid "no texture", and page-entry handles last.
    // For a page entry both outputs are set, the id being that of the entry's texture. On failure
    // they stay at -1 and null.
    if (handle >= 0 && handle < g_count && g_entries[handle]->valid) {
        *textureId = static_cast<int32_t>(handle);
        return true;
    }
    if (handle == -1) return true;
    TPageEntry* named = TPE_FromHandle(handle);
    if (named == nullptr) return false;
    *entry = named;
    *textureId = named->texture;
    return true;
}
