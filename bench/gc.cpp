// The collector's work per frame: a live heap of 100,000 structs (kept by the global object) and
// 10,000 structs made and dropped each frame, then the frame step's GC_Collect(-1) with the
// freeing thread on. Reports the median and the 99th percentile of the step's milliseconds on
// the main thread. Between the steps the freeing thread is given the time the rest of a frame
// would give it (untimed), since the frames here are back to back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "platform/Timing.h"
#include "value/Array.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ObjectContainer.h"
#include "value/ObjectSlotTable.h"
#include "value/RValue.h"
#include "value/VariableIds.h"

namespace {

constexpr int32_t kLive = 100000;
constexpr int32_t kPerFrame = 10000;
constexpr int32_t kWarmUpFrames = 200;

KXObjectBase* NewStruct(double n)
{
    KXObjectBase* s = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    s->AddReal("n", n, RVF_DEFAULT);
    s->AddReal("m", n * 2, RVF_DEFAULT);
    return s;
}

// The game as the loader leaves it, holding the live heap in a global array.
void MakeWorld()
{
    Timing_Init();
    g_GC.allocationGeneration = kGCGenerations - 1;
    g_pGlobal = KXObjectBase_Alloc(64, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    GC_CreateRootContainer(g_pGlobal);
    GC_InitGenerations();
    g_GC.allocationGeneration = 0;
    GC_StartThread();
    RValue heap;
    RefDynamicArrayOfRValue* array = Array_MakeEmptyInCell(g_pGlobal, &heap);
    // A hundred thousand elements always get their storage.
    (void)Array_Resize(array, kLive);
    {
        GCOwnerScope owner(array);
        for (int32_t i = 0; i < kLive; ++i) {
            RValue v;
            v.pObj = NewStruct(i);
            v.flags = 0;
            v.kind = VALUE_OBJECT;
            RValue_Copy(&array->m_Array[i], &v);
        }
    }
    g_pGlobal->AddRValue("heap", &heap, RVF_DEFAULT);
    RValue_Release(&heap);
}

void Frame()
{
    for (int32_t i = 0; i < kPerFrame; ++i) NewStruct(i);
}

void BM_CollectorFrameStep(benchmark::State& state)
{
    MakeWorld();
    for (int32_t f = 0; f < kWarmUpFrames; ++f) {
        Frame();
        GC_Collect(-1);
        GC_WaitForThread();
    }
    std::vector<double> milliseconds;
    for (auto _ : state) {
        state.PauseTiming();
        GC_WaitForThread();
        Frame();
        state.ResumeTiming();
        const int64_t start = Timing_Time();
        GC_Collect(-1);
        milliseconds.push_back(static_cast<double>(Timing_Time() - start) / 1000.0);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    auto at = [&](double fraction) { return milliseconds[static_cast<size_t>(fraction * static_cast<double>(milliseconds.size() - 1))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = milliseconds.back();
    state.counters["live_objects"] = g_ObjectSlotTable.m_count;
    GC_StopThread();
    GC_FreeAllObjects();
}
BENCHMARK(BM_CollectorFrameStep)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
