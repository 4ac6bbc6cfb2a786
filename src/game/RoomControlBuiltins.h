// The room and game control built-ins: changes of room, game end and restart.
#pragma once

// room_goto, room_goto_next, room_goto_previous, room_restart, room_next, room_previous,
// game_end and game_restart.
void RoomControl_RegisterBuiltins();
