// Push, dup and popz: constants and variables of every target onto the stack, stack slots
// copied or swapped, the top slot discarded.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "value/Array.h"
#include "value/BuiltinVariable.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/ValueError.h"
#include "value/VariableAccess.h"
#include "value/VariableIds.h"
#include "vm/Code.h"
#include "vm/Comparison.h"
#include "vm/DebugHooks.h"
#include "vm/ExceptionState.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/VMStack.h"
#include "vm/VariableOperand.h"

namespace {

using EntryLookup = bool (*)(int32_t index, const char** text, int32_t* length);

// A string-table entry as a new record (null for an entry the table does not hold).
RefString* StringTableRecord(EntryLookup lookup, int32_t index)
{
    const char* text = nullptr;
    int32_t length = 0;
    if (lookup == nullptr || !lookup(index, &text, &length) || text == nullptr) return nullptr;
    return RefString_Create(text, length < 0 ? -1 : length);
}

bool IsUnset(const RValue* v) { return (v->kind & KIND_MASK) == VALUE_UNSET; }

// How a read by target ended: a value (possibly unset) was produced, it failed, or a fatal
// error has already ended the code.
enum class Read { Done, Failed, Stopped };

Read Outcome(bool produced) { return produced ? Read::Done : Read::Failed; }

Read ReadLocal(const VMVariableOperand& op, RValue* result, VMExecContext* context)
{
    KXObjectBase* locals = context->pLocals;
    if (locals == nullptr || locals->m_nvars <= 0) return Read::Failed;
    if (!VM_LocalIdValid(locals, op.id)) {
        // A slot id past the slot count comes from damaged code: it never reaches a cell.
        VM_FatalError(context, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", TARGET_LOCAL, VM_LocalName(context, op.id),
                      op.id, op.arrayIndex);
        return Read::Stopped;
    }
    RValue* cell = nullptr;
    if (op.forWrite) {
        cell = VM_LocalCellRef(locals, op.id);
        if ((cell->kind & KIND_MASK) != VALUE_ARRAY) Array_MakeEmptyInCell(locals, cell);
    } else {
        cell = VM_FindLocalCell(locals, op.id);
        // A local never written reads as unset.
        if (cell == nullptr) return Read::Done;
        if (op.arrayIndex == VM_ARRAY_INDEX_NONE && !RValue_IsPropertyObject(cell)) {
            // The most frequent read: a copy of the local itself.
            RValue_Copy(result, cell);
            return Read::Done;
        }
    }
    return Outcome(VM_ReadHeldCell(locals, cell, context->pSelf, op.arrayIndex, result, op.forWrite, op.grow));
}

Read ReadLocalOrSelf(const VMVariableOperand& op, RValue* result, VMExecContext* context)
{
    KXObjectBase* locals = context->pLocals;
    if (op.id >= VARID_NAMED_BASE && locals != nullptr && VM_LocalIdValid(locals, op.id)) {
        RValue* cell = VM_FindLocalCell(locals, op.id);
        if (cell != nullptr && !IsUnset(cell) &&
            VM_ReadHeldCell(locals, cell, context->pSelf, op.arrayIndex, result, op.forWrite, op.grow) && !IsUnset(result))
            return Read::Done;
    }
    if (context->pSelf == nullptr) return Read::Failed;
    return Outcome(Variable_GetFromInstance(context->pSelf, op.id, op.arrayIndex, result, op.forWrite, op.grow));
}

// How the value of a stack-top or element target resolved: to an object, to nothing that a
// read may take (bad references are ignored: undefined is read), or not at all (raised).
enum class Resolved { Object, Ignored, Failed };

// The object that the value of a stack-top or element target names. Numbers and strings name
// instances: through the instance iterator for a stack-top target (element targets reach here
// with numbers only for the object runtime's own lookup).
Resolved ResolveTargetValue(const RValue& value, const VMVariableOperand& op, VMExecContext* context, KXObjectBase** object)
{
    const uint32_t kind = value.kind & KIND_MASK;
    switch (kind) {
    case VALUE_PTR:
    case VALUE_OBJECT:
        *object = VM_ObjectOfValue(&value);
        if (*object != nullptr) return Resolved::Object;
        VM_RaiseUnresolved(context, op, false);
        return Resolved::Failed;
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        if (g_VMBadRefsIgnore) return Resolved::Ignored;
        VM_RaiseUnresolved(context, op, kind == VALUE_UNSET);
        return Resolved::Failed;
    default:
        break;
    }
    const int32_t number = VM_TargetNumberOf(&value);
    const bool iterated = op.target == TARGET_STACKTOP && (kind == VALUE_REAL || kind == VALUE_STRING || kind == VALUE_INT32 ||
                                                          kind == VALUE_INT64 || kind == VALUE_BOOL);
    if (iterated) {
        *object = VM_FirstInstanceOf(number, context->pSelf, context->pOther);
        if (*object == nullptr) Value_RaiseError("Unable to find instance for object index %d", number);
    } else {
        *object = VM_GetFirstInstance(context->pSelf, context->pOther, number);
        if (*object == nullptr) Value_RaiseError("Unable to get object for index %d\n", number);
    }
    return *object != nullptr ? Resolved::Object : Resolved::Failed;
}

// What an ignored bad reference reads as.
Read ReadUndefined(RValue* result)
{
    RValue_Release(result);
    RValue_InitUndefined(result);
    return Read::Done;
}

// Target -9: the variable of the instance or object that the value on the stack names.
Read ReadStackTop(const VMVariableOperand& op, RValue* result, VMExecContext* context, KXObjectBase** resolved)
{
    VMTakenValue taken(op.StackTop());
    KXObjectBase* object = nullptr;
    switch (ResolveTargetValue(taken.value, op, context, &object)) {
    case Resolved::Ignored: return ReadUndefined(result);
    case Resolved::Failed: return Read::Failed;
    case Resolved::Object: break;
    }
    *resolved = object;
    return Outcome(Variable_GetFromInstance(object, op.id, op.arrayIndex, result, op.forWrite, op.grow));
}

// Target -10: an element of an array, or a property of an object, named by the key.
Read ReadElement(const VMVariableOperand& op, RValue* result, VMExecContext* context, KXObjectBase** resolved)
{
    VMTakenValue takenContainer(op.Container());
    VMTakenValue takenKey(op.Key());
    RValue& container = takenContainer.value;
    const RValue& key = takenKey.value;
    if ((container.kind & KIND_MASK) == VALUE_ARRAY)
        return Outcome(Variable_GetValue(result, &container, context->pSelf, VM_ElementIndexOf(&key), op.forWrite, op.grow));
    KXObjectBase* object = nullptr;
    switch (ResolveTargetValue(container, op, context, &object)) {
    case Resolved::Ignored: return ReadUndefined(result);
    case Resolved::Failed: return Read::Failed;
    case Resolved::Object: break;
    }
    Read read = Read::Failed;
    *resolved = object;
    if (object->m_class != nullptr && std::strcmp(object->m_class, "Array") == 0) {
        RValue holder;
        holder.pObj = object;
        holder.flags = 0;
        holder.kind = VALUE_OBJECT;
        read = Outcome(VM_ArrayObjectGetElement(&holder, &key, result) != 0);
    } else {
        VMTakenValue name(Value_Undefined());
        if (VM_ToString(&name.value, &key) == 0) {
            const char* text = RValue_GetStringPtr(&name.value);
            VM_GetPropertyValue(object, result, text != nullptr ? text : "");
            read = Read::Done;
        }
    }
    return read;
}

// Target -12: the locals object, then each one that encloses it; the first level that holds the
// variable set gives it.
Read ReadScopeChain(const VMVariableOperand& op, RValue* result, VMExecContext* context)
{
    const int64_t slot = static_cast<int64_t>(op.id) - VARID_NAMED_BASE;
    int32_t steps = 0;
    for (KXObjectBase* level = context->pLocals; level != nullptr && steps <= kPrototypeChainLimit;
         level = level->m_pScopeLink, ++steps) {
        if (level->m_nvars <= 0 || slot < 0 || slot >= level->m_nvars) continue;
        RValue* cell = VM_FindLocalCell(level, op.id);
        if (cell == nullptr || IsUnset(cell)) continue;
        RValue found;
        RValue_InitUnset(&found);
        VM_ReadHeldCell(level, cell, context->pSelf, op.arrayIndex, &found, false, false);
        if (!IsUnset(&found)) {
            RValue_Release(result);
            *result = found;
            return Read::Done;
        }
        RValue_Release(&found);
    }
    return Read::Done;
}

// The locals object n scopes out from the running code's, or null past the last one.
KXObjectBase* OuterScope(KXObjectBase* locals, int32_t n)
{
    for (int32_t i = 0; i < n && locals != nullptr; ++i) locals = locals->m_pScopeLink;
    return locals;
}

// Target -13: argument k of the call n scopes out.
Read ReadOuterArgument(const VMVariableOperand& op, RValue* result, VMExecContext* context)
{
    const int32_t k = op.id & 0xFF;
    const int32_t n = (op.id >> 8) & 0xFF;
    const RValue* argument = nullptr;
    if (n == 0) {
        // Only declared arguments are addressed (the call pads to them); others read as unset.
        if (k >= context->argCount) return Read::Done;
        argument = &context->pArgs[k];
    } else {
        KXObjectBase* scope = OuterScope(context->pLocals, n);
        if (scope == nullptr) {
            VM_FatalError(context, "Unable to find any instance for argument scope '%d / %d'", k, n);
            return Read::Stopped;
        }
        const RValue* arguments = scope->FindOwnVar(0);
        KXObjectBase* object = arguments != nullptr ? VM_ObjectOfValue(arguments) : nullptr;
        const RValue* store = object != nullptr ? object->FindOwnVar(1) : nullptr;
        KXObjectBase* elements = store != nullptr ? VM_ObjectOfValue(store) : nullptr;
        if (elements == nullptr) return Read::Failed;
        if (elements->m_slotArray == nullptr || k >= elements->m_nvars) return Read::Done;
        argument = &elements->m_slotArray[k];
    }
    GCOwnerScope noHolder(nullptr);
    RValue_Release(result);
    RValue_Copy(result, argument);
    return Read::Done;
}

// Target -15: argument0, argument1, ... of the running code.
Read ReadArgument(const VMVariableOperand& op, RValue* result, VMExecContext* context)
{
    const int32_t first = Variable_BuiltIn_Find("argument0");
    if (first < 0) return Read::Failed;
    const int32_t a = op.id - first;
    if (a < 0 || a >= context->argCount) return Read::Failed;
    return Outcome(Variable_GetValue(result, &context->pArgs[a], context->pSelf, op.arrayIndex, op.forWrite, op.grow));
}

Read ReadStatic(const VMVariableOperand& op, RValue* result, VMExecContext* context)
{
    KXObjectBase* statics = VM_CodeStatics(context);
    if (statics == nullptr) return Read::Failed;
    if (RValue* cell = statics->FindOwnVar(op.id))
        return Outcome(VM_ReadHeldCell(statics, cell, context->pSelf, op.arrayIndex, result, op.forWrite, op.grow));
    return Outcome(Variable_GetFromInstance(statics, op.id, op.arrayIndex, result, op.forWrite, op.grow));
}

void RaiseNoInstance(VMExecContext* context, int32_t target)
{
    VM_FatalError(context, "Unable to find any instance for object index '%d' name '%s'", target, Object_GetName(target));
}

Read ReadByTarget(const VMVariableOperand& op, RValue* result, VMExecContext* context, KXObjectBase** resolved)
{
    switch (op.target) {
    case TARGET_SELF:
        return Outcome(Variable_GetFromInstance(context->pSelf, op.id, op.arrayIndex, result, op.forWrite, op.grow));
    case TARGET_OTHER:
        return Outcome(Variable_GetFromInstance(context->pOther, op.id, op.arrayIndex, result, op.forWrite, op.grow));
    case TARGET_NOONE:
        g_InstanceNotFound = true;
        return Read::Failed;
    case TARGET_GLOBAL:
        return Outcome(Variable_GetGlobal(op.id, op.arrayIndex, result, op.forWrite, op.grow));
    case TARGET_BUILTIN:
        if (Code_Variable_IsGlobal(op.id)) return Outcome(Variable_GetGlobal(op.id, op.arrayIndex, result, op.forWrite, op.grow));
        return Outcome(Variable_GetFromInstance(context->pSelf, op.id, op.arrayIndex, result, op.forWrite, op.grow));
    case TARGET_LOCAL:
        return ReadLocal(op, result, context);
    case TARGET_LOCAL_OR_SELF:
        return ReadLocalOrSelf(op, result, context);
    case TARGET_STACKTOP:
        return ReadStackTop(op, result, context, resolved);
    case TARGET_ELEMENT:
        return ReadElement(op, result, context, resolved);
    case TARGET_GLOBAL_SCOPE:
        return Outcome(Variable_GetFromScopeChain(op.id, op.arrayIndex, result));
    case TARGET_SCOPE_CHAIN:
        return ReadScopeChain(op, result, context);
    case TARGET_OUTER_ARGUMENT:
        return ReadOuterArgument(op, result, context);
    case TARGET_NOTHING:
        return Read::Done;
    case TARGET_ARGUMENT:
        return ReadArgument(op, result, context);
    case TARGET_STATIC:
        return ReadStatic(op, result, context);
    default: {
        // Object indices, instance ids, all instances and targets past the named ones.
        if (Variable_GetByTarget(op.target, op.id, op.arrayIndex, result, op.forWrite, op.grow)) return Read::Done;
        if (g_InstanceNotFound && ArrayIndexError.occurred == 0) {
            RaiseNoInstance(context, op.target);
            return Read::Stopped;
        }
        return Read::Failed;
    }
    }
}

// The end of a push once its read is done: the value replaces what the reference took off the
// stack, or the read's failure is raised (sp is then left as it was).
uint8_t* FinishPush(const VMVariableOperand& op, Read read, RValue& result, KXObjectBase* resolved, uint8_t* sp,
                    VMExecContext* context)
{
    if (read == Read::Stopped) {
        RValue_Release(&result);
        return sp;
    }
    if (IsUnset(&result) && !VM_DeclarationModel()) {
        VM_FatalError(context, "Variable %s.%s(%d, %d) not set before reading it.",
                      VM_TargetDisplayName(context, op.target, resolved), VM_VariableName(context, op.target, op.id), op.id,
                      op.arrayIndex);
        return sp;
    }
    if (read == Read::Failed) {
        RValue_Release(&result);
        const char* name = VM_VariableName(context, op.target, op.id);
        if (ArrayIndexError.occurred != 0)
            VM_FatalError(context, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                          static_cast<int32_t>(ArrayIndexError.index), ArrayIndexError.length, op.target, name, op.id,
                          op.arrayIndex);
        else if (g_InstanceNotFound)
            RaiseNoInstance(context, op.target);
        else
            VM_FatalError(context, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", VM_TargetShown(context, op.target), name,
                          op.id, op.arrayIndex);
        return sp;
    }
    sp = op.end - 16;
    Stack_SetValue(sp, result);
    return sp;
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* context)
{
    VMVariableOperand op;
    if (!VM_DecodeVariableOperand(word, operand, sp, true, context, &op)) return sp;
    RValue result;
    RValue_InitUnset(&result);
    g_InstanceNotFound = false;
    ArrayIndexError.occurred = 0;
    KXObjectBase* resolved = nullptr;
    const Read read = ReadByTarget(op, &result, context, &resolved);
    return FinishPush(op, read, result, resolved, sp, context);
}

// The end of a read by getter that failed or gave nothing: the plain push's errors. The plain
// read names the instance in its errors only when it came off the stack.
[[gnu::noinline]] uint8_t* FinishBuiltinPush(CInstance* instance, int32_t id, int32_t target, bool read, RValue& result,
                                             uint8_t* sp, uint8_t* end, VMExecContext* context)
{
    VMVariableOperand op;
    op.id = id;
    op.target = target;
    op.end = end;
    return FinishPush(op, read ? Read::Done : Read::Failed, result, target == TARGET_STACKTOP ? instance : nullptr, sp,
                      context);
}

// A built-in variable read straight through its getter from the instance the caller resolved
// (null: none), the value taking the place of what the reference took off the stack (from sp to
// end); the plain push's effects and errors otherwise. Null, with nothing done, when the variable
// has no getter: the plain push decides then. Inline in each handler, so that only the getter
// is called on the way.
[[gnu::always_inline]] inline uint8_t* PushBuiltinOf(CInstance* instance, int32_t id, int32_t target, uint8_t* sp,
                                                     uint8_t* end, VMExecContext* context)
{
    if (instance == nullptr || id >= Variable_BuiltIn_Count()) return nullptr;
    const BuiltinVariable& entry = g_BuiltinVariables[id];
    const BuiltinVariableGetter getter = entry.getter;
    if (getter == nullptr) return nullptr;
    g_InstanceNotFound = false;
    ArrayIndexError.occurred = 0;
    RValue result;
    // A field the getter would read as it stands is read here.
    if (const float* field = FloatFieldOf(instance, id)) {
        RValue_InitReal(&result, static_cast<double>(*field));
        Stack_SetValue(end - 16, result);
        return end - 16;
    }
    RValue_InitUnset(&result);
    const bool read = getter(instance, VM_ARRAY_INDEX_NONE, &result);
    if (read && !IsUnset(&result)) [[likely]] {
        Stack_SetValue(end - 16, result);
        return end - 16;
    }
    return FinishBuiltinPush(instance, id, target, read, result, sp, end, context);
}

// Copy mode of dup: the top n slots of width w pushed again above themselves.
uint8_t* DupCopy(uint8_t* sp, uint32_t type, int32_t n)
{
    const int32_t w = VM_StackEntrySize(type);
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(w);
    uint8_t* to = sp - bytes;
    std::memcpy(to, sp, bytes);
    if (type == VMT_VARIABLE) {
        GCOwnerScope noHolder(nullptr);
        for (int32_t i = 0; i < n; ++i) {
            const RValue source = Stack_Value(sp + 16 * i);
            RValue copy;
            RValue_Copy(&copy, &source);
            Stack_SetValue(to + 16 * i, copy);
        }
    } else if (type == VMT_STRING) {
        // A string slot owns its record: each copy gets one of its own.
        for (int32_t i = 0; i < n; ++i) {
            const RefString* s = Stack_String(sp + 4 * i);
            Stack_SetString(to + 4 * i, s != nullptr ? RefString_Create(s->m_thing, s->m_size) : nullptr);
        }
    }
    return to;
}

}  // namespace

