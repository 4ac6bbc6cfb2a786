#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/CommandLine.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/Timing.h"
#include "support/TempDir.h"

namespace {

void Parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "quorvane");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    Game_ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

class CommandLineTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Console_ResetSwitches();
        Platform_SetHeadless(false);
        Timing_SetSleepMargin(10);
    }
    TempDir dir;
};

}  // namespace

TEST_F(CommandLineTest, DebugOutputMakesVerboseConsoleWriteLikeDebugConsole)
{
    const std::string log = dir.file("d.log");
    tagIConsole* before = VerboseConsole;
    Parse({"-debugoutput", log});
    EXPECT_NE(VerboseConsole, before);
    testing::internal::CaptureStdout();
    VerboseConsole->Output("Init Graphics\n");
    DebugConsole->Output("Process Chunk\n");
    OutputConsole->Output("author text\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(TempDir::Read(log), "Init Graphics\nProcess Chunk\n");
}

TEST_F(CommandLineTest, OutputOptionNamesTheOutputLog)
{
    const std::string log = dir.file("o.log");
    Parse({"-output", log});
    testing::internal::CaptureStdout();
    OutputConsole->Output("hello\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(TempDir::Read(log), "hello\n");
}

TEST_F(CommandLineTest, SwitchesAndValues)
{
    Parse({"-sleepmargin", "3", "-headless", "-outputdebugstring"});
    EXPECT_EQ(Timing_GetSleepMargin(), 3);
    EXPECT_TRUE(Platform_IsHeadless());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    DebugConsole->Output("x\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "x\n");
}

TEST_F(CommandLineTest, OptionsAreCaseSensitiveAndAFinalOptionWithoutValueIsIgnored)
{
    Parse({"-HEADLESS", "-SleepMargin", "4", "-sleepmargin"});
    EXPECT_FALSE(Platform_IsHeadless());
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
}
