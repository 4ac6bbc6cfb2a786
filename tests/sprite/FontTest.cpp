// Fonts made at run time: from a TrueType file through FreeType into the glyph cache (sizes,
// rasterising on demand, evictions and the flush before a cell drawn this frame is reused,
// missing and damaged files), from the frames of a sprite, and the table operations.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "SpriteTestSupport.h"
#include "gfx/TextureTable.h"
#include "sprite/Font.h"
#include "sprite/SpriteHooks.h"
#include "support/ConsoleCapture.h"
#include "support/GameFolderScope.h"
#include "support/TempDir.h"

using namespace spritetest;

namespace {

constexpr const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The code points below 0x10000 that the face maps, counted by FreeType itself.
int32_t MappedCodes(const std::string& path)
{
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0) return -1;
    int32_t n = -1;
    if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        n = 0;
        FT_UInt index = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
            if (c < 0x10000) ++n;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return n;
}

int32_t g_frame = 0;

class FontFileTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        ASSERT_TRUE(m_folder.Valid());
        const std::string font = TempDir::Read(kSystemFont);
        ASSERT_FALSE(font.empty()) << kSystemFont << " is missing (scripts/setup-deps installs fonts-dejavu-core)";
        m_font = m_folder.file("Sans.ttf");
        TempDir::Write(m_font, font);
        g_frame = 1;
        g_SpriteHooks.frameNumber = [] { return g_frame; };
    }
    void TearDown() override
    {
        g_SpriteHooks.frameNumber = nullptr;
        Font_SetAntialiasing(true);
        Font_SetTexturePageSize(1024);
        DrawTest::TearDown();
    }
    static uint32_t CacheTexel(const CFontQV* font, int32_t x, int32_t y)
    {
        const TextureD3D* t = font->cache.texture;
        return t->memory[static_cast<size_t>(y) * t->width + x];
    }

    TempDir m_folder;
    GameFolderScope m_gameFolder{m_folder.path()};
    std::string m_font;
};

TEST_F(FontFileTest, TheCacheSizeAndCellsFollowTheGlyphCount)
{
    struct Case {
        int32_t page, cw, ch, glyphs, side;
    };
    // 1024: 1,048,576 / (24 x 28) = 1560 > 400, halve; 512: 262,144 / 672 = 390, stop.
    const Case sides[] = {{1024, 20, 24, 100, 512}, {1024, 20, 24, 1000, 1024}, {1024, 20, 24, 1, 32}, {64, 60, 60, 1, 64}};
    for (const Case& c : sides)
        EXPECT_EQ(GlyphCache_TextureSide(c.page, c.cw, c.ch, c.glyphs), c.side) << c.page << " " << c.glyphs;
    EXPECT_EQ(GlyphCache_CellCount(512, 512, 20, 24, 100), 100);
    EXPECT_EQ(GlyphCache_CellCount(512, 512, 20, 24, 1000), 19 * 23);
    // A cell larger than the texture still makes one cell.
    EXPECT_EQ(GlyphCache_CellCount(16, 16, 40, 40, 10), 1);
}

TEST_F(FontFileTest, AFontFileGivesEveryMappedCodeAGlyphAndASpaceFirst)
{
    const int32_t index = Font_Add(m_font.c_str(), 16.0f, true, false, -5, 300);
    ASSERT_EQ(index, 0);
    EXPECT_STREQ(Font_Name(index), "__newfont0");
    const CFontQV* font = Font_Data(index);
    EXPECT_STREQ(font->fontName, m_font.c_str());
    EXPECT_EQ(font->size, 16.0f);
    EXPECT_EQ(font->bold, 1);
    EXPECT_EQ(font->first, 0);
    EXPECT_EQ(font->last, 255);
    EXPECT_EQ(font->antialias, 3);
    EXPECT_EQ(font->glyphCount, 1 + MappedCodes(m_font));
    EXPECT_GT(font->lineHeight, 16);
    EXPECT_EQ(font->GetTexture().entry, nullptr);
    EXPECT_EQ(font->GetTexture().id, font->ownTexture);
    EXPECT_TRUE(GR_Texture_Exists(font->ownTexture));
    for (int32_t i = 1; i < font->glyphCount; ++i) ASSERT_LE(font->glyphs[i - 1]->code, font->glyphs[i]->code);
    Font_SetAntialiasing(false);
    EXPECT_EQ(Font_Data(Font_Add(m_font.c_str(), 10.0f, false, false, 0, 0))->antialias, 0);
}

