// The main loop: one iteration of the frame with its pacing, the frame step between the
// back end's begin and end of frame, presentation, and the pending room change.
#pragma once

#include <cstdint>

// Prepares the timing once when the game starts and announces the main loop.
void MainLoop_Begin();
// One iteration: pacing, the frame step, drawing and presenting, the pending room change.
void MainLoop_Frame();

// The loop's own timing (microseconds of its clock).
struct MainLoopTiming {
    int64_t lastFrameTime = 0;  // taken right after the previous iteration's wait
    int64_t sleepTime = 0;      // the wait decided for this iteration
    int64_t secondStart = 0;    // when the current counting second began
    int32_t framesThisSecond = 0;
    int32_t fps = 0;            // frames counted in the last whole second
    int64_t stepStart = 0;      // the start of the previous frame step
    int64_t framesShown = 0;    // frames presented since the game started
};
const MainLoopTiming& MainLoop_GetTiming();
int32_t MainLoop_GetFPS();

// The loop's clock and wait, replaceable for tests. Null members keep the real ones: the
// program's microsecond clock and Timing_Sleep, which keeps the window's events served.
struct MainLoopServices {
    int64_t (*now)() = nullptr;
    void (*sleep)(int64_t microseconds) = nullptr;
};
void MainLoop_SetServices(const MainLoopServices* services);  // null: the real ones
