// The interpreter against Lua 5.4 on the same five programs: an arithmetic loop of ten million
// rounds, a recursive fib(27), a 100000-character string built one character at a time, a
// million-element array filled and summed, and ten million updates of a variable of the instance
// running the code (against a field of a Lua table), the loop games run most. Ours run as
// compiled game code would (assembled from the listing's text form, locals holding reals, loops
// of compare and branch) on the prepared loop, each run ending with a full collection as a
// game's frame does (so the array program's array is given back, as Lua's collector gives back
// its table inside Lua's runs); Lua's are written as a Lua programmer would write them, compiled
// once outside the timing. Prints each pair's time and the ratio ours / Lua after the benchmarks.
//
// On a shared machine the two halves of a pair can run minutes apart under different loads:
// --rounds=N (our own flag) then times the pairs in turns instead, N rounds of each program's
// two halves back to back (the order swapped every round), each half the best of three runs,
// and prints each program's median ratio over the rounds with its range.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/BytecodeAssembler.h"
#include "support/CodeImage.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/RValue.h"
#include "value/VariableIds.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Interpreter.h"
#include "vm/ScriptTable.h"

namespace {

struct Program {
    const char* name;
    const char* ours;  // the listing's text form; script 0 when it calls itself
    int32_t arguments;
    double argument;   // passed when the program takes an argument
    const char* lua;   // a chunk that returns the result
    double result;     // what both must answer (strings: their length)
    bool onSelf = false;  // runs with an instance as self
};

// s = 0; i = 0; while (i < 10000000) { s = s + i * 3 - 1; i = i + 1 } return s
const char* const kArithmetic =
    "push.e 0\nconv.i.v\npop.v.v $s$ local\n"
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "top: push.l.v $i$\npush.i 10000000\nset.i.v lt\nbf done\n"
    "push.l.v $s$\npush.l.v $i$\npush.e 3\nmul.i.v\nadd.v.v\npush.e 1\nsub.i.v\npop.v.v $s$ local\n"
    "push.l.v $i$\npush.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "b top\n"
    "done: push.l.v $s$\nret.v\n";

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
const char* const kFib =
    "push.v $n$ id=0 outerarg\npush.e 2\nset.i.v lt\nbf recurse\n"
    "push.v $n$ id=0 outerarg\nret.v\n"
    "recurse: push.v $n$ id=0 outerarg\npush.e 1\nsub.i.v\ncall.i 100000 argc=1\n"
    "push.v $n$ id=0 outerarg\npush.e 2\nsub.i.v\ncall.i 100000 argc=1\n"
    "add.v.v\nret.v\n";

// s = ""; i = 0; while (i < 100000) { s = s + "x"; i = i + 1 } return s
const char* const kString =
    "push.s \"\"\npop.v.s $s$ local\n"
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "top: push.l.v $i$\npush.i 100000\nset.i.v lt\nbf done\n"
    "push.l.v $s$\npush.s \"x\"\nadd.s.v\npop.v.v $s$ local\n"
    "push.l.v $i$\npush.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "b top\n"
    "done: push.l.v $s$\nret.v\n";

// i = 0; while (i < 1000000) { a[i] = i; i = i + 1 }
// s = 0; i = 0; while (i < 1000000) { s = s + a[i]; i = i + 1 } return s
const char* const kArray =
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "fill: push.l.v $i$\npush.i 1000000\nset.i.v lt\nbf sum0\n"
    "push.l.v $i$\npush.l.v $i$\nconv.v.i\npop.v.v $a$ local index\n"
    "push.l.v $i$\npush.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "b fill\n"
    "sum0: push.e 0\nconv.i.v\npop.v.v $s$ local\n"
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "sum: push.l.v $i$\npush.i 1000000\nset.i.v lt\nbf done\n"
    "push.l.v $s$\npush.l.v $i$\nconv.v.i\npush.v $a$ local index\nadd.v.v\npop.v.v $s$ local\n"
    "push.l.v $i$\npush.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "b sum\n"
    "done: push.l.v $s$\nret.v\n";

// x = 0; i = 0; while (i < 10000000) { x = x + 1; i = i + 1 } return x   (x of self)
const char* const kSelfUpdate =
    "push.e 0\nconv.i.v\npop.v.v $x$ self\n"
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "top: push.l.v $i$\npush.i 10000000\nset.i.v lt\nbf done\n"
    "push.v $x$ self\npush.e 1\nadd.i.v\npop.v.v $x$ self\n"
    "push.l.v $i$\npush.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "b top\n"
    "done: push.v $x$ self\nret.v\n";

const Program kPrograms[] = {
    {"arithmetic_loop_10M", kArithmetic, 0, 0,
     "local s = 0\nfor i = 0, 9999999 do s = s + i * 3 - 1 end\nreturn s\n", 149999975000000.0},
    {"fib_27", kFib, 1, 27,
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\nreturn fib(27)\n", 196418.0},
    {"string_100k", kString, 0, 0,
     "local s = ''\nfor i = 1, 100000 do s = s .. 'x' end\nreturn #s\n", 100000.0},
    {"array_1M_fill_sum", kArray, 0, 0,
     "local a = {}\nfor i = 0, 999999 do a[i + 1] = i end\nlocal s = 0\nfor i = 1, 1000000 do s = s + a[i] end\nreturn s\n",
     499999500000.0},
    {"self_update_10M", kSelfUpdate, 0, 0,
     "local self = {x = 0}\nfor i = 1, 10000000 do self.x = self.x + 1 end\nreturn self.x\n", 10000000.0, true},
};

// Ours: the program as script 0 of its own code image.
class OurProgram {
public:
    explicit OurProgram(const Program& p) : m_program(p)
    {
        m_names.Local("s", 100000);
        m_names.Local("i", 100001);
        m_names.Local("a", 100002);
        if (p.onSelf) {
            // The variable is known before the instance is made, so the instance has its slot.
            m_names.Variable("x", Code_Variable_FindOrAddInstance("x"));
            static CInstance* const instance = new CInstance(0.0f, 0.0f, 100001, 0, false);
            m_self = instance;
        }
        const AsmCode code = Bytecode_Assemble(p.ours, m_names);
        if (!code.ok()) {
            m_error = code.errors;
            return;
        }
        CodeImage::Entry entry;
        entry.name = "qvl_Script_program";
        entry.arguments = p.arguments;
        entry.bytecode = code.bytes;
        m_image.Add(entry);
        m_image.Install();
        m_code = std::make_unique<CCode>(0);
        auto* script = new CScript;
        script->m_pCode = m_code.get();
        script->m_pName = m_code->m_pName;
        Script_ClearTable();
        Script_Add(script);
        s_current = this;
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        g_VMGameServices.localsSlotCount = 3;
        g_VMGameServices.stringTableEntry = StringEntry;
    }
    ~OurProgram()
    {
        Script_ClearTable();
        VM_ResetGameServices();
        s_current = nullptr;
    }
    const std::string& Error() const { return m_error; }

    // Runs once; false when the result is not the program's.
    bool Run(std::string* why)
    {
        RValue argument;
        RValue_InitReal(&argument, m_program.argument);
        RValue result;
        RValue_InitUndefined(&result);
        VM_Exec(m_code.get(), m_self, m_self, &result, nullptr, m_program.arguments, &argument, nullptr);
        double value = result.Kind() == VALUE_REAL ? result.val : -1.0;
        if (result.Kind() == VALUE_STRING) value = result.pRefString != nullptr ? result.pRefString->m_size : 0;
        RValue_Release(&result);
        // A game's frame ends with the collector, which gives back what the run left (the array
        // program's array) for the next run to reuse; Lua's runs include its collector likewise.
        const bool enabled = GC_Enabled;
        GC_Enabled = true;
        GC_Collect(kGCGenerations - 1);
        GC_Enabled = enabled;
        if (value == m_program.result) return true;
        char text[96];
        std::snprintf(text, sizeof text, "answered %.17g instead of %.17g", value, m_program.result);
        *why = text;
        return false;
    }

private:
    static bool StringEntry(int32_t index, const char** text, int32_t* length)
    {
        const std::vector<std::string>& strings = s_current->m_names.Strings();
        if (index < 0 || index >= static_cast<int32_t>(strings.size())) return false;
        *text = strings[static_cast<size_t>(index)].c_str();
        *length = static_cast<int32_t>(strings[static_cast<size_t>(index)].size());
        return true;
    }

    static inline OurProgram* s_current = nullptr;
    const Program& m_program;
    AsmNames m_names;
    CodeImage m_image;
    std::unique_ptr<CCode> m_code;
    CInstance* m_self = nullptr;
    std::string m_error;
};

// Lua's half: the chunk compiled once, in a state of its own.
class LuaProgram {
public:
    explicit LuaProgram(const Program& p) : m_program(p), m_state(luaL_newstate())
    {
        luaL_openlibs(m_state);
        if (luaL_loadstring(m_state, p.lua) != LUA_OK) {
            m_error = lua_tostring(m_state, -1);
            return;
        }
        m_chunk = luaL_ref(m_state, LUA_REGISTRYINDEX);
    }
    ~LuaProgram() { lua_close(m_state); }
    LuaProgram(const LuaProgram&) = delete;
    LuaProgram& operator=(const LuaProgram&) = delete;
    const std::string& Error() const { return m_error; }

    // Runs once; false when the result is not the program's.
    bool Run(std::string* why)
    {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_chunk);
        const bool ok = lua_pcall(m_state, 0, 1, 0) == LUA_OK && lua_tonumber(m_state, -1) == m_program.result;
        lua_settop(m_state, 0);
        if (!ok) *why = "the Lua program gave another result";
        return ok;
    }

private:
    const Program& m_program;
    lua_State* m_state;
    int m_chunk = LUA_NOREF;
    std::string m_error;
};

// One run of either half; false, with the reason, when it failed or raised.
template <typename Half>
bool RunOnce(Half& program, std::string* why)
{
    try {
        return program.Run(why);
    } catch (...) {
        *why = "the program raised an error";
        return false;
    }
}

template <typename Half>
void BM_Half(benchmark::State& state, const Program* p)
{
    Half program(*p);
    if (!program.Error().empty()) {
        state.SkipWithError(program.Error().c_str());
        return;
    }
    std::string why;
    for (auto _ : state) {
        if (!RunOnce(program, &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
    }
}

// The best of three timed runs after one untimed one, in milliseconds; negative when the half
// cannot be made or a run failed.
template <typename Half>
double BestOfThree(const Program& p)
{
    Half program(p);
    std::string why;
    if (!program.Error().empty() || !RunOnce(program, &why)) return -1.0;
    double best = 0.0;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!RunOnce(program, &why)) return -1.0;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = i == 0 ? ms : std::min(best, ms);
    }
    return best;
}

void RunRounds(int rounds)
{
    std::printf("%-22s %8s %14s %12s %12s\n", "program", "rounds", "ours/Lua med", "range", "best ms");
    for (const Program& p : kPrograms) {
        std::vector<double> ratios;
        double bestOurs = 0.0, bestLua = 0.0;
        for (int r = 0; r < rounds; ++r) {
            double ours, lua;
            if (r % 2 == 0) {
                ours = BestOfThree<OurProgram>(p);
                lua = BestOfThree<LuaProgram>(p);
            } else {
                lua = BestOfThree<LuaProgram>(p);
                ours = BestOfThree<OurProgram>(p);
            }
            if (ours <= 0.0 || lua <= 0.0) break;
            ratios.push_back(ours / lua);
            bestOurs = r == 0 ? ours : std::min(bestOurs, ours);
            bestLua = r == 0 ? lua : std::min(bestLua, lua);
        }
        if (ratios.empty()) {
            std::printf("%-22s %8s\n", p.name, "failed");
            continue;
        }
        std::vector<double> sorted = ratios;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
        char range[32], best[48];
        std::snprintf(range, sizeof range, "%.2f-%.2f", sorted.front(), sorted.back());
        std::snprintf(best, sizeof best, "%.1f / %.1f", bestOurs, bestLua);
        std::printf("%-22s %8zu %14.2f %12s %12s\n", p.name, n, median, range, best);
    }
}

// Keeps the mean time of every run, to print the pairs after the usual output.
class PairReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            times[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;  // in the runs' time unit (milliseconds)
};

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            const int rounds = std::atoi(argv[i] + 9);
            if (rounds < 1) {
                std::fprintf(stderr, "--rounds needs a count of at least 1\n");
                return 2;
            }
            RunRounds(rounds);
            return 0;
        }
    }
    for (const Program& p : kPrograms) {
        benchmark::RegisterBenchmark((std::string("ours/") + p.name).c_str(), BM_Half<OurProgram>, &p)->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), BM_Half<LuaProgram>, &p)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    }
    benchmark::Initialize(&argc, argv);
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %12s %12s %10s\n", "program", "ours (ms)", "Lua (ms)", "ours/Lua");
    for (const Program& p : kPrograms) {
        const auto ours = reporter.times.find(std::string("ours/") + p.name);
        const auto lua = reporter.times.find(std::string("lua/") + p.name);
        if (ours == reporter.times.end() || lua == reporter.times.end()) {
            std::printf("%-22s %12s %12s %10s\n", p.name, ours != reporter.times.end() ? "" : "did not run",
                        lua != reporter.times.end() ? "" : "did not run", "-");
            continue;
        }
        std::printf("%-22s %12.2f %12.2f %10.2f\n", p.name, ours->second, lua->second, ours->second / lua->second);
    }
    benchmark::Shutdown();
    return 0;
}
