// The chunk walk against recording fakes of the subsystems whose readers it calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/CommandLine.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/GraphicsStartup.h"
#include "startup/Fakes.h"
#include "support/ConsoleCapture.h"
#include "support/GameDataBuilder.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/VariableIds.h"

namespace {

using Calls = std::vector<std::string>;

// Each test builds a game image in memory, walks its chunks and then looks at what the fakes
// recorded. The state involved is global, so it is cleared both before and after a test.
class ChunkWalkTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        Fakes_Reset();
        Game_FreeData();
        GameHeader_Reset();
        GameOptions_Reset();
        Code_Variable_Free();
        GC_FreeAllObjects();
        // Cleared after the objects are freed, so that it does not go on pointing at one of them.
        g_pGlobal = nullptr;
        g_CommandLine = CommandLineOptions{};
        GC_Enabled = true;
    }
    // Reads the header chunks first, as the walk depends on what they hold, and returns the result
    // of the walk alone.
    bool Load(GameDataBuilder& game)
    {
        // Kept in the fixture because the page table entries are offsets into this buffer, and the
        // texture fake keeps pointers into it.
        image = game.Build();
        Game_ReadHeaderChunks(image.data(), static_cast<int64_t>(image.size()));
        // Drops what the header pass recorded, so the call list starts with the walk. It also
        // clears any failing step set before Load.
        Fakes_Reset();
        return Game_LoadChunks(image.data(), static_cast<int64_t>(image.size()));
    }
    static Calls Only(const Calls& wanted)
    {
        Calls seen;
        for (const std::string& c : Fakes().calls)
            if (std::find(wanted.begin(), wanted.end(), c) != wanted.end()) seen.push_back(c);
        return seen;
    }
    static bool Called(const std::string& call)
    {
        return std::find(Fakes().calls.begin(), Fakes().calls.end(), call) != Fakes().calls.end();
    }
    // Reads the page number as it stands in the image after the walk, which rewrites it in place.
    // The entry is an offset from the start of the image, and the 16-bit number sits 20 bytes into
    // it; memcpy avoids an unaligned read.
    int16_t PageOf(size_t entryIndex) const
    {
        const uint32_t entry = GameData_TexturePageEntries().At(static_cast<uint32_t>(entryIndex));
        int16_t page;
        std::memcpy(&page, image.data() + entry + 20, 2);
        return page;
    }
    std::vector<uint8_t> image;
};

// Its content does not matter to the fakes, but it must not be empty, since a chunk of size zero
// is not passed to its reader.
const std::vector<uint8_t> kBody = {1, 0, 0, 0};

}  // namespace

TEST_F(ChunkWalkTest, TablesAreEmptiedFirstThenTheReadersRunInFileOrder)
{
    GameDataBuilder game;
    game.Header({});
    for (const char* tag : {"ROOM", "SPRT", "OBJT", "SCPT", "BGND", "SHDR", "ACRV", "TMLN", "SEQN", "FONT", "PATH",
                            "EMBI", "TGIN", "SOND", "AUDO", "EXTN"})
        game.AddRaw(tag, kBody);
    EXPECT_TRUE(Load(game));
    // Everything up to Room_LoadOrder comes before the first chunk is read. The rest follows the
    // order of the tags above, with the search for particle shapes coming straight after EMBI.
    const Calls expected = {
        "Sprite_Init", "Background_Init", "Path_FreeAll", "Script_Init", "Font_Init", "TimeLine_Init",
        "Object_InitTable", "Room_Init", "CCameraManager::DestroyAll", "Room_CreateDefaultCamera", "GC_StartThread",
        "Room_LoadOrder",
        "Room_LoadChunk", "Sprite_Load", "Object_LoadAll", "Script_Load", "Background_Load", "Shader_LoadChunk",
        "AnimCurve_LoadChunk", "TimeLine_Load", "Sequence_LoadChunk", "Font_Load", "Path_Load", "Embi_Load",
        "Particles_FindShapeImages", "TextureGroup_Load", "Audio_Load", "Audio_WAVs", "Extension_LoadChunk",
    };
    EXPECT_EQ(Fakes().calls, expected);
}

TEST_F(ChunkWalkTest, OlderDataMakesNoCamerasAndASizeZeroChunkIsNotRead)
{
    GameDataBuilder game;
    game.Header({.majorVersion = 1});
    // Add without a body leaves the chunk at size zero.
    game.Add("SPRT");
    // This tag has no reader: the walk only writes a message, and the load still succeeds.
    game.AddRaw("NINE", kBody);
    DebugConsoleCapture debug;
    EXPECT_TRUE(Load(game));
    EXPECT_FALSE(Called("Sprite_Load"));
    EXPECT_FALSE(Called("CCameraManager::DestroyAll"));
    EXPECT_EQ(debug.Text(), "Nine-slice resource type not handled yet\n");
}

