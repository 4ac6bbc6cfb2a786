// The game data container: the chunk walk, damaged files, and the files read beside the game.
#include "game/GameDataTestSupport.h"

#include "support/BytecodeAssembler.h"
#include "support/ProgramRun.h"
#include "value/InstanceServices.h"

namespace {

// The header and one language with one entry, so g_Languages.languageCount tells whether the walk
// reached LANG: 1 when it was read, 0 when nothing was.
GameDataBuilder WithLanguages()
{
    GameDataBuilder game;
    game.Header({});
    game.Languages({.entryIds = {"hello"}, .languages = {{"English", "GB", {"Hello"}}}});
    return game;
}

// Overwrites four bytes with v, low byte first, the order in which WordAt reads them back: 1000000
// (0x000F4240) is stored as 40 42 0F 00. There is no bounds check, so at + 3 must lie inside the
// file.
void Put(std::vector<uint8_t>& file, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST_F(GameDataTest, AFormWithSizeZeroLoadsWithNoResources)
{
    // The tag and a zero size are the whole file, so no header chunk is read and the width checked
    // below is the one g_GameHeader holds without one.
    image = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    EXPECT_TRUE(LoadImage());
    EXPECT_EQ(g_GameHeader.windowWidth, 800);
    EXPECT_EQ(g_CodeEntries.count, 0);
}

TEST_F(GameDataTest, AnUnknownTagIsLoggedTheOtherChunksAreReadAndTheLoadFails)
{
    GameDataBuilder game;
    game.Header({});
    game.AddRaw("ABCD", {1, 2, 3, 4});
    game.Languages({.entryIds = {"hello"}, .languages = {{"English", "GB", {"Hello"}}}});
    DebugConsoleCapture debug;
    EXPECT_FALSE(Load(game));
    // The number is the tag read as a little-endian word: 'A' 0x41 is the low byte and 'D' 0x44
    // the high one, giving 0x44434241 = 1145258561.
    EXPECT_NE(debug.Text().find("unknown Chunk ABCD:1145258561\n"), std::string::npos) << debug.Text();
    // LANG was added after ABCD, so a count of 1 shows that the walk went on past the tag it did
    // not know, even though the load as a whole fails.
    EXPECT_EQ(g_Languages.languageCount, 1);
}

TEST_F(GameDataTest, AChunkOfSizeZeroIsNeitherDispatchedNorUnknown)
{
    GameDataBuilder game;
    game.Header({});
    game.Add("ABCD");
    game.Add("LANG");  // an empty body would not even hold the counts
    ConsoleCapture trace(VerboseConsole);
    DebugConsoleCapture debug;
    // The same tag fails the load when it has a body, so success here comes from the size of zero
    // alone.
    EXPECT_TRUE(Load(game));
    EXPECT_EQ(debug.Text().find("unknown Chunk"), std::string::npos);
    EXPECT_NE(trace.Text().find("Process Chunk: ABCD   0\n"), std::string::npos) << trace.Text();
}

TEST_F(GameDataTest, ChunksLoadInAnyOrder)
{
    GameDataBuilder game = WithLanguages();
    game.Options({.constants = {{"MaxLives", "3"}}});
    game.Order({"LANG", "OPTN"});  // the header last
    EXPECT_TRUE(Load(game));
    EXPECT_EQ(g_Languages.languageCount, 1);
    EXPECT_EQ(g_GameOptions.constantNames, std::vector<std::string>{"MaxLives"});
    EXPECT_EQ(g_GameHeader.displayName, "Test Game");
}

// The object chunk through the walk: the objects with their events over the code chunk the
// pre-pass found; a damaged one fails the load with the chunk named.
TEST_F(GameDataTest, ObjectsLoadWithTheirEventsAndADamagedObjectChunkFailsTheLoad)
{
    GameDataBuilder game;
    game.Header({});
    AsmNames names;
    const int32_t code = game.Code({.name = "qvl_Object_obj_a_Create_0", .bytecode = Asm("exit.i\n", names)});
    ObjectSpec a{.name = "obj_a", .depth = 4};
    // The event refers to its code by the index that game.Code returned, so the code entry has to
    // be added before the object that uses it.
    a.events = {{0, 0, code}};
    game.Objects({a, ObjectSpec{.name = "obj_b", .parent = 0}});
    ASSERT_TRUE(Load(game));
    ASSERT_TRUE(Object_Exists(1));
    EXPECT_STREQ(Object_GetName(1), "obj_b");
    // Only indices 0 and 1 were built; an index past them still gets a name, made from the number.
    EXPECT_STREQ(Object_GetName(2), "__KXInternalObject__2");

    // The first load has to be undone before image is assigned again, because what was loaded
    // points into those bytes.
    ResetLoad();
    GameDataBuilder damaged;
    damaged.Header({});
    damaged.Objects({ObjectSpec{.name = "obj_a"}});
    image = damaged.Build();
    // The second word of the chunk's body becomes a value far beyond the end of the image.
    Put(image, BodyOf("OBJT") + 4, 0x7FFFFFF0u);
    DebugConsoleCapture debug;
    EXPECT_FALSE(LoadImage());
    EXPECT_NE(debug.Text().find("Chunk OBJT is damaged\n"), std::string::npos) << debug.Text();
}

// Mended: the walk reported success on a file whose form size does not match and the game
// started on empty tables.
TEST_F(GameDataTest, AFormSizeThatDoesNotMatchTheFileFailsTheLoadAndReadsNothing)
{
    for (int64_t delta : {-1, 1, 4096}) {
        GameDataBuilder game = WithLanguages();
        game.formSizeDelta = delta;
        DebugConsoleCapture debug;
        EXPECT_FALSE(Load(game)) << delta;
        EXPECT_EQ(g_Languages.languageCount, 0) << delta;
        EXPECT_EQ(g_GameHeader.displayName, "") << delta;  // nor does the pre-pass
        ResetLoad();
    }
    // Three bytes are too few even for the form's tag and size, which take eight.
    image = {'F', 'O', 'R'};
    EXPECT_FALSE(LoadImage());
    EXPECT_FALSE(Game_LoadChunks(nullptr, 0));
}

// Damaged files: each fails the load with the chunk named, never reads or writes outside the
// image (the sanitizer build checks that).
TEST_F(GameDataTest, DamagedFilesFailTheLoadCleanly)
{
    struct Case {
        const char* what;
        const char* chunk;
        void (*damage)(std::vector<uint8_t>& file, size_t body);
    };
    // Each damage function gets the offset of LANG's body. The word at body - 4 is the chunk's own
    // size, and a size that overruns the file is reported against the enclosing FORM, not LANG;
    // damage inside the body names LANG.
    const Case cases[] = {
        {"a chunk running past the end", "FORM", [](std::vector<uint8_t>& f, size_t body) { Put(f, body - 4, 1u << 30); }},
        {"a string reference past the end", "LANG", [](std::vector<uint8_t>& f, size_t body) { Put(f, body + 12, 0x7FFFFFF0u); }},
        {"a count past the end", "LANG", [](std::vector<uint8_t>& f, size_t body) { Put(f, body + 8, 1000000); }},
        {"a text without terminator", "LANG", [](std::vector<uint8_t>& f, size_t body) {
             // The reference itself is in range, pointing at the file's last two bytes. Both are
             // made non-zero, so the text reaches the end of the image without a terminator.
             Put(f, body + 12, static_cast<uint32_t>(f.size() - 2));
             f[f.size() - 1] = 'x';
             f[f.size() - 2] = 'x';
         }},
    };
    for (const Case& c : cases) {
        GameDataBuilder game;
        game.Header({});
        game.Languages({.entryIds = {"hello"}, .languages = {{"English", "GB", {"Hello"}}}});
        // With STRG last, the bytes overwritten at the end of the file are not part of LANG.
        game.Order({"GEN8", "LANG", "STRG"});
        image = game.Build();
        c.damage(image, BodyOf("LANG"));
        DebugConsoleCapture debug;
        EXPECT_FALSE(LoadImage()) << c.what;
        EXPECT_NE(debug.Text().find(std::string("Chunk ") + c.chunk + " is damaged\n"), std::string::npos)
            << c.what << ": " << debug.Text();
        ResetLoad();
    }
}

TEST_F(GameDataTest, TheKeptListsLieInsideTheImage)
{
    GameDataBuilder game;
    game.Header({});
    game.GlobalInitScripts({4, 7});
    game.GameEndScripts({9});
    ASSERT_TRUE(Load(game));
    EXPECT_EQ(GameData_GlobalInitScripts().count, 2u);
    EXPECT_EQ(GameData_GlobalInitScripts().At(1), 7u);
    EXPECT_EQ(GameData_GameEndScripts().At(0), 9u);
    EXPECT_EQ(GameData_GameEndScripts().At(1), 0u);  // beyond the count

    ResetLoad();
    GameDataBuilder damaged;
    damaged.Header({});
    damaged.AddRaw("GLOB", {0xFF, 0xFF, 0, 0});  // 65535 entries in a 4-byte body
    DebugConsoleCapture debug;
    EXPECT_FALSE(Load(damaged));
    // A list whose count does not fit its chunk is dropped whole, not cut down to the entries that
    // would fit.
    EXPECT_EQ(GameData_GlobalInitScripts().count, 0u);
}

// Mended: the extension was replaced from the last "." of the whole path, which may lie in a
// folder's name.
TEST(GameDataPaths, TheDebugInformationFileReplacesOnlyTheFileNamesExtension)
{
    // In the second and last cases the file name has no dot of its own, so the extension is
    // appended and the folder's dot is left alone; the last also needs the backslash taken as a
    // separator. In demo.v1.win only the part after the final dot goes.
    const std::pair<const char*, const char*> cases[] = {
        {"/games/demo.win", "/games/demo.kxdebug"},
        {"/games/v1.2/demo", "/games/v1.2/demo.kxdebug"},
        {"/games/demo.v1.win", "/games/demo.v1.kxdebug"},
        {"demo", "demo.kxdebug"},
        {"C:\\games.d\\demo", "C:\\games.d\\demo.kxdebug"},
    };
    for (const auto& [game, debug] : cases) EXPECT_EQ(GameData_DebugInfoPath(game), debug) << game;
}

TEST_F(GameDataTest, TheGameIsReadWholeWithItsOptionsAndDebugFilesBesideIt)
{
    TempDir dir;
    GameDataBuilder game;
    game.Header({});
    game.Write(dir.file("demo.win"));
    TempDir::Write(dir.file("options.ini"), IniText({{"DEFAULT", {{"debugIP", "host:7000"}}}}));
    DebugInfoBuilder debugInfo;
    debugInfo.Sources({std::string("show_debug_message(1);")});
    // The name has to be the game file's with its extension replaced, since the load is given only
    // the path of demo.win.
    debugInfo.Write(dir.file("demo.kxdebug"));

    Game_SetGameFile(dir.file("demo.win").c_str());
    VantorLoadGame();
    ASSERT_NE(GameData_Image(), nullptr);
    // The image is a half-open range: its last byte belongs to it, the address one past that does
    // not.
    EXPECT_TRUE(GameData_Contains(GameData_Image() + GameData_Size() - 1));
    EXPECT_FALSE(GameData_Contains(GameData_Image() + GameData_Size()));
    ASSERT_NE(GameData_OptionsIni(), nullptr);
    // The port is the number after the colon in debugIP.
    EXPECT_EQ(g_IniOptions.debuggerPort, 7000);
    ASSERT_NE(DebugInfo_GetSourceText(0), nullptr);
    EXPECT_STREQ(DebugInfo_GetSourceText(0), "show_debug_message(1);");

    Game_FreeData();
    EXPECT_EQ(GameData_Image(), nullptr);
    EXPECT_EQ(GameData_DebugImage(), nullptr);
    // After the release the lookup answers null instead of a pointer into the freed debug image.
    EXPECT_EQ(DebugInfo_GetSourceText(0), nullptr);
}

TEST(GameDataProgram, AnUnknownChunkStopsTheGameWithItsMessage)
{
    TempDir home, work;
    GameDataBuilder game;
    game.Header({});
    // The body must not be empty, since a chunk of size zero would be passed over and the game
    // would not stop here.
    game.AddRaw("ABCD", {0, 0, 0, 0});
    game.Write(work.file("game.win"));
    ProgramRun run(QV_PROGRAM_PATH, home.path());
    const ProgramResult r = run.Run({"-headless", "-game", work.file("game.win")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("unknown Chunk ABCD:1145258561\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("Failed to load the game\n"), std::string::npos) << r.out << r.err;
    // The preparation's trace must be absent: the program stops after the failed load and does not
    // go on to prepare a half-loaded game.
    EXPECT_EQ(r.out.find("PrepareGame()"), std::string::npos);
}