TEST_F(FontFileTest, GlyphsAreRasterisedIntoACellWhenFirstLookedUp)
{
    CFontQV* font = Font_Data(Font_Add(m_font.c_str(), 24.0f, false, false, 32, 127));
    ASSERT_NE(font, nullptr);
    int32_t index = -1;
    for (int32_t i = 0; i < font->glyphCount; ++i)
        if (font->glyphs[i]->code == 'W') index = i;
    ASSERT_GE(index, 0);
    FontGlyph* w = font->glyphs[index];
    EXPECT_EQ(w->x, kGlyphNotRasterised);
    EXPECT_EQ(font->FindGlyph('W'), w);
    ASSERT_NE(w->x, kGlyphNotRasterised);
    ASSERT_NE(font->cells[index], nullptr);
    EXPECT_EQ(font->cells[index]->x, w->x);
    EXPECT_EQ(font->cells[index]->lastUsedFrame, g_frame);
    // White coverage inside the cell, nothing but blank texels round it.
    int32_t covered = 0;
    for (int32_t y = 0; y < font->cache.cellHeight; ++y)
        for (int32_t x = 0; x < font->cache.cellWidth; ++x) {
            const uint32_t texel = CacheTexel(font, w->x + x, w->y + y);
            EXPECT_EQ(texel & 0xFFFFFFu, 0xFFFFFFu);
            if ((texel >> 24) > 128) ++covered;
        }
    EXPECT_GT(covered, 20);
    EXPECT_EQ(CacheTexel(font, w->x - 1, w->y), 0x00FFFFFFu);
    EXPECT_GT(font->GlyphShift('W'), 16);
}

TEST_F(FontFileTest, EvictingACellDrawnThisFrameFlushesTheBatchFirst)
{
    // A page so small that only a few cells fit.
    Font_SetTexturePageSize(64);
    CFontQV* font = Font_Data(Font_Add(m_font.c_str(), 12.0f, false, false, 32, 127));
    ASSERT_NE(font, nullptr);
    const int32_t cells = font->cache.cellCount;
    ASSERT_GE(cells, 2);
    ASSERT_LT(cells, 30);
    const int32_t line[] = {'A', 0};
    font->Draw(10, 10, line, 0xFFFFFF, 1);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 6);
    // The next cells - 1 glyphs take the other cells; the one after reuses the cell of "A".
    for (int32_t i = 0; i < cells - 1; ++i) font->FindGlyph('a' + i);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 6);
    font->FindGlyph('a' + cells - 1);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
    EXPECT_NE(font->FindGlyph('A'), nullptr);
    // In a later frame a cell drawn before is taken without a flush.
    font->Draw(10, 10, line, 0xFFFFFF, 1);
    ++g_frame;
    const int32_t before = GR_D3D_GetBatchVertexCount();
    for (int32_t i = 0; i < cells; ++i) font->FindGlyph('0' + i);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), before);
    // An evicted glyph is rasterised again on its next lookup.
    FontGlyph* a = font->FindGlyph('A');
    EXPECT_NE(a->x, kGlyphNotRasterised);
}

TEST_F(FontFileTest, MissingAndDamagedFontFilesAddNoFont)
{
    const std::string noise = m_folder.file("noise.ttf");
    TempDir::Write(noise, std::string(256, '\x17'));
    DebugConsoleCapture debug;
    EXPECT_EQ(Font_Add(m_folder.file("absent.ttf").c_str(), 12.0f, false, false, 32, 127), -1);
    EXPECT_NE(debug.Text().find("FreeType :: unable to find font file " + m_folder.file("absent.ttf") + "\n"), std::string::npos);
    EXPECT_EQ(Font_Add(noise.c_str(), 12.0f, false, false, 32, 127), -1);
    EXPECT_NE(debug.Text().find(":: Unable to open font file " + noise + "\n"), std::string::npos) << debug.Text();
    EXPECT_NE(debug.Text().find("FreeType :: error = 00000"), std::string::npos);
    EXPECT_EQ(Font_Number(), 0);
    EXPECT_EQ(Font_CountUsed(), 0);
}

TEST_F(FontFileTest, DrawnGlyphsShowTheirCellsCoverageAtThePen)
{
    CFontQV* font = Font_Data(Font_Add(m_font.c_str(), 20.0f, false, false, 32, 127));
    ASSERT_NE(font, nullptr);
    const int32_t line[] = {'H', 0};
    font->Draw(12, 6, line, 0xFFFFFF, 1);
    const std::vector<uint32_t> p = Surface();
    const FontGlyph* h = font->FindGlyph('H');
    // The glyph's texel (gx + c, gy + r) lands on the pixel (x + offset + c, y + r).
    int32_t lit = 0;
    for (int32_t r = 0; r < h->height; ++r)
        for (int32_t c = 0; c < h->width; ++c) {
            const uint32_t alpha = CacheTexel(font, h->x + c, h->y + r) >> 24;
            const uint32_t expected = 0xFF000000u | alpha << 16 | alpha << 8 | alpha;
            ASSERT_TRUE(RGBNear(At(p, 12 + h->offset + c, 6 + r), expected, 2)) << c << ", " << r;
            if (alpha > 200) ++lit;
        }
    EXPECT_GT(lit, 20);
}

