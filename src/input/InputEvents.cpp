/*
 * Turns the step's live input state into events on instances. The keyboard, joystick and mouse
 * phases decide which sub-types fire and hand them to dispatch passes, which walk the instance
 * lists through the g_InputEvents hooks and perform the event on the instances that qualify.
 * Passes take their numbers from the counter behind the instances' creation serials, so instances
 * made mid-pass can be told apart. HandleMouse stores the room position before its own dispatches,
 * because the point tests read it from shared variables. Joystick handles and presence bits
 * persist between steps until a poll or a reset replaces them.
 */
#include "input/InputEvents.h"

#include <SDL.h>

#include "input/Gesture.h"
#include "input/Input.h"
#include "input/InputHooks.h"
#include "input/InputState.h"
#include "platform/TextRoutines.h"
#include "value/Instance.h"
#include "vm/DebugHooks.h"

namespace {

constexpr uint32_t kJoystickPollAsked = 1u << 16;
// Readings run from 0 to 65535 and a centred axis gives 32768, so the thresholds leave a dead
// zone: 32768 fires no direction, 19999 fires the low one and 44001 the high one.
constexpr int kJoystickLow = 20000, kJoystickHigh = 44000;

// The mouse's room position of the step's mouse phase.
int32_t g_mouseRoomX = 0, g_mouseRoomY = 0;
// Bit 0 and 1: joystick 0 and 1 present; bit 16: poll before the next use.
uint32_t g_joystickPresence = kJoystickPollAsked;
// Whether any object has a joystick event: -1 not looked at yet.
int g_joystickEventsUsed = -1;
// Owned here: Joystick_Poll opens the handles and CloseJoysticks closes them, nulling each entry
// so that a second close does nothing.
SDL_Joystick* g_joysticks[2] = {nullptr, nullptr};

// The mouse-over word is the instance's word that starts at 2 (not over).
int32_t& MouseOverWord(CInstance* instance) { return instance->m_behaviourWord; }

void Perform(CInstance* instance, int32_t type, int32_t subType)
{
    if (g_InputEvents.perform != nullptr) g_InputEvents.perform(instance, instance, type, subType);
}

bool UnderMouse(CInstance* instance)
{
    // Without the hook no instance counts as under the mouse: mouse-over passes perform nothing
    // and the enter/leave test records "not over".
    return g_InputEvents.collidePoint != nullptr &&
           g_InputEvents.collidePoint(instance, static_cast<float>(g_mouseRoomX), static_cast<float>(g_mouseRoomY), true);
}

// The instances of every object with (type, sub-type); skip is called first and leaves an
// instance out when it answers true.
template <typename Skip, typename Visit>
void Walk(int32_t type, int32_t subType, Skip&& skip, Visit&& visit)
{
    const InputEventServices& e = g_InputEvents;
    // The walk needs all four list hooks, so with one of them unset it visits nobody.
    if (e.eventObjects == nullptr || e.firstInstanceNode == nullptr || e.nextInstanceNode == nullptr || e.nodeInstance == nullptr)
        return;
    int32_t count = 0;
    const int32_t* objects = e.eventObjects(type, subType, &count);
    for (int32_t i = 0; objects != nullptr && i < count; ++i) {
        for (const void* node = e.firstInstanceNode(objects[i]); node != nullptr;) {
            // Taken before the visit, because the event may destroy the instance or change the
            // list, and the current node may then be gone.
            const void* next = e.nextInstanceNode(node);
            CInstance* instance = e.nodeInstance(node);
            if (instance != nullptr && instance->IsActive() && !skip(instance)) visit(instance);
            node = next;
        }
    }
}

void PassOverMouse(int32_t subType, bool onlyUnderMouse)
{
    const int64_t pass = IO_NextPassNumber();
    // A serial above the pass number means the instance was made after the pass began. With pass
    // 500 the counter moves on to 501, so serials of 501 and up are left out and those up to 500
    // are visited.
    Walk(INPUT_EVENT_MOUSE, subType, [pass](CInstance* i) { return i->m_CreationSerial > pass; },
         [&](CInstance* i) {
             if (!onlyUnderMouse || UnderMouse(i)) Perform(i, INPUT_EVENT_MOUSE, subType);
         });
}

int JoystickEventCount()
{
    if (g_InputEvents.eventObjects == nullptr) return 0;
    int total = 0;
    // The joysticks' sub-types start at 16 and 31. For the first, the loops count 16 to 19
    // (directions) and 21 to 28 (buttons); 20 is left out, as IO_JoystickEvents does not dispatch
    // it.
    for (const int first : {16, 31}) {
        for (int sub = first; sub < first + 4; ++sub) {
            int32_t count = 0;
            g_InputEvents.eventObjects(INPUT_EVENT_MOUSE, sub, &count);
            total += count;
        }
        for (int sub = first + 5; sub < first + 13; ++sub) {
            int32_t count = 0;
            g_InputEvents.eventObjects(INPUT_EVENT_MOUSE, sub, &count);
            total += count;
        }
    }
    return total;
}

void CloseJoysticks()
{
    for (SDL_Joystick*& j : g_joysticks) {
        if (j != nullptr) SDL_JoystickClose(j);
        j = nullptr;
    }
}

// The joystick's position as the multimedia joystick query gives it: axes 0 to 65535, the
// first eight buttons as bits. False when the joystick does not answer.
bool ReadJoystick(int j, int* x, int* y, uint32_t* buttons)
{
    SDL_Joystick* joystick = g_joysticks[j];
    // Covers a joystick unplugged since the last poll: its handle is still held, but the caller
    // gets no readings and goes on to the next one.
    if (joystick == nullptr || SDL_JoystickGetAttached(joystick) != SDL_TRUE) return false;
    *x = SDL_JoystickGetAxis(joystick, 0) + 32768;
    *y = SDL_JoystickGetAxis(joystick, 1) + 32768;
    *buttons = 0;
    for (int b = 0; b < 8; ++b)
        if (SDL_JoystickGetButton(joystick, b) != 0) *buttons |= 1u << b;
    return true;
}

}  // namespace

