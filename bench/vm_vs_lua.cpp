// The interpreter against Lua 5.4 and LuaJIT 2.1 on the same six programs: an arithmetic loop of
// ten million rounds, a recursive fib(27), a 100000-character string built one character at a
// time, a million-element array filled and summed, ten million updates of a variable of the
// instance running the code (against a field of a Lua table), the loop games run most, and a
// frame's worth of game logic a hundred times over: 1,000 instances whose x, y and image_angle
// are read and written and whose x takes a two-argument script's answer (against tables and a
// function). Ours run as compiled game code would (assembled from the listing's text form,
// locals holding reals, loops of compare and branch) on the prepared loop, each run ending with a
// full collection as a game's frame does (so the array program's array is given back, as Lua's
// collector gives back its table inside Lua's runs); Lua's are written as a Lua programmer would
// write them, compiled once outside the timing. Lua 5.4 runs in this process; LuaJIT runs as a
// child `luajit` process, with `-joff` (its interpreter alone) and with its JIT, which compiles
// the chunk once, times each run itself with the monotonic clock (through its ffi) and prints a
// line per run that is read here, so its start-up is never timed. Prints each program's times
// and the ratios of ours to each after the benchmarks.
//
// On a shared machine the halves can run minutes apart under different loads: --rounds=N (our
// own flag) then times them in turns instead, N rounds of each program's four halves back to back
// (the order rotated every round), each half the best of three runs, and prints each program's
// median times and median ratios over the rounds.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "object/BuiltinVariables.h"
#include "support/BytecodeAssembler.h"
#include "support/CodeImage.h"
#include "value/Collector.h"
#include "value/BuiltinVariable.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/RValue.h"
#include "value/VariableIds.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Interpreter.h"
#include "vm/KXQVLException.h"
#include "vm/ScriptTable.h"

extern char** environ;