// Sprite fonts: one glyph per frame of a sprite.
class SpriteFontTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // Four 8 x 8 frames; frame f is trimmed to a target of 2 + f pixels from x offset f.
        m_page = MakeTexture(32, 8, [](int x, int) { return x < 8 ? kRed : x < 16 ? kGreen : x < 24 ? kBlue : kWhite; });
        std::vector<TexturePageSpec> pages;
        for (uint16_t f = 0; f < 4; ++f)
            pages.push_back({.x = static_cast<uint16_t>(8 * f), .width = static_cast<uint16_t>(2 + f), .height = 8,
                             .xOffset = f, .cropWidth = static_cast<uint16_t>(2 + f), .cropHeight = 8,
                             .originalWidth = 8, .originalHeight = 8, .page = static_cast<int16_t>(m_page)});
        GameDataBuilder game = Game(2);
        game.TexturePages(pages);
        game.Sprites({SpriteSpec{.name = "spr_glyphs", .width = 8, .height = 8, .frames = {0, 1, 2, 3}}});
        ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
    }
    void TearDown() override
    {
        DrawTest::TearDown();
        GR_Texture_Free(m_page);
    }
    int32_t m_page = -1;
};

TEST_F(SpriteFontTest, GlyphsTakeTheFramesInMapOrderWithASpaceAsWideAsTheWidest)
{
    const int32_t index = Font_AddSprite(0, 'A', true, 1);
    ASSERT_EQ(index, 0);
    CFontQV* font = Font_Data(index);
    EXPECT_EQ(font->glyphCount, 5);
    EXPECT_EQ(font->first, ' ');
    EXPECT_EQ(font->last, ' ' + 5);
    EXPECT_EQ(font->lineHeight, 8);
    EXPECT_EQ(font->spriteIndex, 0);
    // Proportional: offset -left and shift separation + target width.
    const FontGlyph* c = font->FindGlyph('C');
    EXPECT_EQ(c->width, 2);  // the frame
    EXPECT_EQ(c->offset, -2);
    EXPECT_EQ(c->shift, 1 + 4);
    EXPECT_EQ(font->FindGlyph(' ')->shift, 1 + 5);
    // Not proportional: every glyph the sprite's width plus the separation.
    CFontQV* fixed = Font_Data(Font_AddSpriteExt(0, "xé ", false, 2));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->glyphCount, 3);
    EXPECT_EQ(fixed->FindGlyph(0xE9)->width, 1);
    EXPECT_EQ(fixed->FindGlyph(0xE9)->shift, 10);
    // A sprite without frame entries makes no font, and the table is as it was.
    EXPECT_EQ(Font_AddSprite(7, 'A', true, 0), -1);
    EXPECT_EQ(Font_Number(), 2);
}

TEST_F(SpriteFontTest, ASpriteFontDrawsItsFramesAndSkipsItsSpaces)
{
    CFontQV* font = Font_Data(Font_AddSprite(0, 'A', false, 0));
    const int32_t line[] = {'A', ' ', 'C', 0};
    font->Draw(4, 10, line, 0xFFFFFF, 1);
    const std::vector<uint32_t> p = Surface();
    // Each glyph 8 wide; frame 0 red from its trim at x offset 0, frame 2 blue from x offset 2.
    EXPECT_AREA(p, 4, 10, 6, 18, kRed);
    EXPECT_AREA(p, 12, 10, 20, 18, kBlack);
    EXPECT_AREA(p, 22, 10, 26, 18, kBlue);
}

TEST_F(SpriteFontTest, ReplaceAndDeleteWorkOnlyOnSlotsOfTheTable)
{
    const int32_t index = Font_AddSprite(0, 'A', false, 0);
    EXPECT_TRUE(Font_ReplaceSprite(index, 0, 'a', true, 3));
    EXPECT_NE(Font_Data(index)->FindGlyph('a'), nullptr);
    EXPECT_EQ(Font_Data(index)->FindGlyph('A'), nullptr);
    EXPECT_STREQ(Font_Name(index), "__newfont0");
    EXPECT_FALSE(Font_ReplaceSprite(index, 9, 'a', true, 3));
    EXPECT_NE(Font_Data(index)->FindGlyph('a'), nullptr);
    EXPECT_FALSE(Font_ReplaceSpriteExt(index + 1, 0, "abc", true, 0));
    EXPECT_TRUE(Font_Delete(index));
    EXPECT_FALSE(Font_Delete(index));
    EXPECT_FALSE(Font_Exists(index));
    // An empty slot inside the table can be filled again.
    EXPECT_TRUE(Font_ReplaceSpriteExt(index, 0, "abc", true, 0));
    EXPECT_TRUE(Font_Exists(index));
}

}  // namespace
