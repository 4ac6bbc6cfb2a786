// What the input subsystem's built-in handlers share: their shape, results and registration.
#pragma once

#include <cstdint>

#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"

// The two instance parameters have no names, so a handler body cannot use them. The other three
// may go unused without a warning.
#define QV_INPUT_BUILTIN(name) \
    void name([[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

struct InputBuiltinEntry {
    const char* name;
    BuiltinHandler handler;
    int argc;
};

// N is deduced from the array, so a table must be passed as an array and not as a pointer.
template <int N>
void Input_RegisterBuiltins(const InputBuiltinEntry (&entries)[N])
{
    for (const InputBuiltinEntry& entry : entries) Code_Function_Add(entry.name, entry.handler, entry.argc);
}
