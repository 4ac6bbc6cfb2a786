/*
 * Checks the microsecond clock, the sleep built on it and the frame timer that steps game time.
 * Sleeps are measured with the same clock and held to firm lower bounds, while the upper bounds
 * are loose so that a busy machine does not fail them. The message pump and the sleep margin are
 * global settings, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Timing.h"

namespace {
std::atomic<int> g_pumps{0};
void CountPump() { ++g_pumps; }
}  // namespace

TEST(Clock, CountsMicrosecondsForward)
{
    Timing_Init();
    const int64_t a = Timing_Time();
    Timing_Sleep(2000);
    const int64_t b = Timing_Time();
    EXPECT_GE(a, 0);
    EXPECT_GE(b - a, 2000);
}

TEST(Sleep, NonPositiveDurationsReturnAtOnceWithoutPumping)
{
    // The pump is installed so that any call to it would show in the counter.
    Timing_SetMessagePump(&CountPump);
    g_pumps = 0;
    Timing_Sleep(0);
    Timing_Sleep(-5);
    EXPECT_EQ(g_pumps.load(), 0);
    Timing_SetMessagePump(nullptr);
}

TEST(Sleep, WaitsAtLeastTheDurationAndPumpsMessagesWhileSpinning)
{
    Timing_SetMessagePump(&CountPump);
    for (int64_t t : {500, 5000, 16667}) {
        g_pumps = 0;
        const int64_t start = Timing_Time();
        Timing_Sleep(t);
        const int64_t slept = Timing_Time() - start;
        EXPECT_GE(slept, t) << "a sleep must not end before its deadline";
        EXPECT_LT(slept, t + 200000) << "sanity bound only";
        EXPECT_GE(g_pumps.load(), 1) << "the final spin serves the message queue";
    }
    Timing_SetMessagePump(nullptr);
}

TEST(Sleep, MarginOfZeroStillReachesTheDeadline)
{
    const int saved = Timing_GetSleepMargin();
    // The margin goes to zero for this one sleep; the old value is restored below even if the
    // EXPECT fails, since EXPECT does not leave the test.
    Timing_SetSleepMargin(0);
    const int64_t start = Timing_Time();
    Timing_Sleep(8000);
    EXPECT_GE(Timing_Time() - start, 8000);
    Timing_SetSleepMargin(saved);
}

TEST(Sleep, OneCallNeverSleepsLongerThanThreeSeconds)
{
    const int64_t start = Timing_Time();
    // Asks for 10 seconds and gets about 3, so this test really takes that long.
    Timing_Sleep(10000000);
    const int64_t slept = Timing_Time() - start;
    EXPECT_GE(slept, 3000000);
    EXPECT_LT(slept, 4500000) << "sanity bound only";
}

TEST(FrameTimer, FixedStepWithTarget)
{
    CFrameTimer timer;
    // The step is 1000000 / 60 cut to 16666, so three ticks add 49998. GetFPS still gives exactly
    // 60, which 1000000 / 16666 would not.
    timer.SetFPS(60);
    const int64_t first = timer.lastTime;
    for (int i = 1; i <= 3; ++i) {
        timer.Tick();
        EXPECT_EQ(timer.lastTime, first + 16666 * i);
        EXPECT_EQ(timer.lastDelta, 16666);
    }
    EXPECT_EQ(timer.accumulated, 3 * 16666);
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 60.0);
}

TEST(FrameTimer, FpsWithoutTarget)
{
    CFrameTimer timer;
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 30.0) << "before the first Tick";
    // 1000000 / 20000 = 50 frames per second.
    timer.lastDelta = 20000;
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 50.0);
    timer.SetFPS(0);
    EXPECT_EQ(timer.lastTime, 0) << "reset without a target starts from 0";
    // Makes sure the clock stands at 1000 or more when Tick measures from lastTime 0.
    Timing_Sleep(1000);
    timer.Tick();
    EXPECT_GE(timer.lastDelta, 1000) << "measured time since the clock started";
    EXPECT_EQ(timer.lastDelta, timer.lastTime);
}

TEST(FrameTimer, PausedTickMovesTimeButNotTheAccumulatedSum)
{
    CFrameTimer timer;
    timer.SetFPS(50);
    timer.Tick();
    timer.paused = true;
    const int64_t before = timer.lastTime;
    // At 50 frames per second each tick moves lastTime by 20000, 40000 after both, but the sum
    // keeps only the first 20000.
    timer.Tick();
    EXPECT_EQ(timer.lastTime, before + 20000);
    EXPECT_EQ(timer.lastDelta, 20000);
    EXPECT_EQ(timer.accumulated, 20000);
    timer.Reset();
    EXPECT_FALSE(timer.paused);
    EXPECT_EQ(timer.accumulated, 0);
}
