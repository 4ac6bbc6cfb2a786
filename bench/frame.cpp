// The frame step and the paced main loop over games written by the test-game builder and
// loaded as start-up loads them:
// - the frame step of an empty room, and of a room with 10,000 instances whose object has a
//   step and a draw event (each a code that does nothing), in milliseconds per frame;
// - the main loop at 60 frames per second for 10 seconds in an empty room: the mean and 99th
//   percentile lateness of the frame intervals, and the process's CPU share, at sleep margins
//   of 10 (the default), 2 and 0 milliseconds;
// - PeerScene: the peer run time's scene of moving objects played as the program plays it,
//   through the real start-up and main loop with the window on SDL's offscreen driver: 10,000
//   instances of an object with a 16 x 16 sprite, instance i (1 to 10,000) starting at
//   x = (i * 7919) % 1265, y = (i * 104729) % 705 with hspeed = ((i * 31) % 41) / 10 - 2 and
//   vspeed = ((i * 17) % 41) / 10 - 2 (set by the create event from the instance's id), a step
//   event that turns them back at the edges of the 1280 x 720 room, and the default instance
//   draw. Each frame steps, moves, draws and presents (the waits of the pacing removed) without
//   waiting for the renderer, as the peer presents, and the last frame waits for all of them;
//   reported with the frame counters of OffscreenBench.h;
// - PeerSceneStep: the same scene's frame step with the draw events turned off, in milliseconds
//   of the main thread per step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "OffscreenBench.h"

#include "game/FrameStep.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/GameRun.h"
#include "game/MainLoop.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "game/StartUp.h"
#include "game/CommandLine.h"
#include "input/Input.h"
#include "object/Objects.h"
#include "render/GL.h"
#include "value/BuiltinVariable.h"
#include "vm/GameServices.h"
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

