// How code outside the script built-ins creates and fills data structures: the map builders of
// the asynchronous producers (which may run on worker threads), the list services of the
// collision built-ins and the Steam integration, the queue services of the platform built-ins,
// and the table access of the debugger.
#pragma once

#include <cstdint>

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;
struct RValue;

// The id of the ds_map of the asynchronous event being performed, -1 outside one.
extern int32_t async_load;

// ---- Map builders. Every add keeps the value of a key already present. ----

// Under DsMutex: a new map of 256 buckets in the first free map slot; its id.
int32_t DsMap_New();
// A new map of 256 buckets holding keys[i] -> strings[i] when that is given, else -> reals[i]
// (either array may be null); it is filled first and then published in the first free map
// slot under DsMutex. Its id, or -1 when no map can be made.
int32_t DsMap_CreateWithPairs(int count, const char* const* keys, const double* reals, const char* const* strings);
// The map of an id, or null (read under DsMutex).
CDS_Map* DsMap_Get(int32_t id);
// Under DsMutex: key -> real; false (nothing added) for a null key or an id that names no map.
bool DsMap_AddRealIfExists(int32_t id, const char* key, double real);
// Under DsMutex, for a fresh id the caller holds: key -> text, key -> real (an id that names no
// map adds nothing).
void DsMap_AddString(int32_t id, const char* key, const char* text);
void DsMap_AddReal(int32_t id, const char* key, double real);
// Checked builders: as the built-ins, a bad id raises "Data structure with index does not
// exist."; each runs under DsMutex.
void DsMap_AddDoubleChecked(int32_t id, const char* key, double value);
void DsMap_AddIntChecked(int32_t id, const char* key, int32_t value);
void DsMap_AddInt64Checked(int32_t id, const char* key, int64_t value);
void DsMap_AddStringChecked(int32_t id, const char* key, const char* text);
// The map owns the list (as ds_map_add_list): "Invalid list index for value" for a list id
// that names no list.
void DsMap_AddListChecked(int32_t id, const char* key, int32_t listId);
void DsMap_ClearChecked(int32_t id);
// As ds_map_destroy: owned structures go with the map.
void DsMap_Destroy(int32_t id);

// ---- List services (main thread, no lock) ----

int32_t DsList_New();
// The list of an id, or null after raising "Data structure with index does not exist.".
CDS_List* DsList_Get(int32_t id);
// Each raises the bad-id error for an id that names no list.
void DsList_AddInt64(int32_t listId, int64_t value);
// Appends the map id and marks it, so that the list owns the map.
void DsList_AddMap(int32_t listId, int32_t mapId);
void DsList_Clear(int32_t listId);

// ---- Queue services: as the queue built-ins; a negative id does nothing and answers 0. ----

int32_t DsQueue_New();
// Enqueues texts[i] when that is given, else reals[i] (either array may be null).
void DsQueue_EnqueueValues(int32_t id, int count, const double* reals, const char* const* texts);
// result (a valid value) receives the dequeued value, or undefined when the queue is empty.
void DsQueue_Dequeue(int32_t id, RValue* result);
int32_t DsQueue_Size(int32_t id);

// ---- Table access for inspection: the slot array of a table (an empty slot is null) and its count. ----

CDS_Grid** DS_GetGridTable(int32_t* count);
CDS_Priority** DS_GetPriorityTable(int32_t* count);
CDS_Queue** DS_GetQueueTable(int32_t* count);
CDS_Stack** DS_GetStackTable(int32_t* count);
