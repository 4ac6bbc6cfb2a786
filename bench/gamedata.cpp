// Loading a large game data file: 200 MB, with one million function and variable references
// patched through their chains. The file is written by the test-game builder into a temporary
// folder; each measured load runs in a fresh process of this program ("--load <file>"), so its
// peak resident memory is the load's alone and not the generator's.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/ProcessEntry.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "support/GameDataBuilder.h"
#include "vm/BuiltinTable.h"
#include "vm/Instruction.h"

extern char** environ;

namespace {

constexpr int kNames = 1000;                 // functions, and as many variables
constexpr int kPlacesPerName = 500;          // 1000 x 500 x 2 = one million references
constexpr size_t kFileSize = 200u << 20;

void NoHandler(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

std::string FunctionName(int i) { return "fn_" + std::to_string(i); }

void PutWord(std::vector<uint8_t>& code, uint32_t w)
{
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// Alternating calls and variable pushes, 8 bytes each: name k % 1000 at the k-th of its kind.
std::string WriteGame(const std::string& folder)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17, .displayName = "Large", .roomOrder = {0}});
    std::vector<uint8_t> code;
    const int perKind = kNames * kPlacesPerName;
    code.reserve(static_cast<size_t>(perKind) * 16 + 4);
    for (int k = 0; k < perKind; ++k) {
        PutWord(code, 0xD9020000u);  // call.i, argc 0
        PutWord(code, static_cast<uint32_t>(k % kNames));
        PutWord(code, 0xC005FFFFu);  // push.v
        PutWord(code, 0xA0000000u);
    }
    PutWord(code, 0x9D020000u);  // exit.i
    game.Code({.name = "qvl_Script_large", .bytecode = std::move(code)});
    std::vector<FunctionSpec> functions(kNames);
    std::vector<VariableSpec> variables(kNames);
    for (int i = 0; i < kNames; ++i) {
        functions[i].name = FunctionName(i);
        variables[i] = {.name = "var_" + std::to_string(i), .kind = -1, .index = i};
    }
    for (int k = 0; k < perKind; ++k) {
        const uint32_t at = static_cast<uint32_t>(k) * 16;
        functions[k % kNames].places.push_back({0, at});
        variables[k % kNames].places.push_back({0, at + 8});
    }
    game.Functions(functions);
    game.Variables(variables, {.globals = 0, .instances = kNames, .locals = 0});
    // The bulk of a real game is its pictures and sounds; here a chunk the loader passes over.
    const std::vector<uint8_t> first = game.Build();
    game.AddRaw("DAFL", std::vector<uint8_t>(kFileSize - first.size() - 8, 0x5A));
    const std::string path = folder + "/large.win";
    game.Write(path);
    return path;
}

// The process's peak resident size in KB (VmHWM: of this program image alone, unlike the
// rusage figure, which keeps the peak of the process that spawned it).
long PeakResidentKB()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(status);
    return kb;
}

// One load as start-up does it; prints "<ok> <seconds> <peak KB before> <peak KB after>".
int LoadOnce(const char* path)
{
    static DummyConsole quiet;
    DebugConsole = OutputConsole = VerboseConsole = &quiet;
    Platform_SetHeadless(true);
    for (int i = 0; i < kNames; ++i) Code_Function_Add(FunctionName(i).c_str(), NoHandler, -1);
    const long before = PeakResidentKB();
    const auto t0 = std::chrono::steady_clock::now();
    Game_SetGameFile(path);
    VantorLoadGame();
    Game_ReadHeaderChunks(GameData_Image(), GameData_Size());
    const bool ok = Game_LoadChunks(GameData_Image(), GameData_Size());
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%d %.6f %ld %ld\n", ok ? 1 : 0, std::chrono::duration<double>(t1 - t0).count(), before,
                PeakResidentKB());
    return ok ? 0 : 1;
}

struct LoadResult {
    bool ok = false;
    double seconds = 0;
    long baseKB = 0;
    long peakKB = 0;
};

LoadResult RunLoad(const std::string& path)
{
    LoadResult r;
    int out[2];
    if (pipe(out) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string flag = "--load";
    std::string file = path;
    char* argv[] = {self.data(), flag.data(), file.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char text[256] = {};
    ssize_t n = 0, got = 0;
    while ((n = read(out[0], text + got, sizeof text - 1 - got)) > 0) got += n;
    close(out[0]);
    if (spawned != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    int ok = 0;
    if (std::sscanf(text, "%d %lf %ld %ld", &ok, &r.seconds, &r.baseKB, &r.peakKB) == 4) r.ok = ok == 1;
    return r;
}

void BM_LoadLargeGame(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qvbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = WriteGame(folder.string());
    const double fileMB = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    for (auto _ : state) {
        const LoadResult r = RunLoad(path);
        if (!r.ok) {
            state.SkipWithError("the load failed");
            break;
        }
        state.SetIterationTime(r.seconds);
        state.counters["file_MB"] = fileMB;
        state.counters["peak_rss_MB"] = static_cast<double>(r.peakKB) / 1024;
        state.counters["rss_before_load_MB"] = static_cast<double>(r.baseKB) / 1024;
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadLargeGame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return LoadOnce(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
