// The untextured primitives: what each writes into the batch, and where and in which colour it
// lands on the render surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BatchPeek.h"
#include "SurfaceTestSupport.h"
#include "support/OffscreenDevice.h"
#include "vm/VMTestSupport.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kBlack = 0xFF000000u;

class Primitives : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Ok());
        GR_InitPrimitiveState();
        GR_Draw_InitCirclePrecision();
        ASSERT_TRUE(Start_Frame());
        ReserveBatch();
        GR_Draw_Clear(kBlack);
    }
    void TearDown() override
    {
        GR_D3D_Flush();
        Surfaces_PutBack();
        End_Frame(true);
        GR_InitPrimitiveState();
        GR_Draw_InitCirclePrecision();
        GR_D3D_SetLayerMode(false);
    }
    // The vertices one request writes, counted from an empty batch.
    static int VerticesOf(const std::function<void()>& draw)
    {
        GR_D3D_Flush();
        draw();
        return GR_D3D_GetBatchVertexCount();
    }

    OffscreenDevice m_device{kWidth, kHeight};
};

void ExpectVertex(const VertexColoured& v, float x, float y, uint32_t colour)
{
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.colour, colour);
}

}  // namespace

TEST_F(Primitives, EachShapeIsOneRequestOfItsSize)
{
    struct Case {
        const char* what;
        int precision;
        std::function<void()> draw;
        int vertices;
    };
    const Case cases[] = {
        {"point", 24, [] { GR_Draw_Point(1, 1); }, 1},
        {"line", 24, [] { GR_Draw_Line(1, 1, 5, 5); }, 2},
        {"thick line", 24, [] { GR_Draw_LineWidth(1, 1, 5, 5, 3); }, 4},
        {"thick line of no length", 24, [] { GR_Draw_LineWidth(5, 5, 5, 5, 3); }, 0},
        {"filled rectangle", 24, [] { GR_Draw_Rectangle(1, 1, 5, 5, 0); }, 5},
        {"rectangle outline: strip, then the corner points", 24, [] { GR_Draw_Rectangle(1, 1, 5, 5, 1); }, 4},
        {"filled triangle", 24, [] { GR_Draw_Triangle(1, 1, 5, 1, 1, 5, 0); }, 3},
        {"triangle outline", 24, [] { GR_Draw_Triangle(1, 1, 5, 1, 1, 5, 1); }, 4},
        {"filled circle", 24, [] { GR_Draw_Circle(20, 20, 10, 0); }, 72},
        {"circle outline", 24, [] { GR_Draw_Circle(20, 20, 10, 1); }, 25},
        {"filled circle at precision 4", 4, [] { GR_Draw_Circle(20, 20, 10, 0); }, 12},
        {"filled ellipse at precision 64", 64, [] { GR_Draw_Ellipse(1, 1, 30, 20, 0); }, 192},
        {"filled round rectangle", 24, [] { GR_Draw_RoundRect(1, 1, 30, 20, 8, 8, 0); }, 30},
        {"round rectangle outline", 24, [] { GR_Draw_RoundRect(1, 1, 30, 20, 8, 8, 1); }, 30},
        {"filled round rectangle at precision 8", 8, [] { GR_Draw_RoundRect(1, 1, 30, 20, 8, 8, 0); }, 14},
        {"arrow: its head after the line", 24, [] { GR_Draw_Arrow(1, 1, 30, 1, 5); }, 3},
        {"arrow of no length", 24, [] { GR_Draw_Arrow(3, 3, 3, 3, 5); }, 0},
    };
    for (const Case& c : cases) {
        GR_Draw_SetCirclePrecision(c.precision);
        EXPECT_EQ(VerticesOf(c.draw), c.vertices) << c.what;
    }
}

