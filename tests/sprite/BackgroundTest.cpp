// Backgrounds and tile sets: the BGND record in and outside layer mode, the table's lookups, and
// records whose entry or tile table does not fit the file.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"
#include "gfx/Bitmap.h"
#include "gfx/TextureTable.h"

using namespace spritetest;

namespace {

class BackgroundTest : public TablesTest {};

std::vector<TexturePageSpec> Pages()
{
    // The untrimmed size, 40 x 24, differs from the 32 x 16 area on the page, so a test can tell
    // which of the two a background reports as its width and height.
    return {{.x = 4, .width = 32, .height = 16, .originalWidth = 40, .originalHeight = 24, .page = 0}};
}

TEST_F(BackgroundTest, ALayerModeRecordCarriesItsTileGrid)
{
    GameDataBuilder game = Game(2);
    game.TexturePages(Pages());
    // The frame time needs more than 32 bits, so a load that cut it to a 32-bit value would fail
    // the check. Smooth is left out while the flags around it are set, which shows a mix-up
    // between the three.
    game.Backgrounds({BackgroundSpec{.name = "ts_ground", .transparent = true, .preload = true, .pageEntry = 0,
                                     .tileWidth = 8, .tileHeight = 6, .tileBorderX = 1, .tileBorderY = 2, .tileColumns = 4,
                                     .framesPerTile = 2, .tileCount = 3, .frameTime = 0x123456789LL,
                                     .tiles = {1, 2, 3, 4, 5, 6}}});
    ASSERT_TRUE(LoadChunk(game, "BGND", Background_Load));
    const CBackground* b = Background_Data(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 40);
    EXPECT_EQ(b->GetHeight(), 24);
    EXPECT_TRUE(b->transparent);
    EXPECT_FALSE(b->smooth);
    EXPECT_TRUE(b->preload);
    EXPECT_EQ(b->GetTexture().entry, EntryAt(game, 0));
    EXPECT_EQ(b->tileWidth, 8);
    EXPECT_EQ(b->tileHeight, 6);
    EXPECT_EQ(b->tileBorderX, 1);
    EXPECT_EQ(b->tileBorderY, 2);
    EXPECT_EQ(b->tileColumns, 4);
    EXPECT_EQ(b->tileFrames, 2);
    EXPECT_EQ(b->tileCount, 3);
    EXPECT_EQ(b->tileFrameTime, 0x123456789LL);
    // Three tiles of two frames take six ids: tile 0, frame 0 is the first, 1, and tile 2, frame 1
    // the last, 6. Tile 3 is one past the count and answers -1 instead of reading beyond the
    // table.
    EXPECT_EQ(b->TileId(0, 0), 1);
    EXPECT_EQ(b->TileId(2, 1), 6);
    EXPECT_EQ(b->TileId(3, 0), -1);
}

TEST_F(BackgroundTest, TileFieldsAreReadOnlyInLayerModeFromVersionTwo)
{
    // Each pass meets one of the two conditions and misses the other: major 1 comes with a tile
    // version of 2, major 2 with a tile version of 1. The record holds tile values both times, so
    // zeros mean they were ignored.
    for (int32_t major : {1, 2}) {
        SCOPED_TRACE(major);
        // Empties the table that the previous pass filled, so the checks see this pass's record.
        Background_FreeAll();
        GameDataBuilder game = Game(major);
        game.TexturePages(Pages());
        game.Backgrounds({BackgroundSpec{.pageEntry = 0, .tileVersion = major == 2 ? 1 : 2, .tileWidth = 8,
                                         .tileHeight = 8, .tileColumns = 2, .framesPerTile = 1, .tileCount = 2,
                                         .tiles = {1, 2}}});
        ASSERT_TRUE(LoadChunk(game, "BGND", Background_Load));
        const CBackground* b = Background_Data(0);
        EXPECT_EQ(b->tileWidth, 0);
        EXPECT_EQ(b->tileCount, 0);
        EXPECT_EQ(b->tiles, nullptr);
    }
}

TEST_F(BackgroundTest, LookupsFindTheLowerOfTwoNamesAndSkipEmptySlots)
{
    GameDataBuilder game = Game(2);
    game.TexturePages(Pages());
    // The empty slot keeps its index: it counts towards the four and moves the first bg_sky to 1.
    game.Backgrounds({std::nullopt, BackgroundSpec{.name = "bg_sky"}, BackgroundSpec{.name = "bg_sky"}, BackgroundSpec{.name = "bg_sea"}});
    ASSERT_TRUE(LoadChunk(game, "BGND", Background_Load));
    EXPECT_EQ(Background_Number(), 4);
    EXPECT_EQ(Background_Find("bg_sky"), 1);
    EXPECT_EQ(Background_Find("bg_sea"), 3);
    // The beginning of a name is no match; the whole name has to agree.
    EXPECT_EQ(Background_Find("bg_"), -1);
    EXPECT_FALSE(Background_Exists(0));
    EXPECT_STREQ(Background_Name(0), "<undefined>");
    EXPECT_STREQ(Background_Name(4), "<undefined>");
    EXPECT_STREQ(Background_Name(3), "bg_sea");
    // A record without an entry is 0 x 0 and its draws fail.
    const CBackground* b = Background_Data(1);
    EXPECT_EQ(b->GetWidth(), 0);
    EXPECT_EQ(b->GetTexture().entry, nullptr);
    EXPECT_EQ(b->GetTexture().id, -1);
}

TEST_F(BackgroundTest, RecordsThatDoNotFitTheFileFailTheLoad)
{
    struct Case {
        const char* what;
        // Counted in 4-byte words from the start of the record: 0 is the name, 4 the page entry
        // and 12 the tile count.
        size_t word;  // of the record, after the count and the one offset
        uint32_t value;
    };
    const Case cases[] = {
        {"an entry outside the file", 4, 0xFFFFFF00u},
        {"a name outside the file", 0, 0xFFFFFF00u},
        {"a tile table longer than the file", 12, 0x01000000u},
        {"a negative tile count", 12, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Background_FreeAll();
        GameDataBuilder game = Game(2);
        game.TexturePages(Pages());
        // Apart from the one word patched below, the record is complete, with one tile of one
        // frame and its id. The writer is a reference, so the patch reaches the chunk that is
        // loaded next.
        ChunkWriter& bgnd = game.Backgrounds({BackgroundSpec{.pageEntry = 0, .framesPerTile = 1, .tileCount = 1, .tiles = {5}}});
        // The record starts at the first 8-byte boundary after the count and the offset.
        bgnd.Set32(8 + 4 * c.word, c.value);
        EXPECT_FALSE(LoadChunk(game, "BGND", Background_Load));
    }
}

// A background drawn part by part and tiled, from its page entry and from a bitmap of its own.
class BackgroundDrawTest : public DrawTest {};

TEST_F(BackgroundDrawTest, BackgroundsDrawTheirEntryOrTheTextureOfTheirBitmap)
{
    // A 16 x 8 page: red on the left, green on the right.
    const int32_t page = MakeTexture(16, 8, [](int x, int) { return x < 8 ? kRed : kGreen; });
    GameDataBuilder game = Game(2);
    game.TexturePages({{.width = 16, .height = 8, .cropWidth = 16, .cropHeight = 8, .originalWidth = 16, .originalHeight = 8,
                        .page = static_cast<int16_t>(page)}});
    game.Backgrounds({BackgroundSpec{.name = "bg_page", .pageEntry = 0}, BackgroundSpec{.name = "bg_own"}});
    ASSERT_TRUE(LoadChunk(game, "BGND", Background_Load));
    CBackground* fromPage = Background_Data(0);
    // The part starts at x 8 of the page, so the green half alone appears, from 4 to 12. The black
    // strip beside it shows that the part's width is kept.
    EXPECT_TRUE(fromPage->DrawPart(8, 0, 8, 8, 4, 4, 1, 1, 0xFFFFFF, 1));
    std::vector<uint32_t> p = Surface();
    EXPECT_AREA(p, 4, 4, 12, 12, kGreen);
    EXPECT_AREA(p, 12, 4, 14, 12, kBlack);
    GR_Draw_Clear(kBlack);
    // Tiling from x 3 repeats every 16 pixels: red from 3 to 11, then green from 11 to 19, over
    // the full height.
    EXPECT_TRUE(fromPage->DrawTiled(3, 0, 1, 1, true, true, 0, 0, kWidth, kHeight, 0xFFFFFF, 1));
    p = Surface();
    EXPECT_AREA(p, 3, 0, 11, kHeight, kRed);
    EXPECT_AREA(p, 11, 0, 19, kHeight, kGreen);

    // A background without an entry draws nothing until it has a bitmap of its own.
    CBackground* own = Background_Data(1);
    EXPECT_FALSE(own->DrawGeneral(0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));
    own->bitmap = CBitmap32::ConstructFilled(4, 4, 0x0000FF);  // blue: the bytes are exchanged
    // Gives the bitmap set above a texture and a page entry that the background owns. Until this
    // call, setting the bitmap has no entry to draw from.
    Background_InitTextures();
    ASSERT_TRUE(own->ownsEntry);
    EXPECT_EQ(own->entry->cropWidth, 4);
    EXPECT_EQ(own->GetTexture().entry, own->entry);
    GR_Draw_Clear(kBlack);
    // The 4 x 4 bitmap at scale 2 covers 8 pixels each way, from 30 to 38.
    EXPECT_TRUE(own->DrawGeneral(0, 0, 4, 4, 30, 30, 2, 2, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));
    p = Surface();
    EXPECT_AREA(p, 30, 30, 38, 38, kBlue);
    GR_Texture_Free(page);
}

}  // namespace
