#include "game/GraphicsStartup.h"

bool Game_InitGraphics()
{
    // not built yet: the back end's start on the window and the textures of the texture
    // chunk. Without a window there is nothing to start, and start-up goes on.
    return true;
}
