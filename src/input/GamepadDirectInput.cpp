// The raw pads (slots 4-11) over SDL's joystick interface, in the layout of the older
// controller interface: a device record per attached controller (controllers of the XInput
// family are left to slots 0-3), its objects at the data offsets of the extended joystick
// state (six axes and two sliders, four POVs, 128 buttons), axes in the range -1000 to 1000.
// A controller whose product GUID has a mapping is presented in the standard layout.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "input/Input.h"
#include "input/InputHooks.h"
#include "input/InputText.h"
#include "platform/Console.h"

// While this is true, DirectInput_Init sets up no raw slots and DirectInput_Rescan does nothing.
bool DirectInput_Disabled = false;

namespace {

constexpr int kStateBytes = 272;
// The offsets follow from the slot counts: 8 axis values of 4 bytes end at 32, and 4 POVs of 4
// bytes end at 48, where the buttons start with one byte each. Changing a count without the
// offsets would make the areas overlap.
constexpr int kPovOffset = 32;
constexpr int kButtonOffset = 48;
constexpr int kMaxButtons = 128;
constexpr int kMaxPovs = 4;
constexpr int kAxisSlots = 8;  // X, Y, Z, Rx, Ry, Rz, two sliders
// More than can be used: 8 axes, 4 POVs and 128 buttons make 140 objects at most.
constexpr int kMaxObjects = 256;
constexpr int kPadButtons = 128, kPadAxes = 40;
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
// The answer of a device that is no longer attached.
constexpr uint32_t kUnplugged = 0x80040209u;
constexpr int kStandardButtons = 17, kStandardAxes = 4;

// The values index the counts array in DirectInput_SetupDevice, so they must stay 0, 1 and 2.
enum ObjectKind : int32_t { OBJECT_BUTTON = 0, OBJECT_AXIS = 1, OBJECT_POV = 2 };

struct DeviceObject {
    int32_t offset;
    int32_t kind;
    int32_t index;   // within its kind, in offset order
    int32_t source;  // SDL's index of the button, axis or hat
};

// Owns its SDL handle and both names, which FreeDevice releases. The pad is borrowed from g_pool
// and must go back to g_free when the controller leaves; it stays null when no pad was free.
struct Device {
    Device* next = nullptr;
    SDL_JoystickID instance = -1;
    uint8_t product[16] = {};
    SDL_Joystick* joystick = nullptr;
    uint8_t state[kStateBytes] = {};
    char* instanceName = nullptr;
    char* productName = nullptr;
    CGamepad* pad = nullptr;
    int32_t buttons = 0, povs = 0, axes = 0;
    DeviceObject objects[kMaxObjects] = {};
    int32_t objectCount = 0;
};

Device* g_devices = nullptr;
bool g_interface = false;
CGamepad* g_pool[kDirectInputPadCount] = {};
// A stack of the pool pads that no device holds; the first g_freeCount entries are valid and the
// last of them is handed out next.
CGamepad* g_free[kDirectInputPadCount] = {};
int g_freeCount = 0;

// The values of one read, kept between steps so that no step allocates.
float g_rawButtons[kMaxButtons], g_rawAxes[kAxisSlots];
// These buffers are shared by all devices and are not cleared between them. Entries past the
// current device's own counts may hold values of another controller, so readers must check an
// index against d->buttons, d->axes or d->povs.
int32_t g_rawHats[kMaxPovs];
// Sized for the worst case, in which no raw control is used by a binding and all of them follow
// the standard ones: 17 + 128 buttons and 4 + 8 axes.
float g_mappedButtons[kStandardButtons + kMaxButtons], g_mappedAxes[kStandardAxes + kAxisSlots];

void FreeDevice(Device* d)
{
    if (d->joystick != nullptr) SDL_JoystickClose(d->joystick);
    QV_FREE(d->instanceName);
    QV_FREE(d->productName);
    delete d;
}

bool DirectInput_IsXInputDevice(int deviceIndex)
{
    uint8_t guid[16];
    DirectInput_ProductGUID(SDL_JoystickGetDeviceVendor(deviceIndex), SDL_JoystickGetDeviceProduct(deviceIndex), guid);
    if (DirectInput_IsXInputGUID(guid)) return true;
    // Catches controllers whose ids are not in the short GUID list but which SDL itself classes as
    // Xbox 360 or Xbox One pads. Without this test such a pad could take a raw slot as well as an
    // XInput one.
    const SDL_GameControllerType type = SDL_GameControllerTypeForIndex(deviceIndex);
    return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

Device* FindByInstance(Device* list, SDL_JoystickID id)
{
    for (Device* d = list; d != nullptr; d = d->next)
        if (d->instance == id) return d;
    return nullptr;
}

// A record of an attached controller, or null when it is of the XInput family or does not open.
Device* DirectInput_EnumDevice(int deviceIndex)
{
    // Tested by device index, before opening, so a controller left to the other back end is never
    // held open here.
    if (DirectInput_IsXInputDevice(deviceIndex)) return nullptr;
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (joystick == nullptr) return nullptr;
    auto* d = new Device;
    d->joystick = joystick;
    d->instance = SDL_JoystickInstanceID(joystick);
    DirectInput_ProductGUID(SDL_JoystickGetVendor(joystick), SDL_JoystickGetProduct(joystick), d->product);
    const char* name = SDL_JoystickName(joystick);
    d->instanceName = Input_CopyText(name);
    d->productName = Input_CopyText(name);
    return d;
}

void AddObject(Device* d, int32_t offset, int32_t kind, int32_t source)
{
    if (d->objectCount < kMaxObjects) d->objects[d->objectCount++] = {offset, kind, 0, source};
}

// The device's objects at their data offsets, in offset order and numbered within their kind.
bool DirectInput_SetupDevice(Device* d)
{
    const int buttons = SDL_JoystickNumButtons(d->joystick), axes = SDL_JoystickNumAxes(d->joystick),
              hats = SDL_JoystickNumHats(d->joystick);
    if (buttons < 0 || axes < 0 || hats < 0) return false;
    d->objectCount = 0;
    for (int a = 0; a < axes && a < kAxisSlots; ++a) AddObject(d, 4 * a, OBJECT_AXIS, a);
    for (int h = 0; h < hats && h < kMaxPovs; ++h) AddObject(d, kPovOffset + 4 * h, OBJECT_POV, h);
    for (int b = 0; b < buttons && b < kMaxButtons; ++b) AddObject(d, kButtonOffset + b, OBJECT_BUTTON, b);
    // The numbering below relies on offset order. Equal offsets cannot occur, since each object
    // has its own place in the record.
    std::sort(d->objects, d->objects + d->objectCount, [](const DeviceObject& x, const DeviceObject& y) { return x.offset < y.offset; });
    int32_t counts[3] = {0, 0, 0};
    // Each kind counts from 0: a pad with 2 axes, 1 hat and 10 buttons gets axes 0-1, POV 0 and
    // buttons 0-9. The final counts become the device's totals.
    for (int i = 0; i < d->objectCount; ++i) d->objects[i].index = counts[d->objects[i].kind]++;
    d->buttons = counts[OBJECT_BUTTON];
    d->axes = counts[OBJECT_AXIS];
    d->povs = counts[OBJECT_POV];
    return true;
}

// Every attached controller outside the XInput family, newest first; an old list's records
// are kept for the controllers it already has.
Device* Enumerate(Device* keep)
{
    Device* list = nullptr;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // The comparison uses SDL's instance id, which stays with one connection. A controller
        // pulled out and plugged in again has a new id and so counts as new.
        if (FindByInstance(keep, SDL_JoystickGetDeviceInstanceID(i)) != nullptr) continue;
        Device* d = DirectInput_EnumDevice(i);
        if (d == nullptr) continue;
        d->next = list;
        list = d;
    }
    return list;
}

void GivePad(Device* d)
{
    // With the pool used up the device stays in the list without a pad; its state is still read,
    // but no script can see it.
    if (g_freeCount == 0) return;
    d->pad = g_free[--g_freeCount];
    // The GUID is set before the mapping is read, so the description is chosen for this controller
    // and not for the one that held the pad before.
    d->pad->SetGUID(d->product);
    const GamepadMapping* mapping = d->pad->Mapping();
    d->pad->SetDescription(mapping != nullptr ? mapping->name : d->productName);
}

uint32_t PovOfHat(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
    }
}

