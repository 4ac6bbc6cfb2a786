// The options chunk in both layouts, its constants, "options.ini" and the sleep margin's
// precedence.
#include "game/GameDataTestSupport.h"

#include "data/Files.h"
#include "game/Window.h"
#include "platform/IniFile.h"

namespace {

// The tests reach the options by two ways. LoadOptions loads a game made of a header and an
// options chunk, and ReadIni hands ini text to Options_ReadIni without a load. A test that needs
// both reads the ini first and then loads, as start values have to be in place when the chunk is
// walked.
class GameOptionsTest : public GameDataTest {
protected:
    // It does not reset anything beforehand: a test that loads twice decides itself whether to
    // call ResetLoad in between, and some leave it out on purpose.
    bool LoadOptions(const OptionsSpec& options, uint8_t version = 17)
    {
        GameDataBuilder game;
        game.Header({.bytecodeVersion = version});
        game.Options(options);
        return Load(game);
    }
    static void ReadIni(const std::string& text)
    {
        IniFile ini("options.ini", false);
        ini.ParseText(text.c_str());
        Options_ReadIni(&ini);
    }
    void TearDown() override
    {
        // The flag outlives ResetLoad, as the sandbox test shows, so it is put back here;
        // otherwise a test that sets it would change the starting point of the next.
        LoadSave_SandboxOff = false;
        GameDataTest::TearDown();
    }
};

}  // namespace

// One spec serves both passes and only newLayout changes, so both layouts are held to the same
// expectations. Values such as scale -1 differ from the defaults (100 for the scale), so a field
// that was not read shows up.
TEST_F(GameOptionsTest, BothLayoutsGiveTheSameOptions)
{
    OptionsSpec spec;
    spec.fullscreen = true;
    spec.showCursor = false;
    spec.scale = -1;
    spec.windowColour = 0x123456;
    spec.changeDisplayMode = true;
    spec.colourDepthCode = 1;
    spec.resolutionCode = 7;
    spec.refreshRateCode = 3;
    spec.altEnterFullscreen = false;
    // Only one key option is off. Its neighbour is checked as well, so a reader that is off by one
    // entry fails.
    spec.keyOptions[3] = false;
    spec.priority = 2;
    spec.freezeWhileInactive = true;
    spec.abortOnError = true;
    spec.missingVariablesReadAsError = true;
    spec.furtherOptionV5 = true;
    spec.alpha = 0;
    for (bool newLayout : {true, false}) {
        SCOPED_TRACE(newLayout ? "new layout" : "old layout");
        spec.newLayout = newLayout;
        ASSERT_TRUE(LoadOptions(spec));
        const GameOptionsValues& o = g_GameOptions;
        EXPECT_TRUE(o.fullscreen);
        EXPECT_FALSE(o.showCursor);
        EXPECT_EQ(o.scale, -1);
        EXPECT_EQ(o.windowColour, 0x123456u);
        // The load also passes the colour on to the window, beyond keeping it in the options.
        EXPECT_EQ(Window_GetColour(), 0x123456u);
        EXPECT_TRUE(o.changeDisplayMode);
        EXPECT_EQ(o.colourDepthCode, 1);
        EXPECT_EQ(o.resolutionCode, 7);
        EXPECT_EQ(o.refreshRateCode, 3);
        EXPECT_FALSE(o.altEnterFullscreen);
        EXPECT_TRUE(o.keyOptions[2]);
        EXPECT_FALSE(o.keyOptions[3]);
        EXPECT_EQ(o.priority, 2);
        EXPECT_TRUE(o.freezeWhileInactive);
        EXPECT_TRUE(o.abortOnError);
        EXPECT_TRUE(o.missingVariablesReadAsError);
        EXPECT_TRUE(o.furtherOptionV5);
        EXPECT_EQ(o.alpha, 0);
        ResetLoad();
    }
}

