// Push, pop, dup and popz: constants and local variables onto the stack and back.
#include <cstdint>

#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/VariableAccess.h"
#include "value/VariableIds.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/VMStack.h"

namespace {

constexpr int32_t kNoIndex = VM_ARRAY_INDEX_NONE;

// A string-table entry as a new record (null for an entry the table does not hold).
RefString* StringTableRecord(int32_t index)
{
    const char* text = nullptr;
    int32_t length = 0;
    if (g_VMGameServices.stringTableEntry == nullptr || !g_VMGameServices.stringTableEntry(index, &text, &length) ||
        text == nullptr)
        return nullptr;
    return RefString_Create(text, length < 0 ? -1 : length);
}

// push of a local variable (target -7): the local, or an element of the array it holds, into a
// new slot; taken is the bytes of the array index taken off the stack before it.
uint8_t* PushLocalVariable(uint8_t* sp, int32_t taken, int32_t id, int32_t index, bool forWrite, bool grow,
                           VMExecContext* context)
{
    KXObjectBase* locals = context->pLocals;
    if (!VM_LocalIdValid(locals, id)) {
        VM_FatalError(context, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", TARGET_LOCAL,
                      VM_LocalName(context, id), id, index);
        return sp;
    }
    uint8_t* const at = sp + taken - 16;
    const RValue* cell = locals->FindOwnVar(id);
    if (index == kNoIndex && cell != nullptr && (cell->kind & KIND_MASK) != VALUE_UNSET && !RValue_IsPropertyObject(cell)) {
        Stack_SetCopy(at, cell);
        return at;
    }
    RValue result;
    RValue_InitUnset(&result);
    if (cell != nullptr || index != kNoIndex) {
        GCOwnerScope owner(locals);
        ArrayIndexError.occurred = 0;
        if (!Variable_GetValue(&result, locals->GetVarRef(id), context->pSelf, index, forWrite, grow)) {
            RValue_Release(&result);
            if (ArrayIndexError.occurred != 0)
                VM_FatalError(context, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                              static_cast<int32_t>(ArrayIndexError.index), ArrayIndexError.length, TARGET_LOCAL,
                              VM_LocalName(context, id), id, index);
            else
                VM_FatalError(context, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", TARGET_LOCAL,
                              VM_LocalName(context, id), id, index);
            return sp;
        }
    }
    if ((result.kind & KIND_MASK) == VALUE_UNSET && !VM_DeclarationModel()) {
        VM_FatalError(context, "Variable %s.%s(%d, %d) not set before reading it.",
                      Code_Variable_TargetName(context->pSelf, context->pOther, TARGET_LOCAL), VM_LocalName(context, id), id,
                      index);
        return sp;
    }
    Stack_SetValue(at, result);
    return at;
}

// The value of a pop: what the slot of type t2 holds, as a whole value (taking over its
// references); false for the types a store cannot take.
bool TakePopValue(const uint8_t* at, uint32_t t1, uint32_t t2, RValue* out)
{
    switch (t2) {
    case VMT_DOUBLE: RValue_InitReal(out, Stack_Double(at)); return true;
    case VMT_INT: RValue_InitReal(out, Stack_Int32(at)); return true;
    case VMT_LONG:
        if (t1 == VMT_INT) RValue_InitReal(out, static_cast<double>(Stack_Int64(at)));
        else RValue_InitInt64(out, Stack_Int64(at));
        return true;
    case VMT_BOOL: RValue_InitBool(out, Stack_Int32(at) != 0); return true;
    case VMT_VARIABLE: *out = Stack_Value(at); return true;
    case VMT_STRING: *out = Stack_ToVariable(at, VMT_STRING); return true;
    case VMT_UNDEFINED:
        if (t1 != VMT_VARIABLE) return false;
        RValue_InitUnset(out);
        return true;
    default: return false;
    }
}

}  // namespace

QV_HANDLER(DoPush)
{
    const uint32_t type = VM_Type1(word);
    switch (type) {
    case VMT_DOUBLE:
    case VMT_LONG:
        sp -= 8;
        std::memcpy(sp, operand, 8);
        return sp;
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL:
        sp -= 4;
        std::memcpy(sp, operand, 4);
        return sp;
    case VMT_IMMEDIATE:
        sp -= 4;
        Stack_SetInt32(sp, VM_Immediate(word));
        return sp;
    case VMT_STRING:
        sp -= 4;
        Stack_SetString(sp, StringTableRecord(VM_ReadInt32(operand)));
        return sp;
    case VMT_DEBUGSTRING:
        // not built yet: the debugger's temporary string table; without one every entry is null.
        sp -= 4;
        Stack_SetString(sp, nullptr);
        return sp;
    case VMT_VARIABLE: {
        if (!VM_HasOperand(word)) return VM_NotBuiltYet(word, sp, context);
        const VMVariableRef ref{VM_ReadWord(operand)};
        // not built yet: every target but local.
        if (!ref.TargetInWord() || ref.Target(word) != TARGET_LOCAL) return VM_NotBuiltYet(word, sp, context);
        if (!ref.PushTakesIndex()) return PushLocalVariable(sp, 0, ref.Id(), kNoIndex, false, false, context);
        return PushLocalVariable(sp, 4, ref.Id(), Stack_Int32(sp), ref.WriteFlag(), ref.PushGrow(), context);
    }
    default:
        return sp;
    }
}

