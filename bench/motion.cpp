// Motion planning: mp_grid_path on a 200 x 200 grid of 16-unit cells with a fifth of its cells
// blocked at random (a fixed seed), from one corner to the other, with and without diagonal
// moves; the flood, the walk back and the path written. Reports microseconds per path and the
// points of the path found.
#include <benchmark/benchmark.h>

#include <random>

#include "object/Grid.h"
#include "object/Path.h"
#include "object/PathTable.h"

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

}  // namespace

BENCHMARK_MAIN();
