// The ds_* data structures (lists, maps, grids and the others) and their lock.
#pragma once

#include <cstdint>

class CDS_List;
class CDS_Map;
class CDS_Grid;

// async_load: the id of the ds_map of the asynchronous event being performed, -1 outside one.
extern int32_t async_load;

// Switches ds_grid_set and ds_grid_get between their checked and unchecked handlers.
void DS_SetReleaseMode(bool on);
// Registers the data-structure built-ins.
void DS_RegisterBuiltins();
// Frees every data structure at shut-down.
void DS_Shutdown();
// The data-structure lock.
void DsMutex_Lock();
void DsMutex_Unlock();
// A new ds_map of count pairs: keys[i] -> strings[i] when given, else -> reals[i]; its id, or
// -1 when no map can be made.
int32_t DsMap_CreateWithPairs(int count, const char* const* keys, const double* reals, const char* const* strings);
// The ds_list of an id, or null after raising "Data structure with index does not exist.".
CDS_List* DsList_Get(int32_t id);
// The ds_grid id table and its number of slots (an empty slot is null).
CDS_Grid** DS_GetGridTable(int32_t* count);
