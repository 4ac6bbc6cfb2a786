/*
 * Connects the interpreter, the variable-name lookup, the debugger hooks and the object subsystem
 * to the game by filling their global hook tables. Game_InstallVMServices stores function
 * pointers, small adapters and one address; nothing is looked up until a hook is called. This
 * matters because it runs before the game data is read, so header values must be fetched at call
 * time and not copied during installation.
 */
#include "game/VMServices.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "debug/Debugger.h"
#include "game/FrameStep.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "input/Input.h"
#include "object/InstanceRoomHooks.h"
#include "object/ObjectHooks.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "sequence/SequenceManager.h"
#include "sequence/TimeLine.h"
#include "value/VariableIds.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"

namespace {

// Returns to its caller: it only sets the room change code and posts the quit request, unlike
// ExitProcess, which does not come back.
void StopAfterError()
{
    RoomChangeCode = -400;
    Win32_PostQuit();
}

[[noreturn]] void ExitProcess(int code)
{
    g_ExitCode = code;
    // std::exit runs the exit handlers and static destructors but does not unwind the stack, so
    // destructors of local objects in the callers don't run.
    std::exit(code);
}

bool MainLoopRunning() { return g_RunState.running; }

// The "GLOB" chunk's list, one code index at a time.
bool GlobalInitialiser(uint32_t position, int32_t* codeIndex)
{
    const GameDataList& list = GameData_GlobalInitScripts();
    // The caller can count up from 0 until false: with two entries, positions 0 and 1 succeed and
    // 2 ends the walk, leaving codeIndex untouched.
    if (position >= list.count) return false;
    *codeIndex = static_cast<int32_t>(list.At(position));
    return true;
}
void PollDebugger(int64_t) { Debug_Poll(); }

// The first entry of the game data's string table that holds exactly the text, or -1.
int32_t StringTableFind(const char* text)
{
    // A linear search over the whole table; a null text skips the loop and gives -1. Entries that
    // cannot be fetched are passed over.
    for (uint32_t i = 0; text != nullptr && i < g_GameHeader.stringCount; ++i) {
        const char* entry = nullptr;
        int32_t length = 0;
        const auto index = static_cast<int32_t>(i);
        if (GameData_StringTableEntry(index, &entry, &length) && std::strcmp(entry, text) == 0) return index;
    }
    return -1;
}

uint64_t HeaderFeatureFlags() { return g_GameHeader.featureFlags; }
bool HeaderNewerFormat() { return g_GameHeader.newerFormat; }

}  // namespace

void Game_InstallVMServices()
{
    FrameStep_InstallServices();
    VMGameServices& game = g_VMGameServices;
    game.processMessages = Win32_ProcessMessages;
    game.mainLoopRunning = MainLoopRunning;
    game.stopAfterError = StopAfterError;
    game.clearInput = IO_Clear;
    game.exitProcess = ExitProcess;
    game.globalInitialiser = GlobalInitialiser;
    game.timelineName = TimeLine_Name;
    game.currentRoomName = [] { return Room_GetName(g_RunState.room); };
    // The object subsystem names the events when its table is made.
    VariableNameHooks& names = g_VariableNameHooks;
    names.headerInfoFlags = [] { return g_GameHeader.infoFlags; };
    names.stringTableFind = StringTableFind;
    VMDebugHooks& debug = g_VMDebug;
    debug.poll = PollDebugger;
    debug.isConnected = Debug_IsConnected;
    debug.waitWhilePaused = Debug_WaitWhilePaused;
    debug.setErrorText = Debug_SetErrorText;
    ObjectHooks& objects = g_ObjectHooks;
    // Hands over the address, so the object subsystem works on the same variable that
    // StopAfterError sets.
    objects.roomChangeCode = &RoomChangeCode;
    objects.featureFlags = HeaderFeatureFlags;
    objects.newerFormat = HeaderNewerFormat;
    // move_wrap and move_random keep to the room being run.
    objects.roomSize = [](const CRoom* room, int32_t* width, int32_t* height) {
        *width = room->m_width;
        *height = room->m_height;
    };
    g_InstanceRoomHooks.instancesAsObjects = [] { return (g_GameHeader.infoFlags & kInfoObjectRuntime) != 0; };
    // The room table gives the room's own hooks (current room, persistence, instance lists).
    objects.timelineMoment = TimeLine_Moment;
    // The written return type fixes the hook's signature to KXObjectBase*, whatever pointer type
    // GetInstance declares.
    objects.sequenceInstance = [](int32_t id) -> KXObjectBase* { return g_SequenceManager.GetInstance(id); };
}
