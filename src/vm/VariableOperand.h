// What push and pop share about the variable they name: the decoded variable-reference operand
// with everything it takes off the stack, the objects that the stack-top and element targets
// resolve to, the code's statics object, and the names and numbers their error texts show.
#pragma once

#include <cstdint>

#include "platform/Console.h"
#include "value/RValue.h"
#include "vm/Instruction.h"
#include "vm/VMStack.h"

class CInstance;
class KXObjectBase;
struct VMExecContext;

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

// The object that a pointer or object value holds: an object value's object, or a pointer that
// names a live object. Null for anything else (a null pointer, an element cell, a forged one).
KXObjectBase* VM_ObjectOfValue(const RValue* value);
// The first instance of a target number (-1 self, -2 other, an object index, an instance id)
// that is not destroyed, or null.
CInstance* VM_FirstInstanceOf(int32_t target, CInstance* self, CInstance* other);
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
