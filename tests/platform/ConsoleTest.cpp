/*
 * Checks where the texts of DebugConsole, OutputConsole and VerboseConsole end up: standard
 * output, a log file, the debugger hook or standard error. Each test sets the global switches
 * first, then writes inside a captured call and compares the capture, the log or the hook's text
 * with what is expected.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Console.h"
#include "support/TempDir.h"

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    // The switches outlive a test, so they are reset on both sides of it. The reset in TearDown
    // also runs before dir is destroyed, while the log file's folder still exists.
    void SetUp() override { Console_ResetSwitches(); }
    void TearDown() override { Console_ResetSwitches(); }

    // Runs fn with standard output captured and answers what reached it.
    template <typename F>
    static std::string Stdout(F fn)
    {
        testing::internal::CaptureStdout();
        fn();
        return testing::internal::GetCapturedStdout();
    }
    TempDir dir;
};

// The hook is a plain function without a context argument, so it collects into a global. The text
// piles up across tests; clear it before relying on it.
std::string g_copied;
void CopyHook(const char* text) { g_copied += text; }

}  // namespace

TEST_F(ConsoleTest, WithoutOptionsTextsReachStdoutOnlyAndVerboseIsDiscarded)
{
    const std::string out = Stdout([] {
        DebugConsole->Output("debug %d\n", 1);
        OutputConsole->Output("output %s\n", "two");
        VerboseConsole->Output("verbose\n");
    });
    EXPECT_EQ(out, "debug 1\noutput two\n");
}

TEST_F(ConsoleTest, DebugOutputFileTakesDebugAndVerboseTextsOnly)
{
    const std::string log = dir.file("debug.log");
    Console_SetDebugLogFile(log.c_str());
    const std::string out = Stdout([] {
        DebugConsole->Output("engine\n");
        VerboseConsole->Output("Create Window\n");
        OutputConsole->Output("author\n");
    });
    EXPECT_EQ(TempDir::Read(log), "engine\nCreate Window\n");
    // The verbose text shows up here although the test above saw it discarded: setting a debug log
    // file also lets it through to standard output.
    EXPECT_EQ(out, "engine\nCreate Window\nauthor\n");
}

TEST_F(ConsoleTest, OutputFileTakesOutputTextsOnlyAndIsAppendedTo)
{
    const std::string log = dir.file("out.log");
    {
        // Existing content, closed before the console gets the path, shows that the log is
        // appended to.
        FILE* f = std::fopen(log.c_str(), "w");
        std::fputs("earlier run\n", f);
        std::fclose(f);
    }
    Console_SetOutputLogFile(log.c_str());
    Stdout([] {
        OutputConsole->Output("first\n");
        DebugConsole->Output("not here\n");
        OutputConsole->Output("second\n");
    });
    EXPECT_EQ(TempDir::Read(log), "earlier run\nfirst\nsecond\n");
}

TEST_F(ConsoleTest, LongTextsAreCutAt4095ExceptOnStdoutForOlderData)
{
    const std::string log = dir.file("debug.log");
    Console_SetDebugLogFile(log.c_str());
    Console_SetDebuggerCopyHook(&CopyHook);
    Console_SetDebuggerCopy(true);
    g_copied.clear();
    const std::string big(5000, 'x');

    const std::string olderOut = Stdout([&] { DebugConsole->Output("%s", big.c_str()); });
    EXPECT_EQ(olderOut.size(), 5000u) << "older data: stdout gets the text as formatted";
    EXPECT_EQ(TempDir::Read(log).size(), 4095u);
    EXPECT_EQ(g_copied.size(), 4095u);

    Console_SetNewerFormat(true);
    const std::string newerOut = Stdout([&] { DebugConsole->Output("%s", big.c_str()); });
    EXPECT_EQ(newerOut.size(), 4095u) << "newer data: stdout gets the cut text";
}

TEST_F(ConsoleTest, NewerFormatNormalisesLineEndsOnStdoutOnly)
{
    const std::string log = dir.file("out.log");
    Console_SetOutputLogFile(log.c_str());
    Console_SetNewerFormat(true);
    // Both two-character line ends become one LF, while the lone CR before d stays.
    const std::string out = Stdout([] { OutputConsole->Output("a\r\nb\n\rc\rd"); });
    EXPECT_EQ(out, "a\nb\nc\rd");
    EXPECT_EQ(TempDir::Read(log), "a\r\nb\n\rc\rd") << "the log file gets the text as it is";

    Console_SetNewerFormat(false);
    EXPECT_EQ(Stdout([] { OutputConsole->Output("a\r\nb"); }), "a\r\nb") << "older data is not normalised";
}

TEST_F(ConsoleTest, PercentSignsLeftAfterFormattingReachTheLogUnchanged)
{
    const std::string log = dir.file("out.log");
    Console_SetOutputLogFile(log.c_str());
    // The signs arrive through %s. Using the finished text as a format again would look for
    // arguments that do not exist.
    Stdout([] { OutputConsole->Output("%s\n", "100% %d %s"); });
    EXPECT_EQ(TempDir::Read(log), "100% %d %s\n");
}

TEST_F(ConsoleTest, UnopenableLogFileIsSkippedAndOtherDestinationsServed)
{
    Console_SetOutputLogFile(dir.file("no/such/folder/out.log").c_str());
    EXPECT_EQ(Stdout([] { OutputConsole->Output("still shown\n"); }), "still shown\n");
}

TEST_F(ConsoleTest, NullFormatWritesNothing)
{
    // The argument list is null too, so the call must give up before it reads any argument.
    EXPECT_EQ(Stdout([] { DebugConsole->OutputV(nullptr, nullptr); }), "");
}

TEST_F(ConsoleTest, DebuggerCopyOnlyWhenSwitchedOnAndHooked)
{
    g_copied.clear();
    Stdout([] { DebugConsole->Output("no switch\n"); });
    Console_SetDebuggerCopy(true);
    Stdout([] { DebugConsole->Output("no hook yet\n"); });
    Console_SetDebuggerCopyHook(&CopyHook);
    Stdout([] { OutputConsole->Output("copied\n"); });
    // The two earlier texts are lost, not kept for later, and a text of OutputConsole is copied
    // like a debug text.
    EXPECT_EQ(g_copied, "copied\n");
}

TEST_F(ConsoleTest, SystemDebuggerSwitchSendsTextToStderr)
{
    Console_SetSystemDebugger(true);
    // The two streams are captured independently, so this capture can enclose the one in Stdout.
    testing::internal::CaptureStderr();
    Stdout([] { DebugConsole->Output("to debugger\n"); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to debugger\n");
}
