// The FONT reader: the size word by bytecode version, the packed range word, glyphs used in
// place with their kerning pairs, glyph lookup with its fallback, the measures, and damaged
// glyph tables.
#include <gtest/gtest.h>

#include <cstring>

#include "SpriteTestSupport.h"
#include "gfx/TextureTable.h"

using namespace spritetest;

namespace {

// Each test builds a small game in memory, passes only its FONT chunk to Font_Load and checks the
// outcome through the font table. The page entries are written as well, because every font here
// names entry 0. Damage is put in through the spec's override words or patched into the written
// chunk, and the load must then return false. Loops call Font_Init before each load, so the font
// under test is at index 0 again.
class FontChunkTest : public TablesTest {};

std::vector<TexturePageSpec> Pages() { return {{.x = 8, .y = 4, .width = 64, .height = 32, .page = 0}}; }

FontSpec Glyphs(std::vector<FontGlyphSpec> glyphs)
{
    FontSpec f;
    f.pageEntry = 0;
    f.glyphs = std::move(glyphs);
    return f;
}

TEST_F(FontChunkTest, TheSizeWordIsAFloatOnlyFromVersion17WithItsTopBitSet)
{
    struct Case {
        uint8_t version;
        FontSpec spec;
        float size;
    };
    FontSpec floatSize = Glyphs({});
    floatSize.size = 14.5f;
    floatSize.floatSize = true;
    FontSpec intSize = Glyphs({});
    intSize.size = 14.0f;
    uint32_t bits;
    const float negated = -14.5f;
    // The file marks a float size by storing it negated, so the sign bit is the flag. -14.5f has
    // the bits 0xC1680000; version 17 gives back 14.5, while version 16 reads the same word as the
    // integer -1050148864.
    std::memcpy(&bits, &negated, 4);
    const Case cases[] = {
        {17, floatSize, 14.5f},
        {17, intSize, 14.0f},
        // An older game takes every size word as an integer.
        {16, floatSize, static_cast<float>(static_cast<int32_t>(bits))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        Font_Init();
        GameDataBuilder game = Game(2, c.version);
        game.TexturePages(Pages());
        game.Fonts({c.spec});
        ASSERT_TRUE(LoadChunk(game, "FONT", Font_Load, c.version));
        EXPECT_EQ(Font_Data(0)->size, c.size);
    }
}

TEST_F(FontChunkTest, RecordWordsMapToTheirFields)
{
    FontSpec f = Glyphs({{.code = 'A', .x = 1, .y = 2, .width = 6, .height = 11, .shift = 7, .kerning = {{'B', -1}, {'V', -2}}},
                         {.code = 'B', .x = 10, .y = 2, .width = 5, .height = 9, .shift = 6, .offset = 1}});
    f.name = "fnt_main";
    f.fontName = "Serif Face";
    f.bold = true;
    f.first = 0x1234;
    f.charset = 3;
    f.antialias = 1;
    f.last = 300;
    f.xScale = 2.0f;
    f.yScale = 0.5f;
    f.ascenderOffset = 4;
    GameDataBuilder game = Game(2, 17);
    game.TexturePages(Pages());
    // The absent first record still takes up index 0, so fnt_main must come out at index 1 and
    // later indices do not slide down.
    game.Fonts({std::nullopt, f});
    ASSERT_TRUE(LoadChunk(game, "FONT", Font_Load));
    EXPECT_FALSE(Font_Exists(0));
    EXPECT_STREQ(Font_Name(0), "<undefined>");
    EXPECT_STREQ(Font_Name(1), "fnt_main");
    EXPECT_EQ(Font_Find("fnt_main"), 1);
    const CFontQV* font = Font_Data(1);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->fontName, "Serif Face");
    EXPECT_EQ(font->bold, 1);
    EXPECT_EQ(font->italic, 0);
    // The fields from here to antialias have distinct nonzero values, so two that were swapped or
    // ran into each other would show.
    EXPECT_EQ(font->first, 0x1234);
    EXPECT_EQ(font->charset, 3);
    EXPECT_EQ(font->antialias, 1);
    EXPECT_EQ(font->last, 300);
    EXPECT_EQ(font->xScale, 2.0f);
    EXPECT_EQ(font->yScale, 0.5f);
    EXPECT_EQ(font->ascenderOffset, 4);
    // The texture size matches the 64 x 32 page entry from Pages(); the font's spec does not give
    // one.
    EXPECT_EQ(font->textureWidth, 64);
    EXPECT_EQ(font->textureHeight, 32);
    EXPECT_EQ(font->glyphCount, 2);
    // The tallest glyph decides it: max(11, 9) = 11.
    EXPECT_EQ(font->lineHeight, 11);
    EXPECT_EQ(font->GetTexture().entry, EntryAt(game, 0));
    // The glyphs are the file's records, with their pairs after them.
    EXPECT_EQ(font->glyphs[0]->code, 'A');
    EXPECT_EQ(font->glyphs[0]->kerningCount, 2);
    // Both bounds together show that the glyph pointer lies inside the loaded image and is not a
    // copy, so the image has to stay alive as long as the font is used.
    EXPECT_GT(reinterpret_cast<const uint8_t*>(font->glyphs[0]), image.data());
    EXPECT_LT(reinterpret_cast<const uint8_t*>(font->glyphs[0]), image.data() + image.size());
}

TEST_F(FontChunkTest, OlderGamesHaveNoAscenderWordAndZeroBytesAreNotTaken)
{
    for (uint8_t version : {15, 16}) {
        SCOPED_TRACE(static_cast<int>(version));
        Font_Init();
        FontSpec f = Glyphs({{.code = 'A', .width = 3, .height = 4, .shift = 4}});
        f.ascenderOffset = 99;  // not written below version 17
        f.first = 40;
        GameDataBuilder game = Game(2, version);
        game.TexturePages(Pages());
        game.Fonts({f});
        ASSERT_TRUE(LoadChunk(game, "FONT", Font_Load, version));
        const CFontQV* font = Font_Data(0);
        // 0 and not 99: the record has no such word at these versions.
        EXPECT_EQ(font->ascenderOffset, 0);
        EXPECT_EQ(font->first, 40);
        EXPECT_EQ(font->charset, 0);
        EXPECT_EQ(font->antialias, 0);
        // The glyph count and the glyph also show that the reader did not step over an ascender
        // word that is not there; doing so would shift everything read after it.
        EXPECT_EQ(font->glyphCount, 1);
        EXPECT_EQ(font->glyphs[0]->shift, 4);
    }
}

TEST_F(FontChunkTest, AMissingCharacterIsDrawnAsTheBoxGlyphWhenThereIsOne)
{
    GameDataBuilder game = Game(2);
    game.TexturePages(Pages());
    game.Fonts({Glyphs({{.code = 'a', .shift = 3}, {.code = 'z', .shift = 5}, {.code = 0x25AF, .shift = 9}}),
                Glyphs({{.code = 'a', .shift = 3}})});
    ASSERT_TRUE(LoadChunk(game, "FONT", Font_Load));
    CFontQV* withBox = Font_Data(0);
    CFontQV* withoutBox = Font_Data(1);
    EXPECT_EQ(withBox->FindGlyph('z')->shift, 5);
    EXPECT_EQ(withBox->FindGlyph('q')->code, 0x25AF);
    EXPECT_EQ(withBox->FindGlyph(0x10061)->code, 0x25AF);  // above 16 bits never matches 'a'
    // Without a box glyph the lookup gives null, so callers of FindGlyph must check for it;
    // GlyphShift turns that case into a width of 0.
    EXPECT_EQ(withoutBox->FindGlyph('q'), nullptr);
    EXPECT_EQ(withoutBox->GlyphShift('q'), 0);
    EXPECT_EQ(withoutBox->GlyphShift('a'), 3);
}

TEST_F(FontChunkTest, LineWidthTruncatesAfterEveryGlyphAndLineHeightScales)
{
    FontSpec f = Glyphs({{.code = 'a', .height = 7, .shift = 3}, {.code = 'b', .height = 9, .shift = 5}});
    // A scale of 1.5 makes the place of the truncation visible: cutting once at the end would give
    // 4.5 + 4.5 + 7.5 = 16.5 -> 16, but cutting after each glyph gives 15.
    f.xScale = 1.5f;
    f.yScale = 1.5f;
    GameDataBuilder game = Game(2);
    game.TexturePages(Pages());
    game.Fonts({f});
    ASSERT_TRUE(LoadChunk(game, "FONT", Font_Load));
    CFontQV* font = Font_Data(0);
    // a: 4.5 -> 4; a: 4 + 4.5 = 8.5 -> 8; b: 8 + 7.5 = 15.5 -> 15; a missing glyph adds 0.
    const int32_t line[] = {'a', 'a', 'b', 'q', 0};
    EXPECT_EQ(font->LineWidth(line), 15);
    EXPECT_EQ(font->LineHeight(), 13);  // 9 x 1.5 = 13.5
}

TEST_F(FontChunkTest, GlyphTablesThatDoNotFitTheFileFailTheLoad)
{
    struct Case {
        const char* what;
        FontSpec spec;
    };
    FontSpec tooMany = Glyphs({{.code = 'a'}});
    // The table still holds one glyph while the count claims 0x20000000, which at four bytes an
    // entry would need 2 GiB.
    tooMany.glyphCountWord = 0x20000000u;
    FontSpec outside = Glyphs({{.code = 'a'}, {.code = 'b'}});
    outside.glyphOutsideFile = true;
    // 32767 pairs are claimed and none are given, so the glyph record itself fits but its pairs
    // run past the end.
    FontSpec pairs = Glyphs({{.code = 'a', .kerningCountWord = 0x7FFF}});
    // A negative count needs its own case, since it would pass a check that only compares against
    // an upper limit.
    FontSpec negativePairs = Glyphs({{.code = 'a', .kerningCountWord = -2}});
    // This font is sound as built and stays out of the table of cases; its damage is patched in
    // after the chunk is written.
    FontSpec badEntry = Glyphs({{.code = 'a'}});
    const Case cases[] = {
        {"a glyph count beyond the chunk", tooMany},
        {"a glyph outside the file", outside},
        {"kerning pairs beyond the file", pairs},
        {"a negative kerning count", negativePairs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Font_Init();
        GameDataBuilder game = Game(2);
        game.TexturePages(Pages());
        game.Fonts({c.spec});
        EXPECT_FALSE(LoadChunk(game, "FONT", Font_Load));
    }
    // An entry offset outside the file (word 7 of the record).
    Font_Init();
    GameDataBuilder game = Game(2);
    game.TexturePages(Pages());
    // Held by reference, so that the patch reaches the game's own chunk before LoadChunk reads it.
    ChunkWriter& font = game.Fonts({badEntry});
    // The record starts at byte 8, which puts word 7 at 8 + 28 = 36. The value is far past the end
    // when read as unsigned and -256 when read as signed, so it is outside the file either way.
    font.Set32(8 + 4 * 7, 0xFFFFFF00u);
    EXPECT_FALSE(LoadChunk(game, "FONT", Font_Load));
}

}  // namespace
