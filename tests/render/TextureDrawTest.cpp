// Textured quads of texture ids and texture page entries: where their vertices and texels land,
// their colours, trims, rotation thresholds, corner codes and the two tilers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "BatchPeek.h"
#include "support/OffscreenDevice.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr float kHalfPi = 1.57079632679f;

using Vertices = std::vector<VertexTextured>;

// A 32 x 32 page: white in (0..7, 0..7); green in (8..11, 8..15) and blue in (12..15, 8..15),
// the two halves of an entry's source rectangle; red everywhere else.
class TextureDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Ok());
        GR_InitPrimitiveState();
        std::vector<uint32_t> texels(32 * 32, kRed);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                if (x < 8 && y < 8) texels[y * 32 + x] = kWhite;
                if (x >= 8 && x < 16 && y >= 8 && y < 16) texels[y * 32 + x] = x < 12 ? kGreen : kBlue;
            }
        m_page = GR_Texture_CreateFromData(32, 32, texels.data(), 32 * 32 * 4);
        ASSERT_TRUE(GR_Texture_Exists(m_page));
        const auto page = static_cast<int16_t>(m_page);
        // Green and blue, trimmed by (2, 3) within a 12 x 14 frame.
        m_split = TPageEntry{8, 8, 8, 8, 2, 3, 8, 8, 12, 14, page};
        // White, untrimmed.
        m_white = TPageEntry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, page};
        ASSERT_TRUE(Start_Frame());
        ReserveBatch();
        Graphics_SetTextureInterpolation(false);
        GR_Draw_Clear(0xFF000000u);
    }
    void TearDown() override
    {
        GR_D3D_Flush();
        End_Frame(true);
        GR_Texture_Free(m_page);
        GR_InitPrimitiveState();
        Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
        GR_D3D_SetLayerMode(false);
        Graphics_ActiveCameraIsPerspective = nullptr;
    }
    TextureD3D* Page() const { return GR_Texture_GetGRTexture(m_page); }
    // The six vertices of the quad a call writes into an empty batch.
    Vertices QuadOf(const std::function<void()>& draw) const
    {
        GR_D3D_Flush();
        draw();
        return PeekBatch<VertexTextured>(kPrimTriangleList, Page(), 6);
    }

    OffscreenDevice m_device{kWidth, kHeight};
    int32_t m_page = -1;
    TPageEntry m_split{};
    TPageEntry m_white{};
};

// The corner code a vertex colour carries: bit 0 of red, then bit 0 of blue.
int CodeOf(uint32_t colour) { return static_cast<int>((colour & 1u) | ((colour >> 15) & 2u)); }

// The corner (TL 0, TR 1, BR 2, BL 3) of an axis-aligned quad that a vertex sits on.
int CornerOf(const VertexTextured& v, const Vertices& quad)
{
    float left = quad[0].x, top = quad[0].y;
    for (const VertexTextured& q : quad) {
        left = std::fmin(left, q.x);
        top = std::fmin(top, q.y);
    }
    const bool l = v.x == left, t = v.y == top;
    return t ? (l ? 0 : 1) : (l ? 3 : 2);
}

}  // namespace

