// The script-visible built-in objects: the constructors and prototypes of Object, Function,
// Array, the Error family, Number, Boolean and Math, the global functions, the "qv" object and
// JSON. JS_InitPrototypes makes them in their order; the global object receives the
// constructors once it exists (JS_FillGlobalObject).
#pragma once

#include <cstdint>

#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/RValue.h"

class CInstance;
class CScriptRef;
class KXObjectBase;

// The handler signature every built-in method has.
#define JS_METHOD(name)                                                                                                     \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,       \
              [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

// The constructors, as the global object and the prototypes' "constructor" hold them.
extern KXObjectBase* g_JSObjectConstructor;
extern KXObjectBase* g_JSFunctionConstructor;
extern KXObjectBase* g_JSArrayConstructor;
extern KXObjectBase* g_JSNumberConstructor;
extern KXObjectBase* g_JSBooleanConstructor;
extern KXObjectBase* g_JSErrorConstructors[7];
extern KXObjectBase* g_JSStringConstructor;
extern KXObjectBase* g_JSRegExpConstructor;
extern KXObjectBase* g_JSRegExpPrototype;
extern KXObjectBase* g_JSDateConstructor;
extern KXObjectBase* g_JSMathObject;
extern KXObjectBase* g_JSJsonObject;

// ---------------------------------------------------------------------------------------------
// Helpers of the builders

// Defines a new native function object of the length on the object under the name.
KXObjectBase* JS_AddMethod(KXObjectBase* object, const char* name, BuiltinHandler handler, int32_t length, uint32_t attributes);
// A constructor: a native function object whose call is the handler and whose construct hook is
// given (null: the handler serves both), with its "length" and its "prototype" slot.
CScriptRef* JS_MakeConstructor(BuiltinHandler call, void (*construct)(RValue*, KXObjectBase*, CInstance*, int32_t, RValue*),
                               int32_t length, KXObjectBase* prototype, uint32_t prototypeAttributes);
// A copy of argument i, or undefined beyond the count.
inline const RValue* JS_Arg(int32_t argc, const RValue* args, int32_t i)
{
    static const RValue undefinedValue = [] {
        RValue v;
        v.v64 = 0;
        v.flags = 0;
        v.kind = VALUE_UNDEFINED;
        return v;
    }();
    return i < argc && args != nullptr ? &args[i] : &undefinedValue;
}
inline KXObjectBase* JS_SelfObject(CInstance* self) { return reinterpret_cast<KXObjectBase*>(self); }
// The object a value holds, or null.
KXObjectBase* JS_ObjectOf(const RValue* value);
// Releases the result and stores the value (taking it over).
void JS_SetResult(RValue* result, const RValue& value);
void JS_SetResultObject(RValue* result, KXObjectBase* object);

// ---------------------------------------------------------------------------------------------
// The builders, in the order JS_InitPrototypes calls them.

void JS_InitFunctionObjects();   // Function.prototype's methods and the Function constructor
void JS_InitObjectObjects();     // Object.prototype's methods and the Object constructor
void JS_InitArrayObjects();      // Array.prototype and the Array constructor
void JS_InitStringObjects();   // String.prototype's methods and the String constructor
void JS_InitMathObject();
void JS_InitBooleanObjects();
void JS_InitErrorObjects();      // the constructors of the error prototypes
void JS_InitNumberObjects();
void JS_InitDateObjects();
void JS_InitRegExpObjects();
// Frees a regular-expression object's compiled pattern and match context (the value layer's
// freeRegExp).
void JS_FreeRegExp(void* pattern, void* data);
void JS_InitJsonObject();

// The global object's contents: the constructors, the global values and functions, "qv" and
// "global". Needs the global object; again when the game's tables are complete (harmless).
void JS_FillGlobalObject();

// ---------------------------------------------------------------------------------------------
// Routines other built-ins use

// The slot of a property as a descriptor object ("value", "writable" or "get", "set", then
// "enumerable", "configurable"); undefined for an absent or undefined slot.
void JS_FromPropertyDescriptor(RValue* result, const RValue* slot);
// A descriptor object as a slot: 0 done, 1 failure.
int32_t JS_ToPropertyDescriptor(RValue* descriptor, const RValue* object);
int32_t JS_DefineOwnPropertyByValue(KXObjectBase* object, const RValue* name, RValue* descriptor, bool throwFlag);
// The self an apply, call or bind chooses for thisArg: an object itself, a primitive's wrapper,
// otherwise the global scope object.
KXObjectBase* JS_ChooseThis(const RValue* thisArg);
// The native that stands for every method the runtime does not implement.
void JS_Unimplemented(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Gives a String object its get-own hook (the characters by index name).
void JS_StringObjectHooks(KXObjectBase* object);
// Object.prototype.toString of an object: "[object <class>]".
void JS_ObjectToStringText(KXObjectBase* object, RValue* result);
