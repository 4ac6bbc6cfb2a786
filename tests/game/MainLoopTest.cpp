// The main loop's pacing with its clock and wait replaced: the frame rate it keeps, its waits
// and present intervals, the fps count, the deferred display reset and the room-change codes.
#include <gtest/gtest.h>

#include <vector>

#include "game/GameHeader.h"
#include "game/GameRun.h"
#include "game/MainLoop.h"
#include "game/RunState.h"
#include "platform/Timing.h"
#include "render/WindowState.h"
#include "room/Room.h"
#include "room/RoomInstaller.h"
#include "room/RoomTable.h"
#include "room/Rooms.h"
#include "value/RoomServices.h"
#include "support/OffscreenDevice.h"

namespace {

// The clock the loop sees, in microseconds. Only the tests move it: the replaced wait does not
// advance it.
int64_t g_now = 0;
std::vector<int64_t> g_sleeps;
// Runs inside the replaced wait, so a test can change state while the loop is waiting.
void (*g_duringSleep)() = nullptr;

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        const MainLoopServices services{[] { return g_now; }, [](int64_t us) {
                                            g_sleeps.push_back(us);
                                            if (g_duringSleep != nullptr) g_duringSleep();
                                        }};
        MainLoop_SetServices(&services);
        // Rooms to go on with: the game does not end after its first frame, and room changes
        // have rooms to go to.
        Room_Init();
        Room_InstallHooks();
        // Four rooms give the indices 0 to 3, so the room-change test can go to room 3 although
        // the order lists only room 0.
        for (int i = 0; i < 4; ++i) Room_Add();
        const int32_t order[] = {0};
        Room_LoadOrder(order, 1);
        Room_Start(0, true);
        g_RunState.running = true;
    }
    void TearDown() override
    {
        MainLoop_SetServices(nullptr);
        Room_FreeAll();
        Reset();
    }
    static void Reset()
    {
        GameHeader_Reset();
        g_FrameTimer.SetFPS(0);
        g_FramePacing = FramePacing{};
        g_RunState = RunState{};
        RoomChangeCode = -1;
        RoomServices_Reset();
        AppSurface_Reset();
        g_now = 0;
        g_sleeps.clear();
        g_duringSleep = nullptr;
    }
    // The loop begun at start and one iteration elapsed microseconds later.
    static void FrameAfter(int64_t start, int64_t elapsed)
    {
        // The clock moves between the two calls, so the frame finds exactly the elapsed time gone
        // since Begin. A negative value makes the clock run backwards.
        g_now = start;
        MainLoop_Begin();
        g_now = start + elapsed;
        MainLoop_Frame();
    }
};

}  // namespace

