// What the Steam layer's files share: the loaded library and its interfaces, the request ids
// and event posting, and the leaderboards' entry points.
#pragma once

#include <cstdint>

#include "ext/SteamLib.h"

struct RValue;

SteamLibrary& Steam_Library();
void* Steam_Interface(int index);
int32_t Steam_TakeRequestId();
// Queues the map as asynchronous event 69.
void Steam_PostMap(int32_t mapId);
bool Steam_UserLoggedOn();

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
