// The real quorvane with its input: "-record" writes one frame record per step, "-playback"
// plays a recording back (a damaged one too), and the gamepad table is set up with the window.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "support/InputRecordings.h"
#include "support/ProcessTree.h"
#include "support/ProgramRun.h"
#include "support/StepPrinterGame.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using recordings::kRecordSize;

class InputProgramTest : public ::testing::Test {
protected:
    InputProgramTest() : run(QV_PROGRAM_PATH, home.path())
    {
        run.SetEnv("PATH", bin.path());
        run.SetWorkingDirectory(work.path());
    }
    // A game with a room runs until it is told to end; one without ends after its first step.
    // The one with a room prints a line at each step, which the test waits for.
    void WriteGame(bool withRoom)
    {
        HeaderSpec header;
        header.windowWidth = 160;
        header.windowHeight = 120;
        if (withRoom) return WriteStepPrinterGame(work.file("game.win"), header);
        GameDataBuilder game;
        game.Header(header);
        game.Options({});
        game.Write(work.file("game.win"));
    }
    // A game whose one instance counts its steps in n. While "inject.txt" lies beside the game,
    // its step presses key A at step 3 and lets go of it at step 6 (the window hears of both
    // and the next step takes them in). The key-press and key-release events add the step to
    // s, each step the key is held adds 1; the 20th step ends the game with exit code s.
    void WriteKeyGame()
    {
        AsmNames names;
        GameDataBuilder game;
        names.Function("game_end", 0);
        names.Function("file_exists", 1);
        names.Function("keyboard_key_press", 2);
        names.Function("keyboard_key_release", 3);
        game.Header({.lastInstanceId = 100010, .windowWidth = 160, .windowHeight = 120, .roomOrder = {0}});
        game.Options({});
        const std::string addStep = "push.v $s$ global\npush.v $n$ global\nadd.v.v\npop.v.v $s$ global\nexit.i\n";
        const int32_t create = game.Code({.name = "qvl_Object_keys_Create_0",
                                          .bytecode = Asm("push.e 0\npop.v.i $n$ global\npush.e 0\npop.v.i $s$ global\nexit.i\n", names)});
        const int32_t step = game.Code(
            {.name = "qvl_Object_keys_Step_0",
             .bytecode = Asm("push.v $n$ global\npush.e 1\nadd.i.v\npop.v.v $n$ global\n"
                             "push.v $n$ global\npush.e 20\nset.i.v ge\nbf play\n"
                             "push.v $s$ global\ncall.i game_end argc=1\npopz.v\nexit.i\n"
                             "play:\npush.s \"inject.txt\"\nconv.s.v\ncall.i file_exists argc=1\nconv.v.b\nbf done\n"
                             "push.v $n$ global\npush.e 3\nset.i.v eq\nbf release\n"
                             "push.i 65\nconv.i.v\ncall.i keyboard_key_press argc=1\npopz.v\n"
                             "release:\npush.v $n$ global\npush.e 6\nset.i.v eq\nbf done\n"
                             "push.i 65\nconv.i.v\ncall.i keyboard_key_release argc=1\npopz.v\n"
                             "done:\nexit.i\n",
                             names)});
        const int32_t pressed = game.Code({.name = "qvl_Object_keys_KeyPress_65", .bytecode = Asm(addStep, names)});
        const int32_t released = game.Code({.name = "qvl_Object_keys_KeyRelease_65", .bytecode = Asm(addStep, names)});
        const int32_t held = game.Code({.name = "qvl_Object_keys_Keyboard_65",
                                        .bytecode = Asm("push.v $s$ global\npush.e 1\nadd.i.v\npop.v.v $s$ global\nexit.i\n", names)});
        game.Objects({ObjectSpec{.name = "keys", .events = {{0, 0, create}, {3, 0, step}, {9, 65, pressed}, {10, 65, released}, {5, 65, held}}}});
        RoomSpec room{.name = "rm_keys", .width = 160, .height = 120};
        room.instances = {{.x = 10, .y = 10, .object = 0, .id = 100001}};
        game.Rooms({room});
        std::vector<FunctionSpec> functions;
        for (int32_t f = 0; f < 4; ++f)
            functions.push_back({names.FunctionName(f), game.CallsTo(f)});
        game.Functions(functions);
        game.Variables({{"n", -5, 0, game.ReferencesTo(names.FindVariable("n"))}, {"s", -5, 1, game.ReferencesTo(names.FindVariable("s"))}},
                       {.globals = 2, .instances = 0, .locals = 0});
        game.SeedStrings(names.Strings());
        game.Write(work.file("game.win"));
    }
    // Runs the game; with a room it is let run for a while and then terminated.
    ProgramResult Play(std::vector<std::string> args, bool withRoom)
    {
        args.insert(args.begin(), {"-game", work.file("game.win"), "-output", work.file("output.log"), "-debugoutput", work.file("debug.log")});
        // The last run's logs would say at once that this one entered its main loop, and the
        // signal would come before it can take it.
        fs::remove(work.file("output.log"));
        fs::remove(work.file("debug.log"));
        if (!withRoom) return run.Run(args);
        return run.Run(args, [&](pid_t pid) {
            // The second step prints once the first frame was shown.
            WaitUntil([&] { return StepsShown(TempDir::Read(work.file("output.log"))) >= 2 || ProcessIsGone(pid); }, 60000);
            kill(pid, SIGTERM);
        });
    }
    static long FramesShown(const std::string& log)
    {
        const std::string head = "DestroyWindow: ";
        const size_t at = log.find(head);
        return at == std::string::npos ? -1 : std::stol(log.substr(at + head.size()));
    }
    TempDir home, bin, work;
    ProgramRun run;
};

