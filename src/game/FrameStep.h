// The frame step's pending instance lists.
#pragma once

// Empties the pending activation, object-change, depth and particle-depth lists.
void Run_ClearPendingLists();
