#include "game/GameRun.h"

#include "game/MainLoop.h"
#include "game/RunState.h"

void Run_Prepare()
{
    // not built yet: the draw colour, the frame rate and the cursor of the game options.
}

void Run_Start()
{
    // not built yet: waiting for the debugger, the extensions' initialisation functions and
    // the first room. The game is running from here on.
    g_RunState.running = true;
    MainLoop_Begin();
}

void Run_StartGame()
{
    // not built yet: the render states, the event lists, the extensions and the first room.
    // Entering a room leaves no room change pending.
    RoomChangeCode = -1;
}

void SwitchRoom(int32_t)
{
    // not built yet: rooms. A room start leaves no room change pending.
    RoomChangeCode = -1;
}

void Run_GameEnd()
{
    // not built yet: the game-end events and the room end; there is no room yet.
}

void Run_FreeCarryList()
{
    // not built yet: the carry list; no instance is ever carried.
}
