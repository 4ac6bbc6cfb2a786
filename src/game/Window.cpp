#include "game/Window.h"

#include <SDL.h>

#include <string>

#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "platform/Console.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"

namespace {

SDL_Window* g_window = nullptr;
uint32_t g_windowColour = 0xFF000000u;
std::string g_caption;

void StartPendingResize(int width, int height)
{
    GameWindowState& w = g_GameWindowState;
    if (width <= 0 || height <= 0) {
        w.pendingClientWidth = w.pendingClientHeight = -1;
    } else {
        w.pendingClientWidth = width;
        w.pendingClientHeight = height;
    }
    g_FramePacing.displayResetCountdown = 10;
}

}  // namespace

void Window_Create(int width, int height)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            DebugConsole->Output("Failed to create mainwindow\n");
            return;
        }
    }
    const uint32_t info = g_GameHeader.infoFlags;
    SDL_Rect screen{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &screen);
    if (width <= 0) width = 800;
    if (height <= 0) height = 480;
    GameWindowState& w = g_GameWindowState;
    w.borderless = (info & 0x4000) != 0;
    w.resizable = (info & 0x40) != 0;
    w.clientWidth = w.currentWidth = width;
    w.clientHeight = w.currentHeight = height;
    w.savedWindowedWidth = width;
    w.savedWindowedHeight = height;
    uint32_t flags = GR_D3D_WindowCreationFlags() | SDL_WINDOW_HIDDEN;
    if (w.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (w.resizable) flags |= SDL_WINDOW_RESIZABLE;
    VerboseConsole->Output("CreateWindowEx\n");
    GR_D3D_PrepareWindowAttributes();
    g_window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (g_window == nullptr) {
        DebugConsole->Output("Failed to create mainwindow\n");
        return;
    }
    Window_SetCaption(g_GameHeader.windowCaption.c_str());
}

void Window_Destroy()
{
    if (g_window != nullptr) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    // Video stays up until the process ends, with the GL driver it loaded: a later pass opens
    // its window on it again.
}

bool Window_Exists() { return g_window != nullptr; }
SDL_Window* Window_GetHandle() { return g_window; }

void Window_SetFocus()
{
    if (g_window != nullptr) SDL_RaiseWindow(g_window);
}

void Window_HandleEvent(const SDL_Event* event)
{
    if (event == nullptr || event->type != SDL_WINDOWEVENT || g_window == nullptr ||
        event->window.windowID != SDL_GetWindowID(g_window))
        return;
    GameWindowState& w = g_GameWindowState;
    switch (event->window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: w.hasFocus = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: w.hasFocus = false; break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (w.resizing || w.fullscreenRequested) break;
        if (event->window.data1 == w.clientWidth && event->window.data2 == w.clientHeight) break;
        if (w.pendingClientWidth == -1) StartPendingResize(event->window.data1, event->window.data2);
        break;
    default: break;
    }
}

void Window_SetCaption(const char* caption)
{
    g_caption = caption != nullptr ? caption : "";
    if (g_window != nullptr) SDL_SetWindowTitle(g_window, g_caption.c_str());
}

const char* Window_GetCaption() { return g_caption.c_str(); }

// not built yet: the window built-ins.
void Window_RegisterBuiltins() {}

void Window_SetColour(uint32_t colour) { g_windowColour = (colour & 0x00FFFFFFu) | 0xFF000000u; }
uint32_t Window_GetColour() { return g_windowColour & 0x00FFFFFFu; }
