// Vector sprites on the offscreen device: vector data read into a sprite and frames drawn into
// a surface, read back pixel by pixel: placement, frame choice, colour transforms, clip depths,
// anti-aliasing fringes and parts refused for their size; damaged data is refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <zlib.h>
#include <string>
#include <vector>

#include "gfx/Primitives.h"
#include "gfx/Surfaces.h"
#include "gfx/TextureTable.h"
#include "platform/DataReader.h"
#include "render/RenderBackend.h"
#include "sprite/Sprite.h"
#include "sprite/VectorSprite.h"
#include "support/ConsoleCapture.h"
#include "support/ImageFixtures.h"
#include "support/OffscreenDevice.h"
#include "support/VectorData.h"
#include "value/Instance.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"
#include "sprite/SpriteBuiltins.h"
#include "sprite/Sprites.h"

namespace {

using namespace vectordata;

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr float kPixel = 20.0f;  // twips

class VectorSpriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.Ok());
        surface = GR_Surface_Create(32, 32, -1);
        ASSERT_GE(surface, 0);
        SetAntialiasing(false);
    }
    void TearDown() override
    {
        SetAntialiasing(true);
        sprite.Reset();
        GR_Surface_Free(surface, true);
    }
    static void SetAntialiasing(bool on)
    {
        Sprite_RegisterBuiltins();
        int32_t index = -1;
        ASSERT_TRUE(Code_Function_Find("draw_enable_swf_aa", &index));
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(index, nullptr, &handler, nullptr);
        RValue arg, result;
        RValue_InitReal(&arg, on ? 1.0 : 0.0);
        RValue_InitUndefined(&result);
        handler(&result, nullptr, nullptr, 1, &arg);
        Code_Function_Free();
    }
    bool Load(const std::vector<uint8_t>& bytes)
    {
        DataReader reader(bytes.data(), static_cast<int64_t>(bytes.size()));
        return sprite.LoadVectorData(reader, 0, 0);
    }
    // The frame drawn at (x, y) into the cleared surface; its pixels read back.
    void Draw(int64_t frame, float x, float y, uint32_t colour = 0xFFFFFF, float alpha = 1.0f)
    {
        DrawInto([&] { sprite.DrawVector(frame, 0.0f, 0.0f, x, y, 1.0f, 1.0f, 0.0f, colour, alpha); });
    }
    // Whatever draw() draws into the cleared surface; its pixels read back.
    template <typename DrawCall>
    void DrawInto(DrawCall draw)
    {
        ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
        GR_Draw_Clear(kBlack);
        draw();
        GR_D3D_Flush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        uint32_t* block = GR_D3D_ReadTexturePixels(GR_Texture_GetGRTexture(GR_Surface_GetTexture(surface)), 0, 0, 32, 32);
        ASSERT_NE(block, nullptr);
        pixels.assign(block, block + 32 * 32);
        MemoryManager::Free(block);
    }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * 32 + x] | 0xFF000000u; }
    // Near the colour per channel: the colour transform's fixed-point products give 254 for
    // 255 x 255, and that alpha blends once more.
    static bool Near(uint32_t a, uint32_t b)
    {
        for (int k = 0; k < 3; ++k)
            if (std::abs(static_cast<int>((a >> (8 * k)) & 0xFF) - static_cast<int>((b >> (8 * k)) & 0xFF)) > 3) return false;
        return true;
    }
    ::testing::AssertionResult Area(int x0, int y0, int x1, int y1, uint32_t colour) const
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (!Near(At(x, y), colour))
                    return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << std::hex << At(x, y);
        return ::testing::AssertionSuccess();
    }

    OffscreenDevice device{32, 32};
    int32_t surface = -1;
    CSprite sprite;
    std::vector<uint32_t> pixels;
};

