// Sprite drawing at 1280 x 720 on the offscreen device (SDL's offscreen driver and Mesa's
// software renderer), with a 16 x 16 sprite loaded from a builder game's SPRT chunk:
//   - DrawSpriteFromBytecode: a draw event whose code calls draw_sprite 20,000 times a frame in
//     a loop of assembled bytecode, spreading the sprites over the screen;
//   - RoomOfInstances: 20,000 instances, each drawn by the sprite's instance draw (what an
//     instance without a draw event gets), and each running a draw event of its own that calls
//     draw_self through the code-execution entry;
//   - PeerSprites: the peer run time's sprite scene drawn the same way, a draw event whose code
//     draws a 32 x 32 sprite 20,000 times, sprite i (1 to 20,000) at x = (i * 7919) % 1249,
//     y = (i * 104729) % 689, presented without a wait for the renderer after each frame (as
//     the peer presents) and reported with the frame counters of OffscreenBench.h.
// The room's frame step is not built yet, so the benchmark walks the instances itself. Each frame
// ends with the present and a glFinish, so the renderer's work is in the wall time. Reported:
// frames per second, process CPU milliseconds per frame and draws per frame.
//
// Run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include "OffscreenBench.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Graphics.h"
#include "gfx/TextureTable.h"
#include "platform/EmbeddedImage.h"
#include "render/GL.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "sprite/Sprites.h"
#include "support/BytecodeAssembler.h"
#include "support/CodeImage.h"
#include "support/GameDataBuilder.h"
#include "value/Instance.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/CodeExecution.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Interpreter.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kSprites = 20000;

int32_t g_page = -1;
std::vector<uint8_t> g_game;

bool StartDevice()
{
    return OffscreenBench_Start(kWidth, kHeight);
}

// A 64 x 64 page whose top-left 16 x 16 is the bench sprite's one frame (sprite 0, origin at
// its centre), and whose 32 x 32 at (32, 0) is the peer scene's (sprite 1, origin at its top
// left, red growing to the right and green downwards over half blue, as the peer's image).
bool LoadSprite()
{
    static uint32_t texels[64 * 64];
    for (int i = 0; i < 64 * 64; ++i) texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) texels[y * 64 + 32 + x] = 0xFF800000u | (y * 255 / 32) << 8 | x * 255 / 32;
    g_page = GR_Texture_CreateFromData(64, 64, texels, sizeof texels);
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17, .majorVersion = 2});
    const int16_t page = static_cast<int16_t>(g_page);
    game.TexturePages({{.width = 16, .height = 16, .cropWidth = 16, .cropHeight = 16, .originalWidth = 16,
                        .originalHeight = 16, .page = page},
                       {.x = 32, .width = 32, .height = 32, .cropWidth = 32, .cropHeight = 32, .originalWidth = 32,
                        .originalHeight = 32, .page = page}});
    game.Sprites({SpriteSpec{.name = "spr_bench", .width = 16, .height = 16, .xOrigin = 8, .yOrigin = 8, .frames = {0}},
                  SpriteSpec{.name = "spr_peer", .width = 32, .height = 32, .frames = {1}}});
    g_game = game.Build();
    GR_D3D_SetLayerMode(true);
    for (size_t at = 8; at + 8 <= g_game.size();) {
        uint32_t size = 0;
        for (int i = 3; i >= 0; --i) size = size << 8 | g_game[at + 4 + static_cast<size_t>(i)];
        if (std::string(reinterpret_cast<const char*>(&g_game[at]), 4) == "SPRT")
            return Sprite_Load(&g_game[at + 8], size, g_game.data(), static_cast<int64_t>(g_game.size()));
        at += 8 + size;
    }
    return false;
}

void StopDevice()
{
    Sprite_Shutdown();
    GR_Texture_Free(g_page);
    OffscreenBench_Stop();
}

