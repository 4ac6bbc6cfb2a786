// The draw state and the colour words of 2D drawing: colour and alpha, the circle precision,
// the 2D depth, and the corner words of textured quads with their corner ids.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/Graphics.h"
#include "platform/Colour.h"
#include "render/RenderBackend.h"

namespace {

class DrawState : public ::testing::Test {
protected:
    void SetUp() override { GR_InitPrimitiveState(); }
    void TearDown() override
    {
        GR_InitPrimitiveState();
        GR_Draw_InitCirclePrecision();
        Colour_Corners(0xFFFFFFu, 1.0f);  // the white cache back at full alpha
        GR_D3D_SetLayerMode(false);
    }
};

}  // namespace

TEST(ColourWords, ChannelsAndAlphaBytes)
{
    EXPECT_EQ(Colour_MakeRGB(1, 2, 3), 0x030201u);
    EXPECT_EQ(Colour_MakeRGB(300, -1, 256), 0x00FF2Cu);  // each channel keeps its low byte
    EXPECT_EQ(Colour_WithAlpha(0xAB123456u, 0x80), 0x80123456u);

    struct Case {
        float alpha;
        uint32_t toByte, truncated, rounded;
    };
    const Case cases[] = {
        {0.0f, 0, 0, 0},        {1.0f, 255, 255, 255},  {0.999f, 254, 254, 255}, {0.5f, 127, 127, 128},
        {1.5f, 255, 255, 255},  {-0.2f, 0, 0, 0},       {NAN, 0, 0, 0},          {1e30f, 255, 255, 255},
        {-1e30f, 0, 0, 0},      {0.1f, 25, 25, 26},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Colour_AlphaToByte(c.alpha), c.toByte) << c.alpha;
        EXPECT_EQ(Colour_AlphaByteTruncated(c.alpha), c.truncated) << c.alpha;
        EXPECT_EQ(Colour_AlphaByteRounded(c.alpha), c.rounded) << c.alpha;
        EXPECT_EQ(Colour_WithAlphaFloat(0xFF336699u, c.alpha), (c.truncated << 24) | 0x336699u) << c.alpha;
    }
    // The health bar's blend: per channel, rounded, alpha 0.
    EXPECT_EQ(Colour_Lerp(0xFF0000FFu, 0x00FF0000u, 0.5f), 0x800080u);
}

TEST_F(DrawState, ColourAndAlphaShareTheColourWord)
{
    EXPECT_EQ(GR_Draw_GetColour(), 0xFF000000u);
    GR_Draw_SetColour(0xAA123456u);
    EXPECT_EQ(GR_Draw_GetColour(), 0xFF123456u);
    GR_Draw_SetAlpha(0.999f);
    EXPECT_EQ(GR_Draw_GetAlphaByte(), 254u);
    EXPECT_EQ(GR_Draw_GetColour(), 0xFE123456u);
    GR_Draw_SetColour(0x00FF00u);
    EXPECT_EQ(GR_Draw_GetColour(), 0xFE00FF00u);
    GR_Draw_SetAlpha(1.5f);
    EXPECT_EQ(GR_Draw_GetColour(), 0xFF00FF00u);
    EXPECT_FLOAT_EQ(GR_Draw_GetAlpha(), 1.0f);
    GR_Draw_SetAlpha(-3.0f);
    EXPECT_EQ(GR_Draw_GetColour(), 0x0000FF00u);
    // A word written as it stands keeps its own top byte; the next colour takes the alpha again.
    GR_Draw_SetColourWord(0xFFFFFFFFu);
    EXPECT_EQ(GR_Draw_GetColour(), 0xFFFFFFFFu);
    GR_Draw_SetColour(0x0000FFu);
    EXPECT_EQ(GR_Draw_GetColour(), 0x000000FFu);
}

TEST_F(DrawState, CirclePrecisionIsAMultipleOfFourFrom4To64)
{
    const int cases[][2] = {{2, 4}, {30, 28}, {100, 64}, {24, 24}, {7, 4}, {63, 60}, {-5, 4}, {64, 64}};
    for (const auto& c : cases) {
        GR_Draw_SetCirclePrecision(c[0]);
        EXPECT_EQ(GR_Draw_GetCirclePrecision(), c[1]) << c[0];
    }
    GR_Draw_InitCirclePrecision();
    EXPECT_EQ(GR_Draw_GetCirclePrecision(), 24);
}

TEST_F(DrawState, DepthIsClampedInLayerModeAndZeroOutside)
{
    GR_D3D_SetLayerMode(true);
    const float cases[][2] = {{20000.0f, 16000.0f}, {-20000.0f, -16000.0f}, {150.5f, 150.5f}, {-16000.0f, -16000.0f}};
    for (const auto& c : cases) {
        GR_3D_SetDepth(c[0]);
        EXPECT_EQ(GR_3D_GetDepth(), c[1]) << c[0];
    }
    GR_D3D_SetLayerMode(false);
    GR_3D_SetDepth(20000.0f);
    EXPECT_EQ(GR_3D_GetDepth(), 0.0f);
    GR_3D_SetDepth(5.0f);
    EXPECT_EQ(GR_3D_GetDepth(), 0.0f);
}

TEST_F(DrawState, CornerWordsCarryTheCornerCodesWhenEnabled)
{
    const uint32_t* plain = Colour_Corners(0x336699u, 0.5f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plain[i], 0x7F336699u) << i;

    GR_Draw_EnableCornerIds(true);
    // 0x336699: red 0x99 and blue 0x33 both have bit 0 set.
    const uint32_t* coded = Colour_Corners(0x336699u, 0.5f);
    const uint32_t expected[4] = {0x7F326698u, 0x7F326699u, 0x7F336698u, 0x7F336699u};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(coded[i], expected[i]) << i;
    const uint32_t* white = Colour_Corners(0xFFFFFFu, 1.0f);
    const uint32_t whiteCoded[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(white[i], whiteCoded[i]) << i;
    GR_Draw_EnableCornerIds(false);
    white = Colour_Corners(0xFFFFFFu, 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(white[i], 0xFFFFFFFFu) << i;
}

TEST_F(DrawState, WhiteCornerWordsAreRebuiltOnlyWhenTheAlphaMoves)
{
    Colour_Corners(0xFFFFFFu, 1.0f);
    // Within 0.0001 of the last rebuild the cached full alpha stays; another colour is
    // computed afresh (0.99995 * 255 truncates to 254).
    EXPECT_EQ(Colour_Corners(0xFFFFFFu, 0.99995f)[0], 0xFFFFFFFFu);
    EXPECT_EQ(Colour_Corners(0xFFFFFEu, 0.99995f)[0], 0xFEFFFFFEu);
    EXPECT_EQ(Colour_Corners(0xFFFFFFu, 0.5f)[2], 0x7FFFFFFFu);
    // Both sets follow the rebuild.
    GR_Draw_EnableCornerIds(true);
    EXPECT_EQ(Colour_Corners(0xFFFFFFu, 0.5f)[0], 0x7FFEFFFEu);
    GR_Draw_EnableCornerIds(false);
    // White with a different alpha byte in the colour is still white.
    EXPECT_EQ(Colour_Corners(0x12FFFFFFu, 0.5f)[3], 0x7FFFFFFFu);
}
