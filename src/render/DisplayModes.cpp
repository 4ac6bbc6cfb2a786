// Display modes and window sizing: answers about the display and the game window, display
// mode changes, the mouse on the desktop, and applying the window size and full-screen state
// the game asked for.
#include <SDL.h>

#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "render/BackendInternal.h"
#include "render/DeviceHooks.h"
#include "render/DeviceInternal.h"
#include "render/GraphicsHooks.h"
#include "render/WindowState.h"

namespace {

// A display mode was chosen for the game window through the display-mode routines: in full
// screen the window takes the display into that mode instead of covering the desktop as it is.
bool g_modeChosen = false;

bool VideoReady() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// Bits per pixel as the display reports them: 24-bit colour in 32-bit pixels counts as 32.
int BitsOf(uint32_t format) { return static_cast<int>(SDL_BYTESPERPIXEL(format)) * 8; }

uint32_t FormatOfBits(int bits)
{
    switch (bits) {
    case 8: return SDL_PIXELFORMAT_INDEX8;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_RGB24;
    case 32: return SDL_PIXELFORMAT_RGB888;
    default: return SDL_PIXELFORMAT_UNKNOWN;
    }
}

bool RealCurrentMode(DisplayModeRequest* mode)
{
    SDL_DisplayMode current;
    if (!VideoReady() || SDL_GetCurrentDisplayMode(Display_WindowDisplay(), &current) != 0) return false;
    mode->fields = kModeWidth | kModeHeight | kModeFrequency | kModeBitsPerPixel;
    mode->width = current.w;
    mode->height = current.h;
    mode->frequency = current.refresh_rate;
    mode->bitsPerPixel = BitsOf(current.format);
    return true;
}

// The display's own mode closest to the request; only an exact match counts as the mode asked
// for. A request without fields asks for the current mode, which changes nothing.
bool RealChangeMode(const DisplayModeRequest* request, bool test)
{
    const int display = Display_WindowDisplay();
    SDL_DisplayMode wanted;
    if (!VideoReady() || SDL_GetCurrentDisplayMode(display, &wanted) != 0) return false;
    if (request->fields == 0) return true;
    if ((request->fields & kModeWidth) != 0) wanted.w = request->width;
    if ((request->fields & kModeHeight) != 0) wanted.h = request->height;
    if ((request->fields & kModeFrequency) != 0) wanted.refresh_rate = request->frequency;
    if ((request->fields & kModeBitsPerPixel) != 0) wanted.format = FormatOfBits(request->bitsPerPixel);
    SDL_DisplayMode closest;
    if (SDL_GetClosestDisplayMode(display, &wanted, &closest) == nullptr) return false;
    if (closest.w != wanted.w || closest.h != wanted.h) return false;
    if ((request->fields & kModeFrequency) != 0 && closest.refresh_rate != request->frequency) return false;
    if ((request->fields & kModeBitsPerPixel) != 0 && BitsOf(closest.format) != request->bitsPerPixel) return false;
    if (test) return true;
    SDL_Window* window = g_Device.window;
    if (window == nullptr || SDL_SetWindowDisplayMode(window, &closest) != 0) return false;
    g_modeChosen = true;
    // A window in full screen takes the mode at once; a windowed one when it goes full screen.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) return Display_SetFullscreen(window, true);
    return true;
}

void RealGlobalMouse(int* x, int* y)
{
    if (VideoReady()) SDL_GetGlobalMouseState(x, y);
}

void RealWarpMouse(int x, int y)
{
    if (VideoReady()) SDL_WarpMouseGlobal(x, y);
}

const DisplayServices kRealDisplay{RealCurrentMode, RealChangeMode, RealGlobalMouse, RealWarpMouse};
DisplayServices g_display = kRealDisplay;

constexpr const char* kDisplaySeam = "a test seam: the display's own modes and the desktop mouse serve by default";
const HookTable kDisplayServices("DisplayServices",
                                 {HookSlot{"currentMode", [] { return g_display.currentMode != RealCurrentMode; }, kDisplaySeam},
                                  HookSlot{"changeMode", [] { return g_display.changeMode != RealChangeMode; }, kDisplaySeam},
                                  HookSlot{"globalMouse", [] { return g_display.globalMouse != RealGlobalMouse; }, kDisplaySeam},
                                  HookSlot{"warpMouse", [] { return g_display.warpMouse != RealWarpMouse; }, kDisplaySeam}});

// Each value above 0 is asked for; the others stay as they are.
bool ChangeMode(int width, int height, int frequency, int bitsPerPixel, bool test)
{
    DisplayModeRequest request;
    if (width > 0) {
        request.fields |= kModeWidth;
        request.width = width;
    }
    if (height > 0) {
        request.fields |= kModeHeight;
        request.height = height;
    }
    if (frequency > 0) {
        request.fields |= kModeFrequency;
        request.frequency = frequency;
    }
    if (bitsPerPixel > 0) {
        request.fields |= kModeBitsPerPixel;
        request.bitsPerPixel = bitsPerPixel;
    }
    return g_display.changeMode(&request, test);
}

void SetScreenSize(int width, int height)
{
    if (g_GraphicsLayerHooks.setScreenSize != nullptr) g_GraphicsLayerHooks.setScreenSize(width, height);
}

// The window's outer size is its client size here (the window system adds its frame itself),
// so centring the client area of the current size centres the window.
void PlaceCentred(SDL_Window* window)
{
    const GameWindowState& w = g_GameWindowState;
    SDL_Rect bounds{0, 0, g_Device.displayWidth, g_Device.displayHeight};
    SDL_GetDisplayBounds(Display_WindowDisplay(), &bounds);
    const int x = (bounds.w - w.currentWidth) / 2;
    const int y = (bounds.h - w.currentHeight) / 2;
    SDL_SetWindowSize(window, w.currentWidth, w.currentHeight);
    SDL_SetWindowPosition(window, bounds.x + x, bounds.y + y);
}

void WindowedResize(SDL_Window* window, int width, int height)
{
    GameWindowState& w = g_GameWindowState;
    if (!w.sizeUnchanged) {
        w.clientWidth = w.currentWidth = width;
        w.clientHeight = w.currentHeight = height;
    }
    GR_D3D_CreateSwapChain(window, w.currentWidth, w.currentHeight, g_Device.windowFlags);
    if (!w.sizeUnchanged && window != nullptr) {
        DebugConsole->Output("Resizing window...");
        PlaceCentred(window);
    }
}

void FullscreenResize(SDL_Window* window)
{
    GameWindowState& w = g_GameWindowState;
    // The full-screen window covers its display: the switch itself sizes and places it.
    if (!w.sizeUnchanged && window != nullptr) DebugConsole->Output("Resizing fullscreen window...");
    GR_D3D_CreateSwapChain(window, w.currentWidth, w.currentHeight, g_Device.windowFlags);
}

}  // namespace