TEST_F(TextureDraw, APageEntryLandsScaledRotatedAndTinted)
{
    struct Pixel {
        int x, y;
        uint32_t colour;  // 0: left as cleared
    };
    struct Case {
        const char* what;
        const TPageEntry* entry;
        float xorig, yorig, x, y, scale, angle;
        uint32_t colour;
        float alpha;
        std::vector<Pixel> pixels;
    };
    const Case cases[] = {
        // The trimmed image (8 x 8) starts at the anchor plus the trim (2, 3).
        {"unscaled", &m_split, 0, 0, 20, 10, 1, 0, 0xFFFFFF, 1,
         {{22, 13, kGreen}, {25, 20, kGreen}, {26, 13, kBlue}, {29, 20, kBlue},
          {21, 15, 0}, {30, 15, 0}, {25, 12, 0}, {25, 21, 0}}},
        // With the origin at the frame's (2, 3) the image's corner sits on the anchor.
        {"scaled by 2", &m_split, 2, 3, 4, 6, 2, 0, 0xFFFFFF, 1,
         {{4, 6, kGreen}, {11, 21, kGreen}, {12, 6, kBlue}, {19, 21, kBlue}, {20, 10, 0}, {10, 22, 0}}},
        // A quarter turn counter-clockwise about the anchor (40, 30): the local box (2, 3)-(10, 11)
        // turns into x 43..51, y 20..28 with the image's left half at the bottom.
        {"turned", &m_split, 0, 0, 40, 30, 1, kHalfPi, 0xFFFFFF, 1,
         {{47, 26, kGreen}, {44, 27, kGreen}, {47, 21, kBlue}, {50, 20, kBlue}, {42, 24, 0}, {47, 29, 0}}},
        // Red at half alpha over black: the target keeps alpha 0.5 * 0.5 + 1 * 0.5.
        {"tinted at half alpha", &m_white, 0, 0, 10, 10, 1, 0, 0x0000FF, 0.5f,
         {{12, 12, 0xBF00007Fu}, {17, 17, 0xBF00007Fu}, {18, 12, 0}}},
        // Yellow keeps green and takes blue away.
        {"tinted yellow", &m_split, 0, 0, 30, 10, 1, 0, 0x00FFFF, 1, {{33, 14, kGreen}, {37, 14, 0}}},
    };
    for (const Case& c : cases) {
        GR_Draw_Clear(0xFF000000u);
        EXPECT_TRUE(GR_TPE_Draw(const_cast<TPageEntry*>(c.entry), c.xorig, c.yorig, c.x, c.y, c.scale, c.scale,
                                c.angle, c.colour, c.alpha));
        const Picture picture(kWidth, kHeight);
        for (const Pixel& p : c.pixels) {
            if (p.colour == 0)
                EXPECT_FALSE(picture.Lit(p.x, p.y)) << c.what << " at " << p.x << "," << p.y;
            else
                EXPECT_TRUE(PixelNear(picture.At(p.x, p.y), p.colour, 3)) << c.what << " at " << p.x << "," << p.y;
        }
    }
}

TEST_F(TextureDraw, PageEntryQuadsTakeTheSourceRectangle)
{
    const Vertices v = QuadOf([&] { GR_TPE_Draw(&m_split, 1, 1, 20, 10, 2, 3, 0, 0xFFFFFFu, 1.0f); });
    ASSERT_EQ(v.size(), 6u);
    // left (2 - 1) * 2, top (3 - 1) * 3, then 8 * 2 by 8 * 3; TL TR BR BR BL TL.
    const float xs[6] = {22, 38, 38, 38, 22, 22}, ys[6] = {16, 16, 40, 40, 40, 16};
    const float us[6] = {0.25f, 0.5f, 0.5f, 0.5f, 0.25f, 0.25f}, vs[6] = {0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.25f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, xs[i]) << i;
        EXPECT_EQ(v[i].y, ys[i]) << i;
        EXPECT_EQ(v[i].u, us[i]) << i;
        EXPECT_EQ(v[i].v, vs[i]) << i;
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu) << i;
    }
}

TEST_F(TextureDraw, AZeroTargetSizeIsDrawnAsOneAndWrittenBack)
{
    TPageEntry thin = m_white;
    thin.cropWidth = 0;
    Vertices v = QuadOf([&] { GR_TPE_Draw(&thin, 0, 0, 10, 10, 3, 1, 0, 0xFFFFFFu, 1.0f); });
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].x - v[0].x, 3.0f);
    EXPECT_EQ(thin.cropWidth, 1);

    TPageEntry flat = m_white;
    flat.cropHeight = 0;
    v = QuadOf([&] { GR_TPE_DrawSimple(&flat, 10, 10); });
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[2].y - v[1].y, 1.0f);
    EXPECT_EQ(flat.cropHeight, 1);
}

