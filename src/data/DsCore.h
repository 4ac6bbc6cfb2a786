// What every data-structure kind shares: the six id tables and how ids are handed out and
// reused, the lock of the structures that asynchronous producers fill, the comparison
// precision, the collector proxy that keeps the script objects held in a structure alive, the
// ownership marks by which a list or map owns a nested list or map, and the shut-down sweep.
#pragma once

#include <cstdint>

#include "value/ObjectBase.h"
#include "value/BuiltinResult.h"
#include "value/RValue.h"

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

// The kind numbers (also the values of the ds_type_* constants).
enum DsKind : int32_t {
    DS_KIND_RETIRED = -1,  // a proxy whose structure has let go of it
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

// Ownership marks in the upper byte of the kind word of a list element or a map value. Kind
// tests mask the kind word, so a marked value still reads as the number it holds.
enum DsNestMark : uint32_t {
    DS_MARK_MAP = 0x80000000u,   // the value is the id of a ds_map this structure owns
    DS_MARK_LIST = 0x40000000u,  // the value is the id of a ds_list this structure owns
};
constexpr uint32_t DS_MARK_BITS = DS_MARK_MAP | DS_MARK_LIST;

// The kind word without marks or any other upper bits (what values are handed back with).
inline uint32_t DsValue_Unmarked(uint32_t kindWord) { return kindWord & KIND_MASK; }
// The kind word of a value that a structure owns through it: its kind with the mark.
inline uint32_t DsValue_WithMark(uint32_t kindWord, uint32_t mark) { return (kindWord & KIND_MASK) | mark; }
inline bool DsValue_HasMark(const RValue* v, uint32_t mark) { return (v->kind & mark) != 0; }

// Arrays, structs and method values, and accessors are objects of the collector: a structure
// holding one needs a proxy.
inline bool DsValue_NeedsProxy(uint32_t kind)
{
    const uint32_t k = kind & KIND_MASK;
    return k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR;
}

// One id table per kind: an id is a slot index, valid while 0 <= id < count and the slot holds
// a structure. count only grows; a new structure takes the lowest empty slot.
template <typename T>
struct DsIdTable {
    int32_t capacity = 0;
    T** slots = nullptr;
    // Beside each slot, the serial of the structure it holds: ids are reused at once, so a
    // holder that must free only the very structure it was given keeps (id, serial).
    uint64_t* serials = nullptr;
    int32_t count = 0;
    // No slot below it is empty: the search for a free slot starts here.
    int32_t firstFree = 0;
    // Never reset, not even with the table, so a serial names one structure per process.
    uint64_t lastSerial = 0;

    bool InRange(int32_t id) const { return id >= 0 && id < count; }
    T* Get(int32_t id) const { return InRange(id) ? slots[id] : nullptr; }
    // The serial of the structure in the slot; 0 (no structure has it) for an empty slot.
    uint64_t Serial(int32_t id) const { return Get(id) != nullptr ? serials[id] : 0; }
    // The structure in the slot when it is still the one of that serial, else null.
    T* GetIfSerial(int32_t id, uint64_t serial) const { return serial != 0 && Serial(id) == serial ? slots[id] : nullptr; }
    // The slot for a new structure; the caller stores the structure in it (Put).
    int32_t FindFreeSlot();
    void Put(int32_t id, T* structure)
    {
        slots[id] = structure;
        serials[id] = ++lastSerial;
    }
    // Empties a slot (the structure is the caller's to destroy).
    void Empty(int32_t id)
    {
        if (!InRange(id)) return;
        slots[id] = nullptr;
        if (id < firstFree) firstFree = id;
    }
    int32_t Live() const;
    // Frees the slot array; the table starts again from id 0 (every structure must be gone).
    void Reset();
};

extern DsIdTable<CDS_Map> g_DsMaps;
extern DsIdTable<CDS_List> g_DsLists;
extern DsIdTable<CDS_Stack> g_DsStacks;
extern DsIdTable<CDS_Queue> g_DsQueues;
extern DsIdTable<CDS_Grid> g_DsGrids;
extern DsIdTable<CDS_Priority> g_DsPriorities;

// The slot index for a new structure of the kind (maps under DsMutex); -1 for another kind or
// when the table cannot grow.
int32_t DS_FindFreeSlot(int32_t kind);
// Non-empty slots of the kind's table.
int32_t DS_CountLive(int32_t kind);

// "DsMutex": re-entrant; guards the map table and every map operation, ds_exists, the
// engine-side map builders and every list or map clear.
void DsMutex_Lock();
void DsMutex_Unlock();
class DsLock {
public:
    DsLock() { DsMutex_Lock(); }
    ~DsLock() { DsMutex_Unlock(); }
    DsLock(const DsLock&) = delete;
    DsLock& operator=(const DsLock&) = delete;
};

// The tolerance within which RValue_Compare takes two numbers as equal in every search, sort,
// minimum and maximum (1e-08 at start).
extern double DsPrecision;
// The absolute value of x becomes the precision.
void DS_SetPrecision(double x);

// On from start-up; the release-mode switch turns it off. It selects the checked handlers of
// ds_grid_get and ds_grid_set and the grid minimum and maximum's warnings.
extern bool ErrorChecksEnabled;

// The collector's companion of one structure: a root of the collector while the structure
// holds reference values, marking what the structure holds.
class DS_GCProxy final : public KXObjectBase {
public:
    int32_t m_dsKind;  // a DsKind; DS_KIND_RETIRED once the structure let go
    void* m_owner;

