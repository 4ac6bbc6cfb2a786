// The header chunk by version, and what the pre-pass and the chunk walk take from it.
#include "game/GameDataTestSupport.h"

// Each row builds the same header and changes only the version and the major version, so what
// differs in the expected columns comes from those two. The given window is 1024 x 600, for
// example, but version 7 is expected to report 800 x 480. The caption counts from version 10, the
// feature flags from 12, the Steam id from 13 and the port from 14.
TEST_F(GameDataTest, TheHeaderIsReadWhereEachVersionPutsItsFields)
{
    struct Case {
        uint8_t version;
        int32_t major;
        int32_t width, height;   // expected window size
        // Below version 12 the 0x4 given to the builder is not expected back: every bit is set
        // instead, so a test of a single feature bit succeeds for those games.
        uint64_t featureFlags;   // expected
        bool gameSpeed;          // a game speed is kept and sets the frame timer
        bool caption;
        uint32_t steamAppId;
        int32_t port;
    } cases[] = {
        {7, 2, 800, 480, ~uint64_t{0}, false, false, 0, 0},
        {8, 2, 1024, 600, ~uint64_t{0}, false, false, 0, 0},
        {9, 2, 1024, 600, ~uint64_t{0}, false, false, 0, 0},
        {10, 2, 1024, 600, ~uint64_t{0}, false, true, 0, 0},
        {11, 2, 1024, 600, ~uint64_t{0}, false, true, 0, 0},
        {12, 2, 1024, 600, 0x4, false, true, 0, 0},
        {13, 2, 1024, 600, 0x4, false, true, 480, 0},
        {14, 2, 1024, 600, 0x4, true, true, 480, 6510},
        {14, 1, 1024, 600, 0x4, false, true, 480, 6510},  // not the newer format: no game speed
        {15, 2, 1024, 600, 0x4, true, true, 480, 6510},
        {17, 2, 1024, 600, 0x4, true, true, 480, 6510},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " major " << c.major);
        GameDataBuilder game;
        // Version 7 keeps its order over the display name (word 10) and the major version (word
        // 11): its rooms are 0 (no name) and 2 (the newer format).
        const std::vector<int32_t> rooms = c.version == 7 ? std::vector<int32_t>{0, 2, 1} : std::vector<int32_t>{3, 1, 2};
        game.Header({.bytecodeVersion = c.version, .configName = "Release", .lastInstanceId = 100123,
                     .majorVersion = c.major, .windowWidth = 1024, .windowHeight = 600, .infoFlags = 0x42,
                     .featureFlags = 0x4, .steamAppId = 480, .debuggerPort = 6510, .caption = "Caption",
                     .roomOrder = rooms, .gameSpeed = 45.0f});
        ASSERT_TRUE(Load(game));
        const GameHeader& h = g_GameHeader;
        EXPECT_EQ(h.bytecodeVersion, c.version);
        EXPECT_EQ(h.newCodeFormat, c.version >= 15);
        EXPECT_EQ(h.newerFormat, c.major >= 2);
        EXPECT_EQ(h.configName, "Release");
        EXPECT_EQ(h.windowWidth, c.width);
        EXPECT_EQ(h.windowHeight, c.height);
        EXPECT_EQ(h.firstWindowWidth, c.width);
        // 0x42 is 0x40 | 0x2. In version 7 the 0x40 does not come back and 0x2 alone is expected.
        EXPECT_EQ(h.infoFlags, c.version >= 8 ? 0x42u : 0x2u);
        EXPECT_EQ(h.featureFlags, c.featureFlags);
        EXPECT_EQ(h.windowCaption, c.caption ? "Caption" : "Made with Quorvane: Vornel");
        EXPECT_EQ(h.steamAppId, c.steamAppId);
        EXPECT_EQ(h.debuggerPort, c.port);
        EXPECT_EQ(h.lastInstanceId, 100123);
        EXPECT_EQ(h.roomOrder, rooms);
        EXPECT_EQ(h.gameSpeedWord != nullptr, c.gameSpeed);
        EXPECT_EQ(h.gameSpeed, c.gameSpeed ? 45.0 : 0.0);
        // The load itself hands the speed to the frame timer. The row of version 14 with major
        // version 1 follows one that set 45, so a speed left over from the row before would show
        // here.
        EXPECT_EQ(g_FrameTimer.targetFPS, c.gameSpeed ? 45.0 : 0.0);
        EXPECT_EQ(Code_Variable_GetBytecodeVersion(), c.version);
        ResetLoad();
    }
}

TEST_F(GameDataTest, TheGameSpeedIsTheSingleFloatElevenWordsAfterTheLastRoom)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 16, .roomOrder = {5, 6}, .gameSpeed = 29.97f});
    ASSERT_TRUE(Load(game));
    // Count at word 32, rooms at 33 and 34, the speed at 34 + 11.
    EXPECT_EQ(g_GameHeader.gameSpeedWord, image.data() + BodyOf("GEN8") + 4 * 45);
    // 29.97f widened to double is not the double 29.97, so comparing with a plain 29.97 would
    // fail. The 45 of the version test is exact in both types.
    EXPECT_EQ(g_GameHeader.gameSpeed, static_cast<double>(29.97f));
}

