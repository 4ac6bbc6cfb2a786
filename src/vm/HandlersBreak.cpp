// The break instruction's sub-operations and the specialised handlers that preparation puts in
// place of the general ones for the most frequent forms.
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/StackEffect.h"
#include "value/Array.h"
#include "vm/CallFrame.h"
#include "vm/VMStack.h"

namespace {

// The instruction at pc, run in place of the break word that stood for it.
uint8_t* RunInPlace(uint8_t* sp, VMExecContext* context)
{
    const int32_t pc = context->pc;
    if (pc >= context->codeLength) return sp;
    const uint8_t* at = context->pBytecode + pc;
    const uint32_t word = VM_ReadWord(at);
    context->pc = pc + VM_InstructionSize(word);
    // A breakpoint word in the code itself would only lead back here.
    if (word >= 0xFF000000u && VM_Immediate(word) == BREAK_BREAKPOINT) return sp;
    // A planted breakpoint hid this instruction from the depth walk.
    sp = VM_GrowStack(sp, context, VM_InstructionStackEffect(word, at + 4).push);
    VM_CurrentContext = context;
    sp = VM_GetHandlerTable()[VM_Slot(word)](word, sp, at + 4, context);
    VM_CurrentContext = context;
    return sp;
}

uint8_t* Breakpoint(uint8_t* sp, VMExecContext* context, int reexecute)
{
    // not built yet: the breakpoint table and its conditions; without them every break stops.
    const bool stop = true;
    if (stop && g_VMDebug.profilerSetSuspended != nullptr) g_VMDebug.profilerSetSuspended(true);
    if (reexecute) context->pc -= 4;
    if (g_VMDebug.restoreBreakpointWords != nullptr) g_VMDebug.restoreBreakpointWords();
    if (stop && g_VMDebug.serverRunning && g_VMDebug.waitWhilePaused != nullptr) g_VMDebug.waitWhilePaused();
    sp = RunInPlace(sp, context);
    if (g_VMDebug.restoreAllBreakpoints != nullptr) g_VMDebug.restoreAllBreakpoints();
    return sp;
}

}  // namespace

uint8_t* VM_Break(uint32_t word, uint8_t* sp, [[maybe_unused]] const uint8_t* operand, VMExecContext* context, int reexecute)
{
    const int32_t subOperation = VM_Immediate(word);
    switch (subOperation) {
    case BREAK_BREAKPOINT:
        return Breakpoint(sp, context, reexecute);
    case BREAK_CHKINDEX: {
        const int32_t index = Stack_Int32(sp);
        if (index < 0) VM_FatalError(context, "Array index must be positive");
        else if (index >= 32000) VM_FatalError(context, "Array index must be < %d", 32000);
        return sp;
    }
    case BREAK_SETOWNER:
        g_CurrentArrayOwner = Stack_Int32(sp);
        return sp + 4;
    case BREAK_PUSHAF:
    case BREAK_POPAF:
    case BREAK_PUSHAC:
    case BREAK_ISSTATICOK:
    case BREAK_SETSTATIC:
        // not built yet: array element access through the stack and static variables.
        return VM_NotBuiltYet(word, sp, context);
    default:
        VM_FatalError(context, "Unhandled break instruction %08x", static_cast<uint32_t>(subOperation) & 0xFFFFu);
        return sp;
    }
}

QV_HANDLER(VM_ConvIntToVar)
{
    const int32_t value = Stack_Int32(sp);
    sp -= 12;
    Stack_SetValue(sp, Value_Real(value));
    return sp;
}

QV_HANDLER(VM_PopToLocal)
{
    const uint32_t bits = VM_ReadWord(operand);
    uint8_t* at = sp;
    int32_t index = VM_ARRAY_INDEX_NONE;
    if ((bits & VARREF_NO_INDEX) == 0) {
        index = Stack_Int32(at);
        at += 4;
    }
    if ((bits & VARREF_TARGET_IN_WORD) == 0) at += 4;
    RValue value = Stack_Value(at);
    // Code that runs without a locals object drops what it stores into locals.
    if (context->pLocals == nullptr) RValue_Release(&value);
    else VM_StoreLocal(context, static_cast<int32_t>(bits & VARREF_ID_MASK), &value, index);
    return at + 16;
}
