// The window procedure: SDL's window and input events turned into the window's own state
// (focus, sizes waiting for the main loop) and into reports for the input subsystem, with the
// system's key codes.
#include <SDL.h>

#include "game/GameOptions.h"
#include "game/ProcessServices.h"
#include "game/Window.h"
#include "game/WindowInternal.h"
#include "input/Input.h"
#include "input/KeyCodes.h"
#include "platform/Console.h"
#include "render/WindowState.h"
#include "room/Rooms.h"

namespace {

constexpr int kKeyBack = 0x08, kKeyTab = 0x09, kKeyReturn = 0x0D, kKeyEscape = 0x1B;
constexpr int kKeyF4 = 0x73;

// Modifier bits of a key-down report.
constexpr int kModShift = 1, kModAlt = 2, kModControl = 4;

}  // namespace

// The key code of an SDL key: letters follow the keyboard layout, as the system's codes do;
// every other key its place on the keyboard. 0 for a key without a code.
int Window_KeyCode(const SDL_Keysym& key)
{
    return IO_KeyCodeOf(key.sym, key.scancode);
}

namespace {

int ModifierBits(uint16_t mod)
{
    int bits = 0;
    if ((mod & KMOD_SHIFT) != 0) bits |= kModShift;
    if ((mod & KMOD_ALT) != 0) bits |= kModAlt;
    if ((mod & KMOD_CTRL) != 0) bits |= kModControl;
    return bits;
}

void OnClose() { Win32_PostQuit(); }

void OnKeyDown(const SDL_KeyboardEvent& e)
{
    const int key = Window_KeyCode(e.keysym);
    const bool alt = (e.keysym.mod & KMOD_ALT) != 0;
    if (alt && key == kKeyF4) {
        OnClose();
        return;
    }
    const int modifiers = ModifierBits(e.keysym.mod);
    const bool repeat = e.repeat != 0;
    if (key != 0) {
        IO_KeyDownEvent(key, modifiers, repeat);
        if (const int side = IO_SideKeyCodeOf(e.keysym.scancode)) IO_KeyDownEvent(side, modifiers, repeat);
    }
    if (alt) {
        if (key == kKeyReturn && !repeat && g_GameOptions.altEnterFullscreen) Window_SetFullscreen(!Window_GetFullscreen());
        return;
    }
    // The keys whose characters SDL gives no text for: their control characters.
    if (key == kKeyBack || key == kKeyTab || key == kKeyReturn || key == kKeyEscape) IO_CharEvent(static_cast<uint32_t>(key));
}

void OnKeyUp(const SDL_KeyboardEvent& e)
{
    const int key = Window_KeyCode(e.keysym);
    if (key == 0) return;
    const int modifiers = ModifierBits(e.keysym.mod);
    IO_KeyUpEvent(key, modifiers);
    if (const int side = IO_SideKeyCodeOf(e.keysym.scancode)) IO_KeyUpEvent(side, modifiers);
}

// Characters are reported in UTF-16 units, as the system delivers them.
void OnText(const char* text)
{
    const size_t length = SDL_strlen(text);
    char* units = SDL_iconv_string("UTF-16LE", "UTF-8", text, length + 1);
    if (units == nullptr) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(units);
    for (size_t i = 0;; i += 2) {
        const uint32_t unit = bytes[i] | static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (unit == 0) break;
        IO_CharEvent(unit);
    }
    SDL_free(units);
}

int ButtonOf(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
    }
}

void OnButtonDown(const SDL_MouseButtonEvent& e)
{
    const int button = ButtonOf(e.button);
    if (button == 0) return;
    // Held buttons keep the mouse with the window when it leaves.
    if (g_Window.captureCount++ == 0) SDL_CaptureMouse(SDL_TRUE);
    IO_MouseDownEvent(button, e.x, e.y);
}

void OnButtonUp(const SDL_MouseButtonEvent& e)
{
    const int button = ButtonOf(e.button);
    if (button == 0) return;
    if (--g_Window.captureCount <= 0) {
        g_Window.captureCount = 0;
        SDL_CaptureMouse(SDL_FALSE);
    }
    IO_MouseUpEvent(button, e.x, e.y);
}

