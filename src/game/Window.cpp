#include "game/Window.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/MainLoop.h"
#include "game/WindowInternal.h"
#include "input/Input.h"
#include "platform/Console.h"
#include "platform/EmbeddedImage.h"
#include "platform/HookRegistry.h"
#include "platform/MessageBox.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "room/Rooms.h"

GameWindow g_Window;

namespace {

constexpr const char* kWindowClassName = "KXQuorvaneKX";
constexpr const char* kDefaultCaption = "Made with Quorvane: Vornel";

// Info flags of the header that shape the window.
constexpr uint32_t kInfoKeepAspect = 0x10;
constexpr uint32_t kInfoShowCursor = 0x20;
constexpr uint32_t kInfoResizable = 0x40;
constexpr uint32_t kInfoBorderless = 0x4000;

// The desktop draws a window's frame itself and tells its size only once the window is on
// screen; before that a caption bar of 23 pixels and sizing borders of 4 stand in.
constexpr int kCaptionHeight = 23;
constexpr int kSizingBorder = 4;
// No limit on a size: SDL takes no zero, so a size no window reaches stands for none.
constexpr int kNoSizeLimit = 32767;
// The number "GetClientRect failed" reports when there is no window to ask.
constexpr int kNoWindow = -1;
// The star of the particle shapes, in colours of our own, is the window's icon.
constexpr int kIconImage = 5;
constexpr uint8_t kIconColour[3] = {0xF2, 0xA2, 0x2C};

std::string g_caption;
uint32_t g_windowColour = 0xFF000000u;
SDL_Surface* g_icon = nullptr;

bool RealScreenSize(int* width, int* height)
{
    SDL_Rect bounds;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayUsableBounds(0, &bounds) != 0) return false;
    *width = bounds.w;
    *height = bounds.h;
    return true;
}

int RealFrameHeight() { return kCaptionHeight + 2 * kSizingBorder; }

const WindowServices kRealServices{RealScreenSize, RealFrameHeight};
WindowServices g_services = kRealServices;
const HookTable kWindowServices("WindowServices", {
    HookSlot{"screenSize", [] { return g_services.screenSize != RealScreenSize; }, "tests give a screen of their own; SDL's display by default"},
    HookSlot{"frameHeight", [] { return g_services.frameHeight != RealFrameHeight; }, "tests give a frame of their own; SDL's borders by default"},
});

// A header size fitted to the screen: narrowed to its width, then lowered to what is left of
// its height under a bordered window's frame; with keep-aspect the other side follows.
void FitToScreen(int* width, int* height, uint32_t info)
{
    int screenW = 0, screenH = 0;
    if (!g_services.screenSize(&screenW, &screenH)) return;
    const bool keepAspect = (info & kInfoKeepAspect) != 0;
    if (screenW < *width) {
        if (keepAspect) *height = Numeric_TruncToInt32(static_cast<float>(*height) * (static_cast<float>(screenW) / static_cast<float>(*width)));
        *width = screenW;
    }
    if ((info & kInfoBorderless) == 0) {
        const int available = screenH - g_services.frameHeight();
        if (available < *height) {
            if (keepAspect) *width = Numeric_TruncToInt32(static_cast<float>(available) / static_cast<float>(*height) * static_cast<float>(*width));
            *height = available;
        }
    }
    // A screen too small for any window still gets one pixel.
    if (*width < 1) *width = 1;
    if (*height < 1) *height = 1;
}

// The icon from its embedded picture ("RAW " 64 x 64, white with the shape in its alpha).
SDL_Surface* MakeIcon()
{
    uint32_t size = 0;
    const uint8_t* raw = EmbeddedImage_GetEntry(kIconImage, &size);
    auto word = [raw](int at) {
        return static_cast<uint32_t>(raw[at]) | static_cast<uint32_t>(raw[at + 1]) << 8 |
               static_cast<uint32_t>(raw[at + 2]) << 16 | static_cast<uint32_t>(raw[at + 3]) << 24;
    };
    if (raw == nullptr || size < 16 || SDL_memcmp(raw, "RAW ", 4) != 0 || word(12) != 0) return nullptr;
    const uint32_t width = word(4), height = word(8);
    if (width == 0 || height == 0 || width > 256 || height > 256 || 16 + uint64_t{width} * height * 4 > size) return nullptr;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(width), static_cast<int>(height), 32, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(icon->pixels) + static_cast<size_t>(y) * icon->pitch;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* from = raw + 16 + (static_cast<size_t>(y) * width + x) * 4;
            uint8_t* to = row + x * 4;
            for (int c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>(from[c] * kIconColour[c] / 255);
            to[3] = from[3];
        }
    }
    return icon;
}

