// Costs of the data structures on their hot paths: ds_map add and find over a million string
// keys (256 fixed buckets, as scripts make them), ds_list add and sort of a million reals.
// Each benchmark reports nanoseconds per operation (time_per_op, n for nanoseconds).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "data/DataStructures.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "platform/Random.h"
#include "value/GC.h"
#include "value/RValue.h"

namespace {

constexpr int kCount = 1000000;

// A million distinct string keys, since multiplying by 7919 never maps two indices to the same
// number: index 2 gives "player_15838". The product is taken in 64 bits because the last one,
// 999999 * 7919 = 7918992081, does not fit in 32.
struct Keys {
    std::vector<RValue> keys;
    Keys()
    {
        keys.resize(kCount);
        for (int i = 0; i < kCount; ++i) RValue_InitString(&keys[static_cast<size_t>(i)], ("player_" + std::to_string(int64_t{i} * 7919)).c_str());
    }
    ~Keys()
    {
        for (RValue& k : keys) RValue_Release(&k);
    }
};

const Keys& TheKeys()
{
    // Built on the first call and then shared by both map benchmarks, which call this before their
    // timed loops so that making the strings is not measured.
    static Keys keys;
    return keys;
}

benchmark::Counter PerOperation(int64_t operations)
{
    // The count is per iteration: the library multiplies it by the iterations, divides by the time
    // and inverts the result. An iteration of 50 ms over 1,000,000 operations thus shows as 50n.
    return benchmark::Counter(static_cast<double>(operations), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MapAdd(benchmark::State& state)
{
    const Keys& k = TheKeys();
    RValue value;
    RValue_InitReal(&value, 1);
    for (auto _ : state) {
        state.PauseTiming();
        // A new map for each iteration, so that every pass adds to an empty one instead of meeting
        // the keys of the pass before.
        auto* map = new CDS_Map();
        state.ResumeTiming();
        for (const RValue& key : k.keys) map->Add(&key, &value);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.counters["time_per_op"] = PerOperation(kCount);
}
BENCHMARK(BM_MapAdd)->Unit(benchmark::kMillisecond);

void BM_MapFind(benchmark::State& state)
{
    const Keys& k = TheKeys();
    RValue value;
    RValue_InitReal(&value, 1);
    CDS_Map map;
    for (const RValue& key : k.keys) map.Add(&key, &value);
    int64_t found = 0;
    for (auto _ : state) {
        for (const RValue& key : k.keys) found += map.Find(&key) != nullptr ? 1 : 0;
    }
    // Keeps the sum in use, so the compiler cannot drop the lookups as dead code.
    benchmark::DoNotOptimize(found);
    state.counters["time_per_op"] = PerOperation(kCount);
}
BENCHMARK(BM_MapFind)->Unit(benchmark::kMillisecond);

void BM_ListAdd(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto* list = new CDS_List();
        state.ResumeTiming();
        // The list starts empty, so any growth of its storage counts towards the time per add.
        for (int i = 0; i < kCount; ++i) {
            RValue v;
            RValue_InitReal(&v, i);
            list->Add(&v);
        }
        state.PauseTiming();
        delete list;
        state.ResumeTiming();
    }
    state.counters["time_per_op"] = PerOperation(kCount);
}
BENCHMARK(BM_ListAdd)->Unit(benchmark::kMillisecond);

void BM_ListSort(benchmark::State& state)
{
    // Seeded once, before the loop: iterations sort different numbers, but each run repeats the
    // same series.
    Random_SetSeed(1234);
    for (auto _ : state) {
        state.PauseTiming();
        auto* list = new CDS_List();
        // Filled again for each iteration with the clock stopped, as a second sort of the same
        // list would get input already in order.
        for (int i = 0; i < kCount; ++i) {
            RValue v;
            RValue_InitReal(&v, Random_Real(1e6));
            list->Add(&v);
        }
        state.ResumeTiming();
        list->Sort(true);
        state.PauseTiming();
        delete list;
        state.ResumeTiming();
    }
    // Per element sorted.
    state.counters["time_per_op"] = PerOperation(kCount);
}
BENCHMARK(BM_ListSort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    g_GC.allocationGeneration = 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DS_FreeAll();
    return 0;
}
