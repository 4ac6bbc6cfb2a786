/*
 * Implements the write barrier, the mark stack, the default marking of objects and arrays, and the
 * release of everything at shut-down. Marking does not recurse: GC_MarkObject queues an object,
 * the processing loops take entries in the order they were queued, and Mark stamps the object with
 * the current epoch, sets its bitmap bit and queues what it refers to. Between steps the stack and
 * the epoch stamps carry the progress, while the barrier queues objects that stores would
 * otherwise hide from the collection and keeps the remembered sets up to date.
 */
#include "value/GC.h"

#include <cstring>

#include "platform/MemoryManager.h"
#include "platform/Timing.h"
#include "value/Array.h"
#include "value/CellSlab.h"
#include "value/Collector.h"
#include "value/ObjectBase.h"
#include "value/ObjectSlotTable.h"
#include "value/Instance.h"
#include "value/ScriptRef.h"
#include "value/WeakRef.h"

GCState g_GC;
GCGeneration g_GCGenerations[kGCGenerations];
GCOwnerStack g_GCOwnerStack;

void GC_GrowOwnerStack()
{
    const int32_t capacity = g_GCOwnerStack.capacity == 0 ? 1 : g_GCOwnerStack.capacity * 2;
    g_GCOwnerStack.items = static_cast<KXObjectBase**>(QV_REALLOC(g_GCOwnerStack.items, sizeof(KXObjectBase*) * static_cast<size_t>(capacity)));
    g_GCOwnerStack.capacity = capacity;
}

void GCGeneration::AddReference(KXObjectBase* object)
{
    if (object == nullptr) return;
    // The set is made on first use, because GC_ResetState leaves the records without one.
    if (m_pRememberedSet == nullptr) m_pRememberedSet = new GCAddressMap(16);
    m_pRememberedSet->Insert(object, object);
}

void GCGeneration::RemoveReference(KXObjectBase* object)
{
    if (object == nullptr || m_pRememberedSet == nullptr || m_pRememberedSet->count == 0) return;
    const int32_t slot = m_pRememberedSet->FindSlot(object);
    if (slot >= 0) m_pRememberedSet->RemoveAt(slot);
}

bool GCGeneration::Remembers(KXObjectBase* object) const
{
    return m_pRememberedSet != nullptr && m_pRememberedSet->FindSlot(object) >= 0;
}

GCMarkStack g_GCMarkStack;

namespace {
// Step 2 of the barrier: while marking, an object in the range being collected that the
// collection would otherwise miss (its holder is already traced, or lies outside the range
// and will not be traced again) is queued now.
bool QueueIfMissed(KXObjectBase* holder, KXObjectBase* object)
{
    // Only an unmarked object inside the slot range and within the collected generations is at
    // risk.
    if (!GC_InExcludedRange(object->m_slot) || object->m_visitedGC == g_GC.epoch || object->m_GCgen > g_GC.collectedGeneration)
        return false;
    // An unmarked holder inside the range needs no help: if it is reached later, its Mark will
    // find the new reference itself.
    if (holder->m_visitedGC != g_GC.epoch && GC_InExcludedRange(holder->m_slot)) return false;
    GC_MarkObject(object, false);
    return true;
}

GCMarkEntry& PushEntry()
{
    if (g_GCMarkStack.count == g_GCMarkStack.capacity) GC_GrowMarkStack();
    return g_GCMarkStack.entries[g_GCMarkStack.count++];
}
}  // namespace

void GC_WriteBarrierSlow(KXObjectBase* holder, KXObjectBase* object)
{
    if (holder == nullptr || object == nullptr) return;
    if (g_GC.markingInProgress) QueueIfMissed(holder, object);
    // The test above depends only on the two objects and the collection's state, which the
    // steps below do not change: it is not repeated.
    const int32_t young = object->m_GCgen;
    const int32_t old = holder->m_GCgen;
    // Only a reference from an older holder to a younger object needs remembering; generation
    // numbers outside the table are turned away before they can index it.
    if (young >= old || young < 0 || old >= kGCGenerations) return;
    g_GCGenerations[young].AddReference(object);
    // The object's own generation remembers the object itself, the generations between remember
    // the holder. With young 1 and old 4, generation 1 gets the object and generations 2 and 3 get
    // the holder; with young 3 and old 4 the loop does not run.
    for (int32_t g = young + 1; g < old; ++g) g_GCGenerations[g].AddReference(holder);
}

