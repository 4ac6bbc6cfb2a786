// The built-in function table as the call instructions index it: a call index below 100000 is
// the position of an entry.
// not built yet: the table's own operations (adding, replacing, finding by name) and the
// registrars of the built-in groups that fill it; until then it stays empty unless something
// installs entries here.
#pragma once

#include <cstdint>

#include "value/Arguments.h"

struct BuiltinFunctionEntry {
    char name[64];
    BuiltinHandler handler;
    int32_t argumentCount;  // -1: any number
};

struct BuiltinFunctionTable {
    BuiltinFunctionEntry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

extern BuiltinFunctionTable g_BuiltinFunctions;

// Fills the outputs for an index inside the table and leaves them untouched otherwise.
inline void Code_Function_GetInfo(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argumentCount)
{
    if (index < 0 || index >= g_BuiltinFunctions.count) return;
    const BuiltinFunctionEntry& entry = g_BuiltinFunctions.entries[index];
    if (name != nullptr) *name = entry.name;
    if (handler != nullptr) *handler = entry.handler;
    if (argumentCount != nullptr) *argumentCount = entry.argumentCount;
}
