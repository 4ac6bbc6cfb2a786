/*
 * Forwards the graphics layer's requests to the subsystems above it through the function pointers
 * in g_GraphicsServices. Each routine tests its pointer on every call, so a hook may be filled in
 * or reset at run time and the next call follows it. When a pointer is null, queries answer with a
 * fixed default or the window state, setters do nothing, and the two camera setters fall back to
 * Graphics_SetView. Nothing is cached here; the table is the only state this code owns.
 */
#include "gfx/GraphicsServices.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "gfx/GraphicsFrame.h"
#include "platform/HookRegistry.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"

GraphicsServices g_GraphicsServices;

namespace {

// Lists every member of GraphicsServices as required, although the routines below also cope with
// null ones. A member added to the struct needs its own entry here, since nothing derives the list
// from the struct.
const HookTable kGraphicsServices(
    "GraphicsServices",
    {QV_REQUIRED_HOOK(g_GraphicsServices, appSurfaceId), QV_REQUIRED_HOOK(g_GraphicsServices, setAppSurfaceId),
     QV_REQUIRED_HOOK(g_GraphicsServices, appSurfaceSize), QV_REQUIRED_HOOK(g_GraphicsServices, setAppSurfaceSize),
     QV_REQUIRED_HOOK(g_GraphicsServices, requestAppSurfaceSize), QV_REQUIRED_HOOK(g_GraphicsServices, inGuiPass),
     QV_REQUIRED_HOOK(g_GraphicsServices, guiBegin), QV_REQUIRED_HOOK(g_GraphicsServices, activeCamera),
     QV_REQUIRED_HOOK(g_GraphicsServices, setCameraView), QV_REQUIRED_HOOK(g_GraphicsServices, restoreCamera),
     QV_REQUIRED_HOOK(g_GraphicsServices, roomSize), QV_REQUIRED_HOOK(g_GraphicsServices, drawPath),
     QV_REQUIRED_HOOK(g_GraphicsServices, debuggerMessages), QV_REQUIRED_HOOK(g_GraphicsServices, debugMessage),
     QV_REQUIRED_HOOK(g_GraphicsServices, appSurfaceRect), QV_REQUIRED_HOOK(g_GraphicsServices, clientSize),
     QV_REQUIRED_HOOK(g_GraphicsServices, roomToPixel), QV_REQUIRED_HOOK(g_GraphicsServices, setDrawEventEnabled)});

}  // namespace

int32_t Graphics_AppSurfaceId()
{
    if (g_GraphicsServices.appSurfaceId != nullptr) return g_GraphicsServices.appSurfaceId();
    return kNoAppSurface;  // without room drawing there is no application surface
}

void Graphics_SetAppSurfaceId(int32_t id)
{
    if (g_GraphicsServices.setAppSurfaceId != nullptr) g_GraphicsServices.setAppSurfaceId(id);
}

// The fallback writes through both pointers without a test, so neither may be null.
void Graphics_GetAppSurfaceSize(int32_t* width, int32_t* height)
{
    if (g_GraphicsServices.appSurfaceSize != nullptr) {
        g_GraphicsServices.appSurfaceSize(width, height);
        return;
    }
    *width = *height = -1;
}

void Graphics_SetAppSurfaceSize(int32_t width, int32_t height)
{
    if (g_GraphicsServices.setAppSurfaceSize != nullptr) g_GraphicsServices.setAppSurfaceSize(width, height);
}

// Without the hook the request is dropped, not kept for a later installer.
void Graphics_RequestAppSurfaceSize(int32_t width, int32_t height)
{
    if (g_GraphicsServices.requestAppSurfaceSize != nullptr) g_GraphicsServices.requestAppSurfaceSize(width, height);
}

bool Graphics_InGuiPass()
{
    if (g_GraphicsServices.inGuiPass != nullptr) return g_GraphicsServices.inGuiPass();
    return false;  // without room drawing there is no GUI pass
}

void Graphics_BeginGui()
{
    if (g_GraphicsServices.guiBegin != nullptr) g_GraphicsServices.guiBegin();
}

