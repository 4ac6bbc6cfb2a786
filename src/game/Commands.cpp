#include "game/Commands.h"

#include "debug/Debugger.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/RunState.h"
#include "room/RoomTable.h"
#include "value/Instance.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "vm/Code.h"
#include "vm/CodeExecution.h"
#include "vm/RuntimeError.h"

namespace {

constexpr int32_t kStopAfterError = -400;
constexpr int kDebuggerMessageKind = 2;

bool g_gameEndUnderWay = false;
bool g_gameEndScriptsDone = false;

}  // namespace

void Command_RoomGoto(int32_t index)
{
    RoomChangeCode = index;
    g_RunState.transition_kind = 0;
    if (!Room_Exists(index)) {
        VM_Error("Unexisting room number: %d", index);
        RoomChangeCode = kStopAfterError;
    }
}

void Command_RoomRestart() { Command_RoomGoto(g_RunState.room); }

void Command_RoomGotoNext()
{
    if (g_RunState.room == Room_Last()) {
        VM_Error("Moving to next room after the last room.");
        RoomChangeCode = kStopAfterError;
        return;
    }
    Command_RoomGoto(Room_Next(g_RunState.room));
}

void Command_RoomGotoPrevious()
{
    if (g_RunState.room == Room_First()) {
        VM_Error("Moving to previous room before the first room.");
        RoomChangeCode = kStopAfterError;
        return;
    }
    Command_RoomGoto(Room_Previous(g_RunState.room));
}

void Command_GameRestart()
{
    RoomChangeCode = -200;
    if (g_GameHeader.newerFormat && !g_GameHeader.debuggerDisabled) Debug_AddMessage(kDebuggerMessageKind, "Game restarted");
}

void Command_GameEnd()
{
    // not built yet: the debugger's restart; none is ever under way.
    g_gameEndUnderWay = true;
    struct Clear {
        ~Clear() { g_gameEndUnderWay = false; }
    } clear;
    if (!g_gameEndScriptsDone) {
        g_gameEndScriptsDone = true;
        const GameDataList& scripts = GameData_GameEndScripts();
        for (uint32_t i = 0; i < scripts.count; ++i) {
            CCode code(static_cast<int32_t>(scripts.At(i)));
            RValue result;
            RValue_InitUndefined(&result);
            auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
            Code_ExecuteChecked(global, global, &code, &result, 0);
            RValue_Release(&result);
        }
    }
    RoomChangeCode = -100;
}

bool Command_GameEndUnderWay() { return g_gameEndUnderWay; }
void Command_ResetGameEnd() { g_gameEndScriptsDone = false; }
