#include "game/AsyncServices.h"

#include "audio/AudioHooks.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "input/InputHooks.h"
#include "net/AsyncRequests.h"
#include "net/Dialogs.h"

namespace {

void PostMapEvent(int32_t map, int32_t event) { Async_PostMapEvent(map, event); }
void PostMapEventWithBuffer(int32_t map, int32_t buffer, int32_t event) { Async_PostMapEventWithBuffer(map, buffer, event); }
void DestroyMap(int32_t map) { DsMap_Destroy(map); }

}  // namespace

void Game_InstallAsyncServices()
{
    g_AudioHooks.postMapEvent = PostMapEvent;
    g_AudioHooks.postMapEventWithBuffer = PostMapEventWithBuffer;

    InputDataServices& data = g_InputData;
    data.createMap = DsMap_CreateWithPairs;
    data.destroyMap = DestroyMap;
    data.postMapEvent = PostMapEvent;
    data.inputQuery = InputQuery_Show;
    data.question = Dialog_ShowQuestion;
    data.messageAsync = Dialog_StartMessageAsync;
    data.questionAsync = Dialog_StartQuestionAsync;
    data.inputAsync = InputQuery_StartAsync;
    data.loginAsync = Dialog_StartLoginAsync;
}
