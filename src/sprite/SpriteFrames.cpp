// The CSprite record: construction and reset, its frames as texture handles, and the textures and
// frame entries that sprites built at run time make of their bitmaps.
#include <cmath>
#include <cstring>

#include "gfx/Bitmap.h"
#include "gfx/TextureTable.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "sprite/SpriteTextures.h"

CSprite::CSprite()
{
    kind = kSpriteKindBitmap;
    vectorFromGameData = false;
    rotatedRect = false;
    // ownsMasks has to be false before Reset runs, since FreeMasks reads it to decide whether to
    // free the mask array.
    ownsMasks = false;
    separateMasks = true;
    ownsFrames = false;
    // Reset does not assign the playback speed or its type, so these defaults are set once and
    // later values outlast a reload.
    playbackSpeed = 30.0f;
    playbackSpeedType = 0;
    Reset();
}

CSprite::~CSprite() { Reset(); }

// Masks that are not owned are only let go. Clearing pointer, count and flag makes a second call
// do nothing.
void CSprite::FreeMasks()
{
    if (ownsMasks) {
        for (int32_t i = 0; i < maskCount; ++i) QV_FREE(masks[i].data);
        QV_FREE(masks);
    }
    masks = nullptr;
    maskCount = 0;
    ownsMasks = false;
}

// The slot array is freed whoever owns the entries, so frames must come from QV_ALLOC even when it
// points at shared entries. Only the entries in m_entryBlock are released with it.
void CSprite::FreeFrameEntries()
{
    SpriteTexture_FreeEntries(m_entryBlock, ownedFrameCount);
    m_entryBlock = nullptr;
    ownedFrameCount = 0;
    QV_FREE(frames);
    frames = nullptr;
    ownsFrames = false;
}

void CSprite::FreeBitmaps()
{
    for (int32_t i = 0; i < bitmapCount; ++i) delete bitmaps[i];
    QV_FREE(bitmaps);
    bitmaps = nullptr;
    bitmapCount = 0;
}

void CSprite::FreeTextures()
{
    for (int32_t i = 0; i < textureCount; ++i) {
        // A negative id means the frame has no texture.
        if (textures[i] >= 0) GR_Texture_Free(textures[i]);
        textures[i] = -1;
    }
    QV_FREE(textures);
    textures = nullptr;
    textureCount = 0;
}

// Empties the sprite for reuse and for destruction. The name and the packed masks are forgotten,
// not freed, so their memory must belong to someone else.
void CSprite::Reset()
{
    if (sequence != nullptr && g_SpriteHooks.releaseSequence != nullptr) g_SpriteHooks.releaseSequence(sequence);
    sequence = nullptr;
    delete skeleton;
    skeleton = nullptr;
    FreeFrameEntries();
    FreeBitmaps();
    FreeTextures();
    FreeMasks();
    FreeVector();
    frameCount = 0;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    // Size falls back to 1 by 1, so an empty sprite is told by its frameCount of 0, not by its
    // size.
    width = height = 1;
    transparent = smooth = preload = precise = true;
    bboxMode = 0;
    xOrigin = yOrigin = 0;
    name = nullptr;
    packedMasks = nullptr;
    packedMaskCount = 0;
    index = 0;
    kind = kSpriteKindBitmap;
    boundingRadius = 0;
}

void CSprite::AllocFrameSlots(int32_t n)
{
    QV_FREE(frames);
    frames = n > 0 ? static_cast<TPageEntry**>(QV_ALLOC(sizeof(TPageEntry*) * static_cast<size_t>(n), true)) : nullptr;
}

// The sprite takes over the bitmap, which FreeBitmaps later deletes. frameCount is left to the
// caller.
void CSprite::AppendBitmap(CBitmap32* bitmap)
{
    MemoryManager::ReAllocRef(bitmaps, sizeof(CBitmap32*) * static_cast<size_t>(bitmapCount + 1), __FILE__, __LINE__);
    bitmaps[bitmapCount++] = bitmap;
}

int32_t CSprite::WrapFrame(int64_t frame) const
{
    // Most frames are in range already: no division for them.
    if (frame >= 0 && frame < frameCount) return static_cast<int32_t>(frame);
    // Needs a nonzero frameCount. The remainder takes the sign of the frame, hence the correction:
    // with 4 frames, 9 gives 1 and -1 gives -1 + 4 = 3.
    int64_t f = frame % frameCount;
    if (f < 0) f += frameCount;
    return static_cast<int32_t>(f);
}

