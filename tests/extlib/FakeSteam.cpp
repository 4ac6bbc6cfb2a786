// A stand-in for the Steam library, for the Steam tests: the entry points the program resolves,
// recording every call, answering with scripted results, and running scripted callbacks on the
// registered callback objects inside SteamAPI_RunCallbacks.
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ext/SteamLib.h"

namespace {

// Keeps every scripted answer and everything recorded in one value, so a test can return to the
// defaults by assigning a fresh one. The extern "C" functions share the single instance g_fake. An
// asynchronous call passes through three members: Answer takes a handle from nextCall and stores
// the result bytes in results, the program registers its object for that handle in callResults,
// and SteamAPI_RunCallbacks brings the two together.
struct Fake {
    std::string calls;
    bool initResult = true;
    bool storeResult = true;
    bool statsOk = true;
    bool nameKnown = true;
    // Keyed by callback id, so an id has one object at a time and a later registration replaces
    // the earlier one. The pointers are borrowed and never deleted here.
    std::map<int, CCallbackBase*> callbacks;
    std::vector<std::pair<int, std::vector<uint8_t>>> queued;
    std::map<std::string, int32_t> intStats;
    std::map<std::string, bool> achievements;
    std::map<std::string, std::string> files;
    // Leaderboards: the names the library knows, the calls under way and their results.
    std::map<std::string, uint64_t> boards;
    // Objects waiting for an answer, by call handle. An entry leaves when its result is delivered
    // or when it is unregistered.
    std::map<SteamAPICall_t, CCallbackBase*> callResults;
    std::vector<std::pair<SteamAPICall_t, std::vector<uint8_t>>> results;
    // Starts above zero because Steam treats a zero call handle as invalid.
    SteamAPICall_t nextCall = 100;
    int entryCount = 3;
    std::string friendName = "Friend";
    std::vector<int32_t> lastDetails;
};
Fake g_fake;
// Only the addresses matter. Slot i belongs to entry i of kSteamInterfaceVersions and slot 19 to
// the client, so kSteamInterfaceCount must not exceed 19 if they are to stay distinct.
int g_objects[20];  // the interface objects handed out

// Each entry ends in a semicolon, so Init followed by Shutdown reads "Init;Shutdown;".
void Note(const std::string& call) { g_fake.calls += call + ";"; }

}  // namespace

