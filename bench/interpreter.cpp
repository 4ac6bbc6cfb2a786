// The interpreter's dispatch: a loop that adds 1 to a local, compares and branches back, ten
// million times, under the prepared loop and under the debug loop. Reports the time per
// instruction executed.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "support/BytecodeAssembler.h"
#include "support/CodeImage.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Interpreter.h"

namespace {

constexpr int64_t kIterations = 10000000;
constexpr int64_t kInstructionsPerIteration = 8;

// i = 0; do { i = i + 1 } while (i < 10000000); return i
const char* const kLoop =
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "top: push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "push.l.v $i$\npush.i 10000000\nset.i.v lt\nbt top\n"
    "push.l.v $i$\nret.v\n";

void RunLoop(benchmark::State& state, bool debugLoop)
{
    AsmNames names;
    names.Local("i", 100000);
    const AsmCode code = Bytecode_Assemble(kLoop, names);
    if (!code.ok()) {
        state.SkipWithError(code.errors.c_str());
        return;
    }
    CodeImage image;
    CodeImage::Entry entry;
    entry.name = "qvl_Script_bench";
    entry.bytecode = code.bytes;
    image.Add(entry);
    image.Install();
    CCode loop(0);

    VM_ResetGameServices();
    VM_ResetDebugHooks();
    g_VMGameServices.localsSlotCount = 1;
    g_VMGameServices.mainLoopRunning = [] { return true; };
    g_VMDebug.serverRunning = debugLoop;

    for (auto _ : state) {
        RValue result;
        RValue_InitUndefined(&result);
        VM_Exec(&loop, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        if (result.kind != VALUE_REAL || result.val != static_cast<double>(kIterations)) {
            state.SkipWithError("the loop did not count to its end");
            break;
        }
    }
    const double instructions = static_cast<double>(kIterations * kInstructionsPerIteration);
    // Seconds per instruction (printed with its SI prefix: 5.2n is 5.2 ns).
    state.counters["time_per_instruction"] =
        benchmark::Counter(instructions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    VM_ResetGameServices();
    VM_ResetDebugHooks();
}

void BM_PreparedLoop(benchmark::State& state) { RunLoop(state, false); }
void BM_DebugLoop(benchmark::State& state) { RunLoop(state, true); }

}  // namespace

BENCHMARK(BM_PreparedLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DebugLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
