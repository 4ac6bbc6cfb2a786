// Game start, game end and the instances carried between rooms.
#pragma once

#include <cstdint>

// Resets the run values for the game being prepared.
void Run_Prepare();
// Starts the game: the run state becomes running.
void Run_Start();
// Game end: the game-end events and the end of the current room.
void Run_GameEnd();
// The game's start proper (also after a restart): the first room is entered.
void Run_StartGame();
// Ends the current room and starts the room of that index.
void SwitchRoom(int32_t room);
// Deletes the instances left on the carry list and empties it.
void Run_FreeCarryList();