TEST_F(VectorSpriteTest, AFrameDrawsItsShapeWhereTheSpriteIsAndFramesWrap)
{
    Shape red{.id = 1, .fills = {Fill{.colour = kRed}}, .parts = {Square(0, 0, 8 * kPixel)}};
    Shape blue{.id = 2, .fills = {Fill{.colour = kBlue}}, .parts = {Square(0, 0, 8 * kPixel)}};
    Object second{.shapeId = 2, .shapeIndex = 1};
    second.matrix[2] = 16 * kPixel;  // 16 pixels to the right
    ASSERT_TRUE(Load(Build({red, blue}, {Frame{{Object{}}}, Frame{{second}}}, 24 * kPixel, 8 * kPixel)));
    EXPECT_EQ(sprite.kind, kSpriteKindVector);
    EXPECT_EQ(sprite.frameCount, 2);
    EXPECT_EQ(sprite.width, 24);
    EXPECT_EQ(sprite.height, 8);
    EXPECT_EQ(sprite.bboxRight, 24);
    // The corners lie 24 and about 25.3 pixels from the origin: truncated.
    EXPECT_EQ(sprite.boundingRadius, 25);

    Draw(0, 4.0f, 2.0f);
    EXPECT_TRUE(Area(4, 2, 12, 10, kRed));
    EXPECT_TRUE(Area(0, 0, 32, 2, kBlack));
    EXPECT_TRUE(Area(12, 2, 32, 10, kBlack));
    // Frame -1 of two is the second: the blue square 16 pixels on.
    Draw(-1, 4.0f, 2.0f);
    EXPECT_TRUE(Area(4, 2, 20, 10, kBlack));
    EXPECT_TRUE(Area(20, 2, 28, 10, kBlue));
    Draw(3, 4.0f, 2.0f);
    EXPECT_TRUE(Area(20, 2, 28, 10, kBlue));
}

TEST_F(VectorSpriteTest, PlainStretchedAndInstanceDrawsShowTheFrameAtTheDefaultTransform)
{
    // An 8 x 8 red square filling an 8 x 8 sprite whose origin is (2, 1).
    Shape red{.id = 1, .fills = {Fill{.colour = kRed}}, .parts = {Square(0, 0, 8 * kPixel)}};
    ASSERT_TRUE(Load(Build({red}, {Frame{{Object{}}}}, 8 * kPixel, 8 * kPixel)));
    sprite.xOrigin = 2;
    sprite.yOrigin = 1;
    struct Case {
        const char* what;
        void (*draw)(CSprite*);
        int x0, y0, x1, y1;  // the red area
    } cases[] = {
        {"DrawSimple, less the origin", [](CSprite* s) { s->DrawSimple(0, 6.0f, 3.0f); }, 4, 2, 12, 10},
        {"DrawInstanceSimple at the instance's place",
         [](CSprite* s) {
             CInstance instance(12, 11, 100001, 0, false);
             s->DrawInstanceSimple(&instance);
         },
         10, 10, 18, 18},
        {"DrawStretched to 16 x 8, the origin ignored", [](CSprite* s) { s->DrawStretched(0, 4.0f, 2.0f, 16.0f, 8.0f, 0xFFFFFF, 1.0f); }, 4, 2, 20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawInto([&] { c.draw(&sprite); });
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_TRUE(Near(At(x, y), inside ? kRed : kBlack)) << x << ", " << y << ": " << std::hex << At(x, y);
            }
    }
}