uint16_t IO_MouseOverState(const CInstance* instance)
{
    return instance != nullptr ? static_cast<uint16_t>(instance->m_behaviourWord) : 0;
}

// EventPassNumber: the counter every dispatch pass of the program shares is the instances'
// creation serial of the value layer.
int64_t IO_NextPassNumber()
{
    // A reference, so the increment lands in the shared global; a copy would hand out the same
    // number again.
    int64_t& EventPassNumber = g_InstanceCreationSerial;
    return EventPassNumber++;
}

void IO_ForEachEventInstance(int32_t type, int32_t subType, int64_t pass, void (*visit)(CInstance*, void*), void* context)
{
    Walk(type, subType, [pass](CInstance* i) { return i->m_CreationSerial > pass; }, [&](CInstance* i) { visit(i, context); });
}

void IO_DispatchEvent(int32_t type, int32_t subType)
{
    const int64_t pass = IO_NextPassNumber();
    Walk(type, subType, [pass](CInstance* i) { return i->m_CreationSerial > pass; },
         [&](CInstance* i) { Perform(i, type, subType); });
}

void IO_DispatchMouseOver(int32_t subType) { PassOverMouse(subType, true); }

void IO_MouseRoomPosition(int32_t* x, int32_t* y)
{
    *x = g_mouseRoomX;
    *y = g_mouseRoomY;
}

