// Bounding boxes, collision masks (unpacked from the game data, made from the frame bitmaps or
// shaped by scripts) and the pixel-exact collision tests. Masks keep one byte per pixel so the
// tests index them directly; the tests scan only the overlap of the boxes and work out the sine
// and cosine once.
#include <cmath>
#include <cstring>
#include <utility>

#include "gfx/Bitmap.h"
#include "gfx/TextureTable.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"

namespace {

constexpr float kPi = 3.1415927f;
// Degrees. The point, rectangle and ellipse tests treat a smaller turn as none, while
// PreciseCollision compares its angles with exactly zero.
constexpr float kUnrotated = 0.0001f;

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// A pixel's alpha above the tolerance, both compared in the top byte.
bool AlphaAbove(uint32_t pixel, int32_t tolerance)
{
    // The comparison is strict: tolerance 0 accepts alpha 1 and up, 128 accepts 129 and up, and
    // 255 accepts nothing. The shift keeps just the low eight bits of the tolerance, so 256 would
    // act like 0.
    return (pixel & 0xFF000000u) > (static_cast<uint32_t>(tolerance) << 24);
}

uint8_t* NewMask(int32_t width, int32_t height)
{
    // Both sides are widened before the multiplication so the product is not formed in 32 bits. A
    // sprite without width or height still asks for one byte, which keeps the request from being
    // empty.
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    return static_cast<uint8_t*>(QV_ALLOC(size > 0 ? size : 1, true));
}

// A frame's mask seen through the room-to-frame mapping.
struct MaskView {
    const uint8_t* mask;  // null: solid wherever the frame is
    int32_t width;
    int32_t height;

    // The range check has to come before the index, because callers pass mapped positions that can
    // fall well outside the frame. Anything outside counts as empty, even when there is no mask.
    bool Solid(int64_t px, int64_t py) const
    {
        if (px < 0 || py < 0 || px >= width || py >= height) return false;
        return mask == nullptr || mask[py * width + px] != 0;
    }
};

// The general mapping of a room position into the frame: about the instance's pixel centre,
// turned back by the angle and divided by the scales.
struct FrameMapping {
    float s, c, xscale, yscale, xOrigin, yOrigin, baseX, baseY;

    // The base lies half a pixel before the instance, so a whole room coordinate is sampled at its
    // pixel's centre. With x0 100, origin 8 and scale 2, room x 103 gives 3.5 / 2 + 8 = 9.75,
    // which is column 9. Without rotate, s and c stay 0 and 1 and the turn drops out of the
    // formula.
    FrameMapping(const CSprite& sprite, int32_t x0, int32_t y0, float xs, float ys, float angle, bool rotate)
        : s(0.0f), c(1.0f), xscale(xs), yscale(ys), xOrigin(static_cast<float>(sprite.xOrigin)),
          yOrigin(static_cast<float>(sprite.yOrigin)), baseX(static_cast<float>(x0) - 0.5f),
          baseY(static_cast<float>(y0) - 0.5f)
    {
        if (rotate) {
            // The angle is negated because the mapping runs backwards, from the room into the
            // frame. At 90 degrees s is -1 and c is 0, so fx becomes -dy / xscale + xOrigin: room
            // positions above the instance read columns to the right of the origin.
            const float a = angle * -kPi / 180.0f;
            s = std::sin(a);
            c = std::cos(a);
        }
    }
    bool Solid(const MaskView& view, float x, float y) const
    {
        const float dx = x - baseX, dy = y - baseY;
        const float fx = (dx * c + dy * s) / xscale + xOrigin;
        const float fy = (dy * c - dx * s) / yscale + yOrigin;
        // Rounding goes down, not toward zero: a position of -0.3 must become column -1, which the
        // view rejects, and not column 0, which may be solid.
        return view.Solid(Numeric_TruncToInt64(std::floor(static_cast<double>(fx))),
                          Numeric_TruncToInt64(std::floor(static_cast<double>(fy))));
    }
};

// This asks for more than a missing turn: both scales must also be exactly 1, since the short
// paths that rely on it map by addition alone.
bool Unrotated(float xscale, float yscale, float angle)
{
    return xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < kUnrotated;
}

// The ellipse of rect, with the centre and radii in integer division; none without width or
// height.
struct RectEllipse {
    float cx, cy, rx, ry;
    // The halves are cut to whole pixels before they become floats: a rectangle from 0 to 5 has
    // centre 2 and radius 2. A side whose edges are just one apart gets radius 0 and makes the
    // ellipse empty.
    explicit RectEllipse(const SpriteRect& r)
        : cx(static_cast<float>((r.left + r.right) / 2)), cy(static_cast<float>((r.top + r.bottom) / 2)),
          rx(static_cast<float>((r.right - r.left) / 2)), ry(static_cast<float>((r.bottom - r.top) / 2))
    {
    }
    // Must be asked before Contains, which divides by both radii.
    bool Empty() const { return rx == 0.0f || ry == 0.0f; }
    bool Contains(float x, float y) const
    {
        const float u = (x - cx) / rx, v = (y - cy) / ry;
        // The rim belongs to the ellipse: with centre 2 and radius 2, x 4 on the centre row gives
        // u = 1 and is inside.
        return u * u + v * v <= 1.0f;
    }
};

}  // namespace

