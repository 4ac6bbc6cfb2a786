// Expressions the debugger compiled (watches and breakpoint conditions), run on the
// interpreter against the game as it stands. The compiled form comes from outside: every
// offset it names is checked against its own bytecode before anything is written there.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "debug/DebugServices.h"
#include "debug/DebugState.h"
#include "debug/DebugWatches.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Timing.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Interpreter.h"
#include "vm/KXQVLException.h"
#include "vm/RuntimeError.h"

namespace {

constexpr uint32_t kPushFixupWord = 0xC0070000u;
constexpr size_t kOperandSlack = 16;

struct Text {
    const char* data;
    uint32_t length;
};

// The string table of the expression that runs now.
std::vector<Text>* g_strings = nullptr;
// Expressions that have not ended by then (a loop that never ends) are stopped as failed: all
// the watches of one request share the time.
constexpr int64_t kWatchBudget = 1000000;
int64_t g_watchDeadline = 0;

// The debug loop's poll while an expression runs: it only watches the time. An expression out of
// time is unwound like a script exception (ending its code would not do: the branch of the
// loop being fetched still runs).
void WatchPoll(int64_t)
{
    if (Timing_Time() > g_watchDeadline) throw KXQVLException();
}
bool Running() { return true; }

bool StringEntry(int32_t index, const char** text, int32_t* length)
{
    if (g_strings == nullptr || index < 0 || static_cast<size_t>(index) >= g_strings->size()) return false;
    *text = (*g_strings)[static_cast<size_t>(index)].data;
    *length = static_cast<int32_t>((*g_strings)[static_cast<size_t>(index)].length);
    return true;
}

bool ReadBlob(DataReader& in, Text* out)
{
    const uint32_t length = in.ReadCount(1);
    const uint8_t* bytes = in.Bytes(in.Position(), length);
    if (!in.Ok() || !in.Skip(length)) return false;
    *out = {reinterpret_cast<const char*>(bytes), length};
    return true;
}

uint32_t LoadWord(const std::vector<uint8_t>& code, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, code.data() + at, 4);
    return v;
}
void StoreWord(std::vector<uint8_t>& code, uint32_t at, uint32_t v) { std::memcpy(code.data() + at, &v, 4); }
bool FitsWord(const std::vector<uint8_t>& code, int64_t at) { return at >= 0 && at % 4 == 0 && at + 4 <= static_cast<int64_t>(code.size()); }

// The compiled expression with its fix-ups applied. Reading fails (false) when the request
// ends early; a fix-up that names a place outside the bytecode or a name the game does not
// know only makes the expression fail to evaluate.
struct Prepared {
    std::vector<uint8_t> code;
    std::vector<Text> strings;
    bool valid = true;
};

bool Read(DataReader& in, bool condition, Prepared* p)
{
    Text text{};
    if (!ReadBlob(in, &text)) return false;
    const uint32_t size = in.ReadCount(1);
    const uint8_t* bytes = in.Bytes(in.Position(), size);
    if (!in.Ok() || !in.Skip(size)) return false;
    p->code.assign(bytes, bytes + size);
    const uint32_t variables = in.ReadCount(8);
    for (uint32_t g = 0; g < variables; ++g) {
        Text name{};
        if (!ReadBlob(in, &name)) return false;
        const std::string n(name.data, name.length);
        const uint32_t pairs = in.ReadCount(8);
        for (uint32_t i = 0; i < pairs; ++i) {
            const int32_t scope = in.ReadI32();
            const int64_t at = static_cast<int64_t>(in.ReadU32()) + 4;
            if (!in.Ok()) return false;
            const int32_t id = Code_Variable_FindByName(n.c_str(), scope);
            if (id < 0 || !FitsWord(p->code, at)) {
                p->valid = false;
                continue;
            }
            const uint32_t word = LoadWord(p->code, static_cast<uint32_t>(at));
            StoreWord(p->code, static_cast<uint32_t>(at), (word & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFFu));
        }
    }
    const uint32_t functions = in.ReadCount(8);
    for (uint32_t g = 0; g < functions; ++g) {
        Text name{};
        if (!ReadBlob(in, &name)) return false;
        const std::string n(name.data, name.length);
        int32_t index = -1;
        const bool known = Code_Function_Find(n.c_str(), &index);
        const uint32_t offsets = in.ReadCount(4);
        for (uint32_t i = 0; i < offsets; ++i) {
            const int64_t at = static_cast<int64_t>(in.ReadU32()) + (condition ? 4 : 0);
            if (!in.Ok()) return false;
            if (!known || !FitsWord(p->code, at)) {
                p->valid = false;
                continue;
            }
            StoreWord(p->code, static_cast<uint32_t>(at), static_cast<uint32_t>(index));
        }
    }
    const uint32_t strings = in.ReadCount(4);
    for (uint32_t s = 0; s < strings; ++s) {
        Text string{};
        if (!ReadBlob(in, &string)) return false;
        p->strings.push_back(string);
    }
    const uint32_t fixups = in.ReadCount(4);
    for (uint32_t f = 0; f < fixups; ++f) {
        const int64_t at = static_cast<int64_t>(in.ReadU32()) - (condition ? 0 : 4);
        if (!in.Ok()) return false;
        if (!FitsWord(p->code, at)) {
            p->valid = false;
            continue;
        }
        StoreWord(p->code, static_cast<uint32_t>(at), kPushFixupWord);
    }
    return in.Ok();
}

