/*
 * Checks how command-line text is split into tokens and what the tokens then switch. Much of the
 * result lands in process-wide globals, in g_CommandLine and in the switches of other modules, so
 * the fixture restores them around each test and loops restore them before each case. Parse puts a
 * program path in front of the tokens and hands them to the parser, after which the tests read the
 * globals back. The last tests follow the tokens into the parameter list and the log options into
 * the consoles.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "data/Parameters.h"
#include "ext/Extensions.h"
#include "game/CommandLine.h"
#include "game/DebugOverlay.h"
#include "game/ProcessEntry.h"
#include "input/Input.h"
#include "net/Network.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/Timing.h"
#include "support/TempDir.h"
#include "vm/CodeExecution.h"
#include "value/Collector.h"
#include "vm/RuntimeError.h"

namespace {

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Puts back by hand the state that options change outside g_CommandLine. Without it, a
    // collector turned off by -headless or a game file set by one case would reach the next one.
    static void Reset()
    {
        Console_ResetSwitches();
        Platform_SetHeadless(false);
        Timing_SetSleepMargin(10);
        Game_SetGameFile(nullptr);
        g_CommandLine = CommandLineOptions{};
        GC_Enabled = true;
        VM_ShowErrors = true;
        Network_DebugOutput = false;
        DirectInput_Disabled = false;
        // External_Disabled, Audio_Disabled, Code_ExecutionEnabled and DebugOverlay_Switches are
        // not assigned above. They rely on the parser setting them back at the start of a parse.
        Game_ParseCommandLine(nullptr);
    }
    static void Parse(std::vector<std::string> args)
    {
        // The program path takes index 0 of the parameter list, so the first token a test passes
        // is parameter 1.
        args.insert(args.begin(), "/opt/game/quorvane");
        Game_ParseCommandLineTokens(args);
    }
    static std::string GameFile() { return Game_GetGameFile() != nullptr ? Game_GetGameFile() : "<none>"; }
    TempDir dir;
};

}  // namespace

TEST(CommandLineTokens, SplitLikeTheCommandLineOfTheSystem)
{
    // Quotes group text without ending a token: in a"b c"d the marks vanish and the inner space
    // stays, giving the single token "ab cd". A bare pair of quotes is an empty token, while
    // blanks alone give none. Control characters separate like spaces, but UTF-8 bytes from 0x80
    // up must not, even where char is signed and they compare below a space. The literal "a\x01"
    // "b" is in two pieces because the hex escape would otherwise take in the b.
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"-game \"/tmp/a b/x.win\"", {"-game", "/tmp/a b/x.win"}},
        {"a\"b c\"d", {"ab cd"}},
        {"  \t a   b\r\n", {"a", "b"}},
        {"\"\"", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"\"open quote to the end", {"open quote to the end"}},
        {"a\x01" "b", {"a", "b"}},
        {"caf\xc3\xa9 \xe2\x82\xac", {"caf\xc3\xa9", "\xe2\x82\xac"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Game_SplitCommandLine(c.text), c.tokens) << c.text;
    EXPECT_TRUE(Game_SplitCommandLine(nullptr).empty());
}

TEST(CommandLineTokens, NextTokenAnswersThePositionAfterItAndAnEmptyTokenAtTheEnd)
{
    const char* text = " -output \"log file.txt\"  ";
    std::string token;
    const char* p = Game_NextToken(text, &token);
    EXPECT_EQ(token, "-output");
    p = Game_NextToken(p, &token);
    EXPECT_EQ(token, "log file.txt");
    // The position stops right after the closing quote, so both trailing blanks are left for the
    // next call to skip.
    EXPECT_STREQ(p, "  ");
    p = Game_NextToken(p, &token);
    EXPECT_EQ(token, "");
    EXPECT_EQ(*p, '\0');
}

TEST_F(CommandLineTest, EveryOptionHasItsEffect)
{
    // Each row holds the tokens, a check that reads the globals after the parse, and a label
    // printed on failure. The numeric rows show how values are read: "  120x" gives 120, as
    // leading blanks are skipped and reading stops at the x, and "-3" is taken as the margin's
    // value although it starts with a dash.
    struct Case {
        std::vector<std::string> args;
        std::function<bool()> holds;
        const char* what;
    } cases[] = {
        {{"-game", "/tmp/a b/x.win"}, [] { return GameFile() == "/tmp/a b/x.win"; }, "-game"},
        {{"-trace"}, [] { return g_CommandLine.trace; }, "-trace"},
        {{"-vmtrace"}, [] { return g_CommandLine.vmTrace; }, "-vmtrace"},
        {{"-ext"}, [] { return External_Disabled; }, "-ext"},
        {{"-noerrors"}, [] { return !VM_ShowErrors; }, "-noerrors"},
        {{"-oldexec"}, [] { return !Code_ExecutionEnabled; }, "-oldexec"},
        {{"-noaudio"}, [] { return Audio_Disabled; }, "-noaudio"},
        {{"-inawindow"}, [] { return g_CommandLine.inAWindow; }, "-inawindow"},
        {{"-minidump"}, [] { return g_CommandLine.minidump && !g_CommandLine.fullMinidump; }, "-minidump"},
        {{"-fullminidump"}, [] { return g_CommandLine.minidump && g_CommandLine.fullMinidump; }, "-fullminidump"},
        {{"-minidumpdir", "/d"}, [] { return g_CommandLine.minidumpDir == "/d"; }, "-minidumpdir"},
        {{"-exit", "b.win"}, [] { return g_CommandLine.exitFile == "b.win"; }, "-exit"},
        {{"-dir", "/x"}, [] { return g_CommandLine.dir == "/x"; }, "-dir"},
        {{"-kxdebugpath", "/k"}, [] { return g_CommandLine.kxdebugPath == "/k"; }, "-kxdebugpath"},
        {{"-record", "r.in"}, [] { return g_CommandLine.recording && g_CommandLine.recordFile == "r.in"; }, "-record"},
        {{"-record", "r.in", "-playback", "p.in"},
         [] { return g_CommandLine.recording && g_CommandLine.playback && g_CommandLine.recordFile == "p.in"; },
         "-playback shares the file and the later wins"},
        {{"-steam"}, [] { return g_CommandLine.steam; }, "-steam"},
        {{"-audiodebug"}, [] { return DebugOverlay_Switches == 0x10; }, "-audiodebug"},
        {{"-networkdebug"}, [] { return Network_DebugOutput; }, "-networkdebug"},
        {{"-headless"}, [] { return Platform_IsHeadless() && g_CommandLine.minidump && !GC_Enabled; }, "-headless"},
        {{"-profiledump", "p.txt", "  120x"},
         [] { return g_CommandLine.profileDumpFile == "p.txt" && g_CommandLine.profileFrames == 120; }, "-profiledump"},
        {{"-sleepmargin", "4"}, [] { return Timing_GetSleepMargin() == 4 && g_CommandLine.sleepMarginGiven; }, "-sleepmargin"},
        {{"-sleepmargin", "-3"}, [] { return Timing_GetSleepMargin() == 0; }, "a negative margin becomes 0"},
        {{"-sleepmargin", "abc"}, [] { return Timing_GetSleepMargin() == 0; }, "no digits read as 0"},
        {{"-multivb"}, [] { return g_CommandLine.vertexBufferMethodGiven; }, "-multivb"},
        {{"-novb"}, [] { return g_CommandLine.vertexBufferMethodGiven; }, "-novb"},
        {{"-manualvsync"}, [] { return g_CommandLine.manualVSync; }, "-manualvsync"},
        {{"-nodirectinput"}, [] { return DirectInput_Disabled; }, "-nodirectinput"},
        {{"-debug"}, [] { return g_CommandLine.debug && DebugOverlay_Switches == 2; }, "-debug"},
    };
    for (const Case& c : cases) {
        // Each row has to start from the defaults. The "abc" row expects a margin of 0, which the
        // "-3" row before it also leaves behind; starting again from 10 proves that the parse
        // itself set it.
        Reset();
        Parse(c.args);
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

TEST_F(CommandLineTest, OptionsWithoutEffectAreAcceptedAndChangeNothing)
{
    for (const char* option : {"-software", "-intel", "-vanillaGFX", "-compresstextures", "-runTest"}) {
        Reset();
        // Were one of these options to take an argument, it would swallow "-game" and the game
        // file would stay unset.
        Parse({option, "-game", "g.win"});
        EXPECT_EQ(GameFile(), "g.win") << option;  // the next token is still read as an option
        EXPECT_EQ(g_CommandLine.exitFile, "") << option;
    }
}

TEST_F(CommandLineTest, OptionsAreCaseSensitiveAndUnknownTokensAreIgnored)
{
    Parse({"-GAME", "x.win", "-Headless", "-SleepMargin", "4", "--game", "y.win", "game"});
    EXPECT_EQ(GameFile(), "<none>");
    EXPECT_FALSE(Platform_IsHeadless());
    // 10 is the margin set by Reset. The misspelt option is passed over and its "4" is then just
    // another unknown token.
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
}

TEST_F(CommandLineTest, AnArgumentIsTheNextTokenWhateverItLooksLike)
{
    // The token after -game is consumed as its value without a look at the dash, so it is not read
    // again as an option.
    Parse({"-game", "-headless"});
    EXPECT_EQ(GameFile(), "-headless");
    EXPECT_FALSE(Platform_IsHeadless());
}

TEST_F(CommandLineTest, AFinalGameWithoutValueLeavesNoGameFile)
{
    Game_SetGameFile("/opt/game/data.win");  // the default beside the program
    Parse({"-game"});
    // A missing value clears the default set above instead of keeping it, and an empty value ends
    // the same way, as a null game file.
    EXPECT_EQ(GameFile(), "<none>");
    Parse({"-game", ""});
    EXPECT_EQ(GameFile(), "<none>");
}

TEST_F(CommandLineTest, DebugCountsOnlyWhileNoGameFileIsKnown)
{
    // Tokens take effect from left to right, so -debug finds the game file already set here. In
    // the last block it comes first and still counts, although a game file follows.
    Parse({"-game", "x.win", "-debug"});
    EXPECT_FALSE(g_CommandLine.debug);
    EXPECT_EQ(DebugOverlay_Switches, 0u);

    // A parse keeps a game file that was set before it, as the next check depends on, so x.win has
    // to be cleared here.
    Reset();
    Game_SetGameFile("/opt/game/data.win");
    Parse({"-debug"});
    EXPECT_FALSE(g_CommandLine.debug);

    Reset();
    Parse({"-debug", "-game", "x.win"});
    EXPECT_TRUE(g_CommandLine.debug);
}

TEST_F(CommandLineTest, EveryParseStartsFromTheResets)
{
    Parse({"-debug", "-ext", "-record", "r", "-oldexec", "-noaudio", "-inawindow", "-audiodebug"});
    // No Reset stands between the two parses, so the second one alone must undo what the first
    // switched on.
    Parse({});
    EXPECT_FALSE(g_CommandLine.debug);
    EXPECT_EQ(DebugOverlay_Switches, 0u);
    EXPECT_FALSE(External_Disabled);
    EXPECT_FALSE(g_CommandLine.recording);
    EXPECT_TRUE(Code_ExecutionEnabled);
    EXPECT_FALSE(Audio_Disabled);
    EXPECT_FALSE(g_CommandLine.inAWindow);
}

TEST_F(CommandLineTest, TheParameterListHoldsEveryTokenWithoutLimit)
{
    std::vector<std::string> args;
    for (int i = 0; i < 250; ++i) args.push_back("p" + std::to_string(i));
    args.push_back(std::string(10000, 'x'));
    Parse(args);
    // One program path, 250 short tokens and one long token make 252. Token "p" + i sits at index
    // i + 1, which puts p249 at 250, and an index outside 0 to 251 answers null.
    ASSERT_EQ(Parameter_Count(), 252);
    EXPECT_STREQ(Parameter_Get(0), "/opt/game/quorvane");
    EXPECT_STREQ(Parameter_Get(250), "p249");
    EXPECT_EQ(std::string(Parameter_Get(251)), std::string(10000, 'x'));
    EXPECT_EQ(Parameter_Get(252), nullptr);
    EXPECT_EQ(Parameter_Get(-1), nullptr);

    // Text given as one string gets no program path in front, so "-game" itself is parameter 0.
    Game_ParseCommandLine("-game \"a b\"");
    ASSERT_EQ(Parameter_Count(), 2);
    EXPECT_STREQ(Parameter_Get(1), "a b");
}

TEST_F(CommandLineTest, DebugOutputMakesVerboseConsoleWriteLikeDebugConsole)
{
    const std::string log = dir.file("d.log");
    // Taken before the parse, because the option replaces the console that this pointer names.
    tagIConsole* before = VerboseConsole;
    Parse({"-debugoutput", log});
    EXPECT_NE(VerboseConsole, before);
    testing::internal::CaptureStdout();
    VerboseConsole->Output("Init Graphics\n");
    DebugConsole->Output("Process Chunk\n");
    OutputConsole->Output("author text\n");
    testing::internal::GetCapturedStdout();
    // The log is read while the consoles are still in use, so each write must have reached the
    // file when Output returns. The author text is absent because OutputConsole does not write to
    // this log.
    EXPECT_EQ(TempDir::Read(log), "Init Graphics\nProcess Chunk\n");
}

TEST_F(CommandLineTest, OutputOptionNamesTheOutputLogAndOutputDebugStringCopiesToStandardError)
{
    const std::string log = dir.file("o.log");
    Parse({"-output", log, "-outputdebugstring"});
    // Capturing starts after the parse, so the exact comparison below sees only what Output wrote.
    // Standard output is captured just to keep it out of the test's own report.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    OutputConsole->Output("hello\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "hello\n");
    EXPECT_EQ(TempDir::Read(log), "hello\n");
}