// Expands the game data's masks on first use, so the precise tests call it before they look at
// masks. It does nothing once the sprite owns masks, whether unpacked here or built from bitmaps,
// so repeated calls are cheap and built masks are not replaced. Without packed data masks is left
// as it was, and the tests handle null themselves.
void CSprite::UnpackMasks()
{
    if (ownsMasks || packedMaskCount <= 0 || packedMasks == nullptr) return;
    separateMasks = packedMaskCount == frameCount;
    maskCount = packedMaskCount;
    masks = static_cast<MaskEntry*>(QV_ALLOC(sizeof(MaskEntry) * static_cast<size_t>(maskCount), true));
    // Each packed row is padded to whole bytes, the same size LoadFromChunk uses to check the
    // data's length. Bits run from the highest down: at width 10 a row takes 2 bytes, and x 9 is
    // byte 1 shifted right by 6. The packed pointer runs on from one mask to the next without a
    // reset.
    const int64_t rowBytes = (int64_t{width} + 7) / 8;
    const uint8_t* packed = packedMasks;
    for (int32_t i = 0; i < maskCount; ++i) {
        uint8_t* mask = NewMask(width, height);
        for (int32_t y = 0; y < height; ++y, packed += rowBytes)
            for (int32_t x = 0; x < width; ++x) mask[int64_t{y} * width + x] = (packed[x >> 3] >> (7 - (x & 7))) & 1;
        masks[i] = MaskEntry{width * height, mask};
    }
    ownsMasks = true;
}

// Frame numbers wrap round the number of masks, so a single mask serves all frames. A null result
// makes a MaskView solid across the whole frame.
const uint8_t* CSprite::MaskFor(int32_t frame) const
{
    if (maskCount <= 0 || masks == nullptr) return nullptr;
    // The remainder keeps the sign of the frame, so negative numbers need the correction: with 4
    // masks, frame -1 gives -1 and then mask 3.
    int32_t m = frame % maskCount;
    if (m < 0) m += maskCount;
    return masks[m].data;
}

// Makes one mask per frame, solid wherever the bitmap's alpha is not zero. The old masks are
// dropped before the conditions are checked, so a sprite that is not precise, not transparent,
// without frames or not a bitmap sprite ends up without built masks.
void CSprite::BuildDefaultMasks()
{
    FreeMasks();
    if (!precise || !transparent || frameCount == 0 || kind != kSpriteKindBitmap) return;
    // Frames that point into the game data are left alone here; their masks come from UnpackMasks.
    if (frames != nullptr && !ownsFrames) return;
    maskCount = frameCount;
    masks = static_cast<MaskEntry*>(QV_ALLOC(sizeof(MaskEntry) * static_cast<size_t>(maskCount), true));
    for (int32_t f = 0; f < maskCount; ++f) {
        uint8_t* mask = NewMask(width, height);
        const CBitmap32* b = f < bitmapCount ? bitmaps[f] : nullptr;
        if (b != nullptr && b->IsValid()) {
            // The bitmap may differ in size from the sprite, so just the area both cover is read
            // and written.
            const int32_t w = Min(width, b->GetWidth()), h = Min(height, b->GetHeight());
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) mask[int64_t{y} * width + x] = (b->Pixel(x, y) >> 24) != 0 ? 1 : 0;
        }
        masks[f] = MaskEntry{width * height, mask};
    }
    ownsMasks = true;
}

