// What the push, pop and call instructions ask of the script object runtime: the instance a
// target number names, property reads and writes by name, element reads of array objects,
// setters, the text of a key and the arguments object of a call. The object runtime sits above
// the interpreter and installs its routines here when it starts; a null member keeps the least
// form written in ObjectRuntimeHooks.cpp.
#pragma once

#include <cstdint>

#include "value/RValue.h"

class CInstance;
class KXObjectBase;

struct VMObjectRuntimeHooks {
    // JS_GetFirstInstance: the first instance a target number designates (-1 self, -2 other,
    // -3 all instances, -5 the global object, 100000 and above an instance id, else an object
    // index), or null.
    KXObjectBase* (*getFirstInstance)(CInstance* self, CInstance* other, int32_t target) = nullptr;
    // JS_GetValue: [[Get]] of the named property into result (released first); unset when
    // absent.
    void (*getValue)(KXObjectBase* object, RValue* result, const char* name) = nullptr;
    // JS_PutValue: [[Put]] of the value under the name; non-zero when written.
    int32_t (*putValue)(KXObjectBase* object, const RValue* value, const char* name, bool throwFlag) = nullptr;
    // JS_Array_GetElement: an element of an object of class "Array" into result; 0 when the
    // caller must fall back.
    int32_t (*arrayGetElement)(const RValue* object, const RValue* index, RValue* result) = nullptr;
    // JS_CallSetter: runs the setter of the accessor value with the holder as self and the
    // value as argument.
    void (*callSetter)(KXObjectBase* holder, const RValue* value, const RValue* accessor) = nullptr;
    // F_JS_ToString: ToString into result (which holds nothing yet): 0 done, 1 no text, 2 a
    // script exception is pending.
    int32_t (*toString)(RValue* result, const RValue* value) = nullptr;
    // The other conversions of the ECMAScript-style operators, with the same statuses; result
    // holds nothing yet. F_JS_ToPrimitive with a hint (0 number); F_JS_ToNumber (a real, or an
    // int64 for some hexadecimal texts); F_JS_ToInt32 and F_JS_ToInteger (reals); JS_ToBoolean.
    // Until the object runtime installs them, the operator forms that need them are not built.
    int32_t (*toPrimitive)(RValue* result, const RValue* value, int32_t hint) = nullptr;
    int32_t (*toNumber)(RValue* result, const RValue* value, bool wideHex) = nullptr;
    int32_t (*toInt32)(RValue* result, const RValue* value) = nullptr;
    int32_t (*toInteger)(RValue* result, const RValue* value) = nullptr;
    bool (*toBoolean)(const RValue* value) = nullptr;
    // The comparisons of the ECMAScript-style set kinds, with the same statuses.
    // JS_RelationalCompare: answer 1 true, 0 false, -1 undefined (a NaN took part).
    int32_t (*relationalCompare)(const RValue* left, const RValue* right, bool leftFirst, int32_t* answer) = nullptr;
    // JS_AbstractEquals.
    int32_t (*abstractEquals)(const RValue* left, const RValue* right, bool* equal) = nullptr;
    // JS_StrictEquals.
    bool (*strictEquals)(const RValue* left, const RValue* right) = nullptr;
    // JS_CreateArgumentsObject: the "Arguments" object over a call's arguments, or null.
    KXObjectBase* (*createArgumentsObject)(KXObjectBase* callee, int32_t argc, RValue* args, bool strict) = nullptr;
    // JS_ThrowReferenceError and JS_ThrowTypeError: the error objects of the operators' failures.
    void (*throwReferenceError)(const char* text) = nullptr;
    void (*throwTypeError)(const char* text) = nullptr;
    // JS_CallFunctionObject, for the calls of function objects that native code makes (result
    // holds nothing yet).
    void (*callFunction)(KXObjectBase* function, KXObjectBase* self, int32_t argc, RValue* args, RValue* result) = nullptr;
};

extern VMObjectRuntimeHooks g_VMObjectRuntime;

// Statuses of the conversions: the result is valid; no value came of it (the caller throws its
// TypeError); a script exception is pending (the caller stops at once).
constexpr int32_t kConvertOk = 0;
constexpr int32_t kConvertFailed = 1;
constexpr int32_t kConvertPending = 2;
// The to-primitive hint of the operators: number.
constexpr int32_t kHintNumber = 0;

// Back to the least forms (tests, and a hand-over to another game).
void VM_ResetObjectRuntimeHooks();

KXObjectBase* VM_GetFirstInstance(CInstance* self, CInstance* other, int32_t target);
void VM_GetPropertyValue(KXObjectBase* object, RValue* result, const char* name);
int32_t VM_PutPropertyValue(KXObjectBase* object, const RValue* value, const char* name);
int32_t VM_ArrayObjectGetElement(const RValue* object, const RValue* index, RValue* result);
void VM_CallSetter(KXObjectBase* holder, const RValue* value, const RValue* accessor);
int32_t VM_ToString(RValue* result, const RValue* value);
KXObjectBase* VM_CreateArgumentsObject(KXObjectBase* callee, int32_t argc, RValue* args);
