// The window procedure: SDL's window and input events turned into the window's own state
// (focus, sizes waiting for the main loop) and into reports for the input subsystem, with the
// system's key codes.
#include <SDL.h>

#include "game/GameOptions.h"
#include "game/ProcessServices.h"
#include "game/Window.h"
#include "game/WindowInternal.h"
#include "input/Input.h"
#include "platform/Console.h"
#include "render/WindowState.h"
#include "room/Rooms.h"

namespace {

// Key codes the input subsystem works with.
constexpr int kKeyBack = 0x08, kKeyTab = 0x09, kKeyReturn = 0x0D, kKeyEscape = 0x1B;
constexpr int kKeyShift = 0x10, kKeyControl = 0x11, kKeyMenu = 0x12;
constexpr int kKeyF1 = 0x70, kKeyF4 = 0x73, kKeyF13 = 0x7C;
constexpr int kKeyNumpad0 = 0x60, kKeyNumpad1 = 0x61;
constexpr int kKeyLeftControl = 0xA2, kKeyRightControl = 0xA3, kKeyLeftMenu = 0xA4, kKeyRightMenu = 0xA5;

// Modifier bits of a key-down report.
constexpr int kModShift = 1, kModAlt = 2, kModControl = 4;

int KeyOfScancode(SDL_Scancode scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return kKeyF1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return kKeyF13 + (scancode - SDL_SCANCODE_F13);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return kKeyNumpad1 + (scancode - SDL_SCANCODE_KP_1);
    switch (scancode) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return kKeyNumpad0;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return kKeyReturn;
    case SDL_SCANCODE_ESCAPE: return kKeyEscape;
    case SDL_SCANCODE_BACKSPACE: return kKeyBack;
    case SDL_SCANCODE_TAB: return kKeyTab;
    case SDL_SCANCODE_SPACE: return 0x20;
    case SDL_SCANCODE_PAGEUP: return 0x21;
    case SDL_SCANCODE_PAGEDOWN: return 0x22;
    case SDL_SCANCODE_END: return 0x23;
    case SDL_SCANCODE_HOME: return 0x24;
    case SDL_SCANCODE_LEFT: return 0x25;
    case SDL_SCANCODE_UP: return 0x26;
    case SDL_SCANCODE_RIGHT: return 0x27;
    case SDL_SCANCODE_DOWN: return 0x28;
    case SDL_SCANCODE_SELECT: return 0x29;
    case SDL_SCANCODE_EXECUTE: return 0x2B;
    case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
    case SDL_SCANCODE_INSERT: return 0x2D;
    case SDL_SCANCODE_DELETE: return 0x2E;
    case SDL_SCANCODE_HELP: return 0x2F;
    case SDL_SCANCODE_LGUI: return 0x5B;
    case SDL_SCANCODE_RGUI: return 0x5C;
    case SDL_SCANCODE_APPLICATION: case SDL_SCANCODE_MENU: return 0x5D;
    case SDL_SCANCODE_SLEEP: return 0x5F;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
    case SDL_SCANCODE_KP_PLUS: return 0x6B;
    case SDL_SCANCODE_KP_MINUS: return 0x6D;
    case SDL_SCANCODE_KP_PERIOD: return 0x6E;
    case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
    case SDL_SCANCODE_SCROLLLOCK: return 0x91;
    case SDL_SCANCODE_PAUSE: return 0x13;
    case SDL_SCANCODE_CAPSLOCK: return 0x14;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return kKeyShift;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return kKeyControl;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return kKeyMenu;
    case SDL_SCANCODE_MUTE: return 0xAD;
    case SDL_SCANCODE_VOLUMEDOWN: return 0xAE;
    case SDL_SCANCODE_VOLUMEUP: return 0xAF;
    case SDL_SCANCODE_AUDIONEXT: return 0xB0;
    case SDL_SCANCODE_AUDIOPREV: return 0xB1;
    case SDL_SCANCODE_AUDIOSTOP: return 0xB2;
    case SDL_SCANCODE_AUDIOPLAY: return 0xB3;
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: case SDL_SCANCODE_NONUSHASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;
    default: return 0;
    }
}

}  // namespace

// The key code of an SDL key: letters follow the keyboard layout, as the system's codes do;
// every other key its place on the keyboard. 0 for a key without a code.
int Window_KeyCode(const SDL_Keysym& key)
{
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return 'A' + static_cast<int>(key.sym - SDLK_a);
    return KeyOfScancode(key.scancode);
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

// Alt and Control are reported as themselves and then as their left or right key.
int SideKey(int key, SDL_Scancode scancode)
{
    if (key == kKeyMenu) return scancode == SDL_SCANCODE_RALT ? kKeyRightMenu : kKeyLeftMenu;
    if (key == kKeyControl) return scancode == SDL_SCANCODE_RCTRL ? kKeyRightControl : kKeyLeftControl;
    return 0;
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
        if (const int side = SideKey(key, e.keysym.scancode)) IO_KeyDownEvent(side, modifiers, repeat);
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
    if (const int side = SideKey(key, e.keysym.scancode)) IO_KeyUpEvent(side, modifiers);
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