// Works in two stages whose order matters: mode first settles the bounding box, then shape fills
// the masks, with the rectangle, ellipse and diamond drawn inside that box. Mode 0 measures the
// box from the pixels, 1 takes the whole frame and 2 takes rect; another mode, or mode 2 without a
// rect, keeps the present box. The tolerance affects just the measured box and the precise shape.
void CSprite::BuildCollisionMask(bool separate, int32_t mode, const SpriteRect* rect, int32_t shape, int32_t tolerance)
{
    if (kind != kSpriteKindBitmap) return;
    FreeMasks();
    // Game-data frames keep their packed masks, unpacked again on the next test.
    if (frames != nullptr && !ownsFrames) return;
    if (frameCount <= 0) return;
    maskCount = frameCount;
    masks = static_cast<MaskEntry*>(QV_ALLOC(sizeof(MaskEntry) * static_cast<size_t>(maskCount), true));
    for (int32_t f = 0; f < maskCount; ++f) masks[f] = MaskEntry{width * height, NewMask(width, height)};
    ownsMasks = true;
    // Gives null for a frame without a usable bitmap, so the measuring loop can skip it and the
    // precise shape can leave it empty.
    auto frameBitmap = [this](int32_t f) -> const CBitmap32* {
        const CBitmap32* b = f < bitmapCount ? bitmaps[f] : nullptr;
        return b != nullptr && b->IsValid() ? b : nullptr;
    };

    if (mode == 1) {
        bboxLeft = 0;
        bboxTop = 0;
        bboxRight = width - 1;
        bboxBottom = height - 1;
    } else if (mode == 2 && rect != nullptr) {
        // Box edges are inclusive, so the highest valid value is one less than the side: for width
        // 32, a right edge of 40 becomes 31.
        auto clamp = [](int32_t v, int32_t high) { return v < 0 ? 0 : (v > high ? high : v); };
        bboxLeft = clamp(rect->left, width - 1);
        bboxTop = clamp(rect->top, height - 1);
        bboxRight = clamp(rect->right, width - 1);
        bboxBottom = clamp(rect->bottom, height - 1);
    } else if (mode == 0) {
        // Two boxes are measured in one pass. This one spans all frames and counts pixels above
        // the tolerance, for collisions; the inner one belongs to a single frame and counts any
        // visible pixel, for drawing. The starting extremes let the first pixel found set all four
        // edges.
        int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (int32_t f = 0; f < frameCount; ++f) {
            const CBitmap32* b = frameBitmap(f);
            if (b == nullptr) continue;
            int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
            for (int32_t y = 0; y < b->GetHeight(); ++y)
                for (int32_t x = 0; x < b->GetWidth(); ++x) {
                    const uint32_t pixel = b->Pixel(x, y);
                    if (AlphaAbove(pixel, tolerance)) {
                        left = Min(left, x);
                        right = Max(right, x);
                        top = Min(top, y);
                        bottom = Max(bottom, y);
                    }
                    // The tolerance is left out on purpose of this test: the frame's entry is
                    // trimmed by it, and faint pixels that do not collide must still be drawn.
                    if ((pixel >> 24) != 0) {
                        minX = Min(minX, x);
                        maxX = Max(maxX, x);
                        minY = Min(minY, y);
                        maxY = Max(maxY, y);
                    }
                }
            // The frame's own entry trimmed to its visible pixels (entries of run-time frames
            // start at the texture's corner, so the trim is measured from there).
            TPageEntry* e = ownsFrames ? FrameEntry(f) : nullptr;
            if (e == nullptr) continue;
            // The extremes are still crossed when the frame has no visible pixel. The entry then
            // gets a 1 by 1 crop, as the subtraction below would not give a usable size.
            if (minX > maxX) {
                e->xOffset = e->yOffset = 0;
                e->cropWidth = e->cropHeight = 1;
                continue;
            }
            e->x = static_cast<int16_t>(minX);
            e->y = static_cast<int16_t>(minY);
            e->xOffset = static_cast<int16_t>(minX);
            e->yOffset = static_cast<int16_t>(minY);
            // Both edges are inclusive, hence the 1: visible columns 3 to 10 give offset 3 and
            // width 8.
            e->width = e->cropWidth = static_cast<int16_t>(maxX - minX + 1);
            e->height = e->cropHeight = static_cast<int16_t>(maxY - minY + 1);
        }
        // No pixel in any frame passed the tolerance, so the box collapses to the single pixel at
        // the frame's corner instead of keeping the extremes.
        if (left > right) left = top = right = bottom = 0;
        bboxLeft = left;
        bboxTop = top;
        bboxRight = right;
        bboxBottom = bottom;
    }

    const int32_t cx = (bboxLeft + bboxRight) / 2, cy = (bboxTop + bboxBottom) / 2;
    // The extra half lets the edge pixels pass the strict comparison with 1 below. For a box from
    // 2 to 8 the centre is 5 and the radius 3.5, so column 2 gives 3 / 3.5, about 0.86, and is
    // solid on the centre row. It also gives a box one pixel wide a radius of 0.5 instead of 0.
    const float rx = static_cast<float>(cx - bboxLeft) + 0.5f, ry = static_cast<float>(cy - bboxTop) + 0.5f;
    for (int32_t f = 0; f < maskCount; ++f) {
        uint8_t* mask = masks[f].data;
        const CBitmap32* b = frameBitmap(f);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const bool inBox = x >= bboxLeft && x <= bboxRight && y >= bboxTop && y <= bboxBottom;
                bool solid = false;
                switch (shape) {
                case kMaskShapePrecise:
                    // The masks have the sprite's size, not the bitmap's, so pixels beyond a
                    // smaller bitmap are empty. This shape does not look at the box.
                    solid = b != nullptr && x < b->GetWidth() && y < b->GetHeight() && AlphaAbove(b->Pixel(x, y), tolerance);
                    break;
                case kMaskShapeRectangle: solid = inBox; break;
                case kMaskShapeEllipse: {
                    if (!inBox || !(rx > 0.0f) || !(ry > 0.0f)) break;
                    const float u = static_cast<float>(x - cx) / rx, v = static_cast<float>(y - cy) / ry;
                    solid = u * u + v * v < 1.0f;
                    break;
                }
                case kMaskShapeDiamond: {
                    if (!inBox || !(rx > 0.0f) || !(ry > 0.0f)) break;
                    // Adding the two distances instead of their squares gives straight sides: in a
                    // box from 2 to 8 both ways, a pixel 2 across and 1 down from the centre
                    // scores 3 / 3.5 and is solid, while 2 and 2 scores 4 / 3.5 and is not.
                    solid = std::fabs(static_cast<float>(y - cy) / ry) + std::fabs(static_cast<float>(x - cx) / rx) < 1.0f;
                    break;
                }
                default: break;
                }
                mask[int64_t{y} * width + x] = solid ? 1 : 0;
            }
    }
    if (!separate) {
        const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (int32_t f = 1; f < maskCount; ++f)
            for (size_t i = 0; i < size; ++i) masks[f].data[i] |= masks[0].data[i];
    }
}

