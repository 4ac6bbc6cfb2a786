// json_parse of a 10 MB document (its bytes per second, through the json_parse built-in:
// json-c's reader and the conversion into structs and arrays), and typed buffer writes and
// reads of 10M u32 values (time per value).
#include <benchmark/benchmark.h>

#include <string>

#include "data/Buffer.h"
#include "data/FileBuiltins.h"
#include "value/Array.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "support/ValueTrees.h"

namespace {

// About 10 MB of records with numbers, texts, arrays and nested objects.
std::string Document()
{
    std::string text = "[";
    // The size is tested before each append, so the text ends with the first whole record that
    // takes it to 10,485,760 bytes or more, and the closing bracket comes on top of that.
    for (int i = 0; text.size() < 10 * 1024 * 1024; ++i) {
        if (i > 0) text += ",";
        text += "{\"id\": " + std::to_string(i) + ", \"name\": \"item number " + std::to_string(i) +
                "\", \"score\": " + std::to_string(i * 0.37) + ", \"tags\": [\"a\", \"b\", \"\\u00e9\"], \"pos\": {\"x\": 1.5, \"y\": -2.25}}";
    }
    return text + "]";
}

void BM_JsonParse10MB(benchmark::State& state)
{
    Code_Variable_SetBytecodeVersion(17);
    File_RegisterBuiltins();
    int32_t index = -1;
    Code_Function_Find("json_parse", &index);
    // The handler is fetched once and called directly, so the timed part holds neither the lookup
    // by name nor the interpreter's call instruction.
    const BuiltinHandler parse = Code_Function_Entry(index)->handler;
    const std::string text = Document();
    RValue argument;
    RValue_InitString(&argument, text.c_str());
    for (auto _ : state) {
        RValue result;
        RValue_InitUndefined(&result);
        parse(&result, nullptr, nullptr, 1, &argument);
        // Each parse builds a new tree of values; it is freed with the clock stopped, so that only
        // the parse counts.
        state.PauseTiming();
        FreeValueTree(result);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    RValue_Release(&argument);
    Code_Function_Free();
}
BENCHMARK(BM_JsonParse10MB)->Unit(benchmark::kMillisecond);

constexpr int32_t kValues = 10000000;

void BM_BufferWriteU32(benchmark::State& state)
{
    RValue v;
    for (auto _ : state) {
        // A new buffer of size 0 in each iteration makes the cost of growing it part of every
        // measurement.
        Buffer_Standard b(0, buffer_grow, 4);
        for (int32_t i = 0; i < kValues; ++i) {
            RValue_InitReal(&v, i);
            b.WriteValue(buffer_u32, &v);
        }
        benchmark::DoNotOptimize(b.m_pData);
    }
    // iterations() is 64 bits wide, which keeps the product from overflowing: 32 bits would be
    // exceeded from 215 iterations of 10,000,000 values.
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_BufferWriteU32)->Unit(benchmark::kMillisecond);

void BM_BufferReadU32(benchmark::State& state)
{
    Buffer_Standard b(kValues * 4, buffer_fixed, 4);
    RValue out;
    RValue_InitUndefined(&out);
    for (auto _ : state) {
        // One pass reads all 40,000,000 bytes, so the next has to start again from the front.
        b.Seek(buffer_seek_start, 0);
        for (int32_t i = 0; i < kValues; ++i) b.ReadValue(buffer_u32, &out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_BufferReadU32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