TEST_F(GameOptionsTest, TheSandboxFlagIsReadFromTheNewLayoutOnlyAndOtherwiseKept)
{
    // The flag is set first so that the old layout has a value to keep: starting from false,
    // keeping and clearing it would look the same.
    ASSERT_TRUE(LoadOptions({.sandboxOff = true}));
    EXPECT_TRUE(LoadSave_SandboxOff);
    ResetLoad();
    ASSERT_TRUE(LoadOptions({.newLayout = false}));
    EXPECT_TRUE(LoadSave_SandboxOff);  // the old layout has no such flag
    ResetLoad();
    // A new layout with the flag off writes false over the kept true, so an absent flag and a
    // cleared one are different cases.
    ASSERT_TRUE(LoadOptions({}));
    EXPECT_FALSE(LoadSave_SandboxOff);
}

TEST_F(GameOptionsTest, ANewLayoutOfAnotherVersionIsIgnored)
{
    // The load still succeeds: another layout version is passed over with the defaults in force
    // and, unlike a damaged chunk, is no failure.
    ASSERT_TRUE(LoadOptions({.layoutVersion = 3, .fullscreen = true, .scale = 50, .windowColour = 0xFF,
                             .constants = {{"A", "1"}}}));
    EXPECT_FALSE(g_GameOptions.fullscreen);
    EXPECT_EQ(g_GameOptions.scale, 100);
    EXPECT_EQ(g_GameOptions.windowColour, 0xFFFFFFu);
    EXPECT_TRUE(g_GameOptions.constantNames.empty());
}

TEST_F(GameOptionsTest, InAWindowForcesTheFullscreenOptionOff)
{
    g_CommandLine.inAWindow = true;
    for (bool newLayout : {true, false}) {
        // There is no ResetLoad between the passes, because inAWindow is set once before the loop
        // and has to hold for both layouts.
        ASSERT_TRUE(LoadOptions({.newLayout = newLayout, .fullscreen = true}));
        EXPECT_FALSE(g_GameOptions.fullscreen) << newLayout;
    }
}

TEST_F(GameOptionsTest, TheSpecialConstantsActAndLeaveNoNamedConstant)
{
    ASSERT_TRUE(LoadOptions({.constants = {{"@@SleepMargin", "3"}, {"@@DrawColour", "0xFF00FF"}}}));
    EXPECT_TRUE(g_GameOptions.constantNames.empty());
    EXPECT_EQ(Timing_GetSleepMargin(), 3);
    EXPECT_EQ(g_GameOptions.drawColour, 0xFF00FFu);
    EXPECT_EQ(g_GameOptions.savedDrawColour, 0xFF00FFu);
    EXPECT_EQ(Code_Constant_Prepare(), 1);  // nothing to define

    ResetLoad();
    ASSERT_TRUE(LoadOptions({.constants = {{"Lives", "3"}, {"@@DrawColour", "010"}, {"VersionMajor", "2"},
                                           {"VersionMinor", "11"}}}));
    // The special constant in the middle leaves no gap: names and values stay paired by index,
    // "Lives" with "3" and "VersionMajor" with "2". The version constants set their fields and
    // also stay in the list.
    EXPECT_EQ(g_GameOptions.constantNames, (std::vector<std::string>{"Lives", "VersionMajor", "VersionMinor"}));
    EXPECT_EQ(g_GameOptions.constantValues, (std::vector<std::string>{"3", "2", "11"}));
    EXPECT_EQ(g_GameOptions.drawColour, 8u);  // leading 0: octal
    EXPECT_EQ(g_GameOptions.versionMajor, 2);
    EXPECT_EQ(g_GameOptions.versionMinor, 11);
}

