// The ds_* data structures (lists, maps, grids, stacks, queues and priority queues) as the
// start-up and the shut-down see them, and the services other subsystems call
// (data/DsServices.h) and the lock (data/DsCore.h).
#pragma once

#include <cstdint>

#include "data/DsCore.h"
#include "data/DsServices.h"

// The release-mode switch: on (checks on) installs the checked ds_grid_set and ds_grid_get and
// keeps the grid minimum and maximum's warnings; off installs the unchecked pair.
void DS_SetReleaseMode(bool on);
// Registers the data-structure built-ins in their group's order: ds_set_precision, ds_exists,
// then the stack, queue, list, map, priority and grid built-ins.
void DS_RegisterBuiltins();
// Frees every data structure at shut-down (DS_FreeAll).
void DS_Shutdown();