TEST_F(Primitives, OutlineFlagsCountOnlyWithALowByteOfOne)
{
    // Outline forms: circle strip of n + 1, triangle strip of 4; filled: 3n and 3.
    struct Case {
        int outline;
        int circle, triangle;
    };
    const Case cases[] = {{0, 72, 3}, {1, 25, 4}, {2, 72, 3}, {257, 25, 4}, {256, 72, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(VerticesOf([&] { GR_Draw_Circle(20, 20, 10, c.outline); }), c.circle) << c.outline;
        EXPECT_EQ(VerticesOf([&] { GR_Draw_Triangle(1, 1, 5, 1, 1, 5, c.outline); }), c.triangle) << c.outline;
    }
    // The rectangle lights its corner points for any non-zero low byte, but is a strip only for 1.
    EXPECT_EQ(VerticesOf([] { GR_Draw_Rectangle(1, 1, 5, 5, 2); }), 4);
    EXPECT_EQ(VerticesOf([] { GR_Draw_Rectangle(1, 1, 5, 5, 256); }), 5);
}

TEST_F(Primitives, PointsAndLinesAreMovedByTheDrawingOffset)
{
    GR_D3D_SetLayerMode(true);
    GR_3D_SetDepth(7.0f);
    GR_Draw_SetColour(0x0000FFu);
    GR_Draw_SetAlpha(0.5f);
    GR_D3D_Flush();
    GR_Draw_Point(10, 20);
    std::vector<VertexColoured> v = PeekBatch<VertexColoured>(kPrimPointList, WhiteTexture(), 1);
    ASSERT_EQ(v.size(), 1u);
    ExpectVertex(v[0], 11, 21, 0x7F0000FFu);
    EXPECT_EQ(v[0].z, 7.0f);

    // The colour forms take the draw alpha into their own colours.
    GR_D3D_Flush();
    GR_Draw_LineColour(1, 2, 3, 4, 0xFF00FF00u, 0x00FF0000u);
    v = PeekBatch<VertexColoured>(kPrimLineList, WhiteTexture(), 2);
    ASSERT_EQ(v.size(), 2u);
    ExpectVertex(v[0], 2, 3, 0x7F00FF00u);
    ExpectVertex(v[1], 4, 5, 0x7FFF0000u);
}

// The pixels that a drawing lights on a cleared canvas, as (x, y) pairs in row order: the window,
// or a surface of the same size (a render target, whose rows the back end counts the other way).
std::vector<std::pair<int, int>> LitPixels(bool inSurface, const std::function<void()>& draw)
{
    int32_t id = -1;
    if (inSurface) {
        id = GR_Surface_Create(kWidth, kHeight, -1);
        EXPECT_TRUE(GR_Surface_SetTarget(0, id));
    }
    GR_Draw_Clear(kBlack);
    draw();
    std::vector<uint32_t> pixels;
    if (inSurface) {
        GR_D3D_Flush();
        EXPECT_TRUE(GR_Surface_ResetTarget());
        const SurfaceEntry* entry = GR_Surface_Get(id);
        uint32_t* block = entry == nullptr ? nullptr
                                           : GR_D3D_ReadTexturePixels(GR_Texture_GetGRTexture(entry->textureId), 0, 0, kWidth, kHeight);
        if (block != nullptr) pixels.assign(block, block + kWidth * kHeight);
        QV_FREE(block);
        GR_Surface_Free(id, true);
    } else {
        const Picture picture(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels.push_back(picture.At(x, y));
    }
    EXPECT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight)) << "the canvas cannot be read";
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = static_cast<size_t>(y) * kWidth + x;
            if (at < pixels.size() && (pixels[at] & 0xFFFFFFu) != 0) {
                lit.emplace_back(x, y);
                EXPECT_TRUE(PixelNear(pixels[at], 0xFFFFFFFFu)) << x << "," << y << " is only partly lit";
            }
        }
    return lit;
}

// Direct3D's point: a one-pixel square round the vertex lights the pixel whose centre it
// covers, a centre on its top or left edge counting.
std::pair<int, int> D3DPoint(float x, float y)
{
    return {static_cast<int>(std::ceil(x)) - 1, static_cast<int>(std::ceil(y)) - 1};
}

