// Calls from the value layer into subsystems built on top of it (the script object runtime,
// the interpreter, the built-in function table). Each is an installable function pointer; the
// defaults do the least that keeps values working, and the higher subsystems install the real
// routines.
#pragma once

#include <cstdint>

#include "value/Arguments.h"
#include "value/BuiltinVariable.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"

struct ValueHooks {
    // ToNumber of a struct: writes a number into result (which holds nothing yet). Used by
    // the conversions, which then convert that number again.
    void (*structToNumber)(KXObjectBase* object, RValue* result);
    // Reads the object's variable of that name, looking through its prototypes; result (which
    // holds nothing yet) receives a copy, or unset when no object of the chain has it.
    void (*getVariable)(KXObjectBase* object, const char* name, RValue* result);
    // Calls a function object with self and the arguments; result holds nothing yet and
    // receives the return value.
    void (*callFunction)(KXObjectBase* function, KXObjectBase* self, int32_t argc, RValue* args, RValue* result);
    // Frees the compiled pattern and match data of a regular-expression object.
    void (*freeRegExp)(void* pattern, void* data);

    // Struct_Construct: makes a new object a plain struct (class name, property hooks, the
    // shared "[[Object]]" prototype).
    void (*structConstruct)(KXObjectBase* object);
    // A new native function object that renders its self as struct text (JS_StructToString):
    // the "toString" of method objects.
    KXObjectBase* (*newToStringFunction)();
    // The Object prototype, null before the script object runtime made it.
    KXObjectBase* (*objectPrototype)();
    // True when the name is one of the runtime's global built-in variable names.
    bool (*isBuiltinVariableName)(const char* name);
    // A new accessor object over a built-in variable's getter and setter, or null.
    KXObjectBase* (*createNativeAccessor)(BuiltinVariableGetter getter, BuiltinVariableSetter setter);
    // The handler of the built-in function of that name, null when there is none.
    BuiltinHandler (*findBuiltinFunction)(const char* name);
    // The statics object of the function whose code runs now, or null.
    KXObjectBase* (*runningStatics)();

    // The default property hooks of plain objects (null until the script object runtime
    // installs its own).
    GetOwnPropertyHook defaultGetOwnProperty;
    DeletePropertyHook defaultDeleteProperty;
    DefineOwnPropertyHook defaultDefineOwnProperty;
};

extern ValueHooks g_ValueHooks;

// Puts the defaults back (tests and shut-down).
void ValueHooks_Reset();
