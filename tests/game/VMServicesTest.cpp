// What the game gives the interpreter: a fatal error stops the game through the room-change
// code, and the unhandled path ends the process with its exit code.
#include <gtest/gtest.h>

#include <string>

#include "game/ProcessEntry.h"
#include "game/RunState.h"
#include "game/VMServices.h"
#include "platform/Platform.h"
#include "support/ConsoleCapture.h"
#include "support/EventQueue.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptException.h"

namespace {

class VMServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Game_InstallVMServices();
        Platform_SetHeadless(true);
        Code_ResetErrorState();
        RoomChangeCode = -1;
    }
    void TearDown() override
    {
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        Platform_SetHeadless(false);
        Code_ResetErrorState();
        RoomChangeCode = -1;
        // A shown error posts a quit, which would end the next test's run.
        EventQueue_Flush();
    }
};

TEST_F(VMServicesTest, AShownErrorSetsTheStopAfterErrorRoomChange)
{
    ConsoleCapture console(OutputConsole);
    testing::internal::CaptureStderr();
    Code_ShowError("the game stops");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(RoomChangeCode, -400);
    EXPECT_EQ(console.Text(), "ERROR!!! :: the game stops\n");
}

TEST_F(VMServicesTest, AnUncaughtExceptionEndsTheProcessWithExitCode1)
{
    EXPECT_EXIT(
        {
            RValue thrown;
            RValue_InitString(&thrown, "thrown text");
            VM_HandleUnhandledException(KXQVLException(thrown));
        },
        ::testing::ExitedWithCode(1), "thrown text");
}

}  // namespace
