#include "game/VariableServices.h"

#include "builtins/Builtins.h"
#include "ext/Extensions.h"
#include "game/GameHeader.h"
#include "game/MainLoop.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "input/Input.h"
#include "object/VariableHooks.h"
#include "room/Rooms.h"

namespace {

const char* WindowCaption() { return g_GameHeader.windowCaption.c_str(); }
const char* DisplayName() { return g_GameHeader.displayName.c_str(); }

// Device 0 of the mouse.
int MouseButton() { return IO_GetMouseButton(0); }
void SetMouseButton(int button) { IO_SetMouseButton(button, 0); }
int MouseLastButton() { return IO_GetMouseLastButton(0); }
void SetMouseLastButton(int button) { IO_SetMouseLastButton(button, 0); }
int MouseRoomX() { return Window_MouseRoomX(0); }
int MouseRoomY() { return Window_MouseRoomY(0); }

void CurrentDate(VariableDate* date)
{
    const DateTimeParts now = Date_GetCurrentTime();
    *date = VariableDate{now.seconds, now.minutes, now.hours, now.dayOfMonth, now.month, now.year, now.dayOfWeek};
}

}  // namespace

void Game_InstallVariableServices()
{
    VariableHooks& v = g_VariableHooks;
    RunState& run = g_RunState;
    v.score = &run.score;
    v.lives = &run.lives;
    v.health = &run.health;
    v.showScore = &run.show_score;
    v.showLives = &run.show_lives;
    v.showHealth = &run.show_health;
    v.showScoreSet = &run.showScoreSet;
    v.captionScore = &run.caption_score;
    v.captionLives = &run.caption_lives;
    v.captionHealth = &run.caption_health;
    v.cursorSprite = &run.cursor_sprite;
    v.gameId = &run.game_id;
    v.room = &run.room;
    v.transitionKind = &run.transition_kind;
    v.viewCurrent = &run.view_current;
    v.applicationSurface = &g_ApplicationSurface.id;
    v.debuggerDisabled = &g_GameHeader.debuggerDisabled;

    v.windowCaption = WindowCaption;
    v.displayName = DisplayName;
    v.savePrefix = Win32_GetSavePrefix;
    v.exePath = Win32_GetExePath;

    v.fps = MainLoop_GetFPS;
    // not built yet: the debug overlay's measured rate and the frame step's delta_time come
    // with the rooms' frame step; both read 0 until then.

    v.getKey = IO_GetKey;
    v.setKey = IO_SetKey;
    v.getLastKey = IO_GetLastKey;
    v.setLastKey = IO_SetLastKey;
    v.getLastChar = IO_GetLastChar;
    v.setLastChar = IO_SetLastChar;
    v.getKeyboardString = IO_GetKeyboardString;
    v.setKeyboardString = IO_SetKeyboardString;
    v.getMouseButton = MouseButton;
    v.setMouseButton = SetMouseButton;
    v.getMouseLastButton = MouseLastButton;
    v.setMouseLastButton = SetMouseLastButton;
    v.mouseRoomX = MouseRoomX;
    v.mouseRoomY = MouseRoomY;

    v.currentDate = CurrentDate;
    v.registerPlatformVariables = OS_RegisterVariables;
    // not built yet: the room table, the current room's records and its layers come with the
    // rooms; until then no room runs, so the room variables read -1 and keep nothing.
}