// Refreshes the radius in every mode, then the box unless mode 2 says it was set by hand. Mode 1
// and sprites that are not transparent get the whole frame, and the rest are measured from their
// contents. Where nothing can be measured, because the vector bounds fail or no bitmaps can be
// had, the previous box stays.
void CSprite::ComputeBounds()
{
    ComputeBoundingRadius();
    if (bboxMode == 2) return;
    if (!transparent || bboxMode == 1) {
        bboxLeft = 0;
        bboxTop = 0;
        bboxRight = width - 1;
        bboxBottom = height - 1;
        return;
    }
    if (frameCount == 0) {
        bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
        return;
    }
    if (kind == kSpriteKindVector) {
        SpriteRect box;
        if (VectorBounds(-1, &box)) {
            bboxLeft = box.left;
            bboxTop = box.top;
            bboxRight = box.right;
            bboxBottom = box.bottom;
        }
        return;
    }
    // Measuring needs the pixels in memory, so they are fetched when the sprite holds no bitmaps.
    // The count is checked again because that may yield none.
    if (bitmapCount == 0) ReadBackFrames();
    if (bitmapCount == 0) return;
    // The edges start crossed so that each frame's opaque area can only widen the box; the result
    // covers all frames that have a bitmap.
    int32_t left = width - 1, top = height - 1, right = 0, bottom = 0;
    for (int32_t f = 0; f < bitmapCount; ++f) {
        if (bitmaps[f] == nullptr) continue;
        BitmapRect* r = bitmaps[f]->GetOpaqueBounds();
        left = Min(left, r->left);
        top = Min(top, r->top);
        right = Max(right, r->right);
        bottom = Max(bottom, r->bottom);
        // The bounds come back as a separate object that this loop has to free for each frame.
        delete r;
    }
    bboxLeft = left;
    bboxTop = top;
    bboxRight = right;
    bboxBottom = bottom;
}