// Takes the distance from the origin to the farthest corner, rounded up so that culling never cuts
// into the sprite. A 64 by 32 sprite with origin (16, 8) has its farthest corner 48 and 24 away:
// the root of 2880 is about 53.7, stored as 54. The 64-bit distances keep large squares from
// overflowing.
void CSprite::ComputeBoundingRadius()
{
    const int64_t dxs[2] = {xOrigin, int64_t{width} - xOrigin};
    const int64_t dys[2] = {yOrigin, int64_t{height} - yOrigin};
    int32_t largest = 0;
    for (int64_t dx : dxs)
        for (int64_t dy : dys) {
            const float sum = static_cast<float>(dx * dx) + static_cast<float>(dy * dy);
            const float root = static_cast<float>(std::sqrt(static_cast<double>(sum)));
            const int32_t r = Numeric_TruncToInt32(std::ceil(static_cast<double>(root)));
            if (r > largest) largest = r;
        }
    boundingRadius = largest;
}

CSprite::Texture CSprite::GetTexture(int32_t frame) const
{
    if (kind == kSpriteKindVector || frameCount <= 0) return {nullptr, -1};
    const int32_t f = WrapFrame(frame);
    if (frames != nullptr) return {frames[f], -1};
    return {nullptr, textures != nullptr && f < textureCount ? textures[f] : -1};
}

// Does not wrap as GetTexture does: a frame out of range gives null.
TPageEntry* CSprite::FrameEntry(int32_t frame) const
{
    return frames != nullptr && frame >= 0 && frame < frameCount ? frames[frame] : nullptr;
}

SpriteRect CSprite::GetFrameBounds(int32_t frame) const
{
    SpriteRect r{0, 0, 0, 0};
    if (frame < 0 || frame >= frameCount) return r;
    if (kind == kSpriteKindVector) {
        VectorBounds(frame, &r);
        return r;
    }
    if (frames != nullptr) {
        const TPageEntry* e = frames[frame];
        if (e == nullptr) return r;
        r.left = e->xOffset;
        r.top = e->yOffset;
        // Right and bottom are exclusive: offset 4 and width 20 give a right of 24.
        r.right = r.left + e->width;
        r.bottom = r.top + e->height;
        return r;
    }
    if (frame < bitmapCount && bitmaps[frame] != nullptr) {
        // The rectangle comes back owned by this method, so it is copied and deleted.
        BitmapRect* opaque = bitmaps[frame]->GetOpaqueBounds();
        if (opaque != nullptr) r = SpriteRect{opaque->left, opaque->top, opaque->right, opaque->bottom};
        delete opaque;
    }
    return r;
}

TBitmap* CSprite::GetFrameBitmap32(int32_t frame) const
{
    if (kind != kSpriteKindBitmap || frame < 0 || frame >= frameCount || frame >= bitmapCount) return nullptr;
    return bitmaps[frame] != nullptr ? bitmaps[frame]->ToTBitmap32() : nullptr;
}

void CSprite::CreateTextures()
{
    // Old textures go before the early returns, so a sprite on shared entries ends with no
    // textures of its own.
    FreeTextures();
    if (frames != nullptr && !ownsFrames) return;
    if (frameCount <= 0) return;
    textureCount = frameCount;
    textures = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(textureCount), false));
    for (int32_t i = 0; i < textureCount; ++i) {
        textures[i] = i < bitmapCount ? SpriteTexture_FromBitmap(bitmaps[i]) : -1;
        if (preload) SpriteTexture_Preload(textures[i]);
    }
}

void CSprite::BuildFrameEntries()
{
    // Shared entries already describe the frames and must not be replaced.
    if (frames != nullptr && !ownsFrames) return;
    FreeFrameEntries();
    // The larger count leaves room both for every bitmap written below and for every index below
    // frameCount.
    const int32_t slots = frameCount > bitmapCount ? frameCount : bitmapCount;
    AllocFrameSlots(slots);
    if (bitmapCount > 0)
        m_entryBlock = static_cast<TPageEntry*>(QV_ALLOC(sizeof(TPageEntry) * static_cast<size_t>(bitmapCount), true));
    for (int32_t i = 0; i < bitmapCount; ++i) {
        const CBitmap32* b = bitmaps[i];
        const int32_t id = textures != nullptr && i < textureCount ? textures[i] : -1;
        SpriteTexture_FillEntry(&m_entryBlock[i], b != nullptr ? b->GetWidth() : 0, b != nullptr ? b->GetHeight() : 0, id);
        frames[i] = &m_entryBlock[i];
    }
    ownsFrames = true;
    ownedFrameCount = bitmapCount;
}

// The entries copy the texture ids, so the textures have to be made first.
void CSprite::RebuildFromBitmaps()
{
    CreateTextures();
    BuildFrameEntries();
    ComputeBounds();
    BuildDefaultMasks();
}
