#include "game/GameHeader.h"

#include "game/StartUp.h"

GameHeader g_GameHeader;

void GameHeader_Reset() { g_GameHeader = GameHeader{}; }

void Game_ReadHeaderChunks(const uint8_t*, int64_t)
{
    // not built yet: the header, code, string and variable chunks; the header keeps its
    // defaults until they are read.
    InitQVLFunctions();
}
