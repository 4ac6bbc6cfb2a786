// Display modes and window sizing: answers about the display and the game window, display
// mode changes, and applying the window size and full-screen state the game asked for.
#include <SDL.h>

#include "platform/Console.h"
#include "render/BackendInternal.h"
#include "render/GraphicsHooks.h"
#include "render/WindowState.h"

namespace {

int WindowDisplay() { return g_Device.window != nullptr ? SDL_GetWindowDisplayIndex(g_Device.window) : 0; }

bool CurrentMode(SDL_DisplayMode* mode)
{
    const int display = WindowDisplay();
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, mode) == 0;
}

// The mode the display would take: each value above 0 replaces the current one.
bool WantedMode(int width, int height, int frequency, int bitsPerPixel, SDL_DisplayMode* closest)
{
    SDL_DisplayMode mode;
    if (!CurrentMode(&mode)) return false;
    if (width > 0) mode.w = width;
    if (height > 0) mode.h = height;
    if (frequency > 0) mode.refresh_rate = frequency;
    if (bitsPerPixel > 0) mode.format = bitsPerPixel == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    const int display = WindowDisplay();
    if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &mode, closest) == nullptr) return false;
    // Only an exact match counts as the mode asked for.
    return closest->w == mode.w && closest->h == mode.h && (frequency <= 0 || closest->refresh_rate == frequency) &&
           (bitsPerPixel <= 0 || static_cast<int>(SDL_BYTESPERPIXEL(closest->format)) * 8 == (bitsPerPixel == 24 ? 32 : bitsPerPixel));
}

void SetScreenSize(int width, int height)
{
    if (g_GraphicsLayerHooks.setScreenSize != nullptr) g_GraphicsLayerHooks.setScreenSize(width, height);
}

void PlaceCentred()
{
    SDL_Rect bounds{0, 0, g_Device.displayWidth, g_Device.displayHeight};
    const int display = WindowDisplay();
    SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds);
    const int x = bounds.x + (bounds.w - g_GameWindowState.currentWidth) / 2;
    const int y = bounds.y + (bounds.h - g_GameWindowState.currentHeight) / 2;
    SDL_SetWindowSize(g_Device.window, g_GameWindowState.currentWidth, g_GameWindowState.currentHeight);
    SDL_SetWindowPosition(g_Device.window, x, y);
}

}  // namespace

int GR_D3D_GetDisplayWidth() { return g_Device.displayWidth; }
int GR_D3D_GetDisplayHeight() { return g_Device.displayHeight; }

int GR_D3D_GetDisplayBitDepth()
{
    SDL_DisplayMode mode;
    if (!CurrentMode(&mode)) return -1;
    // 24-bit colour in 32-bit pixels counts as 32 bits, as the display reports it elsewhere.
    return static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8;
}

int GR_D3D_GetDisplayFrequency()
{
    SDL_DisplayMode mode;
    if (!CurrentMode(&mode)) return -1;
    return mode.refresh_rate;
}

bool GR_D3D_ChangeDisplayMode(int width, int height, int frequency, int bitsPerPixel)
{
    SDL_DisplayMode mode;
    if (!WantedMode(width, height, frequency, bitsPerPixel, &mode) || g_Device.window == nullptr) return false;
    return SDL_SetWindowDisplayMode(g_Device.window, &mode) == 0;
}

bool GR_D3D_SetDisplaySize(int width, int height) { return GR_D3D_ChangeDisplayMode(width, height, 0, 0); }
bool GR_D3D_SetDisplayFrequency(int frequency) { return GR_D3D_ChangeDisplayMode(0, 0, frequency, 0); }
bool GR_D3D_SetDisplayBitDepth(int bitsPerPixel) { return GR_D3D_ChangeDisplayMode(0, 0, 0, bitsPerPixel); }

bool GR_D3D_TestDisplayMode(int width, int height, int frequency, int bitsPerPixel)
{
    SDL_DisplayMode mode;
    return WantedMode(width, height, frequency, bitsPerPixel, &mode);
}

int GR_D3D_GetMouseScreenX()
{
    int x = 0, y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_GetGlobalMouseState(&x, &y);
    return x;
}

