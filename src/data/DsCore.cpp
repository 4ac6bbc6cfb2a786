/*
 * Keeps the id tables, lock, precision and collector proxies that every data-structure kind builds
 * on. A structure gets its id from the table of its kind, takes in script values through
 * DS_StoreValue, which tells the collector which proxy holds them, and hands them back through
 * DS_CopyOut. Destroying lists and maps runs inside a DsNestPass, where DS_DestroyNested follows
 * the ownership marks from one table into the other. DS_FreeAll relies on the same paths at
 * shut-down before it resets the tables.
 */
#include "data/DsCore.h"

#include <cmath>

#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsQueues.h"
#include "data/DsServices.h"
#include "platform/MemoryManager.h"
#include "platform/Mutex.h"
#include "platform/Numeric.h"
#include "value/GC.h"
#include "value/ObjectContainer.h"
#include "value/StringToNumber.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

DsIdTable<CDS_Map> g_DsMaps;
DsIdTable<CDS_List> g_DsLists;
DsIdTable<CDS_Stack> g_DsStacks;
DsIdTable<CDS_Queue> g_DsQueues;
DsIdTable<CDS_Grid> g_DsGrids;
DsIdTable<CDS_Priority> g_DsPriorities;

double DsPrecision = 1e-08;
bool ErrorChecksEnabled = true;

// ---------------------------------------------------------------------------------------------
// Id tables

template <typename T>
int32_t DsIdTable<T>::FindFreeSlot()
{
    // With five slots in use, firstFree at 1 and slot 2 empty, this returns 2 and moves firstFree
    // to 2. The slot stays empty until Put, so a second search before Put finds the same id.
    for (int32_t id = firstFree; id < count; ++id) {
        if (slots[id] == nullptr) {
            firstFree = id;
            return id;
        }
    }
    // Nothing below count is empty, so the next search may start at the slot appended here; Empty
    // lowers the mark again.
    firstFree = count;
    if (count == INT32_MAX) return -1;
    if (count >= capacity) {
        // Sixteen slots at a time, clamped near the top because count + 16 would overflow int32_t
        // there.
        const int32_t grown = count > INT32_MAX - 16 ? INT32_MAX : count + 16;
        T** bigger = static_cast<T**>(QV_REALLOC(slots, sizeof(T*) * static_cast<size_t>(grown)));
        if (bigger == nullptr) return -1;
        // The new block is kept at once, since the old pointer is no longer valid. If growing the
        // serials then fails, capacity still has its old value and the next call simply grows both
        // arrays again.
        slots = bigger;
        auto* biggerSerials = static_cast<uint64_t*>(QV_REALLOC(serials, sizeof(uint64_t) * static_cast<size_t>(grown)));
        if (biggerSerials == nullptr) return -1;
        serials = biggerSerials;
        capacity = grown;
    }
    return count++;
}

template <typename T>
int32_t DsIdTable<T>::Live() const
{
    int32_t live = 0;
    for (int32_t id = 0; id < count; ++id) live += slots[id] != nullptr ? 1 : 0;
    return live;
}

template <typename T>
void DsIdTable<T>::Reset()
{
    // Only the arrays are freed, not the structures in them, so the slots must have been emptied
    // before.
    QV_FREE(slots);
    QV_FREE(serials);
    slots = nullptr;
    serials = nullptr;
    capacity = count = firstFree = 0;
}

// The member functions above are defined in a source file, so other files can link to them only
// through these instantiations; a new kind needs its own line.
template struct DsIdTable<CDS_Map>;
template struct DsIdTable<CDS_List>;
template struct DsIdTable<CDS_Stack>;
template struct DsIdTable<CDS_Queue>;
template struct DsIdTable<CDS_Grid>;
template struct DsIdTable<CDS_Priority>;

int32_t DS_FindFreeSlot(int32_t kind)
{
    switch (kind) {
    case DS_KIND_MAP: {
        // Covers the search alone. A caller that goes on to fill the slot must hold DsMutex from
        // here until Put, or another thread could be given the same id.
        DsLock lock;
        return g_DsMaps.FindFreeSlot();
    }
    case DS_KIND_LIST: return g_DsLists.FindFreeSlot();
    case DS_KIND_STACK: return g_DsStacks.FindFreeSlot();
    case DS_KIND_QUEUE: return g_DsQueues.FindFreeSlot();
    case DS_KIND_GRID: return g_DsGrids.FindFreeSlot();
    case DS_KIND_PRIORITY: return g_DsPriorities.FindFreeSlot();
    default: return -1;
    }
}

