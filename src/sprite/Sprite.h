// Sprite resources: the CSprite record with its frames, masks and bounding box, the sprite table
// with its name map, the "SPRT" chunk reader, drawing, collision masks and the pixel-exact
// collision tests, and sprites built or changed at run time.
//
// Sprites of the game data point into the loaded file (frame entries, packed masks), which stays
// in memory for the whole game; sprites built at run time own their bitmaps, textures and frame
// entries.
#pragma once

#include <cstdint>

#include "sprite/SpriteTextures.h"

class CBitmap32;
class CDS_List;
class CInstance;
class CSequence;
class CSkeletonSprite;
class DataReader;
class IBitmapLoader;
class TBitmap;
struct TPageEntry;

// One unpacked collision mask: size = width x height bytes, row by row, 1 where the pixel
// collides.
struct MaskEntry {
    int32_t size;
    uint8_t* data;
};

// {left, top, right, bottom}, inclusive pixels.
struct SpriteRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

constexpr int32_t kSpriteKindBitmap = 0;
constexpr int32_t kSpriteKindVector = 1;
constexpr int32_t kSpriteKindSkeleton = 2;
// The frame count of skeletal sprites: their frames come from the skeleton's animation.
constexpr int32_t kSkeletonFrameCount = 0x7FFFFFFF;