// Takes effect in mode 2 alone, so SetBBoxMode(2) has to come first. The rectangle is stored as
// given, without the clamping that BuildCollisionMask applies.
void CSprite::SetBBox(const SpriteRect& rect)
{
    if (bboxMode != 2) return;
    bboxLeft = rect.left;
    bboxTop = rect.top;
    bboxRight = rect.right;
    bboxBottom = rect.bottom;
}

// Values outside 0 to 2 and the present mode are ignored. Changing to mode 2 keeps the last box
// until SetBBox replaces it; changing to 0 or 1 works it out afresh at once.
void CSprite::SetBBoxMode(int32_t mode)
{
    if (mode < 0 || mode > 2 || mode == bboxMode) return;
    bboxMode = mode;
    ComputeBounds();
}

// The box parameter is not used, so checking the point against the bounding box is up to the
// caller.
bool CSprite::PreciseTestPoint(int32_t frame, const SpriteRect&, int32_t x0, int32_t y0, float xscale, float yscale,
                               float angle, int32_t px, int32_t py)
{
    UnpackMasks();
    // Without masks there is nothing finer than the box to test, so the answer is yes. This comes
    // before the frame count check, so a sprite with neither masks nor frames also answers yes.
    if (masks == nullptr) return true;
    if (frameCount <= 0) return false;
    const MaskView view{MaskFor(frame), width, height};
    const FrameMapping map(*this, x0, y0, xscale, yscale, angle, std::fabs(angle) >= kUnrotated);
    return map.Solid(view, static_cast<float>(px), static_cast<float>(py));
}

bool CSprite::PreciseTestRect(int32_t frame, const SpriteRect& bbox, int32_t x0, int32_t y0, float xscale,
                              float yscale, float angle, const SpriteRect& rect)
{
    UnpackMasks();
    if (masks == nullptr) return true;
    if (frameCount <= 0) return false;
    const MaskView view{MaskFor(frame), width, height};
    // The edges are inclusive. When the boxes do not meet, left exceeds right or top exceeds
    // bottom, the loops do not run and the result is false.
    const int32_t left = Max(bbox.left, rect.left), top = Max(bbox.top, rect.top);
    const int32_t right = Min(bbox.right, rect.right), bottom = Min(bbox.bottom, rect.bottom);
    if (Unrotated(xscale, yscale, angle)) {
        const float baseX = static_cast<float>(x0) - 0.5f, baseY = static_cast<float>(y0) - 0.5f;
        const float xo = static_cast<float>(xOrigin), yo = static_cast<float>(yOrigin);
        // The counters are 64-bit so that stepping past a limit of INT32_MAX cannot overflow. The
        // mask row depends on y alone here and is worked out once per row; under a turn both
        // coordinates depend on both, which is why the general path below cannot do the same.
        for (int64_t y = top; y <= bottom; ++y) {
            const int64_t my = Numeric_TruncToInt64(static_cast<double>((static_cast<float>(y) - baseY) + yo));
            for (int64_t x = left; x <= right; ++x)
                if (view.Solid(Numeric_TruncToInt64(static_cast<double>((static_cast<float>(x) - baseX) + xo)), my))
                    return true;
        }
        return false;
    }
    const FrameMapping map(*this, x0, y0, xscale, yscale, angle, true);
    for (int64_t y = top; y <= bottom; ++y)
        for (int64_t x = left; x <= right; ++x)
            if (map.Solid(view, static_cast<float>(x), static_cast<float>(y))) return true;
    return false;
}