QV_HANDLER(DoPush)
{
    switch (VM_Type1(word)) {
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
        Stack_SetString(sp, StringTableRecord(g_VMGameServices.stringTableEntry, VM_ReadInt32(operand)));
        return sp;
    case VMT_DEBUGSTRING:
        sp -= 4;
        Stack_SetString(sp, StringTableRecord(g_VMDebug.temporaryStringEntry, VM_ReadInt32(operand)));
        return sp;
    case VMT_VARIABLE:
        return PushVariable(word, sp, operand, context);
    default:
        return sp;
    }
}

QV_HANDLER(VM_PushStackTopBuiltin)
{
    const int32_t id = static_cast<int32_t>(VM_ReadWord(operand) & VARREF_ID_MASK);
    if (uint8_t* pushed = PushBuiltinOf(VM_ActiveInstanceAt(sp), id, TARGET_STACKTOP, sp, sp + 16, context)) return pushed;
    return PushVariable(word, sp, operand, context);
}

QV_HANDLER(VM_PushLocalThenBuiltin)
{
    sp -= 16;
    std::memcpy(sp, static_cast<const void*>(&context->pLocals->m_slotArray[word]), 16);
    return VM_PushStackTopBuiltin(VM_ReadWord(operand), sp, operand + 4, context);
}