TEST_F(TextureDraw, TextureIdsDrawTheirImageOfThePaddedTexture)
{
    // 20 x 10 pixels on a 32 x 16 device texture: the image ends at 0.625 in both directions.
    std::vector<uint32_t> texels(20 * 10, kWhite);
    const int32_t id = GR_Texture_CreateFromData(20, 10, texels.data(), 20 * 10 * 4);
    TextureD3D* texture = GR_Texture_GetGRTexture(id);
    GR_D3D_Flush();
    EXPECT_TRUE(GR_Texture_Draw(id, 10, 5, 30, 20, 1, 2, 0, 0x00FF00u, 0.5f));
    Vertices v = PeekBatch<VertexTextured>(kPrimTriangleList, texture, 6);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 20.0f);
    EXPECT_EQ(v[0].y, 10.0f);
    EXPECT_EQ(v[2].x, 40.0f);
    EXPECT_EQ(v[2].y, 30.0f);
    EXPECT_EQ(v[2].u, 0.625f);
    EXPECT_EQ(v[2].v, 0.625f);
    for (const VertexTextured& vertex : v) EXPECT_EQ(vertex.colour, 0x7F00FF00u);

    // An entry without a size is taken as 8 x 8 over the whole texture, and keeps that size.
    TextureEntry* entry = GR_Texture_GetEntry(id);
    entry->width = 0;
    GR_D3D_Flush();
    EXPECT_TRUE(GR_Texture_Draw(id, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFFu, 1.0f));
    v = PeekBatch<VertexTextured>(kPrimTriangleList, texture, 6);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[2].x, 18.0f);
    EXPECT_EQ(v[2].y, 18.0f);
    EXPECT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(v[2].v, 1.0f);
    EXPECT_EQ(entry->width, 8);
    EXPECT_EQ(entry->height, 8);
    EXPECT_EQ(entry->invWidth, 0.125f);
    GR_Texture_Free(id);
}

