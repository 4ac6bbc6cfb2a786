// The resource group: its registration, and the sprite, texture, texture-group and font
// built-ins over the sprite and font tables.
#include <cstdio>
#include <cstring>
#include <vector>

#include "builtins/BuiltinSupport.h"
#include "builtins/Builtins.h"
#include "builtins/GameHooks.h"
#include "builtins/ResourceHandlers.h"
#include "gfx/Bitmap.h"
#include "gfx/Surfaces.h"
#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "render/RenderBackend.h"
#include "render/TextureD3D.h"
#include "sequence/SequenceObjects.h"
#include "sprite/Sprites.h"
#include "value/Array.h"
#include "vm/RuntimeError.h"

namespace {

// ---- sprites ----

// A switch argument: an integer above 0.
bool Switch(RValue* args, int32_t argc, int32_t i) { return Arg_GetInt32(args, argc, i) > 0; }

// Null when the first argument names no sprite, so each handler has to test it before use.
CSprite* SpriteArg(RValue* args, int32_t argc) { return Sprite_Data(Arg_GetInt32(args, argc, 0)); }

void F_SpriteName(BUILTIN_ARGS) { Result_Text(result, Sprite_Name(ARG_INT(0))); }

void F_SpriteExists(BUILTIN_ARGS) { Result_Real(result, Sprite_Exists(ARG_INT(0)) ? 1 : 0); }

// Chosen at compile time, so each getter name in the registration table gets its own handler out
// of one template.
enum class SpriteField { Number, Width, Height, XOffset, YOffset, BBoxMode, BBoxLeft, BBoxRight, BBoxTop, BBoxBottom };

// The numeric getters: -1 for a missing sprite.
template <SpriteField F>
void F_SpriteGetter(BUILTIN_ARGS)
{
    const CSprite* s = SpriteArg(args, argc);
    if (s == nullptr) {
        Result_Real(result, -1);
        return;
    }
    int32_t value = 0;
    switch (F) {
    case SpriteField::Number: value = s->frameCount; break;
    case SpriteField::Width: value = s->width; break;
    case SpriteField::Height: value = s->height; break;
    case SpriteField::XOffset: value = s->xOrigin; break;
    case SpriteField::YOffset: value = s->yOrigin; break;
    case SpriteField::BBoxMode: value = s->bboxMode; break;
    case SpriteField::BBoxLeft: value = s->bboxLeft; break;
    case SpriteField::BBoxRight: value = s->bboxRight; break;
    case SpriteField::BBoxTop: value = s->bboxTop; break;
    case SpriteField::BBoxBottom: value = s->bboxBottom; break;
    }
    Result_Real(result, value);
}

// The result is 0 whatever the arguments are.
void F_SpriteGetTpe(BUILTIN_ARGS) { Result_Real(result, 0); }

// Type picks between the two built-ins: true reads the speed's type, false the speed itself.
template <bool Type>
void F_SpriteGetSpeed(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    const CSprite* s = Sprite_Data(index);
    if (s == nullptr) {
        // A missing sprite gives a console line and -1, not a script error, so the game runs on.
        DebugConsole->Output("Sprite id %d not found\n", index);
        Result_Real(result, -1);
        return;
    }
    // A sprite that carries its own sequence plays at that sequence's speed.
    if (const CSequence* own = s->sequence) {
        Result_Real(result, Type ? own->m_speedType : own->m_playbackSpeed);
        return;
    }
    Result_Real(result, Type ? s->playbackSpeedType : s->playbackSpeed);
}

void F_SpriteSetSpeed(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    const float speed = ARG_FLOAT(1);
    const int32_t type = ARG_INT(2);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) {
        DebugConsole->Output("Sprite id %d not found\n", index);
        return;
    }
    s->playbackSpeed = speed;
    s->playbackSpeedType = type;
    // F_SpriteGetSpeed prefers the sequence's values when there is a sequence, so both places must
    // be written; otherwise such a sprite would go on reporting its old speed.
    if (CSequence* own = s->sequence) {
        own->m_playbackSpeed = speed;
        own->m_speedType = type;
    }
}

void F_SpriteSetOffset(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    const int32_t x = ARG_INT(1), y = ARG_INT(2);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    s->xOrigin = x;
    s->yOrigin = y;
    // Instance boxes depend on the sprite's origin, so the stored ones are invalidated, and only
    // after the new origin is in place.
    Sprite_InvalidateInstanceBBoxes(index);
}

void F_SpriteSetBBoxMode(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    const int32_t mode = ARG_INT(1);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    // The sprite applies the mode itself, which may change its box; the instances' boxes are
    // invalidated afterwards for that reason.
    s->SetBBoxMode(mode);
    Sprite_InvalidateInstanceBBoxes(index);
}

void F_SpriteSetBBox(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    // The four numbers are passed on in the order the script gave them.
    const SpriteRect rect{ARG_INT(1), ARG_INT(2), ARG_INT(3), ARG_INT(4)};
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    s->SetBBox(rect);
    Sprite_InvalidateInstanceBBoxes(index);
}