QV_HANDLER(VM_PushOwnBuiltin)
{
    const VMVariableRef ref{VM_ReadWord(operand)};
    const int32_t target = ref.Target(word);
    if (uint8_t* pushed = PushBuiltinOf(VM_OwnInstance(context, target), ref.Id(), target, sp, sp, context)) return pushed;
    return PushVariable(word, sp, operand, context);
}

bool VM_IsConstantTest(const uint8_t* push, const uint8_t* set, const uint8_t* branch)
{
    const uint32_t constant = VM_ReadWord(push), test = VM_ReadWord(set), jump = VM_ReadWord(branch);
    const uint32_t type = VM_Type1(constant);
    return VM_Slot(constant) == SLOT_PUSH && (type == VMT_INT || type == VMT_DOUBLE) && VM_Slot(test) == SLOT_SET &&
           VM_Type1(test) == type && VM_Type2(test) == VMT_VARIABLE && VM_Mode(test) >= CMP_LT && VM_Mode(test) <= CMP_GT &&
           (VM_Slot(jump) == SLOT_BRANCHTRUE || VM_Slot(jump) == SLOT_BRANCHFALSE);
}

QV_HANDLER(VM_PushOwnBuiltinTest)
{
    uint8_t* const pushed = VM_PushOwnBuiltin(word, sp, operand, context);
    // A read that raised lands before the test, as it would before the next instruction.
    if (pushed != sp - 16 || g_VMException.pending || (Stack_Value(pushed).kind & KIND_MASK) != VALUE_REAL) return pushed;
    // The comparison of the real with the constant and the branch on its outcome, as their own
    // handlers would decide them (the number pair's difference, then the jump counted).
    const uint8_t* const push = operand + 4;
    const bool isInt = VM_Type1(VM_ReadWord(push)) == VMT_INT;
    const double constant = isInt ? static_cast<double>(VM_ReadInt32(push + 4)) : VM_ReadDouble(push + 4);
    const uint8_t* const set = push + (isInt ? 8 : 12);
    const uint32_t jump = VM_ReadWord(set + 4);
    const bool decided = VM_CompareDecide(VM_Mode(VM_ReadWord(set)), VM_RealDifference(Stack_Double(pushed), constant), g_CompareEpsilon);
    VM_CountBranch();
    const int32_t branchAt = static_cast<int32_t>(set + 4 - context->pBuffer->m_pBuffer);
    if (decided == (VM_Slot(jump) == SLOT_BRANCHTRUE)) {
        VM_JumpTo(context, VM_BranchTarget(jump, branchAt));
    } else {
        context->pc = branchAt + 4;
        context->nextIndex += 3;
    }
    return sp;
}

