// Pop: the top value stored into a variable of any target, a variable deleted, or stack slots
// moved past each other.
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
#include "value/ValueHooks.h"
#include "value/VariableAccess.h"
#include "value/VariableIds.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/VMStack.h"
#include "vm/VariableOperand.h"

namespace {

bool IsUnset(const RValue* v) { return (v->kind & KIND_MASK) == VALUE_UNSET; }

// How a store by target ended: written, failed (the caller raises the failure text), or a
// fatal error or script exception has already been raised.
enum class Store { Done, Failed, Stopped };

Store Outcome(bool written) { return written ? Store::Done : Store::Failed; }

// What one pop works on: the decoded reference, the value, and for a delete the result it
// leaves on the stack.
struct PopState {
    VMVariableOperand op;
    RValue* value;
    bool isDelete;
    RValue deleted;  // a bool unless a delete hook answers otherwise
    VMExecContext* context;
};

// The value types a store takes: with type 1 = i the typed values, with type 1 = v also delete
// and undefined.
bool PopTakes(uint32_t t1, uint32_t t2)
{
    switch (t2) {
    case VMT_DOUBLE:
    case VMT_INT:
    case VMT_LONG:
    case VMT_BOOL:
    case VMT_VARIABLE:
    case VMT_STRING:
        return true;
    case VMT_DELETE:
    case VMT_UNDEFINED:
        return t1 == VMT_VARIABLE;
    default:
        return false;
    }
}

// The value of a pop: what the slot of type t2 holds, as a whole value taking over its
// references; delete and undefined take nothing and store the unset value.
RValue TakePopValue(const uint8_t* at, uint32_t t1, uint32_t t2)
{
    RValue v;
    switch (t2) {
    case VMT_INT: RValue_InitReal(&v, Stack_Int32(at)); break;
    case VMT_LONG:
        if (t1 == VMT_INT) RValue_InitReal(&v, static_cast<double>(Stack_Int64(at)));
        else RValue_InitInt64(&v, Stack_Int64(at));
        break;
    case VMT_DOUBLE:
    case VMT_BOOL:
    case VMT_VARIABLE:
    case VMT_STRING: v = Stack_ToVariable(at, t2); break;
    default: RValue_InitUnset(&v); break;
    }
    return v;
}

// Slot move (type 1 = e): the top value of type 2's width goes beneath the 4k bytes that lay
// under it (with 4k equal to that width the two change places), then the stack pointer moves
// by 4m bytes. Bytes a negative m exposes read as zero (real 0, a null string).
uint8_t* SlotMove(uint32_t word, uint8_t* sp)
{
    const size_t w = static_cast<size_t>(VM_StackEntrySize(VM_Type2(word)));
    const int32_t k = static_cast<int8_t>(word & 0xFF);
    const int32_t m = static_cast<int8_t>((word >> 8) & 0xFF);
    if (k > 0 && w > 0) std::rotate(sp, sp + w, sp + w + 4 * static_cast<size_t>(k));
    if (m < 0) {
        sp -= 4 * static_cast<size_t>(-m);
        std::memset(sp, 0, 4 * static_cast<size_t>(-m));
        return sp;
    }
    return sp + 4 * static_cast<size_t>(m);
}

// Writes the value into every active instance that the target number names.
bool StoreOnInstances(int32_t number, const RValue* value, PopState& pop)
{
    bool wrote = false;
    CInstanceIterator it;
    it.Init(number, pop.context->pSelf, pop.context->pOther, false);
    while (CInstance* instance = it.Next()) {
        if (!instance->IsActive()) continue;
        Variable_SetOnInstance(instance, pop.op.id, pop.op.arrayIndex, value);
        wrote = true;
    }
    return wrote;
}

Store StoreLocal(PopState& pop)
{
    KXObjectBase* locals = pop.context->pLocals;
    const int32_t id = pop.op.id;
    if (pop.isDelete) {
        const RValue* cell = VM_LocalIdValid(locals, id) ? VM_FindLocalCell(locals, id) : nullptr;
        RValue_InitBool(&pop.deleted, cell != nullptr && (cell->kind & KIND_MASK) == VALUE_UNDEFINED);
        return Store::Done;
    }
    if (locals == nullptr || locals->m_nvars <= 0 || !VM_LocalIdValid(locals, id)) return Store::Failed;
    // The store that the specialised pop makes as well; it raises its own failures.
    VM_StoreLocal(pop.context, id, pop.value, pop.op.arrayIndex);
    return ArrayIndexError.occurred != 0 ? Store::Stopped : Store::Done;
}

bool HoldsAccessor(const RValue* cell)
{
    const uint32_t k = cell->kind & KIND_MASK;
    if (k == VALUE_ACCESSOR) return true;
    return k == VALUE_OBJECT && cell->pObj != nullptr && cell->pObj->m_kind == OBJECT_KIND_ACCESSOR;
}

// A named property write with the object runtime's checks: an own accessor takes the value
// through its setter, anything else goes through [[Put]] (which refuses what the attributes
// forbid, with its error).
void PutProperty(KXObjectBase* object, const char* name, const RValue* value)
{
    const int32_t id = KXObjectBase::FindVarId(name);
    const RValue* cell = id >= 0 ? object->FindOwnVar(id) : nullptr;
    if (cell != nullptr && HoldsAccessor(cell)) VM_CallSetter(object, value, cell);
    else VM_PutPropertyValue(object, value, name);
}

// The direct write of a stack-top store leaves the attributes unchecked, which is right for
// the cells plain stores make (they carry the stored value's own flags). An object the runtime
// has restricted (kept from growing, sealed or frozen), or a property held as an accessor, must
// take the same checks as an element write instead; the name is that of the id (null: the
// direct write).
const char* CheckedPropertyName(const KXObjectBase* object, const PopState& pop)
{
    const int32_t id = pop.op.id;
    if (pop.isDelete || object->m_kind == OBJECT_KIND_INSTANCE || id < VARID_BUILTIN_LIMIT || pop.op.arrayIndex != ARRAY_INDEX_NONE)
        return nullptr;
    if (object->IsExtensible()) {
        const RValue* found = object->LookUp(id);
        if (found == nullptr || !HoldsAccessor(found)) return nullptr;
    }
    const char* name = VM_VariableName(pop.context, TARGET_STACKTOP, id);
    return name != nullptr && KXObjectBase::FindVarId(name) == id ? name : nullptr;
}

Store StoreStackTop(PopState& pop)
{
    VMExecContext* context = pop.context;
    VMTakenValue taken(pop.op.StackTop());
    const RValue& top = taken.value;
    if (pop.isDelete && IsUnset(&top)) {
        VM_ThrowReferenceError("Cannot find variable to delete");
        return Store::Failed;
    }
    switch (top.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        const int32_t number = VM_TargetNumberOf(&top);
        if (StoreOnInstances(number, pop.value, pop)) return Store::Done;
        Value_RaiseError("Unable to find instance for object index %d", number);
        return Store::Failed;
    }
    case VALUE_PTR:
    case VALUE_OBJECT:
        if (KXObjectBase* object = VM_ObjectOfValue(&top)) {
            if (const char* name = CheckedPropertyName(object, pop)) {
                PutProperty(object, name, pop.value);
                return Store::Done;
            }
            return Outcome(Variable_SetOnInstance(object, pop.op.id, pop.op.arrayIndex, pop.value));
        }
        break;
    default:
        break;
    }
    if (g_VMBadRefsIgnore) return Store::Done;
    VM_RaiseUnresolved(context, pop.op, false);
    return Store::Failed;
}

