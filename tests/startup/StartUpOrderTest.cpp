// The start-up and shut-down order, seen through recording fakes of every neighbour.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/CommandLine.h"
#include "game/CrashDump.h"
#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/ProcessEntry.h"
#include "game/RunState.h"
#include "game/StartUp.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/Signals.h"
#include "startup/Fakes.h"
#include "support/EnvScope.h"
#include "support/GameDataBuilder.h"
#include "support/TempDir.h"
#include "value/Collector.h"

namespace {

using Calls = std::vector<std::string>;

// Fixture for tests that run the program inside the test process. Its globals therefore outlive
// each run: SetUp gives every test an empty call record and a small game file in a temporary
// directory, and TearDown puts the globals back for the next test. Most tests drive a run through
// RunProgram and then look at the record with Called, CountOf and Only; the first few call one
// start-up or shut-down routine directly.
class StartUpOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fakes_Reset();
        // The explicit length 8 keeps the four zero bytes; built from the literal alone, the
        // string would stop at "FORM". The file thus holds a tag and an empty length, with no
        // header chunk behind it.
        TempDir::Write(game, std::string("FORM\0\0\0\0", 8));
        // The window goes to the offscreen driver by choice: without a choice and without a
        // display the program ends at once.
        env.Set("SDL_VIDEODRIVER", "offscreen");
        env.Set("SDL_AUDIODRIVER", "dummy");
    }
    void TearDown() override
    {
        CrashDump_Uninstall();
        Platform_SetHeadless(false);
        // "-headless" switches the collector off.
        GC_Enabled = true;
        Console_ResetSwitches();
        g_CommandLine = CommandLineOptions{};
        // The debug server test sets this flag and the header's fields by hand, so both have to be
        // put back here or they would steer the runs of later tests.
        g_NewDebugger = false;
        GameHeader_Reset();
        Game_SetGameFile(nullptr);
        // A request survives the run that received it, so the next run in this process would see
        // it and end early.
        Signals_ClearTerminationRequest();
    }
    // One in-process run of the program; answers its exit code.
    int RunProgram(std::vector<std::string> args)
    {
        // Lives until QV_Main has returned, so the console texts land in the same record as the
        // calls and their relative order can be checked.
        ConsoleIntoCalls consoles;
        // The list is the test's own copy, so adding the program's name as argument 0 leaves the
        // caller's arguments alone.
        args.insert(args.begin(), "/opt/quorvane");
        std::vector<char*> argv;
        // These pointers lead into the strings of args. They are taken after the insertion, which
        // may move the strings, and args must stay unchanged until QV_Main returns.
        for (auto& a : args) argv.push_back(a.data());
        return QV_Main(static_cast<int>(argv.size()), argv.data());
    }
    static size_t CountOf(const std::string& call)
    {
        return static_cast<size_t>(std::count(Fakes().calls.begin(), Fakes().calls.end(), call));
    }
    static bool Called(const std::string& call) { return CountOf(call) != 0; }
    // The recorded calls that are in the given set, in their order.
    static Calls Only(const Calls& wanted)
    {
        // Repeats are kept, so comparing the result with the wanted list checks order and number
        // together. A record of A, X, B, A filtered by {A, B} gives A, B, A, which does not equal
        // {A, B}.
        Calls seen;
        for (const std::string& c : Fakes().calls)
            if (std::find(wanted.begin(), wanted.end(), c) != wanted.end()) seen.push_back(c);
        return seen;
    }
    TempDir dir;
    EnvScope env;
    // Built from dir, and members are initialised in the order of their declaration, so it has to
    // stay below dir.
    const std::string game = dir.file("game.win");
};

}  // namespace