// Runs the expression; false when it could not be evaluated (the result is then unset).
bool Evaluate(Prepared& p, RValue* result)
{
    RValue_InitUnset(result);
    if (!p.valid || p.code.empty() || p.code.size() % 4 != 0) return false;
    // Zeros after the end: an instruction word whose handler takes an operand its flag does not
    // announce reads them, not whatever follows the block.
    uint8_t* bytecode = static_cast<uint8_t*>(QV_ALLOC(p.code.size() + kOperandSlack, true));
    std::memcpy(bytecode, p.code.data(), p.code.size());
    CCode code(-1);
    code.m_pCode = new VMBuffer(bytecode, static_cast<int32_t>(p.code.size()), 0, 0, true);
    code.m_pName = "watch";

    VMExecContext* interrupted = VM_CurrentContext;
    // With no script running the expression runs as the game's dummy instance.
    CInstance* dummy = interrupted == nullptr && g_DebugServices.watchInstance != nullptr ? g_DebugServices.watchInstance() : nullptr;
    if (dummy == nullptr) dummy = reinterpret_cast<CInstance*>(g_pGlobal);
    CInstance* self = interrupted != nullptr ? interrupted->pSelf : dummy;
    CInstance* other = interrupted != nullptr ? interrupted->pOther : dummy;
    KXObjectBase* locals = interrupted != nullptr ? interrupted->pLocals : nullptr;
    KXObjectBase* ownLocals = locals == nullptr ? VM_CreateLocals(0) : nullptr;

    const bool capture = VM_ErrorCapture();
    const int32_t stepMode = g_VMDebug.stepMode;
    const bool serverRunning = g_VMDebug.serverRunning;
    void (*const poll)(int64_t) = g_VMDebug.poll;
    const int64_t lastPoll = g_VMDebug.lastPollTime;
    bool (*const mainLoopRunning)() = g_VMGameServices.mainLoopRunning;
    void (*const waitWhilePaused)() = g_VMDebug.waitWhilePaused;
    std::vector<Text>* strings = g_strings;
    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    g_VMDebug.stepMode = -1;
    // The debug loop with a poll that serves nobody but the clock: no step stops inside the
    // expression, and one that does not end is stopped.
    VM_SetServerRunning(true);
    g_VMDebug.poll = WatchPoll;
    g_VMDebug.lastPollTime = INT64_MIN / 2;
    g_VMGameServices.mainLoopRunning = Running;
    // A break word inside the expression does not hold the game: the request being answered
    // is still being read.
    g_VMDebug.waitWhilePaused = nullptr;
    g_strings = &p.strings;
    g_VMDebug.temporaryStringEntry = StringEntry;
    VM_CurrentContext = nullptr;
    bool failed = false;
    try {
        VM_Exec(&code, self, other, result, locals != nullptr ? locals : ownLocals, 0, nullptr, nullptr);
    } catch (KXQVLException& exception) {
        RValue_Release(&exception.value);
        failed = true;
    }
    VM_CurrentContext = interrupted;
    g_strings = strings;
    g_VMGameServices.mainLoopRunning = mainLoopRunning;
    g_VMDebug.waitWhilePaused = waitWhilePaused;
    g_VMDebug.lastPollTime = lastPoll;
    g_VMDebug.poll = poll;
    VM_SetServerRunning(serverRunning);
    g_VMDebug.stepMode = stepMode;
    failed = failed || VM_ErrorFlag();
    VM_ClearErrorFlag();
    VM_SetErrorCapture(capture);
    if (ownLocals != nullptr) VM_FreeLocals(ownLocals);
    if (failed) {
        RValue_Release(result);
        RValue_InitUnset(result);
    }
    return !failed;
}

}  // namespace

void Debug_StartWatchTime() { g_watchDeadline = Timing_Time() + kWatchBudget; }

bool Debug_ReadAndEvaluate(DataReader& in, bool condition, RValue* result, bool* evaluated)
{
    Prepared p;
    *evaluated = false;
    RValue_InitUnset(result);
    if (!Read(in, condition, &p)) return false;
    *evaluated = Evaluate(p, result);
    return true;
}

double Debug_EvaluateCondition(const uint8_t* condition, int32_t length, bool* errorFlagged)
{
    Debug_StartWatchTime();
    DataReader in(condition, length);
    RValue result;
    bool evaluated = false;
    const bool read = Debug_ReadAndEvaluate(in, true, &result, &evaluated);
    *errorFlagged = !read || !evaluated;
    double value = 0.0;
    switch (result.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: value = result.val; break;
    case VALUE_INT32: value = result.v32; break;
    case VALUE_INT64: value = static_cast<double>(result.v64); break;
    default: break;
    }
    RValue_Release(&result);
    return value;
}
