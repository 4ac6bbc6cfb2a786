/*
 * Stores the variables of script objects by id and manages the objects' life from allocation to
 * reuse. A lookup tries the slot array for ids below m_nvars, then a map of separately allocated
 * cells, and in some methods the prototype chain. KXObjectBase_Alloc takes an object from its
 * kind's pool or makes one, then registers it with the collector. KXObjectBase_Free gives back the
 * slot, runs a struct's dispose, empties the members and pools the shell. A release with a visitor
 * defers strings and arrays and chains the emptied cells.
 */
#include "value/ObjectBase.h"

#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/BuiltinVariable.h"
#include "value/CellSlab.h"
#include "value/GC.h"
#include "value/ObjectSlotTable.h"
#include "value/ScriptRef.h"
#include "value/ValueHooks.h"
#include "value/VariableIds.h"
#include "value/WeakRef.h"

KXObjectBase* g_pGlobal = nullptr;

namespace {
// Freed objects of the common kinds, by object kind, linked through m_pNextPool.
KXObjectBase* g_pools[kObjectKindCount] = {};
// Moves together with g_pools: code that links or unlinks a pooled object has to adjust the count
// as well.
int32_t g_poolCounts[kObjectKindCount] = {};

}  // namespace

// Starts at the prototype, not at this object. The step limit ends the walk even if the chain
// loops. The cell returned belongs to the prototype and may be unset.
RValue* KXObjectBase::FindInPrototypes(int32_t id) const
{
    int32_t steps = 0;
    for (const KXObjectBase* p = m_prototype; p != nullptr && steps < kPrototypeChainLimit; p = p->m_prototype, ++steps) {
        if (RValue* cell = p->FindOwnVar(id)) return cell;
    }
    return nullptr;
}

const RValue* KXObjectBase::LookUp(int32_t id) const
{
    int32_t steps = 0;
    // The comparison is <= because the object itself takes the first step; the full limit remains
    // for its prototypes. An unset cell does not end the search, so it cannot hide an inherited
    // value.
    for (const KXObjectBase* o = this; o != nullptr && steps <= kPrototypeChainLimit; o = o->m_prototype, ++steps) {
        const RValue* cell = o->FindOwnVar(id);
        if (cell != nullptr && (cell->kind & KIND_MASK) != VALUE_UNSET) return cell;
    }
    return nullptr;
}

// Releases the value through a local copy and leaves the caller's slot as it was, so the caller
// has to reset the slot or its value would be released twice.
void GCReleaseVisitor::DeferValue(const RValue* value)
{
    RValue held = *value;
    RValue_Release(&held);
}

void GCReleaseVisitor::DeferArray(RefDynamicArrayOfRValue* array) { delete array; }

void GCReleaseVisitor::ChainCell(RValue* cell)
{
    // Cells are pushed at the front, so the first one stays the tail. With both ends known, the
    // whole chain can be joined to another list in one step.
    if (freeCells == nullptr) freeCellsTail = cell;
    // The link overwrites the payload, so the cell's value must have been released before this
    // call.
    cell->ptr = freeCells;
    cell->flags = 0;
    cell->kind = VALUE_UNDEFINED;
    freeCells = cell;
    ++freeCellCount;
}

// Sets a capacity without allocating an array, so a nonzero m_capacity does not prove that slots
// exist; test m_slotArray. The object is not registered here either, KXObjectBase_Alloc does that.
KXObjectBase::KXObjectBase(int32_t slotCount, uint32_t defaultKind)
    : m_nvars(slotCount), m_capacity(slotCount), m_GCcreated(g_GC.epoch), m_rvalueInitType(defaultKind)
{
}