TEST_F(StartUpOrderTest, ShutDownEndsTheSubsystemsInItsOrder)
{
    Game_Shutdown();
    // Compared with the whole record, so an additional call fails the test as surely as a missing
    // or moved one. Sequence_Shutdown is listed twice on purpose: it is called early and again
    // after FileBin_Shutdown.
    const Calls expected = {
        "Gesture_Shutdown", "Achievements_Shutdown", "Socket_FreeAll", "Steam_Shutdown", "Sequence_Shutdown",
        "Code_Constant_Free", "Code_Function_Free", "Grid_FreeAll", "Room_Shutdown", "Object_FreeEventLists",
        "Object_FreeAll", "Effect_Shutdown", "Sprite_Shutdown", "VertexFormat_Shutdown", "GR_D3D_Shutdown",
        "Background_Shutdown", "Texture_Shutdown", "Script_Free",
        // (the built-in variable registry: its own inline routine)
        "Font_Shutdown", "GR_Text_Shutdown",
        "Dialog_Shutdown", "Async_Shutdown", "FileBin_Shutdown", "Sequence_Shutdown", "Audio_Shutdown",
        "Path_FreeAll", "TimeLine_Init",  // with the game data
        "Profiler_Shutdown", "Graphics_Shutdown", "Buffer_Shutdown", "GC_Shutdown", "DS_Shutdown", "GC_CollectNow",
        "GC_Reset",
    };
    EXPECT_EQ(Fakes().calls, expected);
}

TEST_F(StartUpOrderTest, InitialisationPreparesTheSubsystemsInItsOrder)
{
    // No console scope is open here, so the record holds subsystem calls alone and can be compared
    // whole, without "log:" entries.
    EXPECT_TRUE(Game_Init());
    const Calls expected = {
        "IO_ClearPendingPointerTable", "GR_SetCirclePrecision(24)", "Code_Constant_Init", "GR_InitPrimitiveState",
        "Effect_Reset", "AppSurface_Reset", "Variable_BuiltIn_Init", "Path_InitTable", "Camera_RegisterBuiltins",
    };
    EXPECT_EQ(Fakes().calls, expected);
    Run_FreeGlobals();  // the pass's end, which releases the captions
}

TEST_F(StartUpOrderTest, TheBuiltInGroupsRegisterInOrderOnOneTraceLine)
{
    {
        // The inner block ends the redirection as soon as the registration is done, before the
        // record is compared.
        ConsoleIntoCalls consoles;
        InitQVLFunctions();
    }
    // Each group's name is logged before its registration calls. HighScore and Action are followed
    // directly by the next name, so they reach no fake, while Graphic, Buffers, Networking and
    // others make several calls. Only the final text carries a line break, which is what keeps the
    // trace on one line.
    const Calls expected = {
        "log:HighScore..", "log:Game..", "Game_RegisterBuiltins", "log:Math..", "Math_RegisterBuiltins",
        "log:Graphic..", "Graphics_RegisterBuiltins", "Sprite_RegisterBuiltins", "log:Action..", "log:File..", "File_RegisterBuiltins",
        "log:Resource..", "Resource_RegisterBuiltins", "log:Interaction..", "IO_RegisterBuiltins", "log:3D..",
        "GR3D_RegisterBuiltins", "log:Particle..", "Particle_RegisterBuiltins", "log:Misc..", "Misc_RegisterBuiltins",
        "log:DS..", "DS_RegisterBuiltins", "log:Sound..", "Audio_RegisterBuiltins", "log:Physics..",
        "Physics_RegisterBuiltins", "log:Gamepad..", "Gamepad_RegisterBuiltins", "log:Buffers..",
        "Buffer_RegisterBuiltins", "VertexBuffer_RegisterBuiltins", "log:Networking..", "Network_RegisterBuiltins",
        "Http_RegisterBuiltins", "BufferAsync_RegisterBuiltins",
        "log:Shaders..", "Shader_RegisterBuiltins", "VertexFormat_RegisterBuiltins", "Steam_RegisterBuiltins",
        "PushNotification_RegisterBuiltins", "log:Palvex..", "OS_RegisterBuiltins", "Layer_RegisterBuiltins",
        "log:Fini\n",
    };
    EXPECT_EQ(Fakes().calls, expected);
}