TEST_F(TextureDraw, SmallAnglesAreDrawnUnrotatedBelowEachRoutinesThreshold)
{
    // The top-right corner of an unrotated 8 x 8 quad at (20, 10) stays on y = 10.
    using Draw = std::function<void(float angle)>;
    struct Case {
        const char* routine;
        Draw draw;
        float angle;
        bool rotated;
    };
    const Draw tpeDraw = [&](float a) { GR_TPE_Draw(&m_white, 0, 0, 20, 10, 1, 1, a, 0xFFFFFFu, 1.0f); };
    const Draw tpePart = [&](float a) { GR_TPE_DrawPart(&m_white, 0, 0, 8, 8, 20, 10, 1, 1, a, 0xFFFFFFu, 1.0f); };
    const Draw tpeGeneral = [&](float a) {
        GR_TPE_DrawGeneral(&m_white, 0, 0, 8, 8, 20, 10, 1, 1, a, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
    };
    const Draw idDraw = [&](float a) { GR_Texture_Draw(m_page, 0, 0, 20, 10, 0.25f, 0.25f, a, 0xFFFFFFu, 1.0f); };
    const Draw idPart = [&](float a) { GR_Texture_DrawPart(m_page, 0, 0, 8, 8, 20, 10, 1, 1, a, 0xFFFFFFu, 1.0f); };
    const Draw idGeneral = [&](float a) {
        GR_Texture_DrawGeneral(m_page, 0, 0, 8, 8, 20, 10, 1, 1, a, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
    };
    const Case cases[] = {
        {"GR_TPE_Draw", tpeDraw, 0.0009f, false},          {"GR_TPE_Draw", tpeDraw, -0.0009f, false},
        {"GR_TPE_Draw", tpeDraw, 0.0011f, true},           {"GR_TPE_DrawPart", tpePart, 0.0009f, false},
        {"GR_TPE_DrawPart", tpePart, 0.0011f, true},       {"GR_TPE_DrawGeneral", tpeGeneral, 0.0009f, true},
        {"GR_TPE_DrawGeneral", tpeGeneral, 0.00009f, false}, {"GR_Texture_Draw", idDraw, 0.0009f, false},
        {"GR_Texture_Draw", idDraw, 0.0011f, true},        {"GR_Texture_DrawPart", idPart, 0.0009f, false},
        {"GR_Texture_DrawGeneral", idGeneral, 0.0009f, true}, {"GR_Texture_DrawGeneral", idGeneral, 0.00009f, false},
    };
    for (const Case& c : cases) {
        const Vertices v = QuadOf([&] { c.draw(c.angle); });
        ASSERT_EQ(v.size(), 6u) << c.routine;
        EXPECT_EQ(v[1].y != 10.0f, c.rotated) << c.routine << " at " << c.angle;
        EXPECT_NEAR(v[1].x, 28.0f, 0.001) << c.routine << " at " << c.angle;
    }
}

TEST_F(TextureDraw, PartsStayInsideTheTrimmedImage)
{
    // A 25 x 8 entry on the page without trim: a part 20 wide from 10 is cut to 15 pixels.
    TPageEntry wide{0, 16, 25, 8, 0, 0, 25, 8, 25, 8, static_cast<int16_t>(m_page)};
    const std::function<void()> draws[] = {
        [&] { GR_TPE_DrawPart(&wide, 10, 0, 20, 8, 5, 5, 1, 1, 0, 0xFFFFFFu, 1.0f); },
        [&] { GR_TPE_DrawGeneral(&wide, 10, 0, 20, 8, 5, 5, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f); },
    };
    for (const auto& draw : draws) {
        const Vertices v = QuadOf(draw);
        ASSERT_EQ(v.size(), 6u);
        float left = v[0].x, right = v[0].x, ur = v[0].u;
        for (const VertexTextured& vertex : v) {
            left = std::fmin(left, vertex.x);
            right = std::fmax(right, vertex.x);
            ur = std::fmax(ur, vertex.u);
        }
        EXPECT_EQ(right - left, 15.0f);
        EXPECT_EQ(left, 5.0f);
        EXPECT_EQ(ur, 25.0f / 32.0f);
    }
}

TEST_F(TextureDraw, PartsInTheMarginMoveTheAnchorOrDrawNothing)
{
    // Trim (4, 2) of an 8 x 8 image: the part (0, 0, 10, 10) loses 4 columns and 2 rows, and
    // its corner moves there (scaled by 2).
    TPageEntry trimmed{0, 0, 8, 8, 4, 2, 8, 8, 16, 16, static_cast<int16_t>(m_page)};
    Vertices v = QuadOf([&] { GR_TPE_DrawPart(&trimmed, 0, 0, 10, 10, 30, 20, 2, 2, 0, 0xFFFFFFu, 1.0f); });
    ASSERT_EQ(v.size(), 6u);
    // TL TR BL TR BR BL.
    const float xs[6] = {38, 50, 38, 50, 50, 38}, ys[6] = {24, 24, 40, 24, 40, 40};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, xs[i]) << i;
        EXPECT_EQ(v[i].y, ys[i]) << i;
    }
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[1].u, 6.0f / 32.0f);
    EXPECT_EQ(v[2].v, 8.0f / 32.0f);

    // Wholly in the margin: nothing, but not a failure.
    TPageEntry margin{0, 0, 8, 8, 10, 0, 8, 8, 20, 8, static_cast<int16_t>(m_page)};
    GR_D3D_Flush();
    EXPECT_TRUE(GR_TPE_DrawPart(&margin, 0, 0, 5, 8, 0, 0, 1, 1, 0, 0xFFFFFFu, 1.0f));
    EXPECT_TRUE(GR_TPE_DrawGeneral(&margin, 0, 0, 5, 8, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1.0f));
    EXPECT_TRUE(GR_TPE_DrawPart(&margin, 20, 0, 5, 8, 0, 0, 1, 1, 0, 0xFFFFFFu, 1.0f));  // past the image
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
}

