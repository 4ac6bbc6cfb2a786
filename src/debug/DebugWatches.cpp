// Expressions the debugger compiled (watches and breakpoint conditions), run on the
// interpreter against the game as it stands. The compiled form comes from outside: every
// offset it names is checked against its own bytecode before anything is written there.
#include <cstring>
#include <string>
#include <vector>

#include "debug/DebugState.h"
#include "debug/DebugWatches.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/Interpreter.h"
#include "vm/KXQVLException.h"
#include "vm/RuntimeError.h"

namespace {

constexpr uint32_t kPushFixupWord = 0xC0070000u;

struct Text {
    const char* data;
    uint32_t length;
};

// The string table of the expression that runs now.
std::vector<Text>* g_strings = nullptr;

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
    uint8_t* bytecode = static_cast<uint8_t*>(QV_ALLOC(p.code.size(), false));
    std::memcpy(bytecode, p.code.data(), p.code.size());
    CCode code(-1);
    code.m_pCode = new VMBuffer(bytecode, static_cast<int32_t>(p.code.size()), 0, 0, true);
    code.m_pName = "watch";

    VMExecContext* interrupted = VM_CurrentContext;
    CInstance* self = interrupted != nullptr ? interrupted->pSelf : reinterpret_cast<CInstance*>(g_pGlobal);
    CInstance* other = interrupted != nullptr ? interrupted->pOther : reinterpret_cast<CInstance*>(g_pGlobal);
    KXObjectBase* locals = interrupted != nullptr ? interrupted->pLocals : nullptr;
    KXObjectBase* ownLocals = locals == nullptr ? VM_CreateLocals(0) : nullptr;

    const bool capture = VM_ErrorCapture();
    const int32_t stepMode = g_VMDebug.stepMode;
    const bool serverRunning = g_VMDebug.serverRunning;
    std::vector<Text>* strings = g_strings;
    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    g_VMDebug.stepMode = -1;
    // No poll and no step check inside the expression: it runs on the plain loop.
    g_VMDebug.serverRunning = false;
    g_strings = &p.strings;
    g_VMDebug.temporaryStringEntry = StringEntry;
    VM_CurrentContext = nullptr;
    bool failed = false;
    try {
        VM_Exec(&code, self, other, result, locals != nullptr ? locals : ownLocals, 0, nullptr, nullptr);
    } catch (const KXQVLException&) {
        failed = true;
    }
    VM_CurrentContext = interrupted;
    g_strings = strings;
    g_VMDebug.serverRunning = serverRunning;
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
