#include "game/MainLoop.h"

#include "game/RunState.h"

void MainLoop_Frame()
{
    // not built yet: pacing, the frame step, the present and room changes. With no room to
    // run, the first frame ends the game.
    g_RunState.running = false;
}
