// Costs of the value operations on the hot paths: copying and releasing string values, and
// struct member reads and writes through the property map with the write barrier.
#include <benchmark/benchmark.h>

#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "value/VariableIds.h"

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

// A struct with a few members, as scripts make them, in the young generation.
struct StructFixture {
    KXObjectBase* object;
    int32_t ids[4];
    StructFixture()
    {
        g_GC.allocationGeneration = 0;
        object = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        const char* names[4] = {"x", "y", "speed", "name"};
        for (int i = 0; i < 4; ++i) {
            ids[i] = Code_Variable_FindOrAddInstance(names[i]);
            object->AddReal(names[i], i, RVF_DEFAULT);
        }
    }
    ~StructFixture() { GC_FreeAllObjects(); }
};

void BM_StructMemberRead(benchmark::State& state)
{
    StructFixture f;
    RValue result;
    RValue_InitUndefined(&result);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            RValue* cell = f.object->FindVar(f.ids[i & 3]);
            Variable_GetValue(&result, cell, nullptr, ARRAY_INDEX_NONE, false, false);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOps);
    RValue_Release(&result);
}
BENCHMARK(BM_StructMemberRead)->Unit(benchmark::kMillisecond);

// Member writes as the interpreter does them: the object pushed as GC owner around the store.
void WriteMembers(benchmark::State& state, StructFixture& f, const RValue* value)
{
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            RValue* cell = f.object->GetVarRef(f.ids[i & 3]);
            GC_PushOwner(f.object);
            Variable_SetValue(cell, value, nullptr, ARRAY_INDEX_NONE);
            GC_PopOwner(1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}

void BM_StructMemberWrite(benchmark::State& state)
{
    StructFixture f;
    RValue value;
    RValue_InitReal(&value, 1.5);
    WriteMembers(state, f, &value);
}
BENCHMARK(BM_StructMemberWrite)->Unit(benchmark::kMillisecond);

// Storing a young struct into an older one: the barrier's remembered-set path every time.
void BM_StructMemberWriteYoungIntoOld(benchmark::State& state)
{
    StructFixture f;
    f.object->m_GCgen = 4;
    RValue value;
    value.pObj = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    value.flags = 0;
    value.kind = VALUE_OBJECT;
    WriteMembers(state, f, &value);
}
BENCHMARK(BM_StructMemberWriteYoungIntoOld)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
