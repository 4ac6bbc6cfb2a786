// The SPRT reader: the record forms in and outside layer mode, the frame and mask words, the
// table's names and lookups, and damaged records that fail the load.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"
#include "gfx/TextureTable.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"
#include "support/VectorData.h"

using namespace spritetest;

namespace {

// Six page entries, told apart by their source x.
std::vector<TexturePageSpec> Pages()
{
    std::vector<TexturePageSpec> pages;
    // Entry i has source x 10 * i, so a frame's x tells which entry it was resolved to: 40 means
    // entry 4.
    for (uint16_t i = 0; i < 6; ++i) pages.push_back({.x = static_cast<uint16_t>(10 * i), .page = 0});
    return pages;
}

// One record to write and what the loaded sprite must show for it. The cases fill the fields by
// position, so their order matters.
struct FormCase {
    const char* what;
    int32_t major;           // 2: layer mode
    SpriteSpec spec;
    int32_t frameCount;
    float speed;
    int32_t speedType;
    std::vector<int16_t> frameXs;  // source x of each frame's entry
};

// The records' sequence words are checked to lie in the file, not read as sequences: the
// sequences' own reader (which an earlier test in the process may have installed) is theirs.
class SpriteChunkTest : public TablesTest {
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        // The whole set of hooks is saved, and the two sequence hooks are then cleared, so a
        // record that carries a sequence loads without handing it to anyone.
        m_saved = g_SpriteHooks;
        g_SpriteHooks.loadSequence = nullptr;
        g_SpriteHooks.releaseSequence = nullptr;
    }
    void TearDown() override
    {
        // The base class tears down while the sequence hooks are still null; the saved hooks
        // return only after that.
        TablesTest::TearDown();
        g_SpriteHooks = m_saved;
    }
    SpriteHooks m_saved;
};

TEST_F(SpriteChunkTest, EachRecordFormReadsItsWordsAndFrames)
{
    // The frame lists differ in order and start, so {1, 0} must give x 10 and then 0. The last row
    // writes a speed of 15 and one frame but expects 30 and none: outside layer mode those words
    // of an extended record are not taken.
    const std::vector<FormCase> cases = {
        {"plain, three frames", 1, {.frames = {0, 1, 2}}, 3, 30.0f, 0, {0, 10, 20}},
        {"plain, layer mode", 2, {.frames = {3, 4}}, 2, 30.0f, 0, {30, 40}},
        {"plain without a count in layer mode", 2, {.frames = {5}, .frameCountWord = 0}, 1, 30.0f, 0, {50}},
        {"extended v1, layer mode", 2, {.version = 1, .playbackSpeed = 15.0f, .playbackSpeedType = 1, .frames = {1, 0}}, 2,
         15.0f, 1, {10, 0}},
        {"extended v2 with a sequence", 2,
         {.version = 2, .playbackSpeed = 60.0f, .sequence = std::vector<uint8_t>(16, 7), .frames = {2}}, 1, 60.0f, 0, {20}},
        {"extended v3 with its block", 2,
         {.version = 3, .sequence = std::vector<uint8_t>(16, 7), .versionThreeBlock = true, .frames = {4, 5}}, 2, 30.0f, 0,
         {40, 50}},
        {"extended outside layer mode: no speed, no frames", 1, {.version = 1, .playbackSpeed = 15.0f, .frames = {1}}, 0,
         30.0f, 0, {}},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty table, so sprite 0 is the one just loaded and not one
        // left by the case before.
        Sprite_FreeAll();
        GameDataBuilder game = Game(c.major);
        game.TexturePages(Pages());
        game.Sprites({c.spec});
        ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
        const CSprite* s = Sprite_Data(0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->frameCount, c.frameCount);
        EXPECT_EQ(s->playbackSpeed, c.speed);
        EXPECT_EQ(s->playbackSpeedType, c.speedType);
        // Runs over the expected positions, not over the sprite's frame count. With an empty list,
        // as in the last case, the frames array is not touched.
        for (size_t f = 0; f < c.frameXs.size(); ++f) {
            ASSERT_NE(s->frames[f], nullptr);
            EXPECT_EQ(s->frames[f]->x, c.frameXs[f]) << "frame " << f;
        }
    }
}

