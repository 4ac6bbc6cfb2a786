// Runtime errors raised by scripts and by the engine on their behalf.
#pragma once

#include "platform/Console.h"

// Raises a runtime error with a printf-style text.
void VM_Error(const char* format, ...) QV_PRINTF(1, 2);

// Set when an error stops the game; the hand-over to the next pass clears it.
extern bool VM_ErrorAbort;
// The show-errors switch: on at start, cleared by "-noerrors" (the game options set it again).
extern bool VM_ShowErrors;
