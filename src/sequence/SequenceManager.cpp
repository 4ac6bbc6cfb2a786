/*
 * Makes sequences, sequence instances and animation curves findable by a small integer id, and
 * tracks by their track id. A New method puts its object in the lowest free slot of a table,
 * writes the slot index into the object's m_id and roots it with the collector. Removal clears the
 * slot and the root but deletes nothing, so the object's life is left to the collector. The free
 * functions look things up by slot or name in the two global managers. The first store also
 * registers a routine that empties the tables in one go.
 */
#include "sequence/SequenceManager.h"

#include <cstring>

#include "platform/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "value/Collector.h"
#include "value/RValue.h"
#include "value/ObjectContainer.h"

CSequenceManager g_SequenceManager;
CAnimCurveManager g_AnimCurveManager;

namespace {

// Built by the first TrackIdMap_Add. An entry does not root its track, so
// CSequenceBaseTrack::DetachFromTables has to take the entry out before the track goes.
CHashMap<int32_t, CSequenceBaseTrack*>* g_trackIdMap = nullptr;
int32_t g_nextTrackId = 0;

// When every object is let go at once (a new load, the end), the tables would point at freed
// objects: they are emptied then, without touching the roots, which go with the objects.
void ForgetTables()
{
    // The arrays are freed before the managers are overwritten, because the fresh managers hold
    // null pointers and the old addresses would be lost.
    QV_FREE(g_SequenceManager.m_sequences);
    QV_FREE(g_SequenceManager.m_instances);
    QV_FREE(g_AnimCurveManager.m_curves);
    g_SequenceManager = CSequenceManager{};
    g_AnimCurveManager = CAnimCurveManager{};
    delete g_trackIdMap;
    g_trackIdMap = nullptr;
    // The counts drop to 0 while the buffers and capacities stay, ready for the next Append.
    g_SequenceMessageQueue.count = 0;
    g_SequenceMomentQueue.count = 0;
    g_SequenceSpriteMessageQueue.count = 0;
}

void RegisterForgetting()
{
    // The flag is not reset by ForgetTables, so the routine is registered once however often the
    // tables are emptied and filled again.
    static bool registered = false;
    if (registered) return;
    registered = true;
    GC_RegisterForgetRoutine(ForgetTables);
}

// The slot-table pattern the three tables share: the first free slot in index order, the array
// doubling when every slot is taken.
template <typename T>
void StoreInFirstFree(T**& slots, int32_t& live, int32_t& slotCount, T* object, int32_t& id)
{
    RegisterForgetting();
    // Equal counts mean there is no hole to reuse. With 4 live objects in 4 slots the array grows
    // to 8, slots 4 to 7 are nulled so that the scan below sees them as free, and the new object
    // gets id 4.
    if (live == slotCount) {
        const int32_t grown = slotCount == 0 ? 1 : slotCount * 2;
        MemoryManager::ReAllocRef(slots, sizeof(T*) * static_cast<size_t>(grown), __FILE__, __LINE__);
        for (int32_t i = slotCount; i < grown; ++i) slots[i] = nullptr;
        slotCount = grown;
    }
    for (int32_t i = 0; i < slotCount; ++i) {
        if (slots[i] != nullptr) continue;
        // The id refers to the object's own m_id, so the object knows its slot from here on. A
        // slot that was cleared earlier is reused, and its old id then names the new object.
        id = i;
        slots[i] = object;
        ++live;
        GC_AddRoot(object);
        return;
    }
}

template <typename T>
void ClearSlotOf(T** slots, int32_t& live, int32_t slotCount, const T* object)
{
    // Free slots are null too, so a null object would match one of them and lower the live count
    // wrongly.
    if (object == nullptr) return;
    for (int32_t i = 0; i < slotCount; ++i) {
        if (slots[i] != object) continue;
        // The object keeps its m_id after this, though the slot may go to another object.
        slots[i] = nullptr;
        --live;
        GC_RemoveRoot(const_cast<T*>(object));
        return;
    }
}

template <typename T>
bool HoldsObject(T* const* slots, int32_t slotCount, const KXObjectBase* object)
{
    // Without this test a null object would be found in a free slot. The pointer is compared and
    // not read.
    if (object == nullptr) return false;
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i] == object) return true;
    return false;
}

template <typename T>
T* SlotAt(T* const* slots, int32_t slotCount, int32_t index)
{
    // Null stands both for an index outside the table and for a free slot, so callers need one
    // test.
    return index >= 0 && index < slotCount ? slots[index] : nullptr;
}

template <typename T>
void ReleaseAll(T**& slots, int32_t& live, int32_t& slotCount)
{
    // The roots are removed while the array still exists, since it is the list of what was rooted.
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i] != nullptr) GC_RemoveRoot(slots[i]);
    QV_FREE(slots);
    slots = nullptr;
    live = slotCount = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sequences and sequence instances

CSequence* CSequenceManager::NewSequence()
{
    auto* sequence = new CSequence();
    StoreInFirstFree(m_sequences, m_liveSequences, m_sequenceSlots, sequence, sequence->m_id);
    return sequence;
}

void CSequenceManager::DeleteSequence(CSequence* sequence)
{
    ClearSlotOf(m_sequences, m_liveSequences, m_sequenceSlots, sequence);
}

CSequence* CSequenceManager::GetSequence(int32_t index) const { return SlotAt(m_sequences, m_sequenceSlots, index); }

CSequence* CSequenceManager::FindSequence(const char* name) const
{
    if (name == nullptr) return nullptr;
    // The scan goes up from slot 0, so of two sequences with the same name the one in the lower
    // slot is returned. The comparison is case-sensitive, and unnamed sequences are passed over.
    for (int32_t i = 0; i < m_sequenceSlots; ++i)
        if (m_sequences[i] != nullptr && m_sequences[i]->m_name != nullptr && std::strcmp(m_sequences[i]->m_name, name) == 0)
            return m_sequences[i];
    return nullptr;
}

