// The sprite table: sprites by index with their names and the name map, the "SPRT" reader, and
// the table operations of sprites added, replaced, duplicated and deleted at run time.
#include <cstdio>
#include <cstring>

#include "data/Files.h"
#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/HashMap.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"
#include "sprite/ResourceTable.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "value/Instance.h"
#include "value/SpriteServices.h"
#include "vm/InterpreterSupport.h"

// Filled by other layers. The code here tests a hook for null before calling it and falls back to
// its own behaviour.
SpriteHooks g_SpriteHooks;

namespace {

const HookTable kSpriteHooks("SpriteHooks",
                             {QV_REQUIRED_HOOK(g_SpriteHooks, invalidateInstanceBBoxes), QV_REQUIRED_HOOK(g_SpriteHooks, frameNumber),
                              QV_REQUIRED_HOOK(g_SpriteHooks, beginTiming), QV_REQUIRED_HOOK(g_SpriteHooks, endTiming),
                              QV_REQUIRED_HOOK(g_SpriteHooks, callStackText), QV_REQUIRED_HOOK(g_SpriteHooks, defaultDrawColour),
                              QV_REQUIRED_HOOK(g_SpriteHooks, startDownload), QV_REQUIRED_HOOK(g_SpriteHooks, loadSequence),
                              QV_REQUIRED_HOOK(g_SpriteHooks, releaseSequence)});

// The items and names arrays share one index. A slot below count may hold a null sprite, so loops
// and lookups test the pointer as well as the range.
ResourceTable<CSprite> g_table;
// Name texts (the table's copies) to indices.
CHashMap<const char*, int32_t> g_nameMap;

// The map's key is the table's own text, so the name must be set in the slot before this runs and
// must leave the map before that text goes.
void InsertName(int32_t index)
{
    if (g_table.names[index] != nullptr) g_nameMap.Insert(g_table.names[index], index);
}

// The name leaves the map only where it names this index (a later sprite may share it).
void RemoveName(int32_t index)
{
    if (g_table.names[index] == nullptr) return;
    const int32_t slot = g_nameMap.FindSlot(g_table.names[index]);
    // If sprites 3 and 7 share a name and the map answers 7, removing 3 leaves the entry in place,
    // and removing 7 deletes it.
    if (slot >= 0 && g_nameMap.elements[slot].value == index) g_nameMap.DeleteSlot(slot);
}

// The sprite borrows the table's name pointer, so this runs after the slot has its name. Callers
// run it again after a load or an Assign, so that the sprite carries this slot's index and name
// whatever the call did to them.
void AttachToSlot(CSprite* sprite, int32_t index)
{
    sprite->index = index;
    sprite->name = g_table.names[index];
}

void GenerateName(int32_t index)
{
    // Index 12 gives "__newsprite12". The prefix has 11 characters and an int prints at most 11
    // more, so 32 bytes hold the text with its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "__newsprite%d", index);
    g_table.SetName(index, text);
}

// A new slot at the end with an empty sprite and its generated name (not yet in the map).
int32_t AddSlot()
{
    const int32_t index = g_table.count;
    g_table.SetCount(index + 1);
    g_table.items[index] = new CSprite;
    // The name comes before the attach, which copies the pointer out of the names array.
    GenerateName(index);
    AttachToSlot(g_table.items[index], index);
    return index;
}

// Takes back the slot AddSlot made last.
void DropLastSlot()
{
    // Only for a slot whose name has not entered the map: nothing here removes it from there.
    g_table.Empty(g_table.count - 1);
    --g_table.count;
}

void DeleteAll()
{
    g_table.DeleteAll();
    // The map goes with the table, since its keys are the table's name texts.
    g_nameMap.Init();
}

// The match is case-sensitive and only at the start of the text; anything else is taken as a file
// path.
bool IsUrl(const char* path) { return std::strncmp(path, "http://", 7) == 0 || std::strncmp(path, "https://", 8) == 0; }

bool FileFound(const char* path) { return LoadSave_SaveFileExists(path) || File_ExistsInSandbox(path); }

// Only the path's letters are lowered, so the extension must be passed in lower case. "Logo.KXS"
// against ".kxs" compares the last four of eight characters and matches.
bool HasExtension(const char* path, const char* extension)
{
    const size_t n = std::strlen(path), e = std::strlen(extension);
    if (n < e) return false;
    for (size_t i = 0; i < e; ++i) {
        char c = path[n - e + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != extension[i]) return false;
    }
    return true;
}

// A download of the image into the slot; the request goes to the HTTP layer.
void StartDownload(int32_t index, const char* url, int32_t frames, bool precise, bool transparent, bool smooth,
                   bool preload, int32_t xOrigin, int32_t yOrigin)
{
    auto* request = static_cast<SpriteDownload*>(QV_ALLOC(sizeof(SpriteDownload), true));
    // The request gets its own copy of the URL, as it can outlive the caller's text;
    // Sprite_FreeDownload releases both.
    request->url = String_Duplicate(url);
    request->index = index;
    request->frames = frames;
    request->xOrigin = xOrigin;
    request->yOrigin = yOrigin;
    // Precise and smooth together give 1 | 4 = 5. Sprite_AsyncLoaded tests the same bits, so the
    // two must change together.
    request->flags = (precise ? 1u : 0u) | (transparent ? 2u : 0u) | (smooth ? 4u : 0u) | (preload ? 8u : 0u);
    // Without the HTTP layer's hook no download starts and the sprite stays empty.
    if (g_SpriteHooks.startDownload == nullptr || !g_SpriteHooks.startDownload(request)) Sprite_FreeDownload(request);
}

}  // namespace

