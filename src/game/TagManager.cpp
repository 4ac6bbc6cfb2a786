/*
 * Interns tag texts and keeps, for each asset key, a list of the interned pointers, so that
 * comparing two tags is comparing two addresses. TagManager_Load fills both maps from the chunk;
 * the add, remove and query functions then turn the caller's texts into interned pointers through
 * TagManager_ResolveTags before they touch a list. Load starts with fresh maps, while adding tags
 * makes a missing map on demand, so tags also work with no chunk loaded. Lists never own their
 * texts: these belong to the game data image or to the chain of copies, and TagManager_Clear must
 * run before that image goes away.
 */
#include "game/TagManager.h"

#include <cstring>

#include "builtins/Builtins.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/HashMap.h"
#include "platform/MemoryManager.h"
#include "game/GameData.h"

namespace {

constexpr uint32_t kTagsVersion = 1;
constexpr int32_t kMapCapacity = 128;
constexpr int32_t kFirstResultCapacity = 256;

using NameMap = CHashMap<const char*, const char*>;
using AssetMap = CHashMap<int32_t, TagList*>;

NameMap* g_names = nullptr;
AssetMap* g_assets = nullptr;
// Run-time copies of added tag texts, chained through their first bytes.
char* g_copies = nullptr;

// One block holds the link to the previous copy followed by the text, so freeing a copy needs no
// separate node. The pointer returned lies past the link and must not be passed to QV_FREE itself.
const char* KeepCopy(const char* text)
{
    const size_t length = std::strlen(text);
    char* block = static_cast<char*>(QV_ALLOC(sizeof(char*) + length + 1, false));
    std::memcpy(block, &g_copies, sizeof(char*));
    std::memcpy(block + sizeof(char*), text, length + 1);
    g_copies = block;
    return block + sizeof(char*);
}

// The one pointer kept for a text of the chunk (entered when the name list lacked it).
const char* Intern(const char* text)
{
    if (text == nullptr) return nullptr;
    if (const char* const* known = g_names->Find(text)) return *known;
    // The text is entered as its own key and value without a copy here, so it must outlive the
    // map.
    g_names->Insert(text, text);
    return text;
}

// No count is set here: TagManager_Load writes it afterwards, but TagManager_AddTags uses it at
// once and relies on the allocation being zeroed.
TagList* NewList(int32_t capacity)
{
    TagList* list = static_cast<TagList*>(QV_ALLOC(sizeof(TagList), true));
    list->capacity = capacity;
    list->tags = capacity > 0 ? static_cast<const char**>(QV_ALLOC(sizeof(const char*) * capacity, true)) : nullptr;
    return list;
}

// Frees the pointer array and the list, not the texts, which other assets may share.
void FreeList(TagList* list)
{
    QV_FREE(list->tags);
    QV_FREE(list);
}

void CreateMaps()
{
    TagManager_Clear();
    g_names = new NameMap(kMapCapacity);
    g_assets = new AssetMap(kMapCapacity);
}

TagList* FindList(int32_t index, int32_t type)
{
    if (g_assets == nullptr) return nullptr;
    TagList** list = g_assets->Find(TagManager_Key(index, type));
    return list != nullptr ? *list : nullptr;
}

// Compares addresses, so the tag must be in interned form; an equal text at another address is not
// found.
bool ListHolds(const TagList* list, const char* tag)
{
    for (int32_t i = 0; i < list->count; ++i)
        if (list->tags[i] == tag) return true;
    return false;
}

bool HoldsAny(const TagList* list, const char* const* tags, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (ListHolds(list, tags[i])) return true;
    return false;
}

// The interned forms of the texts, without create, in a scratch array the caller frees.
const char** Resolved(const char* const* texts, int32_t count, int32_t* resolved)
{
    *resolved = 0;
    // Leaves the count at 0 and answers null, which makes the callers' loops run zero times.
    if (texts == nullptr || count <= 0) return nullptr;
    const char** copy = static_cast<const char**>(QV_ALLOC(sizeof(const char*) * count, false));
    // TagManager_ResolveTags overwrites its array, so it works on a copy and the caller's texts
    // stay as they were.
    std::memcpy(copy, texts, sizeof(const char*) * count);
    *resolved = TagManager_ResolveTags(copy, count, false);
    return copy;
}

// Appends to a growing result array (256 entries first, doubled when full).
template <typename T>
void Append(T** items, int32_t* count, int32_t* capacity, T value)
{
    if (*count == *capacity) {
        const int32_t grown = *capacity == 0 ? kFirstResultCapacity : *capacity * 2;
        *items = static_cast<T*>(QV_REALLOC(*items, sizeof(T) * grown));
        *capacity = grown;
    }
    (*items)[(*count)++] = value;
}

// Calls take(key) for every asset that holds any of the tags, in table order.
template <typename Take>
void WalkTagged(const char* const* texts, int32_t count, Take take)
{
    int32_t resolved = 0;
    const char** tags = Resolved(texts, count, &resolved);
    if (resolved > 0 && g_assets != nullptr) {
        // An asset that holds several of the tags is still taken once. The table is being walked,
        // so take must not add or remove assets.
        for (const auto& entry : *g_assets)
            if (HoldsAny(entry.value, tags, resolved)) take(entry.key);
    }
    QV_FREE(tags);
}

}  // namespace

