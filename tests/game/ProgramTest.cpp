// Whole-program tests: the built quorvane, started as a player would start it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "support/ProcessTree.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

namespace fs = std::filesystem;

namespace {

const char* const kStartUpSteps[] = {
    "Create Error Form\n",
    "VantorLoadGame: ",
    "Reading File ",
    "Get Resolution\n",
    "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound..Physics.."
    "Gamepad..Buffers..Networking..Shaders..InitPushFunctions...\nPalvex..Fini\n",
    "Create Window\n",
    "Init Graphics\n",
    "IO Init\n",
    "Process Messages\n",
    "Splash!\n",
    "Start Frame\n",
    "Part Create Textures\n",
    "Debug Init Remote Interface\n",
    "VM Init\n",
    "Create Load Form\n",
    "Do The Work\n",
    "LoadGameData()\n",
    "PrepareGame()\n",
    "Extension_Prepare() \n",
    "Code_Constant_Prepare() \n",
    "Script_Prepare() \n",
    "TimeLine_Prepare() \n",
    "Object_Prepare() \n",
    "Room_Prepare() \n",
    "InitGraphics() \n",
    "Finished PrepareGame() \n",
    "Run_Start\n",
};

size_t Count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

void WriteScript(const std::string& file, const std::string& body)
{
    TempDir::Write(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
}

// A copy of the program in a folder of its own: the build writes the demo game beside the
// program itself, and these runs must find no game there.
std::string LoneProgram(const TempDir& folder)
{
    const std::string program = folder.file("quorvane");
    fs::copy_file(QV_PROGRAM_PATH, program, fs::copy_options::overwrite_existing);
    return program;
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() : run(LoneProgram(programFolder), home.path())
    {
        // No dialog program can be found unless a test plants one.
        run.SetEnv("PATH", bin.path());
        run.SetWorkingDirectory(work.path());
        TempDir::Write(work.file("game.win"), std::string("FORM\0\0\0\0", 8));
    }
    TempDir home, bin, work, programFolder;
    ProgramRun run;
};

}  // namespace

TEST_F(ProgramTest, DebugOutputTracesEveryStartUpStepInOrder)
{
    // The built-in groups register when the header is read.
    GameDataBuilder game;
    game.Header({});
    const std::vector<uint8_t> bytes = game.Build();
    game.Write(work.file("game.win"));
    const std::string log = work.file("debug.log");
    const ProgramResult r = run.Run({"-headless", "-game", work.file("game.win"), "-debugoutput", log});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string trace = TempDir::Read(log);
    size_t at = 0;
    for (const char* step : kStartUpSteps) {
        const size_t found = trace.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << trace;
        at = found + 1;
    }
    EXPECT_EQ(Count(trace, "HighScore.."), 1u);
    EXPECT_NE(trace.find("VantorLoadGame: " + work.file("game.win") + "\n"), std::string::npos);
    EXPECT_NE(trace.find("Loaded File " + work.file("game.win") + "(" + std::to_string(bytes.size()) + ")\nIFF wad found\n"),
              std::string::npos);
}

TEST_F(ProgramTest, WithoutDebugOutputTheTraceIsSilent)
{
    const ProgramResult r = run.Run({"-headless", "-game", work.file("game.win")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* step : kStartUpSteps) {
        EXPECT_EQ(r.out.find(step), std::string::npos) << step;
        EXPECT_EQ(r.err.find(step), std::string::npos) << step;
    }
}

TEST_F(ProgramTest, NoGameFileHeadlessEndsWithExitCodeOneAndNoMessage)
{
    const ProgramResult r = run.Run({"-headless"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(ProgramTest, NoGameFileAndNoDialogProgramEndsWithExitCodeOne)
{
    const ProgramResult r = run.Run({"-noaudio"});
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(ProgramTest, ACancelledFileDialogEndsWithExitCodeOne)
{
    const std::string asked = work.file("asked");
    WriteScript(bin.file("zenity"), ": > '" + asked + "'\nexit 1\n");
    const ProgramResult r = run.Run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(fs::exists(asked));
}

TEST_F(ProgramTest, TheFileDialogsChoiceIsTheGameThatRuns)
{
    WriteScript(bin.file("kdialog"), "echo '" + work.file("game.win") + "'\n");
    const std::string log = work.file("d.log");
    const ProgramResult r = run.Run({"-debugoutput", log});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string trace = TempDir::Read(log);
    EXPECT_NE(trace.find("VantorLoadGame: \nVantorLoadGame() - " + work.file("game.win") + "\n"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Run_Start\n"), std::string::npos);
}

TEST_F(ProgramTest, AGameFileThatCannotBeReadIsReportedAndEndsWithExitCodeOne)
{
    const ProgramResult r = run.Run({"-headless", "-game", work.file("missing.win")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("FAILED to load File " + work.file("missing.win") + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(work.file("missing.win") + ": No such file or directory\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Unable to find game!!: " + work.file("missing.win")), std::string::npos) << r.err;
}

TEST_F(ProgramTest, AGameFileThatIsThereButCannotBeReadSaysWhy)
{
    // A folder where the file should be: its reason is the system's, on a line of its own.
    fs::create_directory(work.file("folder.win"));
    const ProgramResult folder = run.Run({"-headless", "-game", work.file("folder.win")});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.out.find("FAILED to load File " + work.file("folder.win") + "\n" + work.file("folder.win") + ": Is a directory\n"),
              std::string::npos)
        << folder.out;
    // A file its reader may not read (a user other than root cannot).
    if (geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
    TempDir::Write(work.file("locked.win"), std::string("FORM\0\0\0\0", 8));
    chmod(work.file("locked.win").c_str(), 0);
    const ProgramResult locked = run.Run({"-headless", "-game", work.file("locked.win")});
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_NE(locked.out.find("FAILED to load File " + work.file("locked.win") + "\n" + work.file("locked.win") + ": Permission denied\n"),
              std::string::npos)
        << locked.out;
}

TEST_F(ProgramTest, ExitRunsASecondPassOnTheNamedGame)
{
    const std::string second = work.file("second \"quoted\" game.win");
    TempDir::Write(second, std::string("FORM\0\0\0\0", 8));
    const std::string log = work.file("d.log");
    const ProgramResult r = run.Run({"-headless", "-game", "game.win", "-exit", second, "-debugoutput", log});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string trace = TempDir::Read(log);
    EXPECT_EQ(Count(trace, "Create Error Form\n"), 2u) << trace;
    EXPECT_EQ(Count(trace, "Run_Start\n"), 2u);
    const size_t first = trace.find("VantorLoadGame: " + work.file("game.win") + "\n");
    const size_t then = trace.find("VantorLoadGame: " + second + "\n");
    ASSERT_NE(first, std::string::npos) << trace;
    ASSERT_NE(then, std::string::npos) << trace;
    EXPECT_LT(first, then);
}

// A copy of the program in a folder of its own, with data.win and "@" files beside it.
TEST_F(ProgramTest, DataWinBesideTheProgramIsTheDefaultAndItsAtFilesAreUnflattened)
{
    TempDir install;
    const std::string program = install.file("quorvane");
    fs::copy_file(QV_PROGRAM_PATH, program);
    TempDir::Write(install.file("data.win"), std::string("FORM\0\0\0\0", 8));
    TempDir::Write(install.file("music@title.ogg"), "ogg");
    TempDir::Write(work.file("notes@todo.txt"), "unrelated current folder");

    ProgramRun copy(program, home.path());
    copy.SetEnv("PATH", bin.path());
    copy.SetWorkingDirectory(work.path());
    const std::string log = work.file("d.log");
    const ProgramResult r = copy.Run({"-headless", "-debugoutput", log});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(TempDir::Read(log).find("VantorLoadGame: " + install.file("data.win") + "\n"), std::string::npos);
    EXPECT_EQ(TempDir::Read(install.file("music/title.ogg")), "ogg");
    EXPECT_TRUE(fs::exists(work.file("notes@todo.txt")));
    EXPECT_FALSE(fs::exists(work.file("notes")));

    // "-game" with a relative path overrides the default, made absolute against the current
    // folder.
    const ProgramResult r2 = copy.Run({"-headless", "-game", "game.win", "-debugoutput", log});
    EXPECT_EQ(r2.exitCode, 0);
    EXPECT_NE(TempDir::Read(log).find("VantorLoadGame: " + work.file("game.win") + "\n"), std::string::npos);
}

namespace {

// A game whose one global initialiser fails with a runtime error nobody catches.
void WriteFailingGame(const std::string& path)
{
    AsmNames names;
    GameDataBuilder game;
    game.Header({});
    game.Code({.name = "qvl_GlobalScript_init", .bytecode = Asm("push.e -1\nchkindex\nexit.i\n", names)});
    game.GlobalInitScripts({0});
    game.Write(path);
}

// No event runs at preparation: the current event is still the first one, 0 (create).
const std::string kUncaughtReport = "ERROR!!! :: " + std::string(92, '#') +
                                    "\nERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\n"
                                    "Array index must be positive\nat qvl_GlobalScript_init\n" +
                                    std::string(92, '#') + "\nqvl_GlobalScript_init (line -1)\n\n";

}  // namespace

TEST_F(ProgramTest, AnUncaughtRuntimeErrorIsReportedAndEndsTheProgramWithExitCodeOne)
{
    WriteFailingGame(work.file("game.win"));
    const ProgramResult r = run.Run({"-headless", "-game", work.file("game.win"), "-debugoutput", work.file("debug.log")});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(kUncaughtReport), std::string::npos) << r.out;
    // Nothing waited for a click: the report went to standard error as well.
    EXPECT_NE(r.err.find("Array index must be positive"), std::string::npos) << r.err;
    EXPECT_EQ(TempDir::Read(work.file("debug.log")).find("Run_Start\n"), std::string::npos);
}

TEST_F(ProgramTest, WithErrorsOffAndNoDisplayNothingBlocksEither)
{
    WriteFailingGame(work.file("game.win"));
    const ProgramResult r = run.Run({"-noerrors", "-game", work.file("game.win")});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(kUncaughtReport), std::string::npos) << r.out;
}

TEST_F(ProgramTest, OldExecRunsNoCodeSoNothingFails)
{
    WriteFailingGame(work.file("game.win"));
    const ProgramResult r = run.Run({"-headless", "-oldexec", "-game", work.file("game.win")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("ERROR!!!"), std::string::npos) << r.out;
}

// A run that cannot start its game has failed, and says so, after the usual shut-down.
TEST_F(ProgramTest, AGameThatCannotStartEndsWithExitCodeOneAfterTheShutDown)
{
    GameDataBuilder badConstant;
    badConstant.Header({});
    badConstant.Options({.constants = {{"9lives", "3"}}});
    struct Case {
        const char* what;
        std::string bytes;
        const char* said;  // on standard output or error
    } cases[] = {
        // The form claims more than the file holds.
        {"damaged", std::string("FORM\x10\0\0\0", 8), "Failed to load the game\n"},
        {"constants", [&] {
             const std::vector<uint8_t> b = badConstant.Build();
             return std::string(b.begin(), b.end());
         }(),
         "Failed to define the constants."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir::Write(work.file("game.win"), c.bytes);
        const std::string log = work.file("debug.log");
        const ProgramResult r = run.Run({"-headless", "-game", work.file("game.win"), "-debugoutput", log});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
        EXPECT_EQ(TempDir::Read(log).find("Run_Start\n"), std::string::npos);
        EXPECT_NE(r.out.find("Script_Free called\n"), std::string::npos) << "the shut-down ran";
    }
}

namespace {

class ProgramSignalTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

}  // namespace

// The load error's box on a real display: the process used to wait for a click however often it
// was asked to end.
TEST_P(ProgramSignalTest, ASignalClosesTheBoxOfARealDisplayAndEndsTheProgram)
{
    VirtualDisplay display;
    if (!display.Ok()) GTEST_SKIP() << "Xvfb cannot start here";
    run.SetEnv("SDL_VIDEODRIVER", "x11");
    run.SetEnv("DISPLAY", display.Name());
    // No session bus: libdbus would otherwise start one for the display.
    run.SetEnv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    bool boxWasUp = false;
    std::vector<std::pair<pid_t, int>> boxProcesses;
    const ProgramResult r = run.Run({"-game", work.file("missing.win")}, [&](pid_t pid) {
        boxWasUp = WaitUntil([&] { return MessageBoxIsUp(pid); }, 30000);
        boxProcesses = LiveDescendants(pid);
        kill(pid, GetParam());
    });
    ASSERT_TRUE(boxWasUp) << r.out << r.err;
    // The load failed, so the run still fails; but it ends.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Unable to find game!!: " + work.file("missing.win")), std::string::npos) << r.err;
    EXPECT_FALSE(boxProcesses.empty());
    for (const auto& [pid, depth] : boxProcesses)
        EXPECT_TRUE(WaitUntil([pid] { return ProcessIsGone(pid); }, 5000)) << "a box process is left: " << pid;
}

// The file dialog is a wait as well: a signal closes it, and with no game chosen the run ends as
// after a cancelled dialog.
TEST_P(ProgramSignalTest, ASignalClosesTheFileDialog)
{
    WriteScript(bin.file("zenity"), "exec /bin/sleep 600\n");
    std::vector<std::pair<pid_t, int>> dialog;
    const ProgramResult r = run.Run({}, [&](pid_t pid) {
        WaitUntil([&] { return ProcessCatches(pid, GetParam()) && !(dialog = LiveDescendants(pid)).empty(); }, 30000);
        kill(pid, GetParam());
    });
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    ASSERT_FALSE(dialog.empty());
    for (const auto& [pid, depth] : dialog) EXPECT_TRUE(WaitUntil([pid] { return ProcessIsGone(pid); }, 5000)) << pid;
}

// Once frames run, the signal lands in the frame loop; until then it may come after the game
// has ended by itself. Either way the run ends cleanly through its shut-down.
TEST_P(ProgramSignalTest, ASignalDuringARunEndsItThroughTheShutDownWithExitCodeZero)
{
    GameDataBuilder game;
    game.Header({});
    game.Write(work.file("game.win"));
    const std::string output = work.file("output.log");
    const ProgramResult r = run.Run({"-game", work.file("game.win"), "-output", output}, [&](pid_t pid) {
        // Sent once the program handles it; before that the signal would simply kill it.
        WaitUntil([&] { return ProcessCatches(pid, GetParam()) || ProcessIsGone(pid); }, 30000);
        kill(pid, GetParam());
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(TempDir::Read(output).find("Script_Free called\n"), std::string::npos) << "the shut-down ran";
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, ProgramSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

namespace {

// A game of one room whose one instance counts its steps in a global variable and calls
// game_end (with the exit code given, when there is one) in its 120th step.
void WriteCountingGame(const std::string& path, std::optional<int32_t> exitCode)
{
    AsmNames names;
    GameDataBuilder game;
    names.Function("game_end", 0);
    game.Header({.lastInstanceId = 100010, .windowWidth = 160, .windowHeight = 120, .roomOrder = {0}});
    game.Options({});
    const int32_t create = game.Code({.name = "qvl_Object_counter_Create_0", .bytecode = Asm("push.e 0\npop.v.i $n$ global\nexit.i\n", names)});
    const std::string end = exitCode ? "push.i " + std::to_string(*exitCode) + "\nconv.i.v\ncall.i game_end argc=1\n" : "call.i game_end argc=0\n";
    const int32_t step = game.Code({.name = "qvl_Object_counter_Step_0",
                                    .bytecode = Asm("push.v $n$ global\npush.e 1\nadd.i.v\npop.v.v $n$ global\n"
                                                    "push.v $n$ global\npush.e 120\nset.i.v ge\nbf done\n" +
                                                        end + "popz.v\ndone:\nexit.i\n",
                                                    names)});
    game.Objects({ObjectSpec{.name = "counter", .events = {{0, 0, create}, {3, 0, step}}}});
    RoomSpec room{.name = "rm_count", .width = 160, .height = 120};
    room.instances = {{.x = 10, .y = 10, .object = 0, .id = 100001}};
    game.Rooms({room});
    game.Functions({{"game_end", game.CallsTo(0)}});
    game.Variables({{"n", -5, 0, game.ReferencesTo(names.FindVariable("n"))}}, {.globals = 1, .instances = 0, .locals = 0});
    game.Write(path);
}

long FramesShownIn(const std::string& log)
{
    const std::string head = "DestroyWindow: ";
    const size_t at = log.find(head);
    return at == std::string::npos ? -1 : std::stol(log.substr(at + head.size()));
}

}  // namespace

TEST_F(ProgramTest, WithoutADisplayTheProgramSaysSoAndEndsWithExitCodeOne)
{
    // Nothing names a display or a video driver: SDL would fall back to a window nobody sees.
    WriteCountingGame(work.file("count.win"), std::nullopt);
    ProgramRun bare = run;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) bare.UnsetEnv(name);
    const std::string log = work.file("nodisplay.log");
    const ProgramResult r = bare.Run({"-game", work.file("count.win"), "-debugoutput", log});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const char* text = "no display found; set DISPLAY, or use -headless to run without a window\n";
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    EXPECT_NE(TempDir::Read(log).find(text), std::string::npos) << TempDir::Read(log);
    // The normal shut-down ran, and no frame did.
    EXPECT_EQ(FramesShownIn(TempDir::Read(log)), 0) << TempDir::Read(log);
    // -headless needs no display.
    const ProgramResult headless = bare.Run({"-headless", "-game", work.file("count.win")});
    EXPECT_EQ(headless.exitCode, 0) << headless.out << headless.err;
    EXPECT_EQ(headless.err.find("no display found"), std::string::npos) << headless.err;
}

TEST_F(ProgramTest, AGameStartsWithEveryRequiredHookInstalled)
{
    // The real start-up, on a window and without one: every library's installer has run by the
    // time the game's first room starts, whether or not graphics start, and the check after
    // start-up names any slot left empty.
    WriteCountingGame(work.file("count.win"), std::nullopt);
    for (const bool headless : {false, true}) {
        SCOPED_TRACE(headless ? "headless" : "on a window");
        const std::string log = work.file(headless ? "hooks-headless.log" : "hooks.log");
        std::vector<std::string> args{"-game", work.file("count.win"), "-debugoutput", log};
        if (headless) args.insert(args.begin(), "-headless");
        const ProgramResult r = run.Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::string text = TempDir::Read(log);
        ASSERT_NE(text.find("Run_Start"), std::string::npos) << text;
        EXPECT_EQ(text.find("Required hook not installed"), std::string::npos) << text;
    }
}

TEST_F(ProgramTest, AGameRunsItsFramesOffscreenAndEndsItselfWithGameEnd)
{
    struct Case {
        std::optional<int32_t> argument;
        int exitCode;
    } cases[] = {{std::nullopt, 0}, {3, 3}};
    for (const Case& c : cases) {
        WriteCountingGame(work.file("count.win"), c.argument);
        const std::string log = work.file("count.log");
        const ProgramResult r = run.Run({"-game", work.file("count.win"), "-debugoutput", log});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        // The 120th step ends the game; its frame is still shown.
        EXPECT_EQ(FramesShownIn(TempDir::Read(log)), 120) << TempDir::Read(log);
    }
    // With -headless no frame runs: the game never ends itself, and the process ends all the same.
    WriteCountingGame(work.file("count.win"), 3);
    const ProgramResult headless = run.Run({"-headless", "-game", work.file("count.win")});
    EXPECT_EQ(headless.exitCode, 0) << headless.out << headless.err;
}