// Direct3D's line (the diamond-exit rule): the pixels whose diamond |x - cx| + |y - cy| < 1/2
// round their centre the segment crosses, without the pixel whose diamond holds the end; the
// ends moved a trifle up and left (by e and e squared) settle a segment through a diamond's
// corner, as the rule's tie-breaking does. Rows count from the top.
std::vector<std::pair<int, int>> D3DLine(double x1, double y1, double x2, double y2)
{
    constexpr double e = 1e-3;
    x1 -= e, y1 -= e * e, x2 -= e, y2 -= e * e;
    // The least diamond distance along the segment: it is convex and piecewise linear, so its
    // least value lies at an end or where x or y crosses the centre.
    const auto nearest = [&](double cx, double cy) {
        const auto at = [&](double t) { return std::fabs(x1 + t * (x2 - x1) - cx) + std::fabs(y1 + t * (y2 - y1) - cy); };
        double best = std::min(at(0), at(1));
        if (x2 != x1) {
            const double t = (cx - x1) / (x2 - x1);
            if (t > 0 && t < 1) best = std::min(best, at(t));
        }
        if (y2 != y1) {
            const double t = (cy - y1) / (y2 - y1);
            if (t > 0 && t < 1) best = std::min(best, at(t));
        }
        return best;
    };
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const bool holdsEnd = std::fabs(x2 - cx) + std::fabs(y2 - cy) < 0.5;
            if (!holdsEnd && nearest(cx, cy) < 0.5) lit.emplace_back(x, y);
        }
    return lit;
}

std::string Shown(const std::vector<std::pair<int, int>>& pixels)
{
    std::string text;
    for (auto [x, y] : pixels) text += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return text;
}

TEST_F(Primitives, APointLightsThePixelDirect3DLightsForItsVertex)
{
    // Each point is drawn at its position plus the drawing offset (1, 1).
    const std::pair<float, float> points[] = {{10, 20}, {10.5f, 20.5f}, {10.25f, 20.75f}, {0, 0}, {30.75f, 5.25f}, {62, 46}};
    for (bool inSurface : {false, true})
        for (auto [x, y] : points) {
            SCOPED_TRACE(std::string(inSurface ? "surface " : "window ") + std::to_string(x) + "," + std::to_string(y));
            const auto lit = LitPixels(inSurface, [&] {
                GR_Draw_SetColour(0xFFFFFFu);
                GR_Draw_Point(x, y);
            });
            EXPECT_EQ(Shown(lit), Shown({D3DPoint(x + 1, y + 1)}));
        }
    // A point at (10, 20) lights exactly pixel (10, 20).
    EXPECT_EQ(D3DPoint(11, 21), (std::pair<int, int>{10, 20}));
}

TEST_F(Primitives, ALineLightsThePixelsOfDirect3DsDiamondExitRuleWithoutItsLastOne)
{
    struct Case {
        float x1, y1, x2, y2;
    };
    const Case cases[] = {
        {10, 20, 20, 20},  // along a row boundary, left to right
        {20, 20, 10, 20},  // and back
        {10, 20, 10, 28},  // along a column boundary
        {10, 28, 10, 20},
        {10, 20, 20, 25},  // shallow
        {20, 25, 10, 20},
        {10, 20, 14, 30},  // steep
        {14, 30, 10, 20},
        {10, 20, 18, 28},  // through diamond corners
        {18, 20, 10, 28},
        {10.5f, 20.5f, 20.5f, 20.5f},  // through pixel centres
        {3.25f, 4.75f, 40.5f, 17.25f},
        {40.5f, 3.75f, 7.25f, 30.5f},
    };
    for (bool inSurface : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(inSurface ? "surface " : "window ") + std::to_string(c.x1) + "," + std::to_string(c.y1) +
                         " to " + std::to_string(c.x2) + "," + std::to_string(c.y2));
            const auto lit = LitPixels(inSurface, [&] {
                GR_Draw_SetColour(0xFFFFFFu);
                GR_Draw_Line(c.x1, c.y1, c.x2, c.y2);
            });
            EXPECT_EQ(Shown(lit), Shown(D3DLine(c.x1 + 1.0, c.y1 + 1.0, c.x2 + 1.0, c.y2 + 1.0)));
        }
    // A line along a row from (10, 20) to (20, 20) lights row 20 from column 11 to 20.
    std::vector<std::pair<int, int>> row;
    for (int x = 11; x <= 20; ++x) row.emplace_back(x, 20);
    EXPECT_EQ(Shown(D3DLine(11, 21, 21, 21)), Shown(row));
}

