// Keyboard, mouse, gamepads, gestures and input recording as the window, the main loop and
// the frame step use them.
#pragma once

#include <cstdint>

class IniFile;

// "-nodirectinput": no enumeration of the older game-controller interface.
extern bool DirectInput_Disabled;

// "-record file" / "-playback file" (one file name, the later option wins); both off at every
// parse of the command line. Read by IO_Init.
void IO_SetRecordPlayback(bool record, bool playback, const char* file);

// Start-up ("IO Init"), game end (closes the record or playback file, releases the state).
void IO_Init();
void IO_End();
// The per-step update; clearing keyboard and mouse state.
void IO_StartStep();
void IO_Clear();
void IO_ClearKeyboard();
void IO_ClearMouse(int device);
// Reads the virtual keys of "options.ini".
void IO_LoadVirtualKeys(const IniFile* ini);

// Window reports into the pending state.
void IO_KeyDownEvent(int key, int modifiers, bool repeat);
void IO_KeyUpEvent(int key, int modifiers);
void IO_CharEvent(uint32_t character);
void IO_MouseDownEvent(int button, int x, int y);
void IO_MouseUpEvent(int button, int x, int y);
void IO_WheelDownEvent();
void IO_WheelUpEvent();
// The pending window position of the mouse (device 0), and the raw window position of a
// device's mouse (0 to 9).
void IO_MouseMoveEvent(int x, int y);
int IO_GetWindowMouseX(int device);
int IO_GetWindowMouseY(int device);
// Draws the virtual keys that are set to be shown (after each frame step).
void IO_DrawVirtualKeys();

// The pending pointer (touch and mouse) table: cleared at initialisation, copied into the
// live table once per frame by the process entry.
void IO_ClearPendingPointerTable();
void IO_CopyPendingPointerTable();

// Gamepads.
int DirectInput_Init();  // -1 when off by "-nodirectinput"
void DirectInput_CreatePadSlots();
void DirectInput_Rescan();
void XInput_Update();
void Joystick_Poll();
void PauseEvent_Register();
void Gamepad_SendDiscoveredEvents();

// Keyboard and mouse state read and written by the built-in variables.
int IO_GetKey();
void IO_SetKey(int key);
int IO_GetLastKey();
void IO_SetLastKey(int key);
int IO_GetLastChar();
void IO_SetLastChar(int character);
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* text);
int IO_GetMouseButton(int device);
int IO_GetMouseLastButton(int device);
void IO_SetMouseButton(int button, int device);
void IO_SetMouseLastButton(int button, int device);
bool IO_ButtonPressed(int button, int device);

// Shut-down of touch gestures.
void Gesture_Shutdown();

// The interaction and gamepad built-ins.
void IO_RegisterBuiltins();
void Gamepad_RegisterBuiltins();
