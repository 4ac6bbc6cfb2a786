// The built-in function table: every built-in a script can call, by name and by index. A
// built-in's position in the table is its call index, so calls never look a name up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/Arguments.h"

// Call index space: below 100000 built-ins, then scripts, then extension functions.
constexpr int32_t kCallIndexScriptBase = 100000;
constexpr int32_t kCallIndexExtensionBase = 500000;
// A call of this index names the script by its first argument.
constexpr int32_t kCallIndexScriptFromArgument = 499999;
// Whether a call index names a script itself (500000 is script 400000).
constexpr bool VM_IsScriptCallIndex(int32_t index)
{
    return index >= kCallIndexScriptBase && index <= kCallIndexExtensionBase && index != kCallIndexScriptFromArgument;
}

struct BuiltinFunctionEntry {
    // Owned copy of the full name: the longest registered names do not fit a fixed field,
    // and the name lookup keys on this text, which must not move when the table grows.
    char* name;
    BuiltinHandler handler;
    int32_t argumentCount;  // -1: any number
};

// The table: one contiguous array, grown in steps of 500 entries.
struct BuiltinFunctionTable {
    BuiltinFunctionEntry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
extern BuiltinFunctionTable Code_FunctionTable;

// Appends an entry (the name is copied; null is taken as ""); argc -1 takes any number of
// arguments. A name registered twice keeps both entries; lookups by name find the first.
void Code_Function_Add(const char* name, BuiltinHandler handler, int argc);
// One built-in as a group's registrar lists it, and the registration of a whole list in order.
struct BuiltinEntry {
    const char* name;
    BuiltinHandler handler;
    int argc;
};
template <size_t N>
void Code_Function_AddAll(const BuiltinEntry (&entries)[N])
{
    for (const BuiltinEntry& e : entries) Code_Function_Add(e.name, e.handler, e.argc);
}
// Gives the first entry with exactly that name a new handler; an unknown name changes nothing.
void Code_Function_Replace(const char* name, BuiltinHandler handler);
// The index of a callable name, tried in this order: a script (100000 + script index), an
// extension function (500000 + its id), a built-in (its index). False with -1 when none, and
// for a null or empty name. Names compare exactly, case-sensitively.
bool Code_Function_Find(const char* name, int32_t* index);
// Fills the outputs (each may be null) for 0 <= index < count; leaves them untouched otherwise.
void Code_Function_GetInfo(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argc);
// Entries in the table.
int32_t Code_Function_Count();
// Frees the table at shut-down: count and capacity become 0.
void Code_Function_Free();

// The entry a call index names, for the call instructions; null outside the table.
inline const BuiltinFunctionEntry* Code_Function_Entry(int32_t index)
{
    if (index < 0 || index >= Code_FunctionTable.count) [[unlikely]]
        return nullptr;
    return &Code_FunctionTable.entries[index];
}

// Lookups of the tables that can shadow a built-in's name: each answers the index within its
// own table, or -1. Installed by their owners; null puts back the default, which finds nothing.
using FunctionNameLookup = int32_t (*)(const char* name);
// The script table's Script_FindByName (exact stored name).
void Code_Function_SetScriptLookup(FunctionNameLookup lookup);
// The extension packages' function lookup, package by package; answers the function's id.
void Code_Function_SetExtensionLookup(FunctionNameLookup lookup);