TEST_F(Primitives, AFilledRectangleCoversItsCornersInclusively)
{
    // (0, 0, 10, 10) spans 0 to 11.01, so pixels 0 to 10 are covered in both directions. The
    // offset goes to the second corner before the corners are ordered, so given the other way
    // round the rectangle spans 31 to 40.01.
    GR_Draw_SetColour(0xFFFFFFu);
    GR_Draw_Rectangle(0, 0, 10, 10, 0);
    GR_Draw_Rectangle(40, 30, 30, 20, 0);
    const Picture picture(kWidth, kHeight);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_TRUE(picture.Lit(i, 0)) << i;
        EXPECT_TRUE(picture.Lit(0, i)) << i;
        EXPECT_TRUE(picture.Lit(10, i)) << i;
    }
    EXPECT_FALSE(picture.Lit(11, 5));
    EXPECT_FALSE(picture.Lit(5, 11));
    EXPECT_TRUE(picture.Lit(31, 21));
    EXPECT_TRUE(picture.Lit(39, 29));
    EXPECT_FALSE(picture.Lit(40, 29));
    EXPECT_FALSE(picture.Lit(39, 30));
    EXPECT_FALSE(picture.Lit(30, 25));
    EXPECT_FALSE(picture.Lit(35, 20));
}

TEST_F(Primitives, RectangleCornersTakeTheirColoursAndTheDrawAlpha)
{
    GR_Draw_RectangleCore(0, 0, 40, 40, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFu, 0);
    const Picture picture(kWidth, kHeight);
    EXPECT_TRUE(PixelNear(picture.At(0, 0), 0xFF0000FFu, 16));
    EXPECT_TRUE(PixelNear(picture.At(40, 0), 0xFF00FF00u, 16));
    EXPECT_TRUE(PixelNear(picture.At(40, 40), 0xFFFF0000u, 16));
    EXPECT_TRUE(PixelNear(picture.At(0, 40), 0xFFFFFFFFu, 16));

    // The outline's corner points sit on the rectangle's corners, in the corner colours.
    GR_Draw_SetAlpha(0.5f);
    GR_D3D_Flush();
    GR_Draw_RectangleCore(20, 20, 30, 30, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFu, 1);
    const std::vector<VertexTextured> p = PeekBatch<VertexTextured>(kPrimPointList, WhiteTexture(), 4);
    ASSERT_EQ(p.size(), 4u);
    const float xs[4] = {20.0f, 31.01f, 31.01f, 20.0f}, ys[4] = {20.0f, 20.0f, 31.01f, 31.01f};
    const uint32_t colours[4] = {0x7F0000FFu, 0x7F00FF00u, 0x7FFF0000u, 0x7FFFFFFFu};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(p[i].x, xs[i]) << i;
        EXPECT_FLOAT_EQ(p[i].y, ys[i]) << i;
        EXPECT_EQ(p[i].colour, colours[i]) << i;
    }
}

