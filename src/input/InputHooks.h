// What the input subsystem asks of the subsystems above it: the game window and its rooms and
// views, the GUI layer, drawing, the object events, data structures and asynchronous events,
// the dialogs, the high-score table and text drawing.
//
// The input library sits below those subsystems, so it reaches them through these
// tables, which they fill when they start; a member left null keeps the default written here,
// which does the least (no room, no view, no instance, nothing drawn, a cancelled dialog).
// The tables stay in the header (the rooms fill two slots without linking the input library);
// InputHooks.cpp registers each slot with the hook list.
#pragma once

#include <cstdint>

class CInstance;

// The game window, its rooms and views, and the GUI layer.
struct InputWindowServices {
    // The game window is the window that has the keyboard focus (XInput pads are read only
    // then). Null: never.
    bool (*isActive)() = nullptr;
    // The window-visible flag that window_get_visible reports; the mouse phase runs only while
    // it is set. Null: visible.
    bool (*isVisible)() = nullptr;
    // The game header's 64-bit usage-flags word (all bits for headers that predate it).
    uint64_t (*usageFlags)() = nullptr;
    // The client size of the window (null: 0 x 0).
    void (*clientSize)(int* width, int* height) = nullptr;
    // The room position of a device's mouse (Window_MouseRoomX, Y). Null: its window position.
    void (*mouseRoom)(int device, int* roomX, int* roomY) = nullptr;
    // The room position of a window position: through the top-most visible view, or through one
    // view. Null: the window position itself.
    void (*windowToRoom)(int windowX, int windowY, int* roomX, int* roomY) = nullptr;
    void (*windowToRoomInView)(int view, int windowX, int windowY, int* roomX, int* roomY) = nullptr;
    // The view under a window position, -1 when none (null: -1).
    int (*viewAtPoint)(int windowX, int windowY) = nullptr;
    // The window-to-GUI matrix (4x4 floats: gx = m0*x + m4*y + m12, gy = m1*x + m5*y + m13);
    // false (and null) for the identity.
    bool (*windowToGuiMatrix)(float matrix[16]) = nullptr;
    // The GUI size that display_set_gui_size set; false (and null) when none is set.
    bool (*guiSize)(int* width, int* height) = nullptr;
    // The window rectangle the application surface is shown in (null: the whole client area).
    void (*appSurfaceRect)(int* left, int* top, int* right, int* bottom) = nullptr;
    // The screen's pixels per inch (null: the display's, or 96 when it does not say).
    void (*displayDpi)(float* x, float* y) = nullptr;
    // The debug-overlay drawing block and untextured triangles in window coordinates (x, y
    // pairs), in one colour at one depth. Null: nothing is drawn.
    void (*overlayBegin)() = nullptr;
    void (*overlayEnd)() = nullptr;
    void (*drawTriangles)(const float* xy, int vertexCount, uint32_t colour, float depth) = nullptr;
};
inline InputWindowServices g_InputWindow;

// GUI-layer coordinates of a window position through the window-to-GUI matrix, in floats.
void IO_WindowToGui(float x, float y, float* gx, float* gy);

// The object subsystem's side of the input events: the per-event object lists, each object's
// own instance list in creation order, the event itself and the point test.
struct InputEventServices {
    // The object indices whose event map holds (type, sub-type), with their count; null (and
    // count 0) when none.
    const int32_t* (*eventObjects)(int32_t type, int32_t subType, int32_t* count) = nullptr;
    // The first node of the object's own instance list, null for none (and for no object);
    // the node after a node; the instance of a node.
    const void* (*firstInstanceNode)(int32_t objectIndex) = nullptr;
    const void* (*nextInstanceNode)(const void* node) = nullptr;
    CInstance* (*nodeInstance)(const void* node) = nullptr;
    // Event_Perform: the event of self's object on self with other; a script exception is
    // reported there and not propagated.
    void (*perform)(CInstance* self, CInstance* other, int32_t type, int32_t subType) = nullptr;
    // CInstance::CollidePoint: the room point inside the instance (precise: its mask).
    bool (*collidePoint)(CInstance* instance, float x, float y, bool precise) = nullptr;
    // The instance's object has the event (own or inherited).
    bool (*hasEvent)(CInstance* instance, int32_t type, int32_t subType) = nullptr;
    // The built-in variable event_data (the ds_map of the event being performed; -1 none).
    void (*setEventData)(int32_t mapId) = nullptr;
};
inline InputEventServices g_InputEvents;