TEST_F(StartUpOrderTest, StartUpRunsItsStepsInOrderAndStartsTheGame)
{
    // A header, so that the pre-pass registers the built-in groups.
    GameDataBuilder data;
    data.Header({.displayName = ""});
    // Replaces the bare file SetUp wrote under the same name.
    data.Write(game);
    EXPECT_EQ(RunProgram({"-headless", "-game", game}), 0);
    // "log:Fini\n" ends the registration of the built-in groups; its place between the resolution
    // and the window shows that this happens in the pre-pass, before a window exists. The server's
    // fake does not open here, so only the attempt's first text is listed.
    const Calls expected = {
        "log:Create Error Form\n", "MemoryManagerMutex_Create", "log:VantorLoadGame: " + game + "\n",
        "log:Get Resolution\n", "log:Fini\n", "log:Create Window\n", "log:Init Graphics\n", "log:IO Init\n",
        "IO_Init", "log:Process Messages\n", "log:Splash!\n", "log:Start Frame\n", "Start_Frame",
        "log:Part Create Textures\n", "Particle_CreateTextures", "log:Debug Init Remote Interface\n",
        "Debug_InitRemoteInterface", "log:VM Init\n", "VM_Init", "out:Start debug server\n",
        "log:Create Load Form\n", "log:Do The Work\n", "log:LoadGameData()\n", "log:PrepareGame()\n",
        "log:Extension_Prepare() \n", "Extension_Prepare", "log:Code_Constant_Prepare() \n",
        "Code_Constant_Prepare", "log:Script_Prepare() \n", "Script_Prepare", "log:TimeLine_Prepare() \n",
        "TimeLine_Prepare", "log:Object_Prepare() \n", "Object_Prepare", "log:Room_Prepare() \n", "Room_Prepare",
        "Audio_Init", "Sequence_Prepare", "AudioGroup_Start", "log:InitGraphics() \n", "RenderStateManager::Push",
        "log:Finished PrepareGame() \n", "log:Run_Start\n", "Audio_PostSystemStatus", "IO_Shutdown", "Gesture_Shutdown",
    };
    // Other calls may stand between these, but each listed one must occur exactly once and in this
    // order, because no entry is listed twice.
    EXPECT_EQ(Only(expected), expected);
    // The shut-down's last step, then the per-game reset's collection; the collector's thread
    // ends last, so that the process exits with no thread of ours beside it.
    EXPECT_EQ(Calls(Fakes().calls.end() - 4, Fakes().calls.end()),
              (Calls{"GC_Reset", "AppSurface_Reset", "GC_CollectNow", "GC_StopThread"}));
}

TEST_F(StartUpOrderTest, EachFailingPreparationStepStopsWithItsOwnMessage)
{
    // One row names the step that answers 0, the text the user must see, and the next recorded
    // step in the order checked above. If Object_Prepare fails, for example, Room_Prepare must not
    // appear.
    struct Case {
        const char* step;
        const char* message;
        const char* notReached;
    } cases[] = {
        {"Extension_Prepare", "Failed to prepare extension packages.", "Code_Constant_Prepare"},
        {"Code_Constant_Prepare", "Failed to define the constants.", "Script_Prepare"},
        {"Script_Prepare", "Failed to compile the scripts.", "TimeLine_Prepare"},
        {"TimeLine_Prepare", "Failed to compile the actions in the time lines.", "Object_Prepare"},
        {"Object_Prepare", "Failed to compile the actions in the objects.", "Room_Prepare"},
        {"Sequence_Prepare", "Failed to prepare Sequences", "AudioGroup_Start"},
    };
    for (const Case& c : cases) {
        // Comes before the failing step is named, and for every row: otherwise Called would also
        // find the calls of earlier rows, and the GC_Reset check at the end would pass on an old
        // entry.
        Fakes_Reset();
        Fakes().failingStep = c.step;
        // The failure text goes to stderr. The test library holds one capture of a stream at a
        // time, so it is fetched right after the run, before the next row starts another.
        testing::internal::CaptureStderr();
        const int exitCode = RunProgram({"-headless", "-game", game});
        const std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_EQ(exitCode, 1) << c.step;  // a game that could not start is a failed run
        EXPECT_NE(shown.find(c.message), std::string::npos) << c.step << ": " << shown;
        EXPECT_FALSE(Called(c.notReached)) << c.step;
        EXPECT_FALSE(Called("log:Finished PrepareGame() \n")) << c.step;
        EXPECT_FALSE(Called("log:Run_Start\n")) << c.step;
        EXPECT_FALSE(Called("Audio_PostSystemStatus")) << c.step;
        EXPECT_TRUE(Called("GC_Reset")) << c.step;  // the pass still shuts down
    }
}