// The 4 x 4 bitmap images of format 7's bitmap kinds, each meant to show red (or nothing), drawn
// through a clipped bitmap fill of a 4 x 4 square.
TEST_F(VectorSpriteTest, EachBitmapKindOfTheOlderFormatDecodesIntoItsFill)
{
    using fixtures::Bytes;
    const Bytes redRgba = [] {
        Bytes b;
        for (int i = 0; i < 16; ++i) b.insert(b.end(), {0xFF, 0x00, 0x00, 0xFF});
        return b;
    }();
    const fixtures::JpegImage redJpeg{.width = 4, .height = 4, .samples = [] {
        Bytes b;
        for (int i = 0; i < 16; ++i) b.insert(b.end(), {0xFF, 0x00, 0x00});
        return b;
    }()};
    // Kind 0 keeps the image's tables in the shared tables, ahead of the image without them.
    const Bytes split = fixtures::EncodeJPEGTablesFirst(redJpeg);
    size_t tablesEnd = 2;
    while (tablesEnd + 1 < split.size() && !(split[tablesEnd] == 0xFF && split[tablesEnd + 1] == 0xD9)) ++tablesEnd;
    tablesEnd += 2;
    const Bytes tables(split.begin(), split.begin() + static_cast<long>(tablesEnd)), body(split.begin() + static_cast<long>(tablesEnd), split.end());
    // Kind 2's alpha plane: every pixel clear.
    Bytes clear(compressBound(16));
    uLongf clearSize = static_cast<uLongf>(clear.size());
    ASSERT_EQ(compress(clear.data(), &clearSize, Bytes(16, 0).data(), 16), Z_OK);
    clear.resize(clearSize);
    // Colour-mapped and direct pixels: bytes b0..b3 make b3 << 24 | b0 << 16 | b1 << 8 | b2, so
    // 00 00 FF FF is red (copied straight it would be blue).
    const Bytes word = {0x00, 0x00, 0xFF, 0xFF};
    Bytes direct;
    for (int i = 0; i < 16; ++i) direct.insert(direct.end(), word.begin(), word.end());
    fixtures::GifImage gif{.screenWidth = 4, .screenHeight = 4, .globalColours = {{0xFF, 0, 0}, {0, 0, 0xFF}},
                           .frames = {{.width = 4, .height = 4, .indices = Bytes(16, 0)}}};
    struct Case {
        const char* what;
        Bitmap bitmap;
        Bytes tables;
        uint32_t shows;
    } cases[] = {
        {"0: JPEG after the shared tables", {.kind = 0, .data = body}, tables, kRed},
        {"1: JPEG", {.kind = 1, .data = fixtures::EncodeJPEG(redJpeg)}, {}, kRed},
        {"2: JPEG with a clear alpha plane", {.kind = 2, .data = fixtures::EncodeJPEG(redJpeg), .alpha = clear}, {}, kBlack},
        {"3: PNG", {.kind = 3, .data = fixtures::EncodePNGRGBA(4, 4, redRgba)}, {}, kRed},
        {"4: GIF", {.kind = 4, .data = fixtures::EncodeGIF(gif)}, {}, kRed},
        {"5: colour-mapped", {.kind = 5, .data = Bytes(16, 0), .palette = word}, {}, kRed},
        {"8: colour-mapped", {.kind = 8, .data = Bytes(16, 0), .palette = word}, {}, kRed},
        {"6: direct", {.kind = 6, .data = direct}, {}, kRed},
        {"7: direct", {.kind = 7, .data = direct}, {}, kRed},
        {"9: direct", {.kind = 9, .data = direct}, {}, kRed},
        {"10: no image, the fill is skipped", {.kind = 10, .data = direct}, {}, kBlack},
        {"6 with too little data: no image", {.kind = 6, .data = Bytes(direct.begin(), direct.end() - 4)}, {}, kBlack},
    };
    Fill picture{.type = 3, .bitmapFill = 1, .bitmapId = 9};
    picture.matrix[0] = picture.matrix[4] = 1.0f / kPixel;
    Shape square{.id = 1, .fills = {picture}, .parts = {Square(0, 0, 4 * kPixel)}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.bitmap.id = 9;
        c.bitmap.width = c.bitmap.height = 4;
        ASSERT_TRUE(Load(Build({square}, {Frame{{Object{.shapeId = 1, .shapeIndex = 1}}}}, 8 * kPixel, 8 * kPixel, 7, {c.bitmap}, c.tables)));
        Draw(0, 2.0f, 2.0f);
        EXPECT_TRUE(Area(2, 2, 6, 6, c.shows));
        EXPECT_TRUE(Area(8, 0, 32, 32, kBlack));
    }
}

