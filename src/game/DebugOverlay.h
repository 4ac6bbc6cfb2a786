// The on-screen debug overlay: a strip of nested timing bars that shows where each frame's time
// went, a frames-per-second line and a small panel with the version banner and a menu of
// switches, drawn with the program's own bitmap font into the back end's batch at the end of
// each scene, after everything the game drew.
#pragma once

#include <cstdint>

// 0x1 panel, 0x2 timing bars and the fps line, 0x8 menu, 0x10 audio debug view, 0x20
// sync-group debug view. "-debug" sets it to 2, "-audiodebug" adds 0x10; every parse of the
// command line starts it at 0.
extern uint32_t DebugOverlay_Switches;

constexpr uint32_t kOverlayPanel = 0x1;
constexpr uint32_t kOverlayTimings = 0x2;
constexpr uint32_t kOverlayMenu = 0x8;
constexpr uint32_t kOverlayAudio = 0x10;
constexpr uint32_t kOverlaySyncGroups = 0x20;

// At most this many bars are recorded per frame; further ones are dropped.
constexpr int kOverlayMaxBars = 1024;
// The window's width stands for this many microseconds (1/15 of a second).
constexpr float kOverlayTimingScale = 66666.664f;

struct OverlayBar {
    int64_t start;
    int64_t end;
    uint32_t colour;  // ARGB
    const char* label;
};

// The back end's calls: made when the device starts, each scene opened and drawn, shut down.
void DebugOverlay_Init();
void DebugOverlay_BeginFrame();
void DebugOverlay_Draw();
void DebugOverlay_Shutdown();
// Fills the back end's overlay hooks with the routines above, the audio library's debug-view
// drawing and the sound engine's switches of the audio views.
void DebugOverlay_InstallHooks();

// Timing bars; the label must outlive the frame (a literal).
void DebugOverlay_BeginTiming(uint32_t colour, const char* label);
void DebugOverlay_EndTiming();

// The frame's bars so far, and the statistics of the last drawn frame.
int DebugOverlay_BarCount();
const OverlayBar* DebugOverlay_Bars();
float DebugOverlay_FpsReal();
int64_t DebugOverlay_FrameCount();

// Drawing in window pixels, colours ARGB.
void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t colour);
float DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text, int maxChars);
float DebugOverlay_TextWidth(const char* text, int maxChars);
float DebugOverlay_Printf(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void DebugOverlay_PrintCentred(float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
float DebugOverlay_PrintPlain(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
void DebugOverlay_PrintCentredPlain(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The drawing state around the overlay.
void DebugOverlay_Begin();
void DebugOverlay_End();

// A press of mouse button 1 at the window point (x, y) of a window w x h: the panel's buttons,
// or the next cell of a tap sequence.
void DebugOverlay_Press(int x, int y, int windowWidth, int windowHeight);