// Finishes a download begun by StartDownload. The result tells only whether data arrived: a 404
// with a body returns 0 although the sprite is left as it was, and an empty answer returns -1.
int32_t Sprite_AsyncLoaded(const SpriteDownload& request, int32_t httpStatus, const uint8_t* data, int64_t size)
{
    const bool received = data != nullptr && size > 0;
    // Looked up again by index, since the sprite may have been deleted while the download ran;
    // then the data is dropped.
    CSprite* sprite = Sprite_Data(request.index);
    if (httpStatus == 200 && received && sprite != nullptr) {
        const bool transparent = (request.flags & 2u) != 0;
        if (!sprite->LoadFromImageData(data, size, false, request.frames, (request.flags & 1u) != 0, transparent,
                                       (request.flags & 4u) != 0, request.xOrigin, request.yOrigin, !transparent))
            DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", request.url != nullptr ? request.url : "");
        // Done after a failed decode too, so the sprite stays tied to its slot and instances drop
        // boxes worked out from the earlier image.
        AttachToSlot(sprite, request.index);
        Sprite_InvalidateInstanceBBoxes(request.index);
    }
    return received ? 0 : -1;
}

namespace {

// On false the box is left unwritten, so the caller must test the result before reading it.
bool CollisionBox(int32_t index, SpriteCollisionBox* box)
{
    const CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return false;
    *box = SpriteCollisionBox{sprite->bboxLeft, sprite->bboxTop, sprite->bboxRight, sprite->bboxBottom,
                              sprite->xOrigin, sprite->yOrigin};
    return true;
}

int32_t FrameCount(int32_t index)
{
    const CSprite* sprite = Sprite_Data(index);
    return sprite != nullptr ? sprite->frameCount : -1;
}

bool Size(int32_t index, int32_t* width, int32_t* height)
{
    const CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return false;
    *width = sprite->width;
    *height = sprite->height;
    return true;
}

bool IsSkeletal(int32_t index)
{
    const CSprite* sprite = Sprite_Data(index);
    return sprite != nullptr && sprite->kind == kSpriteKindSkeleton;
}

bool CollisionShape(int32_t index, int32_t* kind, int32_t* frames)
{
    const CSprite* sprite = Sprite_Data(index);
    // Precise wins over the rotated box when both are set, and the plain box is what remains.
    if (sprite == nullptr) return false;
    *kind = sprite->precise ? SPRITE_COLLISION_PRECISE : sprite->rotatedRect ? SPRITE_COLLISION_ROTATED_BOX : SPRITE_COLLISION_BOX;
    *frames = sprite->frameCount;
    return true;
}

SpriteRect RectOf(const SpriteBox& b) { return SpriteRect{b.left, b.top, b.right, b.bottom}; }

// A missing sprite counts as no hit, here and in the other precise tests. The placement supplies
// the frame, box, position, scale and angle, so the sprite's own state does not decide where it
// stands.
bool PrecisePoint(int32_t index, const SpritePlacement& at, int32_t px, int32_t py)
{
    CSprite* sprite = Sprite_Data(index);
    return sprite != nullptr && sprite->PreciseTestPoint(at.frame, RectOf(at.box), at.x, at.y, at.xscale, at.yscale, at.angle, px, py);
}

bool PreciseRectangle(int32_t index, const SpritePlacement& at, const SpriteBox& rect)
{
    CSprite* sprite = Sprite_Data(index);
    return sprite != nullptr &&
           sprite->PreciseTestRect(at.frame, RectOf(at.box), at.x, at.y, at.xscale, at.yscale, at.angle, RectOf(rect));
}

bool PreciseEllipse(int32_t index, const SpritePlacement& at, const SpriteBox& rect)
{
    CSprite* sprite = Sprite_Data(index);
    return sprite != nullptr &&
           sprite->PreciseTestEllipse(at.frame, RectOf(at.box), at.x, at.y, at.xscale, at.yscale, at.angle, RectOf(rect));
}

bool PreciseLine(int32_t index, const SpritePlacement& at, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    CSprite* sprite = Sprite_Data(index);
    return sprite != nullptr &&
           sprite->PreciseTestLine(at.frame, RectOf(at.box), at.x, at.y, at.xscale, at.yscale, at.angle, x1, y1, x2, y2);
}

bool PreciseCollision(int32_t index, const SpritePlacement& at, int32_t otherIndex, const SpritePlacement& o)
{
    CSprite* sprite = Sprite_Data(index);
    CSprite* other = Sprite_Data(otherIndex);
    // Both sprites must exist; the first one runs the test and gets the second with its own
    // placement.
    return sprite != nullptr && other != nullptr &&
           sprite->PreciseCollision(at.frame, RectOf(at.box), at.x, at.y, at.xscale, at.yscale, at.angle, other, o.frame,
                                    RectOf(o.box), o.x, o.y, o.xscale, o.yscale, o.angle);
}

}  // namespace

