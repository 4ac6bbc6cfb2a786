// Small routines that the opcode handlers and the rest of the interpreter share: typed stack
// entries taken off the stack as values, strings met by arithmetic, the list of instances a
// with-statement iterates, the call of a method value from native code, the errors of a failed
// variable read, and a few value and text makers.
#pragma once

#include <cstdint>

#include "value/Array.h"
#include "value/RValue.h"

class CInstance;
class KXObjectBase;

// ---------------------------------------------------------------------------------------------
// Typed stack entries (the widths are VM_StackEntrySize's)

// The entry of the type at entry as a value: double, float and int32 become reals, an int64 a
// real (converted), a bool a bool, a variable is copied whole, a string takes over the entry's
// reference, type 9 is undefined. Answers the address after the entry; for any other type the
// entry is left unread and its address answered.
const uint8_t* VM_PopTypedValue(RValue* out, uint32_t type, const uint8_t* entry);

// ---------------------------------------------------------------------------------------------
// Strings met by arithmetic and conversions

// An arithmetic handler's string operand: parsed as a decimal number it replaces the operand
// (true); when nothing parses, raises "unable to convert string \"%s\" to float" and then the
// handler's own fatal error text, and answers false.
bool VM_StringOperandToReal(RValue* operand, const char* handlerError);
// Parses; on failure sets failed and, when reporting, raises "unable to convert string \"%s\" to
// bool" (float, int64 likewise).
bool VM_StringToBool(const char* text, bool report, bool* failed);
double VM_StringToReal(const char* text, bool report, bool* failed);
int64_t VM_StringToInt64(const char* text, bool report, bool* failed);

// ---------------------------------------------------------------------------------------------
// The with list: one circular list of the instances a with-statement gathers, linked through
// each instance's with link (a node in no list links to itself).

// Which of an instance's three links the with list uses.
constexpr int kInstanceWithLink = 2;

// Unlinks every node and empties the list.
void WithList_Reset();
// Unlinks the instance when it is in the list, then links it at the end; answers whether it had
// been in the list.
bool WithList_Append(CInstance* instance);
// The iteration record a drain leaves its current instance in.
struct WithListIteration {
    CInstance* current = nullptr;
};
// Walks the list from its first node, unlinking each: each step writes the previously visited
// instance into the array (null at the first step) and makes the node's instance the record's
// current one. The array then holds a null and all instances but the last, and the last is the
// current one. Answers the end of what was written.
CInstance** WithList_Drain(CInstance** out, WithListIteration* iteration);
// Instances now in the list.
int32_t WithList_Count();

// ---------------------------------------------------------------------------------------------
// Method values

// Whether the value can be called as a function (a function object).
bool VM_IsCallable(const RValue* value);
// A method value for a call index: a built-in index below the table's count, or 100000 plus the
// index of an existing script; bound to self when self is given. False (and the value left as
// it was) for an index that names nothing.
bool Method_FromCallIndex(RValue* out, int32_t index, CInstance* self);
// Calls a method value (or a call index, turned into one bound to self) with self, other and the
// arguments; result is released first and receives the return value. A number that names no
// function raises "attempting to call invalid function with script index %d"; any other value
// that is not a function object raises "argument is not a method, unable to call".
void Method_Call(CInstance* self, CInstance* other, RValue* result, int32_t argc, const RValue* method, RValue** args);
// The value layer's call of function objects (installed by VM_InstallHooks): the object
// runtime's call (VMObjectRuntimeHooks.callFunction) once it installed one; until then a
// function object's script code, built-in or native routine runs with self (its bound self
// when it has one).
void VM_CallFunctionObject(KXObjectBase* function, KXObjectBase* self, int32_t argc, RValue* args, RValue* result);

// ---------------------------------------------------------------------------------------------
// Variable reads

// Reads a variable of a target into result; when that fails raises "Variable Index [%d] out of
// range [%d] - %d.%d(%d,%d)" (the index error record filled), "Unable to find any instance for
// object index '%d' name '%s'" (no instance of the target), or "Variable Get %d (%d, %d)" (a
// target of -1 shown as the self instance's id). Answers whether a value was read.
bool Variable_GetOrError(int32_t target, int32_t id, int32_t arrayIndex, RValue* result);

// ---------------------------------------------------------------------------------------------
// Value and text makers

// Writes the integer in the radix (2 to 36; others are taken as 10) with a '-' for negatives;
// the buffer holds at least 66 bytes. Answers the buffer.
char* Code_IntToText(int64_t value, char* buffer, int radix);

// The array owner stamp as the call handlers save it around a call, and its exception-safe
// restore.
inline void OwnerStamp_Restore(int64_t saved) { g_CurrentArrayOwner = saved; }
class OwnerStampScope {
public:
    OwnerStampScope() : m_saved(g_CurrentArrayOwner) {}
    ~OwnerStampScope() { OwnerStamp_Restore(m_saved); }
    OwnerStampScope(const OwnerStampScope&) = delete;
    OwnerStampScope& operator=(const OwnerStampScope&) = delete;

private:
    int64_t m_saved;
};

// Releases the value, then makes it a string whose new record holds a copy of the given
// record's text and length (count 1).
void RValue_SetStringRecord(RValue* value, const RefString* record);
// The value becomes a new plain struct (the instance-variable count as slot count, unset
// defaults) and answers it; what it held is released.
KXObjectBase* RValue_NewStruct(RValue* value);

// A copy from the memory manager; null for null.
char* String_Duplicate(const char* text);
// The same, also giving the length (0 for null).
char* String_DuplicateCounted(const char* text, int32_t* length);
// The index of the first zero byte within the limit, or the limit.
int32_t String_LengthWithin(const char* text, int32_t limit);
