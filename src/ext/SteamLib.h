// The Steam library's interface as this program uses it: the library is loaded at run time
// with dlopen when it is present, its core exports and the flat exports of the interfaces'
// operations are resolved by name, and results come back to callback objects of the library's
// own layout inside SteamAPI_RunCallbacks.
#pragma once

#include <cstdint>

using HSteamUser = int32_t;
using HSteamPipe = int32_t;
using SteamAPICall_t = uint64_t;

// The library's callback object: three virtual operations in this order, then its flags and
// callback id, as the library's own headers lay them out.
class CCallbackBase {
public:
    // Receives a broadcast callback; param points to the record that belongs to the callback id.
    // The library calls through the virtual table by position, so adding, removing or moving a
    // virtual function here would make it call the wrong one.
    virtual void Run(void* param) = 0;
    // Receives the result of one asynchronous call. ioFailure tells that the call itself failed,
    // in which case the record's contents are not a real answer; call names the request it belongs
    // to.
    virtual void Run(void* param, bool ioFailure, SteamAPICall_t call) = 0;
    // Size of the record this object expects, which is why the packing of the structs below
    // matters.
    virtual int GetCallbackSizeBytes() = 0;

    // Flag bits that the library itself reads and writes in the object, so the member must keep
    // its place right after the virtual table pointer.
    uint8_t m_nCallbackFlags = 0;
    // With 8-byte pointers the flags lie at offset 8 and this id at offset 12, after three bytes
    // of padding.
    int m_iCallback = 0;

protected:
    // Protected and not virtual: a virtual destructor would add entries to the table the library
    // expects, and being protected it stops code from deleting a derived object through this base.
    ~CCallbackBase() = default;
};

// Callback ids and result records used here, packed to 4 bytes as the library packs them on
// this platform.
constexpr int kUserStatsReceived = 1101;
constexpr int kUserStatsStored = 1102;
constexpr int kUserAchievementStored = 1103;
// The ids are grouped by interface: 331 lies in the friends range, 1101 and up in user stats, 2302
// in screenshots.
constexpr int kGameOverlayActivated = 331;
constexpr int kScreenshotRequested = 2302;

