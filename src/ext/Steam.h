// The Steam layer: start-up while the built-ins are registered, the callback pump of the frame
// step, the shut-down, and what the layer reads of the game above it.
#pragma once

#include <cstdint>

struct SteamServices {
    // The header's application id (0: no Steam) and the program's folder (steam_appid.txt goes
    // there, and the library is looked for there first). Null: 0 and the current folder.
    uint32_t (*appId)() = nullptr;
    const char* (*programFolder)() = nullptr;
    // Queues the map as asynchronous event 69; null destroys it at once.
    void (*postMapEvent)(int32_t mapId, int32_t eventNumber) = nullptr;
    // Takes the next id of the asynchronous request counter; null: a counter of this layer.
    int32_t (*takeRequestId)() = nullptr;
    // The library to load; null: "libsteam_api.so" in the program's folder, then by name.
    const char* libraryPath = nullptr;
};
inline SteamServices g_SteamServices;

extern bool g_bSteamInitialised;

void Steam_Init();
void Steam_Step();
// Every state of the layer back to its start (tests): the library unloaded without the
// shut-down's pause.
void Steam_Reset();