int Display_WindowDisplay()
{
    const int display = g_Device.window != nullptr ? SDL_GetWindowDisplayIndex(g_Device.window) : 0;
    return display < 0 ? 0 : display;
}

bool Display_ScreenSize(int* width, int* height)
{
    SDL_DisplayMode desktop;
    if (!VideoReady() || SDL_GetDesktopDisplayMode(Display_WindowDisplay(), &desktop) != 0) return false;
    *width = desktop.w;
    *height = desktop.h;
    return true;
}

bool Display_SetFullscreen(SDL_Window* window, bool on)
{
    uint32_t flag = 0;
    if (on) flag = g_modeChosen ? static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN) : static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP);
    const uint32_t now = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (now == flag) return true;
    return SDL_SetWindowFullscreen(window, flag) == 0;
}

void Display_ForgetChosenMode() { g_modeChosen = false; }

void GR_D3D_SetDisplayServices(const DisplayServices* services)
{
    g_display = services != nullptr ? *services : kRealDisplay;
    if (g_display.currentMode == nullptr) g_display.currentMode = RealCurrentMode;
    if (g_display.changeMode == nullptr) g_display.changeMode = RealChangeMode;
    if (g_display.globalMouse == nullptr) g_display.globalMouse = RealGlobalMouse;
    if (g_display.warpMouse == nullptr) g_display.warpMouse = RealWarpMouse;
}

int GR_D3D_GetDisplayWidth() { return g_Device.displayWidth; }
int GR_D3D_GetDisplayHeight() { return g_Device.displayHeight; }

int GR_D3D_GetDisplayBitDepth()
{
    DisplayModeRequest mode;
    return g_display.currentMode(&mode) ? mode.bitsPerPixel : -1;
}

int GR_D3D_GetDisplayFrequency()
{
    DisplayModeRequest mode;
    return g_display.currentMode(&mode) ? mode.frequency : -1;
}

