// A whole frame of 2,000 mixed draws at places that do not overlap: sprite frames, tinted and
// stretched frames, glyphs of a font and filled rectangles, in runs of one kind and single draws
// between others, so that batches of every length, texture changes and state changes come
// together. Every pixel of the frame is compared with the picture the test computes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SpriteTestSupport.h"
#include "gfx/Primitives.h"
#include "gfx/TextureTable.h"
#include "sprite/Font.h"
#include "sprite/Sprite.h"

using namespace spritetest;

namespace {

constexpr int kWidth = 1280, kHeight = 720;
// 50 columns and 40 rows of 24 x 16 cells, one draw in each.
constexpr int kColumns = 50, kRows = 40, kCellWidth = 24, kCellHeight = 16;
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u,
                   kWhite = 0xFFFFFFFFu;
const uint32_t kFrameColours[4] = {kRed, kGreen, kBlue, kWhite};

// Each channel of a 0xAABBGGRR word scaled by a tint channel (0xBBGGRR) as the device blends it.
uint32_t Tinted(uint32_t colour, uint32_t tint)
{
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (colour >> shift & 0xFFu) * (tint >> shift & 0xFFu) / 255u;
        out |= c << shift;
    }
    return out;
}

class MixedFrameTest : public TablesTest {
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        ASSERT_TRUE(m_device.Ok());
        EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
        GR_InitPrimitiveState();
        // Four 8 x 8 frames of one colour each, then one half red and half green.
        std::vector<uint32_t> texels(40 * 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 40; ++x) texels[static_cast<size_t>(y) * 40 + x] = x < 32 ? kFrameColours[x / 8] : (x < 36 ? kRed : kGreen);
        m_spritePage = GR_Texture_CreateFromData(40, 8, texels.data(), static_cast<int32_t>(texels.size() * 4));
        const std::vector<uint32_t> glyphs = BlockFont::Texels();
        m_fontPage = GR_Texture_CreateFromData(BlockFont::Width(), BlockFont::Height(), glyphs.data(),
                                               static_cast<int32_t>(glyphs.size() * 4));
        ASSERT_GE(m_spritePage, 0);
        ASSERT_GE(m_fontPage, 0);
        std::vector<TexturePageSpec> pages{BlockFont::Page(m_fontPage)};
        for (uint16_t f = 0; f < 5; ++f)
            pages.push_back({.x = static_cast<uint16_t>(8 * f), .width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                             .originalWidth = 8, .originalHeight = 8, .page = static_cast<int16_t>(m_spritePage)});
        GameDataBuilder game = Game(2);
        game.TexturePages(pages);
        game.Sprites({SpriteSpec{.name = "spr_four", .width = 8, .height = 8, .xOrigin = 4, .yOrigin = 4, .frames = {1, 2, 3, 4}},
                      SpriteSpec{.name = "spr_halves", .width = 8, .height = 8, .frames = {5}}});
        game.Fonts({BlockFont::Spec(9)});
        // Both chunks from one image: the tables keep pointing into it.
        image = game.Build();
        GR_D3D_SetLayerMode(true);
        TextRoutines_SetNewerFormat(true);
        for (const auto& [tag, load] : {std::pair<const char*, ChunkLoader>{"SPRT", Sprite_Load}, {"FONT", Font_Load}}) {
            int64_t size = 0;
            uint8_t* body = ChunkBody(image, tag, &size);
            ASSERT_NE(body, nullptr) << tag;
            ASSERT_TRUE(load(body, size, image.data(), static_cast<int64_t>(image.size()))) << tag;
        }
        GR_Text_SetFont(0);
        ASSERT_TRUE(Start_Frame());
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_SetView(0, 0, kWidth, kHeight, 0);
        Graphics_SetTextureInterpolation(false);
        // Text takes the draw colour, which starts black; the glyphs are expected in their own colours.
        GR_Draw_SetColour(0xFFFFFF);
        GR_Draw_Clear(kBlack);
    }
    void TearDown() override
    {
        GR_D3D_Flush();
        End_Frame(true);
        GR_InitPrimitiveState();
        GR_Text_Reset();
        TablesTest::TearDown();
        GR_Texture_Free(m_spritePage);
        GR_Texture_Free(m_fontPage);
    }

    // Fills [x0, x1) x [y0, y1) of the expected picture.
    void Expect(int x0, int y0, int x1, int y1, uint32_t colour)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) m_expected[static_cast<size_t>(y) * kWidth + x] = colour;
    }

    // Cell k holds a draw of kind (k / run) % 5, so that runs of one kind alternate with single
    // draws of another; each draw is written into the expected picture as well.
    void DrawCell(int k, int run)
    {
        const int x = k % kColumns * kCellWidth + 2, y = k / kColumns * kCellHeight + 2;
        const int frame = k / 5 % 4;
        const uint32_t tint = 0x3F7FBFu + static_cast<uint32_t>(k % 3) * 0x202020u;
        switch (k / run % 5) {
        case 0:
            Sprite_Data(0)->DrawSimple(frame, static_cast<float>(x + 4), static_cast<float>(y + 4));
            Expect(x, y, x + 8, y + 8, kFrameColours[frame]);
            break;
        case 1:
            Sprite_Data(1)->DrawSimple(0, static_cast<float>(x), static_cast<float>(y));
            Expect(x, y, x + 4, y + 8, kRed);
            Expect(x + 4, y, x + 8, y + 8, kGreen);
            break;
        case 2: {
            // A glyph of the block font: 8 x 12 of its own colour.
            char text[2] = {static_cast<char>('A' + k % 26), '\0'};
            GR_Text_Draw(static_cast<float>(x), static_cast<float>(y), text, -1, -1);
            Expect(x, y, x + 8, y + 12, BlockFont::GlyphColour(static_cast<uint32_t>(text[0])));
            break;
        }
        case 3:
            // Stretched to 16 x 8 and tinted.
            Sprite_Data(0)->Draw(frame, static_cast<float>(x + 8), static_cast<float>(y + 4), 2.0f, 1.0f, 0.0f, tint, 1.0f);
            Expect(x, y, x + 16, y + 8, Tinted(kFrameColours[frame], tint));
            break;
        default:
            // Corners inclusive: 11 x 7 pixels.
            GR_Draw_SetColour(tint);
            GR_Draw_Rectangle(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 10), static_cast<float>(y + 6), 0);
            GR_Draw_SetColour(0xFFFFFF);
            Expect(x, y, x + 11, y + 7, Tinted(kWhite, tint));
            break;
        }
    }

    std::vector<uint32_t> m_expected = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, kBlack);

private:
    OffscreenDevice m_device{kWidth, kHeight};
    int32_t m_spritePage = -1, m_fontPage = -1;
};

TEST_F(MixedFrameTest, EveryPixelOfTwoThousandMixedDrawsIsWhereItBelongs)
{
    // Runs of 1 (every draw another kind), 7 and 100 (long batches of one texture) in three
    // bands of the frame.
    for (int k = 0; k < kColumns * kRows; ++k) DrawCell(k, k < 600 ? 1 : (k < 1300 ? 7 : 100));
    GR_D3D_Flush();
    const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(kWidth, kHeight);
    ASSERT_EQ(pixels.size(), m_expected.size());
    int misses = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = static_cast<size_t>(y) * kWidth + x;
            if (PixelNear(pixels[at], m_expected[at])) continue;
            if (++misses <= 5) ADD_FAILURE() << "at (" << x << ", " << y << "): " << PixelNear(pixels[at], m_expected[at]).message();
        }
    EXPECT_EQ(misses, 0);
}

}  // namespace
