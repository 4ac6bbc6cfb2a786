// The frame step and its pending instance lists.
#pragma once

// One step of the game: the event phases, then the room drawn.
void DoAStep();
// Empties the pending activation, object-change, depth and particle-depth lists.
void Run_ClearPendingLists();