void GC_ForgetObject(KXObjectBase* object)
{
    if (object == nullptr) return;
    // These are the sets the barrier can have used: the object's own generation when it was the
    // one referred to, the lower ones when it was the holder.
    for (int32_t g = 0; g <= object->m_GCgen && g < kGCGenerations; ++g) g_GCGenerations[g].RemoveReference(object);
}

void GC_GrowMarkStack()
{
    // Growing can move the block, so a reference to an entry must not be used after anything that
    // may push.
    const int32_t capacity = g_GCMarkStack.capacity == 0 ? 1 : g_GCMarkStack.capacity * 2;
    g_GCMarkStack.entries = static_cast<GCMarkEntry*>(QV_REALLOC(g_GCMarkStack.entries, sizeof(GCMarkEntry) * static_cast<size_t>(capacity)));
    g_GCMarkStack.capacity = capacity;
}

void GC_MarkObject(KXObjectBase* object, bool force)
{
    if (object == nullptr) return;
    // The queued flag keeps an object from being on the stack twice, and the epoch stamp keeps a
    // marked one from coming back.
    if ((object->m_flags & OBJFLAG_QUEUED) != 0 || object->m_visitedGC == g_GC.epoch) return;
    // With a limit of 1, an object of generation 3 is passed over unless it is forced.
    if (!force && object->m_GCgen > g_GC.generationLimit) return;
    object->m_flags |= OBJFLAG_QUEUED;
    GCMarkEntry& e = PushEntry();
    e.pointer = object;
    e.isValue = 0;
    e.force = force ? 1 : 0;
}

void GC_MarkRValue(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_ARRAY:
        GC_MarkObject(value->pArray, false);
        break;
    case VALUE_OBJECT:
    case VALUE_ACCESSOR:
        GC_MarkObject(value->pObj, false);
        break;
    default:
        break;
    }
}

void GC_MarkRValueShallow(const RValue* value, uint32_t* bitmap, int32_t bitmapBits)
{
    const uint32_t k = value->kind & KIND_MASK;
    // Arrays are left out here, unlike in GC_MarkRValue.
    if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && value->pObj != nullptr) value->pObj->MarkOnlyThis(bitmap, bitmapBits);
}

void GC_MarkValueLater(const RValue* value, bool force)
{
    GCMarkEntry& e = PushEntry();
    // The entry keeps the address, not a copy: the value must stay in place until the entry is
    // processed, and what it holds at that moment is what gets marked.
    e.pointer = const_cast<RValue*>(value);
    e.isValue = 1;
    e.force = force ? 1 : 0;
}

namespace {
// One entry of the mark stack; answers whether an object was marked.
inline bool ProcessEntry(const GCMarkEntry& e, uint32_t* bitmap, int32_t bitmapBits)
{
    // GC_ForgetQueued leaves null entries behind.
    if (e.pointer == nullptr) return false;
    if (e.isValue != 0) {
        const RValue* v = static_cast<const RValue*>(e.pointer);
        const uint32_t k = v->kind & KIND_MASK;
        KXObjectBase* target = k == VALUE_ARRAY ? v->pArray : (k == VALUE_OBJECT || k == VALUE_ACCESSOR) ? v->pObj : nullptr;
        if (target != nullptr) GC_MarkObject(target, e.force != 0);
        // A value entry only queues its target, which is counted when its own entry is processed.
        return false;
    }
    auto* object = static_cast<KXObjectBase*>(e.pointer);
    object->m_flags &= ~OBJFLAG_QUEUED;
    // Mark has no parameter for force, so it travels through g_GC.forceNext. The entry is read
    // completely before the call, since Mark pushes children and may move the stack's block.
    g_GC.forceNext = e.force != 0;
    return object->Mark(bitmap, bitmapBits);
}
}  // namespace

int32_t GC_ProcessMarkStack(uint32_t* bitmap, int32_t bitmapBits)
{
    int32_t marked = 0;
    // The count is read again on each round because marking appends entries; the loop therefore
    // ends only when the whole reachable graph has been followed.
    while (g_GCMarkStack.next < g_GCMarkStack.count) {
        if (ProcessEntry(g_GCMarkStack.entries[g_GCMarkStack.next++], bitmap, bitmapBits)) ++marked;
    }
    g_GCMarkStack.count = g_GCMarkStack.next = 0;
    return marked;
}

