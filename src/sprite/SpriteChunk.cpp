// One record of the "SPRT" chunk: the plain and extended forms, the bodies of bitmap, vector and
// skeletal sprites, and the packed masks. Everything the record points to is checked against the
// file before it is used; the frames and masks are then used in place.
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"
#include "gfx/TextureTable.h"
#include "sprite/skeleton/SkeletonSprite.h"

namespace {

constexpr int64_t kPageEntrySize = 22;
// Frames are page rectangles, whose sides are 16-bit.
constexpr int32_t kLargestSide = 32767;
// The block that record version 3 points to after the sequence offset.
constexpr int64_t kVersion3BlockSize = 40;

// A file offset that names something of size bytes inside the file, or 0 (none).
bool OptionalOffsetFits(const DataReader& file, uint32_t offset, int64_t size)
{
    return offset == 0 || file.Contains(offset, size);
}

// The skeleton of a skeletal sprite's body: its texts and page images, checked against the file
// before the skeleton reads them. False when they do not lie inside the file; a skeleton that
// does not parse leaves the sprite with a skeleton that is not valid (reported by the table).
bool ReadSkeletonBody(DataReader& r, CSkeletonSprite* skeleton)
{
    const int32_t version = r.ReadI32();
    const uint32_t jsonLength = r.ReadU32();
    const uint32_t atlasLength = r.ReadU32();
    if (!r.Ok()) return false;
    if (version == 0 || version == 1) {
        const uint32_t imageSize = r.ReadU32();
        const int32_t width = r.ReadI32();
        const int32_t height = r.ReadI32();
        const int64_t total = int64_t{jsonLength} + atlasLength + imageSize;
        const uint8_t* bytes = r.Ok() ? r.Bytes(r.Position(), total) : nullptr;
        if (bytes == nullptr) return false;
        skeleton->LoadFromData(bytes, jsonLength, atlasLength, imageSize, width, height);
        r.Skip(total);
        return r.Ok();
    }
    if (version == 2) {
        const uint32_t pages = r.ReadU32();
        if (!r.Ok()) return false;
        const int64_t start = r.Position();
        r.Skip(jsonLength);
        r.Skip(atlasLength);
        for (uint32_t p = 0; p < pages && r.Ok(); ++p) {
            r.ReadU32();  // width
            r.ReadU32();  // height
            r.Skip(r.ReadU32());
        }
        if (!r.Ok()) return false;
        const int64_t total = r.Position() - start;
        const uint8_t* bytes = r.Bytes(start, total);
        if (bytes == nullptr) return false;
        skeleton->LoadFromDataPages(bytes, jsonLength, atlasLength, static_cast<int32_t>(pages), total);
        return true;
    }
    // A later data version is not read: the sprite has no skeleton.
    return true;
}

}  // namespace

bool CSprite::ReadFrameEntries(DataReader& r, const DataReader& file, int32_t n)
{
    if (!r.Ok() || n < 0 || n > r.Remaining() / 4) return false;
    AllocFrameSlots(n);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t entry = r.ReadU32();
        if (!OptionalOffsetFits(file, entry, kPageEntrySize)) return false;
        if (entry != 0) frames[i] = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(file.Base()) + entry);
    }
    return true;
}

bool CSprite::LoadFromChunk(DataReader& file, uint32_t offset, bool layerMode)
{
    Reset();
    DataReader r = file.From(offset);
    r.ReadU32();  // the name: the table keeps its copy
    width = r.ReadI32();
    height = r.ReadI32();
    bboxLeft = r.ReadI32();
    bboxRight = r.ReadI32();
    bboxBottom = r.ReadI32();
    bboxTop = r.ReadI32();
    transparent = r.ReadU32() != 0;
    smooth = r.ReadU32() != 0;
    preload = r.ReadU32() != 0;
    bboxMode = r.ReadI32();
    const int32_t collision = r.ReadI32();
    precise = collision == 1;
    rotatedRect = collision == 2;
    xOrigin = r.ReadI32();
    yOrigin = r.ReadI32();
    const int32_t count = r.ReadI32();
    if (!r.Ok() || width < 0 || height < 0 || width > kLargestSide || height > kLargestSide) return false;

    if (count == -1) {
        const int32_t version = r.ReadI32();
        kind = r.ReadI32();
        if (layerMode) {
            playbackSpeed = r.ReadF32();
            playbackSpeedType = r.ReadI32();
            if (version > 1) {
                const uint32_t sequenceOffset = r.ReadU32();
                if (!OptionalOffsetFits(file, sequenceOffset, 8)) return false;
                if (sequenceOffset != 0 && g_SpriteHooks.loadSequence != nullptr) {
                    sequence = g_SpriteHooks.loadSequence(file, sequenceOffset, &xOrigin, &yOrigin);
                    if (sequence == nullptr) return false;
                }
            }
            if (version >= 3 && !OptionalOffsetFits(file, r.ReadU32(), kVersion3BlockSize)) return false;
        }
        frameCount = 0;
    } else if (count < 0) {
        return false;
    } else {
        frameCount = count;
    }
    if (!r.Ok()) return false;

    switch (kind) {
    case kSpriteKindBitmap: {
        if (layerMode && frameCount == 0) frameCount = r.ReadI32();
        if (!ReadFrameEntries(r, file, frameCount)) return false;
        const int32_t maskWords = r.ReadI32();
        if (!r.Ok() || maskWords < 0) return false;
        if (maskWords > 0) {
            const int64_t maskBytes = int64_t{height} * ((int64_t{width} + 7) / 8);
            packedMasks = r.Bytes(r.Position(), maskBytes * maskWords);
            if (packedMasks == nullptr) return false;
            packedMaskCount = maskWords;
            separateMasks = maskWords == frameCount;
        }
        ComputeBoundingRadius();
        return true;
    }
    case kSpriteKindVector: {
        const int32_t format = r.ReadI32();
        const int32_t entries = format >= 8 ? r.ReadI32() : 0;
        if (format >= 8 && !ReadFrameEntries(r, file, entries)) return false;
        vectorFromGameData = true;
        return r.Ok() && LoadVectorData(r, xOrigin, yOrigin, entries);
    }
    case kSpriteKindSkeleton:
        QV_FREE(frames);
        frames = nullptr;
        frameCount = kSkeletonFrameCount;
        skeleton = new CSkeletonSprite;
        return ReadSkeletonBody(r, skeleton);
    default:
        // A kind this reader does not know cannot be read safely.
        return false;
    }
}