// The delete hook that applies to the object: its own, else the first along its prototypes,
// else the default of plain objects.
DeletePropertyHook DeleteHookOf(const KXObjectBase* object)
{
    int32_t steps = 0;
    for (const KXObjectBase* o = object; o != nullptr && steps <= kPrototypeChainLimit; o = o->m_prototype, ++steps) {
        if (o->m_deleteProperty != nullptr) return o->m_deleteProperty;
    }
    return g_ValueHooks.defaultDeleteProperty;
}

// Deletes the named property of the object into result (a bool unless the hook says otherwise).
void DeleteProperty(KXObjectBase* object, const char* name, RValue* result)
{
    if (DeletePropertyHook hook = DeleteHookOf(object)) {
        RValue_Release(result);
        hook(object, result, name, false);
        return;
    }
    // An object without a delete routine of its own: an own variable goes unless it is not
    // configurable.
    const int32_t id = KXObjectBase::FindVarId(name);
    RValue* cell = id >= 0 ? object->FindOwnVar(id) : nullptr;
    const bool configurable = cell == nullptr || (cell->flags & RVF_CONFIGURABLE) != 0;
    if (cell != nullptr && configurable) {
        RValue_Release(cell);
        RValue_InitUnset(cell);
    }
    RValue_Release(result);
    RValue_InitBool(result, configurable);
}


