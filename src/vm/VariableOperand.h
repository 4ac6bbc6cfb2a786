// What push and pop share about the variable they name: the decoded variable-reference operand
// with everything it takes off the stack, the objects that the stack-top and element targets
// resolve to, the code's statics object, and the names and numbers their error texts show.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/Console.h"
#include "platform/Numeric.h"
#include "value/BuiltinVariable.h"
#include "value/Instance.h"
#include "value/RValue.h"
#include "value/VariableAccess.h"
#include "vm/Instruction.h"
#include "vm/Interpreter.h"
#include "vm/VMStack.h"

class KXObjectBase;

struct VMVariableOperand {
    int32_t id = -1;
    int32_t arrayIndex = VM_ARRAY_INDEX_NONE;
    int32_t target = 0;
    bool forWrite = false;  // push: the read is the first half of a write
    bool grow = false;      // push: an index beyond the end grows the array
    bool writeFlag = false; // operand bit 28
    uint8_t* end = nullptr; // past the index, the target and the target's values

    // The stack-top target's value, and the element target's container and key.
    RValue StackTop() const { return Stack_Value(end - 16); }
    RValue Container() const { return Stack_Value(end - 32); }
    RValue Key() const { return Stack_Value(end - 16); }
};

// A value taken off the stack, released when it goes out of scope (also when an error leaves).
struct VMTakenValue {
    explicit VMTakenValue(const RValue& v) : value(v) {}
    ~VMTakenValue() { RValue_Release(&value); }
    VMTakenValue(const VMTakenValue&) = delete;
    VMTakenValue& operator=(const VMTakenValue&) = delete;
    RValue value;
};

// Decodes the operand of a push (push set) or a pop whose reference begins at at on the stack:
// the array index, the target, and the stack-top or element target's values. False after a
// fatal error, for a target taken off the stack that asks for more than the code has pushed.
bool VM_DecodeVariableOperand(uint32_t word, const uint8_t* operand, uint8_t* at, bool push, VMExecContext* context,
                              VMVariableOperand* out);

// The target and the id of a push.v or a pop.v.v of a whole variable (no index) whose target is
// named in the word; false for every other instruction.
bool VM_PlainVariableRef(uint32_t word, const uint8_t* operand, int32_t* target, int32_t* id);

// The object that a pointer or object value holds: an object value's object, or a pointer that
// names a live object. Null for anything else (a null pointer, an element cell, a forged one).
KXObjectBase* VM_ObjectOfValue(const RValue* value);
// The first instance of a target number (-1 self, -2 other, an object index, an instance id)
// that is not destroyed, or null.
CInstance* VM_FirstInstanceOf(int32_t target, CInstance* self, CInstance* other);
// The last id looked up in the instance id map, kept as the bits of the real that named it (a
// hit then needs no truncation; another real naming the same id only looks it up again), and the
// instance the map gave for it, which holds while the map's change count is the one taken with
// it. Only an instance of the instance kind is kept (never null): an object's kind is set when it
// is made and the map changes when its instances come and go, so a hit needs no kind test. Code
// keeps using one instance id for several of its variables; the instance's state is still tested
// on every use.
struct VMInstanceIdLookup {
    uint64_t bits;
    uint64_t changes;
    CInstance* instance;
};
extern VMInstanceIdLookup g_VMLastInstanceId;