// Stores the low byte first whatever the byte order of the machine, and Get32 reads it back the
// same way.
void Put32(uint8_t* at, uint32_t v)
{
    for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(v >> (8 * b));
}

uint32_t Get32(const uint8_t* at) { return at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24; }

// The device's state as the extended joystick record holds it.
void ReadDeviceState(Device* d)
{
    std::memset(d->state, 0, sizeof d->state);
    // After the clearing, a POV of 0 would mean up, so absent hats must be set to centred
    // explicitly.
    for (int i = 0; i < kMaxPovs; ++i) Put32(&d->state[kPovOffset + 4 * i], kPovCentred);
    for (int i = 0; i < d->objectCount; ++i) {
        const DeviceObject& o = d->objects[i];
        switch (o.kind) {
        // SDL's range of -32768 to 32767 becomes -1000 to 999, as the division drops the fraction:
        // 16384 gives 500. The product stays far inside 32 bits.
        case OBJECT_AXIS: Put32(&d->state[o.offset], static_cast<uint32_t>(SDL_JoystickGetAxis(d->joystick, o.source) * 1000 / 32768)); break;
        case OBJECT_POV: Put32(&d->state[o.offset], PovOfHat(SDL_JoystickGetHat(d->joystick, o.source))); break;
        default: d->state[o.offset] = SDL_JoystickGetButton(d->joystick, o.source) != 0 ? 0x80 : 0; break;
        }
    }
}