KXObjectBase::~KXObjectBase()
{
    VariableCells_Changed();
    // An object still in the collector's queue would leave a dangling pointer there.
    if ((m_flags & OBJFLAG_QUEUED) != 0) GC_ForgetQueued(this);
    if (m_propertyMap != nullptr) {
        for (auto& entry : *m_propertyMap) {
            RValue_Release(entry.value);
            // The map holds only pointers, so each cell goes back to the slab separately before
            // the map is deleted.
            CellSlab_FreeCell(entry.value);
        }
        delete m_propertyMap;
        m_propertyMap = nullptr;
    }
    if (m_slotArray != nullptr) {
        // Runs to the capacity, not to m_nvars, because a reused array can be larger than the
        // number of variables in use.
        for (int32_t i = 0; i < m_capacity; ++i) RValue_Release(&m_slotArray[i]);
        QV_FREE(m_slotArray);
        m_slotArray = nullptr;
    }
    QV_FREE(m_pWeakRefs);
    m_pWeakRefs = nullptr;
    if (m_pcre != nullptr || m_pcreExtra != nullptr) g_ValueHooks.freeRegExp(m_pcre, m_pcreExtra);
    m_pcre = m_pcreExtra = nullptr;
    m_prototype = nullptr;
    m_numWeakRefs = m_nvars = m_capacity = 0;
}

void KXObjectBase::Register()
{
    m_slot = g_ObjectSlotTable.Add(this);
    m_GCgen = GC_GetCurrentGeneration();
    // Set again although the constructor did so, because an object taken from a pool is not
    // constructed anew.
    m_GCcreated = g_GC.epoch;
    // Widens the generation's range to cover the new slot; m_GCgen has to be set by then, as it
    // selects the generation.
    g_GCGenerations[m_GCgen].ExtendSlotRange(m_slot);
}

RValue* KXObjectBase::NewCell()
{
    RValue* cell = CellSlab_AllocCell();
    cell->kind = m_rvalueInitType;
    return cell;
}

RValue* KXObjectBase::FindOwnVar(int32_t id) const
{
    // With m_nvars at 4, id 2 is answered from the array and id 9 from the map. Unlike FindVar,
    // this lookup does not create a missing map.
    if (m_slotArray != nullptr && id >= 0 && id < m_nvars) return &m_slotArray[id];
    if (m_propertyMap == nullptr) return nullptr;
    RValue* const* cell = m_propertyMap->Find(id);
    return cell != nullptr ? *cell : nullptr;
}

// Removes map variables only; a variable held in the slot array gives false.
bool KXObjectBase::RemoveVar(int32_t id)
{
    const int32_t slot = m_propertyMap != nullptr && id >= 0 ? m_propertyMap->FindIntSlot(id) : -1;
    if (slot < 0) return false;
    // The cell is fetched first, because the entry is deleted before its value is released and the
    // map then no longer leads to it.
    RValue* cell = m_propertyMap->elements[slot].value;
    m_propertyMap->DeleteSlot(slot);
    RValue_Release(cell);
    CellSlab_FreeCell(cell);
    return true;
}

// Creates the map even when the id is not found. The methods that add a variable depend on this:
// after a miss in FindVar they insert into m_propertyMap without a null check.
RValue* KXObjectBase::FindVarInMap(int32_t id)
{
    if (m_propertyMap == nullptr) m_propertyMap = new PropertyMap(8);
    RValue** cell = m_propertyMap->Find(id);
    return cell != nullptr ? *cell : nullptr;
}

RValue* KXObjectBase::FindVar(int32_t id)
{
    if (m_slotArray != nullptr && id >= 0 && id < m_nvars) return &m_slotArray[id];
    return FindVarInMap(id);
}

RValue* KXObjectBase::GetVarRef(int32_t id)
{
    if (RValue* cell = FindVar(id)) return cell;
    RValue* cell = NewCell();
    m_propertyMap->Insert(id, cell);
    return cell;
}

RValue* KXObjectBase::FindOrAddVar(int32_t id)
{
    if (RValue* own = FindVar(id)) return own;
    // Returns the prototype's own cell, so a write through it is seen by every object that
    // inherits the variable. FindOrAddOwnVar gives a private cell instead.
    if (RValue* inherited = FindInPrototypes(id)) return inherited;
    RValue* cell = NewCell();
    m_propertyMap->Insert(id, cell);
    return cell;
}

RValue* KXObjectBase::FindOrAddOwnVar(int32_t id)
{
    if (RValue* own = FindVar(id)) return own;
    RValue* cell = NewCell();
    m_propertyMap->Insert(id, cell);
    // The new cell starts with the inherited value, so a later write changes this object alone.
    if (const RValue* inherited = FindInPrototypes(id)) {
        GCOwnerScope owner(this);
        RValue_Copy(cell, inherited);
    }
    return cell;
}

