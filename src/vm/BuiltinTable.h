// The built-in function table: every built-in a script can call, by name and index.
#pragma once

#include <cstdint>

#include "value/Arguments.h"  // BuiltinHandler

// Appends an entry (the name is copied); argc -1 takes any number of arguments.
void Code_Function_Add(const char* name, BuiltinHandler handler, int argc);
// The index of a callable name (built-in index, 100000 + script index, 500000 + extension
// function index); false and -1 when none.
bool Code_Function_Find(const char* name, int32_t* index);
// Entries in the table.
int32_t Code_Function_Count();
// Empties the table at shut-down.
void Code_Function_Free();