TEST_F(Primitives, DrawColourAndAlphaBlendOverTheTarget)
{
    GR_Draw_SetColour(0x00FF00u);
    GR_Draw_SetAlpha(0.5f);
    GR_Draw_Triangle(0, 0, 30, 0, 0, 30, 0);
    GR_Draw_SetAlpha(1.0f);
    GR_Draw_SetColour(0xFF0000u);
    GR_Draw_LineWidth(30, 40, 60, 40, 4);
    const Picture picture(kWidth, kHeight);
    // Half green over black: green 0x7F, the target's alpha 0.5 * 0.5 + 1 * 0.5.
    EXPECT_TRUE(PixelNear(picture.At(3, 3), 0xBF007F00u, 3));
    EXPECT_TRUE(PixelNear(picture.At(26, 3), 0xBF007F00u, 3));
    EXPECT_FALSE(picture.Lit(28, 28));
    // The thick line: (31, 41) to (61, 41), 2 on either side.
    EXPECT_TRUE(PixelNear(picture.At(31, 39), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(picture.At(60, 42), 0xFFFF0000u));
    EXPECT_FALSE(picture.Lit(31, 38));
    EXPECT_FALSE(picture.Lit(31, 43));
    EXPECT_FALSE(picture.Lit(30, 40));
    EXPECT_FALSE(picture.Lit(61, 40));
}

TEST_F(Primitives, CirclesFollowThePrecision)
{
    // Centre (31, 24) with radius 14: the pixel 9 right and 9 down is inside the circle but
    // outside the diamond that precision 4 draws.
    GR_Draw_SetColour(0xFFFFFFu);
    GR_Draw_SetCirclePrecision(4);
    GR_Draw_Circle(30, 23, 14, 0);
    Picture coarse(kWidth, kHeight);
    EXPECT_TRUE(coarse.Lit(31, 24));
    EXPECT_TRUE(coarse.Lit(43, 24));
    EXPECT_FALSE(coarse.Lit(40, 33));
    GR_Draw_Clear(kBlack);
    GR_Draw_SetCirclePrecision(64);
    GR_Draw_CircleColour(30, 23, 14, 0x0000FFu, 0x0000FFu, 0);
    Picture fine(kWidth, kHeight);
    EXPECT_TRUE(PixelNear(fine.At(40, 33), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(fine.At(31, 24), 0xFF0000FFu));
    EXPECT_FALSE(fine.Lit(31, 8));
    EXPECT_FALSE(fine.Lit(46, 24));
}

TEST_F(Primitives, FilledEllipsesAreFansOfTrianglesRoundTheCentre)
{
    GR_Draw_SetCirclePrecision(8);
    GR_D3D_Flush();
    GR_Draw_EllipseColour(10, 20, 30, 30, 0x0000FFu, 0x00FF00u, 0);
    const std::vector<VertexColoured> v = PeekBatch<VertexColoured>(kPrimTriangleList, WhiteTexture(), 24);
    ASSERT_EQ(v.size(), 24u);
    // Centre (21, 26), radii 10 and 5; the first triangle runs from angle 0 to 45 degrees.
    ExpectVertex(v[0], 21, 26, 0xFF0000FFu);
    ExpectVertex(v[1], 31, 26, 0xFF00FF00u);
    EXPECT_NEAR(v[2].x, 21.0f + 10.0f * std::sqrt(0.5f), 1e-4);
    EXPECT_NEAR(v[2].y, 26.0f + 5.0f * std::sqrt(0.5f), 1e-4);
    // The last triangle closes on the first point exactly.
    EXPECT_EQ(v[23].x, v[1].x);
    EXPECT_EQ(v[23].y, v[1].y);
}

TEST_F(Primitives, RoundRectanglesCutTheirCorners)
{
    GR_Draw_SetColour(0xFFFFFFu);
    GR_Draw_RoundRect(40, 30, 10, 10, 20, 20, 0);
    const Picture picture(kWidth, kHeight);
    EXPECT_TRUE(picture.Lit(26, 21));
    EXPECT_TRUE(picture.Lit(26, 11));
    EXPECT_TRUE(picture.Lit(11, 21));
    EXPECT_TRUE(picture.Lit(40, 21));
    for (const auto& corner : {std::pair{11, 11}, std::pair{41, 11}, std::pair{41, 31}, std::pair{11, 31}})
        EXPECT_FALSE(picture.Lit(corner.first, corner.second)) << corner.first << "," << corner.second;
}

TEST_F(Primitives, TheArrowHeadPointsAlongTheLine)
{
    GR_D3D_Flush();
    GR_Draw_Arrow(0, 0, 100, 0, 10);
    std::vector<VertexTextured> v = PeekBatch<VertexTextured>(kPrimTriangleList, WhiteTexture(), 3);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[0].x, 91.0f);
    EXPECT_FLOAT_EQ(v[0].y, 1.0f + 10.0f / 3.0f);
    EXPECT_FLOAT_EQ(v[1].x, 101.0f);
    EXPECT_FLOAT_EQ(v[1].y, 1.0f);
    EXPECT_FLOAT_EQ(v[2].x, 91.0f);
    EXPECT_FLOAT_EQ(v[2].y, 1.0f - 10.0f / 3.0f);
    // A head larger than the line is cut to its length.
    GR_D3D_Flush();
    GR_Draw_Arrow(0, 0, 0, 30, 50);
    v = PeekBatch<VertexTextured>(kPrimTriangleList, WhiteTexture(), 3);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[0].x, 1.0f - 10.0f);
    EXPECT_FLOAT_EQ(v[0].y, 1.0f);
    EXPECT_FLOAT_EQ(v[2].x, 1.0f + 10.0f);
}

