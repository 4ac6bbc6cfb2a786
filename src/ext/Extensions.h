// Extension packages, native calls, Steam and the platform-service built-ins as the start-up,
// the chunk walk and the shut-down use them.
#pragma once

#include <cstdint>

struct RValue;

// "-ext": while set, an external call returns at once without calling anything.
extern bool External_Disabled;

// "EXTN" reader; preparation of the packages (1 on success).
bool Extension_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image);
int Extension_Prepare();
// The packages' initialisation functions at game start (false when one is missing or
// fails) and their finalisation functions at game end.
bool Extension_CallInitFunctions();
void Extension_CallFinalFunctions();

// Registers the Steam built-ins and starts the Steam service with the header's application id.
void Steam_RegisterBuiltins();
// The Steam step of the frame and the pause-event bookkeeping.
void Steam_Update();
void PauseEvent_Update();
// The push-notification built-ins; the platform-service built-ins and the stubs of other
// platforms' services.
void PushNotification_RegisterBuiltins();
void OS_RegisterBuiltins();
// The platform-services registrar of the built-in variable registry (os_type, os_device,
// os_version, os_browser, browser_width, browser_height).
void OS_RegisterVariables();
// What those variables read of the game window, which sits above this subsystem: the game fills
// it at start-up; left null, the window reads 0 by 0.
struct PlatformVariableServices {
    void (*windowSize)(int32_t* width, int32_t* height) = nullptr;
};
inline PlatformVariableServices g_PlatformVariableServices;

// Shut-down: the achievements cache, then Steam.
void Achievements_Shutdown();
void Steam_Shutdown();

// What subsystems below this one call: the extension functions by index. They reach them
// through g_ExtensionServices, which this subsystem fills when it loads the packages; a member
// left null keeps the form written here.
struct ExtensionServices {
    bool (*callFunction)(int32_t index, int32_t argc, RValue* args, RValue* result) = nullptr;
};
inline ExtensionServices g_ExtensionServices;

// Calls extension function index (its id, the call index minus 500000) with the arguments and
// writes its result; false for an index out of range or of an unknown kind.
inline bool Extension_CallFunction(int32_t index, int32_t argc, RValue* args, RValue* result)
{
    if (g_ExtensionServices.callFunction != nullptr) return g_ExtensionServices.callFunction(index, argc, args, result);
    // not built yet: extension packages; none is loaded, so every index is out of range.
    return false;
}
