// Texture pages, their entries, the EMBI names and the texture groups as the chunk walk loads
// them from a game written by the test-game builder.
#include "game/GameDataTestSupport.h"

#include <cstring>

#include "gfx/TextureTable.h"
#include "render/RenderBackend.h"

namespace {

// Builds small games, loads them and checks how page numbers in the file turn into texture ids.
// Loading the pages creates the textures, after which page entries, and groups read earlier, are
// rewritten from page number to id. The entries are patched inside the loaded image, so the tests
// read them back from its bytes. Textures outlive a load, so the fixture frees them on both sides
// of a test, and a test that loads in a loop resets between rounds.
class TexturePages : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        GR_Texture_FreeAll();
    }
    void TearDown() override
    {
        GameDataTest::TearDown();
        GR_Texture_FreeAll();
    }
    // The texture id of page n of the loaded game.
    static int32_t PageId(int32_t n)
    {
        // A number beyond the table gives -2, which keeps a page that was never loaded apart from
        // the -1 of a page without a texture.
        int32_t count = 0;
        const int32_t* ids = Texture_GetIdTable(&count);
        return n < count ? ids[n] : -2;
    }
    // The page field of entry n as it is in the image now.
    int16_t EntryPage(uint32_t n) const
    {
        // At gives the entry's offset in the image and the 16-bit page field lies 20 bytes into
        // the entry; memcpy reads it whatever its alignment.
        const GameDataList& entries = GameData_TexturePageEntries();
        int16_t page;
        std::memcpy(&page, &image[entries.At(n) + 20], 2);
        return page;
    }
};

}  // namespace

TEST_F(TexturePages, EntriesNameThePagesTextureAndABadIndexIsReported)
{
    GameDataBuilder game;
    game.Header({});
    // With two pages, 0 and 1 are valid, while 2 and -1 are not: two messages, and those two
    // fields keep their values. The last entry shows that the walk carries on past the bad ones
    // and that two entries may share a page.
    game.TexturePages({{.page = 1}, {.page = 0}, {.page = 2}, {.page = -1}, {.page = 1}});
    game.Textures({{.flags = 1, .data = TestRawPage(8, 4)}, {.data = TestRawPage(16, 2)}});
    DebugConsoleCapture debug;
    ASSERT_TRUE(Load(game));
    EXPECT_EQ(debug.Text(), "what!!!!\nwhat!!!!\n");
    const int32_t first = PageId(0), second = PageId(1);
    ASSERT_TRUE(GR_Texture_Exists(first));
    ASSERT_TRUE(GR_Texture_Exists(second));
    EXPECT_EQ(GR_Texture_GetEntry(second)->width, 16);
    EXPECT_EQ(EntryPage(0), second);
    EXPECT_EQ(EntryPage(1), first);
    EXPECT_EQ(EntryPage(2), 2) << "a page index beyond the pages is kept";
    EXPECT_EQ(EntryPage(3), -1);
    EXPECT_EQ(EntryPage(4), second);
}

// Mended: page data the back end cannot read gave a valid slot without a texture.
TEST_F(TexturePages, UnreadablePageDataGivesNoTexture)
{
    GameDataBuilder game;
    game.Header({});
    game.TexturePages({{.page = 0}, {.page = 1}});
    // The two pages fail differently. Data with an unknown tag gives id -1, which is also written
    // to its entry; a readable header with too few pixels gives a real slot holding a texture 1
    // wide with format 0.
    std::vector<uint8_t> damaged = TestRawPage(8, 8);
    const uint32_t wide = 0x10000;  // the header promises far more pixels than follow
    std::memcpy(damaged.data() + 4, &wide, 4);
    game.Textures({{.data = {'J', 'U', 'N', 'K', 0, 0, 0, 0}}, {.data = damaged}});
    DebugConsoleCapture debug;
    ASSERT_TRUE(Load(game));
    EXPECT_EQ(PageId(0), -1);
    EXPECT_EQ(EntryPage(0), -1);
    const int32_t errorPage = PageId(1);
    ASSERT_TRUE(GR_Texture_Exists(errorPage));
    EXPECT_EQ(GR_Texture_GetEntry(errorPage)->width, 1);
    EXPECT_EQ(GR_Texture_GetGRTexture(errorPage)->format, 0);
    EXPECT_EQ(debug.Text(), "an error occured");
}

