// Calls from the value layer into subsystems built on top of it (the script object runtime,
// variable access by target). Each is an installable function pointer; the defaults do the
// least that keeps values working, and the higher subsystems install the real routines.
#pragma once

#include <cstdint>

#include "value/RValue.h"

class KXObjectBase;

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
};

extern ValueHooks g_ValueHooks;

// Puts the defaults back (tests and shut-down).
void ValueHooks_Reset();