TEST_F(TextureDraw, CornerIdsMarkEachCornerInBothTriangles)
{
    GR_Draw_EnableCornerIds(true);
    const std::function<void()> draws[] = {
        [&] { GR_TPE_Draw(&m_white, 0, 0, 10, 10, 1, 1, 0, 0x336699u, 1.0f); },
        [&] { GR_TPE_Draw(&m_white, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFFu, 0.5f); },
        [&] { GR_TPE_DrawPart(&m_white, 0, 0, 8, 8, 10, 10, 1, 1, 0, 0x336699u, 1.0f); },
        [&] { GR_TPE_DrawGeneral(&m_white, 0, 0, 8, 8, 10, 10, 1, 1, 0, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 1.0f); },
        [&] { GR_TPE_DrawSimple(&m_white, 10, 10); },
        [&] { GR_TPE_DrawPos(&m_white, 10, 10, 20, 10, 20, 20, 10, 20, 0x336699u, 1.0f); },
    };
    for (size_t d = 0; d < std::size(draws); ++d) {
        const Vertices v = QuadOf(draws[d]);
        ASSERT_EQ(v.size(), 6u) << d;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(CodeOf(v[i].colour), CornerOf(v[i], v)) << "routine " << d << " vertex " << i;
    }
    GR_Draw_EnableCornerIds(false);
    const Vertices v = QuadOf(draws[0]);
    ASSERT_EQ(v.size(), 6u);
    for (const VertexTextured& vertex : v) EXPECT_EQ(vertex.colour, 0xFF336699u);
}

TEST_F(TextureDraw, GeneralQuadsTakeFourColoursAndTheirAlpha)
{
    // The page-entry form rounds its alpha byte, the id form truncates it.
    Vertices v = QuadOf([&] {
        GR_TPE_DrawGeneral(&m_white, 0, 0, 8, 8, 10, 10, 1, 1, 0, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFu, 0.5f);
    });
    ASSERT_EQ(v.size(), 6u);
    const uint32_t rounded[4] = {0x800000FFu, 0x8000FF00u, 0x80FF0000u, 0x80FFFFFFu};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour, rounded[CornerOf(v[i], v)]) << i;
    v = QuadOf([&] {
        GR_Texture_DrawGeneral(m_page, 0, 0, 8, 8, 10, 10, 1, 1, 0, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFu, 0.5f);
    });
    ASSERT_EQ(v.size(), 6u);
    const uint32_t truncated[4] = {0x7F0000FFu, 0x7F00FF00u, 0x7FFF0000u, 0x7FFFFFFFu};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour, truncated[CornerOf(v[i], v)]) << i;
    // The id form's part is in texels of the page.
    EXPECT_EQ(v[2].u, 0.25f);

    // Simple drawing is white with the draw alpha.
    GR_Draw_SetAlpha(0.5f);
    v = QuadOf([&] { GR_Texture_DrawSimple(m_page, 3, 4); });
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 3.0f);
    EXPECT_EQ(v[2].x, 35.0f);
    EXPECT_EQ(v[2].y, 36.0f);
    for (const VertexTextured& vertex : v) EXPECT_EQ(vertex.colour, 0x7FFFFFFFu);
}

TEST_F(TextureDraw, FreeQuadsPutTheImageOnTheirFourPoints)
{
    Vertices v = QuadOf([&] { GR_TPE_DrawPos(&m_white, 10, 10, 20, 12, 22, 22, 8, 20, 0xFFFFFFu, 1.0f); });
    ASSERT_EQ(v.size(), 6u);
    const float xs[6] = {10, 20, 22, 22, 8, 10}, us[6] = {0, 0.25f, 0.25f, 0.25f, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, xs[i]) << i;
        EXPECT_EQ(v[i].u, us[i]) << i;
    }
    v = QuadOf([&] { GR_Texture_DrawQuad(Page(), 0, 0, 4, 0, 4, 4, 0, 4, 0.1f, 0.2f, 0.3f, 0.4f, 1, 2, 3, 4); });
    ASSERT_EQ(v.size(), 6u);
    const uint32_t colours[6] = {1, 2, 3, 3, 4, 1};
    const float vs[6] = {0.2f, 0.2f, 0.4f, 0.4f, 0.4f, 0.2f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].colour, colours[i]) << i;
        EXPECT_EQ(v[i].v, vs[i]) << i;
    }
}