// Code assembled into an image of its own with the sprite built-ins registered; null when it
// does not assemble.
class BenchCode {
public:
    BenchCode(benchmark::State& state, const std::string& text)
    {
        Code_Function_Free();
        Sprite_RegisterBuiltins();
        AsmNames names;
        names.Local("i", 100000);
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
        const AsmCode code = Bytecode_Assemble(text, names);
        if (!code.ok()) {
            state.SkipWithError(code.errors.c_str());
            return;
        }
        CodeImage::Entry entry;
        entry.name = "qvl_Script_draw";
        entry.bytecode = code.bytes;
        m_image.Add(entry);
        m_image.Install();
        m_code = std::make_unique<CCode>(0);
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        Code_Variable_SetBytecodeVersion(17);
        g_VMGameServices.localsSlotCount = 1;
        g_VMGameServices.mainLoopRunning = [] { return true; };
    }
    ~BenchCode()
    {
        Code_Function_Free();
        VM_ResetGameServices();
    }
    BenchCode(const BenchCode&) = delete;
    BenchCode& operator=(const BenchCode&) = delete;
    CCode* Code() const { return m_code.get(); }

private:
    CodeImage m_image;
    std::unique_ptr<CCode> m_code;
};

// for (i = 0; i < 20000; i++) draw_sprite(spr_bench, 0, i * 0.064, 8 + i * 0.0352)
const char* const kDrawLoop =
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "top: push.l.v $i$\npush.d 0.0352\nmul.d.v\npush.d 8.0\nadd.d.v\n"
    "push.l.v $i$\npush.d 0.064\nmul.d.v\n"
    "push.d 0.0\nconv.d.v\npush.d 0.0\nconv.d.v\ncall.i draw_sprite argc=4\npopz.v\n"
    "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "push.l.v $i$\npush.i 20000\nset.i.v lt\nbt top\n"
    "push.l.v $i$\nret.v\n";

// for (i = 1; i <= count; i++) draw_sprite(spr_peer, 0, (i * 7919) % 1249, (i * 104729) % 689)
std::string PeerLoop(int64_t count)
{
    return "push.e 1\nconv.i.v\npop.v.v $i$ local\n"
           "top: push.l.v $i$\npush.i 104729\nmul.i.v\npush.i 689\nmod.i.v\n"
           "push.l.v $i$\npush.i 7919\nmul.i.v\npush.i 1249\nmod.i.v\n"
           "push.d 0.0\nconv.d.v\npush.d 1.0\nconv.d.v\ncall.i draw_sprite argc=4\npopz.v\n"
           "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ local\n"
           "push.l.v $i$\npush.i " +
           std::to_string(count) + "\nset.i.v le\nbt top\npush.l.v $i$\nret.v\n";
}

// One frame: the draws, the present and the renderer's finish; the draw calls it made.
template <typename Draw>
int64_t Frame(Draw draw)
{
    Start_Frame();
    GR_D3D_Clear(0xFF302010u, 1.0f, 0, 7);
    draw();
    GR_D3D_Flush();
    const int64_t draws = DebugOverlay_DrawCalls;
    End_Frame(true);
    qvgl::glFinish();
    return draws;
}

void Report(benchmark::State& state, int64_t cpu0, int64_t draws)
{
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = static_cast<double>(OffscreenBench_CpuNanos() - cpu0) / 1e6 / frames;
    state.counters["draws_per_frame"] = static_cast<double>(draws) / frames;
}

