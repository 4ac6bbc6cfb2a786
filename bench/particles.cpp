// 100,000 live particles of one system at 1280 x 720 on the offscreen device (SDL's offscreen
// driver and Mesa's software renderer), spread over the screen with every moving setting on
// (speed and direction with wiggle, gravity, growth, colours and alpha over the life, a turning
// orientation):
//   - UpdateAndDraw: one update and one draw of the system a frame, with the present;
//   - UpdateOnly: the update alone;
//   - DrawOnly: the drawing alone, with the present.
// Each frame ends with a glFinish, so the renderer's work is in the wall time. Reported:
// milliseconds per frame (wall time) and process CPU milliseconds per frame.
//
// Run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include "OffscreenBench.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "gfx/Graphics.h"
#include "platform/EmbeddedImage.h"
#include "platform/Random.h"
#include "render/GL.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "sprite/Particles.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int32_t kParticles = 100000;


bool StartDevice()
{
    if (!OffscreenBench_Start(kWidth, kHeight)) return false;
    EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
    Particles_CreateShapeTextures();
    return true;
}

void StopDevice()
{
    Particles_Shutdown();
    OffscreenBench_Stop();
}

// The system full of long-lived disk particles burst from an emitter over the whole screen.
int32_t MakeSystem()
{
    Particles_Init();
    Random_SetSeed(42);
    const int32_t system = ParticleSystem_Create(-1, true);
    const int32_t type = ParticleType_Create();
    ParticleType_SetShape(type, 1);
    ParticleType_SetSize(type, 0.1f, 0.2f, 0.00001f, 0.02f);
    ParticleType_SetSpeed(type, 0.1f, 0.5f, 0.0f, 0.1f);
    ParticleType_SetDirection(type, 0.0f, 360.0f, 0.1f, 15.0f);
    ParticleType_SetOrientation(type, 0.0f, 360.0f, 1.0f, 5.0f, false);
    ParticleType_SetGravity(type, 0.001f, 270.0f);
    ParticleType_SetColour3(type, 0x2040FF, 0x40FF40, 0xFF8020);
    ParticleType_SetAlpha3(type, 1.0f, 0.7f, 0.4f);
    ParticleType_SetLife(type, 1000000, 1000000);
    const int32_t emitter = ParticleEmitter_Create(system);
    ParticleEmitter_Region(system, emitter, 0, kWidth, 0, kHeight, 0, 0);
    ParticleEmitter_Burst(system, emitter, type, kParticles);
    return system;
}

template <typename Work>
void Frames(benchmark::State& state, bool draw, Work work)
{
    const int32_t system = MakeSystem();
    if (ParticleSystem_CountParticles(system) != kParticles) {
        state.SkipWithError("the system did not fill");
        return;
    }
    const int64_t cpu0 = OffscreenBench_CpuNanos();
    for (auto _ : state) {
        if (draw) {
            Start_Frame();
            Graphics_SetViewport(0, 0, kWidth, kHeight);
            Graphics_SetView(0, 0, kWidth, kHeight, 0);
            GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        }
        work(system);
        if (draw) {
            GR_D3D_Flush();
            End_Frame(true);
            qvgl::glFinish();
        }
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = benchmark::Counter(frames * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_ms_per_frame"] = static_cast<double>(OffscreenBench_CpuNanos() - cpu0) / 1e6 / frames;
    state.counters["particles"] = ParticleSystem_CountParticles(system);
}

void UpdateAndDraw(benchmark::State& state)
{
    Frames(state, true, [](int32_t system) {
        ParticleSystem_Update(system);
        ParticleSystem_Draw(system);
    });
}

void UpdateOnly(benchmark::State& state)
{
    Frames(state, false, [](int32_t system) { ParticleSystem_Update(system); });
}

void DrawOnly(benchmark::State& state)
{
    Frames(state, true, [](int32_t system) { ParticleSystem_Draw(system); });
}

BENCHMARK(UpdateAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UpdateOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DrawOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!StartDevice()) {
        std::fprintf(stderr, "no offscreen device\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopDevice();
    return 0;
}
