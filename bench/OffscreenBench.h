// What the drawing benchmarks share: a hidden window of the size with the real back end on SDL's
// offscreen driver (Mesa's software renderer), presenting at once (no pacing, no vertical sync),
// its shut-down, the process's CPU time, and the counters of whole frames.
#pragma once

#include <benchmark/benchmark.h>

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

inline int64_t OffscreenBench_ClockNanos(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline int64_t OffscreenBench_CpuNanos() { return OffscreenBench_ClockNanos(CLOCK_PROCESS_CPUTIME_ID); }

// Taken before the timed frames; Report gives per frame: frames per second, the CPU
// milliseconds of the calling (main) thread and of the whole process (the renderer's threads
// included), and what the device was given: draw calls, vertices, indices and kilobytes copied
// into vertex buffers.
class FrameCounters {
public:
    FrameCounters()
        : m_process(OffscreenBench_CpuNanos()), m_main(OffscreenBench_ClockNanos(CLOCK_THREAD_CPUTIME_ID)),
          m_submitted(g_BackendSubmitCounts)
    {
    }
    void Report(benchmark::State& state) const
    {
        const double frames = static_cast<double>(state.iterations());
        if (frames == 0.0) return;
        const BackendSubmitCounts& now = g_BackendSubmitCounts;
        state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
        state.counters["main_cpu_ms"] =
            static_cast<double>(OffscreenBench_ClockNanos(CLOCK_THREAD_CPUTIME_ID) - m_main) / 1e6 / frames;
        state.counters["cpu_ms"] = static_cast<double>(OffscreenBench_CpuNanos() - m_process) / 1e6 / frames;
        state.counters["draws"] = static_cast<double>(now.draws - m_submitted.draws) / frames;
        state.counters["verts"] = static_cast<double>(now.vertices - m_submitted.vertices) / frames;
        state.counters["indices"] = static_cast<double>(now.indices - m_submitted.indices) / frames;
        state.counters["upload_kb"] = static_cast<double>(now.uploadBytes - m_submitted.uploadBytes) / 1024.0 / frames;
    }

private:
    int64_t m_process, m_main;
    BackendSubmitCounts m_submitted;
};
