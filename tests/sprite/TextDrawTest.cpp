// Text on screen: glyph quads with their one-texel border, alignment of lines, line breaks, wrap
// widths, UTF-8 and missing characters read back from the device; the corner colours of the
// colour forms, the transformed forms' placement and the built-in default fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SpriteTestSupport.h"
#include "gfx/TextureTable.h"
#include "platform/Colour.h"
#include "render/BatchPeek.h"
#include "sprite/Font.h"
#include "sprite/Text.h"

using namespace spritetest;

namespace {

class TextDrawTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        const std::vector<uint32_t> texels = BlockFont::Texels();
        m_page = GR_Texture_CreateFromData(BlockFont::Width(), BlockFont::Height(), texels.data(),
                                           static_cast<int32_t>(texels.size() * 4));
        ASSERT_GE(m_page, 0);
        LoadFont(9, 0);
        GR_Draw_SetColour(0xFFFFFF);
        GR_Draw_SetAlpha(1.0f);
    }
    void TearDown() override
    {
        GR_Text_Reset();
        DrawTest::TearDown();
        GR_Texture_Free(m_page);
    }
    void LoadFont(int16_t shift, int32_t ascender)
    {
        Font_Init();
        GameDataBuilder game = Game(2);
        game.TexturePages({BlockFont::Page(m_page)});
        game.Fonts({BlockFont::Spec(shift, ascender)});
        ASSERT_TRUE(LoadChunk(game, "FONT", Font_Load));
        GR_Text_SetFont(0);
    }
    static void Text(float x, float y, std::string text, int32_t sep = -1, int32_t wrap = -1)
    {
        GR_Text_Draw(x, y, text.data(), sep, wrap);
    }
    // The glyph drawn with its top-left pixel at (x, y): every pixel of its 8 x 12 block.
    static void ExpectGlyph(const std::vector<uint32_t>& p, int x, int y, uint32_t code)
    {
        std::string where;
        EXPECT_TRUE(AllNear(p, x, y, x + BlockFont::kGlyphWidth, y + BlockFont::kGlyphHeight, BlockFont::GlyphColour(code), &where))
            << "glyph " << code << " at (" << x << ", " << y << "), first miss " << where;
    }

    int32_t m_page = -1;
};

TEST_F(TextDrawTest, GlyphsLandAtThePenWithoutTheirBorder)
{
    Text(10, 5, "ab");
    const std::vector<uint32_t> p = Surface();
    ExpectGlyph(p, 10, 5, 'a');
    ExpectGlyph(p, 19, 5, 'b');
    // The border texels are transparent: the pixel between the glyphs and round them stays black.
    EXPECT_AREA(p, 18, 5, 19, 17, kBlack);
    EXPECT_AREA(p, 9, 4, 28, 5, kBlack);
    EXPECT_AREA(p, 9, 17, 28, 18, kBlack);
}

TEST_F(TextDrawTest, AlignmentPlacesEachLineByItsWidth)
{
    struct Case {
        int32_t halign, valign;
        int x0, x1, y0;  // the first glyph of each line and the first line's top
    };
    // Lines "ab" (18 wide) and "cde" (27 wide), 12 apart, drawn at (32, 24).
    const Case cases[] = {
        {0, 0, 32, 32, 24},
        {1, 0, 32 - 9, 32 - 13, 24},
        {2, 0, 32 - 18, 32 - 27, 24},
        {0, 1, 32, 32, 24 - 12},
        {0, 2, 32, 32, 24 - 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "halign " << c.halign << " valign " << c.valign);
        GR_Draw_Clear(kBlack);
        GR_Text_SetHAlign(c.halign);
        GR_Text_SetVAlign(c.valign);
        Text(32, 24, "ab\ncde");
        const std::vector<uint32_t> p = Surface();
        ExpectGlyph(p, c.x0, c.y0, 'a');
        ExpectGlyph(p, c.x1, c.y0 + 12, 'c');
        ExpectGlyph(p, c.x1 + 18, c.y0 + 12, 'e');
    }
}

