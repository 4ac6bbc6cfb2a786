// The SDL event queue that tests share within one process.
#pragma once

#include <SDL.h>

// Empties the queue when the event system runs: what an earlier test posted (a quit, a close, a
// resize) would otherwise reach the next test's pump.
inline void EventQueue_Flush()
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
