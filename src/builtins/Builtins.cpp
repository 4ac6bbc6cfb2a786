#include "builtins/Builtins.h"

// not built yet: the general built-in groups. Nothing is registered and no asset has a name.
void Math_RegisterBuiltins() {}
void Resource_RegisterBuiltins() {}
void Misc_RegisterBuiltins() {}
const char* Asset_GetName(int32_t, int32_t) { return nullptr; }
DateTimeParts Date_GetCurrentTime() { return DateTimeParts{0, 0, 0, 1, 0, 70, 4}; }
void UTF8_EncodeChar(char**, uint32_t) {}
