// The vertex batcher under sprite load: 20,000 textured 16 x 16 quads a frame in the 24-byte
// layout, drawn at 1280 x 720 on the offscreen device (SDL's offscreen driver and Mesa's
// software renderer), as triangle lists of six vertices or fans of four, with one texture or a
// texture switch every 100 quads. Each frame ends with the present and a glFinish, so the
// renderer's work is counted in the wall time. Reported: frames per second, process CPU
// milliseconds per frame (the renderer's threads included) and draws per frame.
//
// The batcher's own cost per quad without the device: allocating and writing a quad into an
// open batch that is never drawn.
//
// Run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "gfx/Graphics.h"
#include "render/GL.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kQuads = 20000;

struct V24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

SDL_Window* g_window = nullptr;
TextureD3D* g_textures[2] = {};

bool StartDevice()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    GR_D3D_PrepareWindowAttributes();
    g_window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, GR_D3D_WindowCreationFlags() | SDL_WINDOW_HIDDEN);
    if (g_window == nullptr) return false;
    g_GameWindowState.clientWidth = kWidth;
    g_GameWindowState.clientHeight = kHeight;
    if (!GR_D3D_Init(g_window, kWidth, kHeight, 0)) return false;
    // Present at once: no pacing to the game speed, no vertical sync.
    g_FramePacing.sleepTiming = true;
    g_FramePacing.verticalSync = false;
    static uint32_t texels[64 * 64];
    for (int i = 0; i < 64 * 64; ++i) texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    g_textures[0] = GR_D3D_CreateTextureFromPixels(texels, 64, 64, nullptr);
    g_textures[1] = GR_D3D_CreateTextureFromPixels(texels, 64, 64, nullptr);
    return g_textures[0] != nullptr && g_textures[1] != nullptr;
}

void StopDevice()
{
    for (TextureD3D*& t : g_textures) {
        GR_D3D_FreeTexture(t);
        t = nullptr;
    }
    Graphics_Shutdown();
    GR_Texture_FreeAll();
    if (g_window != nullptr) SDL_DestroyWindow(g_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int64_t ProcessCpuNanos()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A sprite's quad where a sprite would put it: spread over the screen, 16 pixels square.
inline void WriteQuad(V24* v, int i, bool fan)
{
    const float x = static_cast<float>((i * 37) % (kWidth - 16));
    const float y = static_cast<float>((i * 53) % (kHeight - 16));
    const uint32_t colour = 0xFFFFFFFFu;
    const V24 tl{0, 0, colour, x, y, 0}, tr{1, 0, colour, x + 16, y, 0};
    const V24 br{1, 1, colour, x + 16, y + 16, 0}, bl{0, 1, colour, x, y + 16, 0};
    if (fan) {
        v[0] = tl;
        v[1] = tr;
        v[2] = br;
        v[3] = bl;
    } else {
        v[0] = tl;
        v[1] = tr;
        v[2] = br;
        v[3] = tl;
        v[4] = br;
        v[5] = bl;
    }
}

// range(0): 0 triangle lists, 1 fans; range(1): quads per texture run (0: one texture).
void Frames(benchmark::State& state)
{
    const bool fan = state.range(0) != 0;
    const int run = static_cast<int>(state.range(1));
    const int type = fan ? kPrimTriangleFan : kPrimTriangleList;
    const int vertices = fan ? 4 : 6;
    int64_t draws = 0;
    const int64_t cpu0 = ProcessCpuNanos();
    for (auto _ : state) {
        Start_Frame();
        GR_D3D_Clear(0xFF302010u, 1.0f, 0, 7);
        for (int i = 0; i < kQuads; ++i) {
            TextureD3D* texture = g_textures[run > 0 ? (i / run) & 1 : 0];
            auto* v = static_cast<V24*>(GR_D3D_AllocVerts(type, texture, 24, vertices));
            WriteQuad(v, i, fan);
        }
        GR_D3D_Flush();
        draws += DebugOverlay_DrawCalls;
        End_Frame(true);
        qvgl::glFinish();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = static_cast<double>(ProcessCpuNanos() - cpu0) / 1e6 / frames;
    state.counters["draws_per_frame"] = static_cast<double>(draws) / frames;
}

// Allocating and writing quads into the open batch, given back before it fills so that
// nothing is drawn: the batcher's part of each sprite.
void AllocAndWrite(benchmark::State& state)
{
    constexpr int kPerRun = 1000;
    Start_Frame();
    for (auto _ : state) {
        for (int i = 0; i < kPerRun; ++i) {
            auto* v = static_cast<V24*>(GR_D3D_AllocVerts(kPrimTriangleList, g_textures[0], 24, 6));
            WriteQuad(v, i, false);
        }
        GR_D3D_ReturnVerts(kPerRun * 6);
        benchmark::ClobberMemory();
    }
    GR_D3D_Flush();
    End_Frame(true);
    state.SetItemsProcessed(state.iterations() * kPerRun);
    state.counters["ns_per_quad"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPerRun, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(Frames)
    ->ArgNames({"fan", "run"})
    ->Args({0, 0})
    ->Args({0, 100})
    ->Args({1, 0})
    ->Args({1, 100})
    ->UseRealTime()
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AllocAndWrite)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!StartDevice()) {
        std::fprintf(stderr, "no offscreen GL 3.3 device: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopDevice();
    return 0;
}