TEST_F(VectorSpriteTest, AFillOnAFrameEntryWithoutAPageSkipsTheRestOfItsSubShape)
{
    // Format 8: the gradient names frame entry 3, which this sprite does not have; the red
    // square after it in the same sub-shape goes with it, while the next object still draws.
    Fill onPage{.type = 2, .stops = {{0, kRed}, {255, kBlue}}, .entry = 3};
    Part after = Square(8 * kPixel, 0, 4 * kPixel);
    after.fill = 1;
    Shape shape{.id = 1, .fills = {onPage, Fill{.colour = kRed}}, .parts = {Square(0, 0, 4 * kPixel), after}};
    Shape other{.id = 2, .fills = {Fill{.colour = kGreen}}, .parts = {Square(0, 8 * kPixel, 4 * kPixel)}};
    ASSERT_TRUE(Load(Build({shape, other}, {Frame{{Object{}, Object{.shapeId = 2, .shapeIndex = 1}}}})));
    Draw(0, 0.0f, 0.0f);
    EXPECT_TRUE(Area(0, 0, 16, 4, kBlack));
    EXPECT_TRUE(Area(0, 8, 4, 12, kGreen));
}

TEST_F(VectorSpriteTest, ATiledFrameRepeatsOneSpriteSizeApartOverTheArea)
{
    // A 2 x 2 red square in a 4 x 4 sprite with its origin at (1, 1).
    Shape red{.id = 1, .fills = {Fill{.colour = kRed}}, .parts = {Square(0, 0, 2 * kPixel)}};
    ASSERT_TRUE(Load(Build({red}, {Frame{{Object{}}}}, 4 * kPixel, 4 * kPixel)));
    sprite.xOrigin = sprite.yOrigin = 1;
    struct Case {
        const char* what;
        bool tileH, tileV;
    } cases[] = {{"both ways", true, true}, {"across only", true, false}, {"down only", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawInto([&] { sprite.DrawTiled(0, 10.0f, 9.0f, 1.0f, 1.0f, c.tileH, c.tileV, 0.0f, 0.0f, 32.0f, 32.0f, 0xFFFFFF, 1.0f); });
        // The square drawn at (10, 9) covers (9, 8) to (11, 10); a tiled axis repeats it every 4
        // pixels over the area, an untiled one keeps it where it was drawn, as bitmaps tile.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool inX = c.tileH ? (x - 9 + 32) % 4 < 2 : x >= 9 && x < 11;
                const bool inY = c.tileV ? (y - 8 + 32) % 4 < 2 : y >= 8 && y < 10;
                ASSERT_TRUE(Near(At(x, y), inX && inY ? kRed : kBlack)) << x << ", " << y << ": " << std::hex << At(x, y);
            }
    }
    // A scale of 0 draws nothing; one near 0 stops at the tile limit instead of tiling without end.
    ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
    sprite.DrawTiled(0, 0.0f, 0.0f, 0.0f, 1.0f, true, true, 0.0f, 0.0f, 32.0f, 32.0f, 0xFFFFFF, 1.0f);
    sprite.DrawTiled(0, 0.0f, 0.0f, 1e-7f, 1e-7f, true, true, 0.0f, 0.0f, 1e9f, 1e9f, 0xFFFFFF, 1.0f);
    GR_D3D_Flush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
}

TEST_F(VectorSpriteTest, TheBoxAndTheFrameBoundsComeFromTheVectorData)
{
    Shape red{.id = 1, .fills = {Fill{.colour = kRed}}, .parts = {Square(0, 0, 8 * kPixel)}};
    ASSERT_TRUE(Load(Build({red}, {Frame{{Object{}}}, Frame{{Object{}}}}, 24.5f * kPixel, 8 * kPixel)));
    // The whole image as the box, then the automatic box again: the data's bounds, truncated.
    sprite.SetBBoxMode(1);
    EXPECT_EQ(sprite.bboxRight, 23);
    sprite.SetBBoxMode(0);
    EXPECT_EQ(sprite.bboxLeft, 0);
    EXPECT_EQ(sprite.bboxTop, 0);
    EXPECT_EQ(sprite.bboxRight, 24);
    EXPECT_EQ(sprite.bboxBottom, 8);
    const SpriteRect frame = sprite.GetFrameBounds(1);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, 24);
    EXPECT_EQ(frame.bottom, 8);
    const SpriteRect none = sprite.GetFrameBounds(2);
    EXPECT_EQ(none.right, 0) << "a frame the sprite does not have";
}