bool GC_ProcessMarkStackWithin(uint32_t* bitmap, int32_t bitmapBits, int32_t checkEvery, int32_t minimumEntries,
                               int64_t deadline)
{
    GCMarkStack& stack = g_GCMarkStack;
    int32_t done = 0;
    while (stack.next < stack.count) {
        ProcessEntry(stack.entries[stack.next++], bitmap, bitmapBits);
        ++done;
        // With checkEvery 32 and minimumEntries 100 the clock is first read after 128 entries, the
        // first multiple of 32 that is not below 100. checkEvery must not be zero.
        if (done % checkEvery == 0 && done >= minimumEntries && Timing_Time() > deadline) {
            // What is left moves to the front, so that the stack does not creep up its block.
            const int32_t left = stack.count - stack.next;
            std::memmove(static_cast<void*>(stack.entries), stack.entries + stack.next, sizeof(GCMarkEntry) * static_cast<size_t>(left));
            stack.count = left;
            stack.next = 0;
            return left == 0;
        }
    }
    stack.count = stack.next = 0;
    return true;
}

void GC_ClearMarkStack()
{
    GCMarkStack& stack = g_GCMarkStack;
    // Entries before next were processed and had their flag cleared then. The objects still
    // waiting are written to, so they must still exist.
    for (int32_t i = stack.next; i < stack.count; ++i) {
        const GCMarkEntry& e = stack.entries[i];
        if (e.isValue == 0 && e.pointer != nullptr) static_cast<KXObjectBase*>(e.pointer)->m_flags &= ~OBJFLAG_QUEUED;
    }
    stack.count = stack.next = 0;
}

void GC_ForgetQueued(KXObjectBase* object)
{
    GCMarkStack& stack = g_GCMarkStack;
    for (int32_t i = stack.next; i < stack.count; ++i) {
        // The entry is blanked rather than removed, so the positions of the others and the next
        // index stay valid. Value entries are not searched.
        if (stack.entries[i].isValue == 0 && stack.entries[i].pointer == object) stack.entries[i].pointer = nullptr;
    }
    object->m_flags &= ~OBJFLAG_QUEUED;
}

GCObjectList::~GCObjectList() { QV_FREE(items); }

void GCObjectList::Push(KXObjectBase* object)
{
    if (count == capacity) {
        capacity = capacity == 0 ? 8 : capacity * 2;
        items = static_cast<KXObjectBase**>(QV_REALLOC(items, sizeof(KXObjectBase*) * static_cast<size_t>(capacity)));
    }
    items[count++] = object;
}

void GC_CollectObjectRef(const RValue* value, GCObjectList* list)
{
    const uint32_t k = value->kind & KIND_MASK;
    if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && value->pObj != nullptr) list->Push(value->pObj);
}

// ---------------------------------------------------------------------------------------------
// Marking slots of the object base

bool KXObjectBase::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    const bool forced = g_GC.forceNext;
    // The force is used up before any early return, so that it cannot pass to the next object
    // marked.
    g_GC.forceNext = false;
    if (!forced && m_GCgen > g_GC.generationLimit) return false;
    if (m_visitedGC == g_GC.epoch) return false;
    m_visitedGC = g_GC.epoch;
    ++g_GC.touchedCount;
    m_flags &= ~OBJFLAG_DISPOSED;
    // Function values mark their defining context, bound self and statics in their own
    // override of this slot.
    GC_SetBitmapBit(bitmap, bitmapBits, m_slot);
    // Children are queued without force, so even a forced object does not pull in objects above
    // the generation limit.
    GC_MarkObject(m_prototype, false);
    if (m_propertyMap != nullptr) {
        for (const auto& entry : *m_propertyMap) GC_MarkRValue(entry.value);
    }
    if (m_slotArray != nullptr) {
        // The loop covers the capacity, not just the slots in use, so a spare slot must also hold
        // a valid kind.
        for (int32_t i = 0; i < m_capacity; ++i) GC_MarkRValue(&m_slotArray[i]);
    }
    for (int32_t i = 0; i < m_numWeakRefs; ++i) GC_MarkObject(m_pWeakRefs[i], false);
    return true;
}

bool KXObjectBase::MarkOnlyThis(uint32_t* bitmap, int32_t bitmapBits)
{
    // There is no generation test and no count in touchedCount. The stamp makes a later Mark in
    // the same epoch return early, so the members are not queued through this object.
    if (m_visitedGC == g_GC.epoch) return false;
    m_visitedGC = g_GC.epoch;
    GC_SetBitmapBit(bitmap, bitmapBits, m_slot);
    return true;
}