TEST_F(Primitives, ButtonsAreLitFromTheTopLeftWhenUp)
{
    struct Case {
        int up;
        uint32_t topLeft, bottomRight;
    };
    const Case cases[] = {{1, 0xFFFFFFFFu, 0xFF808080u}, {0, 0xFF808080u, 0xFFFFFFFFu}, {257, 0xFFFFFFFFu, 0xFF808080u}};
    for (const Case& c : cases) {
        GR_Draw_Clear(kBlack);
        GR_Draw_SetColour(0x0000FFu);
        GR_Draw_Button(10, 10, 40, 30, c.up);
        const Picture picture(kWidth, kHeight);
        EXPECT_TRUE(PixelNear(picture.At(11, 11), c.topLeft)) << c.up;
        EXPECT_TRUE(PixelNear(picture.At(39, 29), c.bottomRight)) << c.up;
        EXPECT_TRUE(PixelNear(picture.At(12, 12), 0xFF0000FFu)) << c.up;
        EXPECT_TRUE(PixelNear(picture.At(38, 28), 0xFF0000FFu)) << c.up;
    }
}

TEST_F(Primitives, HealthBarsFillFromTheirDirectionInTheBlendedColour)
{
    // A 41-pixel bar (0 to 40) half full: 21 pixels of the bar's colour from the given side.
    struct Case {
        int direction;
        int fullX, fullY, backX, backY;
    };
    const Case cases[] = {
        {0, 5, 5, 30, 5},   // from the left
        {1, 30, 5, 5, 5},   // from the right
        {2, 20, 2, 20, 30},  // from the top
        {3, 20, 30, 20, 2},  // from the bottom
        {7, 5, 5, 30, 5},   // any other value: from the left
    };
    for (const Case& c : cases) {
        GR_Draw_Clear(kBlack);
        GR_Draw_Healthbar(0, 0, 40, 40, 50, 0x404040u, 0x0000FFu, 0x00FF00u, 0xFF0000u, c.direction, true, false);
        const Picture picture(kWidth, kHeight);
        EXPECT_TRUE(PixelNear(picture.At(c.fullX, c.fullY), 0xFF00FF00u)) << c.direction;
        EXPECT_TRUE(PixelNear(picture.At(c.backX, c.backY), 0xFF404040u)) << c.direction;
    }
    // Above half the colour runs from the middle colour to the top one; nothing shows at 0.
    GR_Draw_Clear(kBlack);
    GR_Draw_Healthbar(0, 0, 40, 10, 75, 0x404040u, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0, false, false);
    GR_Draw_Healthbar(0, 20, 40, 30, -5, 0x404040u, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0, false, false);
    const Picture picture(kWidth, kHeight);
    EXPECT_TRUE(PixelNear(picture.At(10, 5), 0xFF808000u));
    EXPECT_FALSE(picture.Lit(35, 5));
    EXPECT_FALSE(picture.Lit(10, 25));
}

