// Drawing sprite frames: the frame chosen, the sprite culled against the view by its bounding
// radius (four comparisons against a rectangle recomputed only when stale), and the frame handed
// to the quad writers, which put their vertices straight into the batch.
#include <cmath>

#include "gfx/GraphicsFrame.h"
#include "gfx/TextureDraw.h"
#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "value/Instance.h"

namespace {

// The quad writers take radians and the sprite methods take degrees, so 90 becomes about 1.5708;
// DrawVector is handed the degrees unconverted.
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// The pointer is tested before it is called, so without layer mode or without that function the
// answer is no and a missed cull test drops the sprite.
bool PerspectiveCamera()
{
    return GR_D3D_LayerMode() && Graphics_ActiveCameraIsPerspective != nullptr && Graphics_ActiveCameraIsPerspective();
}

// Whether a circle of radius r at (x, y) reaches the cull rectangle; a sprite that misses it is
// still drawn under a perspective camera.
bool CircleVisible(float x, float y, float r)
{
    const CullRect& c = Graphics_GetCullRect();
    // Each side is tested alone, so this is the circle's bounding square, and touching counts:
    // with minX 0, a circle at x -10 with radius 10 gives 10 <= 10 and stays. Near a corner a
    // circle may pass without reaching the rectangle, which costs a draw but loses nothing. A NaN
    // position fails every comparison.
    if (static_cast<float>(c.minY) - y <= r && y - static_cast<float>(c.maxY) <= r &&
        static_cast<float>(c.minX) - x <= r && x - static_cast<float>(c.maxX) <= r)
        return true;
    return PerspectiveCamera();
}

// The frame of a real sub-image: its floor.
int64_t FloorFrame(float subimg) { return Numeric_TruncToInt64(std::floor(static_cast<double>(subimg))); }

// The frame position a skeleton is posed at: wrapped by the frame count of the skeleton of the
// instance being drawn, else by the sprite's.
float SkeletonFramePosition(const CSprite* sprite, float subimg)
{
    // DrawInstance and DrawInstanceSimple open a SkeletonInstanceScope before they call this; Draw
    // and DrawSimple open none, so for them it is whatever instance is current at the time.
    CInstance* instance = Skeleton_CurrentInstance;
    CSkeletonInstance* state = instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
    if (state != nullptr) {
        const float count = state->FrameCount(sprite, 0);
        // A count of zero or less cannot wrap anything, so the position then goes through
        // unchanged.
        return count > 0.0f ? static_cast<float>(WrapFloat(subimg, count)) : subimg;
    }
    // Callers have already returned for a frameCount below 1, so the division is by at least 1.
    const double n = sprite->frameCount;
    // Flooring the quotient keeps the fraction and brings negatives into range: with 4 frames,
    // 9.25 gives 1.25 and -1.5 gives -1.5 + 4 = 2.5.
    return static_cast<float>(subimg - std::floor(subimg / n) * n);
}

}  // namespace

void CSprite::DrawFailed() const { DebugConsole->Output("Error attempting to draw sprite %s\n", name != nullptr ? name : ""); }