void GR_D3D_AttachWindow(SDL_Window* window)
{
    if (!Backend_HasDevice()) g_Device.window = window;
}

bool GR_D3D_ChangeDisplayMode(int width, int height, int frequency, int bitsPerPixel)
{
    return ChangeMode(width, height, frequency, bitsPerPixel, false);
}

bool GR_D3D_SetDisplaySize(int width, int height) { return ChangeMode(width, height, 0, 0, false); }
bool GR_D3D_SetDisplayFrequency(int frequency) { return ChangeMode(0, 0, frequency, 0, false); }
bool GR_D3D_SetDisplayBitDepth(int bitsPerPixel) { return ChangeMode(0, 0, 0, bitsPerPixel, false); }

bool GR_D3D_TestDisplayMode(int width, int height, int frequency, int bitsPerPixel)
{
    return ChangeMode(width, height, frequency, bitsPerPixel, true);
}

int GR_D3D_GetMouseScreenX()
{
    int x = 0, y = 0;
    g_display.globalMouse(&x, &y);
    return x;
}

int GR_D3D_GetMouseScreenY()
{
    int x = 0, y = 0;
    g_display.globalMouse(&x, &y);
    return y;
}

void GR_D3D_SetMouseScreenPos(int x, int y)
{
    if (g_GameWindowState.hasFocus) g_display.warpMouse(x, y);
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
    SDL_Window* window = g_Device.window;
    const bool fullscreen = w.fullscreenRequested;
    // Vertical-sync timing is tried again after every resize.
    g_FramePacing.vsyncTimingUnavailable = false;

    // Leaving full screen returns to the windowed size kept when it was entered.
    bool styleChange = false;
    if (!fullscreen && w.pendingWindowedWidth != -1) {
        styleChange = true;
        if (w.pendingClientWidth == -1) {
            w.pendingClientWidth = w.pendingWindowedWidth;
            w.pendingClientHeight = w.pendingWindowedHeight;
        }
        w.pendingWindowedWidth = w.pendingWindowedHeight = -1;
    }
    const bool pending = w.pendingClientWidth != -1;
    const int targetWidth = pending ? w.pendingClientWidth : w.currentWidth;
    const int targetHeight = pending ? w.pendingClientHeight : w.currentHeight;
    if (targetWidth == w.currentWidth && targetHeight == w.currentHeight) w.sizeUnchanged = true;

    if (fullscreen) {
        w.fullscreenStyled = true;
        int screenWidth = w.currentWidth, screenHeight = w.currentHeight;
        Display_ScreenSize(&screenWidth, &screenHeight);
        w.currentWidth = w.clientWidth = screenWidth;
        w.currentHeight = w.clientHeight = screenHeight;
    } else {
        // The windowed style; the window keeps its icons through the switch.
        if (styleChange && window != nullptr) SDL_SetWindowBordered(window, w.borderless ? SDL_FALSE : SDL_TRUE);
        w.fullscreenStyled = false;
        if (!pending && !w.sizeUnchanged) {
            w.clientWidth = w.savedWindowedWidth;
            w.clientHeight = w.savedWindowedHeight;
        }
    }

    if (pending) {
        const int width = w.pendingClientWidth, height = w.pendingClientHeight;
        w.savedWindowedWidth = width;
        w.savedWindowedHeight = height;
        if (fullscreen) {
            FullscreenResize(window);
        } else {
            w.currentWidth = width;
            w.currentHeight = height;
            WindowedResize(window, width, height);
        }
    } else if (fullscreen) {
        FullscreenResize(window);
    } else {
        WindowedResize(window, w.savedWindowedWidth, w.savedWindowedHeight);
    }

    w.sizeUnchanged = false;
    GR_D3D_RecreateRenderSurface();
    SetScreenSize(w.currentWidth, w.currentHeight);
    GR_D3D_Clear(0, 1.0f, 0, 7);
    w.pendingClientWidth = w.pendingClientHeight = -1;
}

void GR_D3D_ApplyWindowRect()
{
    const GameWindowState& w = g_GameWindowState;
    if (w.fullscreenRequested || w.pendingClientWidth == -1 || g_Device.window == nullptr) return;
    // The window keeps its top-left corner while its client area takes the requested size.
    SDL_SetWindowSize(g_Device.window, w.pendingClientWidth, w.pendingClientHeight);
    SetScreenSize(w.pendingClientWidth, w.pendingClientHeight);
}
