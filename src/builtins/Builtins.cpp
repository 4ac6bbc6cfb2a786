#include "builtins/Builtins.h"

#include "object/Events.h"

// not built yet: the general built-in groups. Nothing else is registered and no asset has a
// name.
void Math_RegisterBuiltins() {}
void Resource_RegisterBuiltins() {}
void Misc_RegisterBuiltins()
{
    Code_Function_Add("event_inherited", F_EventInherited, 0);
    Code_Function_Add("event_perform", F_EventPerform, 2);
    Code_Function_Add("event_user", F_EventUser, 1);
    Code_Function_Add("event_perform_object", F_EventPerformObject, 3);
    // not built yet: the rest of the group, from the external DLL built-ins on.
}
const char* Asset_GetName(int32_t, int32_t) { return nullptr; }
DateTimeParts Date_GetCurrentTime() { return DateTimeParts{0, 0, 0, 1, 0, 70, 4}; }
void UTF8_EncodeChar(char**, uint32_t) {}