// The frames track of a sprite's own sequence is the sequences' to answer (they fill it).
void Sprite_InstallServices()
{
    // Runs first, so a service set in both places ends up as the one assigned below.
    Skeleton_InstallServices();
    g_SpriteServices.collisionShape = CollisionShape;
    g_SpriteServices.precisePoint = PrecisePoint;
    g_SpriteServices.preciseRectangle = PreciseRectangle;
    g_SpriteServices.preciseEllipse = PreciseEllipse;
    g_SpriteServices.preciseLine = PreciseLine;
    g_SpriteServices.preciseCollision = PreciseCollision;
    g_SpriteServices.collisionBox = CollisionBox;
    g_SpriteServices.frameCount = FrameCount;
    g_SpriteServices.isSkeletal = IsSkeletal;
    g_SpriteServices.size = Size;
}

// Answers 0 for a missing sprite, one that is not skeletal and one without its skeleton, so
// callers can loop over the pages without further tests.
int32_t Sprite_AtlasPageCount(int32_t index)
{
    const CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr || sprite->kind != kSpriteKindSkeleton || sprite->skeleton == nullptr) return 0;
    return sprite->skeleton->GetAtlasPageCount();
}

int32_t Sprite_AtlasPageTexture(int32_t index, int32_t page)
{
    // The count is above 0 only when the sprite and its skeleton exist, so passing this test is
    // what lets the next line dereference both.
    if (page < 0 || page >= Sprite_AtlasPageCount(index)) return -1;
    return Sprite_Data(index)->skeleton->GetAtlasTexture(page);
}

void Sprite_InvalidateInstanceBBoxes(int32_t index)
{
    // The hook replaces the walk below rather than adding to it.
    if (g_SpriteHooks.invalidateInstanceBBoxes != nullptr) {
        g_SpriteHooks.invalidateInstanceBBoxes(index);
        return;
    }
    // Without the hook, the instances in the id map that show this sprite are marked, and the
    // others keep their boxes.
    Instance_IdMap().ForEach([index](int32_t, CInstance* instance) {
        if (instance != nullptr && instance->sprite_index == index) instance->m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
    });
}

void Sprite_FreeDownload(SpriteDownload* request)
{
    if (request == nullptr) return;
    // The URL goes first, as its pointer is read from the request.
    QV_FREE(request->url);
    QV_FREE(request);
}