void IO_KeyboardEvents()
{
    bool anyDown = false, anyPressed = false, anyReleased = false;
    // Codes below 8 are not scanned, which leaves sub-types 0 and 1 to the summary events after
    // the loop.
    for (int k = 8; k < kKeyCount; ++k) {
        const bool pressed = IO_KeyPressed(k);
        // A key tapped and let go before the step may no longer be down, so the press flag alone
        // also fires the keyboard event.
        if (IO_KeyDown(k) || pressed) {
            IO_DispatchEvent(INPUT_EVENT_KEYBOARD, k);
            anyDown = true;
            if (pressed) {
                IO_DispatchEvent(INPUT_EVENT_KEYPRESS, k);
                anyPressed = true;
            }
        }
        if (IO_KeyReleased(k)) {
            IO_DispatchEvent(INPUT_EVENT_KEYRELEASE, k);
            anyReleased = true;
        }
    }
    // One summary event per type closes the phase: sub-type 1 when at least one key qualified, 0
    // when none did.
    IO_DispatchEvent(INPUT_EVENT_KEYBOARD, anyDown ? 1 : 0);
    IO_DispatchEvent(INPUT_EVENT_KEYPRESS, anyPressed ? 1 : 0);
    IO_DispatchEvent(INPUT_EVENT_KEYRELEASE, anyReleased ? 1 : 0);
}

void Joystick_Poll()
{
    // Polling does nothing until IO_JoystickEvents has found an object with a joystick event; both
    // -1 (not looked at) and 0 (none) stop here.
    if (g_joystickEventsUsed != 1) return;
    CloseJoysticks();
    // Cleared before the scan so that the bits match the handles just closed; if SDL's joystick
    // part is not running, both joysticks stay absent.
    g_joystickPresence &= ~3u;
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return;
    const int devices = SDL_NumJoysticks();
    for (int j = 0; j < 2 && j < devices; ++j) {
        g_joysticks[j] = SDL_JoystickOpen(j);
        if (g_joysticks[j] != nullptr) g_joystickPresence |= 1u << j;
    }
}

void IO_JoystickEvents()
{
    if (DirectInput_Disabled) return;
    // Counted once and kept, so a change to the objects' joystick events takes effect only after
    // IO_ResetJoystickEvents.
    if (g_joystickEventsUsed < 0) g_joystickEventsUsed = JoystickEventCount() > 0 ? 1 : 0;
    if (g_joystickEventsUsed == 0) return;
    if ((g_joystickPresence & kJoystickPollAsked) != 0) {
        g_joystickPresence &= ~kJoystickPollAsked;
        Joystick_Poll();
    }
    if ((g_joystickPresence & 3u) == 0) return;
    for (int j = 0; j < 2; ++j) {
        if ((g_joystickPresence & (1u << j)) == 0) continue;
        int x = 0, y = 0;
        uint32_t buttons = 0;
        if (!ReadJoystick(j, &x, &y, &buttons)) continue;
        const int base = j == 0 ? 16 : 31;
        if (x < kJoystickLow) IO_DispatchEvent(INPUT_EVENT_MOUSE, base);
        if (x > kJoystickHigh) IO_DispatchEvent(INPUT_EVENT_MOUSE, base + 1);
        if (y < kJoystickLow) IO_DispatchEvent(INPUT_EVENT_MOUSE, base + 2);
        if (y > kJoystickHigh) IO_DispatchEvent(INPUT_EVENT_MOUSE, base + 3);
        // Button b is bit b - 1 and fires base + 4 + b: button 3 of the second joystick is bit 2
        // and sub-type 38.
        for (int b = 1; b <= 8; ++b)
            if ((buttons & (1u << (b - 1))) != 0) IO_DispatchEvent(INPUT_EVENT_MOUSE, base + 4 + b);
    }
}

void IO_ResetJoystickEvents()
{
    CloseJoysticks();
    g_joystickPresence = kJoystickPollAsked;
    g_joystickEventsUsed = -1;
}

