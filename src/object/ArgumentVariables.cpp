// The game-wide variables that give the running code its arguments (argument, argument0 to
// argument15, argument_count, argument_relative) and the read-only ones that stand for fixed
// values (undefined, NaN, infinity, pointer_null, pointer_invalid, debug_mode). The arguments
// are those of the code now running, as the interpreter keeps them.
#include <bit>

#include "object/Events.h"
#include "object/VariableHooks.h"
#include "object/VariableSupport.h"
#include "value/Array.h"
#include "value/GC.h"
#include "vm/Interpreter.h"
#include "vm/RuntimeError.h"

namespace {

constexpr int32_t kArgumentSlots = 16;
constexpr const char* kNoSuchArgument = "illegal access of argument, argument is not provided to script";

// The argument cell k of the running code; null (after the runtime error) when the code was
// given fewer arguments: nothing is read or written outside them.
RValue* ArgumentCell(int32_t k)
{
    RValue* const args = VM_RunningArgs();
    if (k < 0 || k >= VM_RunningArgCount() || args == nullptr) {
        VM_Error("%s", kNoSuchArgument);
        return nullptr;
    }
    return &args[k];
}

bool GetArgument(CInstance*, int32_t arrayIndex, RValue* result)
{
    const RValue* cell = ArgumentCell(arrayIndex);
    if (cell == nullptr) return Var_AnswerUndefined(result);
    // Strings, arrays and objects are shared, not copied; the result belongs to nobody yet.
    GCOwnerScope noHolder(nullptr);
    RValue_Copy(result, cell);
    return true;
}

bool SetArgument(CInstance* self, int32_t arrayIndex, RValue* value)
{
    RValue* cell = ArgumentCell(Var_Element(arrayIndex, kArgumentSlots));
    if (cell == nullptr) return false;
    Variable_SetValue(cell, value, self, ARRAY_INDEX_NONE);
    return true;
}

// argumentN: undefined past the arguments given; with an index, the element of an array
// argument.
template <int32_t N>
bool GetArgumentN(CInstance* self, int32_t arrayIndex, RValue* result)
{
    RValue_InitUndefined(result);
    RValue* const args = VM_RunningArgs();
    if (VM_RunningArgCount() <= N || args == nullptr) return true;
    return Variable_GetValue(result, &args[N], self, arrayIndex, false, false);
}

// With an index, the element of the argument is written (argument2[3] = v).
template <int32_t N>
bool SetArgumentN(CInstance* self, int32_t arrayIndex, RValue* value)
{
    RValue* cell = ArgumentCell(N);
    if (cell == nullptr) return false;
    Variable_SetValue(cell, value, self, arrayIndex);
    return true;
}

bool GetArgumentCount(CInstance*, int32_t, RValue* result) { return Var_Answer(result, VM_RunningArgCount()); }
bool GetArgumentRelative(CInstance*, int32_t, RValue* result) { return Var_AnswerFlag(result, g_ArgumentRelative); }
bool GetDebugMode(CInstance*, int32_t, RValue* result) { return Var_AnswerFlag(result, !*g_VariableHooks.debuggerDisabled); }

bool GetPointerInvalid(CInstance*, int32_t, RValue* result)
{
    RValue_InitPtr(result, reinterpret_cast<void*>(~uintptr_t{0}));
    return true;
}
bool GetPointerNull(CInstance*, int32_t, RValue* result)
{
    RValue_InitPtr(result, nullptr);
    return true;
}
bool GetUndefined(CInstance*, int32_t, RValue* result) { return Var_AnswerUndefined(result); }
bool GetNaN(CInstance*, int32_t, RValue* result) { return Var_Answer(result, std::bit_cast<double>(uint64_t{0xFFF8000000000000})); }
bool GetInfinity(CInstance*, int32_t, RValue* result) { return Var_Answer(result, std::bit_cast<double>(uint64_t{0x7FF0000000000000})); }

#define QV_ARGUMENT(n) {"argument" #n, GetArgumentN<n>, SetArgumentN<n>}
constexpr BuiltinVariableEntry kArguments[] = {
    {"argument_relative", GetArgumentRelative, nullptr},
    {"argument", GetArgument, SetArgument},
    QV_ARGUMENT(0), QV_ARGUMENT(1), QV_ARGUMENT(2), QV_ARGUMENT(3), QV_ARGUMENT(4), QV_ARGUMENT(5),
    QV_ARGUMENT(6), QV_ARGUMENT(7), QV_ARGUMENT(8), QV_ARGUMENT(9), QV_ARGUMENT(10), QV_ARGUMENT(11),
    QV_ARGUMENT(12), QV_ARGUMENT(13), QV_ARGUMENT(14), QV_ARGUMENT(15),
    {"argument_count", GetArgumentCount, nullptr},
    {"debug_mode", GetDebugMode, nullptr},
    {"pointer_invalid", GetPointerInvalid, nullptr},
    {"pointer_null", GetPointerNull, nullptr},
    {"undefined", GetUndefined, nullptr},
    {"NaN", GetNaN, nullptr},
    {"infinity", GetInfinity, nullptr},
};
#undef QV_ARGUMENT
static_assert(sizeof kArguments / sizeof kArguments[0] == 2 + kArgumentSlots + 7);

}  // namespace

BuiltinVariableRun Variables_Arguments() { return Var_Run(kArguments); }