int32_t DS_CountLive(int32_t kind)
{
    switch (kind) {
    case DS_KIND_MAP: return g_DsMaps.Live();
    case DS_KIND_LIST: return g_DsLists.Live();
    case DS_KIND_STACK: return g_DsStacks.Live();
    case DS_KIND_QUEUE: return g_DsQueues.Live();
    case DS_KIND_GRID: return g_DsGrids.Live();
    case DS_KIND_PRIORITY: return g_DsPriorities.Live();
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The lock and the precision

namespace {

Mutex& DsMutexObject()
{
    // Built on first use, so even a lock taken during static initialisation finds a constructed
    // mutex.
    static Mutex mutex("DsMutex");
    return mutex;
}

}  // namespace

void DsMutex_Lock() { DsMutexObject().Lock(); }
void DsMutex_Unlock() { DsMutexObject().Unlock(); }

// A precision of -0.5 becomes 0.5: the comparison needs a distance, which has no sign.
void DS_SetPrecision(double x) { DsPrecision = std::fabs(x); }

void DS_BadId() { VM_Error("Data structure with index does not exist."); }

// ---------------------------------------------------------------------------------------------
// The collector proxy

DS_GCProxy::DS_GCProxy(int32_t kind, void* owner) : KXObjectBase(0, VALUE_UNSET), m_dsKind(kind), m_owner(owner)
{
    m_kind = OBJECT_KIND_CONTAINER;
    Register();
    GC_AddRoot(this);
}

bool DS_GCProxy::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    // False means this marking has already visited the proxy, so the owner's values are walked
    // once per marking.
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    switch (m_dsKind) {
    case DS_KIND_MAP: {
        // Asynchronous producers may be adding to the map on their own threads.
        DsLock lock;
        static_cast<const CDS_Map*>(m_owner)->MarkValues();
        break;
    }
    case DS_KIND_LIST: static_cast<const CDS_List*>(m_owner)->MarkValues(); break;
    case DS_KIND_STACK: static_cast<const CDS_Stack*>(m_owner)->MarkValues(); break;
    case DS_KIND_QUEUE: static_cast<const CDS_Queue*>(m_owner)->MarkValues(); break;
    case DS_KIND_GRID: static_cast<const CDS_Grid*>(m_owner)->MarkValues(); break;
    case DS_KIND_PRIORITY: static_cast<const CDS_Priority*>(m_owner)->MarkValues(); break;
    // A retired proxy ends up here, which keeps its null owner from being used.
    default: break;
    }
    return true;
}

void DS_GCProxy::Free(bool keepSmallMap)
{
    KXObjectBase_ReleaseMembers(this, keepSmallMap, nullptr);
    delete this;
}

void DS_GCProxy::FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor)
{
    KXObjectBase_ReleaseMembers(this, keepSmallMap, visitor);
    delete this;
}