TEST_F(ChunkWalkTest, AReaderThatCannotReadItsChunkFailsTheLoad)
{
    GameDataBuilder game;
    game.Header({});
    game.AddRaw("SPRT", kBody);
    game.AddRaw("ROOM", kBody);
    // The steps of Load are written out here because Load resets the fakes just before the walk,
    // which would wipe the failing step.
    image = game.Build();
    Game_ReadHeaderChunks(image.data(), static_cast<int64_t>(image.size()));
    Fakes_Reset();
    Fakes().failingStep = "Sprite_Load";
    DebugConsoleCapture debug;
    EXPECT_FALSE(Game_LoadChunks(image.data(), static_cast<int64_t>(image.size())));
    EXPECT_EQ(debug.Text(), "Chunk SPRT is damaged\n");
    EXPECT_TRUE(Called("Room_LoadChunk"));  // the walk goes on
}

TEST_F(ChunkWalkTest, AudioGroupsAreReadOnlyWhenTheOptionIsOn)
{
    for (bool on : {false, true}) {
        GameDataBuilder game;
        game.Header({});
        game.Options({.audioGroups = on});
        game.AddRaw("AGRP", kBody);
        EXPECT_TRUE(Load(game));
        EXPECT_EQ(Called("AudioGroup_Load"), on);
        // The option is global state, so the second round must start from a clean slate.
        Reset();
    }
}

TEST_F(ChunkWalkTest, TexturePagesGetTheIdsOfTheTexturesMadeFromThePageImages)
{
    GameDataBuilder game;
    game.Header({});
    // With two textures in the file, only pages 0 and 1 have a texture to refer to; 2 and -1 must
    // come through unchanged.
    game.TexturePages({{.page = 0}, {.page = 1}, {.page = 2}, {.page = -1}});
    const std::vector<uint8_t> png = TestPng(2, 2, 0xFF0000FFu);
    game.Textures({{.flags = 1, .extra = 0, .data = png}, {.data = png}});
    DebugConsoleCapture debug;
    ASSERT_TRUE(Load(game));
    // The texture fake numbers its results from 40, so page 0 becomes 40 and page 1 becomes 41.
    EXPECT_EQ(PageOf(0), 40);
    EXPECT_EQ(PageOf(1), 41);
    EXPECT_EQ(PageOf(2), 2);  // page T: one past the last
    EXPECT_EQ(PageOf(3), -1);
    EXPECT_EQ(debug.Text(), "what!!!!\nwhat!!!!\n");
    // The texture groups are given the same ids, in file order.
    EXPECT_EQ(Fakes().resolvedGroupIds, (std::vector<int32_t>{40, 41}));
    int32_t count = 0;
    const int32_t* ids = Texture_GetIdTable(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[1], 41);
    // The PNG bytes, each bounded by the chunk size and by the end of the file.
    ASSERT_EQ(Fakes().textures.size(), 2u);
    const uint8_t* data = static_cast<const uint8_t*>(Fakes().textures[0].first);
    // The pointer handed to the texture maker leads straight to the image data, past the record
    // that describes it.
    EXPECT_EQ(std::vector<uint8_t>(data, data + png.size()), png);
    for (const auto& [bytes, limit] : Fakes().textures)
        EXPECT_LE(static_cast<const uint8_t*>(bytes) + limit, image.data() + image.size());
}

TEST_F(ChunkWalkTest, WithoutATextureChunkThePageNumbersStay)
{
    GameDataBuilder game;
    game.Header({});
    game.TexturePages({{.page = 0}, {.page = 3}});
    ASSERT_TRUE(Load(game));
    EXPECT_EQ(PageOf(0), 0);
    EXPECT_EQ(PageOf(1), 3);
    // With no texture chunk there are no ids to put in, so the numbers from the file are left
    // alone.
    EXPECT_FALSE(Called("GR_Texture_CreateFromPageData"));
}

TEST_F(ChunkWalkTest, ATextureRecordOutsideTheFileFailsTheLoad)
{
    GameDataBuilder game;
    game.Header({});
    ChunkWriter& textures = game.Textures({{.data = TestPng(1, 1, 0)}});
    // Changed before the image is built, so the record position read by the walk lies far beyond
    // the end of the file.
    textures.Set32(4, 0x7FFFFFF0u);
    DebugConsoleCapture debug;
    EXPECT_FALSE(Load(game));
    EXPECT_EQ(debug.Text(), "Chunk TXTR is damaged\n");
}
