// The instance targets of variable access: which instance, object, scope or container holds a
// variable. Compiled code names them in the push and pop instructions; targets 0 and above are
// object indices, and from 100000 instance ids.
#pragma once

#include <cstdint>

enum VMInstanceTarget : int32_t {
    TARGET_SELF = -1,
    TARGET_OTHER = -2,
    TARGET_ALL = -3,
    TARGET_NOONE = -4,
    TARGET_GLOBAL = -5,
    TARGET_BUILTIN = -6,      // the global object when the id is flagged global, else self
    TARGET_LOCAL = -7,        // the locals object of the current call; the id is a slot number
    TARGET_LOCAL_OR_SELF = -8,
    TARGET_STACKTOP = -9,     // an instance or object given by a value on the stack
    TARGET_ELEMENT = -10,     // an element of a container given on the stack
    TARGET_GLOBAL_SCOPE = -11,
    TARGET_SCOPE_CHAIN = -12,  // the locals object and the ones that enclose it
    TARGET_OUTER_ARGUMENT = -13,  // low 8 bits of the id: argument; bits 8-15: scopes out
    TARGET_NOTHING = -14,
    TARGET_ARGUMENT = -15,    // argument0, argument1, ...
    TARGET_STATIC = -16,      // the statics object of the current code object
};

constexpr int32_t TARGET_FIRST_INSTANCE_ID = 100000;
