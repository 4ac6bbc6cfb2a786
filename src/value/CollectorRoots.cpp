/*
 * Keeps two lists of callbacks, root markers and forget routines, and lets a running marker hand
 * its objects to the collection in progress. GC_RunRootMarkers calls the markers, which report
 * through GC_MarkRoot or GC_MarkRootValue; what they report is recorded in the extra roots of the
 * generation being collected and offered to the mark stack.
 */
#include "value/Collector.h"

#include <cstring>

#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/GC.h"

// The roots outside the object graph and the routines that forget shared objects: their own
// translation unit, so that code registering them does not bring in the collection pass.
namespace {
template <typename T>
struct Registry {
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Add(T item)
    {
        for (int32_t i = 0; i < count; ++i)
            if (items[i] == item) return;
        if (count == capacity) {
            capacity = capacity == 0 ? 8 : capacity * 2;
            items = static_cast<T*>(QV_REALLOC(items, sizeof(T) * static_cast<size_t>(capacity)));
        }
        items[count++] = item;
    }
    void Remove(T item)
    {
        for (int32_t i = 0; i < count; ++i) {
            if (items[i] != item) continue;
            // The entries behind it move down one place, so the remaining callbacks keep the order
            // in which they were registered.
            std::memmove(items + i, items + i + 1, sizeof(T) * static_cast<size_t>(count - i - 1));
            --count;
            return;
        }
    }
};
Registry<GCRootMarker> g_rootMarkers;
Registry<GCForgetRoutine> g_forgetRoutines;
}  // namespace

void GC_RegisterRootMarker(GCRootMarker marker) { g_rootMarkers.Add(marker); }
void GC_UnregisterRootMarker(GCRootMarker marker) { g_rootMarkers.Remove(marker); }

void GC_RunRootMarkers()
{
    for (int32_t i = 0; i < g_rootMarkers.count; ++i) g_rootMarkers.items[i]();
}

void GC_RegisterForgetRoutine(GCForgetRoutine routine) { g_forgetRoutines.Add(routine); }

void GC_ForgetSharedObjects()
{
    for (int32_t i = 0; i < g_forgetRoutines.count; ++i) g_forgetRoutines.items[i]();
}

void GC_MarkRoot(KXObjectBase* object)
{
    // Outside marking, collectedGeneration names no collection in progress, so nothing is
    // recorded.
    if (object == nullptr || !g_GC.markingInProgress) return;
    GCGeneration& record = g_GCGenerations[g_GC.collectedGeneration];
    if (record.m_extraRootCount == record.m_extraRootCapacity) {
        record.m_extraRootCapacity = record.m_extraRootCapacity == 0 ? 16 : record.m_extraRootCapacity * 2;
        record.m_pExtraRoots = static_cast<KXObjectBase**>(
            QV_REALLOC(record.m_pExtraRoots, sizeof(KXObjectBase*) * static_cast<size_t>(record.m_extraRootCapacity)));
    }
    record.m_pExtraRoots[record.m_extraRootCount++] = object;
    // Forced, so that a root of a generation above the limit is queued too.
    GC_MarkObject(object, true);
}

void GC_MarkRootValue(const RValue* value)
{
    // The value itself must not be null; a null array or object inside it is dropped by
    // GC_MarkRoot.
    const uint32_t k = value->kind & KIND_MASK;
    if (k == VALUE_ARRAY) GC_MarkRoot(value->pArray);
    else if (k == VALUE_OBJECT || k == VALUE_ACCESSOR) GC_MarkRoot(value->pObj);
}