// Button, axis and hat values of the state.
void RawValues(const Device* d)
{
    for (int i = 0; i < d->objectCount; ++i) {
        const DeviceObject& o = d->objects[i];
        switch (o.kind) {
        // The low 16 bits are enough to restore the sign: -1000 is stored as FFFFFC18 hex, and
        // FC18 read as a signed 16-bit number is -1000 again, giving -1.0.
        case OBJECT_AXIS: g_rawAxes[o.index] = static_cast<float>(static_cast<int16_t>(Get32(&d->state[o.offset]))) / 1000.0f; break;
        case OBJECT_POV: g_rawHats[o.index] = DirectInput_PovToHat(Get32(&d->state[o.offset])); break;
        default: g_rawButtons[o.index] = d->state[o.offset] != 0 ? 1.0f : 0.0f; break;
        }
    }
}

// The mapping's 17 standard buttons and 4 standard axes, then the raw buttons and axes that no
// binding used. A binding to a raw control the device does not have reads 0.
void DirectInput_ApplyMapping(const Device* d, CGamepad* pad, const GamepadMapping* mapping)
{
    // A control is marked as used only when it is read as its own kind. An axis that serves as a
    // button, such as a trigger, therefore still appears among the extra axes after the four
    // standard ones.
    bool buttonUsed[kMaxButtons] = {}, axisUsed[kAxisSlots] = {};
    const auto hatBit = [d](const GamepadBinding& b) {
        return b.index >= 0 && b.index < d->povs && (g_rawHats[b.index] & b.hatMask) != 0 ? 1.0f : 0.0f;
    };
    const auto readButton = [&](const GamepadBinding& b) {
        switch (b.kind) {
        // Moves the axis range from -1..1 to 0..1, so a trigger resting at -1 reads 0 and one in
        // the middle reads 0.5.
        case BINDING_AXIS: return b.index >= 0 && b.index < d->axes ? (g_rawAxes[b.index] + 1.0f) / 2.0f : 0.0f;
        case BINDING_BUTTON:
            if (b.index < 0 || b.index >= d->buttons) return 0.0f;
            buttonUsed[b.index] = true;
            return g_rawButtons[b.index];
        case BINDING_HAT: return hatBit(b);
        default: return 0.0f;
        }
    };
    const auto readAxis = [&](const GamepadBinding& b) {
        switch (b.kind) {
        case BINDING_AXIS:
            if (b.index < 0 || b.index >= d->axes) return 0.0f;
            axisUsed[b.index] = true;
            return g_rawAxes[b.index];
        case BINDING_BUTTON: return b.index >= 0 && b.index < d->buttons ? g_rawButtons[b.index] : 0.0f;
        case BINDING_HAT: return hatBit(b);
        default: return 0.0f;
        }
    };
    // The first 16 bindings give buttons 0-15 in the order of kMappingKeys. The back button stands
    // last there, at 20, behind the four stick axes at 16-19, which is why it is fetched
    // separately.
    for (int i = 0; i < 16; ++i) g_mappedButtons[i] = readButton(mapping->bindings[i]);
    g_mappedButtons[16] = readButton(mapping->bindings[20]);
    for (int i = 0; i < kStandardAxes; ++i) g_mappedAxes[i] = readAxis(mapping->bindings[16 + i]);
    int32_t buttons = kStandardButtons, axes = kStandardAxes;
    // Unused buttons close up behind the standard ones. If a device has 13 buttons and bindings
    // use all but button 7, that one becomes button 17 of the pad.
    for (int i = 0; i < d->buttons; ++i)
        if (!buttonUsed[i]) g_mappedButtons[buttons++] = g_rawButtons[i];
    for (int i = 0; i < d->axes; ++i)
        if (!axisUsed[i]) g_mappedAxes[axes++] = g_rawAxes[i];
    // The sizes can change with the mapping, so the pad is resized before it takes the values.
    pad->Resize(buttons, axes);
    pad->UpdateValues(g_mappedButtons, g_mappedAxes);
}