int32_t KXObjectBase::FindVarId(const char* name) { return Code_Variable_FindId(name); }

// Does not give an unknown name an id, and returns null for it; for a known name it still adds the
// cell if it is absent. GetVarRefByName registers the name too.
RValue* KXObjectBase::FindVarByName(const char* name)
{
    const int32_t id = FindVarId(name);
    return id >= 0 ? GetVarRef(id) : nullptr;
}

RValue* KXObjectBase::GetVarRefByName(const char* name)
{
    const int32_t id = Code_Variable_FindOrAddInstance(name);
    return id >= 0 ? GetVarRef(id) : nullptr;
}

// Looks only in this object's map, not in the slot array or the prototypes, and counts an unset
// cell as absent.
bool KXObjectBase::HasVar(const char* name) const
{
    const int32_t id = FindVarId(name);
    if (id < 0 || m_propertyMap == nullptr) return false;
    RValue* const* cell = m_propertyMap->Find(id);
    return cell != nullptr && ((*cell)->kind & KIND_MASK) != VALUE_UNSET;
}

// Refuses with null on an object that is not extensible, even for a variable it already has. The
// Add methods then return without storing anything.
RValue* KXObjectBase::PrepareSetter(const char* name)
{
    if (!IsExtensible()) return nullptr;
    return GetVarRefByName(name);
}

void KXObjectBase::AddRValue(const char* name, const RValue* value, uint32_t flags)
{
    RValue* cell = PrepareSetter(name);
    if (cell == nullptr) return;
    // When the value is the cell itself, releasing it first would destroy what is to be copied, so
    // only the flags are updated.
    if (cell != value) {
        RValue_Release(cell);
        GCOwnerScope owner(this);
        RValue_Copy(cell, value);
    }
    cell->flags = flags;
}

void KXObjectBase::AddRValueRaw(const char* name, const RValue* value, uint32_t flags)
{
    if ((value->kind & KIND_MASK) != VALUE_STRING) {
        AddRValue(name, value, flags);
        return;
    }
    RValue* cell = PrepareSetter(name);
    if (cell == nullptr) return;
    // A record of its own, made before the cell (which may be the value) is released.
    RefString* own = value->pRefString != nullptr ? RefString_Create(value->pRefString->m_thing, value->pRefString->m_size) : nullptr;
    // Read before the release, because the value may be this very cell.
    const uint32_t kind = value->kind;
    RValue_Release(cell);
    cell->pRefString = own;
    cell->kind = kind;
    cell->flags = flags;
}

// The value passes through a double, which is exact for integers up to 2^53; 9007199254740993 is
// stored as 9007199254740992.
void KXObjectBase::AddInt(const char* name, int64_t value, uint32_t flags) { AddReal(name, static_cast<double>(value), flags); }

// The cell of the name released and filled by init, for an extensible object.
template <typename Init>
static void SetScalar(RValue* cell, uint32_t flags, Init init)
{
    // Null is PrepareSetter's refusal, which lets the callers pass its result straight in.
    if (cell == nullptr) return;
    RValue_Release(cell);
    init(cell);
    cell->flags = flags;
}

void KXObjectBase::AddReal(const char* name, double value, uint32_t flags)
{
    SetScalar(PrepareSetter(name), flags, [value](RValue* c) { RValue_InitReal(c, value); });
}

void KXObjectBase::AddBool(const char* name, bool value, uint32_t flags)
{
    SetScalar(PrepareSetter(name), flags, [value](RValue* c) { RValue_InitBool(c, value); });
}

void KXObjectBase::AddPtr(const char* name, void* value, uint32_t flags)
{
    SetScalar(PrepareSetter(name), flags, [value](RValue* c) { RValue_InitPtr(c, value); });
}

void KXObjectBase::AddObject(const char* name, KXObjectBase* value, uint32_t flags)
{
    RValue* cell = PrepareSetter(name);
    SetScalar(cell, flags, [value](RValue* c) {
        c->pObj = value;
        c->kind = VALUE_OBJECT;
    });
    // Tells the collector of the new reference from this object, and only if the object was really
    // stored.
    if (cell != nullptr) GC_WriteBarrier(this, value);
}

