// Extension packages, native calls, Steam and the platform-service built-ins as the start-up,
// the chunk walk and the shut-down use them.
#pragma once

#include <cstdint>

struct RValue;

// "-ext": while set, an external call returns at once without calling anything.
extern bool External_Disabled;

// "EXTN" reader (offsets from the start of the image of imageSize bytes; false for a damaged
// chunk); preparation of the packages (1 on success).
bool Extension_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
int Extension_Prepare();
// The packages' initialisation functions at game start (false when one is missing or
// fails) and their finalisation functions at game end.
bool Extension_CallInitFunctions();
bool Extension_CallFinalFunctions();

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
// The platform services' script constants (os_*, device_*, browser_*, achievement_*, asset_*,
// ds_type_*, and the kbv_* ones of the newer format); the game installs it as the constant
// table's platform registrar.
void OS_RegisterConstants();
// What those variables read of the game window, which sits above this subsystem: the game fills
// it at start-up; left null, the window reads 0 by 0.
struct PlatformVariableServices {
    void (*windowSize)(int32_t* width, int32_t* height) = nullptr;
    // The header's configuration name (os_get_config); null: "Default".
    const char* (*configName)() = nullptr;
    // The room position of a device's mouse (device_mouse_x, device_mouse_y); null: 0.
    int (*mouseRoomX)(int device) = nullptr;
    int (*mouseRoomY)(int device) = nullptr;
};
inline PlatformVariableServices g_PlatformVariableServices;

// Shut-down: the achievements cache, then Steam.
void Achievements_Shutdown();
void Steam_Shutdown();