#pragma pack(push, 4)
// With 4-byte packing m_steamIDUser lies at offset 12 and the record takes 20 bytes. Natural
// alignment would move it to 16 and the size to 24, and the id would be read from the wrong place.
struct UserStatsReceived_t {
    uint64_t m_nGameID;
    int32_t m_eResult;
    uint64_t m_steamIDUser;
};
// Takes 12 bytes when packed, where natural alignment would round it up to 16.
struct UserStatsStored_t {
    uint64_t m_nGameID;
    int32_t m_eResult;
};
struct GameOverlayActivated_t {
    uint8_t m_bActive;
};
// The name starts at offset 9 and ends at 137, so three bytes of padding put m_nCurProgress at
// 140. The whole record is 148 bytes.
struct UserAchievementStored_t {
    uint64_t m_nGameID;
    bool m_bGroupAchievement;
    char m_rgchAchievementName[128];
    uint32_t m_nCurProgress;
    uint32_t m_nMaxProgress;
};
struct LeaderboardFindResult_t {
    uint64_t m_hSteamLeaderboard;
    uint8_t m_bLeaderboardFound;
};
struct LeaderboardScoresDownloaded_t {
    uint64_t m_hSteamLeaderboard;
    uint64_t m_hSteamLeaderboardEntries;
    int32_t m_cEntryCount;
};
// The one-byte flag is followed by three bytes of padding, so the board handle lies at offset 4,
// the score at 12 and the two ranks at 20 and 24.
struct LeaderboardScoreUploaded_t {
    uint8_t m_bSuccess;
    uint64_t m_hSteamLeaderboard;
    int32_t m_nScore;
    uint8_t m_bScoreChanged;
    int32_t m_nGlobalRankNew;
    int32_t m_nGlobalRankPrevious;
};
// Not a callback record: the caller passes one to StatsDownloadedEntry, which fills it for a
// single row. m_cDetails counts the extra integers that belong to the row, and m_hUGC follows at
// offset 20.
struct LeaderboardEntry_t {
    uint64_t m_steamIDUser;
    int32_t m_nGlobalRank;
    int32_t m_nScore;
    int32_t m_cDetails;
    uint64_t m_hUGC;
};
// The file id lies at offset 4, directly after the result code. Arm in the workshop code passes
// sizeof of such records along, so both the offsets and the total of 16 bytes have to hold.
struct CreateItemResult_t {
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct SubmitItemUpdateResult_t {
    int32_t m_eResult;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct RemoteStorageSubscribePublishedFileResult_t {
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
};
// The name occupies offsets 20 to 279, which puts the owner's id at 280 and makes the record 288
// bytes long.
struct RemoteStorageDownloadUGCResult_t {
    int32_t m_eResult;
    uint64_t m_hFile;
    uint32_t m_nAppID;
    int32_t m_nSizeInBytes;
    char m_pchFileName[260];
    uint64_t m_ulSteamIDOwner;
};
// Describes one workshop item, both in a details result and as a row of a query. It takes 9764
// bytes, most of them the description, so think twice before placing several on the stack. The
// text arrays are read with a length limit in the workshop code, so they need not end in a zero.
struct SteamUGCDetails_t {
    uint64_t m_nPublishedFileId;
    int32_t m_eResult;
    int32_t m_eFileType;
    uint32_t m_nCreatorAppID;
    uint32_t m_nConsumerAppID;
    char m_rgchTitle[129];
    char m_rgchDescription[8000];
    uint64_t m_ulSteamIDOwner;
    uint32_t m_rtimeCreated;
    uint32_t m_rtimeUpdated;
    uint32_t m_rtimeAddedToUserList;
    int32_t m_eVisibility;
    bool m_bBanned;
    bool m_bAcceptedForUse;
    bool m_bTagsTruncated;
    // Follows the three flags at offset 8183 and ends at 9208, which is already a multiple of
    // four, so m_hFile comes next without padding.
    char m_rgchTags[1025];
    uint64_t m_hFile;
    uint64_t m_hPreviewFile;
    char m_pchFileName[260];
    int32_t m_nFileSize;
    int32_t m_nPreviewFileSize;
    char m_rgchURL[256];
    uint32_t m_unVotesUp;
    uint32_t m_unVotesDown;
    float m_flScore;
    uint32_t m_unNumChildren;
};
// The cached flag sits behind the whole 9764-byte record, so a wrong member size anywhere in
// SteamUGCDetails_t would shift it.
struct SteamUGCRequestUGCDetailsResult_t {
    SteamUGCDetails_t m_details;
    bool m_bCachedData;
};
// Announces that a query is done but holds no items. The rows are fetched one by one through
// UgcQueryResult with m_handle and an index below m_unNumResultsReturned; m_unTotalMatchingResults
// can be larger, as results come in pages.
struct SteamUGCQueryCompleted_t {
    uint64_t m_handle;
    int32_t m_eResult;
    uint32_t m_unNumResultsReturned;
    uint32_t m_unTotalMatchingResults;
    bool m_bCachedData;
};
// Serves both the subscribed and the unsubscribed notification; only the callback id tells them
// apart.
struct RemoteStoragePublishedFileSubscribed_t {
    uint64_t m_nPublishedFileId;
    uint32_t m_nAppID;
};
// The app comes first here, unlike in the subscription record, and packing puts the item id at
// offset 4.
struct ItemInstalled_t {
    uint32_t m_unAppID;
    uint64_t m_nPublishedFileId;
};
struct RemoteStorageFileShareResult_t {
    int32_t m_eResult;
    uint64_t m_hFile;
    char m_rgchFilename[260];
};
// A borrowed list of strings: neither the pointer array nor the texts are owned, so both must stay
// alive until the call that takes them returns.
struct SteamParamStringArray_t {
    const char** m_ppStrings;
    int32_t m_nNumStrings;
};
#pragma pack(pop)
constexpr int kFileShareResult = 1307;
// These ids and the record types must be paired by hand: a call result armed with the wrong id or
// struct would read its bytes as something else, and the compiler cannot notice.
constexpr int kQueryCompleted = 3401;
constexpr int kRequestDetailsResult = 3402;
constexpr int kCreateItemResult = 3403;
constexpr int kItemInstalled = 3405;
constexpr int kPublishedFileSubscribed = 1321;
constexpr int kPublishedFileUnsubscribed = 1322;
constexpr int kSubmitItemUpdateResult = 3404;
constexpr int kSubscribeItemResult = 1313;
// Comes with the same record type as the subscribe result, which is why one template in the
// workshop code handles both.
constexpr int kUnsubscribeItemResult = 1315;
constexpr int kDownloadUGCResult = 1317;
constexpr int kLeaderboardFindResult = 1104;
constexpr int kLeaderboardScoresDownloaded = 1105;
constexpr int kLeaderboardScoreUploaded = 1106;

// The twenty interface versions, in the order they are fetched; the utilities interface
// (index 2) takes the pipe only.
constexpr int kSteamInterfaceCount = 20;
// The position of a string is the index of its interface in SteamLibrary::interfaces, so entries
// cannot be reordered or removed without changing SteamInterfaceIndex. Each string also fixes the
// layout of the interface the library hands back.
inline constexpr const char* kSteamInterfaceVersions[kSteamInterfaceCount] = {
    "SteamUser018",
    "SteamFriends015",
    "SteamUtils007",
    "SteamMatchMaking009",
    "SteamMatchMakingServers002",
    "STEAMUSERSTATS_INTERFACE_VERSION011",
    "STEAMAPPS_INTERFACE_VERSION007",
    "SteamNetworking005",
    "STEAMREMOTESTORAGE_INTERFACE_VERSION013",
    "STEAMSCREENSHOTS_INTERFACE_VERSION002",
    "STEAMHTTP_INTERFACE_VERSION002",
    "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
    "SteamController003",
    "STEAMUGC_INTERFACE_VERSION007",
    "STEAMAPPLIST_INTERFACE_VERSION001",
    "STEAMMUSIC_INTERFACE_VERSION001",
    "STEAMMUSICREMOTE_INTERFACE_VERSION001",
    "STEAMHTMLSURFACE_INTERFACE_VERSION_003",
    "STEAMINVENTORY_INTERFACE_V001",
    "STEAMVIDEO_INTERFACE_V001",
};
// Names only the slots this program uses, hence the gaps. Counting from zero, 5 is the user stats
// string and 13 the workshop one.
enum SteamInterfaceIndex {
    kSteamUser = 0,
    kSteamFriends = 1,
    kSteamUtils = 2,
    kSteamUserStats = 5,
    kSteamApps = 6,
    kSteamRemoteStorage = 8,
    kSteamScreenshots = 9,
    kSteamUGC = 13,
};

// A table of everything taken from the loaded library. All members default to null, so
// SteamLibrary{} is the unloaded state that LoadSteamLib and FreeSteamLib assign. A plain copy
// shares the module handle and does not keep the library loaded.
struct SteamLibrary {
    // The dlopen handle, null when nothing is loaded. FreeSteamLib closes it.
    void* module = nullptr;
    // The core exports; every one must be present.
    bool (*Init)() = nullptr;
    bool (*InitSafe)() = nullptr;
    // Gives the client object that is passed as the client argument of the interface fetching
    // functions below.
    void* (*Client)() = nullptr;
    void (*RunCallbacks)() = nullptr;
    void (*Shutdown)() = nullptr;
    HSteamUser (*GetHSteamUser)() = nullptr;
    HSteamPipe (*GetHSteamPipe)() = nullptr;
    // The library keeps the object's address, so the object must stay alive and in place until it
    // is unregistered.
    void (*RegisterCallback)(CCallbackBase* callback, int id) = nullptr;
    void (*UnregisterCallback)(CCallbackBase* callback) = nullptr;
    // Ties an object to a single request by its call handle, while RegisterCallback listens for
    // each event with the given id. Unregistering needs the same pair of object and handle.
    void (*RegisterCallResult)(CCallbackBase* callback, SteamAPICall_t call) = nullptr;
    void (*UnregisterCallResult)(CCallbackBase* callback, SteamAPICall_t call) = nullptr;

    // Interface fetching; a missing one leaves its interface null.
    void* (*GetGenericInterface)(void* client, HSteamUser user, HSteamPipe pipe, const char* version) = nullptr;
    void* (*GetUtils)(void* client, HSteamPipe pipe, const char* version) = nullptr;
    // The hook is a plain function pointer without a context argument, so it can reach program
    // state only through globals.
    void (*SetWarningMessageHook)(void* client, void (*hook)(int severity, const char* text)) = nullptr;

    // The operations used, by interface; a missing one answers failure.
    bool (*UserLoggedOn)(void* user) = nullptr;
    uint64_t (*UserSteamId)(void* user) = nullptr;
    const char* (*FriendsPersonaName)(void* friends) = nullptr;
    bool (*FriendsRequestUserInformation)(void* friends, uint64_t user, bool nameOnly) = nullptr;
    const char* (*FriendsFriendPersonaName)(void* friends, uint64_t user) = nullptr;
    void (*FriendsActivateOverlay)(void* friends, const char* page) = nullptr;
    void (*FriendsActivateOverlayToUser)(void* friends, const char* page, uint64_t user) = nullptr;
    void (*FriendsActivateOverlayToWebPage)(void* friends, const char* url) = nullptr;
    void (*FriendsActivateOverlayToStore)(void* friends, uint32_t app, int flag) = nullptr;
    uint32_t (*UtilsAppId)(void* utils) = nullptr;
    bool (*UtilsOverlayEnabled)(void* utils) = nullptr;
    const char* (*AppsCurrentLanguage)(void* apps) = nullptr;
    const char* (*AppsAvailableLanguages)(void* apps) = nullptr;
    void (*ScreenshotsHook)(void* screenshots, bool hook) = nullptr;
    uint32_t (*ScreenshotsAdd)(void* screenshots, const char* file, const char* thumbnail, int32_t width, int32_t height) = nullptr;
    bool (*StatsRequestCurrent)(void* stats) = nullptr;
    bool (*StatsGetFloat)(void* stats, const char* name, float* value) = nullptr;
    bool (*StatsGetInt)(void* stats, const char* name, int32_t* value) = nullptr;
    bool (*StatsSetFloat)(void* stats, const char* name, float value) = nullptr;
    bool (*StatsSetInt)(void* stats, const char* name, int32_t value) = nullptr;
    bool (*StatsUpdateAvgRate)(void* stats, const char* name, float count, double seconds) = nullptr;
    bool (*StatsGetAchievement)(void* stats, const char* name, bool* achieved) = nullptr;
    bool (*StatsSetAchievement)(void* stats, const char* name) = nullptr;
    bool (*StatsClearAchievement)(void* stats, const char* name) = nullptr;
    bool (*StatsStore)(void* stats) = nullptr;
    bool (*StatsResetAll)(void* stats, bool achievementsToo) = nullptr;
    SteamAPICall_t (*StatsFindOrCreateLeaderboard)(void* stats, const char* name, int32_t sort, int32_t display) = nullptr;
    SteamAPICall_t (*StatsFindLeaderboard)(void* stats, const char* name) = nullptr;
    const char* (*StatsLeaderboardName)(void* stats, uint64_t board) = nullptr;
    SteamAPICall_t (*StatsDownloadEntries)(void* stats, uint64_t board, int32_t type, int32_t start, int32_t end) = nullptr;
    // entries is the handle from LeaderboardScoresDownloaded_t and index runs below its
    // m_cEntryCount. details has room for most integers.
    bool (*StatsDownloadedEntry)(void* stats, uint64_t entries, int32_t index, LeaderboardEntry_t* entry, int32_t* details,
                                 int32_t most) = nullptr;
    SteamAPICall_t (*StatsUploadScore)(void* stats, uint64_t board, int32_t method, int32_t score, const int32_t* details,
                                       int32_t count) = nullptr;
    SteamAPICall_t (*UgcCreateItem)(void* ugc, uint32_t app, int32_t fileType) = nullptr;
    // The answer is an update handle, not an item id. The setters taking update work on it, and
    // nothing is sent until UgcSubmitItemUpdate.
    uint64_t (*UgcStartItemUpdate)(void* ugc, uint32_t app, uint64_t item) = nullptr;
    bool (*UgcSetItemTitle)(void* ugc, uint64_t update, const char* text) = nullptr;
    bool (*UgcSetItemDescription)(void* ugc, uint64_t update, const char* text) = nullptr;
    bool (*UgcSetItemVisibility)(void* ugc, uint64_t update, int32_t visibility) = nullptr;
    SteamAPICall_t (*UgcSubmitItemUpdate)(void* ugc, uint64_t update, const char* note) = nullptr;
    SteamAPICall_t (*UgcSubscribeItem)(void* ugc, uint64_t item) = nullptr;
    SteamAPICall_t (*UgcUnsubscribeItem)(void* ugc, uint64_t item) = nullptr;
    uint32_t (*UgcNumSubscribedItems)(void* ugc) = nullptr;
    // Writes up to most ids and answers how many it wrote, so items needs room for that many.
    uint32_t (*UgcSubscribedItems)(void* ugc, uint64_t* items, uint32_t most) = nullptr;
    bool (*UgcSetItemTags)(void* ugc, uint64_t update, const struct SteamParamStringArray_t* tags) = nullptr;
    bool (*UgcSetItemContent)(void* ugc, uint64_t update, const char* folder) = nullptr;
    bool (*UgcSetItemPreview)(void* ugc, uint64_t update, const char* file) = nullptr;
    int32_t (*UgcItemUpdateProgress)(void* ugc, uint64_t update, uint64_t* processed, uint64_t* total) = nullptr;
    uint32_t (*UgcItemState)(void* ugc, uint64_t item) = nullptr;
    // folder is a caller's buffer of capacity bytes. For a legacy item the text names a file and
    // not a directory.
    bool (*UgcItemInstallInfo)(void* ugc, uint64_t item, uint64_t* size, char* folder, uint32_t capacity, uint32_t* stamp) = nullptr;
    bool (*UgcItemDownloadInfo)(void* ugc, uint64_t item, uint64_t* downloaded, uint64_t* total) = nullptr;
    // The answer is a query handle that takes further settings, is sent once with UgcSendQuery,
    // and must be given back with UgcReleaseQuery.
    uint64_t (*UgcCreateQueryUser)(void* ugc, uint32_t account, int32_t list, int32_t match, int32_t sort, uint32_t creator,
                                   uint32_t consumer, uint32_t page) = nullptr;
    uint64_t (*UgcCreateQueryAll)(void* ugc, int32_t query, int32_t match, uint32_t creator, uint32_t consumer,
                                  uint32_t page) = nullptr;
    bool (*UgcAddRequiredTag)(void* ugc, uint64_t query, const char* tag) = nullptr;
    bool (*UgcAddExcludedTag)(void* ugc, uint64_t query, const char* tag) = nullptr;
    bool (*UgcSetReturnLongDescription)(void* ugc, uint64_t query, bool on) = nullptr;
    bool (*UgcSetReturnTotalOnly)(void* ugc, uint64_t query, bool on) = nullptr;
    bool (*UgcSetAllowCachedResponse)(void* ugc, uint64_t query, uint32_t seconds) = nullptr;
    bool (*UgcSetCloudFileNameFilter)(void* ugc, uint64_t query, const char* name) = nullptr;
    bool (*UgcSetMatchAnyTag)(void* ugc, uint64_t query, bool on) = nullptr;
    bool (*UgcSetSearchText)(void* ugc, uint64_t query, const char* text) = nullptr;
    bool (*UgcSetRankedByTrendDays)(void* ugc, uint64_t query, uint32_t days) = nullptr;
    SteamAPICall_t (*UgcRequestDetails)(void* ugc, uint64_t item, uint32_t maxAge) = nullptr;
    SteamAPICall_t (*UgcSendQuery)(void* ugc, uint64_t query) = nullptr;
    bool (*UgcQueryResult)(void* ugc, uint64_t query, uint32_t index, SteamUGCDetails_t* details) = nullptr;
    bool (*UgcReleaseQuery)(void* ugc, uint64_t query) = nullptr;
    SteamAPICall_t (*StorageDownloadToLocation)(void* storage, uint64_t file, const char* path, uint32_t priority) = nullptr;
    bool (*StorageWrite)(void* storage, const char* name, const void* data, int32_t size) = nullptr;
    int32_t (*StorageRead)(void* storage, const char* name, void* data, int32_t size) = nullptr;
    bool (*StorageSetSyncPlatforms)(void* storage, const char* name, int32_t platforms) = nullptr;
    bool (*StorageDelete)(void* storage, const char* name) = nullptr;
    SteamAPICall_t (*StorageShare)(void* storage, const char* name) = nullptr;
    bool (*StorageExists)(void* storage, const char* name) = nullptr;
    bool (*StoragePersisted)(void* storage, const char* name) = nullptr;
    int32_t (*StorageSize)(void* storage, const char* name) = nullptr;
    bool (*StorageQuota)(void* storage, uint64_t* total, uint64_t* available) = nullptr;
    bool (*StorageEnabledForAccount)(void* storage) = nullptr;
    bool (*StorageEnabledForApp)(void* storage) = nullptr;

    // Interface pointers by SteamInterfaceIndex, null where none was fetched. They live in the
    // table so that resetting it drops them together with the functions that take them.
    void* interfaces[kSteamInterfaceCount] = {};
};

// Loads the library and resolves its exports; false with the start-up error text in *error.
bool LoadSteamLib(SteamLibrary* library, const char* path, const char** error);
// Does nothing harmful on a table that was never loaded or has already been freed.
void FreeSteamLib(SteamLibrary* library);