TEST_F(InputProgramTest, AGameWithoutARoomRecordsItsOneStep)
{
    WriteGame(false);
    const std::string file = work.file("one.rec");
    const ProgramResult r = Play({"-record", file}, false);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(TempDir::Read(file).size(), kRecordSize);
}

TEST_F(InputProgramTest, ARunningGameRecordsARecordForEveryStepAndPlaysItBack)
{
    WriteGame(true);
    const std::string file = work.file("run.rec");
    const ProgramResult r = Play({"-record", file}, true);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string recording = TempDir::Read(file);
    const long frames = FramesShown(TempDir::Read(work.file("debug.log")));
    EXPECT_GE(frames, 1);
    EXPECT_EQ(recording.size() % kRecordSize, 0u);
    EXPECT_GE(static_cast<long>(recording.size() / kRecordSize), frames) << "every frame shown had its step";

    // Played back, the file is read and left as it is.
    const ProgramResult again = Play({"-playback", file}, true);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(TempDir::Read(file), recording);
}

TEST_F(InputProgramTest, ARecordedRunPlayedBackReachesTheSameEndState)
{
    WriteKeyGame();
    const std::string file = work.file("keys.rec");
    // Pressed in step 3, the key is taken in at step 4 (press, held), held at 5 and 6, let go
    // of in step 6 and released at 7. The key events come before the step event that counts,
    // so they see n one behind: 3 + 1 + 1 + 1 + 6.
    constexpr int kEndState = 12;
    TempDir::Write(work.file("inject.txt"), "");
    const ProgramResult recorded = Play({"-record", file}, false);
    EXPECT_EQ(recorded.exitCode, kEndState) << recorded.out << recorded.err;
    fs::remove(work.file("inject.txt"));
    const ProgramResult plain = Play({}, false);
    EXPECT_EQ(plain.exitCode, 0) << "without the file nobody presses the key\n" << plain.out << plain.err;
    const ProgramResult played = Play({"-playback", file}, false);
    EXPECT_EQ(played.exitCode, kEndState) << "the recording presses it\n" << played.out << played.err;
}

TEST_F(InputProgramTest, RecordingsWrittenByTheLayoutAndDamagedOnesPlayToTheEnd)
{
    WriteGame(true);
    for (const auto& [name, bytes] : recordings::SeedRecordings()) {
        const std::string file = work.file(name);
        TempDir::Write(file, bytes);
        const ProgramResult r = Play({"-playback", file}, true);
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.out << r.err;
        EXPECT_GE(FramesShown(TempDir::Read(work.file("debug.log"))), 1) << name;
        EXPECT_EQ(TempDir::Read(file), bytes) << name;
    }
}

TEST_F(InputProgramTest, WithBothOptionsTheGamePlaysBackAndRecordsNothing)
{
    WriteGame(false);
    const std::string play = work.file("play.rec"), record = work.file("record.rec");
    const std::string bytes = recordings::Recording(recordings::SamplePlay());
    TempDir::Write(play, bytes);
    const ProgramResult r = Play({"-record", record, "-playback", play}, false);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(TempDir::Read(play), bytes);
}

TEST_F(InputProgramTest, AFileThatCannotBeOpenedLeavesTheGameRunningWithoutIt)
{
    WriteGame(false);
    const ProgramResult r = Play({"-record", work.file("no/such/folder/x.rec")}, false);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const ProgramResult p = Play({"-playback", work.file("missing.rec")}, false);
    EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
}

TEST_F(InputProgramTest, TheGamepadTableComesWithTheWindow)
{
    WriteGame(false);
    ProgramResult r = Play({}, false);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(TempDir::Read(work.file("output.log")).find("Attempting to set gamepadcount to 12\n"), std::string::npos);
    r = Play({"-nodirectinput"}, false);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(TempDir::Read(work.file("output.log")).find("Attempting to set gamepadcount to 4\n"), std::string::npos);
}

}  // namespace