TEST_F(TextDrawTest, LineBreaksSeparationsAndWrapWidthsMakeTheLines)
{
    Text(2, 1, "ab\n\nc", 14);
    std::vector<uint32_t> p = Surface();
    ExpectGlyph(p, 2, 1, 'a');
    EXPECT_AREA(p, 2, 15, 12, 29, kBlack);  // the empty line takes its place
    ExpectGlyph(p, 2, 29, 'c');

    GR_Draw_Clear(kBlack);
    // "ab c" is 36 wide: the line breaks at the space.
    Text(2, 1, "ab cd", -1, 30);
    p = Surface();
    ExpectGlyph(p, 2, 1, 'a');
    ExpectGlyph(p, 11, 1, 'b');
    ExpectGlyph(p, 2, 13, 'c');
    ExpectGlyph(p, 11, 13, 'd');
    EXPECT_AREA(p, 20, 1, 40, 13, kBlack);
}

TEST_F(TextDrawTest, Utf8TextDrawsItsGlyphsAndTheBoxForMissingOnes)
{
    // U+00E9, U+20AC, then U+1F600, which the font lacks.
    Text(4, 20, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    const std::vector<uint32_t> p = Surface();
    ExpectGlyph(p, 4, 20, 0xE9);
    ExpectGlyph(p, 13, 20, 0x20AC);
    ExpectGlyph(p, 22, 20, 0x25AF);
    ExpectGlyph(p, 31, 20, 'z');
}

TEST_F(TextDrawTest, TheDrawColourAlphaAndAscenderApply)
{
    LoadFont(9, 4);
    GR_Draw_SetColour(0x0000FF);  // red
    GR_Draw_SetAlpha(0.5f);
    Text(10, 14, "a");
    const std::vector<uint32_t> p = Surface();
    // 'a' is 0x800061 (blue 0x80, red 0x61): tinted red, at half alpha over black, 4 up.
    EXPECT_TRUE(RGBNear(At(p, 12, 12), 0xFF000030u, 2)) << std::hex << At(p, 12, 12);
    EXPECT_AREA(p, 10, 22, 18, 24, kBlack);
}

TEST_F(TextDrawTest, CentredOddWidthsShiftByTheTruncatedOrTheExactHalf)
{
    ReserveBatch();
    TextureD3D* page = GR_Texture_GetGRTexture(m_page);
    GR_Text_SetHAlign(1);
    std::string text = "abc";  // 27 wide
    GR_Text_Draw(20, 10, text.data(), -1, -1);
    std::vector<VertexTextured> v = PeekBatch<VertexTextured>(kPrimTriangleList, page, 18);
    ASSERT_EQ(v.size(), 18u);
    EXPECT_EQ(v[0].x, 20.0f - 13.0f - 1.0f);
    GR_D3D_Flush();
    text = "abc";
    GR_Text_DrawTransformed(20, 10, text.data(), -1, -1, 1, 1, 0);
    v = PeekBatch<VertexTextured>(kPrimTriangleList, page, 18);
    ASSERT_EQ(v.size(), 18u);
    EXPECT_EQ(v[0].x, 20.0f - 13.5f - 1.0f);
}

TEST_F(TextDrawTest, TheColourFormsBlendTheCornersAlongTheLine)
{
    ReserveBatch();
    TextureD3D* page = GR_Texture_GetGRTexture(m_page);
    const uint32_t c1 = 0x0000FF, c2 = 0x00FF00, c3 = 0xFF0000, c4 = 0xFFFFFF;
    std::string text = "ab";  // 18 wide, each glyph half of it
    GR_Text_DrawColor(5, 5, text.data(), -1, -1, c1, c2, c3, c4, 1.0f);
    const std::vector<VertexTextured> v = PeekBatch<VertexTextured>(kPrimTriangleList, page, 12);
    ASSERT_EQ(v.size(), 12u);
    // The second glyph runs from half way (0.5) to the end (1): TL, TR, BR, then BL.
    const uint32_t full = 0xFF000000u;
    EXPECT_EQ(v[6].colour, full | Colour_Merge(c1, c2, 0.5f));
    EXPECT_EQ(v[7].colour, full | c2);
    EXPECT_EQ(v[8].colour, full | c3);
    EXPECT_EQ(v[10].colour, full | Colour_Merge(c4, c3, 0.5f));
    EXPECT_EQ(v[0].colour, full | c1);
}

TEST_F(TextDrawTest, TransformedTextTurnsAboutThePenAndStepsLinesAlongTheAngle)
{
    ReserveBatch();
    TextureD3D* page = GR_Texture_GetGRTexture(m_page);
    std::string text = "a\nb";
    GR_Text_DrawTransformed(30, 30, text.data(), 10, -1, 2, 1, 90);
    const std::vector<VertexTextured> v = PeekBatch<VertexTextured>(kPrimTriangleList, page, 12);
    ASSERT_EQ(v.size(), 12u);
    // A quarter turn: the glyph's top edge runs up the screen from (x - 1, y + 1), 10 texels of
    // it at x scale 2; the next line starts 10 further along the rotated vertical (to the right).
    EXPECT_NEAR(v[0].x, 29.0f, 1e-4f);
    EXPECT_NEAR(v[0].y, 31.0f, 1e-4f);
    EXPECT_NEAR(v[1].x, 29.0f, 1e-4f);
    EXPECT_NEAR(v[1].y, 31.0f - 20.0f, 1e-4f);
    EXPECT_NEAR(v[2].x, 29.0f + 14.0f, 1e-4f);
    EXPECT_NEAR(v[6].x, 39.0f, 1e-4f);
    EXPECT_NEAR(v[6].y, 31.0f, 1e-4f);
    // 0.0005 degrees still takes the unrotated path: an axis-aligned quad.
    GR_D3D_Flush();
    text = "a";
    GR_Text_DrawTransformed(30, 30, text.data(), -1, -1, 1, 1, 0.0005f);
    const std::vector<VertexTextured> flat = PeekBatch<VertexTextured>(kPrimTriangleList, page, 6);
    ASSERT_EQ(flat.size(), 6u);
    EXPECT_EQ(flat[0].y, flat[1].y);
    GR_D3D_Flush();
    GR_Text_DrawTransformed(30, 30, text.data(), -1, -1, 1, 1, 0.002f);
    const std::vector<VertexTextured> turned = PeekBatch<VertexTextured>(kPrimTriangleList, page, 6);
    ASSERT_EQ(turned.size(), 6u);
    EXPECT_NE(turned[0].y, turned[1].y);
}

TEST_F(TextDrawTest, WithoutAFontTheBuiltInDefaultFontDraws)
{
    struct Case {
        bool layerMode;
        const char* name;
        int32_t glyphs;
        float inset;
    };
    const Case cases[] = {{true, "Roboto Mono", 96, 0.0f}, {false, "debug", 105, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_Text_Shutdown();
        GR_D3D_SetLayerMode(c.layerMode);
        GR_Text_SetFont(-1);
        const CFontQV* font = GR_Text_ActiveFont();
        EXPECT_STREQ(font->fontName, c.name);
        EXPECT_EQ(font->glyphCount, c.glyphs);
        EXPECT_EQ(font->texelInset, c.inset);
        EXPECT_EQ(font->textureWidth, 256);
        ASSERT_TRUE(GR_Texture_Exists(font->GetTexture().entry->texture));
        GR_Draw_Clear(kBlack);
        GR_Draw_SetColour(0xFFFFFF);
        std::string text = "H";
        GR_Text_Draw(8, 8, text.data(), -1, -1);
        const std::vector<uint32_t> p = Surface();
        int lit = 0;
        for (int y = 8; y < 24; ++y)
            for (int x = 8; x < 20; ++x) lit += (At(p, x, y) & 0xFFFFFFu) != 0 ? 1 : 0;
        EXPECT_GT(lit, 10);
        EXPECT_AREA(p, 24, 0, kWidth, kHeight, kBlack);
    }
}

}  // namespace
