// Motion planning: mp_grid_path on a 200 x 200 grid of 16-unit cells with a fifth of its cells
// blocked at random (a fixed seed), from one corner to the other, with and without diagonal
// moves; the flood, the walk back and the path written. Reports microseconds per path and the
// points of the path found.
// The motion phase: the step of 10,000 instances moving by their speeds, without friction,
// gravity or a path (the common case), and with friction and gravity. Reports nanoseconds per
// instance.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "object/Grid.h"
#include "object/Motion.h"
#include "object/Path.h"
#include "object/PathTable.h"
#include "value/Instance.h"

namespace {

constexpr int32_t kCells = 200;
constexpr int32_t kCellSize = 16;

void GridPath(benchmark::State& state)
{
    const bool diagonal = state.range(0) != 0;
    PathTable_Init();
    const int32_t grid = Grid_Create(0, 0, kCells, kCells, kCellSize, kCellSize);
    std::mt19937 random(20240611u);
    std::uniform_int_distribution<int32_t> cell(0, kCells - 1);
    for (int32_t n = 0; n < kCells * kCells / 5; ++n) Grid_AddCell(grid, cell(random), cell(random));
    Grid_ClearCell(grid, 0, 0);
    Grid_ClearCell(grid, kCells - 1, kCells - 1);
    const int32_t path = Path_Add();
    const int32_t far = kCells * kCellSize - kCellSize / 2;
    bool found = false;
    for (auto _ : state) {
        found = Grid_Path(grid, path, 8, 8, far, far, diagonal);
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found ? 1 : 0;
    state.counters["points"] = Path_Find(path)->GetCount();
    GridTable_FreeAll();
    PathTable_FreeAll();
}
BENCHMARK(GridPath)->Arg(0)->Arg(1)->ArgName("diagonal")->Unit(benchmark::kMicrosecond);

void MotionPhase(benchmark::State& state)
{
    constexpr int32_t kInstances = 10000;
    const bool forces = state.range(0) != 0;
    std::vector<std::unique_ptr<CInstance>> instances;
    for (int32_t i = 0; i < kInstances; ++i) {
        auto instance = std::make_unique<CInstance>(static_cast<float>(i % 1265), static_cast<float>(i % 705), 100001 + i, 0, false);
        instance->SetHSpeed(static_cast<float>((i * 31) % 41) / 10.0f - 2.0f);
        instance->SetVSpeed(static_cast<float>((i * 17) % 41) / 10.0f - 2.0f);
        if (forces) {
            instance->friction = 0.001f;
            instance->gravity = 0.01f;
        }
        instances.push_back(std::move(instance));
    }
    for (auto _ : state)
        for (const auto& instance : instances) Motion_StepInstance(instance.get(), 0);
    benchmark::DoNotOptimize(instances.front()->x);
    const int64_t steps = static_cast<int64_t>(state.iterations()) * kInstances;
    state.counters["ns_per_instance"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(MotionPhase)->Arg(0)->Arg(1)->ArgName("forces")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