TEST_F(VectorSpriteTest, TheColourTransformAndTheDrawColourTintTheFill)
{
    Shape white{.fills = {Fill{.colour = kWhite}}, .parts = {Square(0, 0, 4 * kPixel)}};
    Shape black{.fills = {Fill{.colour = kBlack}}, .parts = {Square(0, 0, 4 * kPixel)}};
    Object tinted{};
    Object added{.shapeIndex = 1};
    added.shapeId = 2;
    added.add[2] = 255;  // stored third: colour byte 0, red
    added.matrix[2] = 8 * kPixel;
    Object halved{};
    halved.multiply[0] = 0;  // stored first: colour byte 2, blue
    halved.matrix[2] = 16 * kPixel;
    black.id = 2;
    ASSERT_TRUE(Load(Build({white, black}, {Frame{{tinted, added, halved}}})));
    // Drawn in green (0xBBGGRR): white times green is green; the black square gets red added;
    // the third keeps green and loses its (already absent) blue.
    Draw(0, 0.0f, 0.0f, 0x00FF00);
    EXPECT_TRUE(Area(0, 0, 4, 4, kGreen));
    EXPECT_TRUE(Area(8, 0, 12, 4, kRed));
    EXPECT_TRUE(Area(16, 0, 20, 4, kGreen));
    Draw(0, 0.0f, 0.0f, 0xFFFFFF);
    EXPECT_TRUE(Area(0, 0, 4, 4, kWhite));
    EXPECT_TRUE(Area(16, 0, 20, 4, 0xFF00FFFFu));  // white without blue
}

TEST_F(VectorSpriteTest, AClipLimitsTheObjectsUpToItsDepthToItsShape)
{
    Shape left{.id = 1, .parts = {Square(0, 0, 4 * kPixel)}};  // the clip: a 4 x 4 square
    Shape big{.id = 2, .fills = {Fill{.colour = kRed}}, .parts = {Square(0, 0, 8 * kPixel)}};
    Object clip{.shapeId = 1, .shapeIndex = 0, .depth = 1, .clipDepth = 5};
    Object clipped{.shapeId = 2, .shapeIndex = 1, .depth = 3};
    Object free{.shapeId = 2, .shapeIndex = 1, .depth = 6};
    free.matrix[2] = 16 * kPixel;
    ASSERT_TRUE(Load(Build({left, big}, {Frame{{clip, clipped, free}}})));
    Draw(0, 0.0f, 0.0f);
    // The clip itself draws nothing; the red square shows only inside it.
    EXPECT_TRUE(Area(0, 0, 4, 4, kRed));
    EXPECT_TRUE(Area(4, 0, 8, 8, kBlack));
    EXPECT_TRUE(Area(0, 4, 4, 8, kBlack));
    // Depth 6 lies past the clip: it was removed first, the square is whole.
    EXPECT_TRUE(Area(16, 0, 24, 8, kRed));
    // The stencil is off again afterwards.
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_STENCILENABLE), 0u);
}

TEST_F(VectorSpriteTest, FringesDrawOnlyWithAntialiasing)
{
    Part square = Square(0, 0, 8 * kPixel);
    square.fringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    square.fringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    ASSERT_TRUE(Load(Build({Shape{.fills = {Fill{.colour = kWhite}}, .parts = {square}}}, {Frame{{Object{}}}})));
    Draw(0, 8.0f, 8.0f);
    EXPECT_TRUE(Area(8, 8, 16, 16, kWhite));
    EXPECT_TRUE(Area(16, 8, 18, 16, kBlack));
    SetAntialiasing(true);
    Draw(0, 8.0f, 8.0f);
    EXPECT_TRUE(Area(8, 8, 16, 16, kWhite));
    // The fringe fades out over the next pixel or two.
    const uint32_t edge = At(16, 12);
    EXPECT_FALSE(Near(edge, kBlack)) << std::hex << edge;
    EXPECT_FALSE(Near(edge, kWhite)) << std::hex << edge;
    EXPECT_TRUE(Area(20, 8, 32, 16, kBlack));
}

