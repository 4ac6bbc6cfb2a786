// Object resources, their events and instances, paths, motion grids, the built-in variable
// groups and the game built-ins, as the start-up and shut-down reach them.
#pragma once

#include <cstdint>

// ---- what the object subsystem serves the libraries below it ----
// The value layer's instance walk, object lookups and collision bookkeeping, motion's place
// queries, the interpreter's event names and the graphics layer's draw_path (object/ObjectInstaller.cpp).
void Object_InstallHooks();

// ---- object table and per-event object lists ----
// Empties the object table before the chunk walk (destroying one an earlier load made).
void Object_InitTable();
// The "OBJT" reader; false for a chunk that cannot be read. Offsets count from the image's
// start and must lie inside its size.
bool Object_LoadAll(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
// The game preparation's step: "Preparing %d objects:\n", then the linking pass (parents,
// inherited events, collision events; the object chunk ran it once already); 1 on success.
int Object_Prepare();
// Destroys the internal object, every object and the table at shut-down.
void Object_FreeAll();
// Frees the per-event object lists and the collision pair list at shut-down.
void Object_FreeEventLists();

// ---- paths and motion-planning grids ----
// An empty path table (at initialisation).
void Path_InitTable();
// The "PATH" reader; false for a chunk that cannot be read. Offsets count from the image's
// start and must lie inside its size.
bool Path_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
// Frees every path.
void Path_FreeAll();
// Destroys every motion-planning grid and frees the grid table.
void Grid_FreeAll();

// ---- the built-in variable registry's groups ----
// Empties the registry, makes its name map again and registers the instance group, then the
// global group (whose last registrar is the platform services'). The registry itself, with its
// Variable_BuiltIn_Free, is value/BuiltinVariable.h; the groups are object/BuiltinVariables.h.
void Variable_BuiltIn_Init();

// ---- game built-in group ----
// Registers the game built-ins (collisions, instances, motion, rooms, game control).
void Game_RegisterBuiltins();

// ---- the string-release lock ----
// Makes the second "MemoryManagerMutex", which guards the release of string references, when
// it does not exist yet. Lock makes it first when needed.
void MemoryManagerMutex_Create();
void MemoryManagerMutex_Lock();
void MemoryManagerMutex_Unlock();
