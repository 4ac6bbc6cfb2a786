// Texture pages of a 16 MB game: the test-game builder writes a game whose "TXTR" chunk holds
// PNG pages of 2048 x 2048 (smooth gradients under overlapping discs, rings and boxes, drawn
// without noise, so the PNGs compress as real art does rather than trivially); the header
// pre-pass and the chunk walk load it on the offscreen device (SDL's offscreen driver and
// Mesa's software renderer). Measured, per MB of PNG data:
//
//   Decode           the decoder alone (PNG_Decode, PNG_Release), as a device copy asks it
//   DecodeAndUpload  each page's device copy built and dropped again (decode, upload, and a
//                    glFinish so the driver's copy counts); with mips:1 the CPU mip chain too
//
// Run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/GraphicsStartup.h"
#include "gfx/Graphics.h"
#include "gfx/ImageDecode.h"
#include "platform/Console.h"
#include "render/GL.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "support/GameDataBuilder.h"
#include "support/ImageFixtures.h"

namespace {

constexpr int kPageSide = 2048;
constexpr size_t kGameBytes = 16u << 20;

SDL_Window* g_window = nullptr;
std::vector<uint8_t> g_image;
std::vector<TextureD3D*> g_pages;
double g_pngMegabytes = 0;

// A page as a texture packer fills it: painted waves of a few frequencies, then discs, rings
// and boxes of other gradients over them, each with an antialiased edge. The seed varies the
// page.
std::vector<uint8_t> PagePixels(int seed)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(kPageSide) * kPageSide * 4);
    std::vector<float> waveX(kPageSide), waveY(kPageSide);
    for (int i = 0; i < kPageSide; ++i) {
        const float t = static_cast<float>(i), s = static_cast<float>(seed);
        waveX[i] = std::sin(t * 0.37f + s) + 0.5f * std::sin(t * 1.13f) + 0.25f * std::sin(t * 2.9f + s);
        waveY[i] = std::sin(t * 0.29f) + 0.5f * std::sin(t * 0.93f + s) + 0.25f * std::sin(t * 3.1f);
    }
    for (int y = 0; y < kPageSide; ++y) {
        for (int x = 0; x < kPageSide; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kPageSide + x) * 4];
            const float wave = waveX[x] * waveY[y];
            p[0] = static_cast<uint8_t>(128.0f + 60.0f * wave + static_cast<float>(x >> 5));
            p[1] = static_cast<uint8_t>(128.0f + 50.0f * (waveX[x] - waveY[y]) + static_cast<float>(y >> 5));
            p[2] = static_cast<uint8_t>(128.0f + 40.0f * (waveX[(x + y) % kPageSide]));
            p[3] = static_cast<uint8_t>(200.0f + 25.0f * waveY[y]);
        }
    }
    uint32_t state = 2166136261u ^ static_cast<uint32_t>(seed * 16777619);
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 0; i < 160; ++i) {
        const float cx = static_cast<float>(next() % kPageSide), cy = static_cast<float>(next() % kPageSide);
        const float r = 24.0f + static_cast<float>(next() % 160);
        const int kind = static_cast<int>(next() % 3);  // disc, ring, box
        uint8_t c0[3], c1[3];
        for (int c = 0; c < 3; ++c) {
            c0[c] = static_cast<uint8_t>(next());
            c1[c] = static_cast<uint8_t>(next());
        }
        const int x0 = std::max(0, static_cast<int>(cx - r) - 1), x1 = std::min(kPageSide - 1, static_cast<int>(cx + r) + 1);
        const int y0 = std::max(0, static_cast<int>(cy - r) - 1), y1 = std::min(kPageSide - 1, static_cast<int>(cy + r) + 1);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
                float inside;  // distance inside the edge; coverage where below 1
                if (kind == 2) {
                    inside = std::fmin(r - std::fabs(dx), r - std::fabs(dy));
                } else {
                    const float d = std::sqrt(dx * dx + dy * dy);
                    inside = kind == 0 ? r - d : r * 0.25f - std::fabs(d - r * 0.7f);
                }
                if (inside <= 0) continue;
                const float a = inside >= 1 ? 1.0f : inside, t = (dy + r) / (2 * r);
                uint8_t* p = &rgba[(static_cast<size_t>(y) * kPageSide + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    const float shade = static_cast<float>(c0[c]) * (1 - t) + static_cast<float>(c1[c]) * t;
                    p[c] = static_cast<uint8_t>(static_cast<float>(p[c]) * (1 - a) + shade * a);
                }
                p[3] = 255;
            }
        }
    }
    return rgba;
}

