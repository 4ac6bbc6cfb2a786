// Slots of the interpreter's byte stack. The stack keeps the instruction set's widths, so a
// slot may start at any 4-byte position: values are read and written through copies, never
// through a pointer of their own type.
#pragma once

#include <cstdint>
#include <cstring>

#include "value/RValue.h"
#include "vm/Instruction.h"

inline RValue Stack_Value(const uint8_t* at)
{
    RValue v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
inline void Stack_SetValue(uint8_t* at, const RValue& v) { std::memcpy(at, &v, sizeof v); }
// Whether the whole value at at is a real, read from its kind alone.
inline bool Stack_IsReal(const uint8_t* at)
{
    uint32_t kind;
    std::memcpy(&kind, at + 12, 4);
    return (kind & KIND_MASK) == VALUE_REAL;
}

inline int32_t Stack_Int32(const uint8_t* at) { return VM_ReadInt32(at); }
inline int64_t Stack_Int64(const uint8_t* at) { return VM_ReadInt64(at); }
inline double Stack_Double(const uint8_t* at) { return VM_ReadDouble(at); }
inline float Stack_Float(const uint8_t* at) { return VM_ReadFloat(at); }
inline void Stack_SetInt32(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }
inline void Stack_SetInt64(uint8_t* at, int64_t v) { std::memcpy(at, &v, 8); }
inline void Stack_SetDouble(uint8_t* at, double v) { std::memcpy(at, &v, 8); }
inline void Stack_SetFloat(uint8_t* at, float v) { std::memcpy(at, &v, 4); }

// A string slot holds the 32-bit handle of its record and owns one reference.
inline RefString* Stack_String(const uint8_t* at) { return RefString_FromHandle(VM_ReadWord(at)); }
inline void Stack_SetString(uint8_t* at, RefString* s)
{
    const uint32_t handle = RefString_Handle(s);
    std::memcpy(at, &handle, 4);
}

inline RValue Value_Real(double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}
inline RValue Value_Undefined()
{
    RValue v;
    RValue_InitUndefined(&v);
    return v;
}

// A value slot written from its parts. Values that are built field by field go to the stack this
// way: one 16-byte copy of a value whose fields were just stored one by one would wait for them.
inline void Stack_SetValueParts(uint8_t* at, int64_t payload, uint32_t flags, uint32_t kind)
{
    std::memcpy(at, &payload, 8);
    std::memcpy(at + 8, &flags, 4);
    std::memcpy(at + 12, &kind, 4);
}

// Pushes a copy of a variable cell into the slot at at (references taken as RValue_Copy does).
inline void Stack_SetCopy(uint8_t* at, const RValue* cell)
{
    switch (cell->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_UNSET:
        std::memcpy(at, cell, sizeof(RValue));
        return;
    default: {
        RValue v;
        RValue_Copy(&v, cell);
        Stack_SetValue(at, v);
    }
    }
}

// Releases what a slot of the type owns.
inline void Stack_ReleaseSlot(uint8_t* at, uint32_t type)
{
    if (type == VMT_STRING) {
        RefString_Release(Stack_String(at));
    } else if (type == VMT_VARIABLE) {
        RValue v = Stack_Value(at);
        RValue_Release(&v);
    }
}

// The slot of the type at at as a whole value, taking over what the slot owns: reals for
// double, float and int32, an int64, a bool, the value itself, a string (the conversion to a
// variable that compiled code makes before returns and calls).
RValue Stack_ToVariable(const uint8_t* at, uint32_t type);
