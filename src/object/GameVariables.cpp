// The game-wide variables of the legacy score, lives and health with their display settings,
// the game's identity and folders, the mouse and keyboard, the cursor sprite, frame rates and
// clocks, the event being performed, the error-capture state, and the ids of the maps of
// asynchronous and sequence events and the display's facts (those last ones sit in the
// instance group).
#include <cstring>
#include <ctime>

#include "data/DsServices.h"
#include "object/BuiltinVariables.h"
#include "object/Events.h"
#include "object/VariableHooks.h"
#include "object/VariableSupport.h"
#include "platform/FileSystem.h"
#include "platform/MemoryManager.h"
#include "platform/TextRoutines.h"
#include "platform/Timing.h"
#include "render/RenderBackend.h"
#include "value/Arguments.h"
#include "vm/RuntimeError.h"

namespace {

// Other events: no more lives, no more health.
constexpr int32_t kEventOther = 7;
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

// ---- values the hooks point at ----

// A number or flag the hooks point at, read as a real; written as the value converted.
template <auto Field>
bool GetHookValue(CInstance*, int32_t, RValue* result)
{
    return Var_Answer(result, static_cast<double>(*(g_VariableHooks.*Field)));
}
template <auto Field, auto Convert>
bool SetHookValue(CInstance*, int32_t, RValue* value)
{
    *(g_VariableHooks.*Field) = Convert(value);
    return true;
}

bool SetShowScore(CInstance* self, int32_t index, RValue* value)
{
    SetHookValue<&VariableHooks::showScore, Var_FlagRounded>(self, index, value);
    // Kept with a saved game: the game asked for its own score display.
    *g_VariableHooks.showScoreSet = true;
    return true;
}

bool SetLives(CInstance*, int32_t, RValue* value)
{
    int32_t& lives = *g_VariableHooks.lives;
    const int32_t old = lives;
    lives = Var_Rounded(value);
    if (old > 0 && lives < 1) Event_PerformAll(kEventOther, kOtherNoMoreLives);
    return true;
}

bool SetHealth(CInstance*, int32_t, RValue* value)
{
    double& health = *g_VariableHooks.health;
    const double old = health;
    health = Var_Real(value);
    if (old > 0.0 && health <= 0.0) Event_PerformAll(kEventOther, kOtherNoMoreHealth);
    return true;
}

// A stored text as a string that shares its record; no text reads as the empty string.
bool AnswerRecord(RValue* result, RefString* record)
{
    if (record == nullptr) return Var_AnswerText(result, "");
    RefString_AddRef(record);
    result->pRefString = record;
    result->flags = 0;
    result->kind = VALUE_STRING;
    return true;
}

template <RefString** VariableHooks::*Field>
bool GetCaption(CInstance*, int32_t, RValue* result)
{
    return AnswerRecord(result, *(g_VariableHooks.*Field));
}

// The caption refers to the string's record; a value that is not a string leaves no text.
template <RefString** VariableHooks::*Field>
bool SetCaption(CInstance*, int32_t, RValue* value)
{
    RefString*& caption = *(g_VariableHooks.*Field);
    RefString* next = Var_IsString(value) ? value->pRefString : nullptr;
    if (next != nullptr) RefString_AddRef(next);
    RefString_Release(caption);
    caption = next;
    return true;
}

// ---- the header's texts and the folders ----

template <const char* (*VariableHooks::*Hook)()>
bool GetHookText(CInstance*, int32_t, RValue* result)
{
    const char* (*hook)() = g_VariableHooks.*Hook;
    return Var_AnswerText(result, hook != nullptr ? hook() : nullptr);
}

bool GetSaveId(CInstance*, int32_t, RValue* result)
{
    Variable_BuiltIn_SetDirectory(result, g_VariableHooks.savePrefix != nullptr ? g_VariableHooks.savePrefix() : "");
    return true;
}

bool GetWorkingDirectory(CInstance*, int32_t, RValue* result)
{
    Variable_BuiltIn_SetDirectory(result, Variable_BuiltIn_WorkingDirectory());
    return true;
}

bool GetTempDirectory(CInstance*, int32_t, RValue* result)
{
    char* folder = File_GetTempDirectory();
    Variable_BuiltIn_SetDirectory(result, folder);
    QV_FREE(folder);
    return true;
}

bool GetProgramDirectory(CInstance*, int32_t, RValue* result)
{
    const char* exe = g_VariableHooks.exePath != nullptr ? g_VariableHooks.exePath() : nullptr;
    char* folder = Support_ExtractFilePath(exe != nullptr ? exe : "", false);
    Variable_BuiltIn_SetDirectory(result, folder);
    QV_FREE(folder);
    return true;
}

// ---- keyboard and mouse ----

template <int (*VariableHooks::*Hook)()>
bool GetInput(CInstance*, int32_t, RValue* result)
{
    int (*hook)() = g_VariableHooks.*Hook;
    // Without the input installed nothing is held or typed.
    return Var_Answer(result, hook != nullptr ? hook() : 0);
}

// The input's own setter checks what it keeps (buttons 1 to 3, keys below 256).
template <void (*VariableHooks::*Hook)(int)>
bool SetInput(CInstance*, int32_t, RValue* value)
{
    const int32_t rounded = Var_Rounded(value);
    if (void (*hook)(int) = g_VariableHooks.*Hook) hook(rounded);
    return true;
}

bool GetLastChar(CInstance*, int32_t, RValue* result)
{
    const int character = g_VariableHooks.getLastChar != nullptr ? g_VariableHooks.getLastChar() : 0;
    char text[5] = {};
    *Utf8_EncodeChar(text, static_cast<uint32_t>(character)) = '\0';
    return Var_AnswerText(result, text);
}

bool SetLastChar(CInstance*, int32_t, RValue* value)
{
    // Only a string with text counts; its first byte becomes the character.
    const char* text = Var_IsString(value) ? RValue_GetStringPtr(value) : nullptr;
    if (text == nullptr || text[0] == '\0') return true;
    if (g_VariableHooks.setLastChar != nullptr) g_VariableHooks.setLastChar(static_cast<unsigned char>(text[0]));
    return true;
}

bool GetKeyboardString(CInstance*, int32_t, RValue* result)
{
    return Var_AnswerText(result, g_VariableHooks.getKeyboardString != nullptr ? g_VariableHooks.getKeyboardString() : "");
}

bool SetKeyboardString(CInstance*, int32_t, RValue* value)
{
    // Any other value passes no text, which empties the string.
    if (g_VariableHooks.setKeyboardString != nullptr)
        g_VariableHooks.setKeyboardString(Var_IsString(value) ? RValue_GetStringPtr(value) : nullptr);
    return true;
}

// ---- frames and clocks ----

bool GetFps(CInstance*, int32_t, RValue* result) { return Var_Answer(result, g_VariableHooks.fps != nullptr ? g_VariableHooks.fps() : 0); }
bool GetFpsReal(CInstance*, int32_t, RValue* result)
{
    return Var_Answer(result, g_VariableHooks.fpsReal != nullptr ? g_VariableHooks.fpsReal() : 0.0f);
}
bool GetDeltaTime(CInstance*, int32_t, RValue* result)
{
    return Var_Answer(result, static_cast<double>(g_VariableHooks.deltaTime != nullptr ? g_VariableHooks.deltaTime() : 0));
}
// Milliseconds of the program's clock, in whole numbers.
bool GetCurrentTime(CInstance*, int32_t, RValue* result) { return Var_Answer(result, static_cast<double>(Timing_Time() / 1000)); }

VariableDate CurrentDate()
{
    VariableDate date;
    if (g_VariableHooks.currentDate != nullptr) {
        g_VariableHooks.currentDate(&date);
        return date;
    }
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (localtime_r(&now, &parts) == nullptr) return date;
    return VariableDate{parts.tm_sec, parts.tm_min, parts.tm_hour, parts.tm_mday, parts.tm_mon, parts.tm_year, parts.tm_wday};
}

// A part of the date, plus what the variable adds to it (the year counts from 1900, the month
// from 0).
template <int32_t VariableDate::*Part, int32_t Offset>
bool GetDatePart(CInstance*, int32_t, RValue* result)
{
    const VariableDate date = CurrentDate();
    return Var_Answer(result, static_cast<double>(date.*Part) + Offset);
}

// ---- events, errors and event maps ----

template <int32_t (*Read)()>
bool GetEventState(CInstance*, int32_t, RValue* result)
{
    return Var_Answer(result, Read());
}
// No routine changes the action number.
bool GetEventAction(CInstance*, int32_t, RValue* result) { return Var_Answer(result, 0.0); }

bool GetErrorOccurred(CInstance*, int32_t, RValue* result) { return Var_AnswerFlag(result, Code_GetErrorOccurred()); }
bool SetErrorOccurred(CInstance*, int32_t, RValue* value)
{
    Code_SetErrorOccurred(Var_Real(value) >= 0.5);
    return true;
}
bool GetErrorLast(CInstance*, int32_t, RValue* result) { return Var_AnswerText(result, Code_GetLastErrorText()); }
bool SetErrorLast(CInstance*, int32_t, RValue* value)
{
    // A value that is not a string leaves no text.
    Code_SetLastErrorText(Var_IsString(value) ? RValue_GetStringPtr(value) : nullptr);
    return true;
}

bool GetAsyncLoad(CInstance*, int32_t, RValue* result) { return Var_Answer(result, async_load); }
bool GetEventData(CInstance*, int32_t, RValue* result) { return Var_Answer(result, g_EventDataMapId); }
// No purchase event runs on this platform.
bool GetIapData(CInstance*, int32_t, RValue* result) { return Var_Answer(result, -1.0); }
bool GetDisplayAA(CInstance*, int32_t, RValue* result) { return Var_Answer(result, GR_D3D_GetSupportedSampleMask()); }
bool GetWebGLEnabled(CInstance*, int32_t, RValue* result) { return Var_Answer(result, 1.0); }

// The size is answered as a real, like every other number.
bool GetFontPageSize(CInstance*, int32_t, RValue* result)
{
    return Var_Answer(result, g_VariableHooks.fontTexturePageSize != nullptr ? g_VariableHooks.fontTexturePageSize() : 1024);
}
bool SetFontPageSize(CInstance*, int32_t, RValue* value)
{
    const int32_t size = Arg_GetInt32(value, 1, 0);
    if (g_VariableHooks.setFontTexturePageSize != nullptr) g_VariableHooks.setFontTexturePageSize(size);
    return true;
}

using H = VariableHooks;

constexpr BuiltinVariableEntry kEventMaps[] = {
    {"async_load", GetAsyncLoad, nullptr},
    {"event_data", GetEventData, nullptr},
    {"iap_data", GetIapData, nullptr},
};

constexpr BuiltinVariableEntry kDisplay[] = {
    {"display_aa", GetDisplayAA, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"webgl_enabled", GetWebGLEnabled, nullptr},
};

constexpr BuiltinVariableEntry kGameIdentity[] = {
    {"score", GetHookValue<&H::score>, SetHookValue<&H::score, Var_Rounded>},
    {"lives", GetHookValue<&H::lives>, SetLives},
    {"health", GetHookValue<&H::health>, SetHealth},
    {"game_id", GetHookValue<&H::gameId>, nullptr},
    {"game_display_name", GetHookText<&H::windowCaption>, nullptr},
    {"game_project_name", GetHookText<&H::displayName>, nullptr},
    {"game_save_id", GetSaveId, nullptr},
    {"working_directory", GetWorkingDirectory, nullptr},
    {"temp_directory", GetTempDirectory, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
};

constexpr BuiltinVariableEntry kInputAndTime[] = {
    {"mouse_x", GetInput<&H::mouseRoomX>, nullptr},
    {"mouse_y", GetInput<&H::mouseRoomY>, nullptr},
    {"mouse_button", GetInput<&H::getMouseButton>, SetInput<&H::setMouseButton>},
    {"mouse_lastbutton", GetInput<&H::getMouseLastButton>, SetInput<&H::setMouseLastButton>},
    {"keyboard_key", GetInput<&H::getKey>, SetInput<&H::setKey>},
    {"keyboard_lastkey", GetInput<&H::getLastKey>, SetInput<&H::setLastKey>},
    {"keyboard_lastchar", GetLastChar, SetLastChar},
    {"keyboard_string", GetKeyboardString, SetKeyboardString},
    {"cursor_sprite", GetHookValue<&H::cursorSprite>, SetHookValue<&H::cursorSprite, Var_Rounded>},
    {"show_score", GetHookValue<&H::showScore>, SetShowScore},
    {"show_lives", GetHookValue<&H::showLives>, SetHookValue<&H::showLives, Var_FlagRounded>},
    {"show_health", GetHookValue<&H::showHealth>, SetHookValue<&H::showHealth, Var_FlagRounded>},
    {"caption_score", GetCaption<&H::captionScore>, SetCaption<&H::captionScore>},
    {"caption_lives", GetCaption<&H::captionLives>, SetCaption<&H::captionLives>},
    {"caption_health", GetCaption<&H::captionHealth>, SetCaption<&H::captionHealth>},
    {"fps", GetFps, nullptr},
    {"fps_real", GetFpsReal, nullptr},
    {"current_time", GetCurrentTime, nullptr},
    {"current_year", GetDatePart<&VariableDate::year, 1900>, nullptr},
    {"current_month", GetDatePart<&VariableDate::month, 1>, nullptr},
    {"current_day", GetDatePart<&VariableDate::dayOfMonth, 0>, nullptr},
    {"current_weekday", GetDatePart<&VariableDate::dayOfWeek, 0>, nullptr},
    {"current_hour", GetDatePart<&VariableDate::hour, 0>, nullptr},
    {"current_minute", GetDatePart<&VariableDate::minute, 0>, nullptr},
    {"current_second", GetDatePart<&VariableDate::second, 0>, nullptr},
    {"event_type", GetEventState<Event_CurrentType>, nullptr},
    {"event_number", GetEventState<Event_CurrentNumber>, nullptr},
    {"event_object", GetEventState<Event_CurrentObject>, nullptr},
    {"event_action", GetEventAction, nullptr},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
};

constexpr BuiltinVariableEntry kFontPages[] = {
    {"font_texture_page_size", GetFontPageSize, SetFontPageSize},
};

}  // namespace

BuiltinVariableRun Variables_EventMaps() { return Var_Run(kEventMaps); }
BuiltinVariableRun Variables_Display() { return Var_Run(kDisplay); }
BuiltinVariableRun Variables_GameIdentity() { return Var_Run(kGameIdentity); }
BuiltinVariableRun Variables_InputAndTime() { return Var_Run(kInputAndTime); }
BuiltinVariableRun Variables_FontPages() { return Var_Run(kFontPages); }
