// The hottest drawing path: textured quads of a page entry and untextured primitives written
// into the batch, on the offscreen device (SDL's offscreen driver, Mesa's software renderer).
// Reports the time per quad or shape, flushes included, and the draw calls per 20,000 quads.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "gfx/Graphics.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"

namespace {

// One hidden window with graphics started on it for the whole run.
struct Device {
    SDL_Window* window = nullptr;
    int32_t page = -1;
    TPageEntry entry{};
    bool ok = false;

    Device()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        GR_D3D_PrepareWindowAttributes();
        window = SDL_CreateWindow("bench", 0, 0, 256, 256, GR_D3D_WindowCreationFlags() | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return;
        g_GameWindowState.clientWidth = g_GameWindowState.clientHeight = 256;
        ok = GR_D3D_Init(window, 256, 256, 0);
        std::vector<uint32_t> texels(64 * 64, 0xFFFFFFFFu);
        page = GR_Texture_CreateFromData(64, 64, texels.data(), 64 * 64 * 4);
        entry = TPageEntry{0, 0, 16, 16, 1, 1, 16, 16, 18, 18, static_cast<int16_t>(page)};
        ok = ok && Start_Frame();
    }
};

Device& TheDevice()
{
    static Device device;
    return device;
}

template <class Draw>
void Run(benchmark::State& state, Draw draw)
{
    Device& d = TheDevice();
    if (!d.ok) {
        state.SkipWithError("no offscreen device");
        return;
    }
    const int32_t draws = DebugOverlay_DrawCalls;
    int i = 0;
    for (auto _ : state) {
        draw(d, i);
        i = (i + 1) & 255;
    }
    GR_D3D_Flush();
    state.SetItemsProcessed(state.iterations());
    state.counters["draws per 20000"] =
        static_cast<double>(DebugOverlay_DrawCalls - draws) * 20000.0 / static_cast<double>(state.iterations());
}

void BM_TPE_Draw(benchmark::State& state)
{
    Run(state, [](Device& d, int i) { GR_TPE_Draw(&d.entry, 8, 8, static_cast<float>(i), 40, 1, 1, 0, 0xFFFFFF, 1); });
}
BENCHMARK(BM_TPE_Draw);

// Outside the target: the rasteriser has nothing to fill, so the writer and the flushes remain.
void BM_TPE_DrawOutside(benchmark::State& state)
{
    Run(state, [](Device& d, int i) { GR_TPE_Draw(&d.entry, 8, 8, -1000.0f - static_cast<float>(i), 40, 1, 1, 0, 0xFFFFFF, 1); });
}
BENCHMARK(BM_TPE_DrawOutside);

void BM_TPE_DrawRotatedTinted(benchmark::State& state)
{
    Run(state, [](Device& d, int i) {
        GR_TPE_Draw(&d.entry, 8, 8, static_cast<float>(i), 40, 1.5f, 1.5f, 0.3f, 0x3366FF, 0.75f);
    });
}
BENCHMARK(BM_TPE_DrawRotatedTinted);

void BM_TPE_DrawPart(benchmark::State& state)
{
    Run(state, [](Device& d, int i) {
        GR_TPE_DrawPart(&d.entry, 0, 0, 12, 12, static_cast<float>(i), 40, 1, 1, 0, 0xFFFFFF, 1);
    });
}
BENCHMARK(BM_TPE_DrawPart);

void BM_Draw_Rectangle(benchmark::State& state)
{
    Run(state, [](Device&, int i) { GR_Draw_Rectangle(static_cast<float>(i), 10, static_cast<float>(i) + 8, 18, 0); });
}
BENCHMARK(BM_Draw_Rectangle);

void BM_Draw_CircleFilled(benchmark::State& state)
{
    Run(state, [](Device&, int i) { GR_Draw_Circle(static_cast<float>(i), 100, 6, 0); });
}
BENCHMARK(BM_Draw_CircleFilled);

}  // namespace

BENCHMARK_MAIN();
