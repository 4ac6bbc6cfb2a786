// What the graphics group's built-in files share: the handler shape, the argument getters by
// the kinds the tables name, and results.
#pragma once

#include <cstddef>

#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"

// A handler's parameters; most handlers read few of them.
#define QV_BUILTIN_PARAMS                                                                            \
    [[maybe_unused]] RValue *result, CInstance *, CInstance *, [[maybe_unused]] int32_t argc, \
        [[maybe_unused]] RValue *args

#define ARG_INT(i) Arg_GetInt32(args, argc, (i))
#define ARG_COLOUR(i) static_cast<uint32_t>(Arg_GetInt32(args, argc, (i)))
#define ARG_FLOAT(i) Arg_GetFloat(args, argc, (i))
#define ARG_REAL(i) Arg_GetReal(args, argc, (i))
#define ARG_BOOL(i) Arg_GetBool(args, argc, (i))
#define ARG_TEXT(i) Arg_GetString(args, argc, (i))

using GraphicsBuiltin = BuiltinEntry;

template <size_t N>
void Graphics_AddBuiltins(const GraphicsBuiltin (&builtins)[N])
{
    Code_Function_AddAll(builtins);
}