void DS_GCProxy::Retire(DS_GCProxy*& proxy)
{
    if (proxy == nullptr) return;
    // The collector may still hold the proxy for a while after the structure is gone. Clearing
    // kind and owner first makes a late Mark harmless, and the proxy is not deleted here because
    // the collector does that.
    proxy->m_dsKind = DS_KIND_RETIRED;
    proxy->m_owner = nullptr;
    GC_RemoveRoot(proxy);
    proxy = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Stores

void DS_StoreValue(DS_GCProxy* proxy, RValue* slot, const RValue* value)
{
    // Releasing the slot first would destroy the very value about to be copied.
    if (slot == value) return;
    RValue_Release(slot);
    // Only a reference value tells the write barrier its holder. Plain values skip the owner
    // stack, which is the main thread's: the map builders store plain values on worker threads.
    if (!DsValue_NeedsProxy(value->kind)) {
        RValue_Copy(slot, value);
        return;
    }
    GCOwnerScope owner(proxy);
    RValue_Copy(slot, value);
}

const RValue* DS_ArgValue(const RValue* args, int32_t argc, int32_t index)
{
    // Static, so the pointer returned for a missing argument stays valid after the call.
    static const RValue kUndefined = {{0}, 0, VALUE_UNDEFINED};
    return args != nullptr && index >= 0 && index < argc ? &args[index] : &kUndefined;
}

void DS_CopyOut(RValue* result, const RValue* stored)
{
    // The result must not be the stored slot itself, whose content would be gone before the copy.
    RValue_Release(result);
    RValue_Copy(result, stored);
    // Ownership stays with the structure: a copy that kept the mark would claim the same nested
    // list or map a second time.
    result->kind = DsValue_Unmarked(result->kind);
}

bool DS_GrowValues(RValue** items, int64_t capacity)
{
    // The memory manager's largest block, less its header.
    constexpr int64_t kMaxValues = (int64_t{0xFFFFFFDF} - 1) / static_cast<int64_t>(sizeof(RValue));
    if (capacity <= 0) return true;
    if (capacity > kMaxValues) {
        VM_Error("Memory allocation failed: Attempting to allocate %llu bytes\n",
                 static_cast<unsigned long long>(capacity) * sizeof(RValue));
        return false;
    }
    auto* grown = static_cast<RValue*>(QV_REALLOC(*items, sizeof(RValue) * static_cast<size_t>(capacity)));
    // The caller's pointer is not changed on failure, so its values stay reachable.
    if (grown == nullptr) return false;
    *items = grown;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Nested destruction

namespace {

uint32_t g_passCounter = 0;
uint32_t g_activePass = 0;  // 0 while no clear or destroy of a list or map runs

}  // namespace

DsNestPass::DsNestPass() : m_outermost(g_activePass == 0)
{
    // An inner pass does nothing and shares the outer number, so all structures destroyed below
    // one outermost call carry one stamp.
    if (!m_outermost) return;
    // Skips 0 when the counter wraps, as 0 stands for no active pass.
    if (++g_passCounter == 0) ++g_passCounter;
    g_activePass = g_passCounter;
}

DsNestPass::~DsNestPass()
{
    if (m_outermost) g_activePass = 0;
}

uint32_t DsNestPass::Number() const { return g_activePass; }

int32_t DS_NestedId(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: return Numeric_TruncToInt32(value->val);
    case VALUE_INT32:
    // Only the low 32 bits count: 4294967299 names id 3.
    case VALUE_INT64: return static_cast<int32_t>(static_cast<uint32_t>(value->v64));
    case VALUE_STRING: {
        // A mark on a text that names no number owns nothing (and raises nothing: this runs in
        // destructors).
        int32_t id = -1;
        if (value->pRefString == nullptr || !String_ParseInt32(value->pRefString->m_thing, &id)) return -1;
        return id;
    }
    default: return -1;
    }
}

void DS_DestroyNested(const RValue* value)
{
    const uint32_t marks = value->kind & DS_MARK_BITS;
    if (marks == 0) return;
    const uint32_t pass = g_activePass;
    const int32_t id = DS_NestedId(value);
    // When both marks are set, the value is treated as a map.
    if ((marks & DS_MARK_MAP) != 0) {
        CDS_Map* map = g_DsMaps.Get(id);
        if (map == nullptr || map->m_stamp == pass) return;
        // Stamp and emptied slot both come before the delete, so a value met during the deletion
        // that names this id finds nothing left to destroy.
        map->m_stamp = pass;
        g_DsMaps.Empty(id);
        delete map;
        return;
    }
    CDS_List* list = g_DsLists.Get(id);
    if (list == nullptr || list->m_stamp == pass) return;
    list->m_stamp = pass;
    g_DsLists.Empty(id);
    delete list;
}

// ---------------------------------------------------------------------------------------------
// Shut-down

namespace {

template <typename T>
void DestroyEvery(DsIdTable<T>& table)
{
    for (int32_t id = 0; id < table.count; ++id) {
        T* structure = table.slots[id];
        if (structure == nullptr) continue;
        // The id stops resolving before the destructor runs.
        table.Empty(id);
        delete structure;
    }
    table.Reset();
}

}  // namespace

void DS_FreeAll()
{
    DsLock lock;
    // Maps and lists go as their destroy built-ins destroy them: with what they own.
    for (int32_t id = 0; id < g_DsMaps.count; ++id) DsMap_DestroyId(id);
    for (int32_t id = 0; id < g_DsLists.count; ++id) DsList_DestroyId(id);
    // Neither table is reset until both loops are done, because destroying a list can still look
    // up and empty slots of the map table.
    g_DsMaps.Reset();
    g_DsLists.Reset();
    DestroyEvery(g_DsStacks);
    DestroyEvery(g_DsQueues);
    DestroyEvery(g_DsPriorities);
    DestroyEvery(g_DsGrids);
    async_load = -1;
}

// ---------------------------------------------------------------------------------------------
// Built-ins

namespace {

void F_DsSetPrecision(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) { DS_SetPrecision(Arg_GetReal(args, argc, 0)); }

void F_DsExists(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, argc, 0);
    const int32_t kind = Arg_GetInt32(args, argc, 1);
    bool exists = false;
    {
        // The arguments are converted before the lock is taken, and the inner block drops it
        // before the result is written. An unknown kind answers 0.
        DsLock lock;
        switch (kind) {
        case DS_KIND_MAP: exists = g_DsMaps.Get(id) != nullptr; break;
        case DS_KIND_LIST: exists = g_DsLists.Get(id) != nullptr; break;
        case DS_KIND_STACK: exists = g_DsStacks.Get(id) != nullptr; break;
        case DS_KIND_QUEUE: exists = g_DsQueues.Get(id) != nullptr; break;
        case DS_KIND_GRID: exists = g_DsGrids.Get(id) != nullptr; break;
        case DS_KIND_PRIORITY: exists = g_DsPriorities.Get(id) != nullptr; break;
        default: break;
        }
    }
    RValue_Release(result);
    RValue_InitReal(result, exists ? 1.0 : 0.0);
}

}  // namespace

void DS_RegisterCoreBuiltins()
{
    Code_Function_Add("ds_set_precision", F_DsSetPrecision, 1);
    Code_Function_Add("ds_exists", F_DsExists, 2);
}