TEST_F(MainLoopTest, TheVerticalBlankPacesFramesWhenTheRefreshRateIsASmallMultipleOfTheTarget)
{
    // 7 differs from every interval the rows compute, so finding it afterwards proves that the
    // iteration left the interval alone.
    constexpr int32_t kPrevious = 7;  // the present interval the last iteration left
    struct Case {
        const char* what;
        float refresh;
        double target;
        bool vsync = true, sleepTiming = false, vsyncUnavailable = false, frameLimit = true;
        // The waits expected with 2000 microseconds gone. At 60 frames a second the period is
        // 1000000 / 60 = 16666, which leaves 14666; at 12 it is 83333, which leaves 81333. {0} is
        // a wait of nothing, {} means no wait was asked for.
        std::vector<int64_t> sleeps;
        // Refresh rate over target, when that is close to a whole number from 1 to 4: 60 / 29 =
        // 2.07 gives 2 and 60 / 61 = 0.98 gives 1. 60 / 12 = 5 and 144 / 60 = 2.4 do not qualify,
        // so the wait paces those frames and the interval is 1 with vertical sync, 0 without.
        int32_t interval;
    } cases[] = {
        {.what = "60 Hz at 60", .refresh = 60, .target = 60, .sleeps = {0}, .interval = 1},
        {.what = "sleep timing", .refresh = 60, .target = 60, .sleepTiming = true, .sleeps = {14666}, .interval = kPrevious},
        {.what = "vertical-sync timing unavailable", .refresh = 60, .target = 60, .vsyncUnavailable = true, .sleeps = {14666}, .interval = kPrevious},
        {.what = "60 Hz at 15", .refresh = 60, .target = 15, .sleeps = {0}, .interval = 4},
        {.what = "120 Hz at 30", .refresh = 120, .target = 30, .sleeps = {0}, .interval = 4},
        {.what = "60 Hz at 29", .refresh = 60, .target = 29, .sleeps = {0}, .interval = 2},
        {.what = "60 Hz at 61", .refresh = 60, .target = 61, .sleeps = {0}, .interval = 1},
        {.what = "60 Hz at 12: five blanks is too many", .refresh = 60, .target = 12, .sleeps = {81333}, .interval = 1},
        {.what = "144 Hz at 60: no whole multiple", .refresh = 144, .target = 60, .sleeps = {14666}, .interval = 1},
        {.what = "no vertical sync", .refresh = 60, .target = 60, .vsync = false, .sleeps = {0}, .interval = 1},
        {.what = "no vertical sync, no multiple", .refresh = 144, .target = 60, .vsync = false, .sleeps = {14666}, .interval = 0},
        {.what = "an unknown refresh rate keeps the wait", .refresh = 0, .target = 60, .sleeps = {14666}, .interval = 1},
        {.what = "no frame limit", .refresh = 60, .target = 60, .frameLimit = false, .sleeps = {}, .interval = kPrevious},
        {.what = "a newer-format game without a target never waits", .refresh = 60, .target = 0, .sleeps = {0}, .interval = 1},
        {.what = "without a target the rule is not applied", .refresh = 30, .target = 0, .sleeps = {0}, .interval = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sleeps.clear();
        // In this format the target comes from g_FrameTimer; the older one takes it from the
        // room's speed, as the next test shows.
        g_GameHeader.newerFormat = true;
        g_FrameTimer.SetFPS(c.target);
        g_FramePacing = FramePacing{};
        g_FramePacing.refreshRate = c.refresh;
        g_FramePacing.verticalSync = c.vsync;
        g_FramePacing.sleepTiming = c.sleepTiming;
        g_FramePacing.vsyncTimingUnavailable = c.vsyncUnavailable;
        g_FramePacing.frameLimit = c.frameLimit;
        g_FramePacing.presentInterval = kPrevious;
        FrameAfter(10000000, 2000);
        EXPECT_EQ(g_sleeps, c.sleeps);
        EXPECT_EQ(g_FramePacing.presentInterval, c.interval);
        EXPECT_EQ(g_FramePacing.targetFrameRate, c.target > 0 ? static_cast<int32_t>(c.target) : 60);
        EXPECT_TRUE(g_RunState.running);
    }
}

TEST_F(MainLoopTest, TheWaitIsWhatIsLeftOfTheFramePeriodAndAtMostASecond)
{
    g_FramePacing.sleepTiming = true;
    g_GameHeader.newerFormat = true;
    g_FrameTimer.SetFPS(50);
    FrameAfter(5000000, 19000);
    FrameAfter(5000000, 25000);
    // The clock went back: nothing has elapsed.
    FrameAfter(5000000, -3000000);
    // The period at 50 frames a second is 20000. After 19000 there is 1000 left, after 25000 the
    // wait stops at 0 instead of going negative, and a clock 3 seconds back gives one full period,
    // not 3020000.
    EXPECT_EQ(g_sleeps, (std::vector<int64_t>{1000, 0, 20000}));
    // An older-format room of speed 0 runs at 1 frame a second, and keeps speed 1.
    static int32_t speed;
    speed = 0;
    static int room;
    g_RoomServices.current = [] { return reinterpret_cast<CRoom*>(&room); };
    g_RoomServices.speed = [](CRoom*) { return speed; };
    g_RoomServices.setSpeed = [](CRoom*, int32_t s) { speed = s; };
    g_GameHeader.newerFormat = false;
    g_sleeps.clear();
    FrameAfter(5000000, 0);
    EXPECT_EQ(g_FramePacing.targetFrameRate, 1);
    // The raised speed is written back to the room through setSpeed. With nothing elapsed, the
    // wait is the whole period of 1000000.
    EXPECT_EQ(speed, 1);
    EXPECT_EQ(g_sleeps, (std::vector<int64_t>{1000000}));
}

TEST_F(MainLoopTest, FpsCountsTheFramesOfTheLastWholeSecond)
{
    g_now = 500000;
    MainLoop_Begin();
    // Seconds are those of the clock, not counted from Begin. The frame at 1000000 opens a new
    // second: it publishes the 3 frames before it and is itself counted with 1500000 and 1999999.
    // The frame at 2000000 is alone in its second, so 3500000 reports 1.
    const struct {
        int64_t at;
        int32_t fps;
    } frames[] = {{600000, 0}, {700000, 0}, {999999, 0}, {1000000, 3}, {1500000, 3}, {1999999, 3}, {2000000, 3}, {3500000, 1}};
    for (const auto& f : frames) {
        g_now = f.at;
        MainLoop_Frame();
        EXPECT_EQ(MainLoop_GetFPS(), f.fps) << f.at;
    }
}

TEST_F(MainLoopTest, AWindowClosedDuringTheWaitEndsTheIterationBeforeItsStep)
{
    g_now = 1000000;
    MainLoop_Begin();
    g_duringSleep = [] { g_RunState.running = false; };
    g_now = 1001000;
    MainLoop_Frame();
    EXPECT_EQ(g_sleeps.size(), 1u);
    EXPECT_EQ(MainLoop_GetTiming().framesThisSecond, 0) << "the frame was not counted";
    // Still the time Begin recorded: the iteration left before storing 1001000.
    EXPECT_EQ(MainLoop_GetTiming().lastFrameTime, 1000000);
}

TEST_F(MainLoopTest, AGameWithoutARoomEndsAfterItsFirstFrame)
{
    // Takes away the fixture's rooms. TearDown frees them again, so Room_FreeAll must bear a
    // second call.
    Room_FreeAll();
    FrameAfter(1000000, 0);
    EXPECT_FALSE(g_RunState.running);
}

TEST_F(MainLoopTest, RoomChangeCodesDecideWhetherTheFrameIsShownAndTheGameGoesOn)
{
    OffscreenDevice device(32, 32);
    ASSERT_TRUE(device.Ok());
    struct Case {
        const char* what;
        int32_t code;
        bool drawing;
        bool shown, running;
        int32_t codeAfter;
    } cases[] = {
        // Switching to a room index: the frame is not shown, the switch happens at once.
        {"a room index", 3, true, false, true, -1},
        {"drawing switched off", -1, false, false, true, -1},
        {"nothing pending", -1, true, true, true, -1},
        {"restart", -200, true, true, true, -1},
        {"end the game", -100, true, true, false, -100},
        {"stop after an error", -400, true, true, false, -400},
    };
    for (const Case& c : cases) {
        // The rows that end the game clear this, so each row sets it again.
        g_RunState.running = true;
        g_RunState.drawingEnabled = c.drawing;
        g_now += 20000;
        MainLoop_Begin();
        const int64_t before = MainLoop_GetTiming().framesShown;
        RoomChangeCode = c.code;
        MainLoop_Frame();
        EXPECT_EQ(MainLoop_GetTiming().framesShown - before, c.shown ? 1 : 0) << c.what;
        EXPECT_EQ(g_RunState.running, c.running) << c.what;
        // Codes that were carried out go back to -1, while those that end the game, -100 and -400,
        // stay set.
        EXPECT_EQ(RoomChangeCode, c.codeAfter) << c.what;
    }
    EXPECT_NE(SDL_GetWindowFlags(device.Window()) & SDL_WINDOW_SHOWN, 0u);
}

TEST_F(MainLoopTest, ADeferredWindowChangeIsAppliedWhenItsCountdownEnds)
{
    OffscreenDevice device(64, 48);
    ASSERT_TRUE(device.Ok());
    g_GameWindowState.pendingClientWidth = 40;
    g_GameWindowState.pendingClientHeight = 30;
    g_FramePacing.displayResetCountdown = 3;
    MainLoop_Begin();
    // Three frames bring the count to 0, and a fourth shows that it rests there and does not go on
    // to -1.
    const int32_t expected[] = {2, 1, 0, 0};
    for (int32_t countdown : expected) {
        MainLoop_Frame();
        EXPECT_EQ(g_FramePacing.displayResetCountdown, countdown);
    }
    EXPECT_EQ(g_GameWindowState.clientWidth, 40);
    EXPECT_EQ(g_GameWindowState.clientHeight, 30);
    int w = 0, h = 0;
    // SDL is asked as well, since the recorded client size alone would not show that the real
    // window changed.
    SDL_GetWindowSize(device.Window(), &w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
}
