// The game window over SDL: its creation from the header's size and flags, the window
// procedure that turns window and input events into reports for the input subsystem, and the
// routines behind the window built-ins (caption, colour, cursor, full screen, size and
// position, the mouse in window and room coordinates).
//
// Size changes are never applied here: they are recorded in g_GameWindowState with the
// display-reset countdown of g_FramePacing, and the main loop has the back end apply them.
#pragma once

#include <cstdint>
#include <vector>

union SDL_Event;
struct SDL_Window;

// ---- the window ----

// What the window asks of the desktop before it exists, replaceable for tests. Null members
// keep the real ones.
struct WindowServices {
    // The size of the screen the window is fitted to; false when it cannot be read (the
    // window is then not fitted).
    bool (*screenSize)(int* width, int* height) = nullptr;
    // The height a bordered window's frame adds to its client area: the caption bar and the
    // top and bottom sizing borders.
    int (*frameHeight)() = nullptr;
};
void Window_SetServices(const WindowServices* services);  // null: the real ones

// Creates the game window with the header's size (fitted to the screen), hidden: the back end
// shows it with its first frame. On failure logs "Failed to create mainwindow" and start-up
// goes on without a window.
void Window_Create(int width, int height);
// Destroys the window when it exists and forgets it.
void Window_Destroy();
bool Window_Exists();
// Whether the window has no display to be seen on although the user asked for none of the
// windowless video drivers: video did not start, or SDL fell back to its offscreen or dummy
// driver because the environment names no display. A run that chose a driver itself
// (SDL_VIDEODRIVER) is never without one.
bool Window_NoDisplay();
// The SDL window, or null before creation and after shut-down.
SDL_Window* Window_GetHandle();
// Gives the window the keyboard focus.
void Window_SetFocus();
// Shows the window and brings it in front of the others (the debugger pausing or resuming).
void Window_BringToFront();

// One event of the message pump that is not the quit message: the game window's own events
// and the input events go to the window procedure.
void Window_HandleEvent(const SDL_Event* event);
// The window procedure.
void Window_Proc(const SDL_Event* event);

// The header's window size, read by room drawing and the debug overlay.
int Window_GetBaseWidth();
int Window_GetBaseHeight();
// The window's outer size: the client size and the frame the desktop puts round it.
int Window_GetOuterWidth();
int Window_GetOuterHeight();
// Mouse buttons held over the window (the mouse is captured while above 0).
int Window_GetMouseCaptureCount();

// ---- caption, colour, cursor ----

// Keeps an owned copy of the caption (empty for null) and sets it on the window. Not forced,
// an unchanged caption is left alone and the caption also titles the message boxes.
void Window_SetCaption(const char* caption, bool force);
const char* Window_GetCaption();
// The window colour (0xBBGGRR): stored with alpha 0xFF, only the low 24 bits of the value
// kept; opaque black until the options chunk or a script sets it. The getter answers the low
// 24 bits.
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
// Cursor values 0 and -1 to -22 pick a cursor of the table (-1 and -5 none); any other value
// is only stored. window_get_cursor answers the value last given.
void Window_SetCursor(int32_t value);
int32_t Window_GetCursor();
// The cursor table entry the window shows (0 arrow, 1 none, 2 cross, ... 14 size-all).
int Window_GetCursorEntry();

// ---- full screen, size and position ----

// Nothing when unchanged; the switch happens 10 frames later. Entering full screen keeps the
// window's size to come back to.
void Window_SetFullscreen(bool on);
bool Window_GetFullscreen();
// The client area's size (0 without a window) and its top-left corner on the desktop.
int Window_GetClientWidth();
int Window_GetClientHeight();
int Window_GetClientX();
int Window_GetClientY();
// Moves the window so that its client area starts at (x, y); nothing in full screen.
void Window_SetPosition(int x, int y);
// Records a new client size for the main loop (both at least 1); the countdown starts only
// when the size differs and the window is not full screen.
void Window_SetSize(int width, int height);
void Window_SetRectangle(int x, int y, int width, int height);
// Centres the window on its display; nothing in full screen.
void Window_Center();
// Size limits of the client area; each is used only when above 0 (-1: no limit).
void Window_SetMinWidth(int32_t value);
void Window_SetMaxWidth(int32_t value);
void Window_SetMinHeight(int32_t value);
void Window_SetMaxHeight(int32_t value);
// Moves the mouse to the client point, only while the window has the focus.
void Window_SetMouse(int x, int y);
// The window-visible flag: set from the start on this platform.
bool Window_GetVisible();

// ---- the application surface and views in window coordinates ----

// The rectangle of the client area in which the application surface is shown: letterboxed
// to the base size's aspect while the surface is in use and its aspect is kept, else the
// whole client area.
void Window_GetAppSurfaceRect(int* left, int* top, int* right, int* bottom);

// The views drawn in the current frame, one record per view slot, filled by room drawing.
constexpr int kDrawnViewSlots = 32;
struct DrawnView {
    bool active = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;  // in the room
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;  // in the window
    float angle = 0;  // degrees
    int32_t surface = -1;
    int32_t camera = -1;
};
// Slots outside 0-31 are ignored.
void Window_SetDrawnView(int slot, const float view[4], const float port[4], float angle, int32_t surface, int32_t camera);
void Window_ClearDrawnView(int slot);
const DrawnView* Window_GetDrawnView(int slot);  // null outside 0-31
int Window_GetDrawnViewCount();

// A window position in the room through one drawn view; the outputs keep their values for a
// view that was not drawn or has an empty port.
void Window_MouseToRoomInView(int view, int windowX, int windowY, int* roomX, int* roomY);
// A window position in the room through the top-most drawn view that holds it (the last
// view tried when none does); without views, scaled to the room (or unscaled without a room).
void Window_MouseToRoom(int windowX, int windowY, int* roomX, int* roomY);
// The slot of the view that holds the window position; -1 when none or without a room.
int Window_ViewAtPoint(int windowX, int windowY);
// A room position as a pixel of the game's picture through one drawn view; false (outputs
// unchanged) for a view that was not drawn or has an empty view rectangle.
bool Window_RoomToWindowInView(int view, float roomX, float roomY, int* pixelX, int* pixelY);
// The mouse of device 0-9 (0 for another) in the room while a room is current, else in the
// window.
int Window_MouseRoomX(int device);
int Window_MouseRoomY(int device);
// The device-0 mouse through one view (0 when the view was not drawn).
int Window_ViewMouseX(int view);
int Window_ViewMouseY(int view);

// For each display: the part of the rectangle that lies on it (zeros when none) and its
// desktop rectangle, 8 values; answers the number of displays (0 when they cannot be read).
int Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>* values);

// The window built-ins (part of the "Graphic.." group).
void Window_RegisterBuiltins();