bool Sprite_Load(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize)
{
    // Old keys point at names of the previous table, so the map is emptied before the list is
    // read.
    g_nameMap.Init();
    const bool layerMode = GR_D3D_LayerMode();
    const bool loaded = g_table.LoadList(body, size, image, imageSize, [layerMode](DataReader& file, uint32_t offset) {
        auto* sprite = new CSprite;
        if (sprite->LoadFromChunk(file, offset, layerMode)) return sprite;
        // A sprite that fails to read is freed here and null is returned for it, which is why the
        // loop below skips null items.
        delete sprite;
        return static_cast<CSprite*>(nullptr);
    });
    // Runs even when the list reports failure, so the sprites that did load get their map entries,
    // index and name.
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (g_table.items[i] == nullptr) continue;
        InsertName(i);
        AttachToSlot(g_table.items[i], i);
        const CSprite* sprite = g_table.items[i];
        // An invalid skeleton is reported and counted, but its sprite stays in the table.
        if (sprite->kind == kSpriteKindSkeleton && sprite->skeleton != nullptr && !sprite->skeleton->IsValid())
            Spine_ReportError(g_table.Name(i), sprite->skeleton->LastError().c_str());
    }
    return loaded;
}

void Sprite_FreeAll() { DeleteAll(); }

void Sprite_Shutdown()
{
    g_table.Free();
    g_nameMap.Init();
}

void Sprite_InitTextures()
{
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (g_table.items[i] == nullptr) continue;
        // The textures are made before the frame entries, the same order as in Sprite_Duplicate.
        g_table.items[i]->CreateTextures();
        g_table.items[i]->BuildFrameEntries();
    }
}

CSprite* Sprite_Data(int32_t index) { return g_table.Data(index); }
bool Sprite_Exists(int32_t index) { return Sprite_Data(index) != nullptr; }
const char* Sprite_Name(int32_t index) { return g_table.Name(index); }
// Counts slots, including those without a sprite, so an index below it still needs Sprite_Exists.
int32_t Sprite_Number() { return g_table.count; }

// Answers -1 for a null or unknown name. With a shared name the answer is the one index the map
// holds.
int32_t Sprite_Find(const char* name)
{
    if (name == nullptr) return -1;
    const int32_t* index = g_nameMap.Find(name);
    return index != nullptr ? *index : -1;
}

int32_t Sprite_Count() { return g_table.CountUsed(); }

int32_t Sprite_Add(const char* path, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin)
{
    if (path == nullptr) return -1;
    // The slot is taken before the path is examined, so each failure after this point has to give
    // it back.
    const int32_t index = AddSlot();
    CSprite* sprite = g_table.items[index];
    if (IsUrl(path)) {
        StartDownload(index, path, frames, precise, transparent, smooth, preload, xOrigin, yOrigin);
        // The name enters the map at once, so the sprite can be found by name while it is still
        // empty and its image is on the way.
        InsertName(index);
        return index;
    }
    // The slot goes again unless the sprite loads, also when a decoder's runtime error passes.
    struct NewSlot {
        bool keep = false;
        ~NewSlot()
        {
            if (!keep) DropLastSlot();
        }
    } slot;
    // Returning here runs the guard's destructor, which drops the new slot.
    if (!FileFound(path)) return -1;
    // A ".kxs" file takes only the origin; the frame count and the other options apply to the
    // image branch.
    const bool loaded = HasExtension(path, ".kxs")
                            ? sprite->LoadVectorFile(path, xOrigin, yOrigin)
                            : sprite->LoadFromFile(path, frames, precise, transparent, smooth, preload, xOrigin,
                                                   yOrigin, !transparent);
    if (!loaded) return -1;
    // From here on the guard leaves the slot alone, and only now may the name enter the map.
    slot.keep = true;
    AttachToSlot(sprite, index);
    InsertName(index);
    return index;
}