// The peer's scene written into a game data file of a folder of its own and started as the
// program starts a game: command line, initialisation, start-up with its window.
class PeerGame {
public:
    explicit PeerGame(int32_t count)
    {
        char folder[] = "/tmp/qv-peer-scene-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        m_folder = folder;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("HOME", folder, 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        DebugConsole = OutputConsole = VerboseConsole = &g_quiet;
        Platform_SetHeadless(false);
        Variable_BuiltIn_Init();
        AsmNames names;
        for (int32_t id = 0; id < Variable_BuiltIn_Count(); ++id) names.BuiltinVariable(Variable_BuiltIn_GetName(id), id);
        GameDataBuilder game;
        game.Header({.displayName = "Peer Scene", .lastInstanceId = 100000 + count, .majorVersion = 1, .windowWidth = 1280,
                     .windowHeight = 720, .roomOrder = {0}});
        game.Options({});
        // 16 x 16, red full, green growing to the right and blue downwards, as the peer's image.
        std::vector<uint8_t> page = TestRawPage(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                uint8_t* texel = &page[16 + static_cast<size_t>(y * 16 + x) * 4];
                texel[0] = 255, texel[1] = static_cast<uint8_t>(x * 16), texel[2] = static_cast<uint8_t>(y * 16), texel[3] = 255;
            }
        game.TexturePages({{.width = 16, .height = 16, .cropWidth = 16, .cropHeight = 16, .originalWidth = 16, .originalHeight = 16}});
        game.Textures({{.data = page}});
        game.Sprites({SpriteSpec{.name = "spr_peer", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}}});
        // i = id - 100000; hspeed = ((i * 31) % 41) / 10 - 2; vspeed = ((i * 17) % 41) / 10 - 2
        const auto speed = [](int factor, const char* name) {
            return "push.v $id$ self\npush.i 100000\nsub.i.v\npush.i " + std::to_string(factor) +
                   "\nmul.i.v\npush.i 41\nmod.i.v\npush.d 10.0\ndiv.d.v\npush.d 2.0\nsub.d.v\npop.v.v $" + name + "$ self\n";
        };
        const int32_t create =
            game.Code({.name = "qvl_Object_mover_Create_0", .bytecode = Asm(speed(31, "hspeed") + speed(17, "vspeed") + "exit.i\n", names)});
        // if (x < 0 || x > 1264) hspeed = -hspeed; if (y < 0 || y > 704) vspeed = -vspeed
        const auto bounce = [](const char* at, const char* speed, int limit, const char* label) {
            const std::string flip = std::string("flip_") + label, next = std::string("next_") + label;
            return std::string("push.v $") + at + "$ self\npush.i 0\nset.i.v lt\nbt " + flip + "\npush.v $" + at +
                   "$ self\npush.i " + std::to_string(limit) + "\nset.i.v gt\nbf " + next + "\n" + flip + ": push.v $" + speed +
                   "$ self\nneg.v.v\npop.v.v $" + speed + "$ self\n" + next + ":\n";
        };
        const int32_t step = game.Code(
            {.name = "qvl_Object_mover_Step_0", .bytecode = Asm(bounce("x", "hspeed", 1264, "x") + bounce("y", "vspeed", 704, "y") + "exit.i\n", names)});
        game.Objects({ObjectSpec{.name = "mover", .sprite = 0, .events = {{0, 0, create}, {3, 0, step}}}});
        RoomSpec room{.name = "rm_peer", .width = 1280, .height = 720, .speed = 60, .colour = 0};
        for (int32_t i = 1; i <= count; ++i)
            room.instances.push_back({.x = i * 7919 % 1265, .y = i * 104729 % 705, .object = 0, .id = 100000 + i});
        game.Rooms({room});
        const std::string file = m_folder + "/data.win";
        game.Write(file);
        static const MainLoopServices noWaits{[] { return Timing_Time(); }, [](int64_t) {}};
        MainLoop_SetServices(&noWaits);
        Win32_RecordMainThread();
        Game_SetCommandLine({"quorvane", "-game", file, "-noerrors"});
        Game_ParseCommandLineTokens(Game_GetCommandLine());
        if (!Game_Init()) return;
        Game_StartUp();
        m_ok = g_RunState.running && Run_Room != nullptr && Run_Room->m_Active.m_Count == count;
    }
    ~PeerGame()
    {
        if (Run_Room != nullptr) Run_GameEnd();
        IO_Shutdown();
        Game_Shutdown();
        Run_FreeGlobals();
        MainLoop_SetServices(nullptr);
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }
    PeerGame(const PeerGame&) = delete;
    PeerGame& operator=(const PeerGame&) = delete;
    bool Ok() const { return m_ok; }

private:
    std::string m_folder;
    bool m_ok = false;
};

void PeerScene(benchmark::State& state)
{
    const PeerGame game(static_cast<int32_t>(state.range(0)));
    if (!game.Ok()) {
        state.SkipWithError("the game did not start");
        return;
    }
    MainLoop_Begin();
    // The renderer makes its programs for the states at the first draw: one frame outside the timing.
    MainLoop_Frame();
    qvgl::glFinish();
    const FrameCounters counters;
    // As the peer does, each frame is presented without waiting for the renderer to finish it
    // (it works on while the next frame is written); the last frame waits for all of them.
    int64_t frames = 0;
    for (auto _ : state) {
        Win32_ProcessMessages();
        MainLoop_Frame();
        if (++frames == static_cast<int64_t>(state.max_iterations)) qvgl::glFinish();
    }
    counters.Report(state);
}

// The peer's scene stepped without its draw (the draw events turned off, as
// draw_enable_drawevent does): the step, motion and bookkeeping of its 10,000 instances alone.
void PeerSceneStep(benchmark::State& state)
{
    const PeerGame game(static_cast<int32_t>(state.range(0)));
    if (!game.Ok()) {
        state.SkipWithError("the game did not start");
        return;
    }
    g_RunState.drawingEnabled = false;
    for (auto _ : state) DoAStep();
    g_RunState.drawingEnabled = true;
    state.counters["instances"] = static_cast<double>(Run_Room->m_Active.m_Count);
}

}  // namespace

BENCHMARK(FrameStep)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerScene)->Arg(10000)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerSceneStep)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PacedMainLoop)->Arg(10)->Arg(2)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
