// The four standard pads (slots 0-3) over SDL's game-controller interface, in the XInput pad
// layout: 16 buttons (the digital pad, start, back, the stick presses, the shoulders, the two
// triggers as fractions, then A, B, X and Y) and 4 axes (the sticks, up positive), no mapping.
// Controllers of the XInput family take the first free slot when the presence poll runs, as
// the system gives them their user index.
#include <SDL.h>

#include "input/Gamepad.h"
#include "input/InputHooks.h"
#include "platform/Console.h"

namespace {

struct Slot {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
};
Slot g_slots[kXInputPadCount];
bool g_loaded = false;
bool g_warned = false;

bool Usable()
{
    const uint64_t usage = g_InputWindow.usageFlags != nullptr ? g_InputWindow.usageFlags() : ~uint64_t{0};
    return g_loaded && (usage & kUsageXInput) != 0;
}

// XInput's state query: fails once the controller is gone.
bool StateAnswers(const Slot& slot) { return slot.controller != nullptr && SDL_GameControllerGetAttached(slot.controller) == SDL_TRUE; }

void CloseSlot(Slot& slot)
{
    if (slot.controller != nullptr) SDL_GameControllerClose(slot.controller);
    slot = Slot{};
}

bool Assigned(SDL_JoystickID id)
{
    for (const Slot& slot : g_slots)
        if (slot.controller != nullptr && slot.id == id) return true;
    return false;
}

// New controllers of the family take the free slots in device order.
void AssignNewControllers()
{
    const int devices = SDL_NumJoysticks();
    for (int i = 0; i < devices; ++i) {
        if (!SDL_IsGameController(i)) continue;
        uint8_t guid[16];
        DirectInput_ProductGUID(SDL_JoystickGetDeviceVendor(i), SDL_JoystickGetDeviceProduct(i), guid);
        const SDL_GameControllerType type = SDL_GameControllerTypeForIndex(i);
        const bool family = DirectInput_IsXInputGUID(guid) || type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
        if (!family || Assigned(SDL_JoystickGetDeviceInstanceID(i))) continue;
        Slot* free = nullptr;
        for (Slot& slot : g_slots)
            if (slot.controller == nullptr && free == nullptr) free = &slot;
        if (free == nullptr) return;
        SDL_GameController* controller = SDL_GameControllerOpen(i);
        if (controller == nullptr) continue;
        free->controller = controller;
        free->id = SDL_JoystickGetDeviceInstanceID(i);
    }
}

// The capabilities sub-type of a controller: its kind as SDL reports it.
int32_t SubTypeOf(SDL_GameController* controller)
{
    switch (SDL_JoystickGetType(SDL_GameControllerGetJoystick(controller))) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return 1;
    case SDL_JOYSTICK_TYPE_WHEEL: return 2;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: return 3;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return 4;
    case SDL_JOYSTICK_TYPE_DANCE_PAD: return 5;
    case SDL_JOYSTICK_TYPE_GUITAR: return 6;
    case SDL_JOYSTICK_TYPE_DRUM_KIT: return 8;
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: return 19;
    default: return 0;
    }
}

void XInput_SetDescription(int slot)
{
    if (CGamepad* pad = Gamepad_Get(slot)) pad->SetDescription(XInput_DescriptionOf(SubTypeOf(g_slots[slot].controller)));
}

void Lose(int slot)
{
    if (CGamepad* pad = Gamepad_Get(slot)) {
        pad->SetDescription("");
        pad->SetConnected(false);
    }
    CloseSlot(g_slots[slot]);
}

// A stick value as XInput gives it: y grows upward.
float StickValue(SDL_GameController* controller, SDL_GameControllerAxis axis, bool upward)
{
    int v = SDL_GameControllerGetAxis(controller, axis);
    if (upward) v = v == -32768 ? 32767 : -v;
    return static_cast<float>(v) / 32768.0f;
}

// A trigger as XInput's byte 0-255, over 256.
float TriggerValue(SDL_GameController* controller, SDL_GameControllerAxis axis)
{
    int v = SDL_GameControllerGetAxis(controller, axis);
    if (v < 0) v = 0;
    return static_cast<float>(v * 255 / 32767) / 256.0f;
}

