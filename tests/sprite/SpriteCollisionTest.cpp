// Collision masks and the pixel tests: packed masks unpacked bit by bit, the room-to-frame
// mapping of each test (unrotated, scaled, mirrored, rotated), masks shaped by scripts and made
// from the frames' alpha, and the bounds they give.
#include <gtest/gtest.h>

#include <memory>

#include "SpriteTestSupport.h"
#include "gfx/TextureTable.h"
#include "sprite/Sprite.h"

using namespace spritetest;

namespace {

// A packed mask of width x height with the given pixels set.
std::vector<uint8_t> Packed(int32_t width, int32_t height, const std::vector<std::pair<int, int>>& pixels)
{
    const int32_t row = (width + 7) / 8;
    std::vector<uint8_t> bytes(static_cast<size_t>(row * height), 0);
    for (auto [x, y] : pixels) bytes[static_cast<size_t>(y * row + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return bytes;
}

class SpriteMaskTest : public TablesTest {
protected:
    // Loads sprites from the specs; each with a frame per entry in frames.
    void Load(const std::vector<std::optional<SpriteSpec>>& sprites)
    {
        GameDataBuilder game = Game(2);
        game.TexturePages({{.page = 0}});
        game.Sprites(sprites);
        ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
    }
    static SpriteRect Box(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w - 1, y + h - 1}; }
};

TEST_F(SpriteMaskTest, PackedMasksUnpackHighBitFirstRowByRow)
{
    // 10 pixels a row take two bytes; one mask for four frames.
    Load({SpriteSpec{.width = 10, .height = 2, .collisionKind = 1, .frames = {0, 0, 0, 0},
                     .masks = {Packed(10, 2, {{0, 0}, {9, 0}, {8, 1}})}}});
    CSprite* s = Sprite_Data(0);
    s->UnpackMasks();
    ASSERT_TRUE(s->ownsMasks);
    EXPECT_EQ(s->maskCount, 1);
    EXPECT_FALSE(s->separateMasks);
    const uint8_t* mask = s->MaskFor(0);
    std::string rows;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 10; ++x) rows += mask[y * 10 + x] ? '#' : '.';
        rows += '/';
    }
    EXPECT_EQ(rows, "#........#/........#./");
    for (int f = -1; f < 5; ++f) EXPECT_EQ(s->MaskFor(f), mask) << f;
}

TEST_F(SpriteMaskTest, APointAtTheInstancesOwnPositionReadsTheOriginPixel)
{
    Load({SpriteSpec{.width = 4, .height = 4, .frames = {0}, .masks = {Packed(4, 4, {{0, 0}, {3, 0}})}}});
    CSprite* s = Sprite_Data(0);
    const SpriteRect box = Box(10, 10, 4, 4);
    EXPECT_TRUE(s->PreciseTestPoint(0, box, 10, 10, 1, 1, 0, 10, 10));
    EXPECT_FALSE(s->PreciseTestPoint(0, box, 10, 10, 1, 1, 0, 11, 10));
    EXPECT_TRUE(s->PreciseTestPoint(0, box, 10, 10, 1, 1, 0, 13, 10));
    EXPECT_FALSE(s->PreciseTestPoint(0, box, 10, 10, 1, 1, 0, 14, 10));
    // Twice the size: pixel (3, 0) covers room x 16 and 17.
    EXPECT_TRUE(s->PreciseTestPoint(0, box, 10, 10, 2, 2, 0, 17, 11));
    EXPECT_FALSE(s->PreciseTestPoint(0, box, 10, 10, 2, 2, 0, 15, 11));
    // A quarter turn counter-clockwise: the right-hand pixel ends up above the position.
    EXPECT_TRUE(s->PreciseTestPoint(0, box, 10, 10, 1, 1, 90, 10, 6));
    EXPECT_FALSE(s->PreciseTestPoint(0, box, 10, 10, 1, 1, 90, 13, 10));
}

