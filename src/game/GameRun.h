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
// Ends the current room and starts the room of that index; an index that names no room stops
// the game (room-change code -400) with a runtime error.
void SwitchRoom(int32_t room);
// The room's end: room-end events (with game end also the persistent instances' clean-up and
// the game-end events), the persistent instances put on the carry list, and the live room kept
// (a persistent room) or freed.
void Room_End(bool gameEnd);
// The room's start: the live room made from the resource (or a persistent one resumed), the
// carried instances placed, then the creation events and codes, the game-start events, the
// room's creation code and the room-start events.
void Room_Start(int32_t index, bool gameStart);
// Deletes the instances left on the carry list and empties it.
void Run_FreeCarryList();
