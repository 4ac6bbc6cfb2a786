// Graphics start-up on the game window, the frame, the drawing area, the viewport, the 2D view
// and the cull rectangle.
#pragma once

#include <cstdint>

struct SDL_Window;

// Starts graphics on the window: the device, the default states, the white texture; false
// when the device cannot start (or the display's colour depth is neither 16 nor 32 bits).
bool GR_D3D_Init(SDL_Window* window, int width, int height, uint32_t flags);
// After a window or display change: surfaces freed, the window reset, the targets cleared and
// every state sent again.
bool Graphics_ResetDisplay();
void Graphics_ApplyWindowRect();
// Frees the white texture and every surface, then shuts the back end down.
void Graphics_Shutdown();

// Begins the scene of a frame; false without a device.
bool Start_Frame();
// Ends the scene; with present the frame is shown and paced, else only paced.
bool End_Frame(bool present);
// Microseconds the last present took, less its pacing wait (0 when not presented).
int64_t Graphics_GetPresentTime();

// The drawing area: lowered to the window's client size.
void Graphics_SetScreenSize(int width, int height);
void Graphics_GetScreenSize(int* width, int* height);
void Graphics_SetViewport(int x, int y, int width, int height);
void Graphics_GetViewport(int* x, int* y, int* width, int* height);
// The current 2D view: a room rectangle with an angle in degrees; sets the view area and the
// view and projection matrices.
void Graphics_SetView(float x, float y, float width, float height, float angle);
void Graphics_GetView(float* x, float* y, float* width, float* height, float* angle);
// The same matrices as a view of the area, without changing the current view; culling off.
void Graphics_SetOrthoProjection(float x, float y, float width, float height, float angle);
void Graphics_SetViewArea(float x, float y, float width, float height, float angle);
void Graphics_GetViewArea(int* x1, int* y1, int* x2, int* y2);
bool Set3DMode(bool on);
void Graphics_InvalidateCullRect();

// The view area in the coordinates drawing happens in under the current world matrix.
struct CullRect {
    int minX, minY, maxX, maxY;
};
const CullRect& Graphics_GetCullRect();
// While set, sprite drawing skips its test against the cull rectangle.
extern bool Graphics_CullingDisabled;

// The pixel of the render surface at (x, y); 0 when it cannot be read.
uint32_t Graphics_GetPixel(int x, int y);

// Fills the back end's table of what it asks of this layer (part of Graphics_InstallHooks).
void Graphics_InstallBackendHooks();