// Mask shapes of BuildCollisionMask.
constexpr int32_t kMaskShapePrecise = 0;
constexpr int32_t kMaskShapeRectangle = 1;
constexpr int32_t kMaskShapeEllipse = 2;
constexpr int32_t kMaskShapeDiamond = 3;

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Frees what the sprite owns and puts every field back as after construction (except the
    // playback speed and its type, rotatedRect, vectorFromGameData and separateMasks).
    void Reset();

    // Fills the sprite from the SPRT record at the file offset. False when the record, or any
    // part of it that the record points to, does not lie inside the file.
    bool LoadFromChunk(DataReader& file, uint32_t offset, bool layerMode);

    // The texture of a frame (the frame modulo the count): the frame's page entry when the
    // sprite has entries, else its texture id.
    using Texture = SpriteTextureRef;
    Texture GetTexture(int32_t frame) const;
    // The trimmed bounds of a frame; all 0 outside 0 .. frameCount - 1.
    SpriteRect GetFrameBounds(int32_t frame) const;
    // A new 32-bit TBitmap of a frame bitmap, or null (out of range, no bitmaps, not kind 0).
    TBitmap* GetFrameBitmap32(int32_t frame) const;
    // The frame textures made from the bitmaps (nothing for game-data frames).
    void CreateTextures();
    // Owned frame entries over the frame textures (nothing for game-data frames).
    void BuildFrameEntries();
    // The frame's entry, or null (out of range, no entries).
    TPageEntry* FrameEntry(int32_t frame) const;

    // ---- drawing ----
    void Draw(float subimg, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawInstance(CInstance* instance);
    void DrawSimple(int32_t frame, float x, float y);
    void DrawInstanceSimple(CInstance* instance);
    void DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour, float alpha);
    void DrawPart(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileH, bool tileV,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);

    // skeleton_find_slot: adds to the list the slots of a skeletal sprite found at (x, y) for the
    // instance's pose at its image index; false unless skeletal with an instance and a list.
    bool FindSkeletonSlots(CInstance* instance, float x, float y, CDS_List* list);

    // ---- bounds, masks and precise collision ----
    // Unpacks the packed masks of the game data on first use.
    void UnpackMasks();
    // After a change of the frames: masks made from the frame bitmaps' alpha, where the sprite
    // is precise and transparent and its frames were built at run time.
    void BuildDefaultMasks();
    // sprite_collision_mask: masks of a shape over the frames, and the box they give.
    void BuildCollisionMask(bool separate, int32_t mode, const SpriteRect* rect, int32_t shape, int32_t tolerance);
    void ComputeBounds();
    void SetBBox(const SpriteRect& rect);
    void SetBBoxMode(int32_t mode);
    // The mask for a frame (the frame modulo the mask count), or null when there are no masks.
    const uint8_t* MaskFor(int32_t frame) const;

    bool PreciseTestPoint(int32_t frame, const SpriteRect& bbox, int32_t x0, int32_t y0, float xscale, float yscale,
                          float angle, int32_t px, int32_t py);
    bool PreciseTestRect(int32_t frame, const SpriteRect& bbox, int32_t x0, int32_t y0, float xscale, float yscale,
                         float angle, const SpriteRect& rect);
    bool PreciseTestEllipse(int32_t frame, const SpriteRect& bbox, int32_t x0, int32_t y0, float xscale,
                            float yscale, float angle, const SpriteRect& rect);
    bool PreciseTestLine(int32_t frame, const SpriteRect& bbox, int32_t x0, int32_t y0, float xscale, float yscale,
                         float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Instance against instance: the first room pixel of the boxes' overlap that is solid in both
    // sprites. A sprite without masks is solid wherever its frame is.
    bool PreciseCollision(int32_t frame, const SpriteRect& bbox, int32_t x, int32_t y, float xscale, float yscale,
                          float angle, CSprite* other, int32_t otherFrame, const SpriteRect& otherBox, int32_t ox,
                          int32_t oy, float oxscale, float oyscale, float oangle);

    // ---- frames built at run time ----
    bool LoadFromFile(const char* path, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                      int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // Image bytes decoded by their first bytes (JPEG, GIF, PNG) into frames; with pngFallback
    // data that no other decoder took is tried as PNG.
    bool LoadFromImageData(const uint8_t* data, int64_t size, bool pngFallback, int32_t frames, bool precise,
                           bool transparent, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadFromRGBA(const uint8_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                      bool transparent, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    void LoadStrip(IBitmapLoader* loader, bool transparent, bool smooth, int32_t frames, bool keepAlpha);
    bool LoadVectorFile(const char* path, int32_t xOrigin, int32_t yOrigin);
    // ---- vector sprites (sprite/VectorSprite.cpp) ----
    // The vector data read whole into the sprite (kind 1); false, the sprite unchanged, for
    // damaged data. Its fills may name the first frameEntries entries of `frames`.
    bool LoadVectorData(DataReader& reader, int32_t xOrigin, int32_t yOrigin, int32_t frameEntries = 0);
    void FreeVector();
    // One frame (taken modulo the frame count) placed, scaled, turned and tinted like a bitmap
    // frame.
    void DrawVector(int64_t frame, float xOrigin, float yOrigin, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha);
    // The frame drawn over the area, one tile step (the scaled sprite size) apart.
    void DrawVectorTiled(int64_t frame, float x, float y, float xscale, float yscale, bool tileH, bool tileV, float areaLeft,
                         float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);
    // The bounds of the vector data (frame -1) or of one of its frames, truncated to a box;
    // false without vector data or such a frame.
    bool VectorBounds(int32_t frame, SpriteRect* box) const;
    void CreateFromImage(IBitmapLoader* image, bool precise, bool transparent, bool smooth, bool preload,
                         int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    void AddFrame(IBitmapLoader* image, bool transparent, bool smooth, bool keepAlpha);
    void Merge(const CSprite* source);
    void Assign(const CSprite* source);
    void SetAlphaFromSprite(const CSprite* source);
    bool ReadBackFrames();

    // ---- fields ----
    int32_t maskCount = 0;
    MaskEntry* masks = nullptr;
    int32_t bitmapCount = 0;
    CBitmap32** bitmaps = nullptr;
    int32_t textureCount = 0;
    int32_t* textures = nullptr;
    // One slot per frame. The array is the sprite's own; the entries it points to are owned
    // only when ownsFrames, else they lie in the game data.
    TPageEntry** frames = nullptr;
    CSkeletonSprite* skeleton = nullptr;
    const uint8_t* packedMasks = nullptr;
    const char* name = nullptr;  // the sprite table's copy
    void* vectorShapes = nullptr;
    int32_t vectorShapeCount = 0;
    void* vectorFrames = nullptr;
    CSequence* sequence = nullptr;
    int32_t bboxMode = 0;
    int32_t bboxLeft = 0;
    int32_t bboxTop = 0;
    int32_t bboxRight = 0;
    int32_t bboxBottom = 0;
    int32_t frameCount = 0;
    int32_t width = 1;
    int32_t height = 1;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    int32_t boundingRadius = 0;
    int32_t ownedFrameCount = 0;
    int32_t index = 0;
    int32_t packedMaskCount = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    int32_t kind = kSpriteKindBitmap;
    bool vectorFromGameData = false;
    bool precise = true;
    bool rotatedRect = false;
    bool ownsMasks = false;
    bool transparent = true;
    bool smooth = true;
    bool preload = true;
    bool separateMasks = true;
    bool ownsFrames = false;

private:
    void FreeMasks();
    void FreeFrameEntries();
    void FreeBitmaps();
    void FreeTextures();
    // Room for n frame slots (null entries).
    void AllocFrameSlots(int32_t n);
    // n page-entry offsets of a record, each 0 or an entry inside the file.
    bool ReadFrameEntries(DataReader& r, const DataReader& file, int32_t n);
    // Appends a frame bitmap (taking it).
    void AppendBitmap(CBitmap32* bitmap);
    // What follows every change of the frame bitmaps: textures, entries, bounds, masks.
    void RebuildFromBitmaps();
    void ComputeBoundingRadius();
    // The frame index a draw uses (the frame modulo the count, made non-negative).
    int32_t WrapFrame(int64_t frame) const;
    // Reports a failed texture draw.
    void DrawFailed() const;
    // Draw and DrawSimple once the frame is known: culled, then drawn.
    void DrawCulled(int64_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                    float alpha);
    void DrawSimpleCulled(int64_t frame, float x, float y);

    TPageEntry* m_entryBlock = nullptr;  // the owned entries, ownedFrameCount of them
};

// ---- the sprite table ----

// Reads the "SPRT" chunk: one sprite per non-zero record offset. False when the chunk or a
// record does not lie inside the file (the load fails); the table then holds what was read.
bool Sprite_Load(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize);
// Deletes every sprite and name, empties the table and the name map.
void Sprite_FreeAll();
// Puts the sprite table's answers into the value layer's sprite services (Sprite_InstallHooks).
void Sprite_InstallServices();
// The atlas pages of a skeletal sprite's skeleton and the texture id of each (-1 for a page that
// does not exist); none for a sprite without skeleton data.
int32_t Sprite_AtlasPageCount(int32_t index);
int32_t Sprite_AtlasPageTexture(int32_t index, int32_t page);
// Game end: every sprite's textures freed, the sprites and the table with them.
void Sprite_Shutdown();
// After graphics start-up: every sprite's textures and frame entries.
void Sprite_InitTextures();
CSprite* Sprite_Data(int32_t index);
bool Sprite_Exists(int32_t index);
// "<undefined>" for an index out of range or an empty slot.
const char* Sprite_Name(int32_t index);
int32_t Sprite_Number();
// The index stored under the name, or -1.
int32_t Sprite_Find(const char* name);
// Non-empty slots.
int32_t Sprite_Count();
// After a change of the sprite's origin or box: every instance that shows it has its bounding
// box marked out of date (and, through the hook, its collision entry refreshed).
void Sprite_InvalidateInstanceBBoxes(int32_t index);

// ---- sprites made and changed at run time ----

// Each new sprite is named "__newsprite%d" with its index.
int32_t Sprite_Add(const char* path, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin);
bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin);
int32_t Sprite_CreateEmpty();
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);
bool Sprite_Delete(int32_t index);

// A sprite image that is being downloaded: what Sprite_Add or Sprite_Replace asked for.
struct SpriteDownload {
    char* url;  // owned
    int32_t index;
    int32_t frames;
    int32_t xOrigin;
    int32_t yOrigin;
    uint32_t flags;  // bit 0 precise, 1 transparent, 2 smooth, 3 preload
};
// The end of a download: when the status is 200, bytes came and the slot still holds a sprite,
// the image is decoded into it. Answers the asynchronous status ("status": -1 when no bytes came,
// else 0); the image-load event (60) goes to the instances with the map the caller makes.
int32_t Sprite_AsyncLoaded(const SpriteDownload& request, int32_t httpStatus, const uint8_t* data, int64_t size);
