// The input events of the frame step: which keyboard, key-press, key-release, joystick, mouse
// and mouse-over events fire in a step, with which sub-types and in which order, and the passes
// that perform them on the instances through the object subsystem's event services.
#pragma once

#include <cstdint>

class CInstance;

enum InputEventType : int32_t {
    INPUT_EVENT_KEYBOARD = 5,
    INPUT_EVENT_MOUSE = 6,
    INPUT_EVENT_KEYPRESS = 9,
    INPUT_EVENT_KEYRELEASE = 10,
    INPUT_EVENT_GESTURE = 13,
};

// Mouse-over state of an instance: bits 0-1 the last test (1 over, 2 not over), bits 2-3 the
// bits that changed at it.
uint16_t IO_MouseOverState(const CInstance* instance);

// One pass: the event on every instance of every object that has it, in list order, leaving
// out destroyed and deactivated instances and those made during the pass.
void IO_DispatchEvent(int32_t type, int32_t subType);
// The same pass on mouse event sub-type, only on instances under the mouse.
void IO_DispatchMouseOver(int32_t subType);
// The test pass, then the mouse-enter and mouse-leave passes.
void IO_MouseEnterLeave();
// The mouse's room position of this step, taken at the start of the mouse phase.
void IO_MouseRoomPosition(int32_t* x, int32_t* y);

// A pass number of the event counter shared by every dispatch pass.
int64_t IO_NextPassNumber();
// Walks the instances of every object with (type, sub-type) with the usual skips for pass N,
// calling visit; the next instance is taken before visit runs.
void IO_ForEachEventInstance(int32_t type, int32_t subType, int64_t pass, void (*visit)(CInstance*, void*), void* context);

// Resets the cached answer to whether any object has a joystick event, and the presence word
// (tests, and a new game).
void IO_ResetJoystickEvents();