TEST_F(TextureDraw, InvalidEntriesAndIdsDrawNothing)
{
    TPageEntry stale = m_white;
    stale.texture = 999;
    TPageEntry none = m_white;
    none.texture = -1;
    const std::function<bool()> draws[] = {
        [&] { return GR_TPE_Draw(nullptr, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); },
        [&] { return GR_TPE_Draw(&stale, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); },
        [&] { return GR_TPE_DrawPart(&none, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1); },
        [&] { return GR_TPE_DrawGeneral(&stale, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1); },
        [&] { return GR_TPE_DrawSimple(nullptr, 0, 0); },
        [&] { return GR_TPE_DrawPos(&stale, 0, 0, 1, 0, 1, 1, 0, 1, 0xFFFFFF, 1); },
        [&] { return GR_TPE_DrawTiled(&stale, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFF, 1); },
        [&] { return GR_Texture_Draw(-1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); },
        [&] { return GR_Texture_DrawPart(999, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1); },
        [&] { return GR_Texture_DrawGeneral(-5, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1); },
        [&] { return GR_Texture_DrawSimple(999, 0, 0); },
        [&] { return GR_Texture_DrawTiled(-1, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFF, 1); },
    };
    GR_D3D_Flush();
    for (size_t i = 0; i < std::size(draws); ++i) EXPECT_FALSE(draws[i]()) << i;
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
}