QV_HANDLER(DoPushLocal)
{
    const uint32_t bits = VM_ReadWord(operand);
    const int32_t id = static_cast<int32_t>(bits & VARREF_ID_MASK);
    const RValue* cell = VM_LocalIdValid(context->pLocals, id) ? VM_FindLocalCell(context->pLocals, id) : nullptr;
    if (cell == nullptr || IsUnset(cell)) {
        VM_FatalError(context, "local variable %s(%d, %d) not set before reading it.", VM_LocalName(context, id),
                      static_cast<int32_t>(bits), VM_ARRAY_INDEX_NONE);
        return sp;
    }
    sp -= 16;
    Stack_SetCopy(sp, cell);
    return sp;
}

QV_HANDLER(DoPushGlobal)
{
    const int32_t id = static_cast<int32_t>(VM_ReadWord(operand) & VARREF_ID_MASK);
    const RValue* cell = g_pGlobal != nullptr ? g_pGlobal->FindOwnVar(id) : nullptr;
    if (cell == nullptr || IsUnset(cell)) {
        VM_FatalError(context, "global variable name '%s' index (%d) not set before reading it.",
                      Code_Variable_GetName(nullptr, VARKIND_GLOBAL, id), id);
        return sp;
    }
    sp -= 16;
    RValue value;
    {
        GCOwnerScope noHolder(nullptr);
        RValue_Copy(&value, cell);
    }
    Stack_SetValue(sp, value);
    return sp;
}

