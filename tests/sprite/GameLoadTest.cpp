// Sprites, tile sets and fonts of a builder game loaded through the header pre-pass and the
// chunk walk, and a damaged chunk failing the load with the loader's message.
#include <gtest/gtest.h>

#include "game/GameDataTestSupport.h"
#include "gfx/TextureTable.h"
#include "sprite/Sprites.h"
#include "sprite/Text.h"

namespace {

// These tests run a whole built game through Load, so sprites, tile sets, fonts and textures are
// read together and their links can be checked. Game() supplies the shared base of header,
// options, two page entries and one texture, and each test adds its own chunks before loading.
// TearDown empties the three resource tables, which outlive the fixture and would otherwise upset
// the index 0 the next test expects.
class SpriteGameLoadTest : public GameDataTest {
protected:
    void TearDown() override
    {
        Sprite_FreeAll();
        Background_FreeAll();
        Font_Init();
        GameDataTest::TearDown();
    }

    static GameDataBuilder Game()
    {
        GameDataBuilder game;
        game.Header({.bytecodeVersion = 17, .majorVersion = 2});
        game.Options({});
        // Two 4 x 4 entries side by side, at x 0 and x 4, exactly cover the 8 x 4 texture below.
        game.TexturePages({{.x = 0, .width = 4, .height = 4, .cropWidth = 4, .cropHeight = 4, .originalWidth = 4,
                            .originalHeight = 4, .page = 0},
                           {.x = 4, .width = 4, .height = 4, .page = 0}});
        game.Textures({{.data = TestPng(8, 4, 0xFFFFFFFFu)}});
        return game;
    }
};

TEST_F(SpriteGameLoadTest, TheGamesSpritesTileSetsAndFontsLoad)
{
    GameDataBuilder game = Game();
    game.Sprites({SpriteSpec{.name = "spr_player", .width = 4, .height = 4, .version = 3, .versionThreeBlock = true,
                             .frames = {0, 1}, .ownSequence = {SequenceSpec{.name = "spr_player"}}}});
    // Two columns of 2 x 2 tiles; the id list needs tileCount x framesPerTile = 4 x 1 values.
    game.Backgrounds({BackgroundSpec{.name = "ts_floor", .pageEntry = 1, .tileWidth = 2, .tileHeight = 2, .tileColumns = 2,
                                     .framesPerTile = 1, .tileCount = 4, .tiles = {0, 1, 2, 3}}});
    FontSpec font;
    font.name = "fnt_ui";
    font.pageEntry = 0;
    font.glyphs = {{.code = 'A', .width = 3, .height = 4, .shift = 4}};
    game.Fonts({font});
    ASSERT_TRUE(Load(game));

    const int32_t sprite = Sprite_Find("spr_player");
    ASSERT_EQ(sprite, 0);
    const CSprite* s = Sprite_Data(sprite);
    EXPECT_EQ(s->frameCount, 2);
    // The sequences read the sequence the sprite carries.
    EXPECT_NE(s->sequence, nullptr);
    // The texture chunk gave the frames' entries the page's texture id.
    ASSERT_NE(s->frames[1], nullptr);
    EXPECT_TRUE(GR_Texture_Exists(s->frames[1]->texture));
    // Only the second entry starts at x 4, so frame 1 did not pick up entry 0.
    EXPECT_EQ(s->frames[1]->x, 4);

    ASSERT_EQ(Background_Find("ts_floor"), 0);
    EXPECT_EQ(Background_Data(0)->tileCount, 4);
    EXPECT_EQ(Background_Data(0)->TileId(3, 0), 3);

    ASSERT_EQ(Font_Find("fnt_ui"), 0);
    EXPECT_EQ(Font_Data(0)->FindGlyph('A')->shift, 4);
}

TEST_F(SpriteGameLoadTest, ADamagedChunkFailsTheLoadWithTheLoadersMessage)
{
    struct Case {
        const char* tag;
        void (*add)(GameDataBuilder&);
    };
    // Each case claims far more than it supplies. The sprite's 0x40000000 frames, at four bytes
    // each, come to 2^32, which is 0 in 32-bit arithmetic.
    const Case cases[] = {
        {"SPRT", [](GameDataBuilder& g) { g.Sprites({SpriteSpec{.frames = {0}, .frameCountWord = 0x40000000}}); }},
        {"BGND",
         [](GameDataBuilder& g) {
             // Neither factor is large alone, but 0x4000 x 0x4000 asks for 0x10000000 tile ids.
             g.Backgrounds({BackgroundSpec{.framesPerTile = 0x4000, .tileCount = 0x4000}});
         }},
        {"FONT",
         [](GameDataBuilder& g) {
             FontSpec f;
             f.glyphs = {{.code = 'a'}};
             f.glyphCountWord = 0x30000000u;
             g.Fonts({f});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ResetLoad();
        GameDataBuilder game = Game();
        c.add(game);
        // Must exist before Load, or the message would be missed.
        DebugConsoleCapture debug;
        EXPECT_FALSE(Load(game));
        // The tag in the message ties the failure to the damaged chunk and not to another part of
        // the game.
        EXPECT_NE(debug.Text().find(std::string("Chunk ") + c.tag + " is damaged\n"), std::string::npos) << debug.Text();
    }
}

}  // namespace
