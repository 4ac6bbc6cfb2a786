#include "game/MainLoop.h"

#include "game/GameHeader.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/Graphics.h"
#include "render/RenderBackend.h"

void MainLoop_Frame()
{
    // not built yet: the pacing of the loop itself, the frame step and room changes. The frame
    // is cleared to the window colour and presented; a game without a room to enter ends after
    // its first frame.
    if (Start_Frame()) {
        GR_D3D_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, 7);
        End_Frame(true);
    }
    if (g_GameHeader.roomOrder.empty()) g_RunState.running = false;
}
