/*
 * Connects script function names to the room and game commands. A handler takes its arguments by
 * index through Arg_GetInt32, then either calls a command or writes a number into the result slot.
 * Handlers that only issue a command leave the result untouched. Registration binds each name to
 * its handler and an argument count.
 */
#include "game/RoomControlBuiltins.h"

#include "game/Commands.h"
#include "game/GameSave.h"
#include "game/ProcessEntry.h"
#include "platform/Timing.h"
#include "room/RoomTable.h"
#include "value/Arguments.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"

namespace {

void F_RoomGoto(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) { Command_RoomGoto(Arg_GetInt32(args, argc, 0)); }
void F_RoomGotoNext(RValue*, CInstance*, CInstance*, int32_t, RValue*) { Command_RoomGotoNext(); }
void F_RoomGotoPrevious(RValue*, CInstance*, CInstance*, int32_t, RValue*) { Command_RoomGotoPrevious(); }
void F_RoomRestart(RValue*, CInstance*, CInstance*, int32_t, RValue*) { Command_RoomRestart(); }

void F_RoomNext(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t room = Arg_GetInt32(args, argc, 0);
    // The existence test runs first, so Room_Next sees only a known room that is not the last. An
    // unknown room and the last room both answer -1, and a script cannot tell them apart.
    RValue_InitReal(result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}

void F_RoomPrevious(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t room = Arg_GetInt32(args, argc, 0);
    RValue_InitReal(result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}

void F_GameEnd(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Stored before the check below, so a second call such as game_end(3) while the game is
    // already ending still changes the exit code, though the command is not issued again.
    if (argc > 0) g_ExitCode = Arg_GetInt32(args, argc, 0);
    if (!Command_GameEndUnderWay()) Command_GameEnd();
}

void F_GameRestart(RValue*, CInstance*, CInstance*, int32_t, RValue*) { Command_GameRestart(); }

// Room transitions do not exist.
void F_Transition(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, -1); }

void F_Sleep(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // In 64 bits: a 32-bit product overflows for waits beyond 35 minutes; the sleep caps a
    // wait at 3 seconds anyway.
    const int64_t microseconds = static_cast<int64_t>(Arg_GetInt32(args, argc, 0)) * 1000;
    // sleep(250) waits 250000 microseconds; zero and negative arguments return at once.
    if (microseconds > 0) Timing_Sleep(microseconds);
}

}  // namespace

void RoomControl_RegisterBuiltins()
{
    Code_Function_Add("room_goto", F_RoomGoto, 1);
    Code_Function_Add("room_goto_next", F_RoomGotoNext, 0);
    Code_Function_Add("room_goto_previous", F_RoomGotoPrevious, 0);
    Code_Function_Add("room_restart", F_RoomRestart, 0);
    Code_Function_Add("room_next", F_RoomNext, 1);
    Code_Function_Add("room_previous", F_RoomPrevious, 1);
    Code_Function_Add("game_end", F_GameEnd, -1);
    Code_Function_Add("game_restart", F_GameRestart, 0);
    SaveGame_RegisterBuiltins();
    // Both names share one handler, which ignores its arguments and answers -1.
    Code_Function_Add("transition_define", F_Transition, 2);
    Code_Function_Add("transition_exists", F_Transition, 1);
    Code_Function_Add("sleep", F_Sleep, 1);
}
