// Asset tags from the "TAGS" chunk and the operations of the tag built-ins.
#include "game/GameDataTestSupport.h"

namespace {

// Loads a small game with two tagged assets before each test of the fixture, then drives the add,
// remove, clear, has and find operations on that table. An asset is addressed by index and type
// together, so sprite 3 and sound 3 are different entries. The last test uses the base fixture
// instead, because it needs a load with no tags already in place.
constexpr int32_t kSprite = 1;
constexpr int32_t kSound = 2;

class TagManagerTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        GameDataBuilder game;
        game.Header({});
        game.Tags({.names = {"enemy", "boss", "loud"},
                   .assets = {{TagManager_Key(3, kSprite), {"enemy", "boss"}}, {TagManager_Key(4, kSound), {"loud"}}}});
        ASSERT_TRUE(Load(game));
    }
    static std::vector<std::string> TagsOf(int32_t index, int32_t type)
    {
        // Copies the names out, so tests compare text rather than pointers. A missing list and an
        // empty one both come back as an empty vector; a test that must tell them apart calls
        // TagManager_GetAssetTags itself.
        std::vector<std::string> tags;
        if (const TagList* list = TagManager_GetAssetTags(index, type))
            for (int32_t i = 0; i < list->count; ++i) tags.emplace_back(list->tags[i]);
        return tags;
    }
};

}  // namespace

TEST_F(TagManagerTest, TheChunkGivesEachAssetItsTags)
{
    EXPECT_EQ(TagsOf(3, kSprite), (std::vector<std::string>{"enemy", "boss"}));
    EXPECT_EQ(TagsOf(4, kSound), (std::vector<std::string>{"loud"}));
    EXPECT_EQ(TagManager_GetAssetTags(3, kSound), nullptr);
}

TEST_F(TagManagerTest, AddingATagTwiceKeepsOneCopy)
{
    const char* tags[] = {"new"};
    EXPECT_TRUE(TagManager_AddTags(7, kSprite, tags, 1));
    std::string copy = "new";  // equal text, another pointer
    const char* again[] = {copy.c_str()};
    EXPECT_FALSE(TagManager_AddTags(7, kSprite, again, 1));
    EXPECT_EQ(TagsOf(7, kSprite), std::vector<std::string>{"new"});
    // Within one call the repeated name and the empty one are passed over; the result is still
    // true because one tag was new.
    const char* known[] = {"enemy", "enemy", ""};
    EXPECT_TRUE(TagManager_AddTags(7, kSprite, known, 3));
    EXPECT_EQ(TagsOf(7, kSprite), (std::vector<std::string>{"new", "enemy"}));
    EXPECT_FALSE(TagManager_AddTags(-1, kSprite, known, 1));
}

TEST_F(TagManagerTest, RemovingMovesTheLastTagIntoThePlace)
{
    // The list becomes enemy, boss, loud. Taking out enemy puts loud, the last, into slot 0 and
    // leaves loud, boss, so callers can't rely on tag order after a removal.
    const char* third[] = {"loud"};
    ASSERT_TRUE(TagManager_AddTags(3, kSprite, third, 1));
    const char* first[] = {"enemy"};
    EXPECT_TRUE(TagManager_RemoveTags(3, kSprite, first, 1));
    EXPECT_EQ(TagsOf(3, kSprite), (std::vector<std::string>{"loud", "boss"}));
    EXPECT_FALSE(TagManager_RemoveTags(3, kSprite, first, 1));
    EXPECT_TRUE(TagManager_ClearTags(3, kSprite));
    EXPECT_TRUE(TagsOf(3, kSprite).empty());
    EXPECT_FALSE(TagManager_ClearTags(9, kSprite));
}

TEST_F(TagManagerTest, UnknownNamesAreTrueInAllModeAndFalseInAnyMode)
{
    // Neither name is in the game's tag names, and such names put no demand on the asset: nothing
    // is missing in all mode, nothing matches in any mode. With known names, sprite 3 has enemy
    // but lacks loud, so the two modes swap results.
    const char* unknown[] = {"never", "used"};
    EXPECT_TRUE(TagManager_HasTags(3, kSprite, unknown, 2, true));
    EXPECT_FALSE(TagManager_HasTags(3, kSprite, unknown, 2, false));
    const char* mixed[] = {"enemy", "loud"};
    EXPECT_FALSE(TagManager_HasTags(3, kSprite, mixed, 2, true));
    EXPECT_TRUE(TagManager_HasTags(3, kSprite, mixed, 2, false));
    EXPECT_FALSE(TagManager_HasTags(8, kSprite, mixed, 2, true));  // no list
}

TEST_F(TagManagerTest, AssetIdsOfATagByTypeOrOfEveryType)
{
    const char* tag[] = {"loud"};
    ASSERT_TRUE(TagManager_AddTags(5, kSprite, tag, 1));
    int32_t count = 0;
    // Type -1 searches every type and yields bare indices, here sound 4 and sprite 5. Their order
    // is not promised, hence the sort, and the caller frees the array with QV_FREE.
    int32_t* ids = TagManager_GetAssetIds(tag, -1, 1, &count);
    std::vector<int32_t> all(ids, ids + count);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int32_t>{4, 5}));
    QV_FREE(ids);
    ids = TagManager_GetAssetIds(tag, kSprite, 1, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], 5);
    QV_FREE(ids);
    const char* unknown[] = {"never"};
    // The count still holds 1 from the previous search, so the zero below shows that it is written
    // even when no array is returned.
    EXPECT_EQ(TagManager_GetAssetIds(unknown, -1, 1, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(GameDataTest, ATagsChunkOfAnotherVersionIsLoggedAndLeavesNoTags)
{
    GameDataBuilder game;
    game.Header({});
    game.Tags({.version = 2, .names = {"a"}, .assets = {{TagManager_Key(1, 1), {"a"}}}});
    ConsoleCapture output(OutputConsole);
    EXPECT_TRUE(Load(game));  // the game still starts
    // The walk empties the script table first, which says so.
    EXPECT_EQ(output.Text(), "Script_Init called with Script_Main_number 0\nunknown TAGS_VERSION:2 expected:1\n");
    EXPECT_EQ(TagManager_GetAssetTags(1, 1), nullptr);
}