Store StoreElement(PopState& pop)
{
    VMExecContext* context = pop.context;
    VMTakenValue takenContainer(pop.op.Container());
    VMTakenValue takenKey(pop.op.Key());
    RValue& container = takenContainer.value;
    const RValue& key = takenKey.value;
    if (pop.isDelete && IsUnset(&container)) {
        VM_ThrowReferenceError("Cannot find variable to delete");
        return Store::Failed;
    }
    if ((container.kind & KIND_MASK) == VALUE_ARRAY) {
        Variable_SetValue(&container, pop.value, context->pSelf, VM_ElementIndexOf(&key));
        return Store::Done;
    }
    VMTakenValue name(Value_Undefined());
    KXObjectBase* object = (container.kind & KIND_MASK) == VALUE_OBJECT ? container.pObj : nullptr;
    if (object == nullptr) {
        if (g_VMBadRefsIgnore) return Store::Done;
        VM_ToString(&name.value, &key);
        const char* text = RValue_GetStringPtr(&name.value);
        VM_RaiseTypeError("Variable %s[%s](%d, %d) cannot be resolved.", VM_TargetDisplayName(context, TARGET_ELEMENT, nullptr),
                          text != nullptr ? text : "", pop.op.id, pop.op.arrayIndex);
        return Store::Failed;
    }
    const int32_t status = VM_ToString(&name.value, &key);
    if (status == 2) return Store::Stopped;
    if (status != 0) {
        VM_ThrowTypeError("could not convert array-style access key to a string");
        return Store::Failed;
    }
    const char* text = RValue_GetStringPtr(&name.value);
    if (text == nullptr) text = "";
    if (pop.isDelete) {
        DeleteProperty(object, text, &pop.deleted);
        return Store::Done;
    }
    PutProperty(object, text, pop.value);
    return Store::Done;
}

Store StoreScopeChain(PopState& pop)
{
    const int64_t slot = static_cast<int64_t>(pop.op.id) - VARID_NAMED_BASE;
    int32_t steps = 0;
    for (KXObjectBase* level = pop.context->pLocals; level != nullptr && steps <= kPrototypeChainLimit;
         level = level->m_pScopeLink, ++steps) {
        if (slot < 0 || slot >= level->m_nvars) continue;
        RValue* cell = VM_FindLocalCell(level, pop.op.id);
        if (cell == nullptr || IsUnset(cell)) continue;
        if (pop.isDelete) {
            const bool configurable = (cell->flags & RVF_CONFIGURABLE) != 0;
            if (configurable) {
                RValue_Release(cell);
                RValue_InitUndefined(cell);
            }
            RValue_InitBool(&pop.deleted, configurable);
            return Store::Done;
        }
        VM_WriteHeldCell(level, cell, pop.context->pSelf, pop.op.arrayIndex, pop.value);
        return Store::Done;
    }
    return Store::Failed;
}

