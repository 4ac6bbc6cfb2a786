// The room and game control built-ins: changes of room, game end and restart.
#pragma once

// room_goto, room_goto_next, room_goto_previous, room_restart, room_next, room_previous,
// game_end, game_restart, game_load, game_save and their buffer forms, transition_define,
// transition_exists and sleep.
void RoomControl_RegisterBuiltins();
