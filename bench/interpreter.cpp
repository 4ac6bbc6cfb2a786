// The interpreter's dispatch: a loop that adds 1 to a local, compares and branches back, ten
// million times, under the prepared loop and under the debug loop; ten million direct calls of
// a trivial built-in through the call instruction; and script calls: a recursive fib(25), one
// script calling itself, under both loops; and a loop that calls many different scripts in turn
// (more than the interpreter remembers callees for, and fewer). Reports the time per instruction
// and per call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/BytecodeAssembler.h"
#include "support/CodeImage.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Interpreter.h"
#include "vm/ScriptTable.h"

namespace {

constexpr int64_t kIterations = 10000000;
constexpr int64_t kInstructionsPerIteration = 8;

// i = 0; do { i = i + 1 } while (i < 10000000); return i
const char* const kLoop =
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "top: push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "push.l.v $i$\npush.i 10000000\nset.i.v lt\nbt top\n"
    "push.l.v $i$\nret.v\n";

// The code of one benchmark, assembled into an image of its own, with the interpreter's
// services as a run of it needs them (put back to the defaults afterwards).
class BenchCode {
public:
    BenchCode(benchmark::State& state, const std::string& text, AsmNames& names, bool debugLoop)
    {
        const AsmCode code = Bytecode_Assemble(text, names);
        if (!code.ok()) {
            state.SkipWithError(code.errors.c_str());
            return;
        }
        CodeImage::Entry entry;
        entry.name = "qvl_Script_bench";
        entry.bytecode = code.bytes;
        m_image.Add(entry);
        m_image.Install();
        m_code = std::make_unique<CCode>(0);
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        g_VMGameServices.localsSlotCount = 1;
        g_VMGameServices.mainLoopRunning = [] { return true; };
        g_VMDebug.serverRunning = debugLoop;
    }
    ~BenchCode()
    {
        VM_ResetGameServices();
        VM_ResetDebugHooks();
    }
    BenchCode(const BenchCode&) = delete;
    BenchCode& operator=(const BenchCode&) = delete;

