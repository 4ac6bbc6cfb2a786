// The scripts' view of the gamepad table. A pad index outside the table gives the built-in's
// default and changes nothing; button and axis codes go through the constant mapping of the
// pad's back end.
#include <string>

#include "input/BuiltinSupport.h"
#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "input/Input.h"
#include "platform/Console.h"
#include "vm/RuntimeError.h"

namespace {

// The first argument of a pad built-in is the pad index. The callers test the answer for null
// before using it, and that test is how a bad index ends as a default answer or as no action.
CGamepad* PadArg(int32_t argc, RValue* args) { return Gamepad_Get(Arg_GetInt32(args, argc, 0)); }

// The slot decides which back end translates the code: pad 2 goes through XInput_MapButton, pad 5
// through DirectInput_MapButton. The pad index is not range-checked here, because the button
// built-ins call this from inside their read function, which runs only after the pad was found.
int32_t ButtonArg(int32_t argc, RValue* args)
{
    const int32_t pad = Arg_GetInt32(args, argc, 0), code = Arg_GetInt32(args, argc, 1);
    return pad < kXInputPadCount ? XInput_MapButton(code) : DirectInput_MapButton(code);
}

// Splits by slot as ButtonArg does. Axis constants have a range of their own, so a button constant
// sent through here would not be turned into a button index.
int32_t AxisArg(int32_t argc, RValue* args)
{
    const int32_t pad = Arg_GetInt32(args, argc, 0), code = Arg_GetInt32(args, argc, 1);
    return pad < kXInputPadCount ? XInput_MapAxis(code) : DirectInput_MapAxis(code);
}

// The option name: a string argument's text; any other value names no option.
const char* NameArg(int32_t argc, RValue* args)
{
    // The argument count is tested first, so args[1] is not touched when a script passes the pad
    // index alone.
    return argc > 1 && args[1].Kind() == VALUE_STRING ? Arg_GetString(args, argc, 1) : "";
}

// Speaks for the XInput side alone: with that library absent the answer is 0 even while a raw pad
// is attached and readable.
QV_INPUT_BUILTIN(IsSupported) { Result_Real(result, XInput_IsLoaded() ? 1 : 0); }
// Counts the slots of the table, the bound for valid pad indices, and not the controllers
// attached. A script loops over this count and asks gamepad_is_connected for each slot.
QV_INPUT_BUILTIN(GetDeviceCount) { Result_Real(result, Gamepad_Count()); }

// A real from a pad of the table; a bad pad index answers 0. The value built-ins warn once
// first when the standard pads cannot be read.
template <typename Read>
void AnswerPad(RValue* result, int32_t argc, RValue* args, Read&& read)
{
    // The read function runs only for a pad that was found, so with a bad index the later
    // arguments are never converted or mapped. The cast lets the readers return either int or
    // float.
    const CGamepad* pad = PadArg(argc, args);
    Result_Real(result, pad != nullptr ? static_cast<double>(read(*pad)) : 0.0);
}
template <typename Read>
void ReadPad(RValue* result, int32_t argc, RValue* args, Read&& read)
{
    // The warning comes before the index is looked at, so a bad pad index can raise it too.
    XInput_WarnMissing();
    AnswerPad(result, argc, args, read);
}

// A setting from 0 to 1; outside that range the runtime error.
void SetUnitSetting(int32_t argc, RValue* args, const char* error, void (CGamepad::*set)(float))
{
    // The pad is looked up before the value is checked, so a bad index together with a bad value
    // is ignored and raises no error.
    CGamepad* pad = PadArg(argc, args);
    if (pad == nullptr) return;
    const float value = Arg_GetFloat(args, argc, 1);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well. Both ends are accepted: 0 and 1 pass, while 1.5 raises the error and leaves
    // the old setting in place.
    if (!(value >= 0.0f && value <= 1.0f)) {
        VM_Error("%s", error);
        return;
    }
    (pad->*set)(value);
}

QV_INPUT_BUILTIN(IsConnected) { AnswerPad(result, argc, args, [](const CGamepad& pad) { return pad.Connected() ? 1 : 0; }); }

QV_INPUT_BUILTIN(GetDescription)
{
    const CGamepad* pad = PadArg(argc, args);
    Result_Text(result, pad != nullptr ? pad->Description() : "");
}

QV_INPUT_BUILTIN(GetButtonThreshold) { AnswerPad(result, argc, args, [](const CGamepad& pad) { return pad.ButtonThreshold(); }); }
QV_INPUT_BUILTIN(SetButtonThreshold)
{
    SetUnitSetting(argc, args, "Button threshold is outside the accepted range", &CGamepad::SetButtonThreshold);
}
QV_INPUT_BUILTIN(GetAxisDeadzone) { AnswerPad(result, argc, args, [](const CGamepad& pad) { return pad.AxisDeadZone(); }); }
QV_INPUT_BUILTIN(SetAxisDeadzone)
{
    SetUnitSetting(argc, args, "Axis dead zone is outside the accepted range", &CGamepad::SetAxisDeadZone);
}
QV_INPUT_BUILTIN(ButtonCount) { AnswerPad(result, argc, args, [](const CGamepad& pad) { return pad.ButtonCount(); }); }

QV_INPUT_BUILTIN(ButtonCheck)
{
    // The lambda captures the arguments by reference, which is enough because ReadPad calls it
    // before returning. ButtonArg reads the pad index again to choose the back end's mapping.
    ReadPad(result, argc, args, [&](const CGamepad& pad) { return pad.ButtonCheck(ButtonArg(argc, args)) ? 1 : 0; });
}
QV_INPUT_BUILTIN(ButtonCheckPressed)
{
    ReadPad(result, argc, args, [&](const CGamepad& pad) { return pad.ButtonPressed(ButtonArg(argc, args)) ? 1 : 0; });
}
QV_INPUT_BUILTIN(ButtonCheckReleased)
{
    ReadPad(result, argc, args, [&](const CGamepad& pad) { return pad.ButtonReleased(ButtonArg(argc, args)) ? 1 : 0; });
}
QV_INPUT_BUILTIN(ButtonValue) { ReadPad(result, argc, args, [&](const CGamepad& pad) { return pad.ButtonValue(ButtonArg(argc, args)); }); }
QV_INPUT_BUILTIN(AxisCount) { AnswerPad(result, argc, args, [](const CGamepad& pad) { return pad.AxisCount(); }); }
QV_INPUT_BUILTIN(AxisValue) { ReadPad(result, argc, args, [&](const CGamepad& pad) { return pad.AxisValue(AxisArg(argc, args)); }); }
// A hat has no script constants, so its index goes to the pad as given, without the back-end
// mapping that buttons and axes get.
QV_INPUT_BUILTIN(HatValue) { ReadPad(result, argc, args, [&](const CGamepad& pad) { return pad.HatValue(Arg_GetInt32(args, argc, 1)); }); }
QV_INPUT_BUILTIN(HatCount) { AnswerPad(result, argc, args, [](const CGamepad& pad) { return pad.HatCount(); }); }

QV_INPUT_BUILTIN(RemoveMapping)
{
    // For a raw pad, DirectInput_Update asks for the mapping at each step, so a change made here
    // or by TestMapping shows in the values from its next read.
    if (CGamepad* pad = PadArg(argc, args)) pad->ClearMapping();
}

QV_INPUT_BUILTIN(TestMapping)
{
    if (CGamepad* pad = PadArg(argc, args)) pad->SetMapping(Arg_GetString(args, argc, 1));
}

QV_INPUT_BUILTIN(GetMapping)
{
    // Both failures are answered with a text and not with an error, so a script must compare the
    // result with these two strings before treating it as a mapping line.
    const CGamepad* pad = PadArg(argc, args);
    if (pad == nullptr) {
        Result_Text(result, "device index out of range");
    } else if (pad->Mapping() == nullptr) {
        Result_Text(result, "no mapping");
    } else {
        // The std::string is a temporary that lasts until the end of this statement, so its text
        // is valid only during the call to Result_Text.
        Result_Text(result, Mapping_ToString(pad->Mapping()).c_str());
    }
}

QV_INPUT_BUILTIN(GetGUID)
{
    const CGamepad* pad = PadArg(argc, args);
    if (pad == nullptr) {
        Result_Text(result, "device index out of range");
    } else {
        Result_Text(result, pad->GUIDText() != nullptr ? pad->GUIDText() : "none");
    }
}

QV_INPUT_BUILTIN(SetVibration)
{
    XInput_WarnMissing();
    if (CGamepad* pad = PadArg(argc, args)) pad->SetVibration(Arg_GetFloat(args, argc, 1), Arg_GetFloat(args, argc, 2));
}

QV_INPUT_BUILTIN(AddMappingFromString)
{
    const char* text = Arg_GetString(args, argc, 0);
    // A parsed mapping passes to the database, which frees it later, so it must not be freed here.
    // Parsing fails only for text with fewer than two commas, and then a console message is all
    // that happens.
    if (GamepadMapping* mapping = Mapping_Parse(text)) {
        Mapping_AddToDatabase(mapping);
    } else {
        OutputConsole->Output("Unable to parse mapping string - %s\n", text);
    }
}

// Answers the number of mappings added, which is 0 for a file that cannot be read as well as for
// one without usable lines.
QV_INPUT_BUILTIN(AddMappingFromFile) { Result_Real(result, Mapping_LoadFile(Arg_GetString(args, argc, 0))); }

QV_INPUT_BUILTIN(GetHardwareMappings)
{
    std::string all;
    // The list runs from the newest entry to the oldest, so mappings added by the script come
    // before those of the built-in table.
    for (const GamepadMapping* m = Mapping_DatabaseHead(); m != nullptr; m = m->next) all += Mapping_ToString(m) + "\n";
    Result_Text(result, all.c_str());
}

// There is no light bar to colour on this platform.
QV_INPUT_BUILTIN(SetColour) { XInput_WarnMissing(); }

// No back end of this platform gives a pad options.
QV_INPUT_BUILTIN(SetOption)
{
    XInput_WarnMissing();
    const int32_t index = Arg_GetInt32(args, argc, 0);
    // The message is kept to pads that exist, while the answer below is false for a good and a bad
    // index alike.
    if (Gamepad_Get(index) != nullptr) OutputConsole->Output("Failed to set option '%s' for gamepad %d.\n", NameArg(argc, args), index);
    Result_Bool(result, false);
}

QV_INPUT_BUILTIN(GetOption)
{
    XInput_WarnMissing();
    const int32_t index = Arg_GetInt32(args, argc, 0);
    if (Gamepad_Get(index) != nullptr) OutputConsole->Output("Could not get option '%s' for gamepad %d.\n", NameArg(argc, args), index);
}

// Each row joins a script name to its function and an argument count. Both spellings of the colour
// function lead to the same code.
constexpr InputBuiltinEntry kGamepadBuiltins[] = {
    {"gamepad_is_supported", IsSupported, 0},
    {"gamepad_get_device_count", GetDeviceCount, 0},
    {"gamepad_is_connected", IsConnected, 1},
    {"gamepad_get_description", GetDescription, 1},
    {"gamepad_get_button_threshold", GetButtonThreshold, 1},
    {"gamepad_set_button_threshold", SetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", GetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", SetAxisDeadzone, 2},
    {"gamepad_button_count", ButtonCount, 1},
    {"gamepad_button_check", ButtonCheck, 2},
    {"gamepad_button_check_pressed", ButtonCheckPressed, 2},
    {"gamepad_button_check_released", ButtonCheckReleased, 2},
    {"gamepad_button_value", ButtonValue, 2},
    {"gamepad_axis_count", AxisCount, 1},
    {"gamepad_axis_value", AxisValue, 2},
    {"gamepad_hat_value", HatValue, 2},
    {"gamepad_hat_count", HatCount, 1},
    {"gamepad_remove_mapping", RemoveMapping, 1},
    {"gamepad_test_mapping", TestMapping, 2},
    {"gamepad_get_mapping", GetMapping, 1},
    {"gamepad_get_guid", GetGUID, 1},
    {"gamepad_set_vibration", SetVibration, 3},
    {"gamepad_add_hardware_mapping_from_string", AddMappingFromString, 1},
    {"gamepad_add_hardware_mapping_from_file", AddMappingFromFile, 1},
    {"gamepad_get_hardware_mappings", GetHardwareMappings, 0},
    {"gamepad_set_color", SetColour, 2},
    {"gamepad_set_colour", SetColour, 2},
    {"gamepad_set_option", SetOption, 3},
    {"gamepad_get_option", GetOption, 2},
};

}  // namespace

// Besides registering the names this fills the mapping database, so mappings that scripts add
// afterwards stand in front of the start-up ones and win a lookup by GUID.
void Gamepad_RegisterBuiltins()
{
    Input_RegisterBuiltins(kGamepadBuiltins);
    Mapping_LoadStartUp();
    XInput_Load();
}