TEST_F(SpriteMaskTest, TheShapeTestsFindTheSolidPixelInTheOverlapOnly)
{
    Load({SpriteSpec{.width = 8, .height = 8, .frames = {0}, .masks = {Packed(8, 8, {{5, 3}})}},
          SpriteSpec{.width = 8, .height = 8, .frames = {0}},
          SpriteSpec{.width = 8, .height = 8, .frames = {}, .masks = {Packed(8, 8, {{5, 3}})}}});
    CSprite* s = Sprite_Data(0);
    const SpriteRect box = Box(20, 20, 8, 8);  // the solid pixel is room (25, 23)
    struct Case {
        const char* what;
        bool (*test)(CSprite*, const SpriteRect&);
        bool expected;
    };
    const Case cases[] = {
        {"a rectangle over the pixel", [](CSprite* c, const SpriteRect& b) { return c->PreciseTestRect(0, b, 20, 20, 1, 1, 0, {24, 22, 26, 24}); }, true},
        {"a rectangle beside it", [](CSprite* c, const SpriteRect& b) { return c->PreciseTestRect(0, b, 20, 20, 1, 1, 0, {26, 20, 40, 40}); }, false},
        {"a rectangle over it, rotated by 180",
         [](CSprite* c, const SpriteRect&) { return c->PreciseTestRect(0, {12, 12, 20, 20}, 20, 20, 1, 1, 180, {14, 16, 14, 16}); }, true},
        {"an ellipse round it", [](CSprite* c, const SpriteRect& b) { return c->PreciseTestEllipse(0, b, 20, 20, 1, 1, 0, {23, 21, 27, 25}); }, true},
        {"an ellipse whose box corner holds it",
         [](CSprite* c, const SpriteRect& b) { return c->PreciseTestEllipse(0, b, 20, 20, 1, 1, 0, {25, 23, 33, 31}); }, false},
        {"an ellipse without height", [](CSprite* c, const SpriteRect& b) { return c->PreciseTestEllipse(0, b, 20, 20, 1, 1, 0, {20, 23, 30, 23}); }, false},
        {"a horizontal line through it", [](CSprite* c, const SpriteRect& b) { return c->PreciseTestLine(0, b, 20, 20, 1, 1, 0, 0, 23, 40, 23); }, true},
        {"a diagonal line through it", [](CSprite* c, const SpriteRect& b) { return c->PreciseTestLine(0, b, 20, 20, 1, 1, 0, 22, 20, 28, 26); }, true},
        {"a steep line through it", [](CSprite* c, const SpriteRect& b) { return c->PreciseTestLine(0, b, 20, 20, 1, 1, 0, 24, 19, 26, 27); }, true},
        {"a diagonal line past it", [](CSprite* c, const SpriteRect& b) { return c->PreciseTestLine(0, b, 20, 20, 1, 1, 0, 20, 20, 27, 27); }, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(s, box), c.expected) << c.what;
    // Without masks a sprite is solid wherever its box is; without frames it meets nothing.
    EXPECT_TRUE(Sprite_Data(1)->PreciseTestRect(0, box, 20, 20, 1, 1, 0, {26, 20, 40, 40}));
    EXPECT_FALSE(Sprite_Data(2)->PreciseTestRect(0, box, 20, 20, 1, 1, 0, {24, 22, 26, 24}));
}

TEST_F(SpriteMaskTest, TwoSpritesCollideOnlyWhereTheirSolidPixelsMeet)
{
    // A: pixel (3, 2); B: pixel (5, 6). A sits at (20, 20): its pixel is room (23, 22).
    Load({SpriteSpec{.width = 8, .height = 8, .frames = {0}, .masks = {Packed(8, 8, {{3, 2}})}},
          SpriteSpec{.width = 8, .height = 8, .frames = {0}, .masks = {Packed(8, 8, {{5, 6}})}}});
    CSprite* a = Sprite_Data(0);
    CSprite* b = Sprite_Data(1);
    const SpriteRect wide{-100, -100, 100, 100};
    struct Case {
        int32_t bx, by;
        bool expected;
    };
    const Case plain[] = {{18, 16, true}, {19, 16, false}, {18, 17, false}, {17, 15, false}};
    for (const Case& c : plain)
        EXPECT_EQ(a->PreciseCollision(0, wide, 20, 20, 1, 1, 0, b, 0, wide, c.bx, c.by, 1, 1, 0), c.expected)
            << "B at (" << c.bx << ", " << c.by << ")";
    // Mirrored: the reference moves one pixel left, so A's pixel lands on x = 20 - 1 - 3 = 16.
    const Case mirrored[] = {{11, 16, true}, {12, 16, false}};
    for (const Case& c : mirrored)
        EXPECT_EQ(a->PreciseCollision(0, wide, 20, 20, -1, 1, 0, b, 0, wide, c.bx, c.by, 1, 1, 0), c.expected)
            << "mirrored, B at (" << c.bx << ", " << c.by << ")";
    // Boxes that do not overlap never collide; nor does a missing sprite or a scale of 0.
    EXPECT_FALSE(a->PreciseCollision(0, {20, 20, 27, 27}, 20, 20, 1, 1, 0, b, 0, {40, 40, 47, 47}, 18, 16, 1, 1, 0));
    EXPECT_FALSE(a->PreciseCollision(0, wide, 20, 20, 1, 1, 0, nullptr, 0, wide, 18, 16, 1, 1, 0));
    EXPECT_FALSE(a->PreciseCollision(0, wide, 20, 20, 0, 1, 0, b, 0, wide, 18, 16, 1, 1, 0));
}

// Masks and boxes of frames built at run time, on the device that holds their textures.
class RuntimeMaskTest : public DrawTest {
protected:
    // A strip of square frames of the size, each opaque (white) at the given pixels only.
    CSprite* Strip(int32_t size, const std::vector<std::vector<std::pair<int, int>>>& frames, bool precise = true)
    {
        const int32_t width = size * static_cast<int32_t>(frames.size());
        std::vector<uint32_t> pixels(static_cast<size_t>(width * size), 0);
        for (size_t f = 0; f < frames.size(); ++f)
            for (auto [x, y] : frames[f]) pixels[static_cast<size_t>(y * width) + f * size + x] = 0xFFFFFFFFu;
        auto* sprite = new CSprite;
        m_owned.emplace_back(sprite);
        sprite->LoadFromRGBA(reinterpret_cast<const uint8_t*>(pixels.data()), width, size,
                             static_cast<int32_t>(frames.size()), precise, true, false, 0, 0, true);
        return sprite;
    }
    static std::string Rows(const CSprite* s, int32_t frame)
    {
        std::string rows;
        const uint8_t* m = s->MaskFor(frame);
        for (int y = 0; y < s->height; ++y) {
            for (int x = 0; x < s->width; ++x) rows += m != nullptr && m[y * s->width + x] ? '#' : '.';
            rows += '/';
        }
        return rows;
    }
    std::vector<std::unique_ptr<CSprite>> m_owned;
};

TEST_F(RuntimeMaskTest, DefaultMasksFollowTheAlphaOfPreciseFrames)
{
    CSprite* s = Strip(3, {{{0, 0}, {2, 1}}, {{1, 2}}});
    ASSERT_EQ(s->frameCount, 2);
    EXPECT_TRUE(s->ownsMasks);
    EXPECT_EQ(Rows(s, 0), "#../..#/.../");
    EXPECT_EQ(Rows(s, 1), ".../.../.#./");
    // The automatic box is the union of the frames' opaque pixels.
    EXPECT_EQ(s->bboxLeft, 0);
    EXPECT_EQ(s->bboxTop, 0);
    EXPECT_EQ(s->bboxRight, 2);
    EXPECT_EQ(s->bboxBottom, 2);
    // A sprite that is not precise gets no masks.
    CSprite* imprecise = Strip(3, {{{0, 0}}}, false);
    EXPECT_EQ(imprecise->MaskFor(0), nullptr);
}

TEST_F(RuntimeMaskTest, MasksWithoutSeparationUniteEachFrameWithTheFirst)
{
    CSprite* s = Strip(3, {{{0, 0}}, {{1, 1}}, {{2, 2}}});
    s->BuildCollisionMask(false, 0, nullptr, kMaskShapePrecise, 0);
    EXPECT_EQ(Rows(s, 0), "#../.../.../");
    EXPECT_EQ(Rows(s, 1), "#../.#./.../");
    EXPECT_EQ(Rows(s, 2), "#../.../..#/");
    s->BuildCollisionMask(true, 0, nullptr, kMaskShapePrecise, 0);
    EXPECT_EQ(Rows(s, 2), ".../.../..#/");
}

TEST_F(RuntimeMaskTest, TheBoxModesAndShapesShapeTheMasks)
{
    CSprite* s = Strip(5, {{{2, 2}}});
    // A tolerance of 255 finds no pixel: the automatic box is 0, 0, 0, 0.
    s->BuildCollisionMask(true, 0, nullptr, kMaskShapeRectangle, 255);
    EXPECT_EQ(std::vector<int32_t>({s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}), std::vector<int32_t>({0, 0, 0, 0}));
    EXPECT_EQ(Rows(s, 0), "#..../...../...../...../...../");
    // The manual box is clamped into the frame.
    const SpriteRect manual{-4, 1, 9, 2};
    s->BuildCollisionMask(true, 2, &manual, kMaskShapeRectangle, 0);
    EXPECT_EQ(std::vector<int32_t>({s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}), std::vector<int32_t>({0, 1, 4, 2}));
    EXPECT_EQ(Rows(s, 0), "...../#####/#####/...../...../");
    // Over the full 5 x 5 box: centre (2, 2), radii 2.5.
    s->BuildCollisionMask(true, 1, nullptr, kMaskShapeEllipse, 0);
    EXPECT_EQ(Rows(s, 0), ".###./#####/#####/#####/.###./");
    s->BuildCollisionMask(true, 1, nullptr, kMaskShapeDiamond, 0);
    EXPECT_EQ(Rows(s, 0), "..#../.###./#####/.###./..#../");
    // A shape outside 0-3 leaves the masks empty.
    s->BuildCollisionMask(true, 1, nullptr, 9, 0);
    EXPECT_EQ(Rows(s, 0), "...../...../...../...../...../");
}

TEST_F(RuntimeMaskTest, AnAutomaticMaskTrimsEachOwnedEntryToItsVisiblePixels)
{
    CSprite* s = Strip(6, {{{1, 2}, {3, 4}}, {}});
    s->BuildCollisionMask(true, 0, nullptr, kMaskShapePrecise, 0);
    const TPageEntry* e = s->frames[0];
    EXPECT_EQ(e->x, 1);
    EXPECT_EQ(e->y, 2);
    EXPECT_EQ(e->xOffset, 1);
    EXPECT_EQ(e->yOffset, 2);
    EXPECT_EQ(e->cropWidth, 3);
    EXPECT_EQ(e->cropHeight, 3);
    EXPECT_EQ(e->width, 3);
    EXPECT_EQ(e->height, 3);
    // A frame without visible pixels keeps a 1 x 1 target at the corner.
    EXPECT_EQ(s->frames[1]->cropWidth, 1);
    EXPECT_EQ(s->frames[1]->xOffset, 0);
    // Doing it again trims from the frame again, not from the trimmed entry.
    s->BuildCollisionMask(true, 0, nullptr, kMaskShapePrecise, 0);
    EXPECT_EQ(s->frames[0]->x, 1);
    EXPECT_EQ(s->frames[0]->y, 2);
}

TEST_F(RuntimeMaskTest, BoundsFollowTheBoxMode)
{
    CSprite* s = Strip(4, {{{1, 1}, {2, 2}}});
    EXPECT_EQ(std::vector<int32_t>({s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}), std::vector<int32_t>({1, 1, 2, 2}));
    s->SetBBoxMode(1);
    EXPECT_EQ(std::vector<int32_t>({s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}), std::vector<int32_t>({0, 0, 3, 3}));
    // A manual box is set only in manual mode and kept by later bounds.
    s->SetBBox({0, 1, 2, 3});
    EXPECT_EQ(s->bboxTop, 0);
    s->SetBBoxMode(2);
    s->SetBBox({0, 1, 2, 3});
    s->ComputeBounds();
    EXPECT_EQ(std::vector<int32_t>({s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}), std::vector<int32_t>({0, 1, 2, 3}));
    s->SetBBoxMode(7);
    EXPECT_EQ(s->bboxMode, 2);
}

}  // namespace