extern "C" {

// ---- scripting, for the tests ----
const char* FakeSteam_Calls() { return g_fake.calls.c_str(); }
// Forgets registered objects without telling them, and restarts call handles at 100. Text obtained
// from FakeSteam_Calls must not be used after this.
void FakeSteam_Reset() { g_fake = Fake{}; }
void FakeSteam_SetInitResult(bool ok) { g_fake.initResult = ok; }
void FakeSteam_SetStoreResult(bool ok) { g_fake.storeResult = ok; }
void FakeSteam_SetNameKnown(bool known) { g_fake.nameKnown = known; }
void FakeSteam_Queue(int id, const void* data, int size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // Copies the bytes, so the caller's buffer may go away before the callback is delivered.
    g_fake.queued.emplace_back(id, std::vector<uint8_t>(p, p + size));
}
void FakeSteam_AddBoard(const char* name, uint64_t handle) { g_fake.boards[name] = handle; }
// Changes only the count reported by a finished download;
// SteamAPI_ISteamUserStats_GetDownloadedLeaderboardEntry answers for an index without consulting
// it.
void FakeSteam_SetEntryCount(int count) { g_fake.entryCount = count; }
void FakeSteam_SetFriendName(const char* name) { g_fake.friendName = name; }
int FakeSteam_LastDetailCount() { return static_cast<int>(g_fake.lastDetails.size()); }
// The index must lie between 0 and FakeSteam_LastDetailCount() - 1, as it is not checked.
int32_t FakeSteam_LastDetail(int i) { return g_fake.lastDetails[static_cast<size_t>(i)]; }
int FakeSteam_Registered(int id) { return g_fake.callbacks.count(id) != 0 ? 1 : 0; }

// ---- the core exports ----
bool SteamAPI_Init() { Note("Init"); return true; }
// The scripted result applies to this entry point alone; SteamAPI_Init reports success whatever
// was scripted.
bool SteamAPI_InitSafe()
{
    Note("InitSafe");
    return g_fake.initResult;
}
void* SteamClient() { return &g_objects[19]; }
// Delivers queued callbacks first and call results second, each in the order they were added.
void SteamAPI_RunCallbacks()
{
    Note("RunCallbacks");
    // The list is taken out before the loop because a handler may queue more, and growing a vector
    // while it is iterated would invalidate the loop. Additions made by a handler in this loop
    // wait for the next run.
    auto queued = std::move(g_fake.queued);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    g_fake.queued.clear();
    for (auto& [id, data] : queued) {
        // Looked up afresh for each item, so a handler that registers or unregisters objects
        // affects the items after it. A payload whose id has no object is dropped.
        auto it = g_fake.callbacks.find(id);
        if (it != g_fake.callbacks.end()) it->second->Run(data.data());
    }
    auto results = std::move(g_fake.results);
    g_fake.results.clear();
    for (auto& [call, data] : results) {
        auto it = g_fake.callResults.find(call);
        // A result nobody registered for is lost, since the stored list is already empty. The
        // program must therefore register between starting a call and the next run.
        if (it == g_fake.callResults.end()) continue;
        CCallbackBase* target = it->second;
        // Call results fire once. The entry goes before the handler runs, so the handler can
        // register for another call or unregister without disturbing an iterator still in use; the
        // target is read first because erasing invalidates it.
        g_fake.callResults.erase(it);
        // The false argument tells the handler that there was no I/O failure.
        target->Run(data.data(), false, call);
    }
}
void SteamAPI_Shutdown() { Note("Shutdown"); }
HSteamUser SteamAPI_GetHSteamUser() { return 1; }
HSteamPipe SteamAPI_GetHSteamPipe() { return 2; }
void SteamAPI_RegisterCallback(CCallbackBase* callback, int id)
{
    // Recording the size lets a test check the payload size the object declares.
    Note("RegisterCallback " + std::to_string(id) + " size " + std::to_string(callback->GetCallbackSizeBytes()));
    g_fake.callbacks[id] = callback;
}
void SteamAPI_UnregisterCallback(CCallbackBase* callback)
{
    Note("UnregisterCallback " + std::to_string(callback->m_iCallback));
    // Removes by the id stored in the object, not by its address. Registration files the object
    // under its id argument and leaves m_iCallback alone, so both must agree for the entry to be
    // found.
    g_fake.callbacks.erase(callback->m_iCallback);
}
void SteamAPI_RegisterCallResult(CCallbackBase* callback, SteamAPICall_t call) { g_fake.callResults[call] = callback; }
// Only the handle counts; a handle already answered is simply not found.
void SteamAPI_UnregisterCallResult(CCallbackBase*, SteamAPICall_t call) { g_fake.callResults.erase(call); }

// ---- the interfaces ----
void* SteamAPI_ISteamClient_GetISteamGenericInterface(void*, HSteamUser user, HSteamPipe pipe, const char* version)
{
    // Accepts only the pair that SteamAPI_GetHSteamUser and SteamAPI_GetHSteamPipe return, so
    // mixed-up or missing handles yield null.
    if (user != 1 || pipe != 2) return nullptr;
    for (int i = 0; i < kSteamInterfaceCount; ++i)
        if (std::strcmp(version, kSteamInterfaceVersions[i]) == 0) return &g_objects[i];
    return nullptr;
}
void* SteamAPI_ISteamClient_GetISteamUtils(void*, HSteamPipe pipe, const char* version)
{
    return pipe == 2 && std::strcmp(version, "SteamUtils007") == 0 ? &g_objects[kSteamUtils] : nullptr;
}
// True only for the pointer handed out for the user interface, which exposes a caller passing a
// different interface.
bool SteamAPI_ISteamUser_BLoggedOn(void* user) { return user == &g_objects[kSteamUser]; }
uint64_t SteamAPI_ISteamUser_GetSteamID(void*) { return 0x0110000100ABCDEFull; }
const char* SteamAPI_ISteamFriends_GetPersonaName(void*) { return "Player One"; }
// The answer is inverted because Steam returns true when the data still has to be fetched and
// false when the name is already available.
bool SteamAPI_ISteamFriends_RequestUserInformation(void*, uint64_t, bool) { return !g_fake.nameKnown; }
const char* SteamAPI_ISteamFriends_GetFriendPersonaName(void*, uint64_t) { return g_fake.friendName.c_str(); }
void SteamAPI_ISteamFriends_ActivateGameOverlay(void*, const char* page) { Note(std::string("Overlay ") + page); }
void SteamAPI_ISteamFriends_ActivateGameOverlayToWebPage(void*, const char* url) { Note(std::string("Browser ") + url); }
uint32_t SteamAPI_ISteamUtils_GetAppID(void*) { return 480; }
bool SteamAPI_ISteamUtils_IsOverlayEnabled(void*) { return true; }
const char* SteamAPI_ISteamApps_GetCurrentGameLanguage(void*) { return "english"; }
const char* SteamAPI_ISteamApps_GetAvailableGameLanguages(void*) { return "english,german"; }
uint32_t SteamAPI_ISteamScreenshots_AddScreenshotToLibrary(void*, const char* file, const char* thumbnail, int32_t w, int32_t h)
{
    Note(std::string("AddScreenshot ") + file + (thumbnail == nullptr ? " nothumb " : " thumb ") + std::to_string(w) + "x" +
         std::to_string(h));
    return 4242;
}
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
    // A name never set fails and leaves the output untouched.
    if (it == g_fake.achievements.end()) return false;
    *achieved = it->second;
    return true;
}
bool SteamAPI_ISteamUserStats_SetStatInt32(void*, const char* name, int32_t value)
{
    // Readable at once through SteamAPI_ISteamUserStats_GetStatInt32, without waiting for
    // StoreStats.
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
    // Replaces any earlier contents. The explicit length keeps zero bytes inside the data.
    g_fake.files[name].assign(static_cast<const char*>(data), static_cast<size_t>(size));
    return true;
}
int32_t SteamAPI_ISteamRemoteStorage_FileRead(void*, const char* name, void* data, int32_t size)
{
    auto it = g_fake.files.find(name);
    if (it == g_fake.files.end()) return 0;
    // Copies no more than the buffer holds: a 10-byte file read with size 4 gives 4 bytes and
    // returns 4.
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
// Available space falls by one for each file, whatever its size, so three files leave 997.
bool SteamAPI_ISteamRemoteStorage_GetQuota(void*, uint64_t* total, uint64_t* available)
{
    *total = 1000;
    *available = 1000 - g_fake.files.size();
    return true;
}

}  // extern "C"

