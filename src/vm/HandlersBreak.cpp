// The break instruction's sub-operations and the specialised handlers that preparation puts in
// place of the general ones for the most frequent forms.
#include "value/GC.h"
#include "value/ScriptRef.h"
#include "value/ValueError.h"
#include "vm/Code.h"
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
    if (pc >= context->pBuffer->m_size) return sp;
    const uint8_t* at = context->pBuffer->m_pBuffer + pc;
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

// Whether a breakpoint stops: always while the game header's field allows no conditions, or
// for a break word without a planted record or one without a condition; else when its
// condition's evaluation flags an error or gives more than 0.5.
bool BreakpointStops(const VMExecContext* context)
{
    if (g_VMDebug.headerBreakpointField <= 1) return true;
    const uint8_t* condition = nullptr;
    int32_t length = 0;
    if (!VM_FindBreakpoint(context->pBuffer->m_pBuffer + context->pc - 4, &condition, &length)) return true;
    if (length <= 0 || condition == nullptr || g_VMDebug.evaluateCondition == nullptr) return true;
    bool errorFlagged = false;
    const double value = g_VMDebug.evaluateCondition(condition, length, &errorFlagged);
    return errorFlagged || value > 0.5;
}

uint8_t* Breakpoint(uint32_t word, uint8_t* sp, VMExecContext* context, int reexecute)
{
    const bool stop = BreakpointStops(context);
    if (stop && g_VMDebug.profilerSetSuspended != nullptr) g_VMDebug.profilerSetSuspended(true);
    // Back to the break word itself: a damaged one may carry an operand the loop stepped over.
    if (reexecute) context->pc -= VM_InstructionSize(word);
    VM_RestoreBreakpointWords();
    if (stop && g_VMDebug.serverRunning && g_VMDebug.waitWhilePaused != nullptr) g_VMDebug.waitWhilePaused();
    sp = RunInPlace(sp, context);
    VM_RestoreAllBreakpoints();
    return sp;
}

// The value an array operation works on: the value itself, or the one a pointer value points
// to.
RValue* Target(RValue* v) { return v->Kind() == VALUE_PTR && v->ptr != nullptr ? static_cast<RValue*>(v->ptr) : v; }

// The index error of a failed element access, when the access filled the record.
void RaiseIndexError()
{
    if (ArrayIndexError.occurred != 0)
        Value_RaiseError("Variable Index [%d] out of range [%d]", static_cast<int32_t>(ArrayIndexError.index), ArrayIndexError.length);
}

// pushaf: int index, value A -> the element.
uint8_t* PushArrayElement(uint8_t* sp)
{
    const int32_t index = Stack_Int32(sp);
    RValue a = Stack_Value(sp + 4);
    RValue element = Value_Undefined();
    ArrayIndexError.occurred = 0;
    const bool read = Variable_GetValue(&element, Target(&a), nullptr, index, false, false);
    RValue_Release(&a);
    Stack_SetValue(sp + 4, element);
    if (!read) RaiseIndexError();
    return sp + 4;
}

// popaf: int index, value R (a pointer to the cell), value V -> nothing.
uint8_t* PopArrayElement(uint8_t* sp, VMExecContext* context)
{
    const int32_t index = Stack_Int32(sp);
    RValue r = Stack_Value(sp + 4);
    RValue v = Stack_Value(sp + 20);
    uint8_t* const after = sp + 36;
    if (r.Kind() != VALUE_PTR || r.ptr == nullptr) {
        RValue_Release(&r);
        RValue_Release(&v);
        Value_RaiseError("Array setup incorrect");
        return after;
    }
    ArrayIndexError.occurred = 0;
    KXObjectBase* owner = g_pArrayWriteOwner;
    if (owner != nullptr) GC_PushOwner(owner);
    Variable_SetValue(static_cast<RValue*>(r.ptr), &v, context->pSelf, index);
    if (owner != nullptr) GC_PopOwner(1);
    g_pArrayWriteOwner = nullptr;
    RValue_Release(&v);
    RaiseIndexError();
    return after;
}

// pushac: int index, value A -> a pointer to element index of the array, made an array.
uint8_t* PushArrayContainer(uint8_t* sp)
{
    const int32_t index = Stack_Int32(sp);
    RValue a = Stack_Value(sp + 4);
    RValue* target = Target(&a);
    uint8_t* const at = sp + 4;
    if (target->Kind() != VALUE_ARRAY) {
        RValue_Release(&a);
        Stack_SetValue(at, Value_Undefined());
        Value_RaiseError("variable is not an array");
        return at;
    }
    RefDynamicArrayOfRValue* array = target->pArray;
    if (index < 0 || array == nullptr) {
        const int32_t length = array != nullptr ? array->m_length : 0;
        RValue_Release(&a);
        Stack_SetValue(at, Value_Undefined());
        Value_RaiseError("Variable Index [%d] out of range [%d]", index, length);
        return at;
    }
    Array_ClaimOwner(array);
    if (index >= array->m_length && !Array_Resize(array, index + 1)) {
        RValue_Release(&a);
        Stack_SetValue(at, Value_Undefined());
        return at;
    }
    RValue* element = &array->m_Array[index];
    if (element->Kind() != VALUE_ARRAY) Array_MakeEmptyInCell(array, element);
    RValue_Release(&a);
    RValue p;
    RValue_InitPtr(&p, element);
    Stack_SetValue(at, p);
    return at;
}

}  // namespace

KXObjectBase* VM_CodeStatics(CCode* code)
{
    if (code == nullptr) return nullptr;
    if (code->m_pStatics == nullptr) code->m_pStatics = Method_Create();
    return code->m_pStatics;
}

uint8_t* VM_Break(uint32_t word, uint8_t* sp, [[maybe_unused]] const uint8_t* operand, VMExecContext* context, int reexecute)
{
    const int32_t subOperation = VM_Immediate(word);
    switch (subOperation) {
    case BREAK_BREAKPOINT:
        return Breakpoint(word, sp, context, reexecute);
    case BREAK_CHKINDEX: {
        const int32_t index = Stack_Int32(sp);
        if (index < 0) VM_FatalError(context, "Array index must be positive");
        else if (index >= 32000) VM_FatalError(context, "Array index must be < %d", 32000);
        return sp;
    }
    case BREAK_PUSHAF:
        return PushArrayElement(sp);
    case BREAK_POPAF:
        return PopArrayElement(sp, context);
    case BREAK_PUSHAC:
        return PushArrayContainer(sp);
    case BREAK_SETOWNER:
        g_CurrentArrayOwner = Stack_Int32(sp);
        return sp + 4;
    case BREAK_ISSTATICOK: {
        // The initialised flag of the statics lives under an id no script variable has.
        KXObjectBase* statics = VM_CodeStatics(context->pCode);
        const RValue* flag = statics != nullptr ? statics->FindOwnVar(-1) : nullptr;
        sp -= 4;
        Stack_SetInt32(sp, flag != nullptr && flag->Kind() != VALUE_UNSET ? 1 : 0);
        return sp;
    }
    case BREAK_SETSTATIC:
        if (KXObjectBase* statics = VM_CodeStatics(context->pCode)) {
            RValue* flag = statics->GetVarRef(-1);
            RValue_Release(flag);
            RValue_InitReal(flag, 1.0);
        }
        return sp;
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
