// The call instruction and its specialised forms. Built: built-in functions and scripts by call
// index, 499999 (the script index taken from the first argument).
#include <cstdint>
#include <cstring>

#include "value/Arguments.h"
#include "value/Array.h"
#include "value/GC.h"
#include "vm/BuiltinTable.h"
#include "vm/CallFrame.h"
#include "vm/DebugHooks.h"
#include "vm/ExceptionState.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/ScriptTable.h"
#include "vm/VMStack.h"

namespace {

constexpr int32_t kScriptBase = 100000;
constexpr int32_t kScriptFromArgument = 499999;
constexpr int32_t kExtensionBase = 500000;

// What a built-in call changes and must put back, also when a script exception passes through.
class BuiltinCallScope {
public:
    BuiltinCallScope(const char* name, int32_t index, VMExecContext* context)
        : m_owner(g_CurrentArrayOwner), m_name(name), m_gcOwner(nullptr), m_context(context)
    {
        VM_ProfilerPush(0, index);
    }
    ~BuiltinCallScope()
    {
        VM_CurrentContext = m_context;
        Code_TempStringReset();
        VM_ProfilerPop();
        g_CurrentArrayOwner = m_owner;
    }
    BuiltinCallScope(const BuiltinCallScope&) = delete;
    BuiltinCallScope& operator=(const BuiltinCallScope&) = delete;

private:
    int64_t m_owner;
    CurrentBuiltinNameScope m_name;
    GCOwnerScope m_gcOwner;
    VMExecContext* m_context;
};

uint8_t* CallBuiltin(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* context)
{
    const BuiltinFunctionEntry* found = Code_Function_Entry(index);
    if (found == nullptr) {
        VM_FatalError(context, "call to non-existent function %d\n", index);
        return sp;
    }
    const BuiltinFunctionEntry& entry = *found;
    RValue result;
    RValue_InitUndefined(&result);
    {
        BuiltinCallScope scope(entry.name, index, context);
        if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0) {
            entry.handler(&result, context->pSelf, context->pOther, argc, reinterpret_cast<RValue*>(sp));
        } else {
            // The arguments lie where the stack put them; the handler gets them aligned.
            RValue few[8];
            RValue* args = argc <= 8 ? few : static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(argc), false));
            std::memcpy(static_cast<void*>(args), sp, sizeof(RValue) * static_cast<size_t>(argc));
            struct Back {
                uint8_t* sp;
                RValue* args;
                RValue* few;
                int32_t argc;
                ~Back()
                {
                    std::memcpy(sp, static_cast<void*>(args), sizeof(RValue) * static_cast<size_t>(argc));
                    if (args != few) QV_FREE(args);
                }
            } back{sp, args, few, argc};
            entry.handler(&result, context->pSelf, context->pOther, argc, args);
        }
    }
    // A script exception the handler left pending keeps the arguments for the unwinder.
    if (g_VMException.pending) {
        RValue_Release(&result);
        return sp;
    }
    for (int32_t i = 0; i < argc; ++i) Stack_ReleaseSlot(sp + 16 * i, VMT_VARIABLE);
    uint8_t* const at = sp + 16 * argc - 16;
    Stack_SetValue(at, result);
    return at;
}

uint8_t* CallScriptByIndex(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* context)
{
    return VM_CallScript(Script_Find(index - kScriptBase), argc, sp, context, nullptr, nullptr);
}

}  // namespace

QV_HANDLER(DoCall)
{
    const int32_t argc = static_cast<int32_t>(VM_ImmediateUnsigned(word));
    const uint32_t type = VM_Type1(word);
    // not built yet: calls of method values.
    if (type == VMT_VARIABLE) return VM_NotBuiltYet(word, sp, context);
    if (type != VMT_INT || !VM_HasOperand(word)) {
        VM_FatalError(context, "DoCall :: Execution Engine type error");
        return sp;
    }
    const int32_t index = VM_ReadInt32(operand);
    if (index < kScriptBase) return CallBuiltin(index, argc, sp, context);
    if (index == kScriptFromArgument) {
        // The first argument names the script; the others are its arguments.
        RValue first = argc > 0 ? Stack_Value(sp) : Value_Undefined();
        const int32_t script = Arg_GetInt32Full(&first, argc > 0 ? 1 : 0, 0);
        if (argc == 0) {
            // The getter has reported the missing argument; nothing can be called.
            VM_EndCode(context);
            return sp;
        }
        RValue_Release(&first);
        return CallScriptByIndex(script, argc - 1, sp + 16, context);
    }
    // not built yet: extension functions.
    if (index > kExtensionBase) return VM_NotBuiltYet(word, sp, context);
    return CallScriptByIndex(index, argc, sp, context);
}

QV_HANDLER(VM_CallBuiltinDirect)
{
    return CallBuiltin(VM_ReadInt32(operand), static_cast<int32_t>(VM_ImmediateUnsigned(word)), sp, context);
}

QV_HANDLER(VM_CallScriptDirect)
{
    return CallScriptByIndex(VM_ReadInt32(operand), static_cast<int32_t>(VM_ImmediateUnsigned(word)), sp, context);
}