TEST_F(TextureDraw, PageEntriesTileAcrossTheView)
{
    // A 100 x 100 frame over a 640 x 480 view area.
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    TPageEntry tile{0, 0, 8, 8, 2, 3, 8, 8, 100, 100, static_cast<int16_t>(m_page)};
    const auto tiled = [&](bool h, bool v) {
        GR_D3D_Flush();
        EXPECT_TRUE(GR_TPE_DrawTiled(&tile, 50, 50, 30, 5, 1, 1, h, v, 0, 0, 0, 0, 0xFFFFFFu, 1.0f));
        return GR_D3D_GetBatchVertexCount();
    };
    EXPECT_EQ(tiled(true, false), 9 * 6);
    EXPECT_EQ(tiled(false, true), 7 * 6);
    EXPECT_EQ(tiled(true, true), 63 * 6);
    // Without tiling, or under a perspective camera in layer mode, the image is drawn once
    // (with its origin).
    EXPECT_EQ(tiled(false, false), 6);
    Graphics_ActiveCameraIsPerspective = [] { return true; };
    EXPECT_EQ(tiled(true, true), 63 * 6);
    GR_D3D_SetLayerMode(true);
    EXPECT_EQ(tiled(true, true), 6);
    GR_D3D_SetLayerMode(false);
    Graphics_ActiveCameraIsPerspective = nullptr;

    // The first column starts a whole tile before the view; tiles ignore the origin and go
    // BL TL TR TR BR BL, the corner words counted from the bottom left.
    GR_Draw_EnableCornerIds(true);
    tiled(true, false);
    const Vertices v = PeekBatch<VertexTextured>(kPrimTriangleList, Page(), 54);
    GR_Draw_EnableCornerIds(false);
    ASSERT_EQ(v.size(), 54u);
    EXPECT_EQ(v[0].x, -68.0f);
    EXPECT_EQ(v[0].y, 16.0f);
    EXPECT_EQ(v[1].x, -68.0f);
    EXPECT_EQ(v[1].y, 8.0f);
    EXPECT_EQ(v[2].x, -60.0f);
    EXPECT_EQ(v[4].y, 16.0f);
    EXPECT_EQ(v[6].x, 32.0f);
    EXPECT_EQ(v[48].x, 732.0f);
    EXPECT_EQ(v[0].v, 0.25f);
    EXPECT_EQ(v[1].v, 0.0f);
    const int codes[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(CodeOf(v[i].colour), codes[i]) << i;

    // Scales below 0.0001 fail; a frame without size draws nothing.
    EXPECT_FALSE(GR_TPE_DrawTiled(&tile, 0, 0, 0, 0, 0.00009f, 1, true, true, 0, 0, 0, 0, 0xFFFFFFu, 1.0f));
    TPageEntry empty = tile;
    empty.originalWidth = 0;
    GR_D3D_Flush();
    EXPECT_TRUE(GR_TPE_DrawTiled(&empty, 0, 0, 0, 0, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFFu, 1.0f));
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
}

TEST_F(TextureDraw, ManyTilesGoOutInFullRequests)
{
    // 10-pixel tiles over 640 x 480: 66 columns by 50 rows, more than one request holds. The
    // tiles go row by row, so the batch ends on the last tile of the last row.
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    TPageEntry tile{0, 0, 8, 8, 0, 0, 8, 8, 10, 10, static_cast<int16_t>(m_page)};
    GR_D3D_Flush();
    EXPECT_TRUE(GR_TPE_DrawTiled(&tile, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFFu, 1.0f));
    const Vertices v = PeekBatch<VertexTextured>(kPrimTriangleList, Page(), 12);
    ASSERT_EQ(v.size(), 12u);
    // From (-10, -10): the last two tiles of row 49 at columns 64 and 65.
    EXPECT_EQ(v[1].x, -10.0f + 64 * 10);
    EXPECT_EQ(v[7].x, -10.0f + 65 * 10);
    EXPECT_EQ(v[7].y, -10.0f + 49 * 10);
    EXPECT_EQ(v[6].y, -10.0f + 49 * 10 + 8);
}

TEST_F(TextureDraw, TexturesTileTheRegionInTheirColour)
{
    std::vector<uint32_t> texels(8 * 8, kWhite);
    const int32_t id = GR_Texture_CreateFromData(8, 8, texels.data(), 8 * 8 * 4);
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 3, 2, 1, 1, true, true, 0, 0, kWidth, kHeight, 0x0000FFu, 1.0f));
    Picture all(kWidth, kHeight);
    for (const auto& p : {std::pair{0, 0}, std::pair{63, 47}, std::pair{33, 20}, std::pair{2, 1}, std::pair{3, 2}})
        EXPECT_TRUE(PixelNear(all.At(p.first, p.second), kRed)) << p.first << "," << p.second;

    // One column at x = 3, and one tile when neither direction tiles.
    GR_Draw_Clear(0xFF000000u);
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 3, 2, 1, 1, false, true, 0, 0, kWidth, kHeight, 0x00FF00u, 1.0f));
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 40, 2, 1, 1, false, false, 0, 0, kWidth, kHeight, 0xFF0000u, 1.0f));
    Picture column(kWidth, kHeight);
    EXPECT_TRUE(PixelNear(column.At(3, 0), kGreen));
    EXPECT_TRUE(PixelNear(column.At(10, 47), kGreen));
    EXPECT_FALSE(column.Lit(2, 20));
    EXPECT_FALSE(column.Lit(11, 20));
    EXPECT_TRUE(PixelNear(column.At(40, 2), kBlue));
    EXPECT_TRUE(PixelNear(column.At(47, 9), kBlue));
    EXPECT_FALSE(column.Lit(47, 10));
    EXPECT_FALSE(column.Lit(48, 5));

    // Each tile is its own request: the draws count the tiles. The first column is found at
    // or before the region's start however far the region lies.
    struct Case {
        float regionX, regionWidth;
        int tiles;
    };
    const Case cases[] = {{1000, 16, 3}, {1003, 8, 2}, {1004, 8, 2}, {0, 64, 9}, {-3, 64, 9}};
    for (const Case& c : cases) {
        GR_D3D_Flush();
        const int32_t before = DebugOverlay_DrawCalls;
        EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 3, 0, 1, 1, true, false, c.regionX, 0, c.regionWidth, 8, 0xFFFFFFu, 1));
        GR_D3D_Flush();
        EXPECT_EQ(DebugOverlay_DrawCalls - before, c.tiles) << c.regionX;
    }
    // Tiles that round to nothing fail; a region beyond any tile position draws nothing.
    EXPECT_FALSE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 0.1f, 1, true, true, 0, 0, 64, 48, 0xFFFFFFu, 1));
    GR_D3D_Flush();
    const int32_t before = DebugOverlay_DrawCalls;
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 1, 1, true, true, 0, 0, INFINITY, 48, 0xFFFFFFu, 1));
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, NAN, 0, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFFu, 1));
    GR_D3D_Flush();
    EXPECT_EQ(DebugOverlay_DrawCalls, before);
    GR_Texture_Free(id);
}