// Scans the overlap like PreciseTestRect but skips pixels outside the ellipse before it maps them,
// as that check is the cheaper one. At scale 1 without a turn the mapping is pure integer
// addition: with x0 100 and origin 8, room x 103 is column 11.
bool CSprite::PreciseTestEllipse(int32_t frame, const SpriteRect& bbox, int32_t x0, int32_t y0, float xscale,
                                 float yscale, float angle, const SpriteRect& rect)
{
    UnpackMasks();
    if (masks == nullptr) return true;
    if (frameCount <= 0) return false;
    const RectEllipse ellipse(rect);
    if (ellipse.Empty()) return false;
    const MaskView view{MaskFor(frame), width, height};
    const int32_t left = Max(bbox.left, rect.left), top = Max(bbox.top, rect.top);
    const int32_t right = Min(bbox.right, rect.right), bottom = Min(bbox.bottom, rect.bottom);
    const bool unrotated = Unrotated(xscale, yscale, angle);
    const FrameMapping map(*this, x0, y0, xscale, yscale, angle, true);
    for (int64_t y = top; y <= bottom; ++y)
        for (int64_t x = left; x <= right; ++x) {
            if (!ellipse.Contains(static_cast<float>(x), static_cast<float>(y))) continue;
            const bool solid = unrotated ? view.Solid(int64_t{xOrigin} + x - x0, int64_t{yOrigin} + y - y0)
                                         : map.Solid(view, static_cast<float>(x), static_cast<float>(y));
            if (solid) return true;
        }
    return false;
}

// Walks the line one pixel at a time along its longer axis and maps each step into the frame. Just
// that axis is clipped to the bounding box; steps that leave the frame on the other axis are
// rejected by the mask view.
bool CSprite::PreciseTestLine(int32_t frame, const SpriteRect& bbox, int32_t x0, int32_t y0, float xscale,
                              float yscale, float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    UnpackMasks();
    if (masks == nullptr) return true;
    if (frameCount <= 0) return false;
    // Level and upright lines and single points leave here, so both differences below are non-zero
    // and neither slope divides by zero.
    if (x1 == x2 || y1 == y2)
        return PreciseTestRect(frame, bbox, x0, y0, xscale, yscale, angle, SpriteRect{x1, Min(y1, y2), x2, Max(y1, y2)});
    const MaskView view{MaskFor(frame), width, height};
    const FrameMapping map(*this, x0, y0, xscale, yscale, angle, true);
    const int64_t ddx = int64_t{x2} - x1, ddy = int64_t{y2} - y1;
    // Stepping along the longer axis moves the other coordinate by at most one pixel per step, so
    // no row or column of the line is skipped.
    if ((ddy < 0 ? -ddy : ddy) <= (ddx < 0 ? -ddx : ddx)) {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        // The differences were taken before the swap, which would flip both signs and leave the
        // ratio the same. From (10, 0) to (0, 5) the slope is -0.5; after the swap the start is
        // (0, 5), and x 4 gives y 3.
        const float slope = static_cast<float>(ddy) / static_cast<float>(ddx);
        for (int64_t x = Max(x1, bbox.left); x <= Min(x2, bbox.right); ++x) {
            // Measured from the line's own start, not from the clipped first step, so clipping
            // does not shift the line.
            const float y = static_cast<float>(x - x1) * slope + static_cast<float>(y1);
            if (map.Solid(view, static_cast<float>(x), y)) return true;
        }
        return false;
    }
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float slope = static_cast<float>(int64_t{x2} - x1) / static_cast<float>(int64_t{y2} - y1);
    for (int64_t y = Max(y1, bbox.top); y <= Min(y2, bbox.bottom); ++y) {
        const float x = static_cast<float>(y - y1) * slope + static_cast<float>(x1);
        if (map.Solid(view, x, static_cast<float>(y))) return true;
    }
    return false;
}

namespace {

// One sprite of the two-sprite test, mapped by the case both share.
struct CollisionSide {
    MaskView view;
    int64_t x0, y0;
    float invX, invY, s, c, xOrigin, yOrigin;
    int64_t ixOrigin, iyOrigin;