// Target -12 with an undefined value: the slot of the running code's own locals object.
void SetScopeSlotUndefined(PopState& pop)
{
    KXObjectBase* locals = pop.context->pLocals;
    const int32_t id = pop.op.id;
    if (locals == nullptr || locals->m_nvars <= 0 || id == VARID_NAMED_BASE || !VM_LocalIdValid(locals, id)) return;
    RValue undefined;
    RValue_InitUndefined(&undefined);
    VM_WriteHeldCell(locals, VM_LocalCellRef(locals, id), pop.context->pSelf, VM_ARRAY_INDEX_NONE, &undefined);
}

Store StoreOuterArgument(PopState& pop)
{
    if (pop.isDelete) {
        RValue_InitBool(&pop.deleted, false);
        return Store::Done;
    }
    VMExecContext* context = pop.context;
    const int32_t k = pop.op.id & 0xFF;
    const int32_t n = (pop.op.id >> 8) & 0xFF;
    RValue* slot = nullptr;
    KXObjectBase* holder = nullptr;
    if (n == 0) {
        if (k >= context->argCount) return Store::Failed;
        slot = &context->pArgs[k];
    } else {
        KXObjectBase* scope = context->pLocals;
        for (int32_t i = 0; i < n && scope != nullptr; ++i) scope = scope->m_pScopeLink;
        if (scope == nullptr) {
            VM_FatalError(context, "Unable to find any instance for argument scope '%d / %d'", k, n);
            return Store::Stopped;
        }
        const RValue* arguments = scope->FindOwnVar(0);
        KXObjectBase* object = arguments != nullptr ? VM_ObjectOfValue(arguments) : nullptr;
        const RValue* store = object != nullptr ? object->FindOwnVar(1) : nullptr;
        holder = store != nullptr ? VM_ObjectOfValue(store) : nullptr;
        if (holder == nullptr || holder->m_slotArray == nullptr || k >= holder->m_nvars) return Store::Failed;
        slot = &holder->m_slotArray[k];
    }
    GCOwnerScope owner(holder);
    RValue_Release(slot);
    RValue_Copy(slot, pop.value);
    return Store::Done;
}

Store StoreArgument(PopState& pop)
{
    VMExecContext* context = pop.context;
    const int32_t first = Variable_BuiltIn_Find("argument0");
    const int32_t a = first >= 0 ? pop.op.id - first : -1;
    if (a < 0 || a >= context->argCount) return Store::Failed;
    Variable_SetValue(&context->pArgs[a], pop.value, context->pSelf, pop.op.arrayIndex);
    return Store::Done;
}

Store StoreStatic(PopState& pop)
{
    KXObjectBase* statics = VM_CodeStatics(pop.context);
    if (statics == nullptr) return Store::Failed;
    if (RValue* cell = statics->FindOwnVar(pop.op.id)) {
        VM_WriteHeldCell(statics, cell, pop.context->pSelf, pop.op.arrayIndex, pop.value);
        return Store::Done;
    }
    return Outcome(Variable_SetOnInstance(statics, pop.op.id, pop.op.arrayIndex, pop.value));
}

