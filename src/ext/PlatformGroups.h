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
// The group's registrar (the start-up's OS_RegisterBuiltins): its locks, the cache, then the
// purchase, achievement, platform and unsupported-service names.
void Palvex_Functions_Init();
// This platform's code among the systems games know (0).
int32_t OS_GetType();
// The window position of a device's mouse for devices 0-9; 0 for any other.
int IO_DeviceMouseRawX(int device);
int IO_DeviceMouseRawY(int device);
// The achievements cache's records and delivery (never delivering here: the service is absent).
void AchievementCache_Add(int32_t type, const char* name, uint32_t value);
void AchievementCache_Deliver();
class Mutex;
extern Mutex* g_AchievementCacheLock;
