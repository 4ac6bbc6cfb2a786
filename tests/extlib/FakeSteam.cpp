// A stand-in for the Steam library, for the Steam tests: the entry points the program resolves,
// recording every call, answering with scripted results, and running scripted callbacks on the
// registered callback objects inside SteamAPI_RunCallbacks.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ext/SteamLib.h"

namespace {

struct Fake {
    std::string calls;
    bool initResult = true;
    bool storeResult = true;
    bool statsOk = true;
    bool nameKnown = true;
    std::map<int, CCallbackBase*> callbacks;
    std::vector<std::pair<int, std::vector<uint8_t>>> queued;
    std::map<std::string, int32_t> intStats;
    std::map<std::string, bool> achievements;
    std::map<std::string, std::string> files;
};
Fake g_fake;
int g_objects[20];  // the interface objects handed out

void Note(const std::string& call) { g_fake.calls += call + ";"; }

}  // namespace

extern "C" {

// ---- scripting, for the tests ----
const char* FakeSteam_Calls() { return g_fake.calls.c_str(); }
void FakeSteam_Reset() { g_fake = Fake{}; }
void FakeSteam_SetInitResult(bool ok) { g_fake.initResult = ok; }
void FakeSteam_SetStoreResult(bool ok) { g_fake.storeResult = ok; }
void FakeSteam_SetNameKnown(bool known) { g_fake.nameKnown = known; }
void FakeSteam_Queue(int id, const void* data, int size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    g_fake.queued.emplace_back(id, std::vector<uint8_t>(p, p + size));
}
int FakeSteam_Registered(int id) { return g_fake.callbacks.count(id) != 0 ? 1 : 0; }

// ---- the core exports ----
bool SteamAPI_Init() { Note("Init"); return true; }
bool SteamAPI_InitSafe()
{
    Note("InitSafe");
    return g_fake.initResult;
}
void* SteamClient() { return &g_objects[19]; }
void SteamAPI_RunCallbacks()
{
    Note("RunCallbacks");
    auto queued = std::move(g_fake.queued);
    g_fake.queued.clear();
    for (auto& [id, data] : queued) {
        auto it = g_fake.callbacks.find(id);
        if (it != g_fake.callbacks.end()) it->second->Run(data.data());
    }
}
void SteamAPI_Shutdown() { Note("Shutdown"); }
HSteamUser SteamAPI_GetHSteamUser() { return 1; }
HSteamPipe SteamAPI_GetHSteamPipe() { return 2; }
void SteamAPI_RegisterCallback(CCallbackBase* callback, int id)
{
    Note("RegisterCallback " + std::to_string(id) + " size " + std::to_string(callback->GetCallbackSizeBytes()));
    g_fake.callbacks[id] = callback;
}
void SteamAPI_UnregisterCallback(CCallbackBase* callback)
{
    Note("UnregisterCallback " + std::to_string(callback->m_iCallback));
    g_fake.callbacks.erase(callback->m_iCallback);
}
void SteamAPI_RegisterCallResult(CCallbackBase*, SteamAPICall_t) {}
void SteamAPI_UnregisterCallResult(CCallbackBase*, SteamAPICall_t) {}

// ---- the interfaces ----
void* SteamAPI_ISteamClient_GetISteamGenericInterface(void*, HSteamUser user, HSteamPipe pipe, const char* version)
{
    if (user != 1 || pipe != 2) return nullptr;
    for (int i = 0; i < kSteamInterfaceCount; ++i)
        if (std::strcmp(version, kSteamInterfaceVersions[i]) == 0) return &g_objects[i];
    return nullptr;
}
void* SteamAPI_ISteamClient_GetISteamUtils(void*, HSteamPipe pipe, const char* version)
{
    return pipe == 2 && std::strcmp(version, "SteamUtils007") == 0 ? &g_objects[kSteamUtils] : nullptr;
}
bool SteamAPI_ISteamUser_BLoggedOn(void* user) { return user == &g_objects[kSteamUser]; }
uint64_t SteamAPI_ISteamUser_GetSteamID(void*) { return 0x0110000100ABCDEFull; }
const char* SteamAPI_ISteamFriends_GetPersonaName(void*) { return "Player One"; }
bool SteamAPI_ISteamFriends_RequestUserInformation(void*, uint64_t, bool) { return !g_fake.nameKnown; }
const char* SteamAPI_ISteamFriends_GetFriendPersonaName(void*, uint64_t) { return "Friend"; }
void SteamAPI_ISteamFriends_ActivateGameOverlay(void*, const char* page) { Note(std::string("Overlay ") + page); }
void SteamAPI_ISteamFriends_ActivateGameOverlayToWebPage(void*, const char* url) { Note(std::string("Browser ") + url); }
uint32_t SteamAPI_ISteamUtils_GetAppID(void*) { return 480; }
bool SteamAPI_ISteamUtils_IsOverlayEnabled(void*) { return true; }
const char* SteamAPI_ISteamApps_GetCurrentGameLanguage(void*) { return "english"; }
const char* SteamAPI_ISteamApps_GetAvailableGameLanguages(void*) { return "english,german"; }
void SteamAPI_ISteamScreenshots_HookScreenshots(void*, bool hook) { Note(hook ? "HookScreenshots 1" : "HookScreenshots 0"); }
bool SteamAPI_ISteamUserStats_RequestCurrentStats(void*)
{
    Note("RequestCurrentStats");
    return true;
}
bool SteamAPI_ISteamUserStats_SetAchievement(void*, const char* name)
{
    Note(std::string("SetAchievement ") + name);
    g_fake.achievements[name] = true;
    return true;
}
bool SteamAPI_ISteamUserStats_GetAchievement(void*, const char* name, bool* achieved)
{
    auto it = g_fake.achievements.find(name);
    if (it == g_fake.achievements.end()) return false;
    *achieved = it->second;
    return true;
}
bool SteamAPI_ISteamUserStats_SetStatInt32(void*, const char* name, int32_t value)
{
    g_fake.intStats[name] = value;
    return true;
}
bool SteamAPI_ISteamUserStats_GetStatInt32(void*, const char* name, int32_t* value)
{
    auto it = g_fake.intStats.find(name);
    if (it == g_fake.intStats.end()) return false;
    *value = it->second;
    return true;
}
bool SteamAPI_ISteamUserStats_StoreStats(void*)
{
    Note("StoreStats");
    return g_fake.storeResult;
}

bool SteamAPI_ISteamRemoteStorage_FileWrite(void*, const char* name, const void* data, int32_t size)
{
    Note("FileWrite " + std::string(name) + " " + std::to_string(size));
    g_fake.files[name].assign(static_cast<const char*>(data), static_cast<size_t>(size));
    return true;
}
int32_t SteamAPI_ISteamRemoteStorage_FileRead(void*, const char* name, void* data, int32_t size)
{
    auto it = g_fake.files.find(name);
    if (it == g_fake.files.end()) return 0;
    const int32_t n = std::min<int32_t>(size, static_cast<int32_t>(it->second.size()));
    std::memcpy(data, it->second.data(), static_cast<size_t>(n));
    return n;
}
bool SteamAPI_ISteamRemoteStorage_SetSyncPlatforms(void*, const char* name, int32_t platforms)
{
    Note("SetSyncPlatforms " + std::string(name) + " " + std::to_string(platforms));
    return true;
}
bool SteamAPI_ISteamRemoteStorage_FileDelete(void*, const char* name) { return g_fake.files.erase(name) != 0; }
bool SteamAPI_ISteamRemoteStorage_FileExists(void*, const char* name) { return g_fake.files.count(name) != 0; }
int32_t SteamAPI_ISteamRemoteStorage_GetFileSize(void*, const char* name)
{
    auto it = g_fake.files.find(name);
    return it != g_fake.files.end() ? static_cast<int32_t>(it->second.size()) : 0;
}
bool SteamAPI_ISteamRemoteStorage_GetQuota(void*, uint64_t* total, uint64_t* available)
{
    *total = 1000;
    *available = 1000 - g_fake.files.size();
    return true;
}

}  // extern "C"