// On the fallback path the state is left unwritten, so callers must look at the result before
// using it.
bool Graphics_GetActiveCamera(CameraViewState* state)
{
    if (g_GraphicsServices.activeCamera != nullptr) return g_GraphicsServices.activeCamera(state);
    return false;  // without the rooms' cameras none is ever active
}

void Graphics_SetActiveCameraView(float x, float y, float width, float height, float angle)
{
    if (g_GraphicsServices.setCameraView != nullptr) {
        g_GraphicsServices.setCameraView(x, y, width, height, angle);
        return;
    }
    // Without cameras the plain 2D view does what the camera's would.
    Graphics_SetView(x, y, width, height, angle);
}

// The fallback uses only the five view values: hadCamera and the saved matrices are ignored,
// because Graphics_SetView sets the matrices itself.
void Graphics_RestoreActiveCamera(const CameraViewState* state, bool hadCamera)
{
    if (g_GraphicsServices.restoreCamera != nullptr) {
        g_GraphicsServices.restoreCamera(state, hadCamera);
        return;
    }
    // Without cameras the plain 2D view comes back instead.
    Graphics_SetView(state->x, state->y, state->width, state->height, state->angle);
}

// A false from the fallback leaves width and height as the caller had them.
bool Graphics_CurrentRoomSize(int32_t* width, int32_t* height)
{
    if (g_GraphicsServices.roomSize != nullptr) return g_GraphicsServices.roomSize(width, height);
    return false;  // without the rooms no room is ever current
}

bool Graphics_DrawPath(int32_t path, float x, float y, bool absolute)
{
    if (g_GraphicsServices.drawPath != nullptr) return g_GraphicsServices.drawPath(path, x, y, absolute);
    return false;  // without the path table there is none to draw
}

void Graphics_DebugMessage(const char* format, ...)
{
    if (!GR_D3D_LayerMode() || g_GraphicsServices.debugMessage == nullptr) return;
    // A missing debuggerMessages hook counts as permission; only one that answers false stops the
    // message.
    if (g_GraphicsServices.debuggerMessages != nullptr && !g_GraphicsServices.debuggerMessages()) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off, and the result is still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_GraphicsServices.debugMessage(4, text);
}

// The fallback's right and bottom are the client size itself, so a 1280 x 720 window gives 0, 0,
// 1280, 720 and the last pixel lies at 1279, 719.
void Graphics_GetAppSurfaceRect(int* left, int* top, int* right, int* bottom)
{
    if (g_GraphicsServices.appSurfaceRect != nullptr) {
        g_GraphicsServices.appSurfaceRect(left, top, right, bottom);
        return;
    }
    // Without the game window the whole drawing area shows the picture.
    *left = *top = 0;
    *right = g_GameWindowState.clientWidth;
    *bottom = g_GameWindowState.clientHeight;
}

void Graphics_GetClientSize(int* width, int* height)
{
    if (g_GraphicsServices.clientSize != nullptr) {
        g_GraphicsServices.clientSize(width, height);
        return;
    }
    *width = g_GameWindowState.clientWidth;
    *height = g_GameWindowState.clientHeight;
}

void Graphics_RoomToPixel(float x, float y, int* pixelX, int* pixelY)
{
    // A hook that returns false falls through as well, and whatever it wrote to the outputs is
    // then overwritten.
    if (g_GraphicsServices.roomToPixel != nullptr && g_GraphicsServices.roomToPixel(x, y, pixelX, pixelY)) return;
    // Outside a drawn view the room lies on the picture unmoved.
    *pixelX = Numeric_TruncToInt32(std::nearbyint(x));
    *pixelY = Numeric_TruncToInt32(std::nearbyint(y));
}

// There is no fallback state: without the hook the switch is lost.
void Graphics_SetDrawEventEnabled(bool on)
{
    if (g_GraphicsServices.setDrawEventEnabled != nullptr) g_GraphicsServices.setDrawEventEnabled(on);
}
