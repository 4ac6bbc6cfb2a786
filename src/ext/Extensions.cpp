#include "ext/Extensions.h"

// not built yet: extension packages, native calls, Steam and the platform services. No
// package is loaded, so there is nothing to prepare, initialise, call or end.
bool External_Disabled = false;

bool Extension_LoadChunk(const uint8_t*, int64_t, const uint8_t*) { return true; }
int Extension_Prepare() { return 1; }
bool Extension_CallInitFunctions() { return true; }
void Extension_CallFinalFunctions() {}
void Steam_RegisterBuiltins() {}
void Steam_Update() {}
void PauseEvent_Update() {}
void PushNotification_RegisterBuiltins() {}
void OS_RegisterBuiltins() {}
void Achievements_Shutdown() {}
void Steam_Shutdown() {}
