/*
 * Keeps a table of pads, each holding the current and previous values of its buttons, axes and
 * hats, and answers queries from them. UpdateValues moves the current values aside and stores new
 * ones, after which the query methods decode a code into a button or axis and apply the threshold
 * or dead zone. Connection changes go out as map events through the g_InputData hooks.
 * Gamepad_Init fills the table that Gamepad_Update then serves, and Gamepad_Shutdown frees the
 * pads before the mapping database. Pool pads also sit in the table but are not deleted through
 * it.
 */
#include "input/Gamepad.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "input/GamepadMapping.h"
#include "input/Input.h"
#include "input/InputHooks.h"
#include "input/InputText.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"

namespace {

constexpr int32_t kSystemEvent = 75;

// The table owns its pads, except those for which DirectInput_IsPoolPad is true. Code that empties
// a slot has to make that distinction before deleting.
CGamepad** g_pads = nullptr;
int32_t g_padCount = 0;

// Keeps the old entries and zeroes only the added tail, so growing from 4 to 12 clears the last 8.
// A count of 0 or less frees the array and gives null.
template <typename T>
T* ResizeArray(T* values, int32_t oldCount, int32_t newCount)
{
    if (newCount <= 0) {
        QV_FREE(values);
        return nullptr;
    }
    auto* grown = static_cast<T*>(QV_REALLOC(values, sizeof(T) * static_cast<size_t>(newCount)));
    if (newCount > oldCount) std::memset(grown + (oldCount > 0 ? oldCount : 0), 0, sizeof(T) * static_cast<size_t>(newCount - (oldCount > 0 ? oldCount : 0)));
    return grown;
}

template <typename T>
T* NewArray(int32_t count)
{
    return count > 0 ? static_cast<T*>(QV_ALLOC(sizeof(T) * static_cast<size_t>(count), true)) : nullptr;
}

// "gamepad discovered" or "gamepad lost" as an asynchronous system event.
void PostPadEvent(const char* type, int32_t index)
{
    if (g_InputData.createMap == nullptr) return;
    // The three arrays run in parallel by key. The event type travels as a string with 0.0 beside
    // it, and the pad index as a number with a null string.
    const char* const keys[] = {"event_type", "pad_index"};
    const double reals[] = {0.0, static_cast<double>(index)};
    const char* const strings[] = {type, nullptr};
    const int32_t map = g_InputData.createMap(2, keys, reals, strings);
    if (map < 0) return;
    // Once posted, the map is left to the receiver. Without a post hook nobody would take it over,
    // so it is destroyed here.
    if (g_InputData.postMapEvent != nullptr) {
        g_InputData.postMapEvent(map, kSystemEvent);
    } else if (g_InputData.destroyMap != nullptr) {
        g_InputData.destroyMap(map);
    }
}

}  // namespace

// Negative counts become 0, and a count of 0 leaves its arrays null. Hats start with none, and
// only Resize adds them.
CGamepad::CGamepad(int32_t buttonCount, int32_t axisCount)
    : m_buttonCount(buttonCount > 0 ? buttonCount : 0), m_axisCount(axisCount > 0 ? axisCount : 0)
{
    m_buttons = NewArray<float>(m_buttonCount);
    m_previousButtons = NewArray<float>(m_buttonCount);
    m_axes = NewArray<float>(m_axisCount);
    m_previousAxes = NewArray<float>(m_axisCount);
}

CGamepad::~CGamepad()
{
    QV_FREE(m_buttons);
    QV_FREE(m_previousButtons);
    QV_FREE(m_axes);
    QV_FREE(m_previousAxes);
    QV_FREE(m_hats);
    QV_FREE(m_previousHats);
    QV_FREE(m_guid);
    DropMapping();
}

void CGamepad::SetConnected(bool connected)
{
    // Back ends can report the state repeatedly, since an event goes out only on a change. A pad
    // outside the table posts index -1.
    if (connected == m_connected) return;
    m_connected = connected;
    PostPadEvent(connected ? "gamepad discovered" : "gamepad lost", TableIndex());
    if (!connected) Clear();
}

void CGamepad::Clear()
{
    for (float* values : {m_buttons, m_previousButtons})
        if (values != nullptr) std::memset(values, 0, sizeof(float) * static_cast<size_t>(m_buttonCount));
    for (float* values : {m_axes, m_previousAxes})
        if (values != nullptr) std::memset(values, 0, sizeof(float) * static_cast<size_t>(m_axisCount));
    for (int32_t* values : {m_hats, m_previousHats})
        if (values != nullptr) std::memset(values, 0, sizeof(int32_t) * static_cast<size_t>(m_hatCount));
}

// Null is treated as an empty text. Longer texts are cut to 511 bytes, and the last byte is set by
// hand because strncpy adds no terminator when it fills its limit.
void CGamepad::SetDescription(const char* text)
{
    if (text == nullptr) text = "";
    if (std::strncmp(text, m_description, sizeof m_description) == 0) return;
    std::strncpy(m_description, text, sizeof m_description - 1);
    m_description[sizeof m_description - 1] = '\0';
}

