// The handler table and what the handlers share: error paths, jumps, local variables.
#include <cstdarg>
#include <cstdio>

#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ValueError.h"
#include "value/VariableIds.h"
#include "vm/Code.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/VMStack.h"

double g_CompareEpsilon = 0.00001;
// Starts at the full interval, so the first pump comes at the 4096th counted branch.
int32_t g_BranchesBeforePump = kBranchesBetweenPumps;

namespace {
// The position is the slot number, so the order must not change: DoPush answers slot 0 and
// DoPopNull both of the last two, 30 and 31.
constexpr VM_HandlerTable kHandlers = {
    DoPush, DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushImmediate, DoPop, DoDup, DoConv,
    DoMul, DoDiv, DoRem, DoMod, DoAdd, DoSub, DoAnd, DoOr,
    DoXor, DoNeg, DoNot, DoShl, DoShr, DoSet, DoBranch, DoBranchTrue,
    DoBranchFalse, DoCall, DoPushEnv, DoPopEnv, DoRet, DoExit, DoPopNull, DoPopNull,
};
}  // namespace

const VM_HandlerTable& VM_GetHandlerTable() { return kHandlers; }

namespace {
// Only the masked kind counts, and a kind not listed is refused, so a kind added later takes
// VM_StoreLocal's general path until it is named here.
bool IsPlainKind(uint32_t kind)
{
    switch (kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_UNSET:
    case VALUE_NULL:
        return true;
    default:
        return false;
    }
}
}  // namespace

// The pc goes to the end of the buffer while nextIndex stays as it was, so it is the ending flag
// that tells a loop running by index to stop.
void VM_EndCode(VMExecContext* context)
{
    context->pc = context->pBuffer->m_size;
    context->ending = true;
}

uint8_t* VM_NeedsObjectRuntime(uint32_t word, uint8_t* sp, VMExecContext* context)
{
    char mnemonic[64];
    VM_FormatMnemonic(word, mnemonic, sizeof mnemonic);
    VM_FatalError(context, "%s :: needs the object runtime", mnemonic);
    return sp;
}

// A null name is replaced because "%s" must not be given a null pointer.
void VM_RaiseRefusedCode(VMExecContext* context, const char* codeName)
{
    VM_FatalError(context, "Damaged bytecode in %s: the code cannot run", codeName != nullptr ? codeName : "<unnamed code>");
}

// The text goes through "%s" as an argument, so a percent sign in it is printed and not taken as a
// format.
void VM_ThrowReferenceError(const char* text)
{
    if (g_VMObjectRuntime.throwReferenceError != nullptr) g_VMObjectRuntime.throwReferenceError(text);
    else Value_RaiseError("%s", text);
}
void VM_ThrowTypeError(const char* text)
{
    if (g_VMObjectRuntime.throwTypeError != nullptr) g_VMObjectRuntime.throwTypeError(text);
    else Value_RaiseError("%s", text);
}

// The index map has an entry for each 4 bytes of code: offset 12 reads entry 3. Both fields move
// together, since one alone would leave the two ways of finding the next instruction disagreeing.
void VM_JumpTo(VMExecContext* context, int32_t offset)
{
    context->pc = offset;
    context->nextIndex = context->pBuffer->m_pIndexMap[offset / 4];
}

const char* VM_LocalName(const VMExecContext* context, int32_t id)
{
    return Code_Variable_GetName(context->pCode != nullptr ? context->pCode->m_pName : nullptr, VARKIND_LOCAL, id);
}

void VM_StoreLocal(VMExecContext* context, int32_t id, RValue* value, int32_t index)
{
    KXObjectBase* locals = context->pLocals;
    // Tested before any cell is looked up, as the lookup indexes the slot array without a bound.
    // The value is owned here, so it is released on this path too.
    if (!VM_LocalIdValid(locals, id)) {
        RValue_Release(value);
        VM_FatalError(context, "Pop :: Execution Error - Variable set failed %s - read only variable?", VM_LocalName(context, id));
        return;
    }
    RValue* cell = VM_LocalCellRef(locals, id);
    // Numbers, bools and strings into a cell that holds one of them: a plain move, nothing for
    // the collector to hear of.
    if (index == VM_ARRAY_INDEX_NONE && IsPlainKind(cell->kind) && IsPlainKind(value->kind)) {
        // The old content goes first, or a string in the cell would leak. After the move the
        // source is made undefined, so that the string has one owner and not two.
        RValue_Release(cell);
        *cell = *value;
        RValue_InitUndefined(value);
        return;
    }
    {
        GCOwnerScope owner(locals);
        // Cleared first, so that the test after the store sees this store's failure and not an
        // older one.
        ArrayIndexError.occurred = 0;
        Variable_SetValue(cell, value, context->pSelf, index);
    }
    // Released before the report, because a raised error may not come back here.
    RValue_Release(value);
    if (ArrayIndexError.occurred != 0)
        VM_FatalError(context, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                      static_cast<int32_t>(ArrayIndexError.index), ArrayIndexError.length, TARGET_LOCAL,
                      VM_LocalName(context, id), id, index);
}

// Int32 and float slots widen to reals, so an int32 7 becomes 7.0; only a 64-bit slot keeps its
// integer kind. A string's pointer is taken over as it lies, with no count raised here.
RValue Stack_ToVariable(const uint8_t* at, uint32_t type)
{
    RValue v;
    switch (type) {
    case VMT_DOUBLE: RValue_InitReal(&v, Stack_Double(at)); break;
    case VMT_FLOAT: RValue_InitReal(&v, Stack_Float(at)); break;
    case VMT_INT: RValue_InitReal(&v, Stack_Int32(at)); break;
    case VMT_LONG: RValue_InitInt64(&v, Stack_Int64(at)); break;
    case VMT_BOOL: RValue_InitBool(&v, Stack_Int32(at) != 0); break;
    case VMT_VARIABLE: v = Stack_Value(at); break;
    case VMT_STRING:
        v.pRefString = Stack_String(at);
        v.flags = 0;
        v.kind = VALUE_STRING;
        break;
    default: RValue_InitUndefined(&v); break;
    }
    return v;
}