TEST_F(StartUpOrderTest, StepsWhoseResultIsNotTestedDoNotStopThePreparation)
{
    // These answer 0 just as in the test above, yet the run must reach Run_Start and exit with 0.
    // Making one of them stop the preparation would change what games can start, for instance on a
    // machine where Audio_Init fails.
    for (const char* step : {"Room_Prepare", "Audio_Init", "AudioGroup_Start"}) {
        Fakes_Reset();
        Fakes().failingStep = step;
        EXPECT_EQ(RunProgram({"-headless", "-game", game}), 0) << step;
        EXPECT_TRUE(Called("log:Run_Start\n")) << step;
    }
}

TEST_F(StartUpOrderTest, TheDebugServerStartsUnlessTheHeaderDisablesIt)
{
    // The rows pin down this rule: a header that disables the debugger wins over everything;
    // otherwise the server starts, unless "-debug" is given with neither the new debugger nor the
    // newer format. The field opens then selects the ending, a socket and a running server or a
    // failure text and a clean-up. It is true in the rows expecting no calls, so their silence
    // cannot come from a failed opening.
    struct Case {
        bool disabled;
        bool debugOption;
        bool newDebugger;
        bool newerFormat;
        bool opens;
        Calls expected;
    } cases[] = {
        {true, false, false, false, true, {}},
        {true, true, true, true, true, {}},
        {false, false, false, false, false,
         {"out:Start debug server\n", "Debug_CreateServer", "out:[DbgServer]Failed\n", "Debug_DestroyServer"}},
        {false, false, false, false, true,
         {"out:Start debug server\n", "Debug_CreateServer", "DebuggerCreateIPSocket", "Debug_SetServerRunning"}},
        {false, true, false, false, true, {}},
        {false, true, true, false, true,
         {"out:Start debug server\n", "Debug_CreateServer", "DebuggerCreateIPSocket", "Debug_SetServerRunning"}},
        {false, true, false, true, true,
         {"out:Start debug server\n", "Debug_CreateServer", "DebuggerCreateIPSocket", "Debug_SetServerRunning"}},
    };
    const Calls watched = {"out:Start debug server\n", "Debug_CreateServer", "out:[DbgServer]Failed\n",
                           "Debug_DestroyServer", "DebuggerCreateIPSocket", "Debug_SetServerRunning"};
    // Numbers the rows from 0 for the failure text, since they carry no label.
    int n = 0;
    for (const Case& c : cases) {
        Fakes_Reset();
        Fakes().serverOpens = c.opens;
        // Set by hand because SetUp's game file has no header to supply them. All three flags are
        // written for every row, so none carries over from the row before.
        g_GameHeader.debuggerDisabled = c.disabled;
        g_GameHeader.newerFormat = c.newerFormat;
        g_NewDebugger = c.newDebugger;
        std::vector<std::string> args{"-headless"};
        if (c.debugOption) args.push_back("-debug");  // before any game file is known
        args.insert(args.end(), {"-game", game});
        RunProgram(args);
        EXPECT_EQ(Only(watched), c.expected) << "case " << n;
        ++n;
    }
}

TEST_F(StartUpOrderTest, SpineErrorsOfTheLoadAreRaisedAsOneRuntimeError)
{
    Fakes().spineErrors = 2;
    Fakes().spineLast = "bad atlas";
    RunProgram({"-headless", "-game", game});
    // Two Spine errors must give one runtime error. ASSERT ends the test here when there is none,
    // since the next check reads element 0.
    ASSERT_EQ(Fakes().errors.size(), 1u);
    EXPECT_EQ(Fakes().errors[0],
              "Spine Errors Detected: 2 errors found - last error:\nbad atlas\n see console output for further errors");
}

TEST_F(StartUpOrderTest, HeadlessRunsNoFrameLoop)
{
    RunProgram({"-headless", "-game", game});
    // This call serves as the mark of a frame: the count equals the number of frames run.
    EXPECT_EQ(CountOf("IO_CopyPendingPointerTable"), 0u);

    Fakes_Reset();
    // The flag belongs to the process, so without this the first run's "-headless" would hold for
    // the second as well.
    Platform_SetHeadless(false);
    // Not headless: the loop runs while the game runs (here one frame: with no room to play,
    // the frame ends the game).
    RunProgram({"-game", game});
    EXPECT_EQ(CountOf("IO_CopyPendingPointerTable"), 1u);
}

