// The phase routines of the frame step: the per-step events of the current room's instances
// (step, timelines, alarms, the image step with animation end, motion with end of path, the
// room and view events of type other, and the asynchronous events).
#pragma once

#include <cstdint>

class CInstance;

// Sub-type 1 begin step, 0 step, 2 end step.
void HandleStep(int32_t subType);
void HandleTimelines();
void HandleAlarm();
void Instance_AnimationStep(CInstance* instance);
// True when the room's physics world did the moving.
bool HandleInstanceMovement(bool anyPath);
void HandleOther();
void HandleAsync();
// Only the numbers 60 to 64 and 66 to 75 are performed, on the instances whose objects have
// that event.
void Async_PerformEvent(int32_t number);