// A mapping whose database flag is set is only borrowed, while one parsed for this pad belongs to
// it and is freed. The flag is read through the pointer, so the database must outlive the pads
// that use it.
void CGamepad::DropMapping()
{
    if (m_mapping != nullptr && !m_mapping->database) Mapping_Free(m_mapping);
    m_mapping = nullptr;
}

// Replaces a mapping set earlier through SetMapping with whatever the database holds for this
// GUID.
void CGamepad::SetGUID(const uint8_t guid[16])
{
    QV_FREE(m_guid);
    m_guid = Input_CopyText(Mapping_GUIDText(guid).c_str());
    DropMapping();
    m_mapping = Mapping_FindByGUID(guid);
}

void CGamepad::SetMapping(const char* text)
{
    DropMapping();
    m_mapping = Mapping_Parse(text);
}

void CGamepad::ClearMapping() { DropMapping(); }

void CGamepad::Resize(int32_t buttons, int32_t axes, int32_t hats)
{
    if (buttons < 0) buttons = 0;
    if (axes < 0) axes = 0;
    if (buttons != m_buttonCount) {
        // Both arrays are resized before the count changes, because each call needs the old count
        // to find the tail it must zero. Equal sizes are what let UpdateValues copy one array over
        // the other.
        m_buttons = ResizeArray(m_buttons, m_buttonCount, buttons);
        m_previousButtons = ResizeArray(m_previousButtons, m_buttonCount, buttons);
        m_buttonCount = buttons;
    }
    if (axes != m_axisCount) {
        m_axes = ResizeArray(m_axes, m_axisCount, axes);
        m_previousAxes = ResizeArray(m_previousAxes, m_axisCount, axes);
        m_axisCount = axes;
    }
    if (hats >= 0 && hats != m_hatCount) {
        m_hats = ResizeArray(m_hats, m_hatCount, hats);
        m_previousHats = ResizeArray(m_previousHats, m_hatCount, hats);
        m_hatCount = hats;
    }
}

void CGamepad::UpdateValues(const float* buttons, const float* axes, const int32_t* hats)
{
    // The shift to previous happens even when no new values are given. Both sets are then equal,
    // so a held button stays held but no longer counts as just pressed. A count of 0 returns
    // early, which also skips null arrays.
    const auto shift = [](auto* previous, auto* current, const auto* given, int32_t count) {
        if (count <= 0) return;
        const size_t bytes = sizeof(*current) * static_cast<size_t>(count);
        std::memcpy(previous, current, bytes);
        if (given != nullptr) std::memcpy(current, given, bytes);
    };
    shift(m_previousButtons, m_buttons, buttons, m_buttonCount);
    shift(m_previousAxes, m_axes, axes, m_axisCount);
    shift(m_previousHats, m_hats, hats, m_hatCount);
}

// A button code over one set of values: a plain index, or an axis read as a button (its
// positive half, or its negative half's magnitude).
float CGamepad::ButtonOf(const float* buttons, const float* axes, int32_t code) const
{
    if ((code & kGamepadAxisAsButton) != 0) {
        // Removes the flag bits to leave the plain axis index, so 0x3001 reads the negative half
        // of axis 1. With a dead zone of 0.2, a value of -0.6 there gives 0.6.
        const int32_t axis = code & ~(kGamepadAxisAsButton | kGamepadNegativeHalf | kGamepadAxisCodeBits);
        if (axis < 0 || axis >= m_axisCount) return 0.0f;
        const float v = axes[axis], d = m_axisDeadZone;
        if ((code & kGamepadNegativeHalf) != 0) return v < -d ? std::fabs(v) : 0.0f;
        return v > -d ? v : 0.0f;
    }
    if (code < 0 || code >= m_buttonCount) return 0.0f;
    return buttons[code];
}

bool CGamepad::ButtonCheck(int32_t code) const { return ButtonOf(m_buttons, m_axes, code) >= m_buttonThreshold; }

// True only in the step that crosses the threshold. At the default 0.5, going from 0.3 to 0.7 is a
// press, and 0.7 to 0.8 is not. An index outside the arrays reads 0 in both sets.
bool CGamepad::ButtonPressed(int32_t code) const
{
    return ButtonOf(m_buttons, m_axes, code) >= m_buttonThreshold && ButtonOf(m_previousButtons, m_previousAxes, code) < m_buttonThreshold;
}

bool CGamepad::ButtonReleased(int32_t code) const
{
    return ButtonOf(m_buttons, m_axes, code) < m_buttonThreshold && ButtonOf(m_previousButtons, m_previousAxes, code) >= m_buttonThreshold;
}

float CGamepad::ButtonValue(int32_t code) const { return ButtonOf(m_buttons, m_axes, code); }

float CGamepad::AxisValue(int32_t code) const
{
    const bool negate = (code & kGamepadNegate) != 0;
    const int32_t index = code & ~kGamepadNegate;
    float v = 0.0f;
    if ((index & kGamepadAxisAsButton) != 0) {
        const int32_t button = index & ~kGamepadAxisAsButton;
        // A button read as an axis returns its raw value, and the dead zone does not apply to it.
        if (button >= 0 && button < m_buttonCount) v = m_buttons[button];
    } else if (index >= 0 && index < m_axisCount) {
        v = m_axes[index];
        const float d = m_axisDeadZone;
        if (d > 0.0f) {
            const float magnitude = std::fabs(v);
            if (magnitude < d) {
                v = 0.0f;
            } else if (d >= 1.0f) {
                // A dead zone of 1 would make the division below divide by zero, so a value that
                // reaches it counts as full deflection.
                v = v < 0.0f ? -1.0f : 1.0f;
            } else {
                // Rescales what lies beyond the dead zone to start from 0, so there is no jump at
                // its edge. With a dead zone of 0.2, -0.6 becomes (0.6 - 0.2) / 0.8 = 0.5 and then
                // -0.5.
                const float scaled = (magnitude - d) / (1.0f - d);
                v = v < 0.0f ? -scaled : scaled;
            }
        }
    }
    return negate ? -v : v;
}

int32_t CGamepad::HatValue(int32_t index) const { return index >= 0 && index < m_hatCount ? m_hats[index] : 0; }

// Only stores the strengths, limited to 0 to 1, so 1.5 is kept as 1. Nothing is sent to the device
// here.
void CGamepad::SetVibration(float left, float right)
{
    const auto clamp = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    m_vibrationLeft = clamp(left);
    m_vibrationRight = clamp(right);
}

int32_t CGamepad::TableIndex() const
{
    for (int32_t i = 0; i < g_padCount; ++i)
        if (g_pads[i] == this) return i;
    return -1;
}

// ---- the table ----

int32_t Gamepad_Count() { return g_padCount; }

CGamepad* Gamepad_Get(int32_t index) { return index >= 0 && index < g_padCount ? g_pads[index] : nullptr; }

// Shrinking drops the pointers beyond the new end without deleting their pads, which is why
// Gamepad_Init empties the slots first. New slots are null until they are filled.
void Gamepad_SetCount(int32_t count)
{
    OutputConsole->Output("Attempting to set gamepadcount to %d\n", count);
    if (count < 0) count = 0;
    g_pads = ResizeArray(g_pads, g_padCount, count);
    g_padCount = count;
}

// The previous pad in the slot is not deleted. A pad placed here is later deleted by Gamepad_Init
// or Gamepad_Shutdown unless it is a pool pad.
void Gamepad_Set(int32_t index, CGamepad* pad)
{
    if (index >= 0 && index < g_padCount) g_pads[index] = pad;
}

void Gamepad_Init(int32_t directInputPads)
{
    // A window made again (a new game pass, a test) finds the table of the last one.
    for (int32_t i = 0; i < g_padCount; ++i) {
        if (!DirectInput_IsPoolPad(g_pads[i])) delete g_pads[i];
        g_pads[i] = nullptr;
    }
    if (DirectInput_Disabled) directInputPads = 0;
    // The table gets its size before any pad is placed. With the raw pads disabled the count was
    // set to 0 above, leaving just the four standard slots.
    Gamepad_SetCount(kXInputPadCount + directInputPads);
    for (int32_t i = 0; i < kXInputPadCount; ++i) g_pads[i] = new CGamepad(16, 4);
    if (!DirectInput_Disabled) DirectInput_AssignPads(kXInputPadCount, directInputPads);
    XInput_Update();
}

void Gamepad_Update()
{
    if (!DirectInput_Disabled) DirectInput_Update();
    // Without a usage hook every flag counts as set, but without an activity hook the window
    // counts as inactive and the standard pads are not polled.
    const uint64_t usage = g_InputWindow.usageFlags != nullptr ? g_InputWindow.usageFlags() : ~uint64_t{0};
    const bool active = g_InputWindow.isActive != nullptr && g_InputWindow.isActive();
    if (XInput_IsLoaded() && (usage & kUsageXInput) != 0 && active) XInput_PollPads();
}

void Gamepad_Shutdown()
{
    // Must come before Mapping_ClearDatabase, since each destructor looks at its mapping's
    // database flag. Pool pads are skipped because the table does not own them.
    for (int32_t i = 0; i < g_padCount; ++i)
        if (!DirectInput_IsPoolPad(g_pads[i])) delete g_pads[i];
    QV_FREE(g_pads);
    g_pads = nullptr;
    g_padCount = 0;
    XInput_Shutdown();
    if (!DirectInput_Disabled) DirectInput_Shutdown();
    DirectInput_FreePadSlots();
    // No pad is left to use a mapping of the database; the next game's start loads it afresh
    // instead of adding its rows again.
    Mapping_ClearDatabase();
}

// Repeats the event for pads already connected. SetConnected posts only on a change, and that post
// is lost if the map hook was not yet installed.
void Gamepad_SendDiscoveredEvents()
{
    for (int32_t i = 0; i < g_padCount; ++i)
        if (g_pads[i] != nullptr && g_pads[i]->Connected()) PostPadEvent("gamepad discovered", i);
}
