#include "jsrt/ObjectRuntime.h"

// not built yet: the object runtime. No prototype or resource object exists, no name is one
// of its built-in variables, and nothing is callable.
void JS_InitPrototypes() {}
void JS_CreateResourceObjects() {}
bool JS_IsBuiltinVariableName(const char*) { return false; }
KXObjectBase* JS_CreateNativeAccessor(NativeGetter, NativeSetter) { return nullptr; }
void JS_Call(CInstance*, RValue*, const RValue*, int, RValue*) {}
bool JS_IsFunctionObject(const KXObjectBase*) { return false; }
