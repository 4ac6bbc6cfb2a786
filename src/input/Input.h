// Keyboard, mouse, gamepads, gestures and input recording as the window, the main loop, the
// frame step and the built-in variables use them.
//
// The state exists twice: the window's reports write the pending copy whenever messages are
// pumped, and IO_StartStep, first in every frame step, moves it into the live copy that scripts
// and the input events read (or reads the step's live state from a playback file).
#pragma once

#include <cstdint>

class IniFile;
class DataReader;

// "-nodirectinput": no enumeration of the older game-controller interface.
extern bool DirectInput_Disabled;

// "-record file" / "-playback file" (one file name, the later option wins); both off at every
// parse of the command line. Read by IO_Init.
void IO_SetRecordPlayback(bool record, bool playback, const char* file);

// Start-up ("IO Init"): the state cleared, the key map reset, the record or playback file
// opened, the virtual keys set up. The end of the main loop: gamepads closed, the file closed.
void IO_Init();
void IO_Shutdown();
// First in every frame step: the one-step flags cleared, then the step's live state from the
// window, the gamepads and the virtual keys (or from the playback file), and, when recording,
// written to the file.
void IO_StartStep();
// Pending into live (IO_StartStep's own step).
void IO_Update();

// Clearing, live and pending: keyboard_string, the keyboard and device 0 of the mouse; the
// keyboard alone; one mouse device; one key; one button of a device.
void IO_Clear();
void IO_ClearKeyboard();
void IO_ClearMouse(int device);
void IO_ClearKey(int key);
void IO_ClearMouseButton(int button, int device);

// The live state; keys 0-255, buttons 1-3, devices 0-9 (others answer false or 0).
bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
bool IO_ButtonDown(int button, int device);
bool IO_ButtonPressed(int button, int device);
bool IO_ButtonReleased(int button, int device);
bool IO_WheelUp(int device);
bool IO_WheelDown(int device);

// Keyboard and mouse state read and written by the built-in variables.
int IO_GetKey();
void IO_SetKey(int key);  // 0-255, this step only
int IO_GetLastKey();
void IO_SetLastKey(int key);
int IO_GetLastChar();
void IO_SetLastChar(int character);
// keyboard_string as UTF-8; the text stays valid until the next call.
const char* IO_GetKeyboardString();
// At most 1024 characters are kept; null empties the string.
void IO_SetKeyboardString(const char* text);
int IO_GetMouseButton(int device);
int IO_GetMouseLastButton(int device);
void IO_SetMouseButton(int button, int device);      // 1-3 only
void IO_SetMouseLastButton(int button, int device);  // 1-3 only

// The keyboard map: window key codes 0-255 are looked up here before they index the key state.
int IO_MapKey(int key);
void IO_SetKeyMap(int key, int value);
void IO_ResetKeyMap();

// Window reports into the pending state. The modifier bits (1 Shift, 2 Alt, 4 Control) are
// the window's and are not kept.
void IO_KeyDownEvent(int key, int modifiers, bool repeat);
void IO_KeyUpEvent(int key, int modifiers);
void IO_CharEvent(uint32_t unit);  // one UTF-16 code unit
void IO_MouseDownEvent(int button, int x, int y);
void IO_MouseUpEvent(int button, int x, int y);
void IO_WheelDownEvent();
void IO_WheelUpEvent();
void IO_MouseMoveEvent(int x, int y);
// The window position of a device's mouse (0 to 9; 0 for others).
int IO_GetWindowMouseX(int device);
int IO_GetWindowMouseY(int device);

// The pending pointer (touch and mouse) table: cleared at initialisation, copied into the
// live table once per frame by the main loop.
void IO_ClearPendingPointerTable();
void IO_CopyPendingPointerTable();

// Virtual keys: read from "options.ini" while the game loads (applied by IO_Init when read
// before it), drawn after each frame step, cleared when a room ends, saved with a game.
void IO_ReadVirtualButtons(const IniFile* ini);
void IO_DrawVirtualKeys();
void VirtualKey_ClearAll();
// The game-save section: the bytes written (call with a null block to learn the size), and
// the section read back (false for another version or a damaged section).
int64_t IO_SaveVirtualKeys(uint8_t* out, int64_t capacity);
bool IO_LoadVirtualKeys(DataReader& reader);

// Gamepads, as the window and the main loop reach them.
void DirectInput_CreatePadSlots();
int DirectInput_Init();  // -1 when off by "-nodirectinput" or unusable
void DirectInput_Rescan();
void XInput_Update();
void Joystick_Poll();
void Gamepad_SendDiscoveredEvents();

// The platform services' pause event: the window reports a deactivation here.
void PauseEvent_Register();
// Set by PauseEvent_Register (a deactivation); the platform services' frame step clears it.
inline bool g_PauseEventPending = false;

// The input phases of the frame step (phase 5, after the alarms): keyboard, joystick and
// mouse events (the mouse phase begins with the touch gestures).
void IO_KeyboardEvents();
void IO_JoystickEvents();
void HandleMouse();

// Shut-down of touch gestures.
void Gesture_Shutdown();

// The interaction built-ins (with the gesture settings) and the gamepad built-ins.
void IO_RegisterBuiltins();
void Gamepad_RegisterBuiltins();