    // Object kind 7 with no slots, registered in the current generation, then rooted.
    DS_GCProxy(int32_t kind, void* owner);
    // The base's marking; the first time in a marking, the values of the owner by kind.
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    // Release the members, then delete the proxy.
    void Free(bool keepSmallMap) override;
    void FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor) override;

    // Retired: no longer a root, marking nothing; the collector frees it. The pointer becomes null.
    static void Retire(DS_GCProxy*& proxy);
};

// The proxy a structure needs before the value is stored: made when there is none and the
// value is a reference value.
inline void DS_NeedProxy(DS_GCProxy*& proxy, int32_t kind, void* owner, const RValue* value)
{
    if (proxy == nullptr && DsValue_NeedsProxy(value->kind)) proxy = new DS_GCProxy(kind, owner);
}
// Stores a copy of the value into a slot of a structure with its proxy as GC owner: the slot's
// old content is released first. A slot given itself keeps its value.
void DS_StoreValue(DS_GCProxy* proxy, RValue* slot, const RValue* value);
// The same, making the proxy first when the value needs one.
inline void DS_Store(DS_GCProxy*& proxy, int32_t kind, void* owner, RValue* slot, const RValue* value)
{
    DS_NeedProxy(proxy, kind, owner, value);
    DS_StoreValue(proxy, slot, value);
}
// A value handed back to a script: a copy with the upper byte of its kind word cleared.
void DS_CopyOut(RValue* result, const RValue* stored);
// A value owned by a scope: released when the scope ends, also when a runtime error leaves it.
class DsScopedValue {
public:
    DsScopedValue() { RValue_InitUndefined(&value); }
    ~DsScopedValue() { RValue_Release(&value); }
    DsScopedValue(const DsScopedValue&) = delete;
    DsScopedValue& operator=(const DsScopedValue&) = delete;
    RValue* operator&() { return &value; }
    RValue value;
};

// Argument index of a call, or an undefined value when the call has fewer arguments (the
// registered counts are not enforced by the call).
const RValue* DS_ArgValue(const RValue* args, int32_t argc, int32_t index);

// Grows a storage of values to at least capacity slots (new slots are the real 0); false after
// the allocation error when that many values cannot be held.
bool DS_GrowValues(RValue** items, int64_t capacity);

// The pass of nested destruction: each outermost clear or destroy of a list or map draws a
// pass number that stamps every structure it destroys, so that each is destroyed once and
// cycles of ownership end.
class DsNestPass {
public:
    DsNestPass();
    ~DsNestPass();
    DsNestPass(const DsNestPass&) = delete;
    DsNestPass& operator=(const DsNestPass&) = delete;
    uint32_t Number() const;

private:
    bool m_outermost;
};
// A stored value with an ownership mark: destroys the list or map it owns, unless this pass
// has stamped it already. Runs inside a DsNestPass, under DsMutex.
void DS_DestroyNested(const RValue* value);
// The id a marked value names, converted without raising (-1 when it names none).
int32_t DS_NestedId(const RValue* value);

// Under DsMutex: every map, list, stack, queue, priority queue and grid is destroyed and its
// slot emptied; async_load becomes -1. The tables start again from id 0.
void DS_FreeAll();

// The runtime error of an id that names no structure of the kind.
void DS_BadId();
// The structure an id names in the table, or null after raising the bad-id error.
template <typename T>
T* DS_Checked(const DsIdTable<T>& table, int32_t id)
{
    T* structure = table.Get(id);
    if (structure == nullptr) DS_BadId();
    return structure;
}

// Puts a new structure into the first free slot of the table: its id, or -1 (the structure
// destroyed) when the table cannot grow. Maps go through DsMap_Publish, under DsMutex.
template <typename T>
int32_t DS_Publish(DsIdTable<T>& table, T* structure)
{
    const int32_t id = table.FindFreeSlot();
    if (id < 0) {
        delete structure;
        return -1;
    }
    table.Put(id, structure);
    return id;
}
// A new structure made with its default constructor, published.
template <typename T>
int32_t DS_CreateIn(DsIdTable<T>& table)
{
    return DS_Publish(table, new T());
}

// Registers ds_set_precision and ds_exists.
void DS_RegisterCoreBuiltins();
