// The system's key codes (the virtual-key codes that scripts use) of SDL's keys, and the
// system's own view of which keys are down now.
#pragma once

#include <cstdint>

// The key code of a key: letters follow the keyboard layout (the key's SDL key symbol), every
// other key its place on the keyboard (its scancode). 0 for a key without a code.
int IO_KeyCodeOf(int32_t sdlKeySymbol, int sdlScancode);
// The left or right code (162-165) that Control and Alt are also reported with; 0 for others.
int IO_SideKeyCodeOf(int sdlScancode);

// True when the system reports the key down now, independent of the step's state (pumping
// SDL's events first). Codes 160 to 165 name the left and right Shift, Control and Alt.
bool IO_SystemKeyDown(int key);

// Tests put their own answer in place of the system's; null puts the system's back.
using SystemKeyQuery = bool (*)(int key);
void IO_SetSystemKeyQuery(SystemKeyQuery query);