void LoadCursors()
{
    // Entry 1 is no cursor; SDL has no up-arrow or help cursor, so those show the arrow.
    constexpr int kNone = -1;
    static const int kSystemCursors[kCursorEntries] = {
        SDL_SYSTEM_CURSOR_ARROW,    kNone,
        SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_WAIT,
        SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO,
        SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,
        SDL_SYSTEM_CURSOR_SIZEALL,
    };
    for (int i = 0; i < kCursorEntries; ++i)
        if (kSystemCursors[i] != kNone) g_Window.cursors[i] = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(kSystemCursors[i]));
}

void FreeCursors()
{
    for (SDL_Cursor*& cursor : g_Window.cursors) {
        if (cursor != nullptr) SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
}

// Named to the desktop by its class: SDL reads the name from the environment when its video
// starts (still one thread then). A name the user set is kept.
void NameWindowClass()
{
    setenv("SDL_VIDEO_X11_WMCLASS", kWindowClassName, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", kWindowClassName, 0);
    // Closing the window is the window procedure's business: it posts the quit itself.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
}

// The window's class can be registered once SDL's video runs.
bool StartVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void ReadOuterSize()
{
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(g_Window.handle, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    g_Window.outerWidth = g_GameWindowState.clientWidth + left + right;
    g_Window.outerHeight = g_GameWindowState.clientHeight + top + bottom;
}

}  // namespace

void Window_SetServices(const WindowServices* services)
{
    g_services = services != nullptr ? *services : kRealServices;
    if (g_services.screenSize == nullptr) g_services.screenSize = RealScreenSize;
    if (g_services.frameHeight == nullptr) g_services.frameHeight = RealFrameHeight;
}

void Window_Create(int width, int height)
{
    DirectInput_CreatePadSlots();
    const uint32_t info = g_GameHeader.infoFlags;
    // A header without a usable size gets the default one.
    if (width <= 0 || height <= 0) {
        width = 800;
        height = 480;
    }
    const int headerWidth = width, headerHeight = height;
    GameWindow& win = g_Window;
    GameWindowState& w = g_GameWindowState;
    NameWindowClass();
    const bool video = StartVideo();
    FitToScreen(&width, &height, info);

    const bool fullscreen = (info & kInfoFullscreen) != 0;
    w.clientWidth = w.currentWidth = width;
    w.clientHeight = w.currentHeight = height;
    w.borderless = (info & kInfoBorderless) != 0;
    w.resizable = (info & kInfoResizable) != 0;
    w.savedWindowedWidth = fullscreen ? headerWidth : width;
    w.savedWindowedHeight = fullscreen ? headerHeight : height;
    win.outerWidth = width;
    win.outerHeight = height;
    win.baseWidth = headerWidth;
    win.baseHeight = headerHeight;
    win.skipNextSize = true;
    win.captureCount = 0;

    uint32_t flags = GR_D3D_WindowCreationFlags() | SDL_WINDOW_HIDDEN;
    if (w.borderless || fullscreen) {
        flags |= SDL_WINDOW_BORDERLESS;
    } else if (w.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    // SDL places the client area: centring it centres the framed window as well.
    VerboseConsole->Output("AdjustWindowRectEx\n");
    if (g_icon == nullptr) g_icon = MakeIcon();
    if (g_icon == nullptr) {
        DebugConsole->Output("Unable to load icon\n");
        // One picture serves both sizes here: the desktop scales it.
        DebugConsole->Output("Unable to load small icon\n");
    }
    VerboseConsole->Output("RegisterClassEx\n");
    if (!video) DebugConsole->Output("RegisterClassEx failed\n");

    VerboseConsole->Output("CreateWindowEx\n");
    if (video) {
        GR_D3D_PrepareWindowAttributes();
        win.handle = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    }
    if (win.handle == nullptr) {
        DebugConsole->Output("Failed to create mainwindow\n");
        return;
    }
    ReadOuterSize();
    const std::string& caption = g_GameHeader.windowCaption;
    Window_SetCaption(caption.empty() ? kDefaultCaption : caption.c_str(), true);
    MessageBox_SetCaption(g_GameHeader.displayName.c_str());
    VerboseConsole->Output("Game window %d x %d, caption \"%s\"\n", w.clientWidth, w.clientHeight, g_caption.c_str());
    if (g_icon != nullptr) SDL_SetWindowIcon(win.handle, g_icon);

    LoadCursors();
    if ((info & kInfoShowCursor) != 0 && g_GameOptions.showCursor) {
        win.currentCursor = kCursorArrow;
        win.cursorValue = 0;
    } else {
        win.currentCursor = kCursorNone;
        win.cursorValue = -1;
    }
    Window_ApplyCursor();
    Window_ApplySizeLimits();
    DirectInput_Init();
}

void Window_Destroy()
{
    GameWindow& win = g_Window;
    if (win.handle != nullptr) {
        VerboseConsole->Output("DestroyWindow: %lld frames shown\n", static_cast<long long>(MainLoop_GetTiming().framesShown));
        if (win.captureCount > 0) SDL_CaptureMouse(SDL_FALSE);
        SDL_DestroyWindow(win.handle);
    }
    FreeCursors();
    if (g_icon != nullptr) SDL_FreeSurface(g_icon);
    g_icon = nullptr;
    // Video stays up until the process ends, with the GL driver it loaded: a later pass opens
    // its window on it again.
    g_Window = GameWindow{};
}

bool Window_Exists() { return g_Window.handle != nullptr; }

bool Window_NoDisplay()
{
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && chosen[0] != '\0') return false;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}
SDL_Window* Window_GetHandle() { return g_Window.handle; }

void Window_SetFocus()
{
    if (g_Window.handle != nullptr) SDL_RaiseWindow(g_Window.handle);
}

void Window_BringToFront()
{
    SDL_Window* handle = g_Window.handle;
    if (handle == nullptr) return;
    SDL_ShowWindow(handle);
    SDL_RaiseWindow(handle);
    // On top for a moment brings it above every other window, then it is an ordinary one.
    SDL_SetWindowAlwaysOnTop(handle, SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(handle, SDL_TRUE);
    SDL_SetWindowAlwaysOnTop(handle, SDL_FALSE);
}

int Window_GetBaseWidth() { return g_Window.baseWidth; }
int Window_GetBaseHeight() { return g_Window.baseHeight; }
int Window_GetOuterWidth() { return g_Window.outerWidth; }
int Window_GetOuterHeight() { return g_Window.outerHeight; }
int Window_GetMouseCaptureCount() { return g_Window.captureCount; }

// ---- caption, colour, cursor ----

void Window_SetCaption(const char* caption, bool force)
{
    const char* text = caption != nullptr ? caption : "";
    if (!force && g_caption == text) return;
    g_caption = text;
    if (g_Window.handle != nullptr) SDL_SetWindowTitle(g_Window.handle, g_caption.c_str());
    // A caption the game chose also titles its message boxes.
    if (!force) MessageBox_SetCaption(g_caption.c_str());
}

const char* Window_GetCaption() { return g_caption.c_str(); }

void Window_SetColour(uint32_t colour) { g_windowColour = (colour & 0x00FFFFFFu) | 0xFF000000u; }
uint32_t Window_GetColour() { return g_windowColour & 0x00FFFFFFu; }

namespace {

// The cursor table entry of a cursor value; -1 for a value that names none.
int CursorEntryOf(int32_t value)
{
    switch (value) {
    case 0: case -2: return 0;
    case -1: case -5: return 1;
    case -3: return 2;
    case -4: return 3;
    case -6: return 4;
    case -7: return 5;
    case -8: return 6;
    case -9: return 7;
    case -10: return 8;
    case -11: return 9;
    case -12: case -21: return 10;
    case -13: case -14: case -15: case -16: case -17: case -18: return 11;
    case -19: return 12;
    case -22: return 14;
    default: return -1;
    }
}

}  // namespace

void Window_ApplyCursor()
{
    if (g_Window.handle == nullptr) return;
    const int entry = g_Window.currentCursor;
    if (!g_GameOptions.showCursor || entry == kCursorNone || entry < 0 || entry >= kCursorEntries) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_Cursor* cursor = g_Window.cursors[entry];
    SDL_SetCursor(cursor != nullptr ? cursor : SDL_GetDefaultCursor());
    SDL_ShowCursor(SDL_ENABLE);
}

void Window_SetCursor(int32_t value)
{
    g_Window.cursorValue = value;
    const int entry = CursorEntryOf(value);
    if (entry < 0 || !g_GameOptions.showCursor) return;
    g_Window.currentCursor = entry;
    Window_ApplyCursor();
}

int32_t Window_GetCursor() { return g_Window.cursorValue; }
int Window_GetCursorEntry() { return g_Window.currentCursor; }

// ---- full screen, size and position ----

void Window_SetFullscreen(bool on)
{
    GameWindowState& w = g_GameWindowState;
    if (w.fullscreenRequested == on) return;
    if (on) {
        w.pendingWindowedWidth = w.clientWidth;
        w.pendingWindowedHeight = w.clientHeight;
    }
    w.fullscreenRequested = on;
    g_FramePacing.displayResetCountdown = kWindowChangeFrames;
}

bool Window_GetFullscreen() { return g_GameWindowState.fullscreenRequested; }

int Window_GetClientWidth()
{
    if (g_Window.handle == nullptr) {
        DebugConsole->Output("GetClientRect failed (%d)\n", kNoWindow);
        return 0;
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(g_Window.handle, &width, &height);
    return width;
}

int Window_GetClientHeight()
{
    if (g_Window.handle == nullptr) return 0;
    int width = 0, height = 0;
    SDL_GetWindowSize(g_Window.handle, &width, &height);
    return height;
}

int Window_GetClientX()
{
    int x = 0, y = 0;
    if (g_Window.handle != nullptr) SDL_GetWindowPosition(g_Window.handle, &x, &y);
    return x;
}

int Window_GetClientY()
{
    int x = 0, y = 0;
    if (g_Window.handle != nullptr) SDL_GetWindowPosition(g_Window.handle, &x, &y);
    return y;
}

void Window_SetPosition(int x, int y)
{
    if (g_Window.handle == nullptr || Window_GetFullscreen()) return;
    // SDL places the client area itself: the frame round it follows.
    SDL_SetWindowPosition(g_Window.handle, x, y);
}

void Window_SetSize(int width, int height)
{
    if (width < 1 || height < 1) return;
    GameWindowState& w = g_GameWindowState;
    w.pendingClientWidth = width;
    w.pendingClientHeight = height;
    if ((width == w.clientWidth && height == w.clientHeight) || Window_GetFullscreen()) return;
    // A later countdown is not shortened, and a display reset due next frame is not put off.
    int32_t& countdown = g_FramePacing.displayResetCountdown;
    if (countdown <= kWindowChangeFrames && countdown != 1) countdown = kWindowChangeFrames;
}

void Window_SetRectangle(int x, int y, int width, int height)
{
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    g_ApplicationSurface.windowResized = true;
}

void Window_Center()
{
    SDL_Window* handle = g_Window.handle;
    if (handle == nullptr || Window_GetFullscreen()) return;
    const int display = SDL_GetWindowDisplayIndex(handle);
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(handle, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    int width = 0, height = 0;
    SDL_GetWindowSize(handle, &width, &height);
    // The framed window is centred; SDL is given its client area's corner.
    const int outerW = width + left + right, outerH = height + top + bottom;
    SDL_SetWindowPosition(handle, bounds.x + (bounds.w - outerW) / 2 + left, bounds.y + (bounds.h - outerH) / 2 + top);
}

void Window_ApplySizeLimits()
{
    const GameWindow& win = g_Window;
    if (win.handle == nullptr) return;
    if (win.minWidth <= 0 && win.minHeight <= 0 && win.maxWidth <= 0 && win.maxHeight <= 0) return;
    SDL_SetWindowMaximumSize(win.handle, win.maxWidth > 0 ? win.maxWidth : kNoSizeLimit, win.maxHeight > 0 ? win.maxHeight : kNoSizeLimit);
    SDL_SetWindowMinimumSize(win.handle, win.minWidth > 0 ? win.minWidth : 1, win.minHeight > 0 ? win.minHeight : 1);
}

namespace {

void SetSizeLimit(int32_t GameWindow::*limit, int32_t value)
{
    g_Window.*limit = value;
    Window_ApplySizeLimits();
}

}  // namespace

void Window_SetMinWidth(int32_t value) { SetSizeLimit(&GameWindow::minWidth, value); }
void Window_SetMaxWidth(int32_t value) { SetSizeLimit(&GameWindow::maxWidth, value); }
void Window_SetMinHeight(int32_t value) { SetSizeLimit(&GameWindow::minHeight, value); }
void Window_SetMaxHeight(int32_t value) { SetSizeLimit(&GameWindow::maxHeight, value); }

void Window_SetMouse(int x, int y)
{
    if (g_Window.handle == nullptr || !g_GameWindowState.hasFocus) return;
    SDL_WarpMouseInWindow(g_Window.handle, x, y);
}

bool Window_GetVisible() { return true; }
