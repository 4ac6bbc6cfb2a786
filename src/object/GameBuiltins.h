// The game built-in group: collision and placement queries, instance lookup, creation, change
// and destruction, activation, shape tests, with the motion built-ins in the group's order.
#pragma once

// Registers the group (the room and game control built-ins follow from the game folder).
void GameBuiltins_Register();
// Frees the query output the list forms reuse.
void GameBuiltins_Free();