TEST_F(StartUpOrderTest, ExitRunsASecondPassWithTheRebuiltCommandLineAndFreshState)
{
    // The blank and the quotes test the rebuilding of the command line: the name must survive
    // being joined into one line and split again.
    const std::string second = dir.file("b \"c\".win");
    TempDir::Write(second, std::string("FORM\0\0\0\0", 8));
    EXPECT_EQ(RunProgram({"-headless", "-noaudio", "-game", game, "-exit", second}), 0);
    // One snapshot for each pass. The second has "-game" as parameter 0, because the rebuilt line
    // does not begin with the program's name, and its audio is on, because "-noaudio" is not
    // carried over.
    const std::vector<std::string> expected = {
        "game=" + game + " p0=/opt/quorvane audio=off health=Health:  score=0 name= prefix=",
        "game=" + second + " p0=-game audio=on health=Health:  score=0 name= prefix=",
    };
    EXPECT_EQ(Fakes().ioInitSnapshots, expected);
    EXPECT_EQ(CountOf("GC_Reset"), 2u);
    EXPECT_EQ(Game_GetGameFile(), nullptr);
    // A name left here would ask for yet another pass.
    EXPECT_EQ(g_CommandLine.exitFile, "");
}

TEST_F(StartUpOrderTest, ATerminationRequestEndsThePassThroughItsNormalShutDown)
{
    // The named fake raises SIGTERM while its call is recorded. IO_Init and
    // Debug_InitRemoteInterface come before "Do The Work", so the game must not start;
    // Audio_PostSystemStatus comes after Run_Start, so both texts are logged but still no frame
    // may run.
    struct Case {
        const char* terminateAt;
        bool gameStarts;  // the request came after "Do The Work" began
    } cases[] = {
        {"IO_Init", false},
        {"Debug_InitRemoteInterface", false},
        {"Audio_PostSystemStatus", true},
    };
    for (const Case& c : cases) {
        Fakes_Reset();
        // The request is still set when a run returns, as checked below, so each row has to begin
        // by clearing it.
        Signals_ClearTerminationRequest();
        Fakes().terminateAt = c.terminateAt;
        const std::string second = dir.file("second.win");
        TempDir::Write(second, std::string("FORM\0\0\0\0", 8));
        // Not headless, so a frame would run if the request were missed.
        EXPECT_EQ(RunProgram({"-game", game, "-exit", second}), 0) << c.terminateAt;
        EXPECT_TRUE(Signals_TerminationRequested()) << c.terminateAt;
        EXPECT_EQ(Called("log:Do The Work\n"), c.gameStarts) << c.terminateAt;
        EXPECT_EQ(Called("log:Run_Start\n"), c.gameStarts) << c.terminateAt;
        EXPECT_EQ(CountOf("IO_CopyPendingPointerTable"), 0u) << c.terminateAt << ": no frame runs";
        EXPECT_TRUE(Called("IO_Shutdown")) << c.terminateAt;
        // One shut-down, and no second pass for "-exit".
        EXPECT_EQ(CountOf("GC_Reset"), 1u) << c.terminateAt;
        // This text is logged at the start of a pass, so a count of one means no second pass even
        // began.
        EXPECT_EQ(CountOf("log:Create Error Form\n"), 1u) << c.terminateAt;
    }
}

TEST_F(StartUpOrderTest, ATerminationRequestKeepsTheFailureOfAnEarlierStep)
{
    // The same step fails and raises the signal. A terminated run normally answers 0, as in the
    // test above, but here the failure must win: exit code 1, its message shown, and the shut-down
    // still done.
    Fakes().failingStep = "Script_Prepare";
    Fakes().terminateAt = "Script_Prepare";
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunProgram({"-headless", "-game", game}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to compile the scripts."), std::string::npos);
    EXPECT_TRUE(Called("GC_Reset"));
}
