/*
 * Checks what the message box calls do when no box can open, so the tests need neither a display
 * nor a person to click. The fixture selects a windowless SDL driver, installs a counting hook and
 * sets a caption. The tests then compare the returned answer, the text captured from standard
 * error and, in places, the hook count. That count tells the routes apart: headless mode leaves it
 * alone, while a windowless driver raises it.
 */
#include <gtest/gtest.h>

#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "support/EnvScope.h"

#include <SDL.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

int g_prepareCalls = 0;
void CountPrepare() { ++g_prepareCalls; }

// Nothing here may open a real box: either headless mode or a windowless video driver.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SDL reads this variable when its video subsystem starts, so it has to be in place before
        // a test makes its first box call.
        env_.Set("SDL_VIDEODRIVER", "dummy");
        g_prepareCalls = 0;
        MessageBox_SetPrepareForDialogHook(CountPrepare);
        MessageBox_SetCaption("My Game");
    }
    void TearDown() override
    {
        // These settings live outside the fixture object, so anything left behind would reach the
        // next test in the same process.
        Platform_SetHeadless(false);
        MessageBox_SetPrepareForDialogHook(nullptr);
        MessageBox_SetCaption(nullptr);
    }

    // Runs a call and answers what it wrote to standard error.
    template <typename F>
    std::string StandardErrorOf(F call)
    {
        ::testing::internal::CaptureStderr();
        // The capture is process-wide and googletest allows one at a time, so the call must not
        // start another.
        call();
        return ::testing::internal::GetCapturedStderr();
    }

    EnvScope env_;
};

TEST_F(MessageBoxTest, HeadlessWritesTheTextUnderTheCaptionAndAnswersOK)
{
    Platform_SetHeadless(true);
    int answer = 0;
    std::string written = StandardErrorOf([&] { answer = Base_ShowMessage("Something happened"); });
    EXPECT_EQ(answer, kMessageBoxOK);
    EXPECT_EQ(written, "My Game: Something happened\n");
    EXPECT_EQ(g_prepareCalls, 0) << "no dialog is coming";
}

TEST_F(MessageBoxTest, WindowlessDriverCountsAsNoDisplay)
{
    int answer = 0;
    std::string written = StandardErrorOf([&] { answer = Base_ShowMessage("line one\nline two\n"); });
    EXPECT_EQ(answer, kMessageBoxOK);
    EXPECT_EQ(written, "My Game: line one\nline two\n") << "a text's own line end is not doubled";
    EXPECT_EQ(g_prepareCalls, 1);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the video subsystem is put back as it was";

    env_.Set("SDL_VIDEODRIVER", "offscreen");
    written = StandardErrorOf([&] { answer = Base_ShowMessage("again"); });
    EXPECT_EQ(answer, kMessageBoxOK);
    EXPECT_EQ(written, "My Game: again\n");
}

TEST_F(MessageBoxTest, BoxesWithButtonsAnswerMinusOneWhenNoneCanOpen)
{
    const MessageBoxButton buttons[] = {{1, "Abort"}, {1063, "Copy"}};
    EXPECT_FALSE(MessageBox_CanShow());
    EXPECT_EQ(MessageBox_ShowButtons("text", "Code Error", buttons, 2), -1);
    // One run for two calls: asking whether a box can show and then trying to show one must not
    // prepare twice.
    EXPECT_EQ(g_prepareCalls, 1);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    Platform_SetHeadless(true);
    EXPECT_EQ(MessageBox_ShowButtons("text", "Code Error", buttons, 2), -1);
    EXPECT_EQ(g_prepareCalls, 1) << "no dialog is coming";
    EXPECT_EQ(MessageBox_ShowButtons("text", "Code Error", nullptr, 0), -1);
    // Without a running video layer there is no clipboard to fill.
    EXPECT_FALSE(MessageBox_SetClipboardText("copied"));
}

TEST_F(MessageBoxTest, NoReachableDisplayFallsBackToStandardError)
{
    // With no display named, the x11 driver cannot start at all, whereas the dummy driver starts
    // but has no windows.
    env_.Set("SDL_VIDEODRIVER", "x11");
    env_.Set("DISPLAY", nullptr);
    env_.Set("WAYLAND_DISPLAY", nullptr);
    int answer = 0;
    std::string written = StandardErrorOf([&] { answer = Base_ShowMessage("no screen"); });
    EXPECT_EQ(answer, kMessageBoxOK);
    EXPECT_EQ(written, "My Game: no screen\n");
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(MessageBoxTest, TitledBoxAndEmptyCaptions)
{
    Platform_SetHeadless(true);
    EXPECT_EQ(StandardErrorOf([] { Base_ShowMessageTitled("Out of Memory!", "Fatal Memory Error"); }),
              "Fatal Memory Error: Out of Memory!\n");
    // An empty caption drops the ": " separator too.
    MessageBox_SetCaption("");
    EXPECT_EQ(StandardErrorOf([] { Base_ShowMessage("bare"); }), "bare\n");
    MessageBox_SetCaption("Changed");
    EXPECT_EQ(StandardErrorOf([] { Base_ShowMessage("x"); }), "Changed: x\n");
    int answer = 0;
    // The caption is still "Changed" here, so a null title prints no prefix instead of falling
    // back to it.
    EXPECT_EQ(StandardErrorOf([&] { answer = Base_ShowMessageTitled(nullptr, nullptr); }), "\n");
    EXPECT_EQ(answer, kMessageBoxOK);
}

}  // namespace
