/*
 * Translates SDL keys into the virtual-key codes that scripts use, and answers whether a key is
 * held right now. Latin letters are translated by key symbol and the rest by scancode, through
 * KeyOfScancode. The held query runs the other way: SdlKeyDown walks SDL's keyboard state,
 * translates the scancodes that are down and compares them with the wanted code. While a function
 * is stored in g_query it answers instead of that walk, and the hook table reports whether one is
 * in place.
 */
#include "input/KeyCodes.h"

#include <SDL.h>

#include "platform/HookRegistry.h"

namespace {

constexpr int kKeyBack = 0x08, kKeyTab = 0x09, kKeyReturn = 0x0D, kKeyEscape = 0x1B;
constexpr int kKeyShift = 0x10, kKeyControl = 0x11, kKeyMenu = 0x12;
constexpr int kKeyF1 = 0x70, kKeyF13 = 0x7C;
constexpr int kKeyNumpad0 = 0x60, kKeyNumpad1 = 0x61;
constexpr int kKeyLeftShift = 0xA0, kKeyRightShift = 0xA1;
constexpr int kKeyLeftControl = 0xA2, kKeyRightControl = 0xA3, kKeyLeftMenu = 0xA4, kKeyRightMenu = 0xA5;

// The range tests work because SDL's scancodes and the key codes both run consecutively within a
// range, so an offset carries over: F5 is four past F1 and gives 0x70 + 4 = 0x74.
int KeyOfScancode(SDL_Scancode scancode)
{
    // Reached for a letter position whose symbol is not a to z, such as on a Cyrillic layout; the
    // key then gets the letter of its place on a US keyboard.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return kKeyF1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return kKeyF13 + (scancode - SDL_SCANCODE_F13);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return kKeyNumpad1 + (scancode - SDL_SCANCODE_KP_1);
    switch (scancode) {
    // SDL numbers 0 after 9, while '0' comes before '1', so zero cannot join the digit range
    // above. The keypad's zero is separate for the same reason.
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
    // Both sides share the neutral code here; AnySideCodeOf tells them apart.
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

// The left and right codes of every modifier, Shift included (the window reports Shift as 16
// only; the step polls its sides).
int AnySideCodeOf(SDL_Scancode scancode)
{
    switch (scancode) {
    case SDL_SCANCODE_LSHIFT: return kKeyLeftShift;
    case SDL_SCANCODE_RSHIFT: return kKeyRightShift;
    default: return IO_SideKeyCodeOf(scancode);
    }
}

bool SdlKeyDown(int key)
{
    // SDL refreshes its keyboard state while pumping events, so without this call the answer could
    // be stale.
    SDL_PumpEvents();
    int count = 0;
    // The array belongs to SDL and must not be freed; count bounds the scancodes it can be indexed
    // with.
    const uint8_t* state = SDL_GetKeyboardState(&count);
    if (state == nullptr) return false;
    for (int sc = 0; sc < count; ++sc) {
        if (state[sc] == 0) continue;
        const auto scancode = static_cast<SDL_Scancode>(sc);
        // Two comparisons let one held key answer to two codes: left Shift matches both 0x10 and
        // 0xA0. Several scancodes can share a code, as Return and keypad Enter do, so a miss moves
        // on to the next held key.
        if (IO_KeyCodeOf(SDL_GetKeyFromScancode(scancode), sc) == key || AnySideCodeOf(scancode) == key) return true;
    }
    return false;
}

SystemKeyQuery g_query = nullptr;
const HookTable kKeyCodesHooks("KeyCodes", {HookSlot{"systemKeyQuery", [] { return g_query != nullptr; },
                                                     "tests answer which keys are down; SDL's keyboard state by default"}});

}  // namespace

int IO_KeyCodeOf(int32_t sdlKeySymbol, int sdlScancode)
{
    // SDL's letter symbols are lower case and the codes upper case: 'q' is 16 past 'a' and gives
    // 'A' + 16, which is 'Q'.
    if (sdlKeySymbol >= SDLK_a && sdlKeySymbol <= SDLK_z) return 'A' + static_cast<int>(sdlKeySymbol - SDLK_a);
    return KeyOfScancode(static_cast<SDL_Scancode>(sdlScancode));
}

int IO_SideKeyCodeOf(int sdlScancode)
{
    switch (sdlScancode) {
    case SDL_SCANCODE_LALT: return kKeyLeftMenu;
    case SDL_SCANCODE_RALT: return kKeyRightMenu;
    case SDL_SCANCODE_LCTRL: return kKeyLeftControl;
    case SDL_SCANCODE_RCTRL: return kKeyRightControl;
    default: return 0;
    }
}

bool IO_SystemKeyDown(int key) { return g_query != nullptr ? g_query(key) : SdlKeyDown(key); }

void IO_SetSystemKeyQuery(SystemKeyQuery query) { g_query = query; }