TEST_F(Primitives, ClearingFlushesWhatWasDrawnBefore)
{
    GR_Draw_SetColour(0xFFFFFFu);
    GR_Draw_Rectangle(0, 0, 20, 20, 0);
    GR_Draw_ClearAlpha(0x0000FFu, 0.0f);
    const Picture picture(kWidth, kHeight);
    EXPECT_EQ(picture.At(5, 5), 0x000000FFu);
    EXPECT_EQ(picture.At(50, 40), 0x000000FFu);
}

TEST_F(Primitives, UserPrimitivesHoldAtMost1001Vertices)
{
    GR_D3D_Flush();
    GR_Draw_PrimitiveBegin(PR_POINTLIST, -1);
    for (int i = 0; i < 1002; ++i) GR_Draw_VertexColour(static_cast<float>(i % 60), 3, 0x00FF00u, 1.0f);
    EXPECT_EQ(GR_Draw_PrimitiveVertexCount(), 1001);
    GR_Draw_PrimitiveEnd();
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 1001);
}

TEST_F(Primitives, UserPrimitivesDrawOnlyWholePrimitives)
{
    struct Case {
        int kind, vertices, drawn;
    };
    const Case cases[] = {
        {PR_POINTLIST, 1, 1},     {PR_LINELIST, 3, 2},      {PR_LINELIST, 1, 0},  {PR_LINESTRIP, 1, 0},
        {PR_LINESTRIP, 2, 2},     {PR_TRIANGLELIST, 4, 3},  {PR_TRIANGLELIST, 2, 0}, {PR_TRIANGLESTRIP, 2, 0},
        {PR_TRIANGLESTRIP, 5, 5}, {PR_TRIANGLEFAN, 3, 3},   {0, 6, 0},            {9, 6, 0},
    };
    for (const Case& c : cases) {
        GR_D3D_Flush();
        GR_Draw_PrimitiveBegin(c.kind, -1);
        for (int i = 0; i < c.vertices; ++i) GR_Draw_Vertex(static_cast<float>(i), static_cast<float>(i * i));
        GR_Draw_PrimitiveEnd();
        EXPECT_EQ(GR_D3D_GetBatchVertexCount(), c.drawn) << "kind " << c.kind << " with " << c.vertices;
    }
    // A leftover vertex does not pair with the line that joins the batch next.
    GR_D3D_Flush();
    GR_Draw_PrimitiveBegin(PR_LINELIST, -1);
    for (int i = 0; i < 3; ++i) GR_Draw_Vertex(1, 1);
    GR_Draw_PrimitiveEnd();
    GR_Draw_PrimitiveBegin(PR_LINELIST, -1);
    GR_Draw_Vertex(20, 21);
    GR_Draw_Vertex(30, 31);
    GR_Draw_PrimitiveEnd();
    const std::vector<VertexTextured> v = PeekBatch<VertexTextured>(kPrimLineList, nullptr, 4);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[2].x, 20.0f);
    EXPECT_EQ(v[3].x, 30.0f);
}

TEST_F(Primitives, UserVerticesHaveNoDrawingOffset)
{
    GR_D3D_SetLayerMode(true);
    GR_3D_SetDepth(-3.0f);
    GR_Draw_SetColour(0x123456u);
    GR_D3D_Flush();
    GR_Draw_PrimitiveBegin(PR_TRIANGLELIST, -1);
    GR_Draw_Vertex(10, 20);
    GR_Draw_VertexColour(11, 21, 0xAA00FF00u, 0.5f);
    GR_Draw_VertexTexture(12, 22, 0.25f, 0.75f);
    GR_Draw_PrimitiveEnd();
    const std::vector<VertexTextured> v = PeekBatch<VertexTextured>(kPrimTriangleList, nullptr, 3);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].x, 10.0f);
    EXPECT_EQ(v[0].y, 20.0f);
    EXPECT_EQ(v[0].z, -3.0f);
    EXPECT_EQ(v[0].colour, 0xFF123456u);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[1].colour, 0x7F00FF00u);
    EXPECT_EQ(v[2].u, 0.25f);
    EXPECT_EQ(v[2].v, 0.75f);
}

