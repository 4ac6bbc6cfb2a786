// The real quorvane with its window: a game of the test-game builder opens an SDL window of
// the header's size and caption on a GL 3.3 core context, presents frames until it is told
// to end, and shuts down cleanly.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "support/GameDataBuilder.h"
#include "support/ProcessTree.h"
#include "support/ProgramRun.h"
#include "support/StepPrinterGame.h"
#include "support/TempDir.h"

namespace {

class WindowProgramTest : public ::testing::Test {
protected:
    WindowProgramTest() : run(QV_PROGRAM_PATH, home.path())
    {
        run.SetEnv("PATH", bin.path());
        run.SetWorkingDirectory(work.path());
    }
    void WriteGame(const HeaderSpec& header)
    {
        GameDataBuilder game;
        game.Header(header);
        game.Options({.windowColour = 0x204080});
        game.Rooms({RoomSpec{.name = "rm_window"}});
        game.Write(work.file("game.win"));
    }
    // The frames the log says were shown when the window went; -1 when it does not say.
    static long FramesShown(const std::string& log)
    {
        const std::string head = "DestroyWindow: ";
        const size_t at = log.find(head);
        if (at == std::string::npos) return -1;
        size_t end = 0;
        const long frames = std::stol(log.substr(at + head.size()), &end);
        return log.compare(at + head.size() + end, 14, " frames shown\n") == 0 ? frames : -1;
    }
    TempDir home, bin, work;
    ProgramRun run;
};

}  // namespace

TEST_F(WindowProgramTest, AGameWithARoomOpensItsWindowAndPresentsFramesUntilItIsTerminated)
{
    WriteStepPrinterGame(work.file("game.win"), {.windowWidth = 320, .windowHeight = 200, .caption = "Window Test"},
                         {.windowColour = 0x204080});
    const std::string log = work.file("debug.log"), output = work.file("output.log");
    const ProgramResult r = run.Run({"-game", work.file("game.win"), "-debugoutput", log, "-output", output}, [&](pid_t pid) {
        // The third step prints once the first two frames were shown.
        WaitUntil([&] { return StepsShown(TempDir::Read(output)) >= 3 || ProcessIsGone(pid); }, 60000);
        kill(pid, SIGTERM);
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string trace = TempDir::Read(log);
    EXPECT_NE(trace.find("CreateWindowEx\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Game window 320 x 200, caption \"Window Test\"\n"), std::string::npos) << trace;
    // The software renderer's core context.
    EXPECT_NE(trace.find("DirectX11: Using warp device\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Failed to create mainwindow"), std::string::npos);
    EXPECT_GE(FramesShown(trace), 2) << trace;
    EXPECT_NE(TempDir::Read(output).find("Script_Free called\n"), std::string::npos) << "the shut-down ran";
}

TEST_F(WindowProgramTest, AGameWithoutARoomEndsAfterItsFirstFrameWithTheDefaultCaption)
{
    WriteGame({.windowWidth = 200, .windowHeight = 150});
    const std::string log = work.file("debug.log");
    const ProgramResult r = run.Run({"-game", work.file("game.win"), "-debugoutput", log});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string trace = TempDir::Read(log);
    EXPECT_NE(trace.find("Game window 200 x 150, caption \"Made with Quorvane: Vornel\"\n"), std::string::npos) << trace;
    EXPECT_EQ(FramesShown(trace), 1) << trace;
    // The steps of window creation, in order.
    const size_t adjust = trace.find("AdjustWindowRectEx\n"), registered = trace.find("RegisterClassEx\n"),
                 created = trace.find("CreateWindowEx\n");
    ASSERT_NE(adjust, std::string::npos);
    EXPECT_LT(adjust, registered);
    EXPECT_LT(registered, created);
    EXPECT_NE(r.out.find("Entering main loop.\n"), std::string::npos);
}