TEST_F(SpriteChunkTest, RecordWordsMapToTheirFieldsAndTheBoxIsNotClamped)
{
    GameDataBuilder game = Game(2);
    game.TexturePages(Pages());
    // The box reaches one past the sprite on the left (-1) and beyond its 16 x 12 size on the
    // right (17) and at the bottom (13), so any clamping would change a value.
    game.Sprites({SpriteSpec{.name = "spr_hero", .width = 16, .height = 12, .bboxLeft = -1, .bboxRight = 17,
                             .bboxBottom = 13, .bboxTop = 2, .transparent = false, .smooth = true, .preload = false,
                             .bboxMode = 2, .collisionKind = 1, .xOrigin = 4, .yOrigin = 3, .frames = {0}},
                  SpriteSpec{.name = "spr_rotated", .collisionKind = 2, .frames = {0}}});
    ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
    const CSprite* s = Sprite_Data(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 16);
    EXPECT_EQ(s->height, 12);
    EXPECT_EQ(s->bboxLeft, -1);
    EXPECT_EQ(s->bboxRight, 17);
    EXPECT_EQ(s->bboxBottom, 13);
    EXPECT_EQ(s->bboxTop, 2);
    EXPECT_FALSE(s->transparent);
    // Smooth is set while transparent and preload are clear, so a reader that took a neighbouring
    // one of these words would be caught.
    EXPECT_TRUE(s->smooth);
    EXPECT_FALSE(s->preload);
    EXPECT_EQ(s->bboxMode, 2);
    // The collision kind picks between two flags: 1 makes the sprite precise, 2 gives it a rotated
    // rectangle, and neither sets the other flag.
    EXPECT_TRUE(s->precise);
    EXPECT_FALSE(s->rotatedRect);
    EXPECT_EQ(s->xOrigin, 4);
    EXPECT_EQ(s->yOrigin, 3);
    // The far corner (12, 9) from the origin: sqrt(144 + 81) = 15.
    EXPECT_EQ(s->boundingRadius, 15);
    EXPECT_STREQ(s->name, "spr_hero");
    EXPECT_EQ(s->index, 0);
    EXPECT_FALSE(Sprite_Data(1)->precise);
    EXPECT_TRUE(Sprite_Data(1)->rotatedRect);
}

TEST_F(SpriteChunkTest, TheMaskCountDecidesWhetherMasksAreSeparate)
{
    const std::vector<uint8_t> mask(1, 0x80);  // 1 x 1: one row of one byte
    GameDataBuilder game = Game(2);
    game.TexturePages(Pages());
    // The first two sprites both have three frames and differ only in their masks: a single mask
    // is shared by all frames, three masks give each frame its own. The third sprite has none.
    game.Sprites({SpriteSpec{.frames = {0, 1, 2}, .masks = {mask}}, SpriteSpec{.frames = {0, 1, 2}, .masks = {mask, mask, mask}},
                  SpriteSpec{.frames = {0}}});
    ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
    EXPECT_EQ(Sprite_Data(0)->packedMaskCount, 1);
    EXPECT_FALSE(Sprite_Data(0)->separateMasks);
    EXPECT_EQ(Sprite_Data(1)->packedMaskCount, 3);
    EXPECT_TRUE(Sprite_Data(1)->separateMasks);
    // A record without masks leaves the pointer null, so code that uses packed masks has to check
    // it first.
    EXPECT_EQ(Sprite_Data(2)->packedMasks, nullptr);
}

TEST_F(SpriteChunkTest, TheTableAnswersNamesLookupsAndEmptySlots)
{
    GameDataBuilder game = Game(2);
    game.TexturePages(Pages());
    // The empty record in the middle keeps its slot, so spr_c stays at index 2.
    game.Sprites({SpriteSpec{.name = "spr_a", .frames = {0, 1, 2, 3}}, std::nullopt, SpriteSpec{.name = "spr_c", .frames = {0}}});
    ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
    // The number counts slots, the empty one included; the count takes only slots that hold a
    // sprite.
    EXPECT_EQ(Sprite_Number(), 3);
    EXPECT_EQ(Sprite_Count(), 2);
    EXPECT_TRUE(Sprite_Exists(0));
    // Slot 1 is inside the table but empty, and 3 is the first index past its end. Both answer
    // false.
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_FALSE(Sprite_Exists(3));
    EXPECT_EQ(Sprite_Data(-1), nullptr);
    EXPECT_STREQ(Sprite_Name(0), "spr_a");
    // An empty slot and an index out of range give the same placeholder name, never a null
    // pointer.
    EXPECT_STREQ(Sprite_Name(1), "<undefined>");
    EXPECT_STREQ(Sprite_Name(-1), "<undefined>");
    EXPECT_EQ(Sprite_Find("spr_c"), 2);
    EXPECT_EQ(Sprite_Find("spr_b"), -1);
    // Frame -1 of four is frame 3; 5 is frame 1.
    EXPECT_EQ(Sprite_Data(0)->GetTexture(-1).entry, Sprite_Data(0)->frames[3]);
    EXPECT_EQ(Sprite_Data(0)->GetTexture(5).entry, Sprite_Data(0)->frames[1]);
}

