// The frame step and the paced main loop over games written by the test-game builder and
// loaded as start-up loads them:
// - the frame step of an empty room, and of a room with 10,000 instances whose object has a
//   step and a draw event (each a code that does nothing), in milliseconds per frame;
// - the main loop at 60 frames per second for 10 seconds in an empty room: the mean and 99th
//   percentile lateness of the frame intervals, and the process's CPU share, at sleep margins
//   of 10 (the default), 2 and 0 milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "game/FrameStep.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/GameRun.h"
#include "game/MainLoop.h"
#include "game/RunState.h"
#include "game/VMServices.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/Timing.h"
#include "render/WindowState.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "value/Instance.h"

namespace {

DummyConsole g_quiet;

// A game of one room holding the instances, their object with step and draw events, at the
// room speed given (an older-format game: the room's speed paces it).
class FrameGame {
public:
    FrameGame(int32_t instances, int32_t speed)
    {
        DebugConsole = OutputConsole = VerboseConsole = &g_quiet;
        Platform_SetHeadless(true);
        AsmNames names;
        GameDataBuilder game;
        game.Header({.lastInstanceId = 100000 + instances, .majorVersion = 1, .roomOrder = {0}});
        game.Options({});
        const int32_t nothing = game.Code({.name = "qvl_Object_mover_Step_0", .bytecode = Asm("exit.i\n", names)});
        const int32_t draw = game.Code({.name = "qvl_Object_mover_Draw_0", .bytecode = Asm("exit.i\n", names)});
        game.Objects({ObjectSpec{.name = "mover", .events = {{3, 0, nothing}, {8, 0, draw}}}});
        RoomSpec room{.name = "rm_bench", .speed = speed};
        for (int32_t i = 0; i < instances; ++i)
            room.instances.push_back({.x = i % 640, .y = i / 640, .object = 0, .id = 100001 + i});
        game.Rooms({room});
        m_image = game.Build();
        Game_InstallVMServices();
        Game_ReadHeaderChunks(m_image.data(), static_cast<int64_t>(m_image.size()));
        m_ok = Game_LoadChunks(m_image.data(), static_cast<int64_t>(m_image.size()));
        g_RunState.running = false;
        Run_Prepare();
        Run_Start();
    }
    ~FrameGame()
    {
        Run_GameEnd();
        Room_FreeAll();
        Instance_DeleteAll();
        g_RunState = RunState{};
    }
    bool Ok() const { return m_ok && Run_Room != nullptr; }

private:
    std::vector<uint8_t> m_image;
    bool m_ok = false;
};

void FrameStep(benchmark::State& state)
{
    FrameGame game(static_cast<int32_t>(state.range(0)), 60);
    if (!game.Ok()) {
        state.SkipWithError("the game did not load");
        return;
    }
    for (auto _ : state) DoAStep();
    state.counters["instances"] = static_cast<double>(Run_Room->m_Active.m_Count);
}

int64_t ProcessCpuMicros()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Ten seconds of the real main loop at 60 frames per second, paced by sleeping (no display
// paces it here), with the sleep margin in milliseconds given.
void PacedMainLoop(benchmark::State& state)
{
    Timing_SetSleepMargin(static_cast<int>(state.range(0)));
    FrameGame game(0, 60);
    if (!game.Ok()) {
        state.SkipWithError("the game did not load");
        return;
    }
    g_FramePacing.vsyncTimingUnavailable = true;
    constexpr int kFrames = 600;
    constexpr double kPeriod = 1000000.0 / 60.0;
    for (auto _ : state) {
        std::vector<double> lateness;
        lateness.reserve(kFrames);
        g_RunState.running = true;
        MainLoop_Begin();
        const int64_t cpu0 = ProcessCpuMicros(), wall0 = Timing_Time();
        int64_t previous = MainLoop_GetTiming().lastFrameTime;
        for (int i = 0; i < kFrames && g_RunState.running; ++i) {
            MainLoop_Frame();
            const int64_t at = MainLoop_GetTiming().lastFrameTime;
            lateness.push_back(static_cast<double>(at - previous) - kPeriod);
            previous = at;
        }
        const double wall = static_cast<double>(Timing_Time() - wall0);
        const double cpu = static_cast<double>(ProcessCpuMicros() - cpu0);
        std::sort(lateness.begin(), lateness.end());
        double sum = 0.0;
        for (double l : lateness) sum += l;
        state.counters["frames"] = static_cast<double>(lateness.size());
        state.counters["mean_lateness_us"] = lateness.empty() ? 0.0 : sum / static_cast<double>(lateness.size());
        state.counters["p99_lateness_us"] = lateness.empty() ? 0.0 : lateness[lateness.size() * 99 / 100];
        state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
    }
    Timing_SetSleepMargin(10);
}

}  // namespace

BENCHMARK(FrameStep)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PacedMainLoop)->Arg(10)->Arg(2)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