Store StoreByTarget(PopState& pop)
{
    VMExecContext* context = pop.context;
    const VMVariableOperand& op = pop.op;
    switch (op.target) {
    case TARGET_SELF:
        return Outcome(Variable_SetOnInstance(context->pSelf, op.id, op.arrayIndex, pop.value));
    case TARGET_OTHER:
        return Outcome(Variable_SetOnInstance(context->pOther, op.id, op.arrayIndex, pop.value));
    case TARGET_GLOBAL:
        if (g_pGlobal == nullptr) return Store::Failed;
        Variable_SetGlobal(op.id, op.arrayIndex, pop.value);
        return Store::Done;
    case TARGET_BUILTIN:
    case TARGET_LOCAL_OR_SELF:
        if (Code_Variable_IsGlobal(op.id)) {
            if (g_pGlobal == nullptr) return Store::Failed;
            Variable_SetGlobal(op.id, op.arrayIndex, pop.value);
            return Store::Done;
        }
        return Outcome(Variable_SetOnInstance(context->pSelf, op.id, op.arrayIndex, pop.value));
    case TARGET_LOCAL:
        return StoreLocal(pop);
    case TARGET_STACKTOP:
        return StoreStackTop(pop);
    case TARGET_ELEMENT:
        return StoreElement(pop);
    case TARGET_GLOBAL_SCOPE:
        if (pop.isDelete) {
            RValue_InitBool(&pop.deleted, Variable_DeleteFromScopeChain(op.id, op.arrayIndex));
            return Store::Done;
        }
        Variable_SetInScopeChain(op.id, op.arrayIndex, pop.value);
        return Store::Done;
    case TARGET_SCOPE_CHAIN:
        return StoreScopeChain(pop);
    case TARGET_OUTER_ARGUMENT:
        return StoreOuterArgument(pop);
    case TARGET_ARGUMENT:
        return StoreArgument(pop);
    case TARGET_STATIC:
        return StoreStatic(pop);
    default:
        if (op.target >= 0) return Outcome(Variable_SetByTarget(op.target, op.id, op.arrayIndex, pop.value));
        // All, noone, nothing and targets past the named ones hold nothing to write.
        VM_FatalError(context, "Pop :: Execution Error - Variable references invalid object (%d).%s", op.target,
                      VM_VariableName(context, op.target, op.id));
        return Store::Stopped;
    }
}

// A store that failed, or whose index was out of range.
void RaiseStoreFailure(const VMVariableOperand& op, VMExecContext* context)
{
    const char* name = VM_VariableName(context, op.target, op.id);
    if (ArrayIndexError.occurred != 0)
        VM_FatalError(context, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                      static_cast<int32_t>(ArrayIndexError.index), ArrayIndexError.length, op.target, name, op.id,
                      op.arrayIndex);
    else
        VM_FatalError(context, "Pop :: Execution Error - Variable set failed %s - read only variable?", name);
}

// A built-in variable written straight through its setter on the instance the caller resolved
// (null: none), the value at valueAt; the plain pop's effects and errors otherwise, after leaves
// the stack past the value and what the reference took. Null, with nothing done, for an unset
// value or a read-only variable: the plain pop raises their errors. Inline in each handler, so
// that only the setter is called on the way.
[[gnu::always_inline]] inline uint8_t* PopBuiltinOf(CInstance* instance, int32_t id, int32_t target, uint8_t* sp, uint8_t* valueAt, uint8_t* after,
                      VMExecContext* context)
{
    if (instance == nullptr || id >= Variable_BuiltIn_Count()) return nullptr;
    const BuiltinVariable& entry = g_BuiltinVariables[id];
    const RValue value = Stack_Value(valueAt);
    if (!entry.writable || entry.setter == nullptr || IsUnset(&value)) return nullptr;
    VMTakenValue taken(value);
    ArrayIndexError.occurred = 0;
    entry.setter(instance, VM_ARRAY_INDEX_NONE, &taken.value);
    if (ArrayIndexError.occurred != 0) [[unlikely]] {
        VMVariableOperand op;
        op.id = id;
        op.target = target;
        RaiseStoreFailure(op, context);
        return sp;
    }
    return after;
}

// Every other write of a built-in variable, out of the handlers' line so that their float store
// saves no more registers than it needs.
[[gnu::noinline]] uint8_t* PopBuiltinOrPlain(CInstance* instance, int32_t id, int32_t target, uint32_t word, uint8_t* sp,
                                             uint8_t* valueAt, uint8_t* after, const uint8_t* operand, VMExecContext* context)
{
    if (uint8_t* done = PopBuiltinOf(instance, id, target, sp, valueAt, after, context)) return done;
    return DoPop(word, sp, operand, context);
}

}  // namespace

