// The registrars of the platform-service groups and what they read of their neighbours.
#pragma once

#include <cstddef>
#include <cstdint>

// What the cloud built-ins read: whether a name is a file of the save area or the game bundle,
// and the asynchronous request list's id counter. The defaults: the data layer's sandbox, and 0
// until the request list is built.
struct PlatformGroupServices {
    bool (*fileExists)(const char* name);
    int32_t (*requestId)();
};
extern PlatformGroupServices g_PlatformGroupServices;

// The Windows-shell names (win8_*, uwp_*) and the push notifications.
void PlatformGroups_RegisterShell();
void PlatformGroups_RegisterPush();
// In-app purchases, then advertising, cloud, analytics, social names and the console platforms.
void PlatformGroups_RegisterPurchases();
void PlatformGroups_RegisterServices();
// The operating system, display, device, digest, URL and timer built-ins, and the achievements.
void PlatformBuiltins_Register();
void Achievements_RegisterBuiltins();
void AchievementCache_Load();
void AchievementCache_Save();
// The frame step's part: achievements delivery, then the pause event's one frame.
void Platform_Step();
size_t AchievementCache_Count();
void AchievementCache_Clear();
