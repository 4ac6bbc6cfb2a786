#include "game/RunState.h"

#include "game/GameHeader.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "object/BuiltinVariables.h"
#include "room/Rooms.h"
#include "value/Collector.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"

RunState g_RunState;
int32_t RoomChangeCode = -1;

namespace {

void FreeCaption(RefString*& caption)
{
    RefString_Release(caption);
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
    RefString* score = RefString_Create("Score: ");
    RefString* lives = RefString_Create("Lives: ");
    RefString* health = RefString_Create("Health: ");
    // The reset to first values drops the score and lives captions: only the health caption
    // has a text before a script sets one.
    RefString_Release(score);
    RefString_Release(lives);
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
    Variable_BuiltIn_FreeWorkingDirectory();
    GameHeader_Reset();
    // Made from the display name just reset.
    Win32_ResetSavePrefix();
    g_RunState.game_id = 0;
    AppSurface_Reset();
    g_pGlobal = nullptr;
    GC_CollectNow();
    KXObjectBase_EmptyPools();
}
