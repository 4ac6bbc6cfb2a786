// Vertex buffers: one million element writes (vertex_position and vertex_colour alternating,
// half a million vertices) through the checked writers and through the unchecked writers of
// release mode, called as the interpreter calls a built-in; and vertex_submit of a
// 100,000-vertex triangle list each frame on the offscreen device (1280 x 720, SDL's offscreen
// driver and Mesa's software renderer), each frame ended with a glFinish so that the
// renderer's work is counted.
//
// Run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>

#include "gfx/Graphics.h"
#include "gfx/VertexBuffers.h"
#include "gfx/VertexFormats.h"
#include "render/GL.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kWrites = 1000000;
// A multiple of 3, so the list is 33,333 whole triangles; 100,000 would leave one vertex over.
constexpr int kSubmitVertices = 99999;

// Gives null when the name is not in the function table, so the built-ins must be registered
// before a lookup.
BuiltinHandler Handler(const char* name)
{
    int32_t index = -1;
    BuiltinHandler handler = nullptr;
    if (Code_Function_Find(name, &index)) Code_Function_GetInfo(index, nullptr, &handler, nullptr);
    return handler;
}

// Runs a built-in by name with real arguments, at most the eight that args holds. The result
// starts as real 0, which is what comes back if the built-in sets nothing. The name is looked up
// on every call, so the timed element writes don't go through here.
double Call(const char* name, std::initializer_list<double> values)
{
    RValue args[8];
    int32_t argc = 0;
    for (double v : values) RValue_InitReal(&args[argc++], v);
    RValue result;
    RValue_InitReal(&result, 0);
    Handler(name)(&result, nullptr, nullptr, argc, args);
    return result.val;
}

// A format of position and colour, and a buffer begun in it.
double g_format = -1;

// Must run before the first Call, which finds its built-ins by name. The benchmarks share one
// format, so later calls return at once and g_format keeps its value.
void Register()
{
    static bool done = false;
    if (done) return;
    done = true;
    VertexFormat_RegisterBuiltins();
    VertexBuffer_RegisterBuiltins();
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    g_format = Call("vertex_format_end", {});
}

void Writes(benchmark::State& state, bool checked)
{
    Register();
    // The choice comes before the lookups below, whose two handlers then serve the whole run.
    VertexBuffer_SelectBuiltins(checked);
    const BuiltinHandler position = Handler("vertex_position"), colour = Handler("vertex_colour");
    const double buffer = Call("vertex_create_buffer", {});
    RValue pos[3], col[3], result;
    RValue_InitReal(&result, 0);
    RValue_InitReal(&pos[0], buffer);
    RValue_InitReal(&col[0], buffer);
    RValue_InitReal(&col[1], 0xFFFFFF);
    RValue_InitReal(&col[2], 1);
    for (auto _ : state) {
        Call("vertex_begin", {buffer, g_format});
        for (int i = 0; i < kWrites / 2; ++i) {
            // Positions fill rows of 1024: i = 2050 gives x = 2, y = 2.
            RValue_InitReal(&pos[1], i & 1023);
            RValue_InitReal(&pos[2], i >> 10);
            position(&result, nullptr, nullptr, 3, pos);
            colour(&result, nullptr, nullptr, 3, col);
        }
        Call("vertex_end", {buffer});
        benchmark::DoNotOptimize(VertexBuffer_Get(static_cast<int32_t>(buffer))->vertexCount);
    }
    // Time divided by writes: the rate flag multiplies by the iterations and divides by the time,
    // and the invert flag turns that over. The value is in seconds, so 10 ms per iteration gives
    // 1e-8, or 10 ns.
    state.counters["ns_per_write"] = benchmark::Counter(static_cast<double>(kWrites), benchmark::Counter::kIsIterationInvariantRate |
                                                                                         benchmark::Counter::kInvert);
    Call("vertex_delete_buffer", {buffer});
    // The selection outlasts this call, so the checked writers are put back for whatever runs
    // next.
    VertexBuffer_SelectBuiltins(true);
}

void BM_CheckedWrites(benchmark::State& state) { Writes(state, true); }
void BM_UncheckedWrites(benchmark::State& state) { Writes(state, false); }
BENCHMARK(BM_CheckedWrites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncheckedWrites)->Unit(benchmark::kMillisecond);

void BM_Submit100k(benchmark::State& state)
{
    // The final 0 keeps a driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    // GL attributes take effect when a window is created, so they are set first.
    GR_D3D_PrepareWindowAttributes();
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, GR_D3D_WindowCreationFlags() | SDL_WINDOW_HIDDEN);
    g_GameWindowState.clientWidth = kWidth;
    g_GameWindowState.clientHeight = kHeight;
    if (window == nullptr || !GR_D3D_Init(window, kWidth, kHeight, 0)) {
        state.SkipWithError("no device");
        return;
    }
    Register();
    const double buffer = Call("vertex_create_buffer", {});
    Call("vertex_begin", {buffer, g_format});
    // Small triangles spread over the screen.
    for (int i = 0; i < kSubmitVertices; ++i) {
        // The three corners of a triangle share t. For i = 300 to 302, t is 100 and the corners
        // are (700, 580), (704, 580) and (700, 584).
        const int t = i / 3, corner = i % 3;
        const double x = (t * 7) % kWidth + (corner == 1 ? 4 : 0), y = (t * 13) % kHeight + (corner == 2 ? 4 : 0);
        Call("vertex_position", {buffer, x, y});
        Call("vertex_colour", {buffer, 0x00FF00, 1});
    }
    Call("vertex_end", {buffer});
    int frames = 0;
    int64_t draws = 0;
    for (auto _ : state) {
        Start_Frame();
        const int32_t before = DebugOverlay_DrawCalls;
        Call("vertex_submit", {buffer, 4, -1});
        GR_D3D_Flush();
        // Read after the flush, so that draws held back until then are counted too.
        draws += DebugOverlay_DrawCalls - before;
        qvgl::glFinish();
        End_Frame(false);
        ++frames;
    }
    state.counters["draws_per_frame"] = frames > 0 ? static_cast<double>(draws) / frames : 0;
    Call("vertex_delete_buffer", {buffer});
    // The buffer goes while the device is still up, and the device before the window it draws to.
    Graphics_Shutdown();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_Submit100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