void ReleaseDevices(Device* list)
{
    while (list != nullptr) {
        Device* next = list->next;
        FreeDevice(list);
        list = next;
    }
}

}  // namespace

void DirectInput_ProductGUID(uint16_t vendor, uint16_t product, uint8_t guid[16])
{
    std::memset(guid, 0, 16);
    // Builds the form that the mapping table uses: vendor 054C and product 05C4 give the bytes 4c
    // 05 c4 05, six zero bytes and the letters PIDVID.
    guid[0] = static_cast<uint8_t>(vendor);
    guid[1] = static_cast<uint8_t>(vendor >> 8);
    guid[2] = static_cast<uint8_t>(product);
    guid[3] = static_cast<uint8_t>(product >> 8);
    std::memcpy(guid + 10, "PIDVID", 6);
}

bool DirectInput_IsXInputGUID(const uint8_t guid[16])
{
    static constexpr uint16_t kKnown[][2] = {{0x28DE, 0x11FF}, {0x045E, 0x02A1}, {0x045E, 0x028E}};
    for (const auto& ids : kKnown) {
        uint8_t known[16];
        DirectInput_ProductGUID(ids[0], ids[1], known);
        if (std::memcmp(known, guid, 16) == 0) return true;
    }
    return false;
}

int32_t DirectInput_PovToHat(uint32_t pov)
{
    static constexpr int32_t kHats[8] = {1, 3, 2, 6, 4, 12, 8, 9};
    // Only the low 16 bits are compared, so both FFFF and FFFFFFFF hex count as centred.
    if ((pov & 0xFFFFu) == 0xFFFFu) return 0;
    // Adding half a sector rounds to the nearest of eight directions, and the remainder wraps the
    // end round to up: 9000 gives sector 2 and hat 2 (right), while 35000 gives 37250 - 36000 =
    // 1250, sector 0 and hat 1 (up).
    return kHats[((pov + 2250u) % 36000u) / 4500u];
}

void DirectInput_CreatePadSlots()
{
    // Clears any earlier pool first, so calling this twice does not leak the old pads.
    DirectInput_FreePadSlots();
    for (int i = 0; i < kDirectInputPadCount; ++i) {
        g_pool[i] = new CGamepad(kPadButtons, kPadAxes);
        // Filled backwards so that g_pool[0] lies on top of the stack and the first device gets
        // the first raw slot.
        g_free[kDirectInputPadCount - 1 - i] = g_pool[i];
    }
    g_freeCount = kDirectInputPadCount;
}

void DirectInput_FreePadSlots()
{
    // The table entries are emptied before the pads are deleted, since the table would otherwise
    // keep pointers to freed pads and IsPoolPad could no longer recognise them.
    for (int32_t i = 0; i < Gamepad_Count(); ++i)
        if (DirectInput_IsPoolPad(Gamepad_Get(i))) Gamepad_Set(i, nullptr);
    for (CGamepad*& pad : g_pool) {
        delete pad;
        pad = nullptr;
    }
    g_freeCount = 0;
}

bool DirectInput_IsPoolPad(const CGamepad* pad)
{
    // An empty pool holds null pointers, so without this test null would pass as a pool pad.
    if (pad == nullptr) return false;
    for (const CGamepad* p : g_pool)
        if (p == pad) return true;
    return false;
}

int DirectInput_Init()
{
    if (DirectInput_Disabled) {
        Gamepad_Init(0);
        return -1;
    }
    int result = -1;
    // Started once and remembered: SDL counts the starts of a subsystem, and DirectInput_Shutdown
    // undoes just one.
    if (!g_interface) g_interface = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (g_interface) {
        ReleaseDevices(g_devices);
        g_devices = Enumerate(nullptr);
        result = 0;
        // link points at the pointer that leads to the current record, so a device that fails its
        // set-up can be unhooked from the head or the middle in the same way. The result is the
        // number of devices left, or -1 when the joystick subsystem does not start.
        Device** link = &g_devices;
        while (*link != nullptr) {
            Device* d = *link;
            if (DirectInput_SetupDevice(d)) {
                ++result;
                link = &d->next;
            } else {
                *link = d->next;
                FreeDevice(d);
            }
        }
    }
    Gamepad_Init(kDirectInputPadCount);
    return result;
}