int GR_D3D_GetMouseScreenY()
{
    int x = 0, y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_GetGlobalMouseState(&x, &y);
    return y;
}

void GR_D3D_SetMouseScreenPos(int x, int y)
{
    if (!g_GameWindowState.hasFocus || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_WarpMouseGlobal(x, y);
}

int GR_D3D_GetWindowWidth() { return g_GameWindowState.clientWidth; }
int GR_D3D_GetWindowHeight() { return g_GameWindowState.clientHeight; }

bool GR_D3D_ResetWindow()
{
    GR_D3D_ResizeWindow();
    return true;
}

void GR_D3D_ResizeWindow()
{
    GameWindowState& w = g_GameWindowState;
    g_FramePacing.vsyncTimingUnavailable = false;
    bool styleChange = false;
    if (!w.fullscreenRequested && w.pendingWindowedWidth != -1) {
        styleChange = true;
        if (w.pendingClientWidth == -1) {
            w.pendingClientWidth = w.pendingWindowedWidth;
            w.pendingClientHeight = w.pendingWindowedHeight;
        }
        w.pendingWindowedWidth = w.pendingWindowedHeight = -1;
    }
    const bool pending = w.pendingClientWidth != -1;
    const int targetW = pending ? w.pendingClientWidth : w.currentWidth;
    const int targetH = pending ? w.pendingClientHeight : w.currentHeight;
    if (targetW == w.currentWidth && targetH == w.currentHeight) w.sizeUnchanged = true;
    bool fullscreenPath = false;
    if (w.fullscreenRequested) {
        w.fullscreenStyled = true;
        SDL_DisplayMode desktop;
        const int display = WindowDisplay();
        if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &desktop) == 0) {
            w.currentWidth = w.clientWidth = desktop.w;
            w.currentHeight = w.clientHeight = desktop.h;
        }
        fullscreenPath = true;
    } else {
        if (styleChange && g_Device.window != nullptr) SDL_SetWindowBordered(g_Device.window, w.borderless ? SDL_FALSE : SDL_TRUE);
        w.fullscreenStyled = false;
        if (!pending && !w.sizeUnchanged) {
            w.clientWidth = w.savedWindowedWidth;
            w.clientHeight = w.savedWindowedHeight;
        }
    }
    int rw = w.savedWindowedWidth, rh = w.savedWindowedHeight;
    if (pending) {
        if (!fullscreenPath) {
            w.currentWidth = w.savedWindowedWidth = rw = w.pendingClientWidth;
            w.currentHeight = w.savedWindowedHeight = rh = w.pendingClientHeight;
        } else {
            w.savedWindowedWidth = w.pendingClientWidth;
            w.savedWindowedHeight = w.pendingClientHeight;
        }
    }
    if (!fullscreenPath) {
        if (!w.sizeUnchanged) {
            w.clientWidth = w.currentWidth = rw;
            w.clientHeight = w.currentHeight = rh;
        }
        GR_D3D_CreateSwapChain(g_Device.window, w.currentWidth, w.currentHeight, g_Device.windowFlags);
        if (!w.sizeUnchanged && g_Device.window != nullptr) {
            DebugConsole->Output("Resizing window...");
            PlaceCentred();
        }
    } else {
        if (!w.sizeUnchanged && g_Device.window != nullptr) DebugConsole->Output("Resizing fullscreen window...");
        GR_D3D_CreateSwapChain(g_Device.window, w.currentWidth, w.currentHeight, g_Device.windowFlags);
    }
    w.sizeUnchanged = false;
    GR_D3D_RecreateRenderSurface();
    SetScreenSize(w.currentWidth, w.currentHeight);
    GR_D3D_Clear(0, 1.0f, 0, 7);
    w.pendingClientWidth = w.pendingClientHeight = -1;
}

void GR_D3D_ApplyWindowRect()
{
    GameWindowState& w = g_GameWindowState;
    if (w.fullscreenRequested || w.pendingClientWidth == -1 || g_Device.window == nullptr) return;
    SDL_SetWindowSize(g_Device.window, w.pendingClientWidth, w.pendingClientHeight);
    SetScreenSize(w.pendingClientWidth, w.pendingClientHeight);
}
