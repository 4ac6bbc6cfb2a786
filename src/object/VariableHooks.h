// What the built-in variables read and write of the subsystems above the object subsystem:
// the run state of the game (score, lives, health and their display, the cursor, the room index
// and the transition), the header's texts and flags, the folders, the frame rates and the step
// time, the keyboard and mouse, the date, the room table, the current room's settings,
// backgrounds, views and layers, and the platform services' own variables.
//
// The object library sits below the game, the rooms and the input, so it reaches
// them through g_VariableHooks, which the game fills when it starts. A value member points at
// the owner's own field (the defaults point at the stand-ins below); a routine left null
// describes a program without that subsystem: no room, no input, no frame yet.
// The table lives in its .cpp, which registers each slot with the hook list.
#pragma once

#include <cstdint>

#include "object/ViewField.h"

class CInstance;
class CRoom;
struct RefString;

// The run values of the game as the variables see them while nobody above installed their own
// (tests, and the object library on its own), with the first values of a game.
struct GameVariableValues {
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool showScore = true;
    bool showLives = false;
    bool showHealth = false;
    bool showScoreSet = false;
    RefString* captionScore = nullptr;
    RefString* captionLives = nullptr;
    RefString* captionHealth = nullptr;
    int32_t cursorSprite = -1;
    int32_t gameId = 0;
    int32_t room = 0;
    int32_t transitionKind = 0;
    int32_t viewCurrent = 0;
    int32_t applicationSurface = static_cast<int32_t>(0xFEEEDEADu);
    bool debuggerDisabled = false;
};
inline GameVariableValues g_GameVariableStandIns;

// The calendar parts of now (month 0-11, years since 1900, day of week 0 Sunday).
struct VariableDate {
    int32_t second = 0, minute = 0, hour = 0, dayOfMonth = 1, month = 0, year = 70, dayOfWeek = 4;
};

// The room settings that have a variable of their own. The room's side stores the value it is
// given as it stands (the variable has already rounded it, or taken it to single precision, or
// made a flag of it) and answers a field as the variable reads it.
enum class RoomField : int32_t { Width, Height, Speed, Persistent, Colour, ShowColour, ViewsEnabled };
// The fields of one of the eight legacy backgrounds.
enum class BackgroundField : int32_t { Visible, Foreground, Index, X, Y, HTiled, VTiled, HSpeed, VSpeed, XScale, YScale, Blend, Alpha };

struct VariableHooks {
    // ---- run state ----
    int32_t* score = &g_GameVariableStandIns.score;
    int32_t* lives = &g_GameVariableStandIns.lives;
    double* health = &g_GameVariableStandIns.health;
    bool* showScore = &g_GameVariableStandIns.showScore;
    bool* showLives = &g_GameVariableStandIns.showLives;
    bool* showHealth = &g_GameVariableStandIns.showHealth;
    bool* showScoreSet = &g_GameVariableStandIns.showScoreSet;  // a script assigned show_score
    // Each holds one reference to its record; null: no text.
    RefString** captionScore = &g_GameVariableStandIns.captionScore;
    RefString** captionLives = &g_GameVariableStandIns.captionLives;
    RefString** captionHealth = &g_GameVariableStandIns.captionHealth;
    int32_t* cursorSprite = &g_GameVariableStandIns.cursorSprite;
    int32_t* gameId = &g_GameVariableStandIns.gameId;
    int32_t* room = &g_GameVariableStandIns.room;                  // the current room's index
    int32_t* transitionKind = &g_GameVariableStandIns.transitionKind;
    int32_t* viewCurrent = &g_GameVariableStandIns.viewCurrent;    // the view being drawn
    int32_t* applicationSurface = &g_GameVariableStandIns.applicationSurface;
    // Bit 0 of the header's first word.
    const bool* debuggerDisabled = &g_GameVariableStandIns.debuggerDisabled;

