// The named page entries of "EMBI", the texture groups of "TGIN" and the texture debug
// messages that name a texture's group. Both tables point into the loaded game data.
#include <cstring>

#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"

// Reads two tables out of the game data image and answers lookups by name or texture id with
// linear scans. Each load frees the former table first and publishes the new one only after the
// whole table has been read. Groups start out holding page numbers; TextureGroup_MapTextures turns
// these into texture ids, and only then can the debug messages match a texture to its group. The
// atlas hooks are called while groups are read, so they must be installed before TextureGroup_Load
// for atlas pages to be counted.
SkeletonAtlasHooks g_SkeletonAtlasHooks;
// 0 prints nothing, 1 reports only textures that belong to a group, and higher values report
// ungrouped textures as well.
int32_t TextureDebugLevel = 0;

namespace {

const HookTable kSkeletonAtlasHooks("SkeletonAtlasHooks",
                                    {QV_REQUIRED_HOOK(g_SkeletonAtlasHooks, pageCount), QV_REQUIRED_HOOK(g_SkeletonAtlasHooks, pageTexture)});

// Bytes that must lie inside the image at an entry's offset before a pointer to it is handed out.
constexpr int64_t kPageEntrySize = 22;

EmbiEntry* g_embi = nullptr;
int32_t g_embiCount = 0;

TextureGroup* g_groups = nullptr;
int32_t g_groupCount = 0;

// Frees each record's id block before the array that holds the records. The names and the other
// lists point into the game data and are not released here.
void FreeGroups(TextureGroup* groups, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) QV_FREE(groups[i].textureIds);
    QV_FREE(groups);
}

// A counted list of 32-bit values at a file offset (0: an empty list).
bool ReadList(const DataReader& file, uint32_t offset, int32_t* count, GameDataInts* values)
{
    *count = 0;
    values->data = nullptr;
    if (offset == 0) return true;
    DataReader list = file.From(offset);
    const uint32_t n = list.ReadCount(4);
    if (!list.Ok() || n > INT32_MAX) return false;
    *count = static_cast<int32_t>(n);
    // The values stay in the image rather than being copied, so the list is usable only while the
    // image is loaded.
    values->data = list.Bytes(list.Position(), int64_t{n} * 4);
    return values->data != nullptr;
}

// A missing hook or a negative page count is taken as no pages, so the sums in ReadGroup can only
// grow.
int32_t AtlasPages(int32_t sprite)
{
    if (g_SkeletonAtlasHooks.pageCount == nullptr) return 0;
    const int32_t pages = g_SkeletonAtlasHooks.pageCount(sprite);
    return pages > 0 ? pages : 0;
}

// One group record: the name and the five lists, then the owned texture ids (the file's page
// list followed by the atlas pages of the group's skeletal sprites).
bool ReadGroup(const DataReader& file, uint32_t offset, TextureGroup* group)
{
    DataReader record = file.From(offset);
    group->name = record.ReadString();
    uint32_t lists[5];
    // Five file offsets in fixed order: pages, sprites, spine sprites, fonts, tilesets.
    for (uint32_t& list : lists) list = record.ReadU32();
    if (!record.Ok()) return false;
    int32_t pageCount = 0;
    GameDataInts pages;
    if (!ReadList(file, lists[0], &pageCount, &pages) || !ReadList(file, lists[1], &group->spriteCount, &group->spriteIds) ||
        !ReadList(file, lists[2], &group->spineSpriteCount, &group->spineSpriteIds) ||
        !ReadList(file, lists[3], &group->fontCount, &group->fontIds) ||
        !ReadList(file, lists[4], &group->tilesetCount, &group->tilesetIds))
        return false;
    // Summed in 64 bits so that large page counts cannot wrap before the limit below is checked.
    int64_t total = pageCount;
    for (int32_t i = 0; i < group->spineSpriteCount; ++i) total += AtlasPages(group->spineSpriteIds[i]);
    // Keeps the size of the id block, four bytes per id, within a signed 32-bit value.
    if (total > INT32_MAX / 4) return false;
    group->textureCount = static_cast<int32_t>(total);
    // Marks where page numbers end and atlas textures begin. With 3 file pages and one spine
    // sprite of 2 atlas pages, textureCount is 5 and fileTextureCount is 3, so only indices 0 to 2
    // are mapped later.
    group->fileTextureCount = pageCount;
    group->textureIds = static_cast<int32_t*>(QV_ALLOC(static_cast<size_t>(total > 0 ? total : 1) * 4, true));
    int32_t at = 0;
    for (int32_t i = 0; i < pageCount; ++i) group->textureIds[at++] = pages[i];
    for (int32_t i = 0; i < group->spineSpriteCount; ++i) {
        const int32_t sprite = group->spineSpriteIds[i];
        const int32_t n = AtlasPages(sprite);
        // The page count is asked for a second time here, so the test on textureCount keeps a
        // larger answer from writing past the block.
        for (int32_t page = 0; page < n && at < group->textureCount; ++page)
            group->textureIds[at++] = g_SkeletonAtlasHooks.pageTexture != nullptr ? g_SkeletonAtlasHooks.pageTexture(sprite, page) : -1;
    }
    return true;
}

void Report(const char* withGroup, const char* withoutGroup, int32_t id, int32_t width, int32_t height)
{
    // An id of -1 is dropped early because -1 also stands for an atlas page without a texture
    // hook, and the group search would match it.
    if (TextureDebugLevel == 0 || id == -1) return;
    if (const TextureGroup* group = TextureGroup_FindByTexture(id)) {
        OutputConsole->Output(withGroup, group->name != nullptr ? group->name : "", id, width, height);
    } else if (TextureDebugLevel > 1) {
        OutputConsole->Output(withoutGroup, id, width, height);
    }
}

}  // namespace

