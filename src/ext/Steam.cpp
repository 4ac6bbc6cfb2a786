// The Steam layer: start-up, the frame step's callback pump and store, shut-down, the callback
// objects, and the Steam built-ins.
#include "ext/Steam.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/BuiltinRows.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "data/Files.h"
#include "ext/ExtBuiltins.h"
#include "ext/Extensions.h"
#include "ext/SteamInternal.h"
#include "ext/SteamLib.h"
#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/Timing.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/RValue.h"

// Connects the game to the Steam library and offers it to games as built-in functions.
// Steam_RegisterBuiltins starts Steam through Steam_Init, then registers the table of names
// whether or not the start worked. Steam_Step, run each frame, lets the library call the callback
// objects; their handlers record news in g_steam, which the built-ins read later. Statistics
// changes are only marked by the built-ins and are sent to Steam by the next step that can store
// them. This flag is true from the end of a successful start until shut-down, and the step and the
// F_Steam wrapper do nothing with the library without it.
bool g_bSteamInitialised = false;

namespace {

// The event number handed to the postMapEvent hook along with each map.
constexpr int32_t kSteamEvent = 69;

// The layer's state apart from the callback objects. Steam_Reset puts it back to these defaults,
// while Steam_Shutdown leaves most fields as they were, so Startup clears the ones that a second
// start must not inherit.
struct SteamState {
    // Set when a start fails. Steam_Init then refuses to try again until Steam_Reset clears it.
    bool startFailed = false;
    // The reason for a failed start, or null when none was given; Steam_Init logs it.
    const char* error = nullptr;
    SteamLibrary library;
    // True once Steam has delivered this game's statistics. Until then Stats() answers null, so
    // the statistics built-ins neither read nor change anything.
    bool statsReceived = false;
    // Marks changes that Steam has accepted locally but that StatsStore has not yet taken.
    // Steam_Step clears it after a store that succeeds.
    bool statsChanged = false;
    bool overlayActive = false;
    // Latched by OnScreenshot and cleared when the game reads it through IsScreenshotRequested.
    bool screenshotRequested = false;
    bool overlayCallbackExists = false;
    // The next request id when no takeRequestId hook is set.
    int32_t ownRequestId = 0;
};
SteamState g_steam;

// Lists the hooks that this layer needs to have filled in. The libraryPath hook is left out
// because Steam_Init has its own choices when it is null.
const HookTable kSteamServices("SteamServices", {
    QV_REQUIRED_HOOK(g_SteamServices, appId),
    QV_REQUIRED_HOOK(g_SteamServices, programFolder),
    QV_REQUIRED_HOOK(g_SteamServices, postMapEvent),
    QV_REQUIRED_HOOK(g_SteamServices, takeRequestId),
});

// Answers 0 when the hook is missing, which Steam_Init takes to mean that the game does not use
// Steam.
uint32_t AppId() { return g_SteamServices.appId != nullptr ? g_SteamServices.appId() : 0; }
// The index is not checked, so it must be one of the kSteam interface constants. The answer can be
// null even while Steam is on, because FetchInterfaces stops at the first interface it cannot get;
// callers test it before use.
void* Interface(int i) { return g_steam.library.interfaces[i]; }

int32_t TakeRequestId()
{
    // The fallback counter answers its old value and then moves on, so the ids run 0, 1, 2 and so
    // on.
    return g_SteamServices.takeRequestId != nullptr ? g_SteamServices.takeRequestId() : g_steam.ownRequestId++;
}

// Takes the map over from the caller, who must not use or destroy it afterwards.
void PostMap(int32_t map)
{
    if (g_SteamServices.postMapEvent != nullptr) {
        g_SteamServices.postMapEvent(map, kSteamEvent);
    } else {
        // With nobody to receive the event the map would stay allocated, so it is destroyed here.
        DsMap_DestroyId(map);
    }
}

}  // namespace

// These functions open the file-local state and helpers to the other Steam sources, such as the
// leaderboard and UGC code, which share this one library, id counter and event path.
SteamLibrary& Steam_Library() { return g_steam.library; }
void* Steam_Interface(int index) { return Interface(index); }
int32_t Steam_TakeRequestId() { return TakeRequestId(); }
void Steam_PostMap(int32_t mapId) { PostMap(mapId); }
bool Steam_UserLoggedOn()
{
    // Needs both the user interface and the loaded function; without either one the user counts as
    // logged off.
    void* user = Interface(kSteamUser);
    return user != nullptr && g_steam.library.UserLoggedOn != nullptr && g_steam.library.UserLoggedOn(user);
}

