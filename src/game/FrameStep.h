// The frame step and its pending instance lists.
#pragma once

#include <cstdint>

// Microseconds between the starts of the last two frame steps (the built-in delta_time).
extern int64_t delta_time;

// One step of the game: the event phases in their fixed order, then the room drawn. After
// each phase the pending lists are worked off, and the step ends at once when a room change
// is pending.
void DoAStep();
// Works off the activation, object-change, depth and particle-depth lists, each only when it
// holds an entry.
void UpdateActiveLists();
// Empties the pending object-change and depth lists (initialisation).
void Run_ClearPendingLists();
// Hands the value layer Run_ForgetInstance.
void FrameStep_InstallServices();

// The step's clock (null: the program's own) and whether the game window is the active one
// (null: its focus); the main loop and tests set them.
void FrameStep_SetClock(int64_t (*clock)());
void FrameStep_SetWindowActiveQuery(bool (*active)());
// The start of the previous step (the main loop sets it when the game starts).
void FrameStep_ResetStepStart(int64_t now);