void TagManager_Clear()
{
    if (g_assets != nullptr) {
        // The lists go before the map that holds the only pointers to them.
        for (const auto& entry : *g_assets) FreeList(entry.value);
    }
    delete g_assets;
    delete g_names;
    g_assets = nullptr;
    g_names = nullptr;
    while (g_copies != nullptr) {
        char* previous;
        // The link to the previous copy is read out before the block that contains it is freed.
        std::memcpy(&previous, g_copies, sizeof(char*));
        QV_FREE(g_copies);
        g_copies = previous;
    }
}

bool TagManager_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    // Done before the version check, so a refused chunk leaves two empty maps and nothing of an
    // earlier game.
    CreateMaps();
    const DataReader file(image, imageSize);
    // The body must lie inside the image, as its offset is taken by subtracting the two pointers.
    DataReader r = file.Window(body - image, size);
    const uint32_t version = r.ReadU32();
    if (r.Ok() && version != kTagsVersion) {
        OutputConsole->Output("unknown TAGS_VERSION:%d expected:%d\n", static_cast<int>(version), static_cast<int>(kTagsVersion));
        return false;
    }
    const uint32_t names = r.ReadCount(4);
    for (uint32_t i = 0; i < names && r.Ok(); ++i) {
        Intern(r.ReadString());
    }
    const uint32_t assets = r.ReadCount(4);
    for (uint32_t i = 0; i < assets && r.Ok(); ++i) {
        // The chunk stores an offset from the start of the file for each asset; the record there
        // is the key, a count and that many texts.
        DataReader record = file.From(r.ReadU32());
        const int32_t key = record.ReadI32();
        const uint32_t count = record.ReadCount(4);
        if (!record.Ok()) {
            // The record has a reader of its own, so its failure is passed on to r for the check
            // after the loop.
            r.Fail();
            break;
        }
        TagList* list = NewList(static_cast<int32_t>(count));
        list->count = static_cast<int32_t>(count);
        for (uint32_t k = 0; k < count; ++k) list->tags[k] = Intern(record.ReadString());
        if (!record.Ok()) {
            FreeList(list);
            r.Fail();
            break;
        }
        // When a key comes twice, the earlier list is freed here before the new one takes its
        // place.
        const int32_t slot = g_assets->FindSlot(key);
        if (slot >= 0) FreeList(g_assets->elements[slot].value);
        g_assets->Insert(key, list);
    }
    if (!r.Ok()) {
        // Drops whatever was read before the damage, so no half-loaded tags remain.
        CreateMaps();
        GameData_ReportDamage("TAGS");
        return false;
    }
    return true;
}

int32_t TagManager_ResolveTags(const char** texts, int32_t count, bool create)
{
    if (texts == nullptr || count <= 0) return 0;
    int32_t kept = 0;
    // kept never passes i, so writing in place overwrites no text still to be read. With "a" and
    // "c" known and create off, {"a", "b", "c"} becomes the interned "a" and "c", and the answer
    // is 2.
    for (int32_t i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (text == nullptr) continue;
        const char* const* interned = g_names != nullptr ? g_names->Find(text) : nullptr;
        const char* tag = interned != nullptr ? *interned : nullptr;
        if (tag == nullptr && create && text[0] != '\0') {
            if (g_names == nullptr) g_names = new NameMap(kMapCapacity);
            tag = KeepCopy(text);
            g_names->Insert(tag, tag);
        }
        if (tag != nullptr) texts[kept++] = tag;
    }
    return kept;
}

