// Microsecond clock, sleeping to a deadline, and the frame-rate source of the main loop.
#pragma once

#include <cstdint>

// Starts the clock (during initialisation).
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_Time();
// The raw clock reading taken when the clock started, in microseconds (randomize mixes it in).
int64_t Timing_StartReading();
// Waits until microseconds have passed: a timed sleep that ends the sleep margin early, then
// a spin that keeps the window's messages served. Never longer than three seconds per call. A
// termination request (platform/Signals.h) cuts the wait short after one more pump.
void Timing_Sleep(int64_t microseconds);
void Timing_SleepFor(int64_t microseconds);

// Sleep margin in milliseconds (10 at start).
void Timing_SetSleepMargin(int milliseconds);
int Timing_GetSleepMargin();

// Installed by the process entry: pumps the main thread's messages during the spin.
using TimingPumpHook = void (*)();
void Timing_SetMessagePump(TimingPumpHook hook);

class CFrameTimer {
public:
    // The current frames per second: the target when one is set, else from the last delta, else 30.
    double GetFPS() const;
    // Sets the target (0 or less: none) and resets.
    void SetFPS(double fps);
    void Reset();
    // Once per frame, from the main loop.
    void Tick();

    int64_t accumulated = 0;  // sum of the frame deltas while not paused
    int64_t lastTime = 0;
    bool paused = false;
    double targetFPS = 0.0;
    int64_t lastDelta = 0;
};

extern CFrameTimer g_FrameTimer;
