/*
 * Connects the audio, sprite, input, extension and Steam code to the asynchronous request list,
 * the dialogs and HTTP by filling their hook tables with function pointers. A sprite download
 * passes through three functions here: the start hook sends the GET with the request as user data,
 * the answer callback loads the image and builds the result map, and the cleanup callback frees
 * the request. Installing only assigns pointers, so a repeated call leaves the same tables.
 */
#include "game/AsyncServices.h"

#include "audio/AudioHooks.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "ext/ExternalCalls.h"
#include "ext/PlatformGroups.h"
#include "ext/Steam.h"
#include "input/InputHooks.h"
#include "net/AsyncRequests.h"
#include "net/Dialogs.h"
#include "net/Http.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"

namespace {

void PostMapEvent(int32_t map, int32_t event) { Async_PostMapEvent(map, event); }
void PostMapEventWithBuffer(int32_t map, int32_t buffer, int32_t event) { Async_PostMapEventWithBuffer(map, buffer, event); }
void DestroyMap(int32_t map) { DsMap_Destroy(map); }

// A sprite image from a URL: decoded at the answer, which goes to the scripts as event 60.
int SpriteDownloaded(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapId)
{
    auto* request = static_cast<SpriteDownload*>(userData);
    // Without a buffer the byte count is 0, and the loader still runs so that the event carries a
    // status.
    const int64_t used = record->m_pData != nullptr ? record->m_used.load() : 0;
    const double status = Sprite_AsyncLoaded(*request, record->m_httpStatus, record->m_pData, used);
    // The three arrays run in parallel: slot 0 carries text, slots 1 to 3 carry numbers and have a
    // null string.
    const char* keys[] = {"filename", "id", "http_status", "status"};
    const double reals[] = {0, static_cast<double>(request->index), static_cast<double>(record->m_httpStatus), status};
    const char* strings[] = {request->url != nullptr ? request->url : "", nullptr, nullptr, nullptr};
    *mapId = DsMap_CreateWithPairs(4, keys, reals, strings);
    return 60;
}
void SpriteDownloadCleanup(HTTP_REQ_CONTEXT* record)
{
    Sprite_FreeDownload(static_cast<SpriteDownload*>(record->m_pUserData));
    // The request is freed by now, so the record must not keep pointing at it.
    record->m_pUserData = nullptr;
}
bool StartSpriteDownload(SpriteDownload* request)
{
    // True means only that a request record was obtained; the HTTP status and load result come
    // through SpriteDownloaded.
    return Http_Get(request->url, SpriteDownloaded, SpriteDownloadCleanup, request) != nullptr;
}

}  // namespace

void Game_InstallAsyncServices()
{
    g_AudioHooks.postMapEvent = PostMapEvent;
    g_AudioHooks.postMapEventWithBuffer = PostMapEventWithBuffer;

    g_SpriteHooks.startDownload = StartSpriteDownload;

    InputDataServices& data = g_InputData;
    data.createMap = DsMap_CreateWithPairs;
    data.destroyMap = DestroyMap;
    // The audio, extension and Steam tables share this wrapper, so changing it affects all four.
    data.postMapEvent = PostMapEvent;
    data.inputQuery = InputQuery_Show;
    data.question = Dialog_ShowQuestion;
    data.messageAsync = Dialog_StartMessageAsync;
    data.questionAsync = Dialog_StartQuestionAsync;
    data.inputAsync = InputQuery_StartAsync;
    data.loginAsync = Dialog_StartLoginAsync;

    // Extension libraries and Steam post their results through the same list; Steam's calls
    // take their ids from its counter, and the cloud built-ins answer its next id.
    g_ExternalCallbackServices.postMapEvent = PostMapEvent;
    g_SteamServices.postMapEvent = PostMapEvent;
    g_SteamServices.takeRequestId = Async_TakeId;
    g_PlatformGroupServices.requestId = Async_NextId;
}
