// The ECMAScript-style object runtime as the start-up and the built-in variables use it.
#pragma once

struct RValue;
class KXObjectBase;
class CInstance;

using NativeGetter = void (*)(KXObjectBase* self, RValue* result);
using NativeSetter = void (*)(KXObjectBase* self, const RValue* value);

// Creates the built-in prototypes (header info flag 0x8000).
void JS_InitPrototypes();
// Creates the resource objects after the chunk walk (same flag).
void JS_CreateResourceObjects();
// True when the name is one of the runtime's global built-in variable names.
bool JS_IsBuiltinVariableName(const char* name);
// An accessor object whose get and set call the native routines (either may be null); null
// when the runtime cannot make one.
KXObjectBase* JS_CreateNativeAccessor(NativeGetter getter, NativeSetter setter);
// Calls a value that holds a function object; nothing for a value that is not callable.
void JS_Call(CInstance* self, RValue* result, const RValue* function, int argc, RValue* args);
// True when the object is a method (object kind 3).
bool JS_IsFunctionObject(const KXObjectBase* object);
