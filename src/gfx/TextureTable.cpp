#include "gfx/TextureTable.h"

#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"

namespace {

TextureEntry** g_entries = nullptr;
int32_t g_count = 0;
int32_t g_whiteId = -1;
TextureEntry* g_whiteEntry = nullptr;

void SetExtents(TextureEntry* entry, const TextureD3D* texture)
{
    const int w = texture != nullptr && texture->width > 0 ? texture->width : 1;
    const int h = texture != nullptr && texture->height > 0 ? texture->height : 1;
    entry->invWidth = 1.0f / static_cast<float>(w);
    entry->invHeight = 1.0f / static_cast<float>(h);
}

}  // namespace

int32_t GR_Texture_AllocSlot()
{
    for (int32_t i = 0; i < g_count; ++i)
        if (!g_entries[i]->valid) return i;
    MemoryManager::ReAllocRef(g_entries, sizeof(TextureEntry*) * static_cast<size_t>(g_count + 1), __FILE__, __LINE__);
    g_entries[g_count] = new TextureEntry;
    return g_count++;
}

int32_t GR_Texture_CreateFromData(int32_t width, int32_t height, const void* data, int32_t size)
{
    const int32_t id = GR_Texture_AllocSlot();
    TextureEntry* entry = g_entries[id];
    TextureD3D* texture;
    TextureInfo info;
    if (static_cast<int64_t>(size) == static_cast<int64_t>(width) * height * 4) {
        texture = GR_D3D_CreateTextureFromPixels(static_cast<const uint32_t*>(data), width, height, &info);
    } else {
        texture = GR_D3D_CreateTextureFromFileData(data, static_cast<uint32_t>(size), &info, false);
    }
    entry->texture = texture;
    entry->valid = true;
    entry->width = static_cast<int16_t>(width);
    entry->height = static_cast<int16_t>(height);
    SetExtents(entry, texture);
    if (texture != nullptr) texture->id = id;
    return id;
}

int32_t GR_Texture_CreateFromPageData(const void* data, int32_t size, bool flag)
{
    const int32_t id = GR_Texture_AllocSlot();
    TextureEntry* entry = g_entries[id];
    TextureInfo info;
    TextureD3D* texture = GR_D3D_CreateTextureFromFileData(data, static_cast<uint32_t>(size), &info, flag);
    entry->texture = texture;
    entry->valid = true;
    entry->width = static_cast<int16_t>(info.width);
    entry->height = static_cast<int16_t>(info.height);
    SetExtents(entry, texture);
    if (texture != nullptr) texture->id = id;
    return id;
}

int32_t GR_Texture_CreateFromImageData(const void* data, int32_t size) { return GR_Texture_CreateFromPageData(data, size, false); }

bool GR_Texture_Exists(int32_t id) { return id >= 0 && id < g_count && g_entries[id]->valid; }

TextureEntry* GR_Texture_GetEntry(int32_t id) { return GR_Texture_Exists(id) ? g_entries[id] : nullptr; }

TextureD3D* GR_Texture_GetGRTexture(int32_t id)
{
    TextureEntry* entry = GR_Texture_GetEntry(id);
    return entry != nullptr ? entry->texture : nullptr;
}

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
    if (id < 0 || id >= g_count) return;
    TextureEntry* entry = g_entries[id];
    if (!entry->valid) return;
    GR_D3D_FreeTexture(entry->texture);
    entry->texture = nullptr;
    entry->valid = false;
}

void GR_Texture_FlushAll(bool all)
{
    for (int32_t i = 0; i < g_count; ++i) {
        TextureD3D* texture = g_entries[i]->valid ? g_entries[i]->texture : nullptr;
        if (texture == nullptr) continue;
        if (!all && (texture->flags & kTextureKeepResident) != 0) continue;
        GR_D3D_FlushTexture(texture);
    }
}

void GR_Texture_ClearTable()
{
    for (int32_t i = 0; i < g_count; ++i) delete g_entries[i];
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
}

int32_t GR_Texture_Count() { return g_count; }

void GR_Texture_SetDeviceExtra(int32_t id, uint32_t extra)
{
    TextureD3D* texture = GR_Texture_GetGRTexture(id);
    if (texture == nullptr) return;
    texture->flags |= kTextureWantsMips;
    texture->mipLimit = static_cast<int32_t>(extra);
}

void GR_Texture_CreateWhite()
{
    if (g_whiteId != -1) return;
    const uint32_t pixel = 0xFFFFFFFFu;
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

// not built yet: embedded-image entries and texture groups; the chunks are accepted and hold
// nothing.
bool Embi_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
const TPageEntry* Embi_Find(const char*, bool) { return nullptr; }
bool TextureGroup_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
void TextureGroup_ResolveTextures(const int32_t*, int32_t) {}
const TextureGroup* TextureGroup_FindByName(const char*) { return nullptr; }
const TextureGroup* TextureGroup_FindByTexture(int32_t) { return nullptr; }
int32_t TextureGroup_Count() { return 0; }
void TextureGroup_FreeAll() {}
