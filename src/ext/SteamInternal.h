// What the Steam layer's files share: the loaded library and its interfaces, the request ids
// and event posting, and the leaderboards' entry points.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "ext/SteamLib.h"

struct RValue;

SteamLibrary& Steam_Library();
void* Steam_Interface(int index);
int32_t Steam_TakeRequestId();
// Queues the map as asynchronous event 69.
void Steam_PostMap(int32_t mapId);
bool Steam_UserLoggedOn();

// A call under way: run once by the library with the call's result, then deleted, unless the
// handler asks to stay for the same call made again.
class SteamCallResult final : public CCallbackBase {
public:
    using Handler = std::function<bool(void* result, bool ioFailure, SteamCallResult* self)>;
    SteamCallResult(int id, int size, Handler handler) : m_size(size), m_handler(std::move(handler)) { m_iCallback = id; }
    void Run(void* param) override { Finish(param, false); }
    void Run(void* param, bool ioFailure, SteamAPICall_t) override { Finish(param, ioFailure); }
    int GetCallbackSizeBytes() override { return m_size; }
    void Arm(SteamAPICall_t call);
    virtual ~SteamCallResult() = default;
    SteamAPICall_t call = 0;

private:
    void Finish(void* param, bool ioFailure);
    int m_size;
    Handler m_handler;
};

// The calls under way, and their release at the shut-down.
std::set<SteamCallResult*>& Steam_CallsUnderWay();
void Steam_FreeCallsUnderWay();

// The leaderboard table, the queue of requests waiting for a lookup and the calls under way;
// made by the statistics' start-up and freed by the shut-down.
void Steam_Leaderboards_Init();
void Steam_Leaderboards_Free();

// The leaderboard built-ins' bodies while Steam is on.
void Steam_CreateLeaderboardBuiltin(RValue* result, int32_t argc, RValue* args);
template <bool Buffer, bool Force>
void Steam_UploadScoreBuiltin(RValue* result, int32_t argc, RValue* args);
template <int Type>
void Steam_DownloadScoresBuiltin(RValue* result, int32_t argc, RValue* args);

// The workshop built-ins' bodies while Steam is on.
void Steam_UgcCreateItem(RValue* result, int32_t argc, RValue* args);
void Steam_UgcStartItemUpdate(RValue* result, int32_t argc, RValue* args);
template <bool (*SteamLibrary::*Op)(void*, uint64_t, const char*)>
void Steam_UgcSetText(RValue* result, int32_t argc, RValue* args);
void Steam_UgcSetVisibility(RValue* result, int32_t argc, RValue* args);
void Steam_UgcSubmitItemUpdate(RValue* result, int32_t argc, RValue* args);
template <bool Subscribe>
void Steam_UgcSubscription(RValue* result, int32_t argc, RValue* args);
void Steam_UgcNumSubscribedItems(RValue* result, int32_t argc, RValue* args);
void Steam_UgcGetSubscribedItems(RValue* result, int32_t argc, RValue* args);
void Steam_UgcDownload(RValue* result, int32_t argc, RValue* args);
void Steam_UgcSetTags(RValue* result, int32_t argc, RValue* args);
template <bool Folder>
void Steam_UgcSetFile(RValue* result, int32_t argc, RValue* args);
void Steam_UgcUpdateProgress(RValue* result, int32_t argc, RValue* args);
void Steam_UgcInstallInfo(RValue* result, int32_t argc, RValue* args);
void Steam_UgcUpdateInfo(RValue* result, int32_t argc, RValue* args);
template <bool Ex>
void Steam_UgcQueryUser(RValue* result, int32_t argc, RValue* args);
template <bool Ex>
void Steam_UgcQueryAll(RValue* result, int32_t argc, RValue* args);
enum class QuerySetter { RequiredTag, ExcludedTag, LongDescription, TotalOnly, CachedResponse, CloudFileName, MatchAnyTag, SearchText, TrendDays };
template <QuerySetter Which>
void Steam_UgcQuerySet(RValue* result, int32_t argc, RValue* args);
void Steam_UgcRequestDetails(RValue* result, int32_t argc, RValue* args);
void Steam_UgcSendQuery(RValue* result, int32_t argc, RValue* args);
// The workshop's notifications (subscribed, unsubscribed, installed) and its start-up, which
// whitelists the folders of the subscribed items.
void Steam_OnItemSubscribed(void* result);
void Steam_OnItemUnsubscribed(void* result);
void Steam_OnItemInstalled(void* result);
void Steam_UGC_InitItems();
