// The keyboard and mouse state: the window's reports into the pending copy, the step that
// moves it into the live copy, the accessors and setters of the live copy, and the clearing.
#include <SDL.h>

#include <cstring>
#include <initializer_list>

#include "input/Gamepad.h"
#include "input/Input.h"
#include "input/InputRecording.h"
#include "input/InputState.h"
#include "input/KeyCodes.h"
#include "input/VirtualKeys.h"
#include "platform/TextRoutines.h"

// The window's reports land in the pending copy. Each step, IO_StartStep empties the live one-step
// flags, then either decodes a record into the live copy or has IO_Update merge the pending copy
// into it. Queries read the live copy, so a report that arrives during a step does not change its
// answers. A setter that writes the live copy alone lasts until the next IO_Update, while the
// clearing functions write both copies so that the merge does not bring the old state back.
// IO_Init has to run before the first report because it fills the key map.
InputState g_Input;
int32_t IO_KeyboardMap[kKeyCount];

namespace {

constexpr int kKeyLeftShift = 160, kKeyRightShift = 161;
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The text IO_GetKeyboardString hands out: every slot as at most four bytes, and the zero.
char g_keyboardText[kKeyboardStringSlots * 4 + 1];

// Only the edge flags go; held, the last key and the typed text carry over from step to step.
void ClearStep(KeyboardState& k)
{
    std::memset(k.pressed, 0, sizeof k.pressed);
    std::memset(k.released, 0, sizeof k.released);
}

// The code point of the UTF-8 character at p, its length in *length (never past the zero).
uint32_t DecodeUtf8(const char* p, int* length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    // The caller moves on by n even when the bytes form no character, so a broken sequence gives
    // one U+FFFD and reading goes on behind it.
    const int n = Utf8CharLength(p);
    *length = n;
    // The lead byte tells how long the character should be: 0xE2 promises 3. A continuation byte
    // in front gives 0, and a text that ends inside the character makes n too small; both become
    // U+FFFD.
    const int expected = s[0] < 0x80 ? 1 : (s[0] & 0xE0) == 0xC0 ? 2 : (s[0] & 0xF0) == 0xE0 ? 3 : (s[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (expected == 0 || n != expected) return kReplacementCharacter;
    if (n == 1) return s[0];
    // The mask keeps the lead byte's payload, 0x0F for n = 3. E2 82 AC gives 2, then 2 << 6 | 2 =
    // 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
    uint32_t c = s[0] & (0x7F >> n);
    for (int i = 1; i < n; ++i) c = c << 6 | (s[i] & 0x3F);
    return c;
}

// Left and right Shift, which the window reports as 16 only, from the system's key state.
void PollShiftSide(int key)
{
    // The edges come from comparing the system's state with live.held of the step before, so this
    // must run before IO_Update copies held. Down with live.held 0 is a press; down with live.held
    // 1 is no edge.
    KeyboardState& p = g_Input.pending;
    const KeyboardState& l = g_Input.live;
    if (IO_SystemKeyDown(key)) {
        p.held[key] = 1;
        p.released[key] = 0;
        p.pressed[key] = l.held[key] == 0 ? 1 : 0;
    } else {
        p.held[key] = 0;
        p.pressed[key] = 0;
        p.released[key] = l.held[key] == 1 ? 1 : 0;
    }
}

// Leaves the typed text and KeyboardStringLength alone; IO_Clear resets those itself.
void ClearKeyboardState(KeyboardState& k)
{
    k.keyboard_key = k.keyboard_lastkey = k.keyboard_lastchar = 0;
    std::memset(k.held, 0, sizeof k.held);
    std::memset(k.pressed, 0, sizeof k.pressed);
    std::memset(k.released, 0, sizeof k.released);
}

void SetPendingPointer(int x, int y, uint32_t flags)
{
    PointerState& p = g_Input.pendingPointers[0];
    p.x = x;
    p.y = y;
    p.reserved[1] = 0;
    p.flags = flags;
}

}  // namespace

// ---- start-up, the step ----

void IO_Init()
{
    std::memset(g_Input.livePointers, 0, sizeof g_Input.livePointers);
    // Makes the next IO_Update copy live over pending, so both start from the same state.
    g_Input.seedPending = true;
    IO_Clear();
    // Touches and the other mouse devices start released too: no button is held over from
    // before the start.
    for (int device = 1; device < kMouseDevices; ++device) IO_ClearMouse(device);
    // The map is all zero until this runs, and every valid code would land on key 0.
    IO_ResetKeyMap();
    IO_OpenRecordPlayback();
    VirtualKey_InitTable();
}

void IO_Shutdown()
{
    Gamepad_Shutdown();
    IO_CloseRecordPlayback();
    VirtualKey_FreeTable();
}

// The one-step flags must be emptied before new ones are merged in. The record is written last so
// that it holds what the gamepad and virtual key updates left in the live state.
void IO_StartStep()
{
    ClearStep(g_Input.live);
    MouseState& m = g_Input.mouse;
    std::memset(m.pressed, 0, sizeof m.pressed);
    std::memset(m.released, 0, sizeof m.released);
    std::memset(m.wheelUp, 0, sizeof m.wheelUp);
    std::memset(m.wheelDown, 0, sizeof m.wheelDown);
    // Playback skips the window, the gamepad and the virtual keys. Once the file has ended, held
    // keeps the values of the last record while the flags cleared above stay 0.
    if (IO_IsPlayingBack()) {
        IO_PlaybackFrame();
        return;
    }
    IO_Update();
    Gamepad_Update();
    IO_VirtualKeysUpdate();
    IO_RecordFrame();
}

// Copies held, the text and the key codes, adds the edges, then empties the pending edges so that
// each one counts for a single step. The rest stays in pending as the base for later reports.
void IO_Update()
{
    InputState& s = g_Input;
    KeyboardState& live = s.live;
    KeyboardState& pending = s.pending;
    MouseState& m = s.mouse;
    PendingMouse& pm = s.pendingMouse;
    // The position is not part of the seed, so a move reported before the first update still
    // counts.
    if (s.seedPending) {
        s.seedPending = false;
        pending = live;
        pm.mouse_lastbutton = m.mouse_lastbutton[0];
        pm.mouse_button = m.mouse_button[0];
        for (int b = 0; b < kMouseButtons; ++b) {
            pm.held[b] = m.held[b];
            pm.released[b] = m.released[b];
            pm.pressed[b] = m.pressed[b];
        }
        pm.wheelUp = m.wheelUp[0];
        pm.wheelDown = m.wheelDown[0];
    }
    int screenX = 0, screenY = 0;
    SDL_GetGlobalMouseState(&screenX, &screenY);
    s.cursorScreenX = screenX;
    s.cursorScreenY = screenY;
    s.mouseX[0] = s.recordX = pm.x;
    s.mouseY[0] = s.recordY = pm.y;
    s.pendingPointers[0].x = pm.x;
    s.pendingPointers[0].y = pm.y;
    s.pendingPointers[0].reserved[1] = 0;
    PollShiftSide(kKeyLeftShift);
    PollShiftSide(kKeyRightShift);

    live.keyboard_lastchar = pending.keyboard_lastchar;
    std::memcpy(live.keyboard_string, pending.keyboard_string, sizeof live.keyboard_string);
    live.keyboard_lastkey = pending.keyboard_lastkey;
    live.keyboard_key = pending.keyboard_key;
    std::memcpy(live.held, pending.held, sizeof live.held);
    // A key tapped between two steps arrives with held 0 but pressed and released both 1, so the
    // tap is not lost. Flags are set here and not cleared, so a second IO_Update in the same step
    // keeps the earlier edges.
    for (int k = 0; k < kKeyCount; ++k) {
        if (pending.pressed[k] != 0) live.pressed[k] = 1;
        if (pending.released[k] != 0) live.released[k] = 1;
    }
    m.mouse_lastbutton[0] = pm.mouse_lastbutton;
    m.mouse_button[0] = pm.mouse_button;
    for (int b = 0; b < kMouseButtons; ++b) {
        m.held[b] = pm.held[b];
        if (pm.pressed[b] != 0) m.pressed[b] = 1;
        if (pm.released[b] != 0) m.released[b] = 1;
    }
    m.wheelUp[0] = pm.wheelUp;
    m.wheelDown[0] = pm.wheelDown;

    ClearStep(pending);
    std::memset(pm.pressed, 0, sizeof pm.pressed);
    std::memset(pm.released, 0, sizeof pm.released);
    pm.wheelUp = pm.wheelDown = 0;
}

// ---- the window's reports ----

void IO_KeyDownEvent(int code, int, bool repeat)
{
    // IO_SetKeyMap stores a value unchecked, so the range test has to follow the lookup; it keeps
    // a mapped code outside 0 to 255 from indexing the arrays.
    const int k = IO_MapKey(code);
    if (!IO_ValidKey(k)) return;
    KeyboardState& p = g_Input.pending;
    // Kept for IO_KeyUpEvent. An auto-repeat stores the key itself, which the release then treats
    // as no key to go back to.
    g_Input.previousKey = p.keyboard_key;
    p.keyboard_lastkey = k;
    p.keyboard_key = k;
    // Only a change from up to down is a press. After a clear, an auto-repeat sets held again but
    // raises no new pressed flag.
    if (p.held[k] != 1 && !repeat) p.pressed[k] = 1;
    p.held[k] = 1;
}

void IO_KeyUpEvent(int code, int)
{
    const int k = IO_MapKey(code);
    if (!IO_ValidKey(k)) return;
    KeyboardState& p = g_Input.pending;
    // Hold 65 and press 66: previousKey is 65, and releasing 66 makes 65 current again because it
    // is still held. If 65 went up first, releasing 66 leaves 0.
    if (k == p.keyboard_key) {
        const int previous = g_Input.previousKey;
        p.keyboard_key = IO_ValidKey(previous) && p.held[previous] == 1 && previous != k ? previous : 0;
    }
    p.held[k] = 0;
    p.released[k] = 1;
}

void IO_CharEvent(uint32_t unit)
{
    KeyboardState& p = g_Input.pending;
    int32_t& count = g_Input.KeyboardStringLength;
    p.keyboard_lastchar = static_cast<int32_t>(unit);
    // At 1023 units the text starts over from its last unit: the next letter finds the old slot
    // 1022 in slot 0, goes to slot 1 and the end to slot 2. This also keeps the writes below
    // inside the 1025 slots after IO_SetKeyboardString has filled 1024.
    if (count >= kKeyboardStringTypedLimit) {
        p.keyboard_string[0] = p.keyboard_string[count - 1];
        count = 1;
    }
    // Backspace takes one slot off. Other units below 32 reach keyboard_lastchar but not the text.
    if (unit == 8) {
        if (p.keyboard_string[0] != 0 && count > 0) --count;
    } else if (unit >= 32) {
        p.keyboard_string[count++] = static_cast<int32_t>(unit);
    }
    p.keyboard_string[count] = 0;
}

void IO_MouseDownEvent(int button, int x, int y)
{
    if (!IO_ValidButton(button)) return;
    PendingMouse& pm = g_Input.pendingMouse;
    pm.mouse_lastbutton = button;
    pm.mouse_button = button;
    if (pm.held[button - 1] == 0) pm.pressed[button - 1] = 1;
    pm.held[button - 1] = 1;
    if (button == 1) SetPendingPointer(x, y, kPointerDown | 3u);
}

// The pending press is dropped too, so a click that starts and ends between two steps shows as
// released only, whereas a tapped key keeps both edges.
void IO_MouseUpEvent(int button, int x, int y)
{
    if (!IO_ValidButton(button)) return;
    PendingMouse& pm = g_Input.pendingMouse;
    pm.mouse_button = 0;
    pm.held[button - 1] = 0;
    pm.pressed[button - 1] = 0;
    pm.released[button - 1] = 1;
    if (button == 1) SetPendingPointer(x, y, 0);
}

// A flag, not a count: three notches between two steps read as one.
void IO_WheelUpEvent() { g_Input.pendingMouse.wheelUp = 1; }
void IO_WheelDownEvent() { g_Input.pendingMouse.wheelDown = 1; }

void IO_MouseMoveEvent(int x, int y)
{
    g_Input.pendingMouse.x = x;
    g_Input.pendingMouse.y = y;
}

int IO_GetWindowMouseX(int device) { return IO_ValidDevice(device) ? g_Input.mouseX[device] : 0; }
int IO_GetWindowMouseY(int device) { return IO_ValidDevice(device) ? g_Input.mouseY[device] : 0; }

void IO_ClearPendingPointerTable() { std::memset(g_Input.pendingPointers, 0, sizeof g_Input.pendingPointers); }
void IO_CopyPendingPointerTable() { std::memcpy(g_Input.livePointers, g_Input.pendingPointers, sizeof g_Input.livePointers); }

// ---- the live state ----

bool IO_KeyDown(int key) { return IO_ValidKey(key) && g_Input.live.held[key] != 0; }
bool IO_KeyPressed(int key) { return IO_ValidKey(key) && g_Input.live.pressed[key] != 0; }
bool IO_KeyReleased(int key) { return IO_ValidKey(key) && g_Input.live.released[key] != 0; }

bool IO_ButtonDown(int button, int device)
{
    return IO_ValidButton(button) && IO_ValidDevice(device) && g_Input.mouse.held[IO_ButtonSlot(button, device)] != 0;
}
bool IO_ButtonPressed(int button, int device)
{
    return IO_ValidButton(button) && IO_ValidDevice(device) && g_Input.mouse.pressed[IO_ButtonSlot(button, device)] != 0;
}
bool IO_ButtonReleased(int button, int device)
{
    return IO_ValidButton(button) && IO_ValidDevice(device) && g_Input.mouse.released[IO_ButtonSlot(button, device)] != 0;
}
bool IO_WheelUp(int device) { return IO_ValidDevice(device) && g_Input.mouse.wheelUp[device] != 0; }
bool IO_WheelDown(int device) { return IO_ValidDevice(device) && g_Input.mouse.wheelDown[device] != 0; }

int IO_GetKey() { return g_Input.live.keyboard_key; }

// Writes the live copy alone, so the next IO_Update replaces it with the pending key.
void IO_SetKey(int key)
{
    if (IO_ValidKey(key)) g_Input.live.keyboard_key = key;
}

int IO_GetLastKey() { return g_Input.live.keyboard_lastkey; }

// Both copies get the value so that the next IO_Update keeps it. The pending current key becomes
// 0, so IO_GetKey gives 0 after that update unless a key-down comes first.
void IO_SetLastKey(int key)
{
    g_Input.live.keyboard_lastkey = g_Input.pending.keyboard_lastkey = key;
    g_Input.pending.keyboard_key = 0;
}

int IO_GetLastChar() { return g_Input.live.keyboard_lastchar; }
void IO_SetLastChar(int character) { g_Input.live.keyboard_lastchar = g_Input.pending.keyboard_lastchar = character; }

// A UTF-16 surrogate pair is one character; a unit that is no character (a lone surrogate, or
// a value a playback file made up) is written as U+FFFD, so the text is always valid UTF-8.
const char* IO_GetKeyboardString()
{
    // The text is built in one shared buffer, so the next call overwrites what an earlier pointer
    // shows.
    const int32_t* s = g_Input.live.keyboard_string;
    char* out = g_keyboardText;
    for (int i = 0; i < kKeyboardStringSlots && s[i] != 0; ++i) {
        auto c = static_cast<uint32_t>(s[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < kKeyboardStringSlots) {
            const auto low = static_cast<uint32_t>(s[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of i
                // skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        out = Utf8_EncodeChar(out, c);
    }
    *out = '\0';
    return g_keyboardText;
}

// A character above 0xFFFF takes one slot here, while typed text holds it as two surrogates;
// IO_GetKeyboardString reads both forms. Null empties the text, and anything past 1024 characters
// is cut off.
void IO_SetKeyboardString(const char* text)
{
    KeyboardState& live = g_Input.live;
    int count = 0;
    if (text != nullptr) {
        while (*text != '\0' && count < kKeyboardStringSlots - 1) {
            int length = 1;
            live.keyboard_string[count++] = static_cast<int32_t>(DecodeUtf8(text, &length));
            text += length;
        }
    }
    live.keyboard_string[count] = 0;
    g_Input.KeyboardStringLength = count;
    // KeyboardStringLength counts the pending text, so the two copies must agree or later typing
    // would append at the wrong slot.
    std::memcpy(g_Input.pending.keyboard_string, live.keyboard_string, sizeof live.keyboard_string);
}

int IO_GetMouseButton(int device) { return IO_ValidDevice(device) ? g_Input.mouse.mouse_button[device] : 0; }
int IO_GetMouseLastButton(int device) { return IO_ValidDevice(device) ? g_Input.mouse.mouse_lastbutton[device] : 0; }

void IO_SetMouseButton(int button, int device)
{
    if (IO_ValidButton(button) && IO_ValidDevice(device)) g_Input.mouse.mouse_button[device] = button;
}

void IO_SetMouseLastButton(int button, int device)
{
    if (IO_ValidButton(button) && IO_ValidDevice(device)) g_Input.mouse.mouse_lastbutton[device] = button;
}

int IO_MapKey(int key) { return IO_ValidKey(key) ? IO_KeyboardMap[key] : key; }

// The map changes incoming reports, not queries: with 65 mapped to 37, pressing 65 sets key 37 and
// leaves 65 up.
void IO_SetKeyMap(int key, int value)
{
    if (IO_ValidKey(key)) IO_KeyboardMap[key] = value;
}

void IO_ResetKeyMap()
{
    for (int k = 0; k < kKeyCount; ++k) IO_KeyboardMap[k] = k;
}

// ---- clearing ----

void IO_Clear()
{
    // Ending the text at slot 0 is enough as long as the shared length goes to 0 with it.
    g_Input.live.keyboard_string[0] = g_Input.pending.keyboard_string[0] = 0;
    g_Input.KeyboardStringLength = 0;
    IO_ClearKeyboard();
    IO_ClearMouse(0);
}

void IO_ClearKeyboard()
{
    ClearKeyboardState(g_Input.live);
    ClearKeyboardState(g_Input.pending);
}

void IO_ClearMouse(int device)
{
    if (!IO_ValidDevice(device)) return;
    MouseState& m = g_Input.mouse;
    m.mouse_button[device] = m.mouse_lastbutton[device] = 0;
    for (int b = 1; b <= kMouseButtons; ++b) IO_ClearMouseButton(b, device);
    m.wheelUp[device] = m.wheelDown[device] = 0;
    // Without this the next IO_Update would copy the old button and wheel flags back. The position
    // is kept.
    if (device == 0) {
        PendingMouse& pm = g_Input.pendingMouse;
        pm.mouse_button = pm.mouse_lastbutton = 0;
        pm.wheelUp = pm.wheelDown = 0;
    }
}

void IO_ClearKey(int key)
{
    if (!IO_ValidKey(key)) return;
    for (KeyboardState* k : {&g_Input.live, &g_Input.pending}) k->held[key] = k->pressed[key] = k->released[key] = 0;
}

void IO_ClearMouseButton(int button, int device)
{
    if (!IO_ValidButton(button) || !IO_ValidDevice(device)) return;
    MouseState& m = g_Input.mouse;
    // Button 2 of device 1 is slot 1 * 3 + 2 - 1 = 4. The pending arrays hold device 0 alone, so
    // button - 1 is their index.
    const int slot = IO_ButtonSlot(button, device);
    m.held[slot] = m.pressed[slot] = m.released[slot] = 0;
    if (device == 0) {
        PendingMouse& pm = g_Input.pendingMouse;
        pm.held[button - 1] = pm.pressed[button - 1] = pm.released[button - 1] = 0;
    }
}

// The platform services' frame step turns the request into one paused frame (os_is_paused).
void PauseEvent_Register() { g_PauseEventPending = true; }