TEST_F(VectorSpriteTest, ALinearGradientFillRunsAcrossItsRamp)
{
    // The style matrix maps the 16-pixel square onto the ramp's -16384..16384.
    Fill gradient{.type = 2, .gradientKind = 0, .stops = {{0, kRed}, {255, kBlue}}};
    gradient.matrix[0] = 32768.0f / (16 * kPixel);
    gradient.matrix[2] = -16384.0f;
    ASSERT_TRUE(Load(Build({Shape{.fills = {gradient}, .parts = {Square(0, 0, 16 * kPixel)}}}, {Frame{{Object{}}}})));
    Draw(0, 0.0f, 0.0f);
    const uint32_t left = At(0, 8), middle = At(8, 8), right = At(15, 8);
    auto channel = [](uint32_t c, int k) { return static_cast<int>((c >> (8 * k)) & 0xFF); };
    EXPECT_GT(channel(left, 0), 200) << std::hex << left;
    EXPECT_LT(channel(left, 2), 40) << std::hex << left;
    EXPECT_GT(channel(right, 2), 200) << std::hex << right;
    EXPECT_LT(channel(right, 0), 40) << std::hex << right;
    EXPECT_NEAR(channel(middle, 0), 128, 24) << std::hex << middle;
    EXPECT_NEAR(channel(middle, 2), 128, 24) << std::hex << middle;
    EXPECT_TRUE(Area(16, 0, 32, 16, kBlack));
}

TEST_F(VectorSpriteTest, ATexturedFillGetsItsFringeWithAntialiasing)
{
    Fill gradient{.type = 2, .gradientKind = 0, .stops = {{0, kBlue}, {255, kBlue}}};
    gradient.matrix[0] = 32768.0f / (8 * kPixel);
    gradient.matrix[2] = -16384.0f;
    Part square = Square(0, 0, 8 * kPixel);
    square.fringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    square.fringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    ASSERT_TRUE(Load(Build({Shape{.fills = {gradient}, .parts = {square}}}, {Frame{{Object{}}}})));
    Draw(0, 8.0f, 8.0f);
    EXPECT_TRUE(Area(8, 8, 16, 16, kBlue));
    EXPECT_TRUE(Area(16, 8, 18, 16, kBlack)) << "no fringe without anti-aliasing";
    SetAntialiasing(true);
    Draw(0, 8.0f, 8.0f);
    EXPECT_TRUE(Area(8, 8, 16, 16, kBlue));
    // The fringe fades the ramp's blue out over the next pixel or two.
    const uint32_t edge = At(16, 12);
    EXPECT_GT((edge >> 16) & 0xFF, 0x10u) << std::hex << edge;
    EXPECT_FALSE(Near(edge, kBlue)) << std::hex << edge;
    EXPECT_TRUE(Area(20, 8, 32, 16, kBlack));
}

TEST_F(VectorSpriteTest, APartWithTooManyVerticesIsSkippedWithItsMessage)
{
    Part huge = Square(0, 0, 4 * kPixel);
    huge.vertices.resize(2 * 70000, 0.0f);
    Shape shape{.parts = {huge, Square(8 * kPixel, 0, 4 * kPixel)}};
    ASSERT_TRUE(Load(Build({shape}, {Frame{{Object{}}}})));
    DebugConsoleCapture console;
    Draw(0, 0.0f, 0.0f);
    EXPECT_EQ(console.Text(), "SWF subshape has too many verts!!\n");
    EXPECT_TRUE(Area(0, 0, 4, 4, kBlack));
    EXPECT_TRUE(Area(8, 0, 12, 4, kRed));
}

TEST_F(VectorSpriteTest, DamagedDataIsRefusedAndLeavesTheSpriteAsItWas)
{
    const std::vector<uint8_t> good = Build({Shape{.parts = {Square(0, 0, kPixel)}}}, {Frame{{Object{}}}});
    for (size_t cut = 0; cut < good.size(); cut += 4) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_FALSE(Load(bytes)) << cut;
        EXPECT_EQ(sprite.kind, kSpriteKindBitmap);
    }
    // Counts no data could hold: a shape of 2^30 sub-shapes, a part of 2^29 vertices.
    std::vector<uint8_t> hostile = good;
    hostile[12 + 8 + 16 + 3] = 0x40;  // the sub-shape count after the item's type, id and kept words
    EXPECT_FALSE(Load(hostile));
    EXPECT_TRUE(Load(good));
}