// The shared end of Draw and DrawInstance, which differ only in how they turn a real image index
// into a whole frame. Both deal with skeletons before calling, and a skeleton that got here would
// not be drawn.
void CSprite::DrawCulled(int64_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                         float alpha)
{
    if (!Graphics_CullingDisabled && kind != kSpriteKindSkeleton) {
        // The larger absolute scale keeps the circle big enough on both axes and the radius
        // positive for mirrored sprites: radius 10 at scales -3 and 2 gives 30. The angle plays no
        // part, since the circle is centred on the origin, the point the sprite turns about.
        const float scale = std::fmax(std::fabs(xscale), std::fabs(yscale));
        if (!CircleVisible(x, y, static_cast<float>(boundingRadius) * scale)) return;
    }
    if (kind == kSpriteKindVector) {
        // The vector path takes the frame before wrapping and the angle in degrees; wrapping and
        // radians belong to the bitmap path below.
        DrawVector(frame, static_cast<float>(xOrigin), static_cast<float>(yOrigin), x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (kind != kSpriteKindBitmap) return;
    const float radians = angle * kDegreesToRadians;
    // GetTexture fills the page entry when frames is set and the texture id otherwise. The writer
    // below is chosen by the same test on frames, so it is given the half that was filled.
    const Texture t = GetTexture(WrapFrame(frame));
    const float xo = static_cast<float>(xOrigin), yo = static_cast<float>(yOrigin);
    const bool drawn = frames != nullptr ? GR_TPE_Draw(t.entry, xo, yo, x, y, xscale, yscale, radians, colour, alpha)
                                         : GR_Texture_Draw(t.id, xo, yo, x, y, xscale, yscale, radians, colour, alpha);
    if (!drawn) DrawFailed();
}

// DrawCulled for scale 1, angle 0 and no tint: the stored radius serves unscaled, and the simple
// quad writers need only a top left corner.
void CSprite::DrawSimpleCulled(int64_t frame, float x, float y)
{
    if (!Graphics_CullingDisabled && kind != kSpriteKindSkeleton && !CircleVisible(x, y, static_cast<float>(boundingRadius)))
        return;
    if (kind == kSpriteKindVector) {
        DrawVector(frame, static_cast<float>(xOrigin), static_cast<float>(yOrigin), x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
        return;
    }
    if (kind != kSpriteKindBitmap) return;
    const Texture t = GetTexture(WrapFrame(frame));
    // Without scale or rotation the origin is a plain shift: x 100 with an origin of 16 starts the
    // quad at 84.
    const float left = x - static_cast<float>(xOrigin), top = y - static_cast<float>(yOrigin);
    const bool drawn = frames != nullptr ? GR_TPE_DrawSimple(t.entry, left, top) : GR_Texture_DrawSimple(t.id, left, top);
    if (!drawn) DrawFailed();
}

void CSprite::Draw(float subimg, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    // Beyond skipping empty sprites, this protects the divisions by frameCount in WrapFrame and
    // SkeletonFramePosition.
    if (frameCount < 1) return;
    // A sprite with a sequence draws nothing for a negative frame, where other sprites wrap it
    // round to the end.
    if (sequence != nullptr && subimg < 0.0f) return;
    const SpriteProfileSection profile(ProfilerEngineSection::SpriteDraw);
    if (kind == kSpriteKindSkeleton) {
        if (skeleton != nullptr)
            skeleton->DrawForInstance(SkeletonFramePosition(this, subimg), x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    // The floor sends -0.5 to -1, which WrapFrame turns into the last frame.
    DrawCulled(FloorFrame(subimg), x, y, xscale, yscale, angle, colour, alpha);
}

// The instance's image index is truncated toward zero here, where Draw takes the floor.
void CSprite::DrawInstance(CInstance* instance)
{
    if (frameCount < 1 || instance == nullptr) return;
    const SpriteProfileSection profile(ProfilerEngineSection::SpriteDraw);
    if (kind == kSpriteKindSkeleton) {
        if (skeleton == nullptr) return;
        // The scope has to be open before the next statement, because SkeletonFramePosition,
        // evaluated there as an argument, looks up the current skeleton instance.
        const SkeletonInstanceScope drawn(instance);
        skeleton->DrawForInstance(SkeletonFramePosition(this, instance->GetImageIndex()), instance->x, instance->y,
                                  instance->image_xscale, instance->image_yscale, instance->image_angle,
                                  instance->image_blend, instance->image_alpha);
        return;
    }
    // Truncation sends an image index of -0.5 to frame 0, and 2.9 to frame 2.
    DrawCulled(Numeric_TruncToInt64(static_cast<double>(instance->GetImageIndex())), instance->x, instance->y,
               instance->image_xscale, instance->image_yscale, instance->image_angle, instance->image_blend,
               instance->image_alpha);
}

void CSprite::DrawSimple(int32_t frame, float x, float y)
{
    if (frameCount < 1) return;
    if (sequence != nullptr && frame < 0) return;
    const SpriteProfileSection profile(ProfilerEngineSection::SpriteDrawSimple);
    if (kind == kSpriteKindSkeleton) {
        if (skeleton != nullptr)
            skeleton->DrawForInstance(SkeletonFramePosition(this, static_cast<float>(frame)), x, y, 1.0f, 1.0f, 0.0f,
                                      0xFFFFFFFFu, 1.0f);
        return;
    }
    DrawSimpleCulled(frame, x, y);
}

// Takes only position and image index from the instance; its scale, angle, blend and alpha are
// ignored in favour of neutral values.
void CSprite::DrawInstanceSimple(CInstance* instance)
{
    if (frameCount < 1 || instance == nullptr) return;
    const SpriteProfileSection profile(ProfilerEngineSection::SpriteDrawSimple);
    if (kind == kSpriteKindSkeleton) {
        if (skeleton == nullptr) return;
        const SkeletonInstanceScope drawn(instance);
        skeleton->DrawForInstance(SkeletonFramePosition(this, instance->GetImageIndex()), instance->x, instance->y, 1.0f,
                                  1.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
        return;
    }
    DrawSimpleCulled(Numeric_TruncToInt64(static_cast<double>(instance->GetImageIndex())), instance->x, instance->y);
}

// Places the top left corner at (x, y) whatever the sprite's origin, since zero is passed for it,
// and does no culling. Skeletons are not drawn.
void CSprite::DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones; the width and height tests guard the divisions below.
    if (frameCount < 1 || !(w > 0.0f) || !(h > 0.0f) || width < 1 || height < 1) return;
    if (sequence != nullptr && frame < 0) return;
    // A sprite 64 wide stretched to 160 is drawn at scale 2.5.
    const float xscale = w / static_cast<float>(width), yscale = h / static_cast<float>(height);
    if (kind == kSpriteKindVector) {
        DrawVector(frame, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha);
        return;
    }
    if (kind != kSpriteKindBitmap) return;
    const Texture t = GetTexture(WrapFrame(frame));
    const bool drawn = frames != nullptr ? GR_TPE_Draw(t.entry, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha)
                                         : GR_Texture_Draw(t.id, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha);
    if (!drawn) DrawFailed();
}

// Draws a rectangle of a bitmap frame, unrotated and without a cull test. The origin is not used,
// so (x, y) is passed on as given.
void CSprite::DrawPart(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha)
{
    if (frameCount < 1 || kind != kSpriteKindBitmap) return;
    if (sequence != nullptr && frame < 0) return;
    const Texture t = GetTexture(WrapFrame(frame));
    const bool drawn = frames != nullptr
                           ? GR_TPE_DrawPart(t.entry, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha)
                           : GR_Texture_DrawPart(t.id, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha);
    if (!drawn) DrawFailed();
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                          float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    if (frameCount < 1 || kind != kSpriteKindBitmap) return;
    if (sequence != nullptr && frame < 0) return;
    const float radians = angle * kDegreesToRadians;
    if (!Graphics_CullingDisabled) {
        // The circle round the drawn part.
        const float c = std::cos(radians), s = std::sin(radians);
        const float m = std::fmax(xscale, yscale);
        // The centre is half the part's size away from (x, y), turned by the angle with y pointing
        // down. For a 40 by 20 part at (100, 50), scale 2 and angle 0, it is (140, 70) and the
        // radius, half the scaled diagonal, is about 44.7. At 90 degrees the centre moves to (120,
        // 10).
        const float cx = x + (c * w * 0.5f + s * h * 0.5f) * m;
        const float cy = y - (s * w * 0.5f - c * h * 0.5f) * m;
        const float r = std::sqrt(w * w + h * h) * m * 0.5f;
        if (!CircleVisible(cx, cy, r)) return;
    }
    const Texture t = GetTexture(WrapFrame(frame));
    const bool drawn =
        frames != nullptr
            ? GR_TPE_DrawGeneral(t.entry, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha)
            : GR_Texture_DrawGeneral(t.id, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    if (!drawn) DrawFailed();
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha)
{
    // The four corners are given outright, so origin, scale and culling do not come in. Only the
    // page entry writer is used, hence the extra test that frames exists.
    if (frameCount < 1 || kind != kSpriteKindBitmap || frames == nullptr) return;
    if (sequence != nullptr && frame < 0) return;
    const Texture t = GetTexture(WrapFrame(frame));
    if (!GR_TPE_DrawPos(t.entry, x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) DrawFailed();
}

void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileH, bool tileV,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    if (frameCount < 1) return;
    if (sequence != nullptr && frame < 0) return;
    if (kind == kSpriteKindVector) {
        // Here the vector frame is wrapped before the call, unlike in the other vector paths.
        DrawVectorTiled(WrapFrame(frame), x, y, xscale, yscale, tileH, tileV, areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
        return;
    }
    if (kind != kSpriteKindBitmap) return;
    const Texture t = GetTexture(WrapFrame(frame));
    const float xo = static_cast<float>(xOrigin), yo = static_cast<float>(yOrigin);
    const bool drawn = frames != nullptr
                           ? GR_TPE_DrawTiled(t.entry, xo, yo, x, y, xscale, yscale, tileH, tileV, areaLeft, areaTop,
                                              areaWidth, areaHeight, colour, alpha)
                           : GR_Texture_DrawTiled(t.id, xo, yo, x, y, xscale, yscale, tileH, tileV, areaLeft, areaTop,
                                                  areaWidth, areaHeight, colour, alpha);
    if (!drawn) DrawFailed();
}