bool TagManager_AddTags(int32_t index, int32_t type, const char* const* texts, int32_t count)
{
    if (index < 0 || texts == nullptr || count <= 0) return false;
    if (g_assets == nullptr) g_assets = new AssetMap(kMapCapacity);
    TagList* list = FindList(index, type);
    if (list == nullptr) {
        list = NewList(0);
        g_assets->Insert(TagManager_Key(index, type), list);
    }
    const char** tags = static_cast<const char**>(QV_ALLOC(sizeof(const char*) * count, false));
    std::memcpy(tags, texts, sizeof(const char*) * count);
    const int32_t resolved = TagManager_ResolveTags(tags, count, true);
    // Grows for the case that none of the tags is held yet: with 3 held, capacity 3 and 2
    // resolved, the new capacity is 5, even if one of the 2 turns out to be a duplicate.
    if (list->capacity < list->count + resolved) {
        const int32_t capacity = list->count + resolved;
        const char** grown = static_cast<const char**>(QV_ALLOC(sizeof(const char*) * capacity, true));
        if (list->count > 0) std::memcpy(grown, list->tags, sizeof(const char*) * list->count);
        QV_FREE(list->tags);
        list->tags = grown;
        list->capacity = capacity;
    }
    const int32_t before = list->count;
    // The list grows during the loop, so a tag given twice in one call is also added once.
    for (int32_t i = 0; i < resolved; ++i)
        if (!ListHolds(list, tags[i])) list->tags[list->count++] = tags[i];
    QV_FREE(tags);
    return list->count > before;
}

bool TagManager_HasTags(int32_t index, int32_t type, const char* const* texts, int32_t count, bool all)
{
    const TagList* list = FindList(index, type);
    if (list == nullptr) return false;
    int32_t resolved = 0;
    const char** tags = Resolved(texts, count, &resolved);
    // With all, the first tag not held settles the answer as false; otherwise the first one held
    // settles it as true.
    bool answer = all;
    for (int32_t i = 0; i < resolved; ++i) {
        const bool holds = ListHolds(list, tags[i]);
        if (all && !holds) {
            answer = false;
            break;
        }
        if (!all && holds) {
            answer = true;
            break;
        }
    }
    QV_FREE(tags);
    return answer;
}

bool TagManager_RemoveTags(int32_t index, int32_t type, const char* const* texts, int32_t count)
{
    if (index < 0) return false;
    TagList* list = FindList(index, type);
    if (list == nullptr) return false;
    int32_t resolved = 0;
    const char** tags = Resolved(texts, count, &resolved);
    bool removed = false;
    for (int32_t i = 0; i < resolved; ++i) {
        for (int32_t k = 0; k < list->count; ++k) {
            if (list->tags[k] != tags[i]) continue;
            // The last tag fills the gap, so order is not kept: removing a from {a, b, c} leaves
            // {c, b}.
            list->tags[k] = list->tags[--list->count];
            removed = true;
            break;
        }
    }
    QV_FREE(tags);
    return removed;
}

bool TagManager_ClearTags(int32_t index, int32_t type)
{
    if (index < 0) return false;
    TagList* list = FindList(index, type);
    if (list == nullptr) return false;
    // The list and its array stay in the table for later additions, so the answer is true even if
    // it was already empty.
    list->count = 0;
    return true;
}

const TagList* TagManager_GetAssetTags(int32_t index, int32_t type) { return FindList(index, type); }

const char** TagManager_GetAssetNames(const char* const* texts, int32_t count, int32_t* outCount)
{
    const char** names = nullptr;
    int32_t n = 0, capacity = 0;
    WalkTagged(texts, count, [&](int32_t key) {
        // Undoes TagManager_Key: 0x03000005 gives index 5 and type 3. The shift is done unsigned
        // so that types from 128 up don't come out negative.
        const char* name = Asset_GetName(key & 0xFFFFFF, static_cast<int32_t>(static_cast<uint32_t>(key) >> 24));
        if (name != nullptr) Append(&names, &n, &capacity, name);
    });
    if (outCount != nullptr) *outCount = n;
    return names;
}

int32_t* TagManager_GetAssetIds(const char* const* texts, int32_t type, int32_t count, int32_t* outCount)
{
    int32_t* ids = nullptr;
    int32_t n = 0, capacity = 0;
    WalkTagged(texts, count, [&](int32_t key) {
        const int32_t assetType = static_cast<int32_t>(static_cast<uint32_t>(key) >> 24);
        if (type == -1 || assetType == type) Append(&ids, &n, &capacity, key & 0xFFFFFF);
    });
    if (outCount != nullptr) *outCount = n;
    return ids;
}