QV_HANDLER(VM_PopStackTopBuiltin)
{
    const int32_t id = static_cast<int32_t>(VM_ReadWord(operand) & VARREF_ID_MASK);
    CInstance* const instance = VM_ActiveInstanceAt(sp);
    if (const BuiltinFloatStore store = FloatStoreFor(instance, id, sp + 16)) {
        StoreFloat(store, instance, sp + 16);
        return sp + 32;
    }
    return PopBuiltinOrPlain(instance, id, TARGET_STACKTOP, word, sp, sp + 16, sp + 32, operand, context);
}

QV_HANDLER(VM_PopLocalThenBuiltin)
{
    sp -= 16;
    std::memcpy(sp, static_cast<const void*>(&context->pLocals->m_slotArray[word]), 16);
    return VM_PopStackTopBuiltin(VM_ReadWord(operand), sp, operand + 4, context);
}

QV_HANDLER(VM_PopOwnBuiltin)
{
    const VMVariableRef ref{VM_ReadWord(operand)};
    const int32_t target = ref.Target(word);
    CInstance* const instance = VM_OwnInstance(context, target);
    if (const BuiltinFloatStore store = FloatStoreFor(instance, ref.Id(), sp)) {
        StoreFloat(store, instance, sp);
        return sp + 16;
    }
    return PopBuiltinOrPlain(instance, ref.Id(), target, word, sp, sp, sp + 16, operand, context);
}

QV_HANDLER(DoPop)
{
    const uint32_t t1 = VM_Type1(word);
    const uint32_t t2 = VM_Type2(word);
    if (t1 == VMT_IMMEDIATE) return SlotMove(word, sp);
    if (t1 != VMT_INT && t1 != VMT_VARIABLE) {
        VM_FatalError(context, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // The form that preparation gives its own handler behaves the same in both loops.
    if (t1 == VMT_VARIABLE && t2 == VMT_VARIABLE && VM_HasOperand(word) && VM_Immediate(word) == TARGET_LOCAL)
        return VM_PopToLocal(word, sp, operand, context);
    if (!PopTakes(t1, t2)) {
        VM_FatalError(context, "Pop :: Execution Engine");
        return sp;
    }

    // With type 1 = i the value lies on top; with type 1 = v beneath everything the reference
    // takes off the stack.
    const size_t width = static_cast<size_t>(VM_StackEntrySize(t2));
    PopState pop{};
    pop.context = context;
    if (!VM_DecodeVariableOperand(word, operand, t1 == VMT_INT ? sp + width : sp, false, context, &pop.op)) return sp;
    uint8_t* const valueAt = t1 == VMT_INT ? sp : pop.op.end;
    uint8_t* const after = t1 == VMT_INT ? pop.op.end : pop.op.end + width;
    VMTakenValue taken(TakePopValue(valueAt, t1, t2));
    pop.value = &taken.value;
    pop.isDelete = t2 == VMT_DELETE;
    RValue_InitBool(&pop.deleted, true);

    if (t2 == VMT_UNDEFINED && pop.op.target == TARGET_SCOPE_CHAIN) {
        SetScopeSlotUndefined(pop);
        return after;
    }
    if (t1 == VMT_INT && pop.op.writeFlag) taken.value.flags &= ~static_cast<uint32_t>(RVF_CONFIGURABLE);
    if (!pop.isDelete && VM_DeclarationModel() && IsUnset(&taken.value)) {
        VM_RaiseReferenceError("Attempting to set variable %s to an invalid value",
                               VM_VariableName(context, pop.op.target, pop.op.id));
        return after;
    }

    ArrayIndexError.occurred = 0;
    const Store store = StoreByTarget(pop);
    if (store == Store::Stopped) return sp;
    if (store == Store::Failed || ArrayIndexError.occurred != 0) {
        RValue_Release(&pop.deleted);
        RaiseStoreFailure(pop.op, context);
        return sp;
    }
    if (!pop.isDelete) return after;
    uint8_t* const result = after - 16;
    Stack_SetValue(result, pop.deleted);
    return result;
}