// Replaces the whole map but leaves the slot arrays of both objects alone. A source without a map
// changes nothing, so existing variables then stay.
void KXObjectBase::CopyMapFrom(const KXObjectBase* source)
{
    if (source == nullptr || source->m_propertyMap == nullptr || source == this) return;
    VariableCells_Changed();
    if (m_propertyMap != nullptr) {
        for (auto& entry : *m_propertyMap) {
            RValue_Release(entry.value);
            CellSlab_FreeCell(entry.value);
        }
        delete m_propertyMap;
    }
    m_propertyMap = new PropertyMap(8);
    const PropertyMap& from = *source->m_propertyMap;
    // Starting from -1 yields the first occupied slot, and a negative result ends the walk.
    for (int32_t slot = from.NextEntry(-1); slot >= 0; slot = from.NextEntry(slot)) {
        RValue* cell = CellSlab_AllocCell();
        RValue_Copy(cell, from.elements[slot].value);
        // A raw pointer is shared, never owned twice.
        if (cell->Kind() == VALUE_PTR) cell->flags &= ~RVF_OWNED;
        m_propertyMap->InsertInt(from.elements[slot].key, cell);
    }
}

void KXObjectBase::AddNativeProperty(const char* name, bool unbound, BuiltinHandler getter, BuiltinHandler setter, uint32_t flags)
{
    // A built-in name keeps its built-in id; only other names are given an instance variable id.
    int32_t id = Variable_BuiltIn_Find(name);
    if (id < 0) id = Code_Variable_FindOrAddInstance(name);
    if (id < 0) return;
    RValue* cell = nullptr;
    if (m_slotArray != nullptr)
        cell = id < m_nvars ? &m_slotArray[id] : nullptr;
    else
        cell = GetVarRef(id);
    if (cell == nullptr) return;
    RValue_Release(cell);
    // The cell is made a valid undefined value first, and it stays so if no property can be
    // created.
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = VALUE_UNDEFINED;
    KXObjectBase* property = Property_Create(unbound ? nullptr : this, getter, setter);
    if (property == nullptr) return;
    cell->pObj = property;
    cell->flags = flags;
    cell->kind = VALUE_OBJECT;
    GC_WriteBarrier(this, property);
}

void KXObjectBase::AddWeakRef(CWeakRef* ref)
{
    m_pWeakRefs = static_cast<CWeakRef**>(QV_REALLOC(m_pWeakRefs, sizeof(CWeakRef*) * static_cast<size_t>(m_numWeakRefs + 1)));
    m_pWeakRefs[m_numWeakRefs++] = ref;
}

void KXObjectBase::RemoveWeakRef(CWeakRef* ref)
{
    for (int32_t i = 0; i < m_numWeakRefs; ++i) {
        if (m_pWeakRefs[i] == ref) {
            // The last entry fills the gap: removing A from A, B, C leaves C, B. The order is not
            // kept.
            m_pWeakRefs[i] = m_pWeakRefs[--m_numWeakRefs];
            return;
        }
    }
}

void KXObjectBase::ClearWeakRefs()
{
    // The common case, on the sweep's path for every dead object.
    if (m_pWeakRefs == nullptr) return;
    // Each weak reference loses its pointer to this object before the object is emptied or reused.
    for (int32_t i = 0; i < m_numWeakRefs; ++i) m_pWeakRefs[i]->m_pWeakRef = nullptr;
    QV_FREE(m_pWeakRefs);
    m_pWeakRefs = nullptr;
    m_numWeakRefs = 0;
}

void KXObjectBase::Free(bool keepSmallMap)
{
    // Weak references go first, so none of them leads to a half-emptied object. The null visitor
    // has everything released at once by the caller's thread.
    ClearWeakRefs();
    KXObjectBase_ReleaseMembers(this, keepSmallMap, nullptr);
}

void KXObjectBase::FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor)
{
    ClearWeakRefs();
    KXObjectBase_ReleaseMembers(this, keepSmallMap, visitor);
}

// ---------------------------------------------------------------------------------------------