void DirectInput_AssignPads(int32_t firstSlot, int32_t count)
{
    int32_t given = 0;
    for (Device* d = g_devices; d != nullptr && given < count; d = d->next, ++given) GivePad(d);
    // The slots are filled with pool pads whether or not a device holds them, so a controller
    // plugged in later appears in its slot without a change to the table.
    for (int32_t i = 0; i < count && i < kDirectInputPadCount; ++i) Gamepad_Set(firstSlot + i, g_pool[i]);
}

void DirectInput_Update()
{
    if (!g_interface) return;
    // Exclusive, foreground: while another window is in front the devices cannot be acquired,
    // and devices and pads stay as they are.
    if (g_InputWindow.isActive == nullptr || !g_InputWindow.isActive()) return;
    for (Device* d = g_devices; d != nullptr; d = d->next) {
        if (SDL_JoystickGetAttached(d->joystick) != SDL_TRUE) {
            // The record stays in the list until DirectInput_Rescan removes it, so a lost device
            // comes through here again on the next update.
            std::memset(d->state, 0, sizeof d->state);
            if (d->pad != nullptr) d->pad->SetConnected(false);
            OutputConsole->Output("Lost device -> %s - %08x\n", d->instanceName, kUnplugged);
            continue;
        }
        // The SDL getters return what SDL gathered at its last joystick update; this call does not
        // start one.
        ReadDeviceState(d);
        if (d->pad == nullptr) continue;
        RawValues(d);
        if (const GamepadMapping* mapping = d->pad->Mapping()) {
            DirectInput_ApplyMapping(d, d->pad, mapping);
        } else {
            // Without a mapping the hats are passed on as hats. A mapped pad gets them only
            // through its hat bindings, as buttons or axes.
            d->pad->Resize(d->buttons, d->axes, d->povs);
            d->pad->UpdateValues(g_rawButtons, g_rawAxes, g_rawHats);
        }
        d->pad->SetConnected(true);
    }
}

void DirectInput_Rescan()
{
    if (!g_interface || DirectInput_Disabled) return;
    // Collects only controllers not yet in g_devices. They are kept aside so that departed ones
    // can return their pads first, and a new controller can then take over a pad freed in the same
    // scan.
    Device* fresh = Enumerate(g_devices);
    // Controllers that went away give their pad back.
    Device** link = &g_devices;
    while (*link != nullptr) {
        Device* d = *link;
        bool present = false;
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count && !present; ++i) present = SDL_JoystickGetDeviceInstanceID(i) == d->instance;
        if (present) {
            link = &d->next;
            continue;
        }
        *link = d->next;
        if (d->pad != nullptr) {
            d->pad->SetConnected(false);
            d->pad->SetDescription("");
            // The limit keeps the stack from growing past its array. The pad returned last is the
            // next one handed out.
            if (g_freeCount < kDirectInputPadCount) g_free[g_freeCount++] = d->pad;
        }
        FreeDevice(d);
    }
    while (fresh != nullptr) {
        Device* d = fresh;
        fresh = fresh->next;
        if (!DirectInput_SetupDevice(d)) {
            FreeDevice(d);
            continue;
        }
        d->next = g_devices;
        g_devices = d;
        GivePad(d);
    }
}

void DirectInput_Shutdown()
{
    // The joystick handles are closed while the subsystem is still running.
    ReleaseDevices(g_devices);
    g_devices = nullptr;
    if (g_interface) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_interface = false;
}

int32_t DirectInput_MapButton(int32_t code)
{
    // Named constants become indices from 0, so kGamepadFace1 is button 0. Other codes pass
    // unchanged, which lets scripts reach the extra raw buttons by their plain index.
    if (code >= kGamepadFace1 && code <= kGamepadPadR) return code - kGamepadFace1;
    return code;
}

int32_t DirectInput_MapAxis(int32_t code)
{
    if (code >= kGamepadAxisLH && code <= kGamepadAxisRV) return code - kGamepadAxisLH;
    return code;
}