void XInput_ReadState(int slot)
{
    CGamepad* pad = Gamepad_Get(slot);
    SDL_GameController* c = g_slots[slot].controller;
    if (pad == nullptr || c == nullptr) return;
    static constexpr SDL_GameControllerButton kMaskButtons[16] = {
        SDL_CONTROLLER_BUTTON_DPAD_UP,      SDL_CONTROLLER_BUTTON_DPAD_DOWN,     SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT,   SDL_CONTROLLER_BUTTON_START,         SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,    SDL_CONTROLLER_BUTTON_RIGHTSTICK,    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID,      SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_A,            SDL_CONTROLLER_BUTTON_B,             SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,
    };
    float buttons[16];
    for (int i = 0; i < 16; ++i)
        buttons[i] = kMaskButtons[i] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, kMaskButtons[i]) != 0 ? 1.0f : 0.0f;
    buttons[10] = TriggerValue(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    buttons[11] = TriggerValue(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    const float axes[4] = {
        StickValue(c, SDL_CONTROLLER_AXIS_LEFTX, false), StickValue(c, SDL_CONTROLLER_AXIS_LEFTY, true),
        StickValue(c, SDL_CONTROLLER_AXIS_RIGHTX, false), StickValue(c, SDL_CONTROLLER_AXIS_RIGHTY, true)};
    pad->UpdateValues(buttons, axes);
    // The motors as XInput's 16-bit speeds, sent with every read; they run until changed.
    const auto left = static_cast<uint16_t>(pad->VibrationLeft() * 65535.0f);
    const auto right = static_cast<uint16_t>(pad->VibrationRight() * 65535.0f);
    SDL_GameControllerRumble(c, left, right, 0);
}

}  // namespace

void XInput_Load()
{
    if (g_loaded) return;
    // The game decides itself when pads are read (only while its window is active).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    g_loaded = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

bool XInput_IsLoaded() { return g_loaded; }

void XInput_WarnMissing()
{
    if (g_loaded || g_warned) return;
    g_warned = true;
    DebugConsole->Output("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
}

// The presence poll (Gamepad_Init and every device change).
void XInput_Update()
{
    if (!Usable()) return;
    // A controller that went away leaves its slot (its pad is lost below) before new ones
    // are given theirs.
    for (Slot& slot : g_slots)
        if (!StateAnswers(slot)) CloseSlot(slot);
    AssignNewControllers();
    for (int slot = 0; slot < kXInputPadCount; ++slot) {
        CGamepad* pad = Gamepad_Get(slot);
        if (!StateAnswers(g_slots[slot])) {
            if (pad != nullptr && pad->Connected()) Lose(slot);
            CloseSlot(g_slots[slot]);
        } else if (pad != nullptr && !pad->Connected()) {
            pad->SetConnected(true);
            XInput_SetDescription(slot);
        }
    }
}

void XInput_PollPads()
{
    for (int slot = 0; slot < kXInputPadCount; ++slot) {
        CGamepad* pad = Gamepad_Get(slot);
        if (pad == nullptr || !pad->Connected()) continue;
        if (!StateAnswers(g_slots[slot])) {
            Lose(slot);
        } else {
            XInput_ReadState(slot);
        }
    }
}

void XInput_Shutdown()
{
    for (Slot& slot : g_slots) CloseSlot(slot);
}

int32_t XInput_MapButton(int32_t code)
{
    static constexpr int32_t kButtons[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    if (code < kGamepadNegate) return code;
    if (code >= kGamepadFace1 && code <= kGamepadPadR) return kButtons[code - kGamepadFace1];
    return 0;
}

int32_t XInput_MapAxis(int32_t code)
{
    static constexpr int32_t kAxes[] = {0, kGamepadNegate | 1, 2, kGamepadNegate | 3};
    if (code < kGamepadNegate) return code;
    if (code >= kGamepadAxisLH && code <= kGamepadAxisRV) return kAxes[code - kGamepadAxisLH];
    return 0;
}

const char* XInput_DescriptionOf(int32_t subType)
{
    switch (subType) {
    case 1: return "XInput STANDARD GAMEPAD";
    case 2: return "XInput WHEEL";
    case 3: return "XInput ARCADE STICK";
    case 4: return "XInput FLIGHT STICK";
    case 5: return "XInput DANCE PAD";
    case 6: case 7: case 11: return "XInput GUITAR";
    case 8: return "XInput DRUM KIT";
    case 19: return "XInput ARCADE PAD";
    default: return "XInput device";
    }
}