namespace {

struct Program {
    const char* name;
    const char* ours;  // the listing's text form; script 0 when it calls itself
    int32_t arguments;
    double argument;   // passed when the program takes an argument
    const char* lua;   // a chunk that returns the result
    double result;     // what both must answer (strings: their length)
    bool onSelf = false;  // runs with an instance as self
    const char* helper = nullptr;  // script 1, which the program calls, when there is one
    int32_t helperArguments = 0;
    int32_t instances = 0;  // the game's instances, ids 100001 on, made once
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

// The game's instances, every frame for a hundred frames:
// i = 0; while (i < 1000) { o = 100001 + i; o.x = 0; o.y = i; o.image_angle = 0; i = i + 1 }
// f = 0; while (f < 100) {
//     i = 0; while (i < 1000) {
//         o = 100001 + i; o.x = o.x + step(o.y, o.image_angle); o.y = o.y + 1; o.image_angle = o.image_angle + 1
//         i = i + 1 }
//     f = f + 1 }
// s = 0; i = 0; while (i < 1000) { s = s + (100001 + i).x; i = i + 1 } return s
// All values stay whole and below 2^24, so the instances' single-precision variables hold them
// exactly, as Lua's doubles do.
const char* const kInstances =
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "reset: push.l.v $i$\npush.i 1000\nset.i.v lt\nbf frames0\n"
    "push.l.v $i$\npush.i 100001\nadd.i.v\npop.v.v $o$ local\n"
    "push.e 0\nconv.i.v\npush.l.v $o$\npop.v.v $x$ stacktop\n"
    "push.l.v $i$\npush.l.v $o$\npop.v.v $y$ stacktop\n"
    "push.e 0\nconv.i.v\npush.l.v $o$\npop.v.v $image_angle$ stacktop\n"
    "push.l.v $i$\npush.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "b reset\n"
    "frames0: push.e 0\nconv.i.v\npop.v.v $f$ local\n"
    "frames: push.l.v $f$\npush.i 100\nset.i.v lt\nbf sum0\n"
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "each: push.l.v $i$\npush.i 1000\nset.i.v lt\nbf next\n"
    "push.l.v $i$\npush.i 100001\nadd.i.v\npop.v.v $o$ local\n"
    "push.l.v $o$\npush.v $x$ stacktop\n"
    "push.l.v $o$\npush.v $image_angle$ stacktop\n"
    "push.l.v $o$\npush.v $y$ stacktop\n"
    "call.i 100001 argc=2\nadd.v.v\npush.l.v $o$\npop.v.v $x$ stacktop\n"
    "push.l.v $o$\npush.v $y$ stacktop\npush.e 1\nadd.i.v\npush.l.v $o$\npop.v.v $y$ stacktop\n"
    "push.l.v $o$\npush.v $image_angle$ stacktop\npush.e 1\nadd.i.v\npush.l.v $o$\npop.v.v $image_angle$ stacktop\n"
    "push.l.v $i$\npush.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "b each\n"
    "next: push.l.v $f$\npush.e 1\nadd.i.v\npop.v.v $f$ local\n"
    "b frames\n"
    "sum0: push.e 0\nconv.i.v\npop.v.v $s$ local\n"
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "sum: push.l.v $i$\npush.i 1000\nset.i.v lt\nbf done\n"
    "push.l.v $s$\npush.l.v $i$\npush.i 100001\nadd.i.v\npush.v $x$ stacktop\nadd.v.v\npop.v.v $s$ local\n"
    "push.l.v $i$\npush.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "b sum\n"
    "done: push.l.v $s$\nret.v\n";

// step(a, b) = a * 2 - b
const char* const kStep =
    "push.v $a$ id=0 outerarg\npush.e 2\nmul.i.v\npush.v $b$ id=1 outerarg\nsub.v.v\nret.v\n";

const char* const kInstancesLua =
    "local function step(a, b) return a * 2 - b end\n"
    "local instances = {}\n"
    "for i = 1, 1000 do instances[i] = {x = 0, y = i - 1, image_angle = 0} end\n"
    "for f = 1, 100 do\n"
    "  for i = 1, 1000 do\n"
    "    local o = instances[i]\n"
    "    o.x = o.x + step(o.y, o.image_angle)\n"
    "    o.y = o.y + 1\n"
    "    o.image_angle = o.image_angle + 1\n"
    "  end\n"
    "end\n"
    "local s = 0\n"
    "for i = 1, 1000 do s = s + instances[i].x end\n"
    "return s\n";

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
    // Each instance's x gains 2 (i + f) - f = 2 i + f in frame f: 200 i + 4950 after the hundred.
    {"instances_1k_x100", kInstances, 0, 0, kInstancesLua, 200.0 * 499500.0 + 1000.0 * 4950.0, false, kStep, 2, 1000},
};

// Ours: the program as script 0 of its own code image.
class OurProgram {
public:
    explicit OurProgram(const Program& p) : m_program(p)
    {
        m_names.Local("s", 100000);
        m_names.Local("i", 100001);
        m_names.Local("a", 100002);
        m_names.Local("f", 100003);
        m_names.Local("o", 100004);
        if (p.onSelf) {
            // The variable is known before the instance is made, so the instance has its slot.
            m_names.Variable("x", Code_Variable_FindOrAddInstance("x"));
            static CInstance* const instance = new CInstance(0.0f, 0.0f, 100001, 0, false);
            m_self = instance;
        }
        if (p.instances > 0) {
            // The game's own built-in variables, registered as start-up registers them.
            if (Variable_BuiltIn_Find("x") < 0) Variable_BuiltIn_RegisterInstance();
            for (const char* name : {"x", "y", "image_angle"}) m_names.BuiltinVariable(name, Variable_BuiltIn_Find(name));
            static const bool made = [&] {
                for (int32_t i = 0; i < p.instances; ++i) {
                    auto* instance = new CInstance(0.0f, 0.0f, 100001 + i, 0, true);
                    Instance_IdMap().Insert(100001 + i, instance);
                    s_instances.push_back(instance);
                }
                // The room holds its instances; here the collector is told of them.
                GC_RegisterRootMarker([] {
                    for (CInstance* instance : s_instances) GC_MarkRoot(instance);
                });
                return true;
            }();
            (void)made;
        }
        CodeImage::Entry entry;
        if (!Assemble(p.ours, "qvl_Script_program", p.arguments, &entry)) return;
        m_image.Add(entry);
        if (p.helper != nullptr) {
            if (!Assemble(p.helper, "qvl_Script_step", p.helperArguments, &entry)) return;
            m_image.Add(entry);
        }
        m_image.Install();
        Script_ClearTable();
        for (int32_t i = 0; i < (p.helper != nullptr ? 2 : 1); ++i) {
            m_codes.push_back(std::make_unique<CCode>(i));
            auto* script = new CScript;
            script->m_pCode = m_codes.back().get();
            script->m_pName = m_codes.back()->m_pName;
            Script_Add(script);
        }
        m_code = m_codes.front().get();
        s_current = this;
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        g_VMGameServices.localsSlotCount = 5;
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
        VM_Exec(m_code, m_self, m_self, &result, nullptr, m_program.arguments, &argument, nullptr);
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
    bool Assemble(const char* text, const char* name, int32_t arguments, CodeImage::Entry* entry)
    {
        const AsmCode code = Bytecode_Assemble(text, m_names);
        if (!code.ok()) {
            m_error = code.errors;
            return false;
        }
        entry->name = name;
        entry->arguments = static_cast<uint16_t>(arguments);
        entry->bytecode = code.bytes;
        return true;
    }

    static bool StringEntry(int32_t index, const char** text, int32_t* length)
    {
        const std::vector<std::string>& strings = s_current->m_names.Strings();
        if (index < 0 || index >= static_cast<int32_t>(strings.size())) return false;
        *text = strings[static_cast<size_t>(index)].c_str();
        *length = static_cast<int32_t>(strings[static_cast<size_t>(index)].size());
        return true;
    }

    static inline OurProgram* s_current = nullptr;
    static inline std::vector<CInstance*> s_instances;
    const Program& m_program;
    AsmNames m_names;
    CodeImage m_image;
    std::vector<std::unique_ptr<CCode>> m_codes;
    CCode* m_code = nullptr;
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

// LuaJIT's half: a child `luajit` (with -joff: its interpreter alone) that compiles the chunk
// once, then for each count n read from its input runs it n times, each run timed by itself,
// and answers a line per run: "run <milliseconds> <result>".
const char* const kLuaJitDriver = R"lua(
local ffi = require("ffi")
ffi.cdef[[
typedef struct { long tv_sec; long tv_nsec; } qv_timespec;
int clock_gettime(int clock, qv_timespec* t);
]]
local CLOCK_MONOTONIC = 1
local before, after = ffi.new("qv_timespec"), ffi.new("qv_timespec")
local program = assert(loadstring(QV_PROGRAM))
local function ms(t) return tonumber(t.tv_sec) * 1e3 + tonumber(t.tv_nsec) / 1e6 end
for line in io.lines() do
  for _ = 1, tonumber(line) or 0 do
    ffi.C.clock_gettime(CLOCK_MONOTONIC, before)
    local result = program()
    ffi.C.clock_gettime(CLOCK_MONOTONIC, after)
    io.write(string.format("run %.6f %.17g\n", ms(after) - ms(before), result))
  end
  io.stdout:flush()
end
)lua";

class LuaJitChild {
public:
    LuaJitChild(const Program& p, bool jit) : m_program(p)
    {
        // The program goes in as a long string whose brackets its text cannot close.
        std::string level = "=";
        const std::string text = p.lua;
        while (text.find("]" + level + "]") != std::string::npos) level += "=";
        std::string driver = "local QV_PROGRAM = [" + level + "[" + text + "]" + level + "]\n" + kLuaJitDriver;
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            m_error = "no pipe for the luajit child";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char*> argv;
        std::string name = "luajit", joff = "-joff", e = "-e";
        argv.push_back(name.data());
        if (!jit) argv.push_back(joff.data());
        argv.push_back(e.data());
        argv.push_back(driver.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&m_pid, "luajit", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_to = fdopen(in[1], "w");
        m_from = fdopen(out[0], "r");
        if (spawned != 0) {
            m_pid = -1;
            m_error = "luajit is not installed (scripts/setup-deps installs it)";
        }
    }
    ~LuaJitChild()
    {
        if (m_to != nullptr) std::fclose(m_to);  // the child's input ends, and so does the child
        if (m_from != nullptr) std::fclose(m_from);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    LuaJitChild(const LuaJitChild&) = delete;
    LuaJitChild& operator=(const LuaJitChild&) = delete;
    const std::string& Error() const { return m_error; }

    // Runs n times; the milliseconds of each run, or false when a run failed or gave another
    // result.
    bool Run(int n, std::vector<double>* ms, std::string* why)
    {
        ms->clear();
        if (!m_error.empty() || std::fprintf(m_to, "%d\n", n) < 0 || std::fflush(m_to) != 0) {
            *why = m_error.empty() ? "the luajit child is gone" : m_error;
            return false;
        }
        char line[128];
        for (int i = 0; i < n; ++i) {
            double time = 0, result = 0;
            if (std::fgets(line, sizeof line, m_from) == nullptr || std::sscanf(line, "run %lf %lf", &time, &result) != 2) {
                *why = "the luajit child answered no run (is luajit installed?)";
                return false;
            }
            if (result != m_program.result) {
                *why = "the LuaJIT program gave another result";
                return false;
            }
            ms->push_back(time);
        }
        return true;
    }

private:
    const Program& m_program;
    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
    std::string m_error;
};

// One run of either half; false, with the reason, when it failed or raised.
template <typename Half>
bool RunOnce(Half& program, std::string* why)
{
    try {
        return program.Run(why);
    } catch (const KXQVLException& e) {
        const char* message = KXQVLException_Message(&e.value);
        *why = std::string("the program raised an error: ") + (message != nullptr ? message : "");
        return false;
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

// LuaJIT's runs take the time the child measured.
void BM_LuaJit(benchmark::State& state, const Program* p, bool jit)
{
    LuaJitChild child(*p, jit);
    std::vector<double> ms;
    std::string why;
    if (!child.Error().empty() || !child.Run(1, &ms, &why)) {
        state.SkipWithError(child.Error().empty() ? why.c_str() : child.Error().c_str());
        return;
    }
    for (auto _ : state) {
        if (!child.Run(1, &ms, &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(ms[0] / 1000.0);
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

double BestOfThreeLuaJit(const Program& p, bool jit)
{
    LuaJitChild child(p, jit);
    std::vector<double> ms;
    std::string why;
    if (!child.Run(4, &ms, &why)) return -1.0;
    return *std::min_element(ms.begin() + 1, ms.end());
}

// The halves side by side: ours, Lua 5.4, LuaJIT -joff, LuaJIT.
constexpr int kHalves = 4;
const char* const kHalfNames[kHalves] = {"ours", "lua", "luajit_joff", "luajit"};

double BestOfThreeHalf(const Program& p, int half)
{
    switch (half) {
    case 0: return BestOfThree<OurProgram>(p);
    case 1: return BestOfThree<LuaProgram>(p);
    case 2: return BestOfThreeLuaJit(p, false);
    default: return BestOfThreeLuaJit(p, true);
    }
}

double Median(std::vector<double> values)
{
    if (values.empty()) return -1.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The table's head, and one row: each half's milliseconds, then ours over each of the others
// ("-" where a half did not run).
void PrintHead()
{
    std::printf("%-20s %10s %10s %12s %10s   %8s %12s %10s\n", "name", "ours", "lua", "luajit_joff", "luajit", "/lua",
                "/luajit_joff", "/luajit");
}
// A number in its column, or "-" for a half that did not run.
void PrintCell(int width, int decimals, double value)
{
    if (value > 0)
        std::printf(" %*.*f", width, decimals, value);
    else
        std::printf(" %*s", width, "-");
}
void PrintRow(const char* name, const double ms[kHalves], const double ratio[kHalves])
{
    std::printf("%-20s", name);
    const int widths[kHalves] = {10, 10, 12, 10};
    for (int h = 0; h < kHalves; ++h) PrintCell(widths[h], 1, ms[h]);
    std::printf("  ");
    const int ratioWidths[kHalves] = {0, 8, 12, 10};
    for (int h = 1; h < kHalves; ++h) PrintCell(ratioWidths[h], 2, ratio[h]);
    std::printf("\n");
}

void RunRounds(int rounds)
{
    std::printf("median of %d rounds, each half the best of three runs (ms), and the median ratios of ours to each\n", rounds);
    PrintHead();
    for (const Program& p : kPrograms) {
        std::vector<double> times[kHalves], ratios[kHalves];
        for (int r = 0; r < rounds; ++r) {
            double ms[kHalves];
            // The order rotates, so that no half always runs after the same one.
            for (int k = 0; k < kHalves; ++k) {
                const int h = (k + r) % kHalves;
                ms[h] = BestOfThreeHalf(p, h);
            }
            for (int h = 0; h < kHalves; ++h) {
                if (ms[h] <= 0) continue;
                times[h].push_back(ms[h]);
                if (h > 0 && ms[0] > 0) ratios[h].push_back(ms[0] / ms[h]);
            }
        }
        double ms[kHalves], ratio[kHalves];
        for (int h = 0; h < kHalves; ++h) {
            ms[h] = Median(times[h]);
            ratio[h] = Median(ratios[h]);
        }
        PrintRow(p.name, ms, ratio);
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
    // --iterations=N (our own flag): ours runs each program exactly N times, so that instruction
    // counts taken under a profiler compare between builds at the same number of runs.
    int64_t iterations = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--iterations=", 13) == 0) {
            iterations = std::atoll(argv[i] + 13);
            if (iterations < 1) {
                std::fprintf(stderr, "--iterations needs a count of at least 1\n");
                return 2;
            }
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            --i;
            continue;
        }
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
        auto* ours = benchmark::RegisterBenchmark((std::string("ours/") + p.name).c_str(), BM_Half<OurProgram>, &p)->Unit(benchmark::kMillisecond);
        if (iterations > 0)
            ours->Iterations(iterations);
        else
            ours->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), BM_Half<LuaProgram>, &p)->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("luajit_joff/") + p.name).c_str(), BM_LuaJit, &p, false)
            ->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseManualTime();
        benchmark::RegisterBenchmark((std::string("luajit/") + p.name).c_str(), BM_LuaJit, &p, true)
            ->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseManualTime();
    }
    benchmark::Initialize(&argc, argv);
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    PrintHead();
    for (const Program& p : kPrograms) {
        double ms[kHalves], ratio[kHalves];
        for (int h = 0; h < kHalves; ++h) {
            const auto found = reporter.times.find(std::string(kHalfNames[h]) + "/" + p.name);
            ms[h] = found != reporter.times.end() ? found->second : -1.0;
        }
        for (int h = 0; h < kHalves; ++h) ratio[h] = h > 0 && ms[0] > 0 && ms[h] > 0 ? ms[0] / ms[h] : -1.0;
        PrintRow(p.name, ms, ratio);
    }
    benchmark::Shutdown();
    return 0;
}