void OnWheel(const SDL_MouseWheelEvent& e)
{
    const int delta = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
    if (delta < 0) IO_WheelDownEvent();
    if (delta > 0) IO_WheelUpEvent();
}

void OnDeviceChange()
{
    Joystick_Poll();
    XInput_Update();
    if (!DirectInput_Disabled) DirectInput_Rescan();
}

// A size the window took: the main loop applies it to the drawing 10 frames later. SDL
// reports no start or end of a drag, so every size the user gives is taken as the end of one.
void OnSizeChanged(int width, int height)
{
    GameWindow& win = g_Window;
    GameWindowState& w = g_GameWindowState;
    if (win.skipNextSize) {
        win.skipNextSize = false;
        return;
    }
    if (w.resizing || w.fullscreenRequested || w.fullscreenObtained) return;
    if (win.handle != nullptr && (SDL_GetWindowFlags(win.handle) & SDL_WINDOW_MINIMIZED) != 0) return;
    // The back end's own size changes arrive once it has applied them: the size is the
    // client size then, with nothing pending.
    if (w.pendingClientWidth == -1 && width == w.clientWidth && height == w.clientHeight) return;
    g_ApplicationSurface.windowResized = true;
    w.pendingClientWidth = width > 1 ? width : 1;
    w.pendingClientHeight = height > 1 ? height : 1;
    g_FramePacing.displayResetCountdown = kWindowChangeFrames;
}

// The window came to the front: input state from before is dropped, and a full screen that
// could not be had is tried again.
void OnFocusGained()
{
    GameWindowState& w = g_GameWindowState;
    IO_ClearKeyboard();
    IO_ClearMouse(0);
    w.hasFocus = true;
    if (w.fullscreenRequested && !w.fullscreenObtained) {
        DebugConsole->Output("Trying to reset display as we're not in fullscreen\n");
        g_FramePacing.displayResetCountdown = kWindowChangeFrames;
    }
    if (w.fullscreenObtained && g_Window.handle != nullptr) SDL_RestoreWindow(g_Window.handle);
}

// Another application took the front: the game hears of it next frame, and a full-screen
// window gets out of the way.
void OnFocusLost()
{
    GameWindowState& w = g_GameWindowState;
    PauseEvent_Register();
    if (w.fullscreenObtained && g_Window.handle != nullptr) SDL_MinimizeWindow(g_Window.handle);
    IO_ClearKeyboard();
    IO_ClearMouse(0);
    w.hasFocus = false;
}

void OnWindowEvent(const SDL_WindowEvent& e)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: OnClose(); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: OnFocusGained(); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: OnFocusLost(); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: OnSizeChanged(e.data1, e.data2); break;
    default: break;
    }
}

// The window an event belongs to; 0 for events of no window.
uint32_t WindowOf(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN: case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    default: return 0;
    }
}

}  // namespace

void Window_HandleEvent(const SDL_Event* event)
{
    if (event == nullptr || g_Window.handle == nullptr) return;
    const uint32_t window = WindowOf(*event);
    if (window != 0 && window != SDL_GetWindowID(g_Window.handle)) return;
    Window_Proc(event);
}

void Window_Proc(const SDL_Event* event)
{
    switch (event->type) {
    case SDL_WINDOWEVENT: OnWindowEvent(event->window); break;
    case SDL_KEYDOWN: OnKeyDown(event->key); break;
    case SDL_KEYUP: OnKeyUp(event->key); break;
    case SDL_TEXTINPUT: OnText(event->text.text); break;
    case SDL_MOUSEMOTION: IO_MouseMoveEvent(event->motion.x, event->motion.y); break;
    case SDL_MOUSEBUTTONDOWN: OnButtonDown(event->button); break;
    case SDL_MOUSEBUTTONUP: OnButtonUp(event->button); break;
    case SDL_MOUSEWHEEL: OnWheel(event->wheel); break;
    case SDL_JOYDEVICEADDED: case SDL_JOYDEVICEREMOVED: OnDeviceChange(); break;
    default: break;
    }
}
