#include "game/DebugOverlay.h"

// not built yet: the overlay's bars, text and panel; only its switch word exists.
uint32_t DebugOverlay_Switches = 0;