// Returns true only when a file loaded at once. For a URL the result is false although the
// download may have started, and the sprite keeps its present image until data arrives.
bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin)
{
    if (index < 0 || index >= g_table.count || path == nullptr) return false;
    const bool url = IsUrl(path);
    // Tested before the slot is touched, so a missing file leaves the old sprite unchanged.
    if (!url && !FileFound(path)) return false;
    // A slot emptied by Sprite_Delete can be filled again this way, with a generated name if it
    // has none.
    if (g_table.items[index] == nullptr) g_table.items[index] = new CSprite;
    if (g_table.names[index] == nullptr) GenerateName(index);
    CSprite* sprite = g_table.items[index];
    AttachToSlot(sprite, index);
    if (url) {
        StartDownload(index, path, frames, precise, transparent, smooth, preload, xOrigin, yOrigin);
        InsertName(index);
        return false;
    }
    const bool loaded =
        sprite->LoadFromFile(path, frames, precise, transparent, smooth, preload, xOrigin, yOrigin, !transparent);
    AttachToSlot(sprite, index);
    InsertName(index);
    // The new image may have another size, so boxes of instances that show the sprite are out of
    // date.
    Sprite_InvalidateInstanceBBoxes(index);
    return loaded;
}

int32_t Sprite_CreateEmpty()
{
    const int32_t index = AddSlot();
    InsertName(index);
    return index;
}

int32_t Sprite_Duplicate(int32_t index)
{
    // The pointer stays good across AddSlot because the table holds pointers to sprites: growing
    // it moves those, not the sprites.
    const CSprite* source = Sprite_Data(index);
    if (source == nullptr) return -1;
    const int32_t copyIndex = AddSlot();
    CSprite* copy = g_table.items[copyIndex];
    copy->Assign(source);
    // Applies to a copy without bitmaps whose frames could be read back; it then gets textures and
    // entries of its own. Otherwise the copy stays as Assign left it.
    if (copy->bitmapCount == 0 && copy->ReadBackFrames()) {
        // The page may hold the frames scaled down: the copy's entries get the full size back.
        const int32_t n = copy->frameCount;
        // Asks for at least one element, so a sprite without frames does not request zero bytes.
        int32_t* scale = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(n > 0 ? n : 1), false));
        for (int32_t f = 0; f < n; ++f) {
            const TPageEntry* e = copy->frames != nullptr ? copy->frames[f] : nullptr;
            // The factors must be taken before the old entries are let go. A crop width of 128
            // stored at width 64 gives 2; 50 at 64 divides to 0 and is raised to 1.
            scale[f] = e != nullptr && e->width > 0 ? e->cropWidth / e->width : 1;
            if (scale[f] < 1) scale[f] = 1;
        }
        // Frees the array of entry pointers, not the entries, which the source sprite may still
        // use.
        QV_FREE(copy->frames);
        copy->frames = nullptr;
        copy->ownsFrames = false;
        copy->CreateTextures();
        copy->BuildFrameEntries();
        // Bounded by both counts: the factors cover n frames, while the new entries number
        // ownedFrameCount.
        for (int32_t f = 0; f < n && f < copy->ownedFrameCount; ++f) {
            TPageEntry* e = copy->frames[f];
            // With factor 2 a new entry of 64 gets its crop and original width back to 128, while
            // its area on the texture stays 64. The width's factor serves the heights too.
            e->cropWidth = static_cast<int16_t>(e->cropWidth * scale[f]);
            e->cropHeight = static_cast<int16_t>(e->cropHeight * scale[f]);
            e->originalWidth = static_cast<int16_t>(e->originalWidth * scale[f]);
            e->originalHeight = static_cast<int16_t>(e->originalHeight * scale[f]);
        }
        QV_FREE(scale);
    }
    AttachToSlot(copy, copyIndex);
    InsertName(copyIndex);
    return copyIndex;
}

bool Sprite_Assign(int32_t destination, int32_t source)
{
    const CSprite* from = Sprite_Data(source);
    // The destination may be an empty slot but must already lie below the count; this function
    // does not grow the table.
    if (from == nullptr || destination < 0 || destination >= g_table.count) return false;
    if (g_table.items[destination] == nullptr) g_table.items[destination] = new CSprite;
    if (g_table.names[destination] == nullptr) GenerateName(destination);
    // Copying a sprite onto itself is skipped. The source exists at this point, so no new sprite
    // was made above in that case.
    if (destination == source) return true;
    g_table.items[destination]->Assign(from);
    AttachToSlot(g_table.items[destination], destination);
    InsertName(destination);
    return true;
}

bool Sprite_Delete(int32_t index)
{
    if (Sprite_Data(index) == nullptr) return false;
    // Must come before the slot is emptied, since the lookup reads the name from the table.
    RemoveName(index);
    g_table.items[index]->Reset();
    // The count is not lowered, so the other sprites keep their indices.
    g_table.Empty(index);
    return true;
}
