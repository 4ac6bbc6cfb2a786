// What the graphics layer asks of the subsystems above it: room drawing's application surface,
// its GUI pass and the active camera, the current room, paths, the debugger's message list, the
// game window and the frame step's draw switch.
//
// The graphics library sits below all of them, so it reaches them through g_GraphicsServices,
// which their installers fill at start-up (the rooms' Room_InstallHooks, the objects' for paths,
// the game's for the debugger, the window and the frame step); a member left null keeps the
// default of the routine below that calls it, which does the least (the graphics layer's own
// tests).
#pragma once

#include <cstdint>

#include "platform/Console.h"
#include "platform/Matrix.h"

// The active camera's view as the surface stack saves and restores it.
struct CameraViewState {
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
    Matrix view{};
    Matrix projection{};
};

struct GraphicsServices {
    // ---- room drawing's application surface ----
    int32_t (*appSurfaceId)() = nullptr;
    void (*setAppSurfaceId)(int32_t id) = nullptr;
    void (*appSurfaceSize)(int32_t* width, int32_t* height) = nullptr;
    void (*setAppSurfaceSize)(int32_t width, int32_t height) = nullptr;
    // surface_resize of the application surface: room drawing resizes it before it next draws.
    void (*requestAppSurfaceSize)(int32_t width, int32_t height) = nullptr;

    // ---- room drawing's GUI pass and the active camera (layer mode) ----
    bool (*inGuiPass)() = nullptr;
    void (*guiBegin)() = nullptr;
    // The active camera's view values and matrices; false when no camera is active.
    bool (*activeCamera)(CameraViewState* state) = nullptr;
    // The active camera set to the 2D view of a rectangle, and applied.
    void (*setCameraView)(float x, float y, float width, float height, float angle) = nullptr;
    // The active camera gets the saved view values (and, with hadCamera, its saved matrices),
    // applied.
    void (*restoreCamera)(const CameraViewState* state, bool hadCamera) = nullptr;

    // ---- the current room and paths ----
    // The current room's size; false between rooms.
    bool (*roomSize)(int32_t* width, int32_t* height) = nullptr;
    // Draws the path as a line strip in the draw colour; false when there is no such path.
    bool (*drawPath)(int32_t path, float x, float y, bool absolute) = nullptr;

    // ---- the debugger ----
    // False when the game header keeps messages from the debugger.
    bool (*debuggerMessages)() = nullptr;
    void (*debugMessage)(int category, const char* text) = nullptr;

    // ---- the game window and the frame step ----
    // The rectangle of the window in which the application surface is shown.
    void (*appSurfaceRect)(int* left, int* top, int* right, int* bottom) = nullptr;
    void (*clientSize)(int* width, int* height) = nullptr;
    // A room position as a pixel of the game's picture, through the view being drawn.
    bool (*roomToPixel)(float x, float y, int* pixelX, int* pixelY) = nullptr;
    // draw_enable_drawevent: whether the frame step draws the room.
    void (*setDrawEventEnabled)(bool on) = nullptr;
};
extern GraphicsServices g_GraphicsServices;

inline void GraphicsServices_Reset() { g_GraphicsServices = GraphicsServices{}; }

// ---- the calls, each with its default ----

// The id that stands for no application surface (never a surface id).
constexpr int32_t kNoAppSurface = static_cast<int32_t>(0xFEEEDEADu);

int32_t Graphics_AppSurfaceId();
void Graphics_SetAppSurfaceId(int32_t id);
// -1 x -1 while there is none.
void Graphics_GetAppSurfaceSize(int32_t* width, int32_t* height);
void Graphics_SetAppSurfaceSize(int32_t width, int32_t height);
void Graphics_RequestAppSurfaceSize(int32_t width, int32_t height);
bool Graphics_InGuiPass();
void Graphics_BeginGui();
bool Graphics_GetActiveCamera(CameraViewState* state);
// Without cameras the 2D view of Graphics_SetView stands in for the camera's.
void Graphics_SetActiveCameraView(float x, float y, float width, float height, float angle);
void Graphics_RestoreActiveCamera(const CameraViewState* state, bool hadCamera);
bool Graphics_CurrentRoomSize(int32_t* width, int32_t* height);
bool Graphics_DrawPath(int32_t path, float x, float y, bool absolute);
// Category 4 (graphics) messages about surfaces: sent only in layer mode and when the header
// lets the debugger have them.
void Graphics_DebugMessage(const char* format, ...) QV_PRINTF(1, 2);
void Graphics_GetAppSurfaceRect(int* left, int* top, int* right, int* bottom);
void Graphics_GetClientSize(int* width, int* height);
void Graphics_RoomToPixel(float x, float y, int* pixelX, int* pixelY);
void Graphics_SetDrawEventEnabled(bool on);