TEST_F(Primitives, UserPrimitivesOnAPageEntryMapTheirTexelsIntoTheEntry)
{
    std::vector<uint32_t> texels(32 * 16, 0xFFFFFFFFu);
    const int32_t page = GR_Texture_CreateFromData(32, 16, texels.data(), 32 * 16 * 4);
    // Source rectangle (8, 4) on the page; the target size 16 x 8 is what u and v span.
    TPageEntry entry{8, 4, 16, 8, 0, 0, 16, 8, 16, 8, static_cast<int16_t>(page)};
    GR_D3D_Flush();
    GR_Draw_PrimitiveBeginTexture(PR_TRIANGLELIST, -1, &entry);
    GR_Draw_VertexTexture(0, 0, 0.0f, 0.0f);
    GR_Draw_VertexTextureColour(1, 0, 1.0f, 0.0f, 0x0000FFu, 1.0f);
    GR_Draw_VertexTexture(0, 1, 0.5f, 1.0f);
    GR_Draw_PrimitiveEnd();
    const std::vector<VertexTextured> v =
        PeekBatch<VertexTextured>(kPrimTriangleList, GR_Texture_GetGRTexture(page), 3);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[0].u, 8.0f / 32.0f);
    EXPECT_FLOAT_EQ(v[0].v, 4.0f / 16.0f);
    EXPECT_FLOAT_EQ(v[1].u, 24.0f / 32.0f);
    EXPECT_EQ(v[1].colour, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(v[2].u, 16.0f / 32.0f);
    EXPECT_FLOAT_EQ(v[2].v, 12.0f / 16.0f);
    GR_Texture_Free(page);
}

TEST_F(Primitives, IllegalTextureHandlesRaiseAnError)
{
    std::vector<uint32_t> texels(4, 0xFFFFFFFFu);
    const int32_t id = GR_Texture_CreateFromData(2, 2, texels.data(), 16);
    const int64_t forged[] = {5000, 0x40000000, 16385, -2, int64_t{1} << 40, id + 1000};
    for (int64_t handle : forged) {
        EXPECT_EQ(ErrorOf([&] { GR_Draw_PrimitiveBegin(PR_TRIANGLELIST, handle); }), "Illegal texture supplied.")
            << handle;
    }
    EXPECT_EQ(ErrorOf([&] { GR_Draw_PrimitiveBegin(PR_TRIANGLELIST, id); }), "");
    EXPECT_EQ(ErrorOf([] { GR_Draw_PrimitiveBegin(PR_TRIANGLELIST, -1); }), "");

    // While errors are only flagged, the primitive goes on without a texture.
    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    GR_D3D_Flush();
    GR_Draw_PrimitiveBegin(PR_TRIANGLELIST, 5000);
    EXPECT_TRUE(VM_ErrorFlag());
    VM_SetErrorCapture(false);
    VM_ClearErrorFlag();
    for (int i = 0; i < 3; ++i) GR_Draw_Vertex(static_cast<float>(i), 0);
    GR_Draw_PrimitiveEnd();
    EXPECT_EQ(PeekBatch<VertexTextured>(kPrimTriangleList, nullptr, 3).size(), 3u);
    GR_Texture_Free(id);
}

TEST_F(Primitives, UserPrimitivesLandOnTheirPixels)
{
    GR_Draw_PrimitiveBegin(PR_TRIANGLESTRIP, -1);
    GR_Draw_VertexColour(10, 10, 0x00FF00u, 1.0f);
    GR_Draw_VertexColour(30, 10, 0x00FF00u, 1.0f);
    GR_Draw_VertexColour(10, 20, 0x00FF00u, 1.0f);
    GR_Draw_VertexColour(30, 20, 0x00FF00u, 1.0f);
    GR_Draw_PrimitiveEnd();
    const Picture picture(kWidth, kHeight);
    EXPECT_TRUE(PixelNear(picture.At(10, 10), 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(picture.At(29, 19), 0xFF00FF00u));
    EXPECT_FALSE(picture.Lit(30, 15));
    EXPECT_FALSE(picture.Lit(20, 20));
    EXPECT_FALSE(picture.Lit(9, 15));
}