TEST_F(TexturePages, GroupsReadBeforeThePagesNameTheirTextures)
{
    for (bool groupsFirst : {true, false}) {
        GameDataBuilder game;
        game.Header({});
        game.TexturePages({{.page = 0}});
        game.TextureGroups({{.name = "Default", .pages = {1, 0, 5}}});
        game.Textures({{.data = TestRawPage(2, 2)}, {.data = TestRawPage(4, 4)}});
        // The builder's own order puts the groups before the pages; this order moves TGIN behind
        // TXTR, when the rewriting of page numbers has already happened.
        if (!groupsFirst) game.Order({"GEN8", "TPAG", "TXTR", "TGIN"});
        ASSERT_TRUE(Load(game));
        const TextureGroup* group = TextureGroup_FindByName("Default");
        ASSERT_NE(group, nullptr);
        const std::vector<int32_t> ids(group->textureIds, group->textureIds + group->textureCount);
        if (groupsFirst) {
            // Page 5 does not exist, so its number stays as it is beside the two real ids.
            EXPECT_EQ(ids, (std::vector<int32_t>{PageId(1), PageId(0), 5}));
            EXPECT_EQ(TextureGroup_FindByTexture(PageId(1)), group);
        } else {
            EXPECT_EQ(ids, (std::vector<int32_t>{1, 0, 5})) << "groups met after the pages keep their page numbers";
        }
        // Clears the game and its textures so that the second round starts from nothing.
        ResetLoad();
        GR_Texture_FreeAll();
    }
}

TEST_F(TexturePages, NamedEntriesArePageEntriesOfTheFile)
{
    GameDataBuilder game;
    game.Header({});
    game.TexturePages({{.x = 4, .page = 0}, {.x = 9, .page = 0}});
    game.EmbeddedImages({{"pt_shape_pixel", 0}, {"pt_shape_disk", 1}});
    game.Textures({{.data = TestRawPage(2, 2)}});
    ASSERT_TRUE(Load(game));
    const TPageEntry* disk = Embi_Find("pt_shape_disk", false);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->x, 9);
    EXPECT_EQ(disk->texture, PageId(0));
    // The found entry is the image's own memory and not a copy, so it is valid only as long as the
    // game data.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(disk), image.data() + GameData_TexturePageEntries().At(1));
    // Nothing keeps pointing into a game that is gone.
    TPageEntry* entry = Embi_Find("pixel", true);
    // The handle is a plain number that outlives the data, so after the free its lookup has to
    // answer null instead of an old address.
    const int32_t handle = TPE_Handle(entry);
    ASSERT_EQ(TPE_FromHandle(handle), entry);
    Game_FreeData();
    EXPECT_EQ(Embi_Find("pt_shape_disk", false), nullptr);
    EXPECT_EQ(TPE_FromHandle(handle), nullptr);
}

TEST_F(TexturePages, ChunksOfAnotherVersionFailTheLoad)
{
    // Version 2 is refused for both chunks and the load stops, unlike a TAGS chunk of another
    // version, which is logged and passed over.
    for (const char* chunk : {"EMBI", "TGIN"}) {
        GameDataBuilder game;
        game.Header({});
        game.TexturePages({{.page = 0}});
        if (std::strcmp(chunk, "EMBI") == 0) {
            game.EmbeddedImages({{"pt_shape_pixel", 0}}, 2);
        } else {
            game.TextureGroups({{.name = "Default"}}, 2);
        }
        DebugConsoleCapture debug;
        EXPECT_FALSE(Load(game)) << chunk;
        EXPECT_NE(debug.Text().find(std::string("Chunk ") + chunk + " is damaged\n"), std::string::npos) << debug.Text();
        ResetLoad();
    }
}