    // Null when the text did not assemble.
    CCode* Code() const { return m_code.get(); }

private:
    CodeImage m_image;
    std::unique_ptr<CCode> m_code;
};

void RunLoop(benchmark::State& state, bool debugLoop)
{
    AsmNames names;
    names.Local("i", 100000);
    const BenchCode bench(state, kLoop, names, debugLoop);
    CCode* loop = bench.Code();
    if (loop == nullptr) return;

    for (auto _ : state) {
        RValue result;
        RValue_InitUndefined(&result);
        VM_Exec(loop, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        if (result.kind != VALUE_REAL || result.val != static_cast<double>(kIterations)) {
            state.SkipWithError("the loop did not count to its end");
            break;
        }
    }
    const double instructions = static_cast<double>(kIterations * kInstructionsPerIteration);
    // Seconds per instruction (printed with its SI prefix: 5.2n is 5.2 ns).
    state.counters["time_per_instruction"] =
        benchmark::Counter(instructions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// i = 0; do { ten calls of the built-in, each result dropped; i = i + 1 } while (i < 1000000)
constexpr int64_t kCallIterations = 1000000;
constexpr int64_t kCallsPerIteration = 10;

std::string CallLoopText()
{
    std::string text = "push.e 0\nconv.i.v\npop.v.v $i$ local\ntop: ";
    for (int64_t k = 0; k < kCallsPerIteration; ++k) text += "call.i trivial argc=0\npopz.v\n";
    text += "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ local\n"
            "push.l.v $i$\npush.i 1000000\nset.i.v lt\nbt top\n"
            "push.l.v $i$\nret.v\n";
    return text;
}

int64_t g_trivialCalls = 0;
void Trivial(RValue*, CInstance*, CInstance*, int32_t, RValue*) { ++g_trivialCalls; }

void RunCalls(benchmark::State& state, bool debugLoop)
{
    Code_Function_Free();
    Code_Function_Add("trivial", Trivial, 0);
    AsmNames names;
    names.Local("i", 100000);
    names.Function("trivial", 0);
    const BenchCode bench(state, CallLoopText(), names, debugLoop);
    CCode* loop = bench.Code();
    if (loop == nullptr) return;

    for (auto _ : state) {
        g_trivialCalls = 0;
        RValue result;
        RValue_InitUndefined(&result);
        VM_Exec(loop, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        if (g_trivialCalls != kCallIterations * kCallsPerIteration) {
            state.SkipWithError("the built-in was not called as often as the loop says");
            break;
        }
    }
    // Seconds per call, the call's popz and a tenth of the loop's own instructions included.
    state.counters["time_per_call"] = benchmark::Counter(static_cast<double>(kCallIterations * kCallsPerIteration),
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Code_Function_Free();
}

constexpr int32_t kFibArgument = 25;
constexpr double kFibResult = 75025;
// fib(n) makes 2 fib(n + 1) - 1 calls: 242785 for n = 25.
constexpr int64_t kFibCalls = 242785;

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), as script 0 (call index 100000) with one
// declared argument.
const char* const kFib =
    "push.v $n$ id=0 outerarg\npush.i.e 2\nset.i.v lt\nbf recurse\n"
    "push.v $n$ id=0 outerarg\nret.v\n"
    "recurse: push.v $n$ id=0 outerarg\npush.i.e 1\nsub.i.v\ncall.i 100000 argc=1\n"
    "push.v $n$ id=0 outerarg\npush.i.e 2\nsub.i.v\ncall.i 100000 argc=1\n"
    "add.v.v\nret.v\n";

void RunFib(benchmark::State& state, bool debugLoop)
{
    AsmNames names;
    const AsmCode code = Bytecode_Assemble(kFib, names);
    if (!code.ok()) {
        state.SkipWithError(code.errors.c_str());
        return;
    }
    CodeImage image;
    CodeImage::Entry entry;
    entry.name = "qvl_Script_fib";
    entry.arguments = 1;
    entry.bytecode = code.bytes;
    image.Add(entry);
    image.Install();
    CCode fib(0);
    auto* script = new CScript;
    script->m_pCode = &fib;
    script->m_pName = fib.m_pName;
    Script_ClearTable();
    Script_Add(script);

    VM_ResetGameServices();
    VM_ResetDebugHooks();
    g_VMGameServices.localsSlotCount = 1;
    g_VMDebug.serverRunning = debugLoop;

    for (auto _ : state) {
        RValue argument;
        RValue_InitReal(&argument, kFibArgument);
        RValue result;
        RValue_InitUndefined(&result);
        VM_Exec(&fib, nullptr, nullptr, &result, nullptr, 1, &argument, nullptr);
        if (result.kind != VALUE_REAL || result.val != kFibResult) {
            state.SkipWithError("fib(25) did not give 75025");
            break;
        }
    }
    // The outermost fib(25) is the run itself, not a call.
    state.counters["time_per_call"] =
        benchmark::Counter(static_cast<double>(kFibCalls - 1), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Script_ClearTable();
    VM_ResetGameServices();
    VM_ResetDebugHooks();
}

// i = 0; do { call script 0, 1, ..., n - 1, each result dropped; i = i + 1 } while (i < 100000),
// the scripts' code as short as a call allows: exit.
constexpr int64_t kCalleeIterations = 100000;

void RunManyCallees(benchmark::State& state)
{
    const int32_t callees = static_cast<int32_t>(state.range(0));
    AsmNames names;
    names.Local("i", 100000);
    std::string loop = "push.e 0\nconv.i.v\npop.v.v $i$ local\ntop: ";
    for (int32_t k = 0; k < callees; ++k) loop += "call.i " + std::to_string(100000 + k) + " argc=0\npopz.v\n";
    loop += "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ local\n"
            "push.l.v $i$\npush.i " + std::to_string(kCalleeIterations) + "\nset.i.v lt\nbt top\n"
            "push.l.v $i$\nret.v\n";
    const AsmCode loopCode = Bytecode_Assemble(loop, names);
    const AsmCode calleeCode = Bytecode_Assemble("exit.i\n", names);
    if (!loopCode.ok() || !calleeCode.ok()) {
        state.SkipWithError("the benchmark's code did not assemble");
        return;
    }
    CodeImage image;
    for (int32_t k = 0; k < callees; ++k) {
        CodeImage::Entry entry;
        entry.name = "qvl_Script_callee" + std::to_string(k);
        entry.bytecode = calleeCode.bytes;
        image.Add(entry);
    }
    CodeImage::Entry entry;
    entry.name = "qvl_Script_loop";
    entry.bytecode = loopCode.bytes;
    image.Add(entry);
    image.Install();
    std::vector<std::unique_ptr<CCode>> codes;
    Script_ClearTable();
    for (int32_t k = 0; k < callees; ++k) {
        codes.push_back(std::make_unique<CCode>(k));
        auto* script = new CScript;
        script->m_pCode = codes.back().get();
        script->m_pName = codes.back()->m_pName;
        Script_Add(script);
    }
    CCode loopEntry(callees);

    VM_ResetGameServices();
    VM_ResetDebugHooks();
    g_VMGameServices.localsSlotCount = 1;
    for (auto _ : state) {
        RValue result;
        RValue_InitUndefined(&result);
        VM_Exec(&loopEntry, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        if (result.kind != VALUE_REAL || result.val != static_cast<double>(kCalleeIterations)) {
            state.SkipWithError("the loop did not count to its end");
            break;
        }
    }
    state.counters["time_per_call"] = benchmark::Counter(static_cast<double>(kCalleeIterations * callees),
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Script_ClearTable();
    VM_ResetGameServices();
    VM_ResetDebugHooks();
}

void BM_PreparedLoop(benchmark::State& state) { RunLoop(state, false); }
void BM_DebugLoop(benchmark::State& state) { RunLoop(state, true); }
void BM_ScriptCallsPrepared(benchmark::State& state) { RunFib(state, false); }
void BM_ScriptCallsDebug(benchmark::State& state) { RunFib(state, true); }
void BM_BuiltinCallsPreparedLoop(benchmark::State& state) { RunCalls(state, false); }
void BM_BuiltinCallsDebugLoop(benchmark::State& state) { RunCalls(state, true); }
void BM_ManyCallees(benchmark::State& state) { RunManyCallees(state); }

}  // namespace

BENCHMARK(BM_PreparedLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DebugLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScriptCallsPrepared)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ScriptCallsDebug)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BuiltinCallsPreparedLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuiltinCallsDebugLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ManyCallees)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(50)->Arg(64)->Arg(100);

BENCHMARK_MAIN();
