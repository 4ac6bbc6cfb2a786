#include "vm/BuiltinTable.h"

// not built yet: the table itself. Registrars add nothing until the built-in groups exist,
// so the table stays empty and every name is unknown.
void Code_Function_Add(const char*, BuiltinHandler, int) {}

bool Code_Function_Find(const char*, int32_t* index)
{
    if (index != nullptr) *index = -1;
    return false;
}

int32_t Code_Function_Count() { return 0; }
void Code_Function_Free() {}