// Arguments: the sprite, whether frames get separate masks, the box mode, four numbers for the
// rectangle, the shape and the tolerance. The rectangle goes to the mask builder as given,
// whatever the mode is.
void F_SpriteCollisionMask(BUILTIN_ARGS)
{
    CSprite* s = SpriteArg(args, argc);
    const bool separate = ARG_BOOL(1);
    const int32_t mode = ARG_INT(2);
    const SpriteRect rect{ARG_INT(3), ARG_INT(4), ARG_INT(5), ARG_INT(6)};
    const int32_t shape = ARG_INT(7), tolerance = ARG_INT(8);
    // A sprite without frames has nothing to build a mask from and is left as it was, its precise
    // flag included.
    if (s == nullptr || s->frameCount <= 0) return;
    if (s->kind == kSpriteKindVector) {
        VM_Error("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    // The masks made are what precise tests read, whatever their shape.
    s->precise = true;
    // The sprite compares the tolerance in the alpha byte itself.
    s->BuildCollisionMask(separate, mode, &rect, shape, tolerance);
    // The masks may give the sprite another box.
    Sprite_InvalidateInstanceBBoxes(s->index);
}

// The first sprite is changed, the second only read. A missing sprite on either side ends the call
// silently.
void F_SpriteSetAlphaFromSprite(BUILTIN_ARGS)
{
    CSprite* destination = SpriteArg(args, argc);
    const CSprite* source = Sprite_Data(ARG_INT(1));
    if (destination == nullptr || source == nullptr) return;
    // The destination is tested first, so when both are vector sprites the error speaks of the one
    // to be changed.
    if (destination->kind == kSpriteKindVector) {
        VM_Error("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    } else if (source->kind == kSpriteKindVector) {
        VM_Error("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a vector sprite");
    } else {
        destination->SetAlphaFromSprite(source);
    }
}

// Serves the cache-size names of both sprites and fonts: it ignores its arguments, changes nothing
// and gives 0.
void F_CacheSize(BUILTIN_ARGS) { Result_Real(result, 0); }

// sprite_add(file, n, s1, s2, x, y) or (file, n, s1, s2, s3, s4, x, y).
void F_SpriteAdd(BUILTIN_ARGS)
{
    const char* path = ARG_TEXT(0);
    const int32_t frames = ARG_INT(1);
    int32_t index;
    // The number of values passed selects the form, not the registered count. Eight or more means
    // four switches and an origin at 6 and 7.
    if (argc >= 8) {
        index = Sprite_Add(path, frames, Switch(args, argc, 2), Switch(args, argc, 3), Switch(args, argc, 4),
                           Switch(args, argc, 5), ARG_INT(6), ARG_INT(7));
    } else {
        // The short form fills the two middle switches and sets the outer ones to false. A call
        // with 4 frames, switches 1 and 0 and origin 8, 8 therefore passes false, true, false,
        // false, 8, 8.
        index = Sprite_Add(path, frames, false, Switch(args, argc, 2), Switch(args, argc, 3), false, ARG_INT(4), ARG_INT(5));
    }
    Result_Real(result, index);
}

// sprite_replace(sprite, file, n, s1, s2, x, y) or with four switches.
void F_SpriteReplace(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    const char* path = ARG_TEXT(1);
    const int32_t frames = ARG_INT(2);
    // Results differ by cause: -1 when the sprite does not exist, 0 when the replacement fails, 1
    // when it is done.
    if (!Sprite_Exists(index)) {
        Result_Real(result, -1);
        return;
    }
    bool replaced;
    if (argc >= 9) {
        replaced = Sprite_Replace(index, path, frames, Switch(args, argc, 3), Switch(args, argc, 4), Switch(args, argc, 5),
                                  Switch(args, argc, 6), ARG_INT(7), ARG_INT(8));
    } else {
        // Here the two outer switches of the short form are true, where sprite_add sets them to
        // false.
        replaced = Sprite_Replace(index, path, frames, true, Switch(args, argc, 3), Switch(args, argc, 4), true, ARG_INT(5), ARG_INT(6));
    }
    Result_Real(result, replaced ? 1 : 0);
}

// One grabbed bitmap as the loader the sprite's frame routines read; the loader owns it.
class GrabbedImage final : public IBitmapLoader {
public:
    // Takes over the bitmap, which the destructor deletes. Null is allowed and stands for a grab
    // that gave nothing.
    explicit GrabbedImage(TBitmap* bitmap) : m_bitmap(bitmap) {}
    ~GrabbedImage() override { delete m_bitmap; }
    // A copy would delete the same bitmap a second time, so copying is ruled out.
    GrabbedImage(const GrabbedImage&) = delete;
    GrabbedImage& operator=(const GrabbedImage&) = delete;
    bool IsFrameSequence() override { return false; }
    // Either 0 or 1; callers use 0 to learn that there is no image.
    int32_t GetCount() override { return m_bitmap != nullptr ? 1 : 0; }
    // Each call makes a new copy that this object does not keep track of, so it belongs to the
    // caller. The original stays here and can be asked for again.
    TBitmap* GetBitmap(int32_t index) override
    {
        if (index != 0 || m_bitmap == nullptr) return nullptr;
        TBitmap* copy = TBitmap_Create();
        copy->Assign(m_bitmap);
        return copy;
    }

private:
    // Owned, and may be null.
    TBitmap* m_bitmap;
};

// The rectangle of a surface from argument first on: surface, x, y, width, height.
GrabbedImage SurfaceRect(RValue* args, int32_t argc, int32_t first)
{
    // The handlers put the surface at different places: first is 0 when a sprite is created, and 1
    // when a frame is added, because the sprite itself comes before the surface there.
    const int32_t surface = Arg_GetInt32(args, argc, first);
    const int32_t x = Arg_GetInt32(args, argc, first + 1), y = Arg_GetInt32(args, argc, first + 2);
    const int32_t w = Arg_GetInt32(args, argc, first + 3), h = Arg_GetInt32(args, argc, first + 4);
    // The object is built straight in the caller's variable. Returning a named local instead would
    // not compile, as the class can be neither copied nor moved.
    return GrabbedImage(GR_Surface_GrabBitmap(surface, x, y, w, h));
}

void F_SpriteCreateFromSurface(BUILTIN_ARGS)
{
    GrabbedImage image = SurfaceRect(args, argc, 0);
    bool precise, transparent, smooth, preload, keepAlpha;
    int32_t xOrigin, yOrigin;
    // Values 0 to 4 are the surface rectangle in both forms. The long form has four switches at 5
    // to 8 and the origin at 9 and 10; the short form has two switches at 5 and 6 and the origin
    // at 7 and 8.
    if (argc >= 11) {
        precise = Switch(args, argc, 5);
        transparent = Switch(args, argc, 6);
        smooth = Switch(args, argc, 7);
        preload = Switch(args, argc, 8);
        xOrigin = ARG_INT(9);
        yOrigin = ARG_INT(10);
        keepAlpha = true;
    } else {
        precise = true;
        transparent = Switch(args, argc, 5);
        smooth = Switch(args, argc, 6);
        preload = false;
        xOrigin = ARG_INT(7);
        yOrigin = ARG_INT(8);
        // In the short form alpha is kept only when the transparent switch is off, while the long
        // form always keeps it.
        keepAlpha = !transparent;
    }
    // The new sprite is the result even when the rectangle cannot be read.
    const int32_t index = Sprite_CreateEmpty();
    Result_Real(result, index);
    // Without a grabbed bitmap the sprite stays empty, but its index is still valid for the script
    // to use or delete.
    if (image.GetCount() > 0) Sprite_Data(index)->CreateFromImage(&image, precise, transparent, smooth, preload, xOrigin, yOrigin, keepAlpha);
}

void F_SpriteAddFromSurface(BUILTIN_ARGS)
{
    CSprite* s = SpriteArg(args, argc);
    // These follow the sprite at 0 and the surface rectangle at 1 to 5.
    const bool transparent = Switch(args, argc, 6), smooth = Switch(args, argc, 7);
    if (s == nullptr) return;
    if (s->kind == kSpriteKindVector) {
        VM_Error("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // Frames of the game data live on its texture pages, not in bitmaps of the sprite's own.
    if (s->frameCount > 0 && s->bitmapCount == 0) {
        VM_Error("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    // Grabbed only after all the refusals, so a call that is turned down does not read the
    // surface.
    GrabbedImage image = SurfaceRect(args, argc, 1);
    // The last argument keeps alpha exactly when transparent is off, as in the short form of
    // F_SpriteCreateFromSurface.
    s->AddFrame(&image, transparent, smooth, !transparent);
}

void F_SpriteDelete(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    // A missing sprite gives -1 and no error; otherwise 1 or 0 tells whether the deletion went
    // through.
    Result_Real(result, !Sprite_Exists(index) ? -1 : Sprite_Delete(index) ? 1 : 0);
}

void F_SpriteDuplicate(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    const CSprite* s = Sprite_Data(index);
    // Stands for a missing sprite and for both refused kinds; a duplicate's index replaces it.
    Result_Real(result, -1);
    if (s == nullptr) return;
    if (s->kind == kSpriteKindVector) {
        VM_Error("sprite_duplicate: not supported for vector sprites");
    } else if (s->kind == kSpriteKindSkeleton) {
        VM_Error("sprite_duplicate: not supported for skeleton based sprites");
    } else {
        Result_Real(result, Sprite_Duplicate(index));
    }
}

// The texts with which sprite_assign and sprite_merge refuse a pair of sprites.
struct SpritePairTexts {
    // Used when either sprite does not exist; the other four each name one side and one kind.
    const char* missing;
    const char* vectorDestination;
    const char* vectorSource;
    const char* skeletonDestination;
    const char* skeletonSource;
};

// The texts are matched to the fields by position, so a reordering of SpritePairTexts has to be
// repeated in this table and in the one below, or errors would name the wrong side.
constexpr SpritePairTexts kAssignTexts = {
    "Cannot assign to or from non-existing sprite",
    "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite",
    "sprite_assign: not supported for vector sprites - source sprite is a vector sprite",
    "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite",
    "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite",
};
constexpr SpritePairTexts kMergeTexts = {
    "Cannot merge to or from non-existing sprite",
    "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite",
    "sprite_merge: not supported for vector sprites - source sprite is a vector sprite",
    "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite",
    "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite",
};

// Missing, vector or skeleton sprites on either side are refused; false after the error.
bool SpritePairAllowed(const SpritePairTexts& texts, const CSprite* destination, const CSprite* source)
{
    // The first match decides: a vector destination with a skeleton source is refused for its
    // destination. The null test has to stay in front, as the later ones read both sprites.
    const char* refusal = nullptr;
    if (destination == nullptr || source == nullptr) refusal = texts.missing;
    else if (destination->kind == kSpriteKindVector) refusal = texts.vectorDestination;
    else if (source->kind == kSpriteKindVector) refusal = texts.vectorSource;
    else if (destination->kind == kSpriteKindSkeleton) refusal = texts.skeletonDestination;
    else if (source->kind == kSpriteKindSkeleton) refusal = texts.skeletonSource;
    if (refusal == nullptr) return true;
    // The text is passed as data through %s and not as the format.
    VM_Error("%s", refusal);
    return false;
}

void F_SpriteAssign(BUILTIN_ARGS)
{
    const int32_t destination = ARG_INT(0), source = ARG_INT(1);
    // The check has already raised the error when it returns false, so nothing more is reported
    // here.
    if (!SpritePairAllowed(kAssignTexts, Sprite_Data(destination), Sprite_Data(source))) return;
    if (!Sprite_Assign(destination, source)) VM_Error("Error assigning a sprite.");
}

void F_SpriteMerge(BUILTIN_ARGS)
{
    CSprite* destination = SpriteArg(args, argc);
    const CSprite* source = Sprite_Data(ARG_INT(1));
    if (!SpritePairAllowed(kMergeTexts, destination, source)) return;
    // Only the destination changes; the source is read through a const pointer.
    destination->Merge(source);
}

// Pixels of a frame bitmap as the PNG writer takes them (bytes red, green, blue, alpha); the
// pixel words hold them in that order in memory.
const uint8_t* FrameBytes(const CBitmap32* bitmap) { return reinterpret_cast<const uint8_t*>(bitmap->GetData().pixels); }

// Gives null for a frame out of range, an empty slot or a bitmap that is not valid, so callers
// need one test.
const CBitmap32* FrameBitmap(const CSprite* s, int32_t frame)
{
    // Checked against the number of bitmaps and not of frames: a sprite can have frames on texture
    // pages and no bitmaps at all.
    if (frame < 0 || frame >= s->bitmapCount) return nullptr;
    const CBitmap32* b = s->bitmaps[frame];
    return b != nullptr && b->IsValid() ? b : nullptr;
}

void F_SpriteSave(BUILTIN_ARGS)
{
    const CSprite* s = SpriteArg(args, argc);
    const int32_t frame = ARG_INT(1);
    const char* path = ARG_TEXT(2);
    if (s == nullptr) return;
    if (s->kind == kSpriteKindVector) {
        VM_Error("sprite_save: not supported for vector sprites");
        return;
    }
    const CBitmap32* b = s->frameCount > 0 ? FrameBitmap(s, frame) : nullptr;
    // The writer is told the sprite's width and height, so a bitmap of another size would be read
    // with the wrong row length or past its end.
    if (b == nullptr || b->GetWidth() != s->width || b->GetHeight() != s->height) {
        DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    write_png_file(path, FrameBytes(b), s->width, s->height);
}

void F_SpriteSaveStrip(BUILTIN_ARGS)
{
    const CSprite* s = SpriteArg(args, argc);
    // Only a real string is taken as the path. Any other value makes the call end without output.
    const char* path = argc > 1 && args[1].Kind() == VALUE_STRING ? ARG_TEXT(1) : nullptr;
    if (s == nullptr || path == nullptr || s->frameCount <= 0) return;
    if (s->kind == kSpriteKindVector) {
        VM_Error("sprite_save_strip: not supported for vector sprites");
        return;
    }
    // Every frame must have its bitmap before the strip is made: the size of a strip of
    // game-data frames is what the file claims, and only bitmaps that exist bound it.
    for (int32_t f = 0; f < s->frameCount; ++f) {
        // The size test matters as much as the bitmap itself, since the copy below steps through
        // each frame with the sprite's own width and height.
        const CBitmap32* b = FrameBitmap(s, f);
        if (b == nullptr || b->GetWidth() != s->width || b->GetHeight() != s->height) {
            DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
    }
    // Multiplied in 64 bits, because 100000 frames of width 30000 make 3000000000, more than an
    // int32_t holds. The limit below is 536870911 pixels, which keeps a row of four bytes per
    // pixel within an int.
    const int64_t stripWidth = static_cast<int64_t>(s->frameCount) * s->width;
    // A strip wider than the PNG writer's int cannot be written at all.
    if (stripWidth > INT32_MAX / 4 || s->height <= 0 || s->width <= 0) return;
    const size_t rowWords = static_cast<size_t>(stripWidth), frameWords = static_cast<size_t>(s->width);
    // One word per pixel, row after row over the whole strip, with the frames side by side.
    std::vector<uint32_t> strip(rowWords * static_cast<size_t>(s->height), 0xFF000000u);
    for (int32_t f = 0; f < s->frameCount; ++f) {
        // Each row of a frame is copied to its column range in the strip. With 3 frames of width
        // 32 a strip row has 96 words, so row 1 of frame 2 starts at 1 * 96 + 2 * 32 = 160 and is
        // read from word 32 of its bitmap.
        const uint32_t* pixels = s->bitmaps[f]->GetData().pixels;
        for (int32_t y = 0; y < s->height; ++y)
            std::memcpy(&strip[static_cast<size_t>(y) * rowWords + static_cast<size_t>(f) * frameWords],
                        pixels + static_cast<size_t>(y) * frameWords, sizeof(uint32_t) * frameWords);
    }
    write_png_file(path, reinterpret_cast<const uint8_t*>(strip.data()), static_cast<int>(stripWidth), s->height);
}

// ---- texture residency ----

// False when the id names no texture.
bool TextureResidency(int32_t id, bool flush)
{
    // The id is checked before its entry is fetched, and an entry without a texture counts as
    // missing too.
    TextureEntry* entry = GR_Texture_Exists(id) ? GR_Texture_GetEntry(id) : nullptr;
    if (entry == nullptr || entry->texture == nullptr) return false;
    if (flush) {
        GR_D3D_FlushTexture(entry->texture);
    } else {
        GR_D3D_PrefetchTexture(entry->texture);
    }
    return true;
}

// How a sprite's outcome steers its callers: after Done and Missing the result can still become 0
// and a multi call goes on, while Stop leaves -1 and ends it. Vector and skeleton sprites give
// Stop.
enum class Residency { Done, Missing, Stop };

// One sprite made resident or released, with the console lines of the built-in's name.
Residency SpriteResidency(const char* name, int32_t index, bool flush)
{
    const CSprite* s = Sprite_Data(index);
    if (s == nullptr) {
        DebugConsole->Output("%s: Sprite id %d not found\n", name, index);
        return Residency::Missing;
    }
    if (s->kind == kSpriteKindVector) {
        DebugConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", name, index);
        return Residency::Stop;
    }
    if (s->kind == kSpriteKindSkeleton) {
        if (s->skeleton == nullptr) {
            DebugConsole->Output("%s: spine sprite does not have skeleton (sprite id %d)\n", name, index);
            return Residency::Stop;
        }
        // A skeleton draws from its atlas pages and not from frames of its own, so the pages are
        // what is loaded or released. A bad page is reported and the loop continues with the next.
        for (int32_t page = 0; page < Sprite_AtlasPageCount(index); ++page)
            if (!TextureResidency(Sprite_AtlasPageTexture(index, page), flush))
                DebugConsole->Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", name, index);
        return Residency::Stop;
    }
    for (int32_t f = 0; f < s->frameCount; ++f) {
        // The texture comes from the entry when the frame has one, otherwise from the plain id. A
        // frame without a valid texture is passed over silently, as the return value is not looked
        // at.
        const SpriteTextureRef texture = s->GetTexture(f);
        TextureResidency(texture.entry != nullptr ? texture.entry->texture : texture.id, flush);
    }
    return Residency::Done;
}

template <bool Flush>
void F_SpriteResidency(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    Result_Real(result, -1);
    // Runs before any texture is released, and only in the flush form; prefetching leaves it out.
    if (Flush) GR_D3D_Flush();
    const Residency r = SpriteResidency(Flush ? "sprite_flush" : "sprite_prefetch", index, Flush);
    // A sprite that was not found also gives 0; the console line is the only sign of it.
    if (r != Residency::Stop) Result_Real(result, 0);
}

// Handles each element as the single form does, but under one name for the console and with one
// result for the whole array.
template <bool Flush>
void F_SpriteResidencyMulti(BUILTIN_ARGS)
{
    const char* name = Flush ? "sprite_flush_multi" : "sprite_prefetch_multi";
    Result_Real(result, -1);
    if (argc < 1 || args[0].Kind() != VALUE_ARRAY) {
        DebugConsole->Output("%s: parameter should be array of sprite indices\n", name);
        return;
    }
    const RefDynamicArrayOfRValue* a = args[0].pArray;
    // An array that claims elements but has no storage is refused. An empty one passes and gives
    // 0.
    if (a == nullptr || (a->m_Array == nullptr && a->m_length > 0)) {
        DebugConsole->Output("%s: array parameter invalid\n", name);
        return;
    }
    // Once for the whole array, ahead of the loop.
    if (Flush) GR_D3D_Flush();
    // What was done for earlier elements stays done when one stops the loop. For a valid, a
    // missing and a vector sprite, the first is handled, the second logged, and the third ends the
    // call with -1.
    for (int32_t i = 0; i < a->m_length; ++i)
        if (SpriteResidency(name, RValue_ToInt32(&a->m_Array[i]), Flush) == Residency::Stop) return;
    Result_Real(result, 0);
}

// ---- textures and texture groups ----

template <bool Flush>
void F_TextureResidency(BUILTIN_ARGS)
{
    // Nothing below replaces this, so the result is -1 on success as well and tells a script
    // nothing.
    Result_Real(result, -1);
    if (Flush) GR_D3D_Flush();
    // A string names a whole texture group; any other value is read as a single texture id.
    if (argc > 0 && args[0].Kind() == VALUE_STRING) {
        const char* name = ARG_TEXT(0);
        const TextureGroup* group = TextureGroup_FindByName(name);
        if (group == nullptr) {
            DebugConsole->Output(Flush ? "texture_flush(): Texture group %s not found\n" : "texture_prefetch(): Texture group %s not found\n", name);
            return;
        }
        for (int32_t i = 0; i < group->textureCount; ++i) TextureResidency(group->textureIds[i], Flush);
        return;
    }
    TextureResidency(ARG_INT(0), Flush);
}

// Ready means that the texture has its copy on the device; an id that names no texture is simply
// not ready.
bool TextureLoaded(int32_t id)
{
    TextureEntry* entry = GR_Texture_Exists(id) ? GR_Texture_GetEntry(id) : nullptr;
    return entry != nullptr && entry->texture != nullptr && (entry->texture->flags & kTextureHasDeviceCopy) != 0;
}

void F_TextureIsReady(BUILTIN_ARGS)
{
    Result_Real(result, 0);
    if (argc > 0 && args[0].Kind() == VALUE_STRING) {
        const char* name = ARG_TEXT(0);
        const TextureGroup* group = TextureGroup_FindByName(name);
        if (group == nullptr) {
            DebugConsole->Output("texture_is_ready(): Texture group %s not found\n", name);
            return;
        }
        bool ready = true;
        // The group is ready only when every texture is. After the first that is not, the rest are
        // no longer looked up, and a group without textures counts as ready.
        for (int32_t i = 0; i < group->textureCount; ++i) ready = ready && TextureLoaded(group->textureIds[i]);
        Result_Real(result, ready ? 1 : 0);
        return;
    }
    Result_Real(result, TextureLoaded(ARG_INT(0)) ? 1 : 0);
}

// Selects at compile time which list of the group F_TextureGroupGet copies, and with it the error
// text.
enum class GroupList { Textures, Sprites, Fonts, Tilesets };

template <GroupList L>
void F_TextureGroupGet(BUILTIN_ARGS)
{
    static constexpr const char* kMessage = L == GroupList::Textures ? "texturegroup_get_textures() - needs the name of the texture group"
                                            : L == GroupList::Sprites ? "texturegroup_get_sprites() - needs the name of the texture group"
                                            : L == GroupList::Fonts   ? "texturegroup_get_fonts() - needs the name of the texture group"
                                                                      : "texturegroup_get_tilesets() - needs the name of the texture group";
    // The array is made first, so a wrong argument count, an unknown group and a failed resize all
    // leave an array as the result.
    RefDynamicArrayOfRValue* list = Result_NewArray(result, 0);
    if (argc != 1) {
        VM_Error("%s", kMessage);
        return;
    }
    const TextureGroup* group = TextureGroup_FindByName(ARG_TEXT(0));
    // An unknown group is not reported here, unlike in the texture_ calls; the script sees an
    // empty array.
    if (group == nullptr) return;
    // Count and id list have to come from the same choice of L, here and in the loop, because the
    // count bounds the reads of that list.
    const int32_t count = L == GroupList::Textures ? group->textureCount
                          : L == GroupList::Sprites ? group->spriteCount
                          : L == GroupList::Fonts   ? group->fontCount
                                                    : group->tilesetCount;
    if (!Array_Resize(list, count)) return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = L == GroupList::Textures ? group->textureIds[i]
                           : L == GroupList::Sprites ? group->spriteIds[i]
                           : L == GroupList::Fonts   ? group->fontIds[i]
                                                     : group->tilesetIds[i];
        RValue_InitReal(&list->m_Array[i], id);
    }
}

void F_TextureDebugMessages(BUILTIN_ARGS)
{
    TextureDebugLevel = ARG_INT(0);
    Result_Real(result, -1);
}

// ---- fonts ----

const CFontQV* FontArg(RValue* args, int32_t argc) { return Font_Data(Arg_GetInt32(args, argc, 0)); }

void F_FontName(BUILTIN_ARGS) { Result_Text(result, Font_Name(ARG_INT(0))); }
void F_FontExists(BUILTIN_ARGS) { Result_Real(result, Font_Exists(ARG_INT(0)) ? 1 : 0); }

void F_FontFaceName(BUILTIN_ARGS)
{
    const CFontQV* f = FontArg(args, argc);
    // A missing font gives an empty text, not an error.
    Result_Text(result, f != nullptr ? f->fontName : "");
}

// The registration table pairs each value with one built-in name, as SpriteField does for sprites.
enum class FontField { Size, Bold, Italic, First, Last };

// Size, bold and italic are 0 for a missing font, first and last -1.
template <FontField F>
void F_FontGetter(BUILTIN_ARGS)
{
    const CFontQV* f = FontArg(args, argc);
    if (f == nullptr) {
        // Both halves are fixed per instantiation: a missing font reads as -1 for the character
        // range and as 0 for the others.
        Result_Real(result, F == FontField::First || F == FontField::Last ? -1 : 0);
        return;
    }
    switch (F) {
    case FontField::Size: Result_Real(result, f->size); break;
    // Reduced to 1 or 0, whatever non-zero value the font stores.
    case FontField::Bold: Result_Real(result, f->bold != 0 ? 1 : 0); break;
    case FontField::Italic: Result_Real(result, f->italic != 0 ? 1 : 0); break;
    case FontField::First: Result_Real(result, f->first); break;
    case FontField::Last: Result_Real(result, f->last); break;
    }
}

void F_FontAddEnableAA(BUILTIN_ARGS) { Font_SetAntialiasing(ARG_BOOL(0)); }
void F_FontAddGetEnableAA(BUILTIN_ARGS) { Result_Real(result, Font_GetAntialiasing() ? 1 : 0); }

void F_FontAdd(BUILTIN_ARGS)
{
    const char* name = ARG_TEXT(0);
    const float size = ARG_FLOAT(1);
    const bool bold = ARG_BOOL(2), italic = ARG_BOOL(3);
    const int32_t first = ARG_INT(4), last = ARG_INT(5);
    // No checks are made here; the result is whatever Font_Add returns.
    Result_Real(result, Font_Add(name, size, bold, italic, first, last));
}

// font_add_sprite (first character) and font_add_sprite_ext (a string of the characters).
template <bool Ext>
void F_FontAddSprite(BUILTIN_ARGS)
{
    // Both forms share these positions and differ only in argument 1, which is a character number
    // in the plain form and a text in the other.
    const int32_t sprite = ARG_INT(0);
    const bool proportional = ARG_BOOL(2);
    const int32_t separation = ARG_INT(3);
    Result_Real(result, -1);
    if (!Sprite_Exists(sprite)) {
        VM_Error("Trying to create font from non-existing sprite.");
        return;
    }
    // Only the chosen branch is evaluated, so argument 1 is never converted to the type that the
    // other form expects.
    const int32_t index = Ext ? Font_AddSpriteExt(sprite, ARG_TEXT(1), proportional, separation)
                              : Font_AddSprite(sprite, ARG_INT(1), proportional, separation);
    Result_Real(result, index);
}

template <bool Ext>
void F_FontReplaceSprite(BUILTIN_ARGS)
{
    // The font comes first here, so the remaining arguments sit one place later than in
    // F_FontAddSprite.
    const int32_t font = ARG_INT(0), sprite = ARG_INT(1);
    const bool proportional = ARG_BOOL(3);
    const int32_t separation = ARG_INT(4);
    // A failure gives 0 here, where adding a font gives -1, since the result is a yes or no and
    // not an index.
    Result_Real(result, 0);
    // The font is tested before the sprite, so with both missing the error is about the font.
    if (!Font_Exists(font)) {
        VM_Error("Trying to replace non-existing font.");
        return;
    }
    if (!Sprite_Exists(sprite)) {
        VM_Error("Trying to replace font from non-existing sprite.");
        return;
    }
    const bool replaced = Ext ? Font_ReplaceSpriteExt(font, sprite, ARG_TEXT(2), proportional, separation)
                              : Font_ReplaceSprite(font, sprite, ARG_INT(2), proportional, separation);
    Result_Real(result, replaced ? 1 : 0);
}

void F_FontDelete(BUILTIN_ARGS)
{
    const int32_t font = ARG_INT(0);
    Result_Real(result, 0);
    // A missing font raises an error and gives 0, where F_SpriteDelete gives -1 without an error.
    if (!Font_Exists(font)) {
        VM_Error("Trying to delete non-existing font.");
        return;
    }
    Result_Real(result, Font_Delete(font) ? 1 : 0);
}

}  // namespace

// Adds the sprite names in steps, since some depend on the data file's version and some on the
// newer mode. A name that is not added here does not exist for the game's scripts.
void Resource_RegisterSpriteBuiltins()
{
    static const BuiltinEntry kGetters[] = {
        {"sprite_name", F_SpriteName, 1},
        {"sprite_get_name", F_SpriteName, 1},
        {"sprite_exists", F_SpriteExists, 1},
        {"sprite_get_number", F_SpriteGetter<SpriteField::Number>, 1},
        {"sprite_get_width", F_SpriteGetter<SpriteField::Width>, 1},
        {"sprite_get_height", F_SpriteGetter<SpriteField::Height>, 1},
        {"sprite_get_xoffset", F_SpriteGetter<SpriteField::XOffset>, 1},
        {"sprite_get_yoffset", F_SpriteGetter<SpriteField::YOffset>, 1},
        {"sprite_get_bbox_mode", F_SpriteGetter<SpriteField::BBoxMode>, 1},
        {"sprite_get_bbox_left", F_SpriteGetter<SpriteField::BBoxLeft>, 1},
        {"sprite_get_bbox_right", F_SpriteGetter<SpriteField::BBoxRight>, 1},
        {"sprite_get_bbox_top", F_SpriteGetter<SpriteField::BBoxTop>, 1},
        {"sprite_get_bbox_bottom", F_SpriteGetter<SpriteField::BBoxBottom>, 1},
        {"sprite_get_tpe", F_SpriteGetTpe, 2},
        {"sprite_set_offset", F_SpriteSetOffset, 3},
        {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
        {"sprite_set_bbox", F_SpriteSetBBox, 5},
        {"sprite_collision_mask", F_SpriteCollisionMask, 9},
        {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
        {"sprite_set_cache_size", F_CacheSize, 2},
        {"sprite_set_cache_size_ext", F_CacheSize, 3},
    };
    Code_Function_AddAll(kGetters);
    // The handlers look at the count a call passes; only the registered counts follow the
    // data file's version.
    const bool older = Game_DataFileVersion() < 800;
    // Before version 800 the call is registered with 8 values, which takes the long branch of
    // F_SpriteAdd; from 800 on the 6 values take the short one.
    Code_Function_Add("sprite_add", F_SpriteAdd, older ? 8 : 6);
    // The counts 11 and 9 match the two argument layouts that F_SpriteCreateFromSurface tells
    // apart.
    Code_Function_Add("sprite_create_from_surface", F_SpriteCreateFromSurface, older ? 11 : 9);
    Code_Function_Add("sprite_add_from_surface", F_SpriteAddFromSurface, older ? 6 : 8);
    // Again one more than for sprite_add in each form, because the sprite to replace comes first.
    Code_Function_Add("sprite_replace", F_SpriteReplace, older ? 9 : 7);
    // These names have the same argument count in every version. Prefetch and flush are one
    // template each for the single and the multi form.
    static const BuiltinEntry kRest[] = {
        {"sprite_delete", F_SpriteDelete, 1},
        {"sprite_duplicate", F_SpriteDuplicate, 1},
        {"sprite_assign", F_SpriteAssign, 2},
        {"sprite_merge", F_SpriteMerge, 2},
        {"sprite_save", F_SpriteSave, 3},
        {"sprite_prefetch", F_SpriteResidency<false>, 1},
        {"sprite_prefetch_multi", F_SpriteResidencyMulti<false>, 1},
        {"sprite_flush", F_SpriteResidency<true>, 1},
        {"sprite_flush_multi", F_SpriteResidencyMulti<true>, 1},
    };
    Code_Function_AddAll(kRest);
    // Data files below version 800 do not get this name.
    if (!older) Code_Function_Add("sprite_save_strip", F_SpriteSaveStrip, 2);
    if (Game_NewerMode()) {
        static const BuiltinEntry kSpeed[] = {
            {"sprite_set_speed", F_SpriteSetSpeed, 3},
            {"sprite_get_speed_type", F_SpriteGetSpeed<true>, 1},
            {"sprite_get_speed", F_SpriteGetSpeed<false>, 1},
        };
        Code_Function_AddAll(kSpeed);
    }
}

void Resource_RegisterTextureBuiltins()
{
    // In the older mode none of the texture names exist, though the sprite_prefetch and
    // sprite_flush names are still registered with the sprites.
    if (!Game_NewerMode()) return;
    static const BuiltinEntry kTextures[] = {
        {"texture_is_ready", F_TextureIsReady, 1},
        {"texture_prefetch", F_TextureResidency<false>, 1},
        {"texture_flush", F_TextureResidency<true>, 1},
        {"texturegroup_get_textures", F_TextureGroupGet<GroupList::Textures>, 1},
        {"texturegroup_get_sprites", F_TextureGroupGet<GroupList::Sprites>, 1},
        {"texturegroup_get_fonts", F_TextureGroupGet<GroupList::Fonts>, 1},
        {"texturegroup_get_tilesets", F_TextureGroupGet<GroupList::Tilesets>, 1},
        {"texture_debug_messages", F_TextureDebugMessages, 1},
    };
    Code_Function_AddAll(kTextures);
}

void Resource_RegisterFontBuiltins()
{
    // The plain and _ext forms are two instantiations of one template. The cache-size name uses
    // the same do-nothing handler as the sprite ones.
    static const BuiltinEntry kFonts[] = {
        {"font_name", F_FontName, 1},
        {"font_get_name", F_FontName, 1},
        {"font_exists", F_FontExists, 1},
        {"font_get_fontname", F_FontFaceName, 1},
        {"font_get_size", F_FontGetter<FontField::Size>, 1},
        {"font_get_bold", F_FontGetter<FontField::Bold>, 1},
        {"font_get_italic", F_FontGetter<FontField::Italic>, 1},
        {"font_get_first", F_FontGetter<FontField::First>, 1},
        {"font_get_last", F_FontGetter<FontField::Last>, 1},
        {"font_add_enable_aa", F_FontAddEnableAA, 1},
        {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0},
        {"font_add", F_FontAdd, 6},
        {"font_add_sprite", F_FontAddSprite<false>, 4},
        {"font_add_sprite_ext", F_FontAddSprite<true>, 4},
        {"font_replace_sprite", F_FontReplaceSprite<false>, 5},
        {"font_replace_sprite_ext", F_FontReplaceSprite<true>, 5},
        {"font_delete", F_FontDelete, 1},
        {"font_set_cache_size", F_CacheSize, 2},
    };
    Code_Function_AddAll(kFonts);
}

// The single entry point of the group; each registrar decides for itself which of its names the
// running game gets.
void Resource_RegisterBuiltins()
{
    Resource_RegisterSpriteBuiltins();
    Resource_RegisterTextureBuiltins();
    Resource_RegisterFontBuiltins();
    Resource_RegisterScriptBuiltins();
    Resource_RegisterPathBuiltins();
    Resource_RegisterTimelineBuiltins();
    Resource_RegisterObjectBuiltins();
    Resource_RegisterRoomBuiltins();
    Resource_RegisterAssetBuiltins();
    Resource_RegisterSequenceBuiltins();
    Resource_RegisterTagBuiltins();
}