KXObjectBase* KXObjectBase_Alloc(int32_t slotCount, uint32_t defaultKind, int32_t objectKind, bool withSlotArray)
{
    if (slotCount < 0) slotCount = 0;
    KXObjectBase* object = nullptr;
    // A kind outside the table is never looked up in the pools, which keeps the index valid.
    const bool pooledKind = objectKind >= 0 && objectKind < kObjectKindCount;
    if (pooledKind && g_pools[objectKind] != nullptr) {
        object = g_pools[objectKind];
        g_pools[objectKind] = object->m_pNextPool;
        --g_poolCounts[objectKind];
        object->m_nvars = slotCount;
        object->m_rvalueInitType = defaultKind;
        object->m_pNextPool = nullptr;
        object->m_pScopeLink = nullptr;
        object->m_prototype = nullptr;
        // The previous life's property hooks and text mark would otherwise carry over.
        object->m_getOwnProperty = nullptr;
        object->m_deleteProperty = nullptr;
        object->m_defineOwnProperty = nullptr;
        object->m_visited = 0;
        // A pooled locals object keeps its emptied slot array; it serves when large enough.
        if (object->m_slotArray != nullptr && (!withSlotArray || object->m_capacity < slotCount)) {
            // An array of 8 slots serves a request for 5 with m_nvars 5 and capacity 8; a request
            // for 10 frees it here and gets a new one below.
            QV_FREE(object->m_slotArray);
            object->m_slotArray = nullptr;
            object->m_capacity = 0;
        }
        if (object->m_slotArray != nullptr) {
            // Covers the whole capacity, since the release loops later visit those slots too.
            for (int32_t i = 0; i < object->m_capacity; ++i) object->m_slotArray[i].kind = defaultKind;
        } else {
            // As a new object has it: the global object's variables are read only while it has
            // a capacity.
            object->m_capacity = slotCount;
        }
    } else if (objectKind == OBJECT_KIND_SCRIPTREF) {
        // Every function value carries the call fields, whoever makes it.
        object = new CScriptRef(slotCount, defaultKind);
    } else {
        object = new KXObjectBase(slotCount, defaultKind);
    }
    object->m_kind = objectKind;
    if (withSlotArray && slotCount > 0 && object->m_slotArray == nullptr) {
        object->m_slotArray = static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(slotCount), true));
        for (int32_t i = 0; i < slotCount; ++i) object->m_slotArray[i].kind = defaultKind;
        object->m_capacity = slotCount;
    }
    // Assigned, not merged, so no flag of a previous life remains.
    object->m_flags = OBJFLAG_EXTENSIBLE;
    // Comes last, so the object enters the slot table with its kind, flags and slots already in
    // place.
    object->Register();
    return object;
}

void KXObjectBase_ReleaseMembers(KXObjectBase* object, bool keepSmallMap, GCReleaseVisitor* visitor)
{
    VariableCells_Changed();
    if (object->m_slotArray != nullptr) {
        for (int32_t i = 0; i < object->m_capacity; ++i) {
            RValue* slot = &object->m_slotArray[i];
            const uint32_t k = slot->kind & KIND_MASK;
            // Array counts are plain words of the main thread: a visitor on another thread
            // leaves them (and strings, like the map's) to it.
            if (visitor != nullptr && (k == VALUE_STRING || k == VALUE_ARRAY)) {
                visitor->DeferValue(slot);
                // The visitor has taken the value, so the slot must no longer refer to it.
                RValue_InitUndefined(slot);
                continue;
            }
            RValue_Release(slot);
        }
        QV_FREE(object->m_slotArray);
        object->m_slotArray = nullptr;
    }
    object->m_nvars = object->m_capacity = 0;
    if (PropertyMap* map = object->m_propertyMap) {
        for (auto& entry : *map) {
            RValue* cell = entry.value;
            const uint32_t k = cell->kind & KIND_MASK;
            if (visitor != nullptr && (k == VALUE_STRING || k == VALUE_ARRAY)) {
                // The visitor takes the whole cell here, so it is neither chained nor given back
                // to the slab.
                visitor->DeferRelease(cell);
                continue;
            }
            RValue_Release(cell);
            if (visitor != nullptr) visitor->ChainCell(cell);
            else CellSlab_FreeCell(cell);
        }
        // A map with a capacity of up to 8 is emptied and stays with the object, which saves an
        // allocation when the object is reused; a larger one is deleted.
        if (keepSmallMap && map->capacity < 9) {
            map->Clear();
        } else {
            delete map;
            object->m_propertyMap = nullptr;
        }
    }
    if (object->m_pcre != nullptr || object->m_pcreExtra != nullptr) g_ValueHooks.freeRegExp(object->m_pcre, object->m_pcreExtra);
    object->m_pcre = object->m_pcreExtra = nullptr;
    object->m_prototype = nullptr;
}