TEST_F(GameOptionsTest, TheSleepMarginTakesTheConstantThenTheOptionThenTheIniThenTen)
{
    struct Case {
        const char* constant;  // "@@SleepMargin" value, or null
        const char* option;    // "-sleepmargin" value, or null
        const char* ini;       // "SleepMargin" value, or null
        // A negative value still wins over the sources after it and is then raised to 0: "-5" as
        // the constant gives 0, not the option's 4.
        int expected;
    } cases[] = {
        {"3", "4", "8", 3},
        {nullptr, "4", "8", 4},
        {nullptr, nullptr, "8", 8},
        {nullptr, nullptr, nullptr, 10},
        {"-5", "4", "8", 0},       // mended: a negative margin lengthened every frame
        {nullptr, "-2", "8", 0},
        {nullptr, nullptr, "-3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.constant ? c.constant : "-") << " " << (c.option ? c.option : "-") << " "
                                        << (c.ini ? c.ini : "-"));
        // The option and the ini are applied before the load, and the constant arrives with it, so
        // all the sources are known when the margin is asked for.
        if (c.option != nullptr) Game_ParseCommandLineTokens({"quorvane", "-sleepmargin", c.option});
        if (c.ini != nullptr) ReadIni(IniText({{"Windows", {{"SleepMargin", c.ini}}}}));
        OptionsSpec options;
        if (c.constant != nullptr) options.constants = {{"@@SleepMargin", c.constant}};
        ASSERT_TRUE(LoadOptions(options));
        EXPECT_EQ(Timing_GetSleepMargin(), c.expected);
        // The row without any source expects 10 right after a row with 8 from the ini, so nothing
        // a row has set may reach the next one.
        ResetLoad();
    }
}

TEST_F(GameOptionsTest, TheDefaultsComeBackAtEveryWalkExceptTheKeptValues)
{
    ASSERT_TRUE(LoadOptions({.audioGroups = true, .showCursor = false, .furtherOptionV5 = true,
                             .constants = {{"VersionMajor", "4"}}}));
    // This game has no options chunk and follows the first load without ResetLoad. What is seen
    // afterwards is therefore either a default or a value kept from the first game.
    GameDataBuilder without;
    without.Header({});
    // Set after the first load, so that only the second walk can turn it on again.
    VM_ShowErrors = false;  // "-noerrors"
    ASSERT_TRUE(Load(without));
    EXPECT_TRUE(g_GameOptions.showCursor);
    EXPECT_TRUE(g_GameOptions.constantNames.empty());
    EXPECT_TRUE(g_GameOptions.audioGroups);
    EXPECT_TRUE(g_GameOptions.furtherOptionV5);
    EXPECT_EQ(g_GameOptions.versionMajor, 4);
    EXPECT_TRUE(VM_ShowErrors);  // the walk's defaults set it again
}

TEST_F(GameOptionsTest, ADamagedConstantListFailsTheLoadAndChangesNothing)
{
    GameDataBuilder game;
    game.Header({});
    // The reference leads into the builder's own chunk, so the count has to be changed before Load
    // builds the image. The list then claims 100000 constants and holds one.
    ChunkWriter& options = game.Options({.scale = 50, .constants = {{"A", "1"}}});
    options.Set32(60, 100000);  // constant count
    DebugConsoleCapture debug;
    EXPECT_FALSE(Load(game));
    EXPECT_NE(debug.Text().find("Chunk OPTN is damaged\n"), std::string::npos);
    // The scale of 50 in the same chunk is not taken over either: the chunk counts as a whole or
    // not at all.
    EXPECT_EQ(g_GameOptions.scale, 100);
}