    // The view takes the mask pointer here, so UnpackMasks must have run on the sprite before. The
    // scales are kept as reciprocals to multiply by for each pixel, and must not be zero.
    CollisionSide(CSprite& sprite, int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle)
        : view{sprite.MaskFor(frame), sprite.width, sprite.height}, x0(x), y0(y), invX(1.0f / xscale),
          invY(1.0f / yscale), s(0.0f), c(1.0f), xOrigin(static_cast<float>(sprite.xOrigin)),
          yOrigin(static_cast<float>(sprite.yOrigin)), ixOrigin(sprite.xOrigin), iyOrigin(sprite.yOrigin)
    {
        const float a = angle * -kPi / 180.0f;
        if (angle != 0.0f) {
            s = std::sin(a);
            c = std::cos(a);
        }
    }
    // A mirrored axis takes its reference one pixel back.
    void MirrorShift()
    {
        // With xscale -1, x0 100 and origin 0, the reference becomes 99: pixel 99 reads column 0,
        // 98 reads column 1, and 100 falls outside. The mirrored frame thus ends just before the
        // instance's position instead of covering it.
        if (invX < 0.0f) x0 -= 1;
        if (invY < 0.0f) y0 -= 1;
    }
    bool SolidPlain(int64_t x, int64_t y) const { return view.Solid(ixOrigin + x - x0, iyOrigin + y - y0); }
    bool SolidScaled(int64_t x, int64_t y) const
    {
        const float fx = static_cast<float>(x - x0) * invX + xOrigin;
        const float fy = static_cast<float>(y - y0) * invY + yOrigin;
        return view.Solid(Numeric_TruncToInt64(static_cast<double>(fx)), Numeric_TruncToInt64(static_cast<double>(fy)));
    }
    bool SolidRotated(int64_t x, int64_t y) const
    {
        const float dx = static_cast<float>(x - x0), dy = static_cast<float>(y - y0);
        const float fx = (dx * c + dy * s) * invX + xOrigin;
        const float fy = (dy * c - dx * s) * invY + yOrigin;
        // The range is checked while the values are still floats, because converting one that does
        // not fit an integer is undefined, and -0.5 would be cut to column 0. The negated form
        // also rejects NaN, which fails every comparison.
        if (!(fx >= 0.0f && fy >= 0.0f && fx < static_cast<float>(view.width) && fy < static_cast<float>(view.height)))
            return false;
        return view.Solid(static_cast<int64_t>(fx), static_cast<int64_t>(fy));
    }
};

}  // namespace

// Looks for one room pixel, within the overlap of both boxes, that is solid in both sprites.
// Unlike the single-sprite tests it does not answer yes when masks are missing: such a sprite
// counts as solid over its whole frame, and the other sprite's mask still decides.
bool CSprite::PreciseCollision(int32_t frame, const SpriteRect& bbox, int32_t x, int32_t y, float xscale,
                               float yscale, float angle, CSprite* other, int32_t otherFrame,
                               const SpriteRect& otherBox, int32_t ox, int32_t oy, float oxscale, float oyscale,
                               float oangle)
{
    if (other == nullptr || frameCount <= 0 || other->frameCount <= 0) return false;
    // A zero scale has no reciprocal for CollisionSide to use, and such a sprite covers no area.
    if (xscale == 0.0f || yscale == 0.0f || oxscale == 0.0f || oyscale == 0.0f) return false;
    const SpriteProfileSection profile(ProfilerEngineSection::PreciseCollision);
    UnpackMasks();
    other->UnpackMasks();
    CollisionSide a(*this, frame, x, y, xscale, yscale, angle);
    CollisionSide b(*other, otherFrame, ox, oy, oxscale, oyscale, oangle);
    const int32_t left = Max(bbox.left, otherBox.left), right = Min(bbox.right, otherBox.right);
    const int32_t top = Max(bbox.top, otherBox.top), bottom = Min(bbox.bottom, otherBox.bottom);
    // The mapping is chosen for the pair, not for each sprite: if either is turned, both use the
    // rotated form, where an angle of 0 leaves s at 0 and c at 1.
    const bool rotated = angle != 0.0f || oangle != 0.0f;
    const bool scaled = a.invX != 1.0f || a.invY != 1.0f || b.invX != 1.0f || b.invY != 1.0f;
    if (rotated || scaled) {
        a.MirrorShift();
        b.MirrorShift();
    }
    // The second sprite is mapped just where the first is solid, and the scan stops at the first
    // shared pixel.
    for (int64_t px = left; px <= right; ++px)
        for (int64_t py = top; py <= bottom; ++py) {
            bool hit;
            if (rotated)
                hit = a.SolidRotated(px, py) && b.SolidRotated(px, py);
            else if (scaled)
                hit = a.SolidScaled(px, py) && b.SolidScaled(px, py);
            else
                hit = a.SolidPlain(px, py) && b.SolidPlain(px, py);
            if (hit) return true;
        }
    return false;
}