void KXObjectBase_Free(KXObjectBase* object, bool keepSmallMap)
{
    if (object->m_kind == OBJECT_KIND_SCRIPTREF) {
        ObjectSlotTable_Release(object->m_slot);
        object->m_slot = -1;
        // The destructor frees only the list of weak references and does not null their pointers,
        // so this must come before the delete.
        object->ClearWeakRefs();
        delete object;
        return;
    }
    ObjectSlotTable_Release(object->m_slot);
    object->m_slot = -1;
    object->m_GCgen = 0;
    // A struct's "dispose" method runs at most once in its life.
    if (object->m_kind == OBJECT_KIND_STRUCT && object->m_slotArray == nullptr && (object->m_flags & OBJFLAG_DISPOSED) == 0) {
        RValue dispose;
        RValue_InitUnset(&dispose);
        // Runs while the variables and the prototype are still in place, so that dispose can be
        // found and can use them.
        g_ValueHooks.getVariable(object, "dispose", &dispose);
        if (RValue_IsFunctionObject(&dispose)) {
            // Set before the call, so a free reached from inside dispose does not run it again.
            object->m_flags |= OBJFLAG_DISPOSED;
            RValue result;
            RValue_InitUndefined(&result);
            g_ValueHooks.callFunction(dispose.pObj, object, 0, nullptr, &result);
            RValue_Release(&result);
        }
        RValue_Release(&dispose);
    }
    object->m_class = nullptr;
    object->m_prototype = nullptr;
    object->m_flags = OBJFLAG_EXTENSIBLE;
    // Read now, because after Free an object of a kind that is not pooled no longer exists.
    const int32_t kind = object->m_kind;
    object->Free(keepSmallMap);
    // The base's Free keeps the object; the other kinds deleted themselves.
    if (KXObjectBase_IsPooledKind(kind)) {
        object->m_pScopeLink = nullptr;
        object->m_pNextPool = g_pools[kind];
        g_pools[kind] = object;
        ++g_poolCounts[kind];
    }
}

// Resets only the header. The members must already have been released and the table slot given
// back, since m_slot is simply overwritten here.
void KXObjectBase_ResetForPool(KXObjectBase* object)
{
    object->m_class = nullptr;
    object->m_prototype = nullptr;
    object->m_pScopeLink = nullptr;
    object->m_flags = OBJFLAG_EXTENSIBLE;
    object->m_GCgen = 0;
    object->m_slot = -1;
}

// Adds a ready-made chain in constant time. The objects from head to tail must already be linked
// through m_pNextPool and count must match their number, as neither is checked.
void KXObjectBase_SplicePool(int32_t objectKind, KXObjectBase* head, KXObjectBase* tail, int32_t count)
{
    if (head == nullptr || objectKind < 0 || objectKind >= kObjectKindCount) return;
    tail->m_pNextPool = g_pools[objectKind];
    g_pools[objectKind] = head;
    g_poolCounts[objectKind] += count;
}

void KXObjectBase_EmptyPools()
{
    for (int32_t k = 0; k < kObjectKindCount; ++k) {
        while (KXObjectBase* object = g_pools[k]) {
            // The next pointer is read before the object that holds it is deleted. The destructor
            // also frees the small map or slot array a pooled object may have kept.
            g_pools[k] = object->m_pNextPool;
            delete object;
        }
        g_poolCounts[k] = 0;
    }
}

int32_t KXObjectBase_PoolCount(int32_t objectKind)
{
    return objectKind >= 0 && objectKind < kObjectKindCount ? g_poolCounts[objectKind] : 0;
}
