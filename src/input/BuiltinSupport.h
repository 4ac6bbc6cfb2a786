// What the input subsystem's built-in handlers share: their shape, results and registration.
#pragma once

#include <cstdint>

#include "value/Arguments.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"

#define QV_INPUT_BUILTIN(name) \
    void name([[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

inline void Input_ReturnReal(RValue* result, double value)
{
    RValue_Release(result);
    RValue_InitReal(result, value);
}
inline void Input_ReturnBool(RValue* result, bool value)
{
    RValue_Release(result);
    RValue_InitBool(result, value);
}
inline void Input_ReturnString(RValue* result, const char* text) { RValue_SetString(result, text != nullptr ? text : ""); }

struct InputBuiltinEntry {
    const char* name;
    BuiltinHandler handler;
    int argc;
};

template <int N>
void Input_RegisterBuiltins(const InputBuiltinEntry (&entries)[N])
{
    for (const InputBuiltinEntry& entry : entries) Code_Function_Add(entry.name, entry.handler, entry.argc);
}