void KXObjectBase::MarkChildrenShallow(uint32_t* bitmap, int32_t bitmapBits)
{
    if (m_prototype != nullptr) m_prototype->MarkOnlyThis(bitmap, bitmapBits);
    if (m_propertyMap != nullptr) {
        for (const auto& entry : *m_propertyMap) GC_MarkRValueShallow(entry.value, bitmap, bitmapBits);
    }
    if (m_slotArray != nullptr) {
        for (int32_t i = 0; i < m_capacity; ++i) GC_MarkRValueShallow(&m_slotArray[i], bitmap, bitmapBits);
    }
}

bool RefDynamicArrayOfRValue::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    // The base applies the generation and epoch tests; when it refuses, the elements are not
    // queued either.
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (int32_t i = 0; i < m_length; ++i) GC_MarkRValue(&m_Array[i]);
    return true;
}

void GC_InitGenerations()
{
    for (int32_t g = 0; g < kGCGenerations; ++g) {
        GCGeneration& gen = g_GCGenerations[g];
        gen.m_number = g;
        // A set that already exists is kept, so a repeated call loses no entries.
        if (gen.m_pRememberedSet == nullptr) gen.m_pRememberedSet = new GCAddressMap(16);
    }
    if (g_pGlobal != nullptr) g_GCGenerations[kGCGenerations - 1].AddReference(g_pGlobal);
}

void GC_ResetState()
{
    for (int32_t g = 0; g < kGCGenerations; ++g) {
        GCGeneration& gen = g_GCGenerations[g];
        // The sets and root arrays are released first, because the assignment below overwrites the
        // only pointers to them here.
        delete gen.m_pRememberedSet;
        QV_FREE(gen.m_pExtraRoots);
        gen = GCGeneration{};
        gen.m_number = g;
    }
    g_GC = GCState{};
    QV_FREE(g_GCOwnerStack.items);
    g_GCOwnerStack = GCOwnerStack{};
    QV_FREE(g_GCMarkStack.entries);
    g_GCMarkStack = GCMarkStack{};
}

namespace {
// Drops array references without touching the arrays: they may be freed before their holders.
void ForgetArrayReferences(RValue* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if ((values[i].kind & KIND_MASK) == VALUE_ARRAY) RValue_InitUndefined(&values[i]);
    }
}
}  // namespace

void GC_FreeAllObjects()
{
    GC_DropPendingWork();
    ObjectSlotTable& table = g_ObjectSlotTable;
    // This pass must finish before the first delete: slot order says nothing about who refers to
    // whom, so an array may go before an object that still holds it.
    for (int32_t i = 0; i < table.m_capacity; ++i) {
        KXObjectBase* object = table.m_slots[i];
        if (object == nullptr) continue;
        if (object->m_slotArray != nullptr) ForgetArrayReferences(object->m_slotArray, object->m_capacity);
        if (object->m_propertyMap != nullptr) {
            for (auto& entry : *object->m_propertyMap) ForgetArrayReferences(entry.value, 1);
        }
        if (object->m_kind == OBJECT_KIND_ARRAY) {
            auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
            ForgetArrayReferences(array->m_Array, array->m_length);
        }
        // Weak references and their targets go together: nothing is left to clear.
        object->m_numWeakRefs = 0;
        if (object->m_kind == OBJECT_KIND_WEAKREF) static_cast<CWeakRef*>(object)->m_pWeakRef = nullptr;
    }
    for (int32_t i = 0; i < table.m_capacity; ++i) {
        KXObjectBase* object = table.m_slots[i];
        if (object == nullptr) continue;
        // The slot is given up before the delete, so while the destructor runs the table no longer
        // lists the object and the object names no slot.
        ObjectSlotTable_Release(i);
        object->m_slot = -1;
        delete object;
    }
    KXObjectBase_EmptyPools();
    Method_ForgetShared();
    Instance_ForgetShared();
    GC_ForgetSharedObjects();
    ObjectSlotTable_Reset();
    CellSlab_Reset();
    // The remembered sets may still hold addresses of objects deleted above, so they go only now,
    // together with both stacks.
    GC_ResetState();
    // GC_InitGenerations enters g_pGlobal whenever it is not null; clearing it keeps the old
    // address out of a new start.
    g_pGlobal = nullptr;
}
