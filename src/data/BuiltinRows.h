// A registrar's rows: each built-in of a group with its handler and argument count, added to
// the built-in function table in the order of the rows.
#pragma once

#include <cstddef>

#include "vm/BuiltinTable.h"

struct BuiltinRow {
    const char* name;
    BuiltinHandler handler;
    int argc;
};

template <size_t N>
void BuiltinRows_Register(const BuiltinRow (&rows)[N])
{
    for (const BuiltinRow& row : rows) Code_Function_Add(row.name, row.handler, row.argc);
}