// Data structures, the asynchronous request list and the dialogs.
struct InputDataServices {
    // DsMap_CreateWithPairs: keys[i] -> strings[i] when not null, else -> reals[i]; the map id,
    // -1 when none can be made (and null).
    int32_t (*createMap)(int count, const char* const* keys, const double* reals, const char* const* strings) = nullptr;
    // Destroys a map made for an event (under the data-structure lock).
    void (*destroyMap)(int32_t mapId) = nullptr;
    // Async_PostMapEvent: the map handed to the scripts as asynchronous event N; the map is
    // destroyed after the event. Null: the map is destroyed at once.
    void (*postMapEvent)(int32_t mapId, int32_t eventNumber) = nullptr;
    // A whole file of the save area, else of the game bundle, in a block from the memory
    // manager (one zero byte after it); null when neither has it (and null).
    uint8_t* (*readSaveOrBundleFile)(const char* name, int64_t* size) = nullptr;
    // Paths chosen in the file dialogs that the file sandbox then lets the game read or write.
    void (*allowRead)(const char* path) = nullptr;
    void (*allowWrite)(const char* path) = nullptr;
    // The modal dialogs: the input dialog (true for OK with the entered text in a new block of
    // the memory manager) and the question (1 Yes, 0 No, -1 when none could be shown). Null:
    // cancelled.
    bool (*inputQuery)(const char* caption, const char* prompt, const char* defaultText, char** answer) = nullptr;
    int (*question)(const char* caption, const char* text) = nullptr;
    // The asynchronous dialogs: the request id. Null: -1, nothing started.
    int32_t (*messageAsync)(const char* caption, const char* text) = nullptr;
    int32_t (*questionAsync)(const char* caption, const char* text) = nullptr;
    int32_t (*inputAsync)(const char* caption, const char* prompt, const char* defaultText) = nullptr;
    int32_t (*loginAsync)(const char* user, const char* password) = nullptr;
    // The file dialogs (filter, file name, start folder, caption): the chosen path (memory
    // manager) or null. Null: cancelled.
    char* (*saveFileDialog)(const char* filter, const char* name, const char* folder, const char* caption) = nullptr;
    char* (*openFileDialog)(const char* filter, const char* name, const char* folder, const char* caption) = nullptr;
    // While a remote debugger is connected: its thread serves it while a modal dialog blocks,
    // and a message is added to its list.
    void (*dialogOpening)() = nullptr;
    void (*dialogClosed)() = nullptr;
    void (*debuggerMessage)(const char* text, int32_t category) = nullptr;
    // The game header disables the debugger.
    bool (*debuggerDisabled)() = nullptr;
};
inline InputDataServices g_InputData;

// The high-score table (places 1 to 10) and text drawing with the current font and colour.
struct InputGameServices {
    void (*highscoreAdd)(const char* name, int32_t score) = nullptr;
    void (*highscoreClear)() = nullptr;
    const char* (*highscoreName)(int32_t place) = nullptr;
    int32_t (*highscoreValue)(int32_t place) = nullptr;
    void (*drawText)(float x, float y, const char* text) = nullptr;
    float (*textWidth)(const char* text) = nullptr;
};
inline InputGameServices g_InputGame;

// Every default back (tests).
inline void InputHooks_Reset()
{
    g_InputWindow = InputWindowServices{};
    g_InputEvents = InputEventServices{};
    g_InputData = InputDataServices{};
    g_InputGame = InputGameServices{};
}