// ---- EMBI ----

bool Embi_Load(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize)
{
    Embi_Free();
    const DataReader file(image, imageSize);
    // The body must point into the image: its distance from the image start becomes the window's
    // offset, while entry offsets are checked against the whole image.
    DataReader r = file.Window(body - image, size);
    const uint32_t version = r.ReadU32();
    if (!r.Ok() || version != 1) return false;
    const uint32_t count = r.ReadCount(8);
    if (!r.Ok()) return false;
    auto* entries = static_cast<EmbiEntry*>(QV_ALLOC(sizeof(EmbiEntry) * (count > 0 ? count : 1), true));
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = r.ReadString();
        const uint32_t entry = r.ReadU32();
        // Offset 0 is accepted and gives a named entry without a page entry; any other offset must
        // leave room for a full record.
        if (!r.Ok() || (entry != 0 && !file.Contains(entry, kPageEntrySize))) {
            QV_FREE(entries);
            return false;
        }
        entries[i].name = name;
        // Points straight into the writable image, so a change made through the entry changes the
        // loaded data.
        entries[i].entry = entry != 0 ? reinterpret_cast<TPageEntry*>(image + entry) : nullptr;
    }
    g_embi = entries;
    g_embiCount = static_cast<int32_t>(count);
    return true;
}

// Returns the first match in table order. With substring set, "tree" finds "big_tree_01", and an
// empty name matches the first entry that has a name. A match whose entry is null looks the same
// to the caller as no match.
TPageEntry* Embi_Find(const char* name, bool substring)
{
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < g_embiCount; ++i) {
        const char* entryName = g_embi[i].name;
        if (entryName == nullptr) continue;
        if (substring ? std::strstr(entryName, name) != nullptr : std::strcmp(entryName, name) == 0) return g_embi[i].entry;
    }
    return nullptr;
}

int32_t Embi_Count() { return g_embiCount; }

void Embi_Free()
{
    QV_FREE(g_embi);
    g_embi = nullptr;
    g_embiCount = 0;
}

// ---- TGIN ----

bool TextureGroup_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    // Done before anything is checked, so a failed load leaves no groups rather than the old ones.
    TextureGroup_FreeAll();
    const DataReader file(image, imageSize);
    DataReader r = file.Window(body - image, size);
    const uint32_t version = r.ReadU32();
    if (!r.Ok() || version > 1) return false;
    const uint32_t count = r.ReadCount(4);
    if (!r.Ok()) return false;
    auto* groups = static_cast<TextureGroup*>(QV_ALLOC(sizeof(TextureGroup) * (count > 0 ? count : 1), true));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = r.ReadU32();
        if (!r.Ok() || !ReadGroup(file, offset, &groups[i])) {
            // The count takes in the record that just failed, so its textureIds must be null or a
            // block of its own.
            FreeGroups(groups, static_cast<int32_t>(i + 1));
            return false;
        }
    }
    g_groups = groups;
    g_groupCount = static_cast<int32_t>(count);
    return true;
}

// Meant to run once per load: a second call would take the texture ids already stored for page
// numbers and translate them again. Numbers outside the ids array stay as they are, and atlas
// textures are skipped because the hook already gave their ids.
void TextureGroup_MapTextures(const int32_t* ids, int32_t count)
{
    for (int32_t g = 0; g < g_groupCount; ++g) {
        TextureGroup& group = g_groups[g];
        for (int32_t i = 0; i < group.fileTextureCount; ++i) {
            const int32_t page = group.textureIds[i];
            if (page >= 0 && page < count) group.textureIds[i] = ids[page];
        }
    }
}

const TextureGroup* TextureGroup_FindByName(const char* name)
{
    if (name == nullptr) return nullptr;
    for (int32_t g = 0; g < g_groupCount; ++g)
        if (g_groups[g].name != nullptr && std::strcmp(g_groups[g].name, name) == 0) return &g_groups[g];
    return nullptr;
}

// A texture listed in several groups is reported under the first of them in table order.
const TextureGroup* TextureGroup_FindByTexture(int32_t id)
{
    for (int32_t g = 0; g < g_groupCount; ++g)
        for (int32_t i = 0; i < g_groups[g].textureCount; ++i)
            if (g_groups[g].textureIds[i] == id) return &g_groups[g];
    return nullptr;
}

int32_t TextureGroup_Count() { return g_groupCount; }

const TextureGroup* TextureGroup_Get(int32_t index) { return index >= 0 && index < g_groupCount ? &g_groups[index] : nullptr; }

void TextureGroup_FreeAll()
{
    FreeGroups(g_groups, g_groupCount);
    g_groups = nullptr;
    g_groupCount = 0;
}

// Drops everything that points into the image, page-entry handles included, so it has to run
// before the image memory goes away.
void TexturePages_ForgetImage()
{
    Embi_Free();
    TextureGroup_FreeAll();
    TPE_ForgetAll();
}

// ---- texture debug messages ----

void TextureDebug_Unpacked(int32_t id, int32_t width, int32_t height)
{
    Report("Texture unpacked - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n",
           "Texture unpacked - Group: None, Texture ID: %d, Width: %d, Height %d\n", id, width, height);
}

void TextureDebug_Flushed(int32_t id, int32_t width, int32_t height)
{
    Report("Texture flushed - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n",
           "Texture flushed - Group: None, Texture ID: %d, Width: %d, Height %d\n", id, width, height);
}
