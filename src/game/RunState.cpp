#include "game/RunState.h"

#include <cstring>

#include "game/GameHeader.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "platform/MemoryManager.h"
#include "room/Rooms.h"
#include "value/Collector.h"

RunState g_RunState;
int32_t RoomChangeCode = -1;

namespace {

// not built yet: string records (RefString) for the captions; until the value core lands they
// are plain texts of the memory manager.
char* MakeCaption(const char* text)
{
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(QV_ALLOC(n + 1, false));
    std::memcpy(copy, text, n + 1);
    return copy;
}

void FreeCaption(char*& caption)
{
    QV_FREE(caption);
    caption = nullptr;
}

void FreeCaptions()
{
    FreeCaption(g_RunState.caption_score);
    FreeCaption(g_RunState.caption_lives);
    FreeCaption(g_RunState.caption_health);
}

}  // namespace

void Run_InitGlobals()
{
    FreeCaptions();
    char* score = MakeCaption("Score: ");
    char* lives = MakeCaption("Lives: ");
    char* health = MakeCaption("Health: ");
    // The reset to first values drops the score and lives captions: only the health caption
    // has a text before a script sets one.
    QV_FREE(score);
    QV_FREE(lives);
    g_RunState = RunState{};
    g_RunState.caption_health = health;
    RoomChangeCode = -1;
    AppSurface_Reset();
}

void Run_FreeGlobals()
{
    FreeCaptions();
    Game_SetGameFile(nullptr);
    Win32_ResetGameDirectory();
    // not built yet: the built-in variables' working folder (freed with the game file).
    GameHeader_Reset();
    // Made from the display name just reset.
    Win32_ResetSavePrefix();
    g_RunState.game_id = 0;
    AppSurface_Reset();
    // not built yet: the global object (forgotten here once the object model holds it).
    GC_CollectNow();
    // not built yet: the instance pools of the object model.
}
