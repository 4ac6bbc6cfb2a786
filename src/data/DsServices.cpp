/*
 * Lets engine code create, fill, query and destroy maps, lists and queues by id, without going
 * through the script built-ins. Map functions that look up an id do so under DsLock and, when they
 * change the map, hold the lock until the change is done; the list and queue functions take no
 * lock. Keys and texts arrive as C strings and are turned into RValues on the way into a
 * container. The functions at the end hand out the raw slot arrays of the id tables.
 */
#include "data/DsServices.h"

#include "data/DsCore.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsQueues.h"
#include "value/RValue.h"

int32_t async_load = -1;

// ---------------------------------------------------------------------------------------------
// Map builders

namespace {

// Adds key -> value (an add: a present key keeps its value).
void AddValue(CDS_Map* map, const char* key, const RValue* value)
{
    // The key holds a string that needs a release, hence the DsScopedValue; the plain real in
    // AddReal needs none.
    DsScopedValue k;
    RValue_SetString(&k, key);
    map->Add(&k, value);
}

void AddReal(CDS_Map* map, const char* key, double real)
{
    RValue v;
    RValue_InitReal(&v, real);
    AddValue(map, key, &v);
}

}  // namespace

int32_t DsMap_New() { return DsMap_Create(); }

int32_t DsMap_CreateWithPairs(int count, const char* const* keys, const double* reals, const char* const* strings)
{
    auto* map = new CDS_Map();
    // Filling needs no lock: the map has no id until DsMap_Publish, so no other thread can reach
    // it yet. A null keys array gives an empty map, and a null key skips its pair.
    for (int i = 0; i < count && keys != nullptr; ++i) {
        if (keys[i] == nullptr) continue;
        map->AddRealOrString(keys[i], reals != nullptr ? reals[i] : 0.0, strings != nullptr ? strings[i] : nullptr);
    }
    return DsMap_Publish(map);
}

// The lock ends with the return and does not cover the use of the pointer, so the caller must see
// to it that the map is not destroyed meanwhile.
CDS_Map* DsMap_Get(int32_t id)
{
    DsLock lock;
    return g_DsMaps.Get(id);
}

// True means that the key and the map were valid, not that the value was stored: a key already
// present keeps its value and still answers true.
bool DsMap_AddRealIfExists(int32_t id, const char* key, double real)
{
    if (key == nullptr) return false;
    DsLock lock;
    CDS_Map* map = g_DsMaps.Get(id);
    if (map == nullptr) return false;
    AddReal(map, key, real);
    return true;
}

void DsMap_AddString(int32_t id, const char* key, const char* text)
{
    DsLock lock;
    // A null text becomes the empty string, because a null handed to AddRealOrString would store
    // the real 0.0 instead.
    if (CDS_Map* map = g_DsMaps.Get(id); map != nullptr && key != nullptr) map->AddRealOrString(key, 0.0, text != nullptr ? text : "");
}

void DsMap_AddReal(int32_t id, const char* key, double real)
{
    DsLock lock;
    if (CDS_Map* map = g_DsMaps.Get(id); map != nullptr && key != nullptr) AddReal(map, key, real);
}

namespace {

// The map of a checked builder (the caller holds DsMutex), or null after the bad-id error.
CDS_Map* CheckedMap(int32_t id) { return DS_Checked(g_DsMaps, id); }

}  // namespace

void DsMap_AddDoubleChecked(int32_t id, const char* key, double value)
{
    DsLock lock;
    if (CDS_Map* map = CheckedMap(id); map != nullptr && key != nullptr) AddReal(map, key, value);
}

// A double holds each int32_t exactly. The 64-bit builder stores an int64 value instead, since a
// double is exact for whole numbers only up to 2^53.
void DsMap_AddIntChecked(int32_t id, const char* key, int32_t value) { DsMap_AddDoubleChecked(id, key, value); }

void DsMap_AddInt64Checked(int32_t id, const char* key, int64_t value)
{
    DsLock lock;
    CDS_Map* map = CheckedMap(id);
    if (map == nullptr || key == nullptr) return;
    RValue v;
    RValue_InitInt64(&v, value);
    AddValue(map, key, &v);
}

void DsMap_AddStringChecked(int32_t id, const char* key, const char* text)
{
    DsLock lock;
    if (CDS_Map* map = CheckedMap(id); map != nullptr && key != nullptr) map->AddRealOrString(key, 0.0, text != nullptr ? text : "");
}

