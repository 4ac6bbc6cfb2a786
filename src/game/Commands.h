// The cores behind the room and game control built-ins: each only sets the pending room change
// (RoomChangeCode), which the main loop carries out between frames.
#pragma once

#include <cstdint>

// Requests the room; an index that names no room raises "Unexisting room number: " with the
// index and stops the game (-400).
void Command_RoomGoto(int32_t index);
// The current room again.
void Command_RoomRestart();
// The room after (before) the current one in the room order; past either end of the order a
// runtime error, then -400.
void Command_RoomGotoNext();
void Command_RoomGotoPrevious();
// -200; the debugger is told in the newer format.
void Command_GameRestart();
// The game-end scripts once, in order, with the global object as self and other; then -100.
void Command_GameEnd();
// Set while Command_GameEnd runs the game-end scripts.
bool Command_GameEndUnderWay();
// The game-end scripts may run again (a new game data file is loaded).
void Command_ResetGameEnd();

// zip_unzip's unpacking: every entry of the archive (a full path) that holds data is written
// as folder "/" entry name into the save area; the number of entries, 0 when the archive cannot
// be opened. Entries whose names climb out of the folder or are absolute are not written.
int32_t Command_Unzip(const char* archive, const char* folder);
