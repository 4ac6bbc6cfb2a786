#include "game/MainLoop.h"

#include "audio/Audio.h"
#include "debug/Debugger.h"
#include "game/DebugOverlay.h"
#include "game/FrameStep.h"
#include "game/GameHeader.h"
#include "game/GameRun.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "gfx/GraphicsFrame.h"
#include "input/Input.h"
#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/Numeric.h"
#include "platform/Timing.h"
#include "render/WindowState.h"
#include "value/RoomServices.h"
#include "value/Arguments.h"
#include "vm/ScriptException.h"

namespace {

// Room-change codes besides room indices.
constexpr int32_t kNoRoomChange = -1;
constexpr int32_t kEndGame = -100;
constexpr int32_t kRestartGame = -200;
constexpr int32_t kStopAfterError = -400;

constexpr float kMicroseconds = 1000000.0f;

MainLoopTiming g_timing;

void RealSleep(int64_t microseconds) { Timing_Sleep(microseconds); }
const MainLoopServices kRealServices{Timing_Time, RealSleep};
MainLoopServices g_services = kRealServices;
const HookTable kMainLoopServices("MainLoopServices", {
    HookSlot{"now", [] { return g_services.now != kRealServices.now; }, "tests run the loop on a clock of their own; the real clock by default"},
    HookSlot{"sleep", [] { return g_services.sleep != kRealServices.sleep; }, "tests skip the frame waits; the real sleep by default"},
});

// The frame rate to keep this iteration; false when it comes from no known rate (a
// newer-format game whose frame timer has no target), which takes no wait at all.
bool DecideTarget(int32_t* target)
{
    if (g_GameHeader.newerFormat) {
        g_FrameTimer.Tick();
        if (g_FrameTimer.targetFPS > 0.0) {
            *target = Numeric_TruncToInt32(g_FrameTimer.GetFPS());
            return true;
        }
        *target = 60;
        return false;
    }
    CRoom* room = Room_Current();
    if (room == nullptr) {
        *target = 60;
        return true;
    }
    int32_t speed = Room_GetSpeed(room);
    if (speed < 1) {
        speed = 1;
        Room_SetSpeed(room, speed);
    }
    *target = speed;
    return true;
}

int64_t SleepTime(int32_t target, int64_t elapsed)
{
    float sleep = kMicroseconds / static_cast<float>(target) - static_cast<float>(elapsed);
    if (!(sleep > 0.0f)) sleep = 0.0f;
    if (sleep > kMicroseconds) sleep = kMicroseconds;
    return static_cast<int64_t>(sleep);
}

// When the display's refresh rate is close to a small whole multiple of the target, the
// frame is paced by that many vertical blanks instead of by sleeping. An unknown refresh
// rate (0) gives no multiple: a frame is never paced by zero blanks.
void ApplyVerticalSyncRule(int32_t target, bool knownRate)
{
    FramePacing& p = g_FramePacing;
    if (p.sleepTiming || p.vsyncTimingUnavailable) return;
    p.presentInterval = p.verticalSync ? 1 : 0;
    if (!knownRate || target <= 0) return;
    const float ratio = p.refreshRate / static_cast<float>(target);
    const int32_t whole = Numeric_TruncToInt32(ratio);
    const int32_t n = ratio - static_cast<float>(whole) > 0.5f ? whole + 1 : whole;
    const float off = ratio - static_cast<float>(n);
    if (n >= 1 && n < 5 && off < 0.1f && off > -0.1f) {
        g_timing.sleepTime = 0;
        if (n > p.presentInterval) p.presentInterval = n;
    }
}

void CountFrame(int64_t now)
{
    MainLoopTiming& t = g_timing;
    if (now < t.secondStart) t.secondStart = now;
    if (now / 1000000 > t.secondStart / 1000000) {
        t.fps = t.framesThisSecond;
        t.secondStart = now;
        t.framesThisSecond = 0;
    }
    ++t.framesThisSecond;
}

// A window change waits its frames out; at 1 the display is reset.
void WorkDisplayResetCountdown()
{
    int32_t& countdown = g_FramePacing.displayResetCountdown;
    if (countdown > 1) {
        Graphics_ApplyWindowRect();
        --countdown;
    } else if (countdown == 1) {
        Graphics_ResetDisplay();
        countdown = 0;
    }
}

// False when the iteration ends here (the game ends or stops).
bool CarryOutRoomChange()
{
    const int32_t code = RoomChangeCode;
    switch (code) {
    case kNoRoomChange: return true;
    case kEndGame:
    case kStopAfterError:
        g_RunState.running = false;
        return false;
    case kRestartGame:
        Run_GameEnd();
        Gamepad_SendDiscoveredEvents();
        // The debugger that ordered the restart lifted its breakpoints for the game's end.
        Debug_RearmAfterRestart();
        Run_StartGame();
        return true;
    default:
        SwitchRoom(code);
        return true;
    }
}

void Iterate()
{
    Code_TempStringReset();
    Profiler::BeginFrame();
    MainLoopTiming& t = g_timing;
    FramePacing& p = g_FramePacing;
    int64_t now = g_services.now();
    if (now < t.lastFrameTime) t.lastFrameTime = now;
    int32_t target = 60;
    const bool knownRate = DecideTarget(&target);
    p.targetFrameRate = target;
    const int64_t elapsed = now - t.lastFrameTime;
    const bool timerWithoutTarget = g_GameHeader.newerFormat && !knownRate;
    t.sleepTime = timerWithoutTarget ? 0 : SleepTime(target, elapsed);
    if (p.frameLimit) {
        ApplyVerticalSyncRule(target, knownRate);
        DebugOverlay_BeginTiming(0xFF804040u, "TimingWait");
        {
            const ProfilerScope sync(ProfilerEngineSection::RoomSpeedSync);
            g_services.sleep(t.sleepTime);
        }
        DebugOverlay_EndTiming();
    }
    // The wait serves the window's events: the window may have been closed meanwhile.
    if (!g_RunState.running) {
        Profiler::EndFrame();
        return;
    }
    {
        const ProfilerScope process(ProfilerEngineSection::MainloopProcess);
        now = g_services.now();
        t.lastFrameTime = now;
        CountFrame(now);
        {
            const ProfilerScope sound(ProfilerEngineSection::SoundTick);
            Audio_Tick();
        }
        if (!g_RunState.pausedForDebugger) {
            WorkDisplayResetCountdown();
            Start_Frame();
            Profiler::BeginStep();
            DoAStep();
            Profiler::EndStep();
            IO_DrawVirtualKeys();
            // A frame whose step ended early for a switch to a room index is not shown.
            const bool present = RoomChangeCode < 0 && g_RunState.drawingEnabled;
            if (End_Frame(present) && present) ++t.framesShown;
            if (!CarryOutRoomChange()) return;
        }
    }
    Profiler::EndFrame();
    // A restart the debugger ordered in the last poll is carried out in this frame's room change;
    // one that a script's room change took the place of ends here.
    Debug_RearmAfterRestart();
    Debug_Poll();
    // A game that has no room to play (its room order names none, or an extension failed to
    // start) ends after its first frame; one waiting for the debugger goes on.
    if (Room_Current() == nullptr && !g_RunState.pausedForDebugger) g_RunState.running = false;
}

}  // namespace

void MainLoop_SetServices(const MainLoopServices* services)
{
    g_services = services != nullptr ? *services : kRealServices;
    if (g_services.now == nullptr) g_services.now = kRealServices.now;
    if (g_services.sleep == nullptr) g_services.sleep = kRealServices.sleep;
    FrameStep_SetClock(g_services.now);
}

void MainLoop_Begin()
{
    MainLoopTiming& t = g_timing;
    const int64_t now = g_services.now();
    t.lastFrameTime = now;
    t.secondStart = now;
    t.sleepTime = 0;
    t.fps = 0;
    t.framesThisSecond = 0;
    t.framesShown = 0;
    Win32_ProcessMessages();
    OutputConsole->Output("**********************************.\n");
    OutputConsole->Output("Entering main loop.\n");
    OutputConsole->Output("**********************************.\n");
    t.stepStart = g_services.now();
    FrameStep_ResetStepStart(t.stepStart);
}

void MainLoop_Frame()
{
    try {
        Iterate();
    } catch (const KXQVLException& exception) {
        VM_HandleUnhandledException(exception);
    }
}

const MainLoopTiming& MainLoop_GetTiming() { return g_timing; }
int32_t MainLoop_GetFPS() { return g_timing.fps; }
