// Virtual keys: on-screen rectangles that act as a keyboard key or a mouse button while a
// pointer is down on them.
#pragma once

#include <cstdint>

constexpr int kVirtualKeyCount = 128;
constexpr uint16_t kVirtualKeyActive = 1;
constexpr uint16_t kVirtualKeyShown = 2;
constexpr int32_t kVirtualKeySaveVersion = 852;

struct VirtualKey {
    uint16_t flags;  // kVirtualKeyActive, kVirtualKeyShown
    int16_t id;      // its index in the table; scripts see id + 1
    int32_t x1, y1;  // GUI-layer corner
    int32_t x2, y2;  // x1 + width, y1 + height (exclusive)
    int32_t width, height;
    int32_t u, v;    // kept and saved, not drawn
    int32_t key;     // 1-255; 0: drives a mouse button
    int32_t button;  // 1-3 of device 0 when key is 0
};

// The table exists from IO_Init to IO_Shutdown; a read of "options.ini" that came before it
// is applied when it is made.
void VirtualKey_InitTable();
void VirtualKey_FreeTable();
// The records in the table (0 before IO_Init).
int VirtualKey_Count();
// The record of an index, null outside the table.
VirtualKey* VirtualKey_Get(int index);
// The first record not in use, or null.
VirtualKey* VirtualKey_FindFree();
void VirtualKey_Delete(int index);

// The step's hit test of the live pointers against the keys (after IO_Update).
void IO_VirtualKeysUpdate();