    // ---- the header's texts and the folders (null: empty texts) ----
    const char* (*windowCaption)() = nullptr;  // the header's window caption (or its default)
    const char* (*displayName)() = nullptr;    // the header's display name
    const char* (*savePrefix)() = nullptr;     // the save area's folder
    const char* (*exePath)() = nullptr;        // the program's own file

    // ---- frames (null: 0) ----
    int32_t (*fps)() = nullptr;       // frames counted over the last second
    float (*fpsReal)() = nullptr;     // the last frame's measured rate
    int64_t (*deltaTime)() = nullptr; // microseconds between the last two step starts

    // ---- keyboard and mouse of device 0 (null: nothing held, nothing typed) ----
    int (*getKey)() = nullptr;
    void (*setKey)(int key) = nullptr;
    int (*getLastKey)() = nullptr;
    void (*setLastKey)(int key) = nullptr;
    int (*getLastChar)() = nullptr;
    void (*setLastChar)(int character) = nullptr;
    const char* (*getKeyboardString)() = nullptr;
    void (*setKeyboardString)(const char* text) = nullptr;  // null empties it
    int (*getMouseButton)() = nullptr;
    void (*setMouseButton)(int button) = nullptr;
    int (*getMouseLastButton)() = nullptr;
    void (*setMouseLastButton)(int button) = nullptr;
    // The mouse in room coordinates (null: 0).
    int (*mouseRoomX)() = nullptr;
    int (*mouseRoomY)() = nullptr;

    // ---- calendar (null: the system's local time) ----
    void (*currentDate)(VariableDate* date) = nullptr;

    // ---- the room table (null: room 0 first and last, no switch) ----
    int32_t (*roomFirst)() = nullptr;
    int32_t (*roomLast)() = nullptr;
    // Requests the switch to the room, carried out between frames.
    void (*roomGoto)(int32_t room, int32_t transitionKind) = nullptr;

    // ---- the current room's records (null: a room whose fields read 0 and keep nothing) ----
    double (*roomField)(CRoom* room, RoomField field) = nullptr;
    void (*setRoomField)(CRoom* room, RoomField field, double value) = nullptr;
    const char* (*roomCaption)(CRoom* room) = nullptr;  // null: no caption
    void (*setRoomCaption)(CRoom* room, const char* text) = nullptr;  // a copy of the text; null: none
    // b and v lie in 0 to 7.
    double (*backgroundField)(CRoom* room, int32_t b, BackgroundField field) = nullptr;
    void (*setBackgroundField)(CRoom* room, int32_t b, BackgroundField field, double value) = nullptr;
    double (*viewField)(CRoom* room, int32_t v, ViewField field) = nullptr;
    void (*setViewField)(CRoom* room, int32_t v, ViewField field, double value) = nullptr;
    // The width and height of the background resource; false when the index names none.
    bool (*backgroundSize)(int32_t background, int32_t* width, int32_t* height) = nullptr;
    // The room's layer of that id when it is not a layer made for a depth, else -1.
    int32_t (*staticLayerId)(CRoom* room, int32_t layerId) = nullptr;
    // The instance off its layer; onto the room's layer of that id (false when there is none).
    void (*layerRemoveInstance)(CRoom* room, CInstance* instance) = nullptr;
    bool (*layerAddInstance)(CRoom* room, int32_t layerId, CInstance* instance) = nullptr;

    // ---- fonts: the side of the glyph pages they make from now on (null: 1024, kept nowhere) ----
    int32_t (*fontTexturePageSize)() = nullptr;
    void (*setFontTexturePageSize)(int32_t size) = nullptr;

    // ---- the platform services' registrar, last of the game-wide group (null: none) ----
    void (*registerPlatformVariables)() = nullptr;
};
extern VariableHooks g_VariableHooks;

// Every default back (tests); the stand-in values get their first values again, and the
// captions they held are let go of by the caller.
inline void VariableHooks_Reset()
{
    g_VariableHooks = VariableHooks{};
    g_GameVariableStandIns = GameVariableValues{};
}

// event_data: the ds_map of the sequence or skeleton event being performed, -1 outside one.
inline int32_t g_EventDataMapId = -1;