TEST(VectorMaskTest, MasksReadFromTheirRunsAndRunsThatFallShortRefuseTheData)
{
    const std::vector<uint8_t> twoThenThree = {0x81, 0x02};  // 1, 1, then 0, 0, 0
    const std::vector<uint8_t> none = {};
    const struct {
        const char* name;
        Masks masks;
        bool reads;
    } cases[] = {
        {"runs covering the pixels", {5, 1, {twoThenThree, {0x84}}}, true},
        {"runs past the end are cut", {2, 1, {twoThenThree}}, true},
        {"a run short of the pixels", {6, 1, {twoThenThree}}, false},
        // Zero-length masks of 2^26 pixels each: taken, a few bytes would fill the memory.
        {"empty masks of a huge sprite", {8192, 8192, std::vector<std::vector<uint8_t>>(64, none)}, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = Build({Shape{.parts = {Square(0, 0, kPixel)}}}, {Frame{{Object{}}}}, 640, 640, 8, {}, {}, c.masks);
        DataReader reader(bytes.data(), static_cast<int64_t>(bytes.size()));
        VectorSpriteData vector;
        ASSERT_EQ(VectorSprite_Read(reader, &vector), c.reads) << c.name;
        if (!c.reads) continue;
        ASSERT_EQ(vector.masks.size(), c.masks.runs.size()) << c.name;
        const std::vector<uint8_t> first = {1, 1, 0, 0, 0};
        EXPECT_EQ(vector.masks[0], std::vector<uint8_t>(first.begin(), first.begin() + c.masks.width)) << c.name;
    }
    // A count of masks no data could hold (each needs its length word) is refused at once.
    std::vector<uint8_t> bytes = Build({Shape{.parts = {Square(0, 0, kPixel)}}}, {Frame{{Object{}}}}, 640, 640, 8, {}, {}, Masks{0x5EED, 0x5EED});
    const uint8_t marker[] = {0xED, 0x5E, 0, 0, 0xED, 0x5E, 0, 0};
    const auto width = std::search(bytes.begin(), bytes.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(width, bytes.end());
    *(width - 1) = 0x7F;  // the count word before the size: 2^31 - 2^24 masks
    DataReader reader(bytes.data(), static_cast<int64_t>(bytes.size()));
    VectorSpriteData vector;
    EXPECT_FALSE(VectorSprite_Read(reader, &vector));
}

TEST(VectorRampTest, RampsBlendBetweenTheirStops)
{
    const std::vector<std::pair<int32_t, uint32_t>> stops = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    EXPECT_EQ(VectorSprite_RampColour(stops, 0), 0xFF000000u);
    EXPECT_EQ(VectorSprite_RampColour(stops, 255), 0xFFFFFFFFu);
    // Halfway: t = 128, each channel 255 x 128 / 256 from the white stop; the alpha of both
    // stops adds its two halves.
    EXPECT_EQ(VectorSprite_RampColour(stops, 128), 0xFE7F7F7Fu);
    const std::vector<std::pair<int32_t, uint32_t>> late = {{100, 0xFF0000FFu}, {200, 0xFFFF0000u}};
    EXPECT_EQ(VectorSprite_RampColour(late, 50), 0xFF0000FFu);   // before the first stop
    EXPECT_EQ(VectorSprite_RampColour(late, 250), 0xFFFF0000u);  // past the last
    EXPECT_EQ(VectorSprite_RampColour(late, 999), 0xFFFF0000u);  // clamped to 255 first
    // Stops at the ends of the int range, as damaged data may give them: ratio 128 lies halfway.
    const std::vector<std::pair<int32_t, uint32_t>> wide = {{INT32_MIN, 0xFF000000u}, {INT32_MAX, 0xFFFFFFFFu}};
    EXPECT_EQ(VectorSprite_RampColour(wide, 128), 0xFE7F7F7Fu);
}

}  // namespace