namespace {

// Stores the result as raw bytes, so T must be trivially copyable. Nothing is delivered here,
// which gives the caller time to register for the returned handle; after a reset the first is 100,
// then 101.
template <typename T>
SteamAPICall_t Answer(const T& result)
{
    const SteamAPICall_t call = g_fake.nextCall++;
    const auto* p = reinterpret_cast<const uint8_t*>(&result);
    g_fake.results.emplace_back(call, std::vector<uint8_t>(p, p + sizeof result));
    return call;
}

// Keeps the returned board name alive after the call; the next successful lookup overwrites it.
std::string g_boardName;

}  // namespace

extern "C" {

SteamAPICall_t SteamAPI_ISteamUGC_CreateItem(void*, uint32_t app, int32_t type)
{
    Note("CreateItem " + std::to_string(app) + " " + std::to_string(type));
    // Result 1 is Steam's OK code, and the final true says the user must still accept the Workshop
    // agreement.
    return Answer(CreateItemResult_t{1, 555, true});
}
// The update handle is derived from the item, so item 555 gives 1555 and a later SetItemTitle
// entry shows which item it concerns.
uint64_t SteamAPI_ISteamUGC_StartItemUpdate(void*, uint32_t, uint64_t item) { return item + 1000; }
bool SteamAPI_ISteamUGC_SetItemTitle(void*, uint64_t update, const char* title)
{
    Note("SetItemTitle " + std::to_string(update) + " " + title);
    return true;
}
SteamAPICall_t SteamAPI_ISteamUGC_SubmitItemUpdate(void*, uint64_t, const char*) { return Answer(SubmitItemUpdateResult_t{1, false}); }
SteamAPICall_t SteamAPI_ISteamUGC_SubscribeItem(void*, uint64_t item) { return Answer(RemoteStorageSubscribePublishedFileResult_t{1, item}); }
uint32_t SteamAPI_ISteamUGC_GetNumSubscribedItems(void*) { return 3; }
uint32_t SteamAPI_ISteamUGC_GetSubscribedItems(void*, uint64_t* items, uint32_t most)
{
    // Writes 70, 71 and 72, stopping at the caller's capacity: with room for two it writes 70 and
    // 71 and returns 2.
    for (uint32_t i = 0; i < most && i < 3; ++i) items[i] = 70 + i;
    return std::min<uint32_t>(most, 3);
}
SteamAPICall_t SteamAPI_ISteamRemoteStorage_UGCDownloadToLocation(void*, uint64_t file, const char* path, uint32_t)
{
    Note(std::string("UGCDownload ") + path);
    RemoteStorageDownloadUGCResult_t r{};
    r.m_eResult = 1;
    r.m_hFile = file;
    std::strcpy(r.m_pchFileName, "item.bin");
    return Answer(r);
}

bool SteamAPI_ISteamUGC_SetItemTags(void*, uint64_t, const SteamParamStringArray_t* tags)
{
    std::string all = "SetItemTags";
    for (int i = 0; i < tags->m_nNumStrings; ++i) all += std::string(" ") + tags->m_ppStrings[i];
    Note(all);
    return true;
}
bool SteamAPI_ISteamUGC_SetItemContent(void*, uint64_t, const char* folder)
{
    Note(std::string("SetItemContent ") + folder);
    return true;
}
// Item 9 alone has the installed flag, 4, matching the one item that
// SteamAPI_ISteamUGC_GetItemInstallInfo accepts.
uint32_t SteamAPI_ISteamUGC_GetItemState(void*, uint64_t item) { return item == 9 ? 4u : 0u; }
bool SteamAPI_ISteamUGC_GetItemInstallInfo(void*, uint64_t item, uint64_t* size, char* folder, uint32_t capacity, uint32_t*)
{
    if (item != 9) return false;
    *size = 123;
    std::snprintf(folder, capacity, "/srv/workshop/9");
    return true;
}
uint64_t SteamAPI_ISteamUGC_CreateQueryAllUGCRequest(void*, int32_t query, int32_t, uint32_t creator, uint32_t consumer, uint32_t page)
{
    Note("QueryAll " + std::to_string(query) + " " + std::to_string(creator) + " " + std::to_string(consumer) + " " + std::to_string(page));
    // Appears as 20480 in SearchText entries, which print decimal. Sending this handle finds no
    // items, because results are tied to handle 2.
    return 0x5000;
}
bool SteamAPI_ISteamUGC_SetSearchText(void*, uint64_t query, const char* text)
{
    Note("SearchText " + std::to_string(query) + " " + text);
    return true;
}

namespace {
SteamUGCDetails_t Details(uint64_t item)
{
    SteamUGCDetails_t d{};
    d.m_nPublishedFileId = item;
    d.m_eResult = 1;
    std::snprintf(d.m_rgchTitle, sizeof d.m_rgchTitle, "Item %llu", static_cast<unsigned long long>(item));
    d.m_ulSteamIDOwner = 0x0110000100000007ull;
    d.m_flScore = 0.5f;
    return d;
}
}  // namespace
SteamAPICall_t SteamAPI_ISteamUGC_RequestUGCDetails(void*, uint64_t item, uint32_t)
{
    auto* r = new SteamUGCRequestUGCDetailsResult_t{Details(item), false};
    const SteamAPICall_t call = Answer(*r);
    // Answer has already copied the bytes, so the original can be freed before delivery.
    delete r;
    return call;
}
SteamAPICall_t SteamAPI_ISteamUGC_SendQueryUGCRequest(void*, uint64_t query)
{
    // Query 2 finds two items; any other finds none.
    const uint32_t n = query == 2 ? 2 : 0;
    return Answer(SteamUGCQueryCompleted_t{query, 1, n, n, false});
}
// Index 0 gives item 100 and index 1 gives item 101; neither the query nor the index is checked.
bool SteamAPI_ISteamUGC_GetQueryUGCResult(void*, uint64_t, uint32_t index, SteamUGCDetails_t* details)
{
    *details = Details(100 + index);
    return true;
}
bool SteamAPI_ISteamUGC_ReleaseQueryUGCRequest(void*, uint64_t)
{
    Note("ReleaseQuery");
    return true;
}

SteamAPICall_t SteamAPI_ISteamRemoteStorage_FileShare(void*, const char* name)
{
    RemoteStorageFileShareResult_t r{};
    // 9 is Steam's file-not-found code, so sharing succeeds only after the file has been written.
    r.m_eResult = g_fake.files.count(name) != 0 ? 1 : 9;
    return Answer(r);
}

SteamAPICall_t SteamAPI_ISteamUserStats_FindLeaderboard(void*, const char* name)
{
    Note(std::string("FindLeaderboard ") + name);
    auto it = g_fake.boards.find(name);
    // An unknown name still completes the call, with handle 0 and the found flag 0, and adds no
    // board.
    return Answer(LeaderboardFindResult_t{it != g_fake.boards.end() ? it->second : 0, it != g_fake.boards.end() ? uint8_t{1} : uint8_t{0}});
}
SteamAPICall_t SteamAPI_ISteamUserStats_FindOrCreateLeaderboard(void*, const char* name, int32_t sort, int32_t display)
{
    Note(std::string("FindOrCreateLeaderboard ") + name + " " + std::to_string(sort) + " " + std::to_string(display));
    // The size is read before the new entry is inserted, as C++17 evaluates the right side of an
    // assignment first. The first board created in an empty map gets 900; with two present the
    // next gets 902.
    if (g_fake.boards.count(name) == 0) g_fake.boards[name] = 900 + g_fake.boards.size();
    return Answer(LeaderboardFindResult_t{g_fake.boards[name], 1});
}
const char* SteamAPI_ISteamUserStats_GetLeaderboardName(void*, uint64_t board)
{
    for (auto& [name, handle] : g_fake.boards)
        if (handle == board) return (g_boardName = name).c_str();
    return "";
}
SteamAPICall_t SteamAPI_ISteamUserStats_DownloadLeaderboardEntries(void*, uint64_t board, int32_t type, int32_t start, int32_t end)
{
    Note("Download " + std::to_string(board) + " " + std::to_string(type) + " " + std::to_string(start) + " " + std::to_string(end));
    return Answer(LeaderboardScoresDownloaded_t{board, 5000, g_fake.entryCount});
}
bool SteamAPI_ISteamUserStats_GetDownloadedLeaderboardEntry(void*, uint64_t, int32_t index, LeaderboardEntry_t* entry,
                                                             int32_t* details, int32_t most)
{
    *entry = LeaderboardEntry_t{static_cast<uint64_t>(index), index + 1, 1000 - index, index == 0 ? 2 : 0, 0};
    // Both details are written or neither, so a smaller buffer is left untouched even though the
    // entry still reports two.
    if (index == 0 && most >= 2) {
        details[0] = 1;
        details[1] = -1;
    }
    return true;
}
SteamAPICall_t SteamAPI_ISteamUserStats_UploadLeaderboardScore(void*, uint64_t board, int32_t method, int32_t score,
                                                               const int32_t* details, int32_t count)
{
    Note("Upload " + std::to_string(board) + " " + std::to_string(method) + " " + std::to_string(score) + " " + std::to_string(count));
    // Copied so a test can inspect the details after the caller's array is gone; a count of 0
    // leaves the list empty.
    g_fake.lastDetails.assign(details, details + count);
    // Reports success with the score changed and the rank moving from 2 to 1, whatever score was
    // sent.
    return Answer(LeaderboardScoreUploaded_t{1, board, score, 1, 1, 2});
}

}  // extern "C"