TEST_F(SpriteChunkTest, VectorAndSkeletalRecordsLoadWithoutTheirRenderers)
{
    GameDataBuilder game = Game(2);
    game.TexturePages(Pages());
    // Two vector frames are built: the first holds one object, the second is empty.
    const std::vector<uint8_t> square = vectordata::Build({vectordata::Shape{.parts = {vectordata::Square(0, 0, 20)}}},
                                                         {vectordata::Frame{{vectordata::Object{}}}, vectordata::Frame{}});
    // The three records are one vector sprite and two skeletal ones. The last page of the third
    // record holds just three bytes, not an image, and the load still has to succeed.
    game.Sprites({SpriteSpec{.version = 2, .kind = 1, .frames = {0, 1}, .vectorFormat = 8, .vectorData = square},
                  SpriteSpec{.version = 2, .kind = 2, .skeletonJson = {'{', '}'}, .skeletonAtlas = {'a'},
                             .pages = {{2, 2, TestPng(2, 2, 0xFFFFFFFFu)}}},
                  SpriteSpec{.version = 2, .kind = 2, .spineVersion = 1, .skeletonJson = {'{'},
                             .pages = {{1, 1, {1, 2, 3}}}}});
    ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
    const CSprite* vector = Sprite_Data(0);
    EXPECT_EQ(vector->kind, kSpriteKindVector);
    EXPECT_TRUE(vector->vectorFromGameData);
    // The vector data after the frame entries: its two frames.
    EXPECT_EQ(vector->frameCount, 2);
    EXPECT_EQ(vector->frames[1]->x, 10);
    // A vector sprite hands out no texture, with id -1 and a null entry, even though its page
    // entries were read, as the x of 10 shows.
    EXPECT_EQ(vector->GetTexture(0).id, -1);
    EXPECT_EQ(vector->GetTexture(0).entry, nullptr);
    for (int i : {1, 2}) {
        EXPECT_EQ(Sprite_Data(i)->kind, kSpriteKindSkeleton);
        // Skeletal sprites report a fixed frame count without a frames array behind it, so the
        // count alone does not allow indexing into frames.
        EXPECT_EQ(Sprite_Data(i)->frameCount, kSkeletonFrameCount);
        EXPECT_EQ(Sprite_Data(i)->frames, nullptr);
    }
}

// A record can be damaged in two ways: through the spec itself, or by overwriting one word after
// it has been written, for values the spec cannot express.
struct DamageCase {
    const char* what;
    SpriteSpec spec;
    // Counted in 32-bit words from the start of the record, with -1 for no patch. Word 0 lies at
    // byte 8 of the chunk and word 19 at 8 + 4 * 19 = 84.
    int32_t patchWord = -1;  // a word of the (first) record overwritten with patchValue
    uint32_t patchValue = 0;
};

TEST_F(SpriteChunkTest, RecordsThatDoNotFitTheFileFailTheLoad)
{
    // Word 19 of an extended record in layer mode is the sequence offset; words 20 to 22 of a
    // skeletal one the Spine version and the lengths of the texts.
    const std::vector<DamageCase> cases = {
        {"a frame count beyond the chunk", {.frames = {0}, .frameCountWord = 0x10000000}},
        {"a negative frame count", {.frames = {0}, .frameCountWord = -5}},
        {"a frame entry outside the file", {.frames = {0, SpriteSpec::kBadOffset}}},
        {"masks that do not fit", {.width = 256, .height = 256, .frames = {0}, .masks = {std::vector<uint8_t>(8, 0xFF)}}},
        {"a mask count beyond the chunk", {.frames = {0}, .maskCountWord = 0x7FFFFFFF}},
        {"a negative mask count", {.frames = {0}, .maskCountWord = -1}},
        {"a negative width", {.width = -3, .frames = {0}}},
        {"a name outside the file", {.frames = {0}}, 0, 0xFFFFFF00u},
        {"a kind no reader knows", {.version = 2, .kind = 7}},
        {"a sequence outside the file", {.version = 2, .frames = {0}}, 19, 0xFFFFFF00u},
        {"skeleton texts longer than the file", {.version = 2, .kind = 2, .pages = {{1, 1, {}}}}, 21, 0x7FFFFFF0u},
        {"more skeleton pages than the file holds", {.version = 2, .kind = 2, .pages = {{1, 1, {}}}}, 23, 0x40000000u},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A failed load may leave sprites behind, so the table is emptied before each case.
        Sprite_FreeAll();
        GameDataBuilder game = Game(2);
        game.TexturePages(Pages());
        // Kept by reference, so the patch below changes the chunk inside game before it is loaded.
        ChunkWriter& sprt = game.Sprites({c.spec});
        // The record follows the count and its one offset.
        if (c.patchWord >= 0) sprt.Set32(8 + 4 * static_cast<size_t>(c.patchWord), c.patchValue);
        // The load has to report failure through its result; a crash or a read outside the file
        // would end the whole run instead of one case.
        EXPECT_FALSE(LoadChunk(game, "SPRT", Sprite_Load));
    }
}

}  // namespace#include "support/VectorData.h"

