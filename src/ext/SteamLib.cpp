// Loading the Steam library and resolving its exports.
#include "ext/SteamLib.h"

#include <dlfcn.h>

#include "platform/Console.h"


namespace {

// Looks up one export by name and stores it through out, the address of a SteamLibrary field. F is
// deduced from that field, so the signature a caller uses is exactly the one declared in the
// header; dlsym knows nothing of types and cannot catch a declaration that differs from the
// library. A name that is not found leaves null in the field, whether it was required or not.
template <typename F>
bool Resolve(void* module, const char* name, F* out, bool required)
{
    *out = reinterpret_cast<F>(dlsym(module, name));
    // Only a missing required export is reported. A missing optional one stays silent here and
    // shows up later as a null pointer that the built-ins test before they call.
    if (*out == nullptr && required) DebugConsole->Output("ERROR: Failed to find function %s error %d\n", name, 0);
    // False means one thing only: a required export is absent. For example, a missing name with
    // required false gives null in *out and true as the answer, so the optional lookups below can
    // ignore the result.
    return *out != nullptr || !required;
}

}  // namespace

// Clears the table, opens the library, resolves the core exports and then the optional ones. The
// clearing comes first, so a table that still holds a loaded module must go through FreeSteamLib
// before it is loaded again, or its handle is lost. *error is written only on failure and points
// to a string literal, so the caller must not free it. On both failure paths the table ends up
// empty, with module null.
bool LoadSteamLib(SteamLibrary* l, const char* path, const char** error)
{
    *l = SteamLibrary{};
    // RTLD_NOW binds the library's own undefined symbols during this call, so a dependency that
    // cannot be met fails here and not in the middle of a later Steam call. RTLD_LOCAL keeps its
    // symbols out of the lookup of objects loaded afterwards.
    l->module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (l->module == nullptr) {
        // Fetched straight after the failed dlopen, because dlerror describes the latest failure
        // and clears it once read. It may be null, hence the test before printing.
        const char* why = dlerror();
        DebugConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", 0);
        if (why != nullptr) DebugConsole->Output("%s\n", why);
        *error = "Error loading steam_api.dll";
        return false;
    }
    void* m = l->module;
    bool ok = true;
    // The &= does not short-circuit as && would, so the lookups go on after a failure and one run
    // logs each missing core function. With two names absent, two error lines appear and ok ends
    // as false.
    ok &= Resolve(m, "SteamAPI_Init", &l->Init, true);
    ok &= Resolve(m, "SteamAPI_InitSafe", &l->InitSafe, true);
    ok &= Resolve(m, "SteamClient", &l->Client, true);
    ok &= Resolve(m, "SteamAPI_RunCallbacks", &l->RunCallbacks, true);
    ok &= Resolve(m, "SteamAPI_Shutdown", &l->Shutdown, true);
    ok &= Resolve(m, "SteamAPI_GetHSteamUser", &l->GetHSteamUser, true);
    ok &= Resolve(m, "SteamAPI_GetHSteamPipe", &l->GetHSteamPipe, true);
    ok &= Resolve(m, "SteamAPI_RegisterCallback", &l->RegisterCallback, true);
    ok &= Resolve(m, "SteamAPI_UnregisterCallback", &l->UnregisterCallback, true);
    ok &= Resolve(m, "SteamAPI_RegisterCallResult", &l->RegisterCallResult, true);
    ok &= Resolve(m, "SteamAPI_UnregisterCallResult", &l->UnregisterCallResult, true);
    if (!ok) {
        // The module is closed before the table is cleared, since the exports found so far point
        // into it. Clearing then drops those pointers and the handle, so a later FreeSteamLib on
        // this table does not close the module a second time.
        dlclose(m);
        *l = SteamLibrary{};
        *error = "Failed to find steam api functions";
        return false;
    }
    // From here on the exports are optional and the results are ignored. An older or newer library
    // that lacks one of them still loads, and only the operation behind that null pointer is lost.
    // Code that calls through one of these fields has to test it first, as the workshop built-ins
    // do.
    Resolve(m, "SteamAPI_ISteamClient_GetISteamGenericInterface", &l->GetGenericInterface, false);
    Resolve(m, "SteamAPI_ISteamClient_GetISteamUtils", &l->GetUtils, false);
    Resolve(m, "SteamAPI_ISteamClient_SetWarningMessageHook", &l->SetWarningMessageHook, false);
    Resolve(m, "SteamAPI_ISteamUser_BLoggedOn", &l->UserLoggedOn, false);
    Resolve(m, "SteamAPI_ISteamUser_GetSteamID", &l->UserSteamId, false);
    Resolve(m, "SteamAPI_ISteamFriends_GetPersonaName", &l->FriendsPersonaName, false);
    Resolve(m, "SteamAPI_ISteamFriends_RequestUserInformation", &l->FriendsRequestUserInformation, false);
    Resolve(m, "SteamAPI_ISteamFriends_GetFriendPersonaName", &l->FriendsFriendPersonaName, false);
    Resolve(m, "SteamAPI_ISteamFriends_ActivateGameOverlay", &l->FriendsActivateOverlay, false);
    Resolve(m, "SteamAPI_ISteamFriends_ActivateGameOverlayToUser", &l->FriendsActivateOverlayToUser, false);
    Resolve(m, "SteamAPI_ISteamFriends_ActivateGameOverlayToWebPage", &l->FriendsActivateOverlayToWebPage, false);
    Resolve(m, "SteamAPI_ISteamFriends_ActivateGameOverlayToStore", &l->FriendsActivateOverlayToStore, false);
    Resolve(m, "SteamAPI_ISteamUtils_GetAppID", &l->UtilsAppId, false);
    Resolve(m, "SteamAPI_ISteamUtils_IsOverlayEnabled", &l->UtilsOverlayEnabled, false);
    Resolve(m, "SteamAPI_ISteamApps_GetCurrentGameLanguage", &l->AppsCurrentLanguage, false);
    Resolve(m, "SteamAPI_ISteamApps_GetAvailableGameLanguages", &l->AppsAvailableLanguages, false);
    Resolve(m, "SteamAPI_ISteamScreenshots_HookScreenshots", &l->ScreenshotsHook, false);
    Resolve(m, "SteamAPI_ISteamScreenshots_AddScreenshotToLibrary", &l->ScreenshotsAdd, false);
    Resolve(m, "SteamAPI_ISteamUserStats_RequestCurrentStats", &l->StatsRequestCurrent, false);
    // The flat interface gives the overloaded GetStat and SetStat separate names by type, so each
    // type has its own field and its own lookup.
    Resolve(m, "SteamAPI_ISteamUserStats_GetStatFloat", &l->StatsGetFloat, false);
    Resolve(m, "SteamAPI_ISteamUserStats_GetStatInt32", &l->StatsGetInt, false);
    Resolve(m, "SteamAPI_ISteamUserStats_SetStatFloat", &l->StatsSetFloat, false);
    Resolve(m, "SteamAPI_ISteamUserStats_SetStatInt32", &l->StatsSetInt, false);
    Resolve(m, "SteamAPI_ISteamUserStats_UpdateAvgRateStat", &l->StatsUpdateAvgRate, false);
    Resolve(m, "SteamAPI_ISteamUserStats_GetAchievement", &l->StatsGetAchievement, false);
    Resolve(m, "SteamAPI_ISteamUserStats_SetAchievement", &l->StatsSetAchievement, false);
    Resolve(m, "SteamAPI_ISteamUserStats_ClearAchievement", &l->StatsClearAchievement, false);
    Resolve(m, "SteamAPI_ISteamUserStats_StoreStats", &l->StatsStore, false);
    Resolve(m, "SteamAPI_ISteamUserStats_ResetAllStats", &l->StatsResetAll, false);
    Resolve(m, "SteamAPI_ISteamUserStats_FindOrCreateLeaderboard", &l->StatsFindOrCreateLeaderboard, false);
    Resolve(m, "SteamAPI_ISteamUserStats_FindLeaderboard", &l->StatsFindLeaderboard, false);
    Resolve(m, "SteamAPI_ISteamUserStats_GetLeaderboardName", &l->StatsLeaderboardName, false);
    Resolve(m, "SteamAPI_ISteamUserStats_DownloadLeaderboardEntries", &l->StatsDownloadEntries, false);
    Resolve(m, "SteamAPI_ISteamUserStats_GetDownloadedLeaderboardEntry", &l->StatsDownloadedEntry, false);
    Resolve(m, "SteamAPI_ISteamUserStats_UploadLeaderboardScore", &l->StatsUploadScore, false);
    // The names carry no interface version, while the interface pointer passed as first argument
    // is fetched by a version string. A change to kSteamInterfaceVersions therefore calls for a
    // check of these signatures too.
    Resolve(m, "SteamAPI_ISteamUGC_CreateItem", &l->UgcCreateItem, false);
    Resolve(m, "SteamAPI_ISteamUGC_StartItemUpdate", &l->UgcStartItemUpdate, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetItemTitle", &l->UgcSetItemTitle, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetItemDescription", &l->UgcSetItemDescription, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetItemVisibility", &l->UgcSetItemVisibility, false);
    Resolve(m, "SteamAPI_ISteamUGC_SubmitItemUpdate", &l->UgcSubmitItemUpdate, false);
    Resolve(m, "SteamAPI_ISteamUGC_SubscribeItem", &l->UgcSubscribeItem, false);
    Resolve(m, "SteamAPI_ISteamUGC_UnsubscribeItem", &l->UgcUnsubscribeItem, false);
    Resolve(m, "SteamAPI_ISteamUGC_GetNumSubscribedItems", &l->UgcNumSubscribedItems, false);
    Resolve(m, "SteamAPI_ISteamUGC_GetSubscribedItems", &l->UgcSubscribedItems, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetItemTags", &l->UgcSetItemTags, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetItemContent", &l->UgcSetItemContent, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetItemPreview", &l->UgcSetItemPreview, false);
    Resolve(m, "SteamAPI_ISteamUGC_GetItemUpdateProgress", &l->UgcItemUpdateProgress, false);
    Resolve(m, "SteamAPI_ISteamUGC_GetItemState", &l->UgcItemState, false);
    Resolve(m, "SteamAPI_ISteamUGC_GetItemInstallInfo", &l->UgcItemInstallInfo, false);
    Resolve(m, "SteamAPI_ISteamUGC_GetItemDownloadInfo", &l->UgcItemDownloadInfo, false);
    Resolve(m, "SteamAPI_ISteamUGC_CreateQueryUserUGCRequest", &l->UgcCreateQueryUser, false);
    Resolve(m, "SteamAPI_ISteamUGC_CreateQueryAllUGCRequest", &l->UgcCreateQueryAll, false);
    Resolve(m, "SteamAPI_ISteamUGC_AddRequiredTag", &l->UgcAddRequiredTag, false);
    Resolve(m, "SteamAPI_ISteamUGC_AddExcludedTag", &l->UgcAddExcludedTag, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetReturnLongDescription", &l->UgcSetReturnLongDescription, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetReturnTotalOnly", &l->UgcSetReturnTotalOnly, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetAllowCachedResponse", &l->UgcSetAllowCachedResponse, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetCloudFileNameFilter", &l->UgcSetCloudFileNameFilter, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetMatchAnyTag", &l->UgcSetMatchAnyTag, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetSearchText", &l->UgcSetSearchText, false);
    Resolve(m, "SteamAPI_ISteamUGC_SetRankedByTrendDays", &l->UgcSetRankedByTrendDays, false);
    Resolve(m, "SteamAPI_ISteamUGC_RequestUGCDetails", &l->UgcRequestDetails, false);
    Resolve(m, "SteamAPI_ISteamUGC_SendQueryUGCRequest", &l->UgcSendQuery, false);
    Resolve(m, "SteamAPI_ISteamUGC_GetQueryUGCResult", &l->UgcQueryResult, false);
    Resolve(m, "SteamAPI_ISteamUGC_ReleaseQueryUGCRequest", &l->UgcReleaseQuery, false);
    // This one has UGC in its name but belongs to remote storage, so its first argument must be
    // the storage interface and not the workshop one.
    Resolve(m, "SteamAPI_ISteamRemoteStorage_UGCDownloadToLocation", &l->StorageDownloadToLocation, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_FileWrite", &l->StorageWrite, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_FileRead", &l->StorageRead, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_SetSyncPlatforms", &l->StorageSetSyncPlatforms, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_FileDelete", &l->StorageDelete, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_FileShare", &l->StorageShare, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_FileExists", &l->StorageExists, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_FilePersisted", &l->StoragePersisted, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_GetFileSize", &l->StorageSize, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_GetQuota", &l->StorageQuota, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_IsCloudEnabledForAccount", &l->StorageEnabledForAccount, false);
    Resolve(m, "SteamAPI_ISteamRemoteStorage_IsCloudEnabledForApp", &l->StorageEnabledForApp, false);
    return true;
}

// Closes the library if one is loaded and empties the table, so a second call finds module null
// and does nothing. Function and interface pointers copied out earlier are invalid afterwards.
void FreeSteamLib(SteamLibrary* l)
{
    if (l->module != nullptr) dlclose(l->module);
    *l = SteamLibrary{};
}