namespace {

// A result is this game's when its game id is the application id (upper half 0).
bool OwnGame(uint64_t gameId) { return gameId == AppId(); }

// One long-lived callback object per result kind, run by the library inside RunCallbacks.
class SteamCallback final : public CCallbackBase {
public:
    using Handler = void (*)(void* result);
    // The id goes into the base class's m_iCallback, from which Register reads it. The size is
    // that of the result struct which the handler will cast its pointer to, so the id, size and
    // handler given here must belong together.
    SteamCallback(int id, int size, Handler handler) : m_size(size), m_handler(handler) { m_iCallback = id; }
    void Run(void* param) override { m_handler(param); }
    // The form with a failure flag and call handle passes on the data alone, so handlers see both
    // forms alike.
    void Run(void* param, bool, SteamAPICall_t) override { m_handler(param); }
    int GetCallbackSizeBytes() override { return m_size; }
    virtual ~SteamCallback() = default;

private:
    int m_size;
    Handler m_handler;
};

// Opens the statistics built-ins. A failed result leaves statsReceived as it was, so statistics
// that arrived earlier stay usable.
void OnStatsReceived(void* p)
{
    const auto* r = static_cast<const UserStatsReceived_t*>(p);
    if (!OwnGame(r->m_nGameID)) return;
    if (r->m_eResult == 1) {
        DebugConsole->Output("Received stats and achievements from Steam\n");
        g_steam.statsReceived = true;
    } else {
        DebugConsole->Output("RequestStats - failed: %d\n", r->m_eResult);
    }
}
void OnStatsStored(void* p)
{
    const auto* r = static_cast<const UserStatsStored_t*>(p);
    if (!OwnGame(r->m_nGameID)) return;
    // Only logs the outcome. Steam_Step has already cleared statsChanged by the time this arrives,
    // since it goes by the return value of StatsStore.
    DebugConsole->Output(r->m_eResult == 1   ? "StoreStats - success\n"
                         : r->m_eResult == 8 ? "StoreStats - some failed to validate\n"
                                             : "Error storing stats\n");
}
void OnAchievementStored(void* p)
{
    if (!OwnGame(static_cast<const UserAchievementStored_t*>(p)->m_nGameID)) return;
    DebugConsole->Output("achievement store SUCCESS\n");
}
void OnOverlay(void* p)
{
    // The overlay state is known only from these messages, which is why Startup sets it to false
    // before registering this handler.
    g_steam.overlayActive = static_cast<const GameOverlayActivated_t*>(p)->m_bActive != 0;
    DebugConsole->Output(g_steam.overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
}
// Only sets a flag, as the game asks for it at a moment of its own choosing. Several requests
// before the game asks count as one.
void OnScreenshot(void*) { g_steam.screenshotRequested = true; }

// The callback objects this layer owns, null while not registered. They must stay alive as long as
// the library may call them, so Drop is the one place that deletes them.
struct Callbacks {
    SteamCallback* stats[3] = {};
    SteamCallback* ugc[3] = {};
    SteamCallback* friends = nullptr;
    SteamCallback* screenshots = nullptr;
};
Callbacks g_callbacks;

// Needs a loaded library, because RegisterCallback is called without a null test.
void Register(SteamCallback* callback) { g_steam.library.RegisterCallback(callback, callback->m_iCallback); }
// Unregisters before deleting, since the library holds the pointer and could otherwise call a
// destroyed object. Taking the pointer by reference lets it be nulled, so dropping the same slot
// twice is harmless.
void Drop(SteamCallback*& callback)
{
    if (callback == nullptr) return;
    if (g_steam.library.UnregisterCallback != nullptr) g_steam.library.UnregisterCallback(callback);
    delete callback;
    callback = nullptr;
}

// The text goes in as an argument and not as the format, so a percent sign in a Steam message is
// printed as it is.
void WarningHook(int, const char* text) { DebugConsole->Output("%s", text != nullptr ? text : ""); }

// Fills the interface table that the rest of the layer reads. It has to follow InitSafe, as the
// client, user and pipe it asks for belong to a started Steam API.
void FetchInterfaces()
{
    SteamLibrary& l = g_steam.library;
    void* client = l.Client();
    const HSteamUser user = l.GetHSteamUser();
    const HSteamPipe pipe = l.GetHSteamPipe();
    for (int i = 0; i < kSteamInterfaceCount; ++i) {
        void* got = nullptr;
        // The utilities interface has a getter of its own that takes no user; the others share the
        // generic one.
        if (i == kSteamUtils) {
            if (l.GetUtils != nullptr) got = l.GetUtils(client, pipe, kSteamInterfaceVersions[i]);
        } else if (l.GetGenericInterface != nullptr) {
            got = l.GetGenericInterface(client, user, pipe, kSteamInterfaceVersions[i]);
        }
        // The first failure ends the loop. If index 3 fails, indexes 0 to 2 are filled and nothing
        // from 3 on is fetched, but the start still goes on; the built-ins that need those
        // interfaces give their fallback answers.
        if (got == nullptr) break;
        l.interfaces[i] = got;
    }
    if (l.SetWarningMessageHook != nullptr) l.SetWarningMessageHook(client, WarningHook);
}

// Starts the API, fetches the interfaces, then registers the callbacks for statistics,
// screenshots, overlay and UGC. On failure it leaves the message in g_steam.error and the cleaning
// up to Steam_Init.
bool Startup()
{
    SteamLibrary& l = g_steam.library;
    DebugConsole->Output("Steam - SteamAPI_InitSafe\n");
    if (!l.InitSafe()) {
        DebugConsole->Output("SteamAPI_InitSafe() failed\n");
        g_steam.error = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
        return false;
    }
    FetchInterfaces();
    DebugConsole->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
    DebugConsole->Output("Steam - Steam_UserStats_Init()\n");
    g_callbacks.stats[0] = new SteamCallback(kUserStatsStored, sizeof(UserStatsStored_t), OnStatsStored);
    g_callbacks.stats[1] = new SteamCallback(kUserAchievementStored, sizeof(UserAchievementStored_t), OnAchievementStored);
    g_callbacks.stats[2] = new SteamCallback(kUserStatsReceived, sizeof(UserStatsReceived_t), OnStatsReceived);
    for (SteamCallback* c : g_callbacks.stats) Register(c);
    Steam_Leaderboards_Init();
    // An earlier session may have left these true. Clearing them before the request keeps the
    // built-ins from using statistics that this session has not received.
    g_steam.statsReceived = g_steam.statsChanged = false;
    // The answer does not come back here but to OnStatsReceived, during the RunCallbacks of a
    // later step.
    if (Interface(kSteamUserStats) != nullptr && l.StatsRequestCurrent != nullptr) l.StatsRequestCurrent(Interface(kSteamUserStats));
    DebugConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
    DebugConsole->Output("Steam - Steam_Screenshots_Init()\n");
    g_steam.screenshotRequested = false;
    // The size is 1, that of an empty struct in C++, as this message carries no data; OnScreenshot
    // ignores its argument.
    g_callbacks.screenshots = new SteamCallback(kScreenshotRequested, 1, OnScreenshot);
    Register(g_callbacks.screenshots);
    // With the hook on, Steam leaves taking the picture to the game and sends the request message
    // that OnScreenshot waits for.
    if (Interface(kSteamScreenshots) != nullptr && l.ScreenshotsHook != nullptr) l.ScreenshotsHook(Interface(kSteamScreenshots), true);
    DebugConsole->Output("Steam - Steam_Friends_Init()\n");
    g_steam.overlayActive = false;
    g_callbacks.friends = new SteamCallback(kGameOverlayActivated, sizeof(GameOverlayActivated_t), OnOverlay);
    Register(g_callbacks.friends);
    g_steam.overlayCallbackExists = true;
    DebugConsole->Output("Steam - Steam_UGC_Init()\n");
    g_callbacks.ugc[0] = new SteamCallback(kPublishedFileSubscribed, sizeof(RemoteStoragePublishedFileSubscribed_t), Steam_OnItemSubscribed);
    g_callbacks.ugc[1] = new SteamCallback(kPublishedFileUnsubscribed, sizeof(RemoteStoragePublishedFileSubscribed_t), Steam_OnItemUnsubscribed);
    g_callbacks.ugc[2] = new SteamCallback(kItemInstalled, sizeof(ItemInstalled_t), Steam_OnItemInstalled);
    for (SteamCallback* c : g_callbacks.ugc) Register(c);
    Steam_UGC_InitItems();
    // Set last, so the step and the built-ins stay idle until the interfaces and callbacks are in
    // place.
    g_bSteamInitialised = true;
    DebugConsole->Output("g_bSteamInitialised being set to true");
    return true;
}

std::string ProgramFolder()
{
    // A null folder becomes the current directory, because a std::string must not be built from a
    // null pointer.
    const char* folder = g_SteamServices.programFolder != nullptr ? g_SteamServices.programFolder() : nullptr;
    return folder != nullptr ? folder : ".";
}

// Releases whatever a start has built, complete or not, as Drop skips the null slots. It must run
// while the library is still loaded, because unregistering calls into it.
void DeleteCallbacks()
{
    Steam_FreeCallsUnderWay();
    Steam_Leaderboards_Free();
    for (SteamCallback*& c : g_callbacks.stats) Drop(c);
    Drop(g_callbacks.screenshots);
    Drop(g_callbacks.friends);
    for (SteamCallback*& c : g_callbacks.ugc) Drop(c);
    g_steam.overlayCallbackExists = false;
}

}  // namespace

// Runs at most one start at a time: a running or failed Steam turns further calls away with a log
// line. The steps are the application id file, the choice and loading of the library, then
// Startup.
void Steam_Init()
{
    if (g_bSteamInitialised || g_steam.startFailed) {
        DebugConsole->Output("Steam already initialised\n");
        return;
    }
    const uint32_t appId = AppId();
    // Without an application id nothing is written or loaded. This does not count as a failed
    // start, so a later call may still try once the id is known.
    if (appId == 0) return;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/steam_appid.txt", ProgramFolder().c_str());
    DebugConsole->Output("steamfile:%s\n", path);
    // The Steam API can take the application id from this file when the game was not launched by
    // Steam, so it has to be written before InitSafe runs. Failing to write it is logged and does
    // not stop the start.
    if (FILE* file = std::fopen(path, "wb")) {
        std::fprintf(file, "%d", static_cast<int32_t>(appId));
        std::fclose(file);
    } else {
        DebugConsole->Output("Failed to open %s\n", path);
    }
    DebugConsole->Output("Steam_Init\n");
    // Kept in a variable of its own because the library pointer below may point into this string,
    // which must live until LoadSteamLib returns.
    const std::string beside = ProgramFolder() + "/libsteam_api.so";
    // A path from the hook wins, then a readable library in the program folder, then the bare
    // name. With the program in /opt/game and no hook, /opt/game/libsteam_api.so is tried if it
    // can be read.
    const char* library = g_SteamServices.libraryPath != nullptr ? g_SteamServices.libraryPath
                          : access(beside.c_str(), R_OK) == 0   ? beside.c_str()
                                                                : "libsteam_api.so";
    const char* error = nullptr;
    bool ok = LoadSteamLib(&g_steam.library, library, &error);
    if (!ok) {
        g_steam.error = error;
        DebugConsole->Output("Failed LoadSteamLib() call: %s\n", error != nullptr ? error : "");
    } else {
        ok = Startup();
    }
    if (ok) {
        DebugConsole->Output("Steam_Init\n");
        DebugConsole->Output("LoadSteamLib and _steamInit both ok\n");
        return;
    }
    // Reached both when loading fails and when Startup fails, so one clean-up serves both.
    g_steam.startFailed = true;
    if (g_steam.error != nullptr) {
        DebugConsole->Output("SteamInit failed: %s\n", g_steam.error);
    } else {
        DebugConsole->Output("SteamInit failed with no msg\n");
    }
    // The callbacks go first, since Drop still calls through the library that the next line frees.
    DeleteCallbacks();
    FreeSteamLib(&g_steam.library);
}

// Runs the callbacks before looking at the flags, so statistics that arrive in this frame can lead
// to a store in the same frame.
void Steam_Step()
{
    if (!g_bSteamInitialised) return;
    g_steam.library.RunCallbacks();
    // Sends changes in batches: three statistics set in one frame cost one StatsStore call. The
    // mark stays set when the call is refused, so the next step tries again.
    if (g_steam.statsReceived && g_steam.statsChanged) {
        DebugConsole->Output("StoreStats called\n");
        void* stats = Interface(kSteamUserStats);
        if (stats != nullptr && g_steam.library.StatsStore != nullptr && g_steam.library.StatsStore(stats))
            g_steam.statsChanged = false;
    }
}

void Steam_Update() { Steam_Step(); }

namespace {

// Undoes Startup. The callbacks and calls under way are released first, while the library can
// still unregister them, then the API is shut down, and the library is freed last. The pause flag
// only adds a sleep at the end.
void ShutdownLayer(bool pause)
{
    if (!g_bSteamInitialised) {
        OutputConsole->Output("Not shutting down steam as it is not initialised\n");
        return;
    }
    OutputConsole->Output("Steam_Shutdown1\n");
    for (SteamCallback*& c : g_callbacks.stats) Drop(c);
    Steam_FreeCallsUnderWay();
    Steam_Leaderboards_Free();
    OutputConsole->Output("Steam_Shutdown2\n");
    OutputConsole->Output("Steam_Shutdown3\n");
    Drop(g_callbacks.screenshots);
    OutputConsole->Output("Steam_Shutdown4\n");
    Drop(g_callbacks.friends);
    g_steam.overlayCallbackExists = false;
    OutputConsole->Output("Steam_Shutdown5\n");
    for (SteamCallback*& c : g_callbacks.ugc) Drop(c);
    OutputConsole->Output("Steam_Shutdown6\n");
    g_steam.library.Shutdown();
    OutputConsole->Output("Steam_Shutdown7\n");
    // Cleared before the library is freed, so the flag never promises a library that is already
    // gone.
    g_bSteamInitialised = false;
    OutputConsole->Output("Steam_Shutdown8\n");
    FreeSteamLib(&g_steam.library);
    OutputConsole->Output("Steam_Shutdown9\n");
    if (pause) Timing_Sleep(1000000);
}

}  // namespace

// Waits after shutting down, unlike Steam_Reset. It leaves startFailed alone, so Steam_Init can
// start Steam again after a session that worked.
void Steam_Shutdown() { ShutdownLayer(true); }

// Returns the layer to its state at program start, also after a failed start: startFailed is
// cleared, so Steam_Init may try once more, and the fallback request ids begin at 0 again.
void Steam_Reset()
{
    if (g_bSteamInitialised) ShutdownLayer(false);
    // After ShutdownLayer the callback slots are already null and Drop passes over them; this call
    // matters when Steam was not running.
    DeleteCallbacks();
    FreeSteamLib(&g_steam.library);
    g_steam = SteamState{};
    g_bSteamInitialised = false;
}

// ---- the built-ins ----

namespace {

// What a built-in answers while Steam is off.
enum class Off { MinusOne, Int64MinusOne, Empty, Zero, Nothing };

// Nothing leaves the result untouched, for built-ins that set no result while Steam is on either.
void AnswerOff(RValue* result, Off off)
{
    switch (off) {
    case Off::MinusOne: Result_Real(result, -1); break;
    case Off::Int64MinusOne: Result_Int64(result, -1); break;
    case Off::Empty: Result_Text(result, ""); break;
    case Off::Zero: Result_Real(result, 0); break;
    case Off::Nothing: break;
    }
}

using OnHandler = void (*)(RValue* result, int32_t argc, RValue* args);

// Wraps a handler as a built-in function. The table picks the off answer for each name, and the
// handler can rely on a loaded library, though not on a particular interface or function being
// there. The test is made at each call, so names registered while Steam is off begin to work if it
// starts later.
template <Off OffValue, OnHandler On>
QV_EXT_BUILTIN(F_Steam)
{
    if (!g_bSteamInitialised) {
        AnswerOff(result, OffValue);
        return;
    }
    On(result, argc, args);
}


SteamLibrary& L() { return g_steam.library; }

// The whole chain of tests chooses between 1 and 0, so a missing interface or function reads as an
// overlay that is off.
void IsOverlayEnabled(RValue* r, int32_t, RValue*)
{
    Result_Real(r, Interface(kSteamUtils) != nullptr && L().UtilsOverlayEnabled != nullptr && L().UtilsOverlayEnabled(Interface(kSteamUtils)) ? 1 : 0);
}
// Without a registered overlay callback the stored state could be out of date, so it counts only
// while that callback exists.
void IsOverlayActivated(RValue* r, int32_t, RValue*) { Result_Real(r, g_steam.overlayCallbackExists && g_steam.overlayActive ? 1 : 0); }
// Falls back to a placeholder name, whereas with Steam off F_Steam answers an empty text.
void PersonaName(RValue* r, int32_t, RValue*)
{
    if (Interface(kSteamFriends) == nullptr || L().FriendsPersonaName == nullptr) {
        Result_Text(r, "Unknown");
        return;
    }
    Result_Text(r, L().FriendsPersonaName(Interface(kSteamFriends)));
}
// Registered without the F_Steam wrapper, since it must be able to answer 0 while Steam is off.
void Initialised(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { Result_Real(result, g_bSteamInitialised ? 1 : 0); }
// Reading the flag also clears it, so a request is reported to the first caller only. A game that
// asks in several places must keep the answer itself.
void IsScreenshotRequested(RValue* r, int32_t, RValue*)
{
    Result_Real(r, g_steam.screenshotRequested ? 1 : 0);
    g_steam.screenshotRequested = false;
}
void LoggedOn(RValue* r, int32_t, RValue*)
{
    Result_Real(r, Interface(kSteamUser) != nullptr && L().UserLoggedOn != nullptr && L().UserLoggedOn(Interface(kSteamUser)) ? 1 : 0);
}
// Answers 0 when there is no user to ask. The two built-ins below share it.
uint64_t SteamId() { return Interface(kSteamUser) != nullptr && L().UserSteamId != nullptr ? L().UserSteamId(Interface(kSteamUser)) : 0; }
// Given as a 64-bit integer because Steam ids are above 2 to the power 53, where a real could no
// longer hold each value exactly.
void UserSteamId(RValue* r, int32_t, RValue*) { Result_Int64(r, static_cast<int64_t>(SteamId())); }
// The account id is the low half of the Steam id: 0x0110000100000005 gives 5. It fits in 32 bits,
// so a real holds it exactly.
void UserAccountId(RValue* r, int32_t, RValue*) { Result_Real(r, static_cast<uint32_t>(SteamId() & 0xFFFFFFFFu)); }
void AppIdBuiltin(RValue* r, int32_t, RValue*)
{
    Result_Real(r, Interface(kSteamUtils) != nullptr && L().UtilsAppId != nullptr ? L().UtilsAppId(Interface(kSteamUtils)) : 0);
}
void CurrentLanguage(RValue* r, int32_t, RValue*)
{
    Result_Text(r, Interface(kSteamApps) != nullptr && L().AppsCurrentLanguage != nullptr ? L().AppsCurrentLanguage(Interface(kSteamApps)) : "");
}
void AvailableLanguages(RValue* r, int32_t, RValue*)
{
    Result_Text(r, Interface(kSteamApps) != nullptr && L().AppsAvailableLanguages != nullptr ? L().AppsAvailableLanguages(Interface(kSteamApps))
                                                                                      : "");
}

// The position in this list is the number that games pass, so the order must not change. The range
// test in ActivateOverlay names the last index, 5, and has to grow with the list.
constexpr const char* kOverlayPages[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup", "Achievements"};
void ActivateOverlay(RValue* r, int32_t argc, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, argc, 0);
    // The index is checked before it is used on the page list; a bad one answers 0, the same as a
    // missing interface.
    if (index < 0 || index > 5 || Interface(kSteamFriends) == nullptr || L().FriendsActivateOverlay == nullptr) {
        Result_Real(r, 0);
        return;
    }
    L().FriendsActivateOverlay(Interface(kSteamFriends), kOverlayPages[index]);
    Result_Real(r, 1);
}
// The answer is 1 whether or not the overlay could be asked, and so are those of the user and
// store variants. A 0 comes from F_Steam, when Steam is off.
void OverlayBrowser(RValue* r, int32_t argc, RValue* args)
{
    if (Interface(kSteamFriends) != nullptr && L().FriendsActivateOverlayToWebPage != nullptr)
        L().FriendsActivateOverlayToWebPage(Interface(kSteamFriends), Arg_GetString(args, argc, 0));
    Result_Real(r, 1);
}
// Takes the dialog name first and the user second. The user is read as a 64-bit integer, since a
// Steam id does not fit in 32 bits.
void OverlayUser(RValue* r, int32_t argc, RValue* args)
{
    if (Interface(kSteamFriends) != nullptr && L().FriendsActivateOverlayToUser != nullptr)
        L().FriendsActivateOverlayToUser(Interface(kSteamFriends), Arg_GetString(args, argc, 0),
                                         static_cast<uint64_t>(Arg_GetInt64(args, argc, 1)));
    Result_Real(r, 1);
}
void OverlayStore(RValue* r, int32_t argc, RValue* args)
{
    // The store's application id is read as 64 bits and then narrowed, so ids above 2147483647
    // pass through unharmed.
    if (Interface(kSteamFriends) != nullptr && L().FriendsActivateOverlayToStore != nullptr)
        L().FriendsActivateOverlayToStore(Interface(kSteamFriends), static_cast<uint32_t>(Arg_GetInt64(args, argc, 0)), 0);
    Result_Real(r, 1);
}

// The request id is the counter's value, which the posted map carries as "id" too; the counter
// moves on, so the next request never reuses it.
void UserPersonaName(RValue* r, int32_t argc, RValue* args)
{
    const uint64_t user = static_cast<uint64_t>(Arg_GetInt64(args, argc, 0));
    // Taken before it is known whether the name is at hand, because the id is the built-in's
    // answer in either case.
    const int32_t id = TakeRequestId();
    void* friends = Interface(kSteamFriends);
    // The request answers false when Steam already holds the user's details, so the name can be
    // read at once. A missing interface or function counts as pending too, which keeps the block
    // below from using a null pointer.
    const bool pending = friends == nullptr || L().FriendsRequestUserInformation == nullptr ||
                         L().FriendsRequestUserInformation(friends, user, true);
    if (!pending && L().FriendsFriendPersonaName != nullptr) {
        const int32_t map = DsMap_Create();
        DsMap_AddReal(map, "id", id);
        DsMap_AddString(map, "event_type", "user_persona_name");
        DsMap_AddString(map, "persona_name", L().FriendsFriendPersonaName(friends, user));
        DsMap_AddInt64Checked(map, "steamid", static_cast<int64_t>(user));
        // The map now belongs to PostMap and must not be touched after this.
        PostMap(map);
    }
    Result_Real(r, id);
}

// Answers Steam's handle for the added screenshot, -1 when the file is not found, and 0 when Steam
// has no way to add it.
void SendScreenshot(RValue* r, int32_t argc, RValue* args)
{
    const char* file = Arg_GetString(args, argc, 0);
    // The save area is searched before the game bundle, so a saved file hides a bundled one of the
    // same name. An empty path stands for not found.
    const std::string path = LoadSave_SaveFileExists(file) ? LoadSave_SavePathOf(file)
                             : File_ExistsInSandbox(file)  ? LoadSave_BundlePathOf(file)
                                                           : std::string();
    if (path.empty()) {
        DebugConsole->Output("steam_send_screenshot: failed to find file %s\n", file);
        Result_Real(r, -1);
        return;
    }
    void* screenshots = Interface(kSteamScreenshots);
    const uint32_t handle = screenshots != nullptr && L().ScreenshotsAdd != nullptr
                                ? L().ScreenshotsAdd(screenshots, path.c_str(), nullptr, Arg_GetInt32(args, argc, 1),
                                                     Arg_GetInt32(args, argc, 2))
                                : 0;
    Result_Real(r, handle);
}

// ---- statistics and achievements ----

void* Stats() { return g_steam.statsReceived ? Interface(kSteamUserStats) : nullptr; }

// One body serves setting and clearing. Op names the member of SteamLibrary that holds the loaded
// function, so the null test checks whether that function was found in the library.
template <bool (*SteamLibrary::*Op)(void*, const char*)>
void AchievementChange(RValue* r, int32_t argc, RValue* args)
{
    void* stats = Stats();
    const bool ok = stats != nullptr && L().*Op != nullptr && (L().*Op)(stats, Arg_GetString(args, argc, 0));
    // Marked only when Steam accepted the change, so a wrong achievement name causes no store.
    if (ok) g_steam.statsChanged = true;
    Result_Real(r, ok ? 1 : 0);
}
// Answers 1 only when the query works and the achievement is earned. An unknown name, statistics
// not yet received and an unearned achievement all read as 0; steam_stats_ready tells the second
// case apart.
void GetAchievement(RValue* r, int32_t argc, RValue* args)
{
    void* stats = Stats();
    bool achieved = false;
    const bool ok = stats != nullptr && L().StatsGetAchievement != nullptr && L().StatsGetAchievement(stats, Arg_GetString(args, argc, 0), &achieved);
    Result_Real(r, ok && achieved ? 1 : 0);
}
// Like the other setters it answers 1 once Steam has taken the value locally; sending it is left
// to Steam_Step.
void SetStatInt(RValue* r, int32_t argc, RValue* args)
{
    void* stats = Stats();
    const bool ok = stats != nullptr && L().StatsSetInt != nullptr &&
                    L().StatsSetInt(stats, Arg_GetString(args, argc, 0), Arg_GetInt32(args, argc, 1));
    if (ok) g_steam.statsChanged = true;
    Result_Real(r, ok ? 1 : 0);
}
void SetStatFloat(RValue* r, int32_t argc, RValue* args)
{
    void* stats = Stats();
    const bool ok = stats != nullptr && L().StatsSetFloat != nullptr &&
                    L().StatsSetFloat(stats, Arg_GetString(args, argc, 0), Arg_GetFloat(args, argc, 1));
    if (ok) g_steam.statsChanged = true;
    Result_Real(r, ok ? 1 : 0);
}
// Passes the amount gained in the session and the session's length, from which Steam works out the
// average itself. The length is a double while the amount is a float, as the library's function
// expects.
void SetStatAvgRate(RValue* r, int32_t argc, RValue* args)
{
    void* stats = Stats();
    const bool ok = stats != nullptr && L().StatsUpdateAvgRate != nullptr &&
                    L().StatsUpdateAvgRate(stats, Arg_GetString(args, argc, 0), Arg_GetFloat(args, argc, 1), Arg_GetReal(args, argc, 2));
    if (ok) g_steam.statsChanged = true;
    Result_Real(r, ok ? 1 : 0);
}
// A failed read answers 0, which a game cannot tell from a statistic whose value is 0.
void GetStatInt(RValue* r, int32_t argc, RValue* args)
{
    void* stats = Stats();
    int32_t value = 0;
    const bool ok = stats != nullptr && L().StatsGetInt != nullptr && L().StatsGetInt(stats, Arg_GetString(args, argc, 0), &value);
    Result_Real(r, ok ? value : 0);
}
// Also registered for the average-rate statistics, whose computed average Steam hands out as a
// float.
void GetStatFloat(RValue* r, int32_t argc, RValue* args)
{
    void* stats = Stats();
    float value = 0;
    const bool ok = stats != nullptr && L().StatsGetFloat != nullptr && L().StatsGetFloat(stats, Arg_GetString(args, argc, 0), &value);
    Result_Real(r, ok ? value : 0);
}
// Gives no result, which matches the Nothing answer in its table rows. The flag tells Steam
// whether to clear the achievements along with the statistics.
template <bool AchievementsToo>
void ResetStats(RValue*, int32_t, RValue*)
{
    void* stats = Stats();
    if (stats == nullptr || L().StatsResetAll == nullptr) return;
    L().StatsResetAll(stats, AchievementsToo);
    // The reset is sent by the next step, like other changes.
    g_steam.statsChanged = true;
}
void StatsReady(RValue* r, int32_t, RValue*) { Result_Real(r, g_steam.statsReceived ? 1 : 0); }

// ---- cloud files ----

void* Storage() { return Interface(kSteamRemoteStorage); }

// Writes size bytes of data; the size never runs past the data the caller holds.
bool CloudWrite(const char* name, const void* data, int64_t size, int64_t held)
{
    void* storage = Storage();
    if (storage == nullptr || L().StorageWrite == nullptr) return false;
    // With 5 bytes held, a size of 10 becomes 5 and a size of -3 becomes 0. The limit test comes
    // after this, so an oversized request for a small buffer still succeeds.
    if (size < 0) size = 0;
    if (size > held) size = held;
    // The library takes the size as a 32-bit number, so larger data is refused here and not cut by
    // the cast below.
    if (size > INT32_MAX) return false;
    if (!L().StorageWrite(storage, name, data, static_cast<int32_t>(size))) return false;
    // The mask of -1 has all its bits set, for all platforms. The file is already written by now,
    // so this step does not affect the answer.
    if (L().StorageSetSyncPlatforms != nullptr) L().StorageSetSyncPlatforms(storage, name, -1);
    return true;
}
void FileWrite(RValue* r, int32_t argc, RValue* args)
{
    const char* text = Arg_GetString(args, argc, 1);
    // The length stops at the first zero byte and leaves out the terminator. It caps the size the
    // game asks for, so no bytes beyond the text are read.
    const int64_t held = static_cast<int64_t>(std::strlen(text));
    Result_Real(r, CloudWrite(Arg_GetString(args, argc, 0), text, Arg_GetInt64(args, argc, 2), held) ? 1 : 0);
}
// Copies a local file to the cloud, with the cloud name as the first argument and the local one as
// the second. The save area is searched before the bundle, as in SendScreenshot.
void FileWriteFile(RValue* r, int32_t argc, RValue* args)
{
    const char* local = Arg_GetString(args, argc, 1);
    int64_t size = 0;
    uint8_t* data = nullptr;
    if (LoadSave_SaveFileExists(local)) {
        data = LoadSave_ReadSaveFile(local, &size);
    } else if (File_ExistsInSandbox(local)) {
        data = LoadSave_ReadBundleFile(local, &size);
    } else {
        DebugConsole->Output("Failed to find local file %s\n", local);
        Result_Real(r, 0);
        return;
    }
    if (data == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", local);
        Result_Real(r, 0);
        return;
    }
    // The size serves as the held size too, because the buffer is written whole.
    const bool ok = CloudWrite(Arg_GetString(args, argc, 0), data, size, size);
    // The buffer belongs to this function once read, and is freed whether or not the write worked.
    QV_FREE(data);
    Result_Real(r, ok ? 1 : 0);
}
// Answers an empty text for each failure, so a game that must tell an empty file from a missing
// one should ask steam_file_exists.
void FileRead(RValue* r, int32_t argc, RValue* args)
{
    const char* name = Arg_GetString(args, argc, 0);
    void* storage = Storage();
    if (storage == nullptr || L().StorageExists == nullptr || !L().StorageExists(storage, name)) {
        DebugConsole->Output("File read failed: file does not exist\n");
        Result_Text(r, "");
        return;
    }
    const int32_t size = L().StorageSize != nullptr ? L().StorageSize(storage, name) : 0;
    if (size <= 0 || L().StorageRead == nullptr) {
        Result_Text(r, "");
        return;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    // A read that gives fewer bytes than the reported size counts as failed, so a game never gets
    // a partly filled text.
    if (L().StorageRead(storage, name, bytes.data(), size) != size) {
        Result_Text(r, "");
        return;
    }
    // Passed as a C string, so the text ends at the first zero byte in the file.
    Result_Text(r, bytes.c_str());
}
// Serves the persisted, delete and exists built-ins, which share one shape: a file name in, true
// or false out.
template <bool (*SteamLibrary::*Op)(void*, const char*)>
void StorageQuery(RValue* r, int32_t argc, RValue* args)
{
    Result_Real(r, Storage() != nullptr && L().*Op != nullptr && (L().*Op)(Storage(), Arg_GetString(args, argc, 0)) ? 1 : 0);
}
void FileSize(RValue* r, int32_t argc, RValue* args)
{
    Result_Real(r, Storage() != nullptr && L().StorageSize != nullptr ? L().StorageSize(Storage(), Arg_GetString(args, argc, 0)) : 0);
}
// Checks the login and then the file before starting an upload. The answer is 1 once the upload
// has been handed over; how it ended is known later and appears only in the log.
void FileShare(RValue* r, int32_t argc, RValue* args)
{
    const char* name = Arg_GetString(args, argc, 0);
    if (Interface(kSteamUser) == nullptr || L().UserLoggedOn == nullptr || !L().UserLoggedOn(Interface(kSteamUser))) {
        DebugConsole->Output("File share failed: must be logged on\n");
        Result_Real(r, 0);
        return;
    }
    if (Storage() == nullptr || L().StorageExists == nullptr || !L().StorageExists(Storage(), name)) {
        DebugConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
        Result_Real(r, 0);
        return;
    }
    DebugConsole->Output("Uploading %s to cloud...\n", name);
    // The share's result is only logged; no event follows.
    auto* handler = new SteamCallResult(kFileShareResult, sizeof(RemoteStorageFileShareResult_t), [](void* p, bool io, SteamCallResult*) {
        const int32_t result = static_cast<const RemoteStorageFileShareResult_t*>(p)->m_eResult;
        // The failure flag is looked at before the result code, because after an I/O failure the
        // code says nothing about the share.
        if (io) {
            DebugConsole->Output("File share failed : IO Failure\n");
        } else if (result != 1) {
            DebugConsole->Output("File share failed with error: %d\n", result);
        } else {
            DebugConsole->Output("File share success\n");
        }
        return false;
    });
    handler->Arm(L().StorageShare != nullptr ? L().StorageShare(Storage(), name) : 0);
    Result_Real(r, 1);
}
// The library reports both figures in one call, and the flag picks the one to answer. Both start
// at 0, which is the answer when the storage cannot be asked.
template <bool Total>
void Quota(RValue* r, int32_t, RValue*)
{
    uint64_t total = 0, available = 0;
    if (Storage() != nullptr && L().StorageQuota != nullptr) L().StorageQuota(Storage(), &total, &available);
    Result_Real(r, static_cast<double>(Total ? total : available));
}
// Separate from StorageQuery because these library functions take no file name.
template <bool (*SteamLibrary::*Op)(void*)>
void CloudEnabled(RValue* r, int32_t, RValue*)
{
    Result_Real(r, Storage() != nullptr && L().*Op != nullptr && (L().*Op)(Storage()) ? 1 : 0);
}

// Short names that keep each row of the table below on one line.
constexpr Off M1 = Off::MinusOne;
constexpr Off I64 = Off::Int64MinusOne;
constexpr Off TXT = Off::Empty;
constexpr Off ZERO = Off::Zero;
constexpr Off NONE = Off::Nothing;

}  // namespace

void Steam_RegisterBuiltins()
{
    // Comes before the registration but does not decide it: the names are registered even if Steam
    // does not start, so games that use them still run and get the off answers.
    Steam_Init();
    // Each row holds the name that games call, the function and its argument count. Rows with M1
    // or I64 answer -1 while Steam is off, TXT an empty text, ZERO a 0 and NONE nothing.
    static const BuiltinRow kRows[] = {
        {"steam_activate_overlay", F_Steam<M1, ActivateOverlay>, 1},
        {"steam_is_overlay_enabled", F_Steam<M1, IsOverlayEnabled>, 0},
        {"steam_is_overlay_activated", F_Steam<M1, IsOverlayActivated>, 0},
        {"steam_get_persona_name", F_Steam<TXT, PersonaName>, 0},
        {"steam_initialised", Initialised, 0},
        {"steam_is_cloud_enabled_for_app", F_Steam<M1, CloudEnabled<&SteamLibrary::StorageEnabledForApp>>, 0},
        {"steam_is_cloud_enabled_for_account", F_Steam<M1, CloudEnabled<&SteamLibrary::StorageEnabledForAccount>>, 0},
        {"steam_file_persisted", F_Steam<M1, StorageQuery<&SteamLibrary::StoragePersisted>>, 1},
        {"steam_get_quota_total", F_Steam<M1, Quota<true>>, 0},
        {"steam_get_quota_free", F_Steam<M1, Quota<false>>, 0},
        {"steam_file_write", F_Steam<M1, FileWrite>, 3},
        {"steam_file_write_file", F_Steam<M1, FileWriteFile>, 2},
        {"steam_file_read", F_Steam<TXT, FileRead>, 1},
        {"steam_file_delete", F_Steam<M1, StorageQuery<&SteamLibrary::StorageDelete>>, 1},
        {"steam_file_exists", F_Steam<M1, StorageQuery<&SteamLibrary::StorageExists>>, 1},
        {"steam_file_size", F_Steam<M1, FileSize>, 1},
        {"steam_file_share", F_Steam<M1, FileShare>, 1},
        {"steam_is_screenshot_requested", F_Steam<M1, IsScreenshotRequested>, 0},
        {"steam_send_screenshot", F_Steam<M1, SendScreenshot>, 3},
        {"steam_is_user_logged_on", F_Steam<M1, LoggedOn>, 0},
        {"steam_get_user_steam_id", F_Steam<I64, UserSteamId>, 0},
        {"steam_current_game_language", F_Steam<TXT, CurrentLanguage>, 1},
        {"steam_available_languages", F_Steam<TXT, AvailableLanguages>, 1},
        {"steam_activate_overlay_browser", F_Steam<ZERO, OverlayBrowser>, 1},
        {"steam_activate_overlay_user", F_Steam<ZERO, OverlayUser>, 2},
        {"steam_activate_overlay_store", F_Steam<ZERO, OverlayStore>, 1},
        {"steam_get_user_persona_name", F_Steam<ZERO, UserPersonaName>, 1},
        {"steam_set_achievement", F_Steam<M1, AchievementChange<&SteamLibrary::StatsSetAchievement>>, 1},
        {"steam_get_achievement", F_Steam<M1, GetAchievement>, 1},
        {"steam_clear_achievement", F_Steam<M1, AchievementChange<&SteamLibrary::StatsClearAchievement>>, 1},
        {"steam_set_stat_int", F_Steam<M1, SetStatInt>, 2},
        {"steam_set_stat_float", F_Steam<M1, SetStatFloat>, 2},
        {"steam_set_stat_avg_rate", F_Steam<M1, SetStatAvgRate>, 3},
        {"steam_get_stat_int", F_Steam<M1, GetStatInt>, 1},
        {"steam_get_stat_float", F_Steam<M1, GetStatFloat>, 1},
        {"steam_get_stat_avg_rate", F_Steam<M1, GetStatFloat>, 1},
        {"steam_reset_all_stats", F_Steam<NONE, ResetStats<false>>, 0},
        {"steam_reset_all_stats_achievements", F_Steam<NONE, ResetStats<true>>, 0},
        {"steam_stats_ready", F_Steam<M1, StatsReady>, 0},
        {"steam_create_leaderboard", F_Steam<M1, Steam_CreateLeaderboardBuiltin>, 3},
        {"steam_upload_score", F_Steam<M1, Steam_UploadScoreBuiltin<false, false>>, 2},
        {"steam_download_scores_around_user", F_Steam<M1, Steam_DownloadScoresBuiltin<1>>, 3},
        {"steam_download_scores", F_Steam<M1, Steam_DownloadScoresBuiltin<0>>, 3},
        {"steam_download_friends_scores", F_Steam<M1, Steam_DownloadScoresBuiltin<2>>, 1},
        {"steam_upload_score_buffer", F_Steam<M1, Steam_UploadScoreBuiltin<true, false>>, 3},
        {"steam_upload_score_ext", F_Steam<M1, Steam_UploadScoreBuiltin<false, true>>, 3},
        {"steam_upload_score_buffer_ext", F_Steam<M1, Steam_UploadScoreBuiltin<true, true>>, 4},
        {"steam_get_app_id", F_Steam<M1, AppIdBuiltin>, 0},
        {"steam_get_user_account_id", F_Steam<M1, UserAccountId>, 0},
        {"steam_ugc_download", F_Steam<M1, Steam_UgcDownload>, 2},
        {"steam_ugc_create_item", F_Steam<M1, Steam_UgcCreateItem>, 2},
        {"steam_ugc_start_item_update", F_Steam<NONE, Steam_UgcStartItemUpdate>, 2},
        {"steam_ugc_set_item_title", F_Steam<M1, Steam_UgcSetText<&SteamLibrary::UgcSetItemTitle>>, 2},
        {"steam_ugc_set_item_description", F_Steam<M1, Steam_UgcSetText<&SteamLibrary::UgcSetItemDescription>>, 2},
        {"steam_ugc_set_item_visibility", F_Steam<M1, Steam_UgcSetVisibility>, 2},
        {"steam_ugc_set_item_tags", F_Steam<M1, Steam_UgcSetTags>, 2},
        {"steam_ugc_set_item_content", F_Steam<M1, Steam_UgcSetFile<true>>, 2},
        {"steam_ugc_set_item_preview", F_Steam<M1, Steam_UgcSetFile<false>>, 2},
        {"steam_ugc_submit_item_update", F_Steam<M1, Steam_UgcSubmitItemUpdate>, 2},
        {"steam_ugc_get_item_update_progress", F_Steam<M1, Steam_UgcUpdateProgress>, 2},
        {"steam_ugc_subscribe_item", F_Steam<M1, Steam_UgcSubscription<true>>, 1},
        {"steam_ugc_unsubscribe_item", F_Steam<M1, Steam_UgcSubscription<false>>, 1},
        {"steam_ugc_num_subscribed_items", F_Steam<M1, Steam_UgcNumSubscribedItems>, 0},
        {"steam_ugc_get_subscribed_items", F_Steam<M1, Steam_UgcGetSubscribedItems>, 1},
        {"steam_ugc_get_item_install_info", F_Steam<M1, Steam_UgcInstallInfo>, 2},
        {"steam_ugc_get_item_update_info", F_Steam<M1, Steam_UgcUpdateInfo>, 2},
        {"steam_ugc_request_item_details", F_Steam<M1, Steam_UgcRequestDetails>, 2},
        {"steam_ugc_create_query_user", F_Steam<I64, Steam_UgcQueryUser<false>>, 4},
        {"steam_ugc_create_query_user_ex", F_Steam<I64, Steam_UgcQueryUser<true>>, 7},
        {"steam_ugc_create_query_all", F_Steam<I64, Steam_UgcQueryAll<false>>, 3},
        {"steam_ugc_create_query_all_ex", F_Steam<I64, Steam_UgcQueryAll<true>>, 5},
        {"steam_ugc_query_set_cloud_filename_filter", F_Steam<M1, Steam_UgcQuerySet<QuerySetter::CloudFileName>>, 2},
        {"steam_ugc_query_set_match_any_tag", F_Steam<M1, Steam_UgcQuerySet<QuerySetter::MatchAnyTag>>, 2},
        {"steam_ugc_query_set_search_text", F_Steam<M1, Steam_UgcQuerySet<QuerySetter::SearchText>>, 2},
        {"steam_ugc_query_set_ranked_by_trend_days", F_Steam<M1, Steam_UgcQuerySet<QuerySetter::TrendDays>>, 2},
        {"steam_ugc_query_add_required_tag", F_Steam<M1, Steam_UgcQuerySet<QuerySetter::RequiredTag>>, 2},
        {"steam_ugc_query_add_excluded_tag", F_Steam<M1, Steam_UgcQuerySet<QuerySetter::ExcludedTag>>, 2},
        {"steam_ugc_query_set_return_long_description", F_Steam<M1, Steam_UgcQuerySet<QuerySetter::LongDescription>>, 2},
        {"steam_ugc_query_set_return_total_only", F_Steam<M1, Steam_UgcQuerySet<QuerySetter::TotalOnly>>, 2},
        {"steam_ugc_query_set_allow_cached_response", F_Steam<M1, Steam_UgcQuerySet<QuerySetter::CachedResponse>>, 2},
        {"steam_ugc_send_query", F_Steam<M1, Steam_UgcSendQuery>, 1},
    };
    // Stops the build when a row is lost or added by accident; a deliberate change to the table
    // must change this number too.
    static_assert(sizeof(kRows) / sizeof(kRows[0]) == 81);
    BuiltinRows_Register(kRows);
}