CSequenceInstance* CSequenceManager::NewInstance()
{
    auto* instance = new CSequenceInstance();
    StoreInFirstFree(m_instances, m_liveInstances, m_instanceSlots, instance, instance->m_id);
    return instance;
}

CSequenceInstance* CSequenceManager::GetInstance(int32_t index) const
{
    return SlotAt(m_instances, m_instanceSlots, index);
}

void CSequenceManager::DeleteInstance(CSequenceInstance* instance)
{
    ClearSlotOf(m_instances, m_liveInstances, m_instanceSlots, instance);
}

void CSequenceManager::FreeAll()
{
    ReleaseAll(m_sequences, m_liveSequences, m_sequenceSlots);
    ReleaseAll(m_instances, m_liveInstances, m_instanceSlots);
}

bool Sequence_Exists(int32_t index) { return g_SequenceManager.GetSequence(index) != nullptr; }

int32_t Sequence_Find(const char* name)
{
    const CSequence* sequence = g_SequenceManager.FindSequence(name);
    return sequence != nullptr ? sequence->m_id : -1;
}

// A sequence object is accepted by its m_kind without a look at the table, so one whose slot was
// cleared still resolves here. Strings and numbers do go through the table.
CSequence* Sequence_FromValue(const RValue* v)
{
    const uint32_t kind = v->kind & KIND_MASK;
    if (kind == VALUE_OBJECT) {
        KXObjectBase* o = v->pObj;
        return o != nullptr && o->m_kind == SEQ_KIND_SEQUENCE ? static_cast<CSequence*>(o) : nullptr;
    }
    if (kind == VALUE_STRING) return g_SequenceManager.FindSequence(RValue_GetStringPtr(v));
    // Other kinds are turned away before the conversion to a slot number.
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) return nullptr;
    return g_SequenceManager.GetSequence(RValue_ToInt32(v));
}

const char* Sequence_Name(int32_t index)
{
    const CSequence* sequence = g_SequenceManager.GetSequence(index);
    return sequence != nullptr ? sequence->m_name : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Curves

CAnimCurve* CAnimCurveManager::NewCurve()
{
    auto* curve = new CAnimCurve();
    StoreInFirstFree(m_curves, m_liveCurves, m_curveSlots, curve, curve->m_id);
    return curve;
}

void CAnimCurveManager::RemoveCurve(CAnimCurve* curve) { ClearSlotOf(m_curves, m_liveCurves, m_curveSlots, curve); }

CAnimCurve* CAnimCurveManager::GetCurve(int32_t index) const { return SlotAt(m_curves, m_curveSlots, index); }

bool CAnimCurveManager::HasCurve(const KXObjectBase* object) const { return HoldsObject(m_curves, m_curveSlots, object); }

bool CSequenceManager::HasSequence(const KXObjectBase* object) const { return HoldsObject(m_sequences, m_sequenceSlots, object); }

void CAnimCurveManager::FreeAll() { ReleaseAll(m_curves, m_liveCurves, m_curveSlots); }

bool AnimCurve_Exists(int32_t index) { return g_AnimCurveManager.GetCurve(index) != nullptr; }

// The loop index can serve as the id because StoreInFirstFree gave the curve that same number.
int32_t AnimCurve_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_AnimCurveManager.m_curveSlots; ++i) {
        const CAnimCurve* curve = g_AnimCurveManager.m_curves[i];
        if (curve != nullptr && curve->m_name != nullptr && std::strcmp(curve->m_name, name) == 0) return i;
    }
    return -1;
}

const char* AnimCurve_Name(int32_t index)
{
    const CAnimCurve* curve = g_AnimCurveManager.GetCurve(index);
    return curve != nullptr ? curve->m_name : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Tracks

CSequenceBaseTrack* TrackIdMap_Find(int32_t id)
{
    if (g_trackIdMap == nullptr) return nullptr;
    CSequenceBaseTrack* const* found = g_trackIdMap->Find(id);
    return found != nullptr ? *found : nullptr;
}

void TrackIdMap_Add(CSequenceBaseTrack* track)
{
    RegisterForgetting();
    if (g_trackIdMap == nullptr) g_trackIdMap = new CHashMap<int32_t, CSequenceBaseTrack*>(128);
    g_trackIdMap->Insert(track->m_trackId, track);
}

void TrackIdMap_Remove(int32_t id)
{
    if (g_trackIdMap != nullptr) g_trackIdMap->Delete(id);
}

// ForgetTables leaves this counter alone, so numbering goes on after a reset instead of starting
// again at 0.
int32_t TrackId_Next() { return g_nextTrackId++; }

// Searches the track's own array and not the global table, so a curve is still found after
// DetachFromTables has cleared its slot.
CAnimCurve* SequenceTrack_FindOwnedCurve(const CSequenceBaseTrack* track, int32_t curveId)
{
    if (track == nullptr) return nullptr;
    for (int32_t i = 0; i < track->m_ownedCurveCount; ++i)
        if (track->m_ownedCurves[i] != nullptr && track->m_ownedCurves[i]->m_id == curveId) return track->m_ownedCurves[i];
    return nullptr;
}

void Sequence_FreeAll()
{
    g_SequenceManager.FreeAll();
    g_AnimCurveManager.FreeAll();
    // The tracks die with the objects; the map of them goes now so none is found after.
    delete g_trackIdMap;
    // With the map null, a later TrackIdMap_Remove does nothing and TrackIdMap_Add would build a
    // new map.
    g_trackIdMap = nullptr;
}
