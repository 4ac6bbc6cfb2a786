// Games whose rooms hold the instance entries of older files (40 bytes in version 16, 36 in
// version 15) loaded through the whole chunk walk: the chunk after the rooms stays as written,
// a room whose entries have no size of the three fails the load with its message, and the
// instances drawn in the first frame stand where their entries put them, scaled and coloured
// as the entries say.
#include <string>
#include <vector>

#include "game/DrawnGameFixture.h"
#include "game/GameDataTestSupport.h"
#include "game/MainLoop.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "support/ConsoleCapture.h"
#include "support/OffscreenDevice.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

// A legacy game of the version with one room of instances. Objects: 0 draws a white block, 1 a
// sprite of three frames, red, green and blue.
GameDataBuilder EntriesGame(uint8_t version, const std::vector<RoomInstanceSpec>& instances, int32_t entrySize = 0)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = version, .lastInstanceId = 100100, .majorVersion = 1, .windowWidth = 64, .windowHeight = 48,
                 .roomOrder = {0}});
    game.Options({});
    const uint32_t blocks[4] = {kRed, kGreen, kBlue, kWhite};
    std::vector<TexturePageSpec> entries;
    for (uint16_t k = 0; k < 4; ++k)
        entries.push_back({.x = static_cast<uint16_t>(8 * k), .width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8, .originalWidth = 8,
                           .originalHeight = 8, .page = 0});
    game.TexturePages(entries);
    std::vector<uint8_t> page = TestRawPage(32, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            for (int i = 0; i < 4; ++i) page[16 + (static_cast<size_t>(y) * 32 + x) * 4 + i] = static_cast<uint8_t>(blocks[x / 8] >> (8 * i));
    game.Textures({{.data = page}});
    game.Sprites({SpriteSpec{.name = "spr_white", .width = 8, .height = 8, .frames = {3}},
                  SpriteSpec{.name = "spr_cycle", .width = 8, .height = 8, .frames = {0, 1, 2}}});
    game.Objects({ObjectSpec{.name = "obj_white", .sprite = 0}, ObjectSpec{.name = "obj_cycle", .sprite = 1}});
    RoomSpec room{.name = "rm", .width = 64, .height = 48, .colour = 0, .layout = 1, .instanceEntrySize = entrySize};
    room.instances = instances;
    game.Rooms({room});
    return game;
}

class RoomEntriesLoadTest : public GameDataTest {};

struct DrawCase {
    const char* name;
    uint8_t version;
    int32_t entrySize;     // 0: what the version's files hold
    uint32_t cycleColour;  // the frame the three-frame sprite shows
};

class RoomEntriesDrawTest : public DrawnGameTest, public ::testing::WithParamInterface<DrawCase> {
protected:
    ::testing::AssertionResult Area(int x0, int y0, int x1, int y1, uint32_t colour) const { return AreaNear(m_pixels, 64, x0, y0, x1, y1, colour); }
    std::vector<uint32_t> m_pixels;
};

}  // namespace

// Rewriting the last 36-byte entry's pre-create word in place would land on the size word of
// the chunk after the rooms, and the walk would then fail on the form.
TEST_F(RoomEntriesLoadTest, AVersion15RoomKeepsTheChunkAfterItAsWritten)
{
    GameDataBuilder game = EntriesGame(15, {{.x = 4, .y = 5, .object = 0, .id = 100001}, {.x = 6, .y = 7, .object = 1, .id = 100002}});
    game.AddRaw("DAFL", std::vector<uint8_t>(16, 0xAB));
    image = game.Build();
    const std::vector<uint8_t> built = image;
    const size_t next = BodyOf("ROOM") + WordAt(BodyOf("ROOM") - 4);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&image[next]), 4), "DAFL");
    ASSERT_TRUE(LoadImage());
    EXPECT_TRUE(std::equal(image.begin() + static_cast<long>(next), image.end(), built.begin() + static_cast<long>(next)))
        << "the chunks after the rooms are as written";
    const RoomRecordList* records = Room_Find(0)->m_pInstanceRecords;
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->count, 2);
    EXPECT_EQ(Room_ReadInstanceRecord(records->records[1]).x, 6);
    EXPECT_EQ(Room_ReadInstanceRecord(records->records[1]).objectIndex, 1);
}

TEST_F(RoomEntriesLoadTest, EntriesOfNoKnownSizeFailTheLoadAsADamagedRoom)
{
    GameDataBuilder game = EntriesGame(16, {{.object = 0, .id = 100001}, {.object = 0, .id = 100002}}, 44);
    ConsoleCapture debug(DebugConsole);
    EXPECT_FALSE(Load(game));
    EXPECT_NE(debug.Text().find("Room 0 of the room chunk is damaged\n"), std::string::npos) << debug.Text();
    EXPECT_NE(debug.Text().find("Chunk ROOM is damaged\n"), std::string::npos) << debug.Text();
}

// The first frame of each kind of entry: the white block scaled and coloured red, one coloured
// blue, and the three-frame sprite, which full entries put on frame 2 standing still; shorter
// entries have no image fields, so it starts on frame 0 at speed 1 and the frame's animation
// step moves it on to frame 1.
TEST_P(RoomEntriesDrawTest, InstancesDrawWhereTheirEntriesPutThem)
{
    const DrawCase& c = GetParam();
    GameDataBuilder game = EntriesGame(c.version,
                                       {{.x = 8, .y = 4, .object = 0, .id = 100001, .xscale = 2.0f, .yscale = 3.0f, .colour = kRed},
                                        {.x = 40, .y = 4, .object = 0, .id = 100002, .colour = kBlue},
                                        {.x = 40, .y = 32, .object = 1, .id = 100003, .imageSpeed = 0.0f, .imageIndex = 2}},
                                       c.entrySize);
    StartGame(game);
    if (HasFatalFailure()) return;
    MainLoop_Frame();
    m_pixels = OffscreenDevice::ReadSurface(64, 48);
    ASSERT_EQ(m_pixels.size(), 64u * 48u);
    EXPECT_TRUE(Area(8, 4, 24, 28, kRed)) << "scaled 2 x 3";
    EXPECT_TRUE(Area(24, 4, 40, 28, kBlack));
    EXPECT_TRUE(Area(40, 4, 48, 12, kBlue));
    EXPECT_TRUE(Area(40, 32, 48, 40, c.cycleColour));
    EXPECT_TRUE(Area(0, 0, 64, 4, kBlack));
    EXPECT_TRUE(Area(0, 40, 64, 48, kBlack));
}

INSTANTIATE_TEST_SUITE_P(EntrySizes, RoomEntriesDrawTest,
                         ::testing::Values(DrawCase{"Version16Of40Bytes", 16, 0, kGreen}, DrawCase{"Version15Of36Bytes", 15, 0, kGreen},
                                           DrawCase{"Version17Of40Bytes", 17, 40, kGreen}, DrawCase{"Version17Of48Bytes", 17, 0, kBlue}),
                         [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });
