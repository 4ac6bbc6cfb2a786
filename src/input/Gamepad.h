// The gamepad model: one CGamepad per controller slot in a global table. Slots 0-3 are the
// four standard pads (SDL's game-controller interface standing in for XInput); with the older
// controller interface on, slots 4-11 are eight raw pads (SDL's joystick interface standing in
// for DirectInput), presented in the standard layout when the controller model has a mapping.
// Once per step the back ends shift the values aside and write the new ones, so the built-ins
// can tell held, pressed and released apart.
#pragma once

#include <cstdint>

struct GamepadMapping;

constexpr int kXInputPadCount = 4;
constexpr int kDirectInputPadCount = 8;
constexpr int kDescriptionBytes = 512;

// Index codes of the value operations.
constexpr int32_t kGamepadAxisAsButton = 0x1000;  // a button code reading an axis (or an axis code a button)
constexpr int32_t kGamepadNegativeHalf = 0x2000;  // with kGamepadAxisAsButton: the axis's negative half
constexpr int32_t kGamepadAxisCodeBits = 0x4000;
constexpr int32_t kGamepadNegate = 0x8000;        // an axis code whose value is negated

// The script constants gp_face1 (32769) to gp_axisrv (32788).
constexpr int32_t kGamepadFace1 = 32769;
constexpr int32_t kGamepadPadR = 32784;
constexpr int32_t kGamepadAxisLH = 32785;
constexpr int32_t kGamepadAxisRV = 32788;

class CGamepad {
public:
    CGamepad(int32_t buttonCount, int32_t axisCount);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    // Posts "gamepad discovered" or "gamepad lost" when the flag changes; a pad that goes
    // away reads all zero.
    void SetConnected(bool connected);
    void Clear();
    void SetDescription(const char* text);
    // The product GUID's text, and the database's mapping for it.
    void SetGUID(const uint8_t guid[16]);
    // A mapping of the pad's own, parsed from a text (none when it does not parse).
    void SetMapping(const char* text);
    void ClearMapping();
    // New sizes of the value arrays (current and previous); hats -1 keeps the hat count.
    void Resize(int32_t buttons, int32_t axes, int32_t hats = -1);
    // Previous = current, then current = the given values (null: unchanged).
    void UpdateValues(const float* buttons, const float* axes, const int32_t* hats = nullptr);

    bool ButtonCheck(int32_t code) const;
    bool ButtonPressed(int32_t code) const;
    bool ButtonReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    float AxisValue(int32_t code) const;
    int32_t HatValue(int32_t index) const;
    int32_t ButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int32_t AxisCount() const { return m_connected ? m_axisCount : 0; }
    int32_t HatCount() const { return m_connected ? m_hatCount : 0; }
    void SetVibration(float left, float right);

    bool Connected() const { return m_connected; }
    const char* Description() const { return m_description; }
    const char* GUIDText() const { return m_guid; }
    const GamepadMapping* Mapping() const { return m_mapping; }
    float ButtonThreshold() const { return m_buttonThreshold; }
    void SetButtonThreshold(float value) { m_buttonThreshold = value; }
    float AxisDeadZone() const { return m_axisDeadZone; }
    void SetAxisDeadZone(float value) { m_axisDeadZone = value; }
    float VibrationLeft() const { return m_vibrationLeft; }
    float VibrationRight() const { return m_vibrationRight; }
    // The pad's slot in the gamepad table, -1 when it is not in it.
    int32_t TableIndex() const;

private:
    float ButtonOf(const float* buttons, const float* axes, int32_t code) const;
    void DropMapping();

    bool m_connected = false;
    int32_t m_buttonCount = 0, m_axisCount = 0, m_hatCount = 0;
    float* m_buttons = nullptr;
    float* m_previousButtons = nullptr;
    float* m_axes = nullptr;
    float* m_previousAxes = nullptr;
    int32_t* m_hats = nullptr;
    int32_t* m_previousHats = nullptr;
    GamepadMapping* m_mapping = nullptr;
    char* m_guid = nullptr;
    float m_buttonThreshold = 0.5f;
    float m_axisDeadZone = 0.0f;
    float m_vibrationLeft = 0.0f, m_vibrationRight = 0.0f;
    char m_description[kDescriptionBytes] = {};
};

// The gamepad table.
int32_t Gamepad_Count();
CGamepad* Gamepad_Get(int32_t index);  // null outside the table
void Gamepad_SetCount(int32_t count);
void Gamepad_Set(int32_t index, CGamepad* pad);
// 4 + n slots (n = 0 with "-nodirectinput"): the four standard pads, the raw pads in slots 4
// onward, then the presence poll of the standard pads.
void Gamepad_Init(int32_t directInputPads);
// Per step (not during playback): the raw pads every step, the standard pads while the game
// window is active.
void Gamepad_Update();
void Gamepad_Shutdown();

// The standard pads (slots 0-3), read only when the game's usage flags have this bit.
constexpr uint64_t kUsageXInput = uint64_t{1} << 2;
void XInput_Load();
bool XInput_IsLoaded();
void XInput_WarnMissing();
void XInput_PollPads();
int32_t XInput_MapButton(int32_t code);
int32_t XInput_MapAxis(int32_t code);
// The description of a capabilities sub-type ("XInput STANDARD GAMEPAD" for 1 ...).
const char* XInput_DescriptionOf(int32_t subType);
void XInput_Shutdown();

// The raw pads (slots 4-11).
void DirectInput_Update();
void DirectInput_Shutdown();
void DirectInput_AssignPads(int32_t firstSlot, int32_t count);
int32_t DirectInput_MapButton(int32_t code);
int32_t DirectInput_MapAxis(int32_t code);
// Hat bits (1 up, 2 right, 4 down, 8 left) of a POV angle in hundredths of a degree; a
// centred POV (low 16 bits 0xFFFF) gives 0.
int32_t DirectInput_PovToHat(uint32_t pov);
// True for controllers the standard pads read: the known product GUIDs and the controllers
// SDL classes as of that family.
bool DirectInput_IsXInputGUID(const uint8_t guid[16]);
// The Windows-form product GUID of a vendor and product id.
void DirectInput_ProductGUID(uint16_t vendor, uint16_t product, uint8_t guid[16]);
// Whether the pad is one of the eight raw pads.
bool DirectInput_IsPoolPad(const CGamepad* pad);
void DirectInput_FreePadSlots();
