// The game group's built-ins of motion (motion_*, move_*), path following (path_start,
// path_end), the linear and potential planners (mp_linear_*, mp_potential_*) and the
// motion-planning grids (mp_grid_*).
#pragma once

// Registers them in the order of the game group's table.
void Motion_RegisterBuiltins();

#include "vm/BuiltinTable.h"

// The handler and argument count of one of them by name; false for another name.
bool Motion_FindBuiltin(const char* name, BuiltinHandler* handler, int* argc);
