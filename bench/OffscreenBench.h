// What the drawing benchmarks share: a hidden window of the size with the real back end on SDL's
// offscreen driver (Mesa's software renderer), presenting at once (no pacing, no vertical sync),
// its shut-down, and the process's CPU time.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "gfx/Graphics.h"
#include "gfx/TextureTable.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"

inline SDL_Window*& OffscreenBench_Window()
{
    static SDL_Window* window = nullptr;
    return window;
}

inline bool OffscreenBench_Start(int width, int height)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    GR_D3D_PrepareWindowAttributes();
    SDL_Window*& window = OffscreenBench_Window();
    window = SDL_CreateWindow("bench", 0, 0, width, height, GR_D3D_WindowCreationFlags() | SDL_WINDOW_HIDDEN);
    if (window == nullptr) return false;
    g_GameWindowState.clientWidth = width;
    g_GameWindowState.clientHeight = height;
    if (!GR_D3D_Init(window, width, height, 0)) return false;
    g_FramePacing.sleepTiming = true;
    g_FramePacing.verticalSync = false;
    return true;
}

inline void OffscreenBench_Stop()
{
    Graphics_Shutdown();
    GR_Texture_FreeAll();
    SDL_Window*& window = OffscreenBench_Window();
    if (window != nullptr) SDL_DestroyWindow(window);
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

inline int64_t OffscreenBench_CpuNanos()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