// The instance that a real at at on the stack names by its id (truncated as a target number
// is) when that instance is active, which is the one instance both the read and the write of a
// stack-top target reach then; null for any other value (the plain paths decide).
inline CInstance* VM_ActiveInstanceAt(const uint8_t* at)
{
    if (!Stack_IsReal(at)) return nullptr;
    uint64_t bits;
    std::memcpy(&bits, at, 8);
    // The hit falls through: the miss fills the cache or leaves.
    if (bits != g_VMLastInstanceId.bits || g_InstanceIdMapChanges != g_VMLastInstanceId.changes) [[unlikely]] {
        // One truncation to 64 bits: NaN and values beyond its range come back as its minimum,
        // and what lies outside the 32-bit range names no instance, as its 32-bit truncation.
        const int64_t id = Numeric_TruncToInt64(Stack_Double(at));
        if (id < TARGET_FIRST_INSTANCE_ID || id > INT32_MAX || g_pInstanceIdMap == nullptr) return nullptr;
        CInstance* const found = g_pInstanceIdMap->Find(static_cast<int32_t>(id));
        if (found == nullptr || found->m_kind != OBJECT_KIND_INSTANCE) return nullptr;
        g_VMLastInstanceId = VMInstanceIdLookup{bits, g_InstanceIdMapChanges, found};
    }
    CInstance* const instance = g_VMLastInstanceId.instance;
    return instance->IsActive() ? instance : nullptr;
}
// Self (target -1) or other (-2) of the running code when it is an instance, whose built-in
// variables the variable registry holds; null for anything else (the plain paths decide).
inline CInstance* VM_OwnInstance(const VMExecContext* context, int32_t target)
{
    CInstance* object = target == TARGET_SELF ? context->pSelf : context->pOther;
    return object != nullptr && object->m_kind == OBJECT_KIND_INSTANCE ? object : nullptr;
}
// The instance's float field that the built-in variable's getter reads and does no more with,
// which is then read in place of calling the getter; null when there is none. By the variable's
// slot (Variable_BuiltIn_Slot, as preparation keeps it) or by its id.
inline float* FloatFieldOf(CInstance* instance, const BuiltinVariable& variable)
{
    const BuiltinFloatField field = variable.floatField;
    return field != nullptr ? &(instance->*field) : nullptr;
}
inline float* FloatFieldOf(CInstance* instance, int32_t id)
{
    return id < Variable_BuiltIn_Count() ? FloatFieldOf(instance, g_BuiltinVariables[id]) : nullptr;
}
// The store of the built-in variable on the instance (null: none) when the value at valueAt is a
// real: the setter's own work on the float (BuiltinVariable::floatStore), which never fails.
// Null otherwise. By slot or by id, as above.
inline BuiltinFloatStore FloatStoreFor(const CInstance* instance, const BuiltinVariable& variable, const uint8_t* valueAt)
{
    return instance != nullptr && Stack_IsReal(valueAt) ? variable.floatStore : nullptr;
}
inline BuiltinFloatStore FloatStoreFor(const CInstance* instance, int32_t id, const uint8_t* valueAt)
{
    return id < Variable_BuiltIn_Count() ? FloatStoreFor(instance, g_BuiltinVariables[id], valueAt) : nullptr;
}
// The write through a store FloatStoreFor gave, of a real's float (of the real at valueAt): as the
// plain write leaves the access flags.
inline void StoreFloat(BuiltinFloatStore store, CInstance* instance, float value)
{
    ArrayIndexError.occurred = 0;
    store(instance, value);
}
inline void StoreFloat(BuiltinFloatStore store, CInstance* instance, const uint8_t* valueAt)
{
    StoreFloat(store, instance, static_cast<float>(Stack_Double(valueAt)));
}
// The number a stack-top or element value stands for as an instance target: numbers and
// strings by their value, other kinds by their low 32 bits (nothing is dereferenced).
int32_t VM_TargetNumberOf(const RValue* value);
// The element number of an array key: reals truncated, integers and bools by value; -1 (out of
// range) for keys that are no number.
int32_t VM_ElementIndexOf(const RValue* key);

// The statics object of the running code object, made on first use; null without one.
KXObjectBase* VM_CodeStatics(VMExecContext* context);

// Error texts: the variable's name as the running code sees it, the target as the texts show it
// (self's instance id for -1), and the display name of the target (of the resolved object when
// there is one).
const char* VM_VariableName(const VMExecContext* context, int32_t target, int32_t id);
int32_t VM_TargetShown(const VMExecContext* context, int32_t target);
const char* VM_TargetDisplayName(const VMExecContext* context, int32_t target, KXObjectBase* resolved);

// Script exceptions with texts formatted into 2048 bytes.
void VM_RaiseTypeError(const char* format, ...) QV_PRINTF(1, 2);
void VM_RaiseReferenceError(const char* format, ...) QV_PRINTF(1, 2);
// "Variable %s.%s(%d, %d) cannot be resolved." for the operand's target: a ReferenceError when
// the target's value is unset, else a TypeError.
void VM_RaiseUnresolved(const VMExecContext* context, const VMVariableOperand& op, bool unset);

// The bad-references switch (debug_event "VMBadRefsIgnore" on, "VMBadRefsCrash" off; off at
// start): unresolvable stack-top and element targets yield or accept nothing instead of raising.
extern bool g_VMBadRefsIgnore;

// Reads or writes a cell that belongs to the holder, naming it as holding object and GC owner.
bool VM_ReadHeldCell(KXObjectBase* holder, RValue* cell, CInstance* self, int32_t index, RValue* result, bool forWrite,
                     bool grow);
void VM_WriteHeldCell(KXObjectBase* holder, RValue* cell, CInstance* self, int32_t index, const RValue* value);