void HandleMouse()
{
    const VMProfilerSection profile(ProfilerEngineSection::HandleMouse);
    // A hidden window skips the position update too, so IO_MouseRoomPosition keeps its previous
    // answer and the mouse-over words stay as they were.
    if (g_InputWindow.isVisible != nullptr && !g_InputWindow.isVisible()) return;
    const bool newer = TextRoutines_IsNewerFormat();
    if (newer) Gesture_Process();
    int x = IO_GetWindowMouseX(0), y = IO_GetWindowMouseY(0);
    if (g_InputWindow.mouseRoom != nullptr) g_InputWindow.mouseRoom(0, &x, &y);
    g_mouseRoomX = x;
    g_mouseRoomY = y;
    // Button 2 fires sub-type 1 on instances under the mouse, then 51 on all that have it.
    // Sub-type 3 goes out only when no button is down or pressed.
    const auto heldPass = [] {
        bool noButton = true;
        for (int b = 1; b <= kMouseButtons; ++b) {
            if (!IO_ButtonDown(b, 0) && !IO_ButtonPressed(b, 0)) continue;
            IO_DispatchMouseOver(b - 1);
            IO_DispatchEvent(INPUT_EVENT_MOUSE, 49 + b);
            noButton = false;
        }
        if (noButton) IO_DispatchMouseOver(3);
    };
    // The format decides the order scripts see: older ones get the held events before the press
    // events, newer ones after them.
    if (!newer) heldPass();
    for (int b = 1; b <= kMouseButtons; ++b) {
        if (!IO_ButtonPressed(b, 0)) continue;
        IO_DispatchMouseOver(b + 3);
        // Sent once per pressed button, so two buttons pressed in one step fire it twice.
        IO_DispatchEvent(INPUT_EVENT_MOUSE, 12);
        IO_DispatchEvent(INPUT_EVENT_MOUSE, 52 + b);
    }
    if (newer) heldPass();
    for (int b = 1; b <= kMouseButtons; ++b) {
        if (!IO_ButtonReleased(b, 0)) continue;
        IO_DispatchMouseOver(b + 6);
        IO_DispatchEvent(INPUT_EVENT_MOUSE, 13);
        IO_DispatchEvent(INPUT_EVENT_MOUSE, 55 + b);
    }
    IO_MouseEnterLeave();
    if (IO_WheelUp(0)) IO_DispatchEvent(INPUT_EVENT_MOUSE, 60);
    if (IO_WheelDown(0)) IO_DispatchEvent(INPUT_EVENT_MOUSE, 61);
}

void IO_MouseEnterLeave()
{
    // The test pass settles the mouse-over words before an enter or leave event runs, so an event
    // that moves an instance cannot change the outcome for another in this step.
    const int64_t test = IO_NextPassNumber();
    // Uses >= because testInstance stamps the serial with this number: an instance with both
    // events is tested in the first walk and skipped in the second. A second test would find no
    // change and lose the event.
    const auto skipTested = [test](CInstance* i) { return i->m_CreationSerial >= test; };
    const auto testInstance = [test](CInstance* i) {
        // The stamp is lower than the numbers of the enter and leave passes, so those still
        // include the instance.
        i->m_CreationSerial = test;
        const int32_t now = UnderMouse(i) ? 1 : 2;
        int32_t& word = MouseOverWord(i);
        // From 2 (not over) to over: (2 ^ 1) << 2 | 1 = 13. Staying over gives 1, and leaving
        // gives (1 ^ 2) << 2 | 2 = 14.
        word = ((word & 3) ^ now) << 2 | now;
    };
    Walk(INPUT_EVENT_MOUSE, 10, skipTested, testInstance);
    Walk(INPUT_EVENT_MOUSE, 11, skipTested, testInstance);
    const int64_t enter = IO_NextPassNumber();
    Walk(INPUT_EVENT_MOUSE, 10, [enter](CInstance* i) { return i->m_CreationSerial > enter; },
         [](CInstance* i) {
             // Mask 5 asks for over now (bit 0) and changed (bit 2): 13 passes, 1 does not.
             if ((MouseOverWord(i) & 5) == 5) Perform(i, INPUT_EVENT_MOUSE, 10);
         });
    const int64_t leave = IO_NextPassNumber();
    Walk(INPUT_EVENT_MOUSE, 11, [leave](CInstance* i) { return i->m_CreationSerial > leave; },
         [](CInstance* i) {
             // Mask 10 asks for not over now (bit 1) and changed (bit 3): 14 passes, while the
             // starting value 2 does not.
             if ((MouseOverWord(i) & 10) == 10) Perform(i, INPUT_EVENT_MOUSE, 11);
         });
}
