// The keyboard and mouse state of the input subsystem, shared by its modules: the live copy
// that a frame step reads, the pending copy the window writes between steps, the keyboard map,
// the per-device mouse positions and the pointer tables. All of it is fixed arrays on the main
// thread.
#pragma once

#include <cstdint>

constexpr int kKeyCount = 256;
constexpr int kMouseDevices = 10;
constexpr int kMouseButtons = 3;
// keyboard_string: 1024 code units and the terminating 0 slot.
constexpr int kKeyboardStringSlots = 1025;
// Typed units after which the pending string restarts.
constexpr int kKeyboardStringTypedLimit = 1023;
constexpr int kPointerCount = 128;
constexpr uint32_t kPointerDown = 0x80000000u;

struct KeyboardState {
    int32_t keyboard_lastchar = 0;
    int32_t keyboard_string[kKeyboardStringSlots] = {};
    int32_t keyboard_lastkey = 0;
    int32_t keyboard_key = 0;
    uint8_t held[kKeyCount] = {};
    uint8_t pressed[kKeyCount] = {};
    uint8_t released[kKeyCount] = {};
};

// Ten devices; button bytes are device-major (device * 3 + button - 1).
struct MouseState {
    int32_t mouse_lastbutton[kMouseDevices] = {};
    int32_t mouse_button[kMouseDevices] = {};
    uint8_t held[kMouseDevices * kMouseButtons] = {};
    uint8_t released[kMouseDevices * kMouseButtons] = {};
    uint8_t pressed[kMouseDevices * kMouseButtons] = {};
    uint8_t wheelUp[kMouseDevices] = {};
    uint8_t wheelDown[kMouseDevices] = {};
};

// What the window writes for device 0 between steps.
struct PendingMouse {
    int32_t mouse_lastbutton = 0;
    int32_t mouse_button = 0;
    uint8_t held[kMouseButtons] = {};
    uint8_t released[kMouseButtons] = {};
    uint8_t pressed[kMouseButtons] = {};
    uint8_t wheelUp = 0;
    uint8_t wheelDown = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// One pointer: flags (bit 31 while down), window position and two words kept 0 here.
struct PointerState {
    uint32_t flags;
    int32_t x;
    int32_t y;
    int32_t reserved[2];
};

struct InputState {
    KeyboardState live;
    KeyboardState pending;
    int32_t previousKey = 0;           // the pending keyboard_key before the latest key-down
    int32_t KeyboardStringLength = 0;  // units appended to the pending string (shared)
    MouseState mouse;
    PendingMouse pendingMouse;
    int32_t mouseX[kMouseDevices] = {};  // per-device window position
    int32_t mouseY[kMouseDevices] = {};
    int32_t cursorScreenX = 0, cursorScreenY = 0;
    int32_t recordX = 0, recordY = 0;  // device 0's position as the frame record stores it
    PointerState pendingPointers[kPointerCount] = {};
    PointerState livePointers[kPointerCount] = {};
    bool seedPending = true;  // the first IO_Update copies live into pending first
};

extern InputState g_Input;

// The keyboard map: a window key code 0-255 is looked up here before it indexes the key state.
extern int32_t IO_KeyboardMap[kKeyCount];

inline bool IO_ValidKey(int key) { return key >= 0 && key < kKeyCount; }
inline bool IO_ValidButton(int button) { return button >= 1 && button <= kMouseButtons; }
inline bool IO_ValidDevice(int device) { return device >= 0 && device < kMouseDevices; }
inline int IO_ButtonSlot(int button, int device) { return device * kMouseButtons + button - 1; }

// Playing back a recording: the live state comes from the file, not from the window.
bool IO_IsPlayingBack();
