// The real quorvane with its input: "-record" writes one frame record per step, "-playback"
// plays a recording back (a damaged one too), and the gamepad table is set up with the window.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "support/GameDataBuilder.h"
#include "support/InputRecordings.h"
#include "support/ProcessTree.h"
#include "support/ProgramRun.h"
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
    void WriteGame(bool withRoom)
    {
        GameDataBuilder game;
        HeaderSpec header;
        header.windowWidth = 160;
        header.windowHeight = 120;
        if (withRoom) header.roomOrder = {0};
        game.Header(header);
        game.Options({});
        game.Write(work.file("game.win"));
    }
    // Runs the game; with a room it is let run for a while and then terminated.
    ProgramResult Play(std::vector<std::string> args, bool withRoom)
    {
        args.insert(args.begin(), {"-game", work.file("game.win"), "-output", work.file("output.log"), "-debugoutput", work.file("debug.log")});
        if (!withRoom) return run.Run(args);
        return run.Run(args, [&](pid_t pid) {
            WaitUntil([&] { return TempDir::Read(work.file("output.log")).find("Entering main loop.\n") != std::string::npos || ProcessIsGone(pid); },
                      30000);
            WaitUntil([] { return false; }, 400);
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
