// Costs of the value operations on the hot paths: copying and releasing string values.
#include <benchmark/benchmark.h>

#include "value/RValue.h"

namespace {

constexpr int kOps = 1000000;

void BM_StringCopyRelease(benchmark::State& state)
{
    RValue source;
    RValue_InitString(&source, "a string value");
    RValue copy;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            RValue_Copy(&copy, &source);
            benchmark::DoNotOptimize(copy);
            RValue_Release(&copy);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOps);
    RValue_Release(&source);
}
BENCHMARK(BM_StringCopyRelease)->Unit(benchmark::kMillisecond);

void BM_StringCreateRelease(benchmark::State& state)
{
    RValue v;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            RValue_InitString(&v, "literal");
            benchmark::DoNotOptimize(v);
            RValue_Release(&v);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_StringCreateRelease)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
