// Asset tags: the tag names the "TAGS" chunk lists, the tag list of each asset, and the
// operations behind the tag built-ins. Equal texts are one tag: every tag is interned in the
// tag-name map and compared by pointer. Texts from the chunk stay in the loaded game data;
// texts added at run time are owned copies.
#pragma once

#include <cstdint>

// Asset key: index in bits 0-23, asset type in bits 24-31.
constexpr int32_t TagManager_Key(int32_t index, int32_t type)
{
    return static_cast<int32_t>((static_cast<uint32_t>(index) & 0xFFFFFFu) | (static_cast<uint32_t>(type) << 24));
}

struct TagList {
    int32_t count;
    int32_t capacity;
    const char** tags;
};

// The "TAGS" reader: false for a version other than 1 ("unknown TAGS_VERSION:%d expected:%d\n"
// to OutputConsole, both maps left empty) and for a chunk that runs past the file (reported
// damaged).
bool TagManager_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
// Frees both maps, the lists and the run-time copies (the image they point into goes away).
void TagManager_Clear();

// Replaces each text in place by its interned pointer; a text the map lacks is dropped, or
// with create (and a non-empty text) copied and added. The list is compacted; answers the new
// count.
int32_t TagManager_ResolveTags(const char** texts, int32_t count, bool create);
bool TagManager_AddTags(int32_t index, int32_t type, const char* const* texts, int32_t count);
bool TagManager_RemoveTags(int32_t index, int32_t type, const char* const* texts, int32_t count);
bool TagManager_ClearTags(int32_t index, int32_t type);
bool TagManager_HasTags(int32_t index, int32_t type, const char* const* texts, int32_t count, bool all);
// The asset's list, or null.
const TagList* TagManager_GetAssetTags(int32_t index, int32_t type);
// The names (Asset_GetName) of the assets that hold any of the tags, in table order, in a new
// array from the memory manager (the caller frees it; null when none).
const char** TagManager_GetAssetNames(const char* const* texts, int32_t count, int32_t* outCount);
// The indices of the assets of the type (-1: any) that hold any of the tags, likewise.
int32_t* TagManager_GetAssetIds(const char* const* texts, int32_t type, int32_t count, int32_t* outCount);