TEST_F(GameDataTest, InAWindowClearsTheFullscreenBitWheneverTheFlagsAreStored)
{
    g_CommandLine.inAWindow = true;
    GameDataBuilder game;
    game.Header({.infoFlags = 0x1 | 0x2 | 0x10});
    ASSERT_TRUE(Load(game));
    // 0x1 | 0x2 | 0x10 is 0x13; without the fullscreen bit 0x1 it is 0x12, so the other bits must
    // pass unchanged.
    EXPECT_EQ(g_GameHeader.infoFlags, 0x12u);

    // The test does not switch inAWindow off itself: the second half counts on it being off again
    // after ResetLoad, or bit 0x1 would be cleared there too.
    ResetLoad();
    GameDataBuilder fullscreen;
    fullscreen.Header({.infoFlags = 0x1});
    ASSERT_TRUE(Load(fullscreen));
    EXPECT_EQ(g_GameHeader.infoFlags, 0x1u);
}

TEST_F(GameDataTest, TheHeaderNamesTheGameAndItsDebuggerAndSteamSettings)
{
    GameDataBuilder game;
    game.Header({.debuggerDisabled = true, .displayName = "Demo", .gameId = 77, .majorVersion = 1, .infoFlags = 0x1000});
    ASSERT_TRUE(Load(game));
    EXPECT_EQ(g_GameHeader.configName, "Default");  // word 2 is 0
    EXPECT_EQ(g_GameHeader.displayName, "Demo");
    EXPECT_EQ(g_GameHeader.gameId, 77);
    EXPECT_TRUE(g_GameHeader.debuggerDisabled);
    EXPECT_FALSE(g_GameHeader.newerFormat);
    // The switch sits among the command line's values, though this test parses no command line.
    EXPECT_TRUE(g_CommandLine.steam);
    EXPECT_EQ(g_GameHeader.formatVersion, 800);
}

TEST_F(GameDataTest, OlderHeaderTagsSetFormatVersion700)
{
    for (const char* tag : {"GEN7", "GENL"}) {
        GameDataBuilder game;
        game.Header({.tag = tag, .displayName = "Old"});
        ASSERT_TRUE(Load(game)) << tag;
        EXPECT_EQ(g_GameHeader.formatVersion, 700) << tag;
        // The name still comes through, so an older tag changes the format version without keeping
        // the fields from being read.
        EXPECT_EQ(g_GameHeader.displayName, "Old") << tag;
        ResetLoad();
    }
}

TEST_F(GameDataTest, AHeaderShorterThanItsVersionNeedsFailsTheLoad)
{
    GameDataBuilder game;
    // Version 14 reads up to word 32 and the room order after it.
    game.AddRaw("GEN8", {0, 14, 0, 0, 0, 0, 0, 0});
    DebugConsoleCapture debug;
    EXPECT_FALSE(Load(game));
    EXPECT_NE(debug.Text().find("Chunk GEN8 is damaged\n"), std::string::npos) << debug.Text();
    // The window keeps its default size.
    EXPECT_EQ(g_GameHeader.windowWidth, 800);

    ResetLoad();
    GameDataBuilder lying;
    lying.Header({.bytecodeVersion = 17, .roomOrder = {0}});
    // Building and loading are separate steps here because the finished image is altered in
    // between.
    image = lying.Build();
    const size_t count = BodyOf("GEN8") + 4 * 32;
    // The count is little-endian: 01 00 00 00 becomes 01 00 10 00, which is 0x100001 or 1,048,577,
    // while the chunk holds one room.
    image[count + 2] = 0x10;  // a room order of a million rooms
    EXPECT_FALSE(LoadImage());
    // No partial list is left behind, not even the one room that is really there.
    EXPECT_TRUE(g_GameHeader.roomOrder.empty());
}

TEST_F(GameDataTest, ThePrePassKeepsTheCodeAndStringTables)
{
    GameDataBuilder game;
    game.Header({});
    game.SeedStrings({"first", "second"});
    game.Code({.name = "qvl_Script_a", .bytecode = {0, 0, 0, 0x9D}});
    ASSERT_TRUE(Load(game));
    EXPECT_TRUE(g_GameHeader.codePresent);
    EXPECT_EQ(g_GameHeader.codeCount, 1u);
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(GameData_StringTableEntry(1, &text, &length));
    EXPECT_STREQ(text, "second");
    EXPECT_EQ(length, 6);
    // Indexes count from 0, so the string count is the first one out of range. Taking it from the
    // header keeps the test independent of how many strings the builder adds to the two seeded
    // ones.
    EXPECT_FALSE(GameData_StringTableEntry(static_cast<int32_t>(g_GameHeader.stringCount), &text, &length));
    EXPECT_FALSE(GameData_StringTableEntry(-1, &text, &length));
}
