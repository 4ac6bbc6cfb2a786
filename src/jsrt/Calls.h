// Calls of function objects, whatever is behind them (script code on the interpreter, a
// built-in handler, a native routine), the getters and setters of accessor properties, the
// "Arguments" object of a call, and the function objects made from native routines.
#pragma once

#include <cstdint>

#include "value/Arguments.h"
#include "value/RValue.h"

class CInstance;
class KXObjectBase;

// A native accessor routine: (holder, the array index of the access or INT32_MIN for none, value
// slot): a getter writes the slot, a setter reads it. The shape of the built-in variables'
// getters and setters.
using JSNativeAccessor = bool (*)(CInstance* holder, int32_t arrayIndex, RValue* value);

// Calls the function object: 1 when the value is not one (nothing called); else
// JS_CallFunctionObject with self as both self and other.
int32_t JS_Call(CInstance* self, RValue* result, const RValue* function, int32_t argc, RValue* args);
// result holds a value and receives the function's. Answers 2 when a script exception is
// pending after the call (the caller returns at once, passing 2 on), else 0.
int32_t JS_CallFunctionObject(CInstance* self, CInstance* other, RValue* result, KXObjectBase* function, int32_t argc, RValue* args);
// The same with self as given, whatever self the function is bound to (constructors).
int32_t JS_CallFunctionObjectWithSelf(CInstance* self, CInstance* other, RValue* result, KXObjectBase* function, int32_t argc,
                                      RValue* args);
// The getter (slot 0) of the accessor value with the holder as self (result released first;
// undefined without a getter) and the setter (slot 1) with the value as its one argument.
// Nothing unless the value holds an accessor. 2 when a script exception is pending.
int32_t JS_CallGetter(KXObjectBase* holder, RValue* result, const RValue* accessor);
int32_t JS_CallSetter(KXObjectBase* holder, const RValue* value, const RValue* accessor);

// The "Arguments" object of a call (also stored in result): "length", the elements in an
// element store as long as the larger of the callee's "length" and the count, and "callee"
// unless strict.
KXObjectBase* JS_CreateArgumentsObject(RValue* result, KXObjectBase* callee, int32_t argc, RValue* args, bool strict);

// Function objects over natives: a constructible one gets the default construct hook.
KXObjectBase* JS_CreateNativeFunction(BuiltinHandler handler, int32_t length, bool constructible);
// A bare function object holding the routine under "[[Call_Cpp_Builtin]]".
KXObjectBase* JS_CreateCppBuiltinFunction(JSNativeAccessor routine, int32_t length);
// Accessor objects whose slots hold wrappers of native routines (either may be null), or
// function objects with the built-in handlers.
KXObjectBase* JS_CreateNativeAccessor(JSNativeAccessor getter, JSNativeAccessor setter);
KXObjectBase* JS_CreateFunctionAccessor(BuiltinHandler getter, BuiltinHandler setter);

// The default construct hook: a new ordinary object.
void JS_ConstructObject(RValue* result, KXObjectBase* function, CInstance* other, int32_t argc, RValue* args);
// The construct hook of script functions: a new ordinary object whose prototype is the
// function's "prototype" object, run through the function's code as self.
void JS_ConstructScriptFunction(RValue* result, KXObjectBase* function, CInstance* other, int32_t argc, RValue* args);
// The default has-instance hook: 0 false, 1 true, 2 when the function's "prototype" is no object.
int32_t JS_DefaultHasInstance(KXObjectBase* function, const RValue* value);

// The function's "prototype" object (its slot 0), or null.
KXObjectBase* JS_FunctionPrototypeObject(KXObjectBase* function);
// The statics object of a function value: its own, else its script's code's (then kept).
KXObjectBase* JS_FunctionStatics(KXObjectBase* function);