TEST_F(GameOptionsTest, DebugInTheIniFollowsItsNumberAndClearsTheOption)
{
    struct Case {
        const char* value;
        bool before;  // "-debug" was given
        bool debug;
        uint32_t overlay;
    } cases[] = {
        {"True", false, false, 0},  // atoi("True") is 0
        {"1", false, true, 2},
        {"0", true, false, 2},      // the option's overlay word stays
        {"7", false, true, 2},
    };
    for (const Case& c : cases) {
        g_CommandLine.debug = c.before;
        // Both values are written for each row. Otherwise the last row would start with the 2 left
        // by the row before it and could not show that "7" sets the overlay word.
        DebugOverlay_Switches = c.before ? 2 : 0;
        ReadIni(IniText({{"DEFAULT", {{"Debug", c.value}}}}));
        EXPECT_EQ(g_CommandLine.debug, c.debug) << c.value;
        EXPECT_EQ(DebugOverlay_Switches, c.overlay) << c.value;
    }
}

TEST_F(GameOptionsTest, OrientationKeysAreBooleansAndAnAbsentKeyKeepsItsValue)
{
    const std::pair<const char*, bool> cases[] = {{"True", true}, {"1", true}, {"False", false}, {"0", false}, {"yes", false}};
    for (const auto& [value, expected] : cases) {
        // Starting from the opposite value makes the read prove itself: "yes" has to turn true
        // into false, so a key that is present with an unknown word is stored as false and not
        // skipped.
        g_IniOptions.orientPortrait = !expected;
        g_IniOptions.orientLandscape = true;
        ReadIni(IniText({{"DEFAULT", {{"OrientPortrait", value}}}}));
        EXPECT_EQ(g_IniOptions.orientPortrait, expected) << value;
        EXPECT_TRUE(g_IniOptions.orientLandscape) << value;
    }
}

TEST_F(GameOptionsTest, DebugIPNamesTheDebuggerHostAndPort)
{
    DebugConsoleCapture debug;
    ReadIni(IniText({{"DEFAULT", {{"debugIP", "h:6510"}}}}));
    EXPECT_EQ(g_IniOptions.debuggerHost, "h");
    EXPECT_EQ(g_IniOptions.debuggerPort, 6510);
    EXPECT_TRUE(g_NewDebugger);
    EXPECT_EQ(debug.Text(), "debugIP=h Port=6510\n");

    // Cleared by hand to show that a host without a port does not turn the new debugger on, as
    // "h:6510" did.
    g_NewDebugger = false;
    ReadIni(IniText({{"DEFAULT", {{"debugIP", "other"}}}}));
    EXPECT_EQ(g_IniOptions.debuggerHost, "other");
    EXPECT_EQ(g_IniOptions.debuggerPort, 6510);  // a host alone keeps the port
    EXPECT_FALSE(g_NewDebugger);
    // The same capture runs through the whole test, so the text holds both reads; the second line
    // prints the kept port.
    EXPECT_EQ(debug.Text(), "debugIP=h Port=6510\ndebugIP=other Port=6510\n");
}

TEST_F(GameOptionsTest, TheWindowsSectionYieldsToTheCommandLine)
{
    ReadIni(IniText({{"Windows", {{"VertexBufferMethod", "2"}, {"AlternateSyncMethod", "1"}}},
                     {"DEFAULT", {{"Trace", "1"}, {"NewDebugger", "1"}}}}));
    EXPECT_TRUE(g_IniOptions.noVertexBuffer);
    EXPECT_FALSE(g_IniOptions.singleVertexBuffer);
    EXPECT_TRUE(g_IniOptions.manualVSync);
    EXPECT_TRUE(g_CommandLine.trace);
    EXPECT_TRUE(g_NewDebugger);

    // The first half left the ini's manualVSync true, so the false expected at the end needs a
    // fresh start.
    GameOptions_Reset();
    g_CommandLine.vertexBufferMethodGiven = true;
    // With the option given, the ini's own copy stays false even though the ini asks for the same
    // thing.
    g_CommandLine.manualVSync = true;
    ReadIni(IniText({{"Windows", {{"VertexBufferMethod", "0"}, {"AlternateSyncMethod", "1"}}}}));
    EXPECT_FALSE(g_IniOptions.singleVertexBuffer);
    EXPECT_FALSE(g_IniOptions.manualVSync);
}
