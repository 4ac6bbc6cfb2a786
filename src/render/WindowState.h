// The game window's size and full-screen state and the main loop's pacing values, as the back
// end and the window code share them. The window procedure and the window built-ins record
// wishes here; the back end applies them when the main loop's display-reset countdown ends,
// and paces presentation with the main loop's values.
#pragma once

#include <cstdint>

struct GameWindowState {
    bool fullscreenRequested = false;
    bool fullscreenObtained = false;
    bool fullscreenStyled = false;  // the window carries the full-screen style
    bool resizing = false;          // set while the swap chain resizes; size events are ignored then
    bool hasFocus = false;
    bool sizeUnchanged = false;
    int32_t clientWidth = 640, clientHeight = 480;    // the game's drawing area (window client size)
    int32_t currentWidth = 640, currentHeight = 480;  // the size given to the swap chain
    int32_t pendingClientWidth = -1, pendingClientHeight = -1;
    int32_t pendingWindowedWidth = -1, pendingWindowedHeight = -1;
    int32_t savedWindowedWidth = 640, savedWindowedHeight = 480;
    // The window's borderless style (the windowed style used when leaving full screen).
    bool borderless = false;
    bool resizable = false;
    // Copied from the device's window flags: texture interpolation and keeping the aspect
    // ratio of the application surface.
    bool interpolate = false;
    bool keepAspect = false;
};
extern GameWindowState g_GameWindowState;

struct FramePacing {
    int32_t targetFrameRate = 60;          // frames per second the main loop decided
    int32_t presentInterval = 0;           // vertical blanks the next present waits for
    int32_t displayResetCountdown = 0;     // frames until a deferred display reset
    bool sleepTiming = false;              // display_set_timing_method(0): pace by sleeping only
    bool vsyncTimingUnavailable = false;   // set by the back end when vertical-sync pacing failed
    bool frameLimit = true;
    bool verticalSync = true;
    float refreshRate = 60.0f;             // the display's refresh rate as the back end measured it
};
extern FramePacing g_FramePacing;
