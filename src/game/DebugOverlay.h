// The on-screen debug overlay's process-wide switch word.
#pragma once

#include <cstdint>

// 0x1 panel, 0x2 timing bars and the fps line, 0x8 menu, 0x10 audio debug view, 0x20
// sync-group debug view. "-debug" sets it to 2, "-audiodebug" adds 0x10; every parse of the
// command line starts it at 0.
extern uint32_t DebugOverlay_Switches;