void DrawSpriteFromBytecode(benchmark::State& state)
{
    const BenchCode bench(state, kDrawLoop);
    CCode* loop = bench.Code();
    if (loop == nullptr) return;
    int64_t draws = 0;
    const int64_t cpu0 = OffscreenBench_CpuNanos();
    for (auto _ : state) {
        draws += Frame([&] {
            RValue result;
            RValue_InitUndefined(&result);
            VM_Exec(loop, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        });
    }
    Report(state, cpu0, draws);
}

// The peer's scene: the draws of a frame are the draw event's code; frames end as the others do.
void PeerSprites(benchmark::State& state)
{
    const BenchCode bench(state, PeerLoop(state.range(0)));
    CCode* loop = bench.Code();
    if (loop == nullptr) return;
    const auto draw = [&] {
        RValue result;
        RValue_InitUndefined(&result);
        VM_Exec(loop, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    };
    // The renderer makes its programs for the states at the first draw: one frame outside the timing.
    Frame(draw);
    const FrameCounters counters;
    // As the peer does, each frame is presented without waiting for the renderer to finish it
    // (it works on while the next frame is written); the last frame waits for all of them.
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        GR_D3D_Clear(0xFF302010u, 1.0f, 0, 7);
        draw();
        End_Frame(true);
        if (++frames == static_cast<int64_t>(state.max_iterations)) qvgl::glFinish();
    }
    counters.Report(state);
}

// 20,000 instances of the sprite spread over the screen, some turned and scaled.
std::vector<std::unique_ptr<CInstance>> MakeRoom()
{
    std::vector<std::unique_ptr<CInstance>> room;
    room.reserve(kSprites);
    for (int i = 0; i < kSprites; ++i) {
        const float x = static_cast<float>((i * 37) % kWidth), y = static_cast<float>((i * 53) % kHeight);
        auto instance = std::make_unique<CInstance>(x, y, 100001 + i, 0, false);
        instance->sprite_index = 0;
        instance->image_angle = static_cast<float>(i % 4 == 0 ? i % 360 : 0);
        instance->image_xscale = i % 7 == 0 ? 1.5f : 1.0f;
        room.push_back(std::move(instance));
    }
    return room;
}

// range(0): 0 the sprite's instance draw for each instance; 1 a draw event calling draw_self.
void RoomOfInstances(benchmark::State& state)
{
    const bool event = state.range(0) != 0;
    const BenchCode bench(state, "call.i draw_self argc=0\npopz.v\nexit.i\n");
    CCode* drawEvent = bench.Code();
    if (drawEvent == nullptr) return;
    const std::vector<std::unique_ptr<CInstance>> room = MakeRoom();
    CSprite* sprite = Sprite_Data(0);
    int64_t draws = 0;
    const int64_t cpu0 = OffscreenBench_CpuNanos();
    for (auto _ : state) {
        draws += Frame([&] {
            for (const auto& instance : room) {
                if (!event) {
                    sprite->DrawInstance(instance.get());
                    continue;
                }
                RValue result;
                RValue_InitUndefined(&result);
                Code_Execute(instance.get(), instance.get(), drawEvent, &result, 0);
            }
        });
    }
    Report(state, cpu0, draws);
}

// The sprite's own part of each draw without the device: culling and writing the quad into the
// open batch, given back before it fills so that nothing is drawn. range(0): 0 DrawSimple
// (draw_sprite), 1 Draw turned and scaled (draw_sprite_ext).
void DrawCost(benchmark::State& state)
{
    constexpr int kPerRun = 1000;
    const bool transformed = state.range(0) != 0;
    CSprite* sprite = Sprite_Data(0);
    Start_Frame();
    for (auto _ : state) {
        for (int i = 0; i < kPerRun; ++i) {
            const float x = static_cast<float>((i * 37) % kWidth), y = static_cast<float>((i * 53) % kHeight);
            if (transformed)
                sprite->Draw(0, x, y, 1.5f, 1.0f, static_cast<float>(i), 0xFFFFFF, 1.0f);
            else
                sprite->DrawSimple(0, x, y);
        }
        GR_D3D_ReturnVerts(kPerRun * 6);
        benchmark::ClobberMemory();
    }
    GR_D3D_Flush();
    End_Frame(true);
    state.counters["ns_per_sprite"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPerRun,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(DrawCost)->ArgName("transformed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawSpriteFromBytecode)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerSprites)->Arg(20000)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(RoomOfInstances)->ArgName("draw_event")->Arg(0)->Arg(1)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
    if (!StartDevice() || !LoadSprite()) {
        std::fprintf(stderr, "no offscreen GL 3.3 device or no sprite: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopDevice();
    return 0;
}