void DsMap_AddListChecked(int32_t id, const char* key, int32_t listId)
{
    DsLock lock;
    CDS_Map* map = CheckedMap(id);
    if (map == nullptr || key == nullptr) return;
    DsScopedValue k;
    RValue list;
    RValue_SetString(&k, key);
    RValue_InitReal(&list, listId);
    // The list id is stored as a real; DS_MARK_LIST is what distinguishes an owned list from a
    // plain number.
    map->AddOwned(&k, &list, DS_MARK_LIST);
}

void DsMap_ClearChecked(int32_t id)
{
    DsLock lock;
    if (CDS_Map* map = CheckedMap(id)) map->Clear();
}

void DsMap_Destroy(int32_t id)
{
    DsLock lock;
    // The range check and the destruction share one lock, so that the table cannot change between
    // them.
    if (!g_DsMaps.InRange(id)) {
        DS_BadId();
        return;
    }
    DsMap_DestroyId(id);
}

// ---------------------------------------------------------------------------------------------
// List services

int32_t DsList_New() { return DsList_Create(); }

CDS_List* DsList_Get(int32_t id) { return DS_Checked(g_DsLists, id); }

void DsList_AddInt64(int32_t listId, int64_t value)
{
    CDS_List* list = DsList_Get(listId);
    if (list == nullptr) return;
    RValue v;
    RValue_InitInt64(&v, value);
    list->Add(&v);
}

void DsList_AddMap(int32_t listId, int32_t mapId)
{
    CDS_List* list = DsList_Get(listId);
    if (list == nullptr) return;
    RValue v;
    RValue_InitReal(&v, mapId);
    const int32_t before = list->Size();
    list->Add(&v);
    // Marks the stored element, and only when the size shows that Add appended one. Without the
    // test a failed add would put the mark on an older element.
    if (list->Size() > before) list->GetValue(list->Size() - 1)->kind |= DS_MARK_MAP;
}

void DsList_Clear(int32_t listId)
{
    if (CDS_List* list = DsList_Get(listId)) list->Clear();
}

// ---------------------------------------------------------------------------------------------
// Queue services

int32_t DsQueue_New() { return DS_CreateIn(g_DsQueues); }

namespace {

// Stops negative ids before DS_Checked, which would raise the bad-id error for them.
CDS_Queue* ServiceQueue(int32_t id) { return id < 0 ? nullptr : DS_Checked(g_DsQueues, id); }

}  // namespace

void DsQueue_EnqueueValues(int32_t id, int count, const double* reals, const char* const* texts)
{
    CDS_Queue* queue = ServiceQueue(id);
    if (queue == nullptr) return;
    for (int i = 0; i < count; ++i) {
        DsScopedValue v;
        // A null entry in texts falls back to its real, and to 0 when reals is null too, so count
        // values are enqueued in any case.
        if (texts != nullptr && texts[i] != nullptr)
            RValue_SetString(&v, texts[i]);
        else
            RValue_InitReal(&v, reals != nullptr ? reals[i] : 0.0);
        queue->Enqueue(&v);
    }
}

void DsQueue_Dequeue(int32_t id, RValue* result)
{
    CDS_Queue* queue = ServiceQueue(id);
    if (queue == nullptr) return;
    if (const RValue* value = queue->Dequeue()) {
        // The dequeued value still sits in the queue's slot, so it is copied out. With no queue
        // for the id, result stays as it was.
        DS_CopyOut(result, value);
    } else {
        RValue_Release(result);
    }
}

int32_t DsQueue_Size(int32_t id)
{
    const CDS_Queue* queue = ServiceQueue(id);
    return queue != nullptr ? queue->Size() : 0;
}

// ---------------------------------------------------------------------------------------------
// Table access

namespace {

template <typename T>
T** TableOf(const DsIdTable<T>& table, int32_t* count)
{
    // The count may be left out with a null pointer. The array returned is the table's own, not a
    // copy.
    if (count != nullptr) *count = table.count;
    return table.slots;
}

}  // namespace

CDS_Grid** DS_GetGridTable(int32_t* count) { return TableOf(g_DsGrids, count); }
CDS_Priority** DS_GetPriorityTable(int32_t* count) { return TableOf(g_DsPriorities, count); }
CDS_Queue** DS_GetQueueTable(int32_t* count) { return TableOf(g_DsQueues, count); }
CDS_Stack** DS_GetStackTable(int32_t* count) { return TableOf(g_DsStacks, count); }