QV_HANDLER(DoPushLocal)
{
    const uint32_t bits = VM_ReadWord(operand);
    const int32_t id = static_cast<int32_t>(bits & VARREF_ID_MASK);
    const RValue* cell = VM_LocalIdValid(context->pLocals, id) ? context->pLocals->FindOwnVar(id) : nullptr;
    if (cell == nullptr || (cell->kind & KIND_MASK) == VALUE_UNSET) {
        VM_FatalError(context, "local variable %s(%d, %d) not set before reading it.", VM_LocalName(context, id),
                      static_cast<int32_t>(bits), kNoIndex);
        return sp;
    }
    sp -= 16;
    Stack_SetCopy(sp, cell);
    return sp;
}

// not built yet: globals by slot, built-in variables, dup.
QV_HANDLER(DoPushGlobal) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoPushBuiltin) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoDup) { return VM_NotBuiltYet(word, sp, context); }

QV_HANDLER(DoPushImmediate)
{
    sp -= 4;
    Stack_SetInt32(sp, VM_Immediate(word));
    return sp;
}

QV_HANDLER(DoPop)
{
    const uint32_t t1 = VM_Type1(word);
    const uint32_t t2 = VM_Type2(word);
    if (t1 != VMT_INT && t1 != VMT_VARIABLE && t1 != VMT_IMMEDIATE) {
        VM_FatalError(context, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // not built yet: the slot move, pops without operand, every target but local.
    if (t1 == VMT_IMMEDIATE || !VM_HasOperand(word)) return VM_NotBuiltYet(word, sp, context);
    const VMVariableRef ref{VM_ReadWord(operand)};
    if (!ref.TargetInWord() || ref.Target(word) != TARGET_LOCAL) return VM_NotBuiltYet(word, sp, context);
    // The form that preparation gives its own handler behaves the same in both loops.
    if (t1 == VMT_VARIABLE && t2 == VMT_VARIABLE) return VM_PopToLocal(word, sp, operand, context);

    const int32_t id = ref.Id();
    KXObjectBase* locals = context->pLocals;
    // With type 1 = v the index lies on top of the value, with type 1 = i beneath it.
    const bool indexed = ref.PopTakesIndex();
    uint8_t* at = sp;
    int32_t index = kNoIndex;
    if (indexed && t1 == VMT_VARIABLE) {
        index = Stack_Int32(sp);
        at += 4;
    }
    if (t2 == VMT_DELETE && t1 == VMT_VARIABLE) {
        const RValue* cell = VM_LocalIdValid(locals, id) ? locals->FindOwnVar(id) : nullptr;
        RValue result;
        RValue_InitBool(&result, cell != nullptr && (cell->kind & KIND_MASK) == VALUE_UNDEFINED);
        at -= 16;
        Stack_SetValue(at, result);
        return at;
    }
    RValue value;
    if (!TakePopValue(at, t1, t2, &value)) {
        VM_FatalError(context, "Pop :: Execution Engine");
        return sp;
    }
    if (t1 == VMT_INT && ref.WriteFlag()) value.flags &= ~static_cast<uint32_t>(RVF_CONFIGURABLE);
    at += VM_StackEntrySize(t2);
    if (indexed && t1 == VMT_INT) {
        index = Stack_Int32(at);
        at += 4;
    }
    if (VM_DeclarationModel() && (value.kind & KIND_MASK) == VALUE_UNSET) {
        char text[2048];
        std::snprintf(text, sizeof text, "Attempting to set variable %s to an invalid value", VM_LocalName(context, id));
        VM_ThrowReferenceError(text);
        RValue_Release(&value);
        return at;
    }
    VM_StoreLocal(context, id, &value, index);
    return at;
}

QV_HANDLER(DoPopNull)
{
    if (word >= 0xFF000000u) return VM_Break(word, sp, operand, context, 1);
    switch (VM_Type1(word)) {
    case VMT_DOUBLE:
    case VMT_LONG:
        return sp + 8;
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL:
        return sp + 4;
    case VMT_STRING:
        Stack_ReleaseSlot(sp, VMT_STRING);
        return sp + 4;
    case VMT_VARIABLE: {
        RValue value = Stack_Value(sp);
        if ((value.kind & KIND_MASK) == VALUE_UNSET) VM_ThrowReferenceError("DoPopNull : Could not find variable");
        RValue_Release(&value);
        return sp + 16;
    }
    default:
        return sp;
    }
}