// The game: PNG pages until the file holds about 16 MB.
std::vector<uint8_t> BuildGame()
{
    std::vector<TextureSpec> pages;
    size_t bytes = 0;
    for (int seed = 0; bytes < kGameBytes - (kGameBytes / 16); ++seed) {
        pages.push_back({.flags = 1, .data = fixtures::EncodePNGRGBA(kPageSide, kPageSide, PagePixels(seed))});
        bytes += pages.back().data.size();
        g_pngMegabytes += static_cast<double>(pages.back().data.size()) / (1024.0 * 1024.0);
    }
    GameDataBuilder game;
    game.Header({.displayName = "Texture pages"});
    game.TexturePages({{.width = 64, .height = 64, .page = 0}});
    game.Textures(pages);
    return game.Build();
}

bool Start()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    GR_D3D_PrepareWindowAttributes();
    g_window = SDL_CreateWindow("bench", 0, 0, 640, 360, GR_D3D_WindowCreationFlags() | SDL_WINDOW_HIDDEN);
    if (g_window == nullptr) return false;
    g_GameWindowState.clientWidth = 640;
    g_GameWindowState.clientHeight = 360;
    if (!GR_D3D_Init(g_window, 640, 360, 0)) return false;
    g_image = BuildGame();
    Game_ReadHeaderChunks(g_image.data(), static_cast<int64_t>(g_image.size()));
    if (!Game_LoadChunks(g_image.data(), static_cast<int64_t>(g_image.size()))) return false;
    int32_t count = 0;
    const int32_t* ids = Texture_GetIdTable(&count);
    for (int32_t i = 0; i < count; ++i) g_pages.push_back(GR_Texture_GetGRTexture(ids[i]));
    const double raw = static_cast<double>(g_pages.size()) * kPageSide * kPageSide * 4 / (1024.0 * 1024.0);
    std::printf("%zu pages of %d x %d, %.1f MB of PNG (%.1f : 1) in a %.1f MB game\n", g_pages.size(), kPageSide, kPageSide,
                g_pngMegabytes, raw / g_pngMegabytes, static_cast<double>(g_image.size()) / (1024.0 * 1024.0));
    return !g_pages.empty() && g_pages[0] != nullptr;
}

void Stop()
{
    Graphics_Shutdown();
    GR_Texture_FreeAll();
    Game_FreeData();
    if (g_window != nullptr) SDL_DestroyWindow(g_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Milliseconds per MB of PNG data over the whole run, which took the given wall time.
void ReportPerMegabyte(benchmark::State& state, std::chrono::steady_clock::duration elapsed)
{
    const double megabytes = g_pngMegabytes * static_cast<double>(state.iterations());
    state.counters["ms_per_MB"] = std::chrono::duration<double, std::milli>(elapsed).count() / megabytes;
    state.counters["MB"] = g_pngMegabytes;
    state.SetBytesProcessed(static_cast<int64_t>(megabytes * 1024.0 * 1024.0));
}

void Decode(benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const TextureD3D* page : g_pages) {
            int32_t w = 0, h = 0;
            benchmark::DoNotOptimize(PNG_Decode(page->source, page->sourceSize, &w, &h, false));
            PNG_Release();
        }
    }
    ReportPerMegabyte(state, std::chrono::steady_clock::now() - start);
}

// range(0): the mip enable the copies are built with.
void DecodeAndUpload(benchmark::State& state)
{
    const int mipEnable = static_cast<int>(state.range(0));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (TextureD3D* page : g_pages) {
            GR_D3D_MakeDeviceCopy(page, false, mipEnable);
            qvgl::glFinish();
            GR_D3D_FlushTexture(page);
        }
    }
    ReportPerMegabyte(state, std::chrono::steady_clock::now() - start);
}

}  // namespace

BENCHMARK(Decode)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAndUpload)->ArgName("mips")->Arg(0)->Arg(1)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    DummyConsole quiet;
    VerboseConsole = &quiet;
    if (!Start()) {
        std::fprintf(stderr, "no offscreen GL 3.3 device or the game did not load: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Stop();
    return 0;
}
