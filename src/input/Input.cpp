#include "input/Input.h"

// not built yet: input. No device is read, so every key, button and text reads as nothing
// held or typed, and writes are dropped.
bool DirectInput_Disabled = false;

void IO_SetRecordPlayback(bool, bool, const char*) {}
void IO_Init() {}
void IO_End() {}
void IO_StartStep() {}
void IO_Clear() {}
void IO_ClearKeyboard() {}
void IO_ClearMouse(int) {}
void IO_LoadVirtualKeys(const IniFile*) {}
void IO_KeyDownEvent(int, int, bool) {}
void IO_KeyUpEvent(int, int) {}
void IO_CharEvent(uint32_t) {}
void IO_MouseDownEvent(int, int, int) {}
void IO_MouseUpEvent(int, int, int) {}
void IO_WheelDownEvent() {}
void IO_WheelUpEvent() {}

namespace {
int g_mouseX = 0, g_mouseY = 0;
}  // namespace

// not built yet: the pointer tables. The last position the window reported is device 0's;
// the other devices stay at the origin.
void IO_MouseMoveEvent(int x, int y)
{
    g_mouseX = x;
    g_mouseY = y;
}
int IO_GetWindowMouseX(int device) { return device == 0 ? g_mouseX : 0; }
int IO_GetWindowMouseY(int device) { return device == 0 ? g_mouseY : 0; }
// not built yet: virtual keys; none is ever shown.
void IO_DrawVirtualKeys() {}
void IO_ClearPendingPointerTable() {}
void IO_CopyPendingPointerTable() {}
int DirectInput_Init() { return -1; }
void DirectInput_CreatePadSlots() {}
void DirectInput_Rescan() {}
void XInput_Update() {}
void Joystick_Poll() {}
void PauseEvent_Register() {}
void Gamepad_SendDiscoveredEvents() {}
int IO_GetKey() { return 0; }
void IO_SetKey(int) {}
int IO_GetLastKey() { return 0; }
void IO_SetLastKey(int) {}
int IO_GetLastChar() { return 0; }
void IO_SetLastChar(int) {}
const char* IO_GetKeyboardString() { return ""; }
void IO_SetKeyboardString(const char*) {}
int IO_GetMouseButton(int) { return 0; }
int IO_GetMouseLastButton(int) { return 0; }
void IO_SetMouseButton(int, int) {}
void IO_SetMouseLastButton(int, int) {}
bool IO_ButtonPressed(int, int) { return false; }
void Gesture_Shutdown() {}
void IO_RegisterBuiltins() {}
void Gamepad_RegisterBuiltins() {}