QV_HANDLER(DoPushBuiltin)
{
    const int32_t index = static_cast<int32_t>(VM_ReadWord(operand) & VARREF_ID_MASK);
    const int32_t count = Variable_BuiltIn_Count();
    if (index >= count) {
        VM_FatalError(context, "DoPushBuiltin :: variable index is out of range %d max is %d", index, count);
        return sp;
    }
    RValue value;
    std::memset(static_cast<void*>(&value), 0, sizeof value);
    g_BuiltinVariables[index].getter(nullptr, kBuiltinNoArrayIndex, &value);
    sp -= 16;
    Stack_SetValue(sp, value);
    return sp;
}

QV_HANDLER(DoPushImmediate)
{
    sp -= 4;
    Stack_SetInt32(sp, VM_Immediate(word));
    return sp;
}

QV_HANDLER(DoDup)
{
    const uint32_t type = VM_Type1(word);
    if (type >= VMT_DEBUGSTRING) return sp;
    const uint32_t low = word & 0xFFFF;
    if (!VM_UnsignedFlag(word)) return DupCopy(sp, type, static_cast<int32_t>(low & 0x7FFF) + 1);
    if (type != VMT_INT && type != VMT_VARIABLE) {
        Value_RaiseError("Argument type %d currently unhandled by DoDup swap mode", static_cast<int32_t>(type));
        return sp;
    }
    // The top e slots and the d slots beneath them change places; each group keeps its order.
    const size_t w = static_cast<size_t>(VM_StackEntrySize(type));
    const size_t e = low & 0x7FF;
    const size_t d = (low >> 11) & 0xF;
    std::rotate(sp, sp + e * w, sp + (e + d) * w);
    return sp;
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
        if (IsUnset(&value)) VM_ThrowReferenceError("DoPopNull : Could not find variable");
        RValue_Release(&value);
        return sp + 16;
    }
    default:
        return sp;
    }
}
