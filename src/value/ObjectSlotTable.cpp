/*
 * Gives each registered object an index in one growing array and takes the index back on release.
 * Add tries the stack of freed indices first, then scans from the hint; it grows the array
 * beforehand when the slots outside the collector's excluded range might be used up. The stack is
 * only a shortcut that may hold stale indices, so a null entry in the slot array decides what is
 * free.
 */
#include "value/ObjectSlotTable.h"

#include <cstring>

#include "platform/MemoryManager.h"
#include "value/GC.h"

ObjectSlotTable g_ObjectSlotTable;

void ObjectSlotTable::PushFree(int32_t index)
{
    if (m_freeDepth == m_freeCapacity) {
        m_freeCapacity = m_freeCapacity < kInitialCapacity ? kInitialCapacity : m_freeCapacity * 2;
        m_freeStack = static_cast<int32_t*>(QV_REALLOC(m_freeStack, sizeof(int32_t) * static_cast<size_t>(m_freeCapacity)));
    }
    m_freeStack[m_freeDepth++] = index;
}

void ObjectSlotTable::Grow()
{
    const int32_t excluded = g_GC.excludedEnd - g_GC.excludedStart;
    const int32_t old = m_capacity;
    // From 128 slots with nothing excluded this gives 192, with 100 excluded 342; the 64-bit sum
    // keeps the product from overflowing before the division.
    const int32_t grown = old == 0 ? kInitialCapacity : static_cast<int32_t>((static_cast<int64_t>(old) + excluded) * 3 / 2);
    m_slots = static_cast<KXObjectBase**>(QV_REALLOC(m_slots, sizeof(KXObjectBase*) * static_cast<size_t>(grown)));
    std::memset(static_cast<void*>(m_slots + old), 0, sizeof(KXObjectBase*) * static_cast<size_t>(grown - old));
    m_capacity = grown;
    // Highest first, so that the old capacity is handed out next.
    for (int32_t i = grown - 1; i >= old; --i) PushFree(i);
}

int32_t ObjectSlotTable::Add(KXObjectBase* object)
{
    const int32_t excluded = g_GC.excludedEnd - g_GC.excludedStart;
    // Excluded slots count as unusable even when empty, so passing this test means that an empty
    // slot exists outside the range.
    if (m_capacity == 0 || m_count >= m_capacity - excluded) Grow();
    int32_t chosen = -1;
    while (m_freeDepth > 0) {
        const int32_t index = m_freeStack[--m_freeDepth];
        // Indices that cannot be taken now are dropped; the scans below find them later.
        if (!GC_InExcludedRange(index) && index < m_capacity && m_slots[index] == nullptr) {
            chosen = index;
            break;
        }
    }
    if (chosen < 0) {
        // First scan: from the hint up to the excluded range, or to the table's end when nothing
        // is excluded.
        const int32_t end = m_capacity < g_GC.excludedStart || excluded == 0 ? m_capacity : g_GC.excludedStart;
        for (int32_t i = m_hint; i < end; ++i) {
            if (m_slots[i] == nullptr) {
                chosen = i;
                break;
            }
        }
    }
    if (chosen < 0) {
        int32_t i = g_GC.excludedEnd > m_hint ? g_GC.excludedEnd : m_hint;
        // Second scan: starts past the range and wraps to 0, for one full turn at most.
        for (int32_t n = 0; n < m_capacity; ++n, ++i) {
            if (i >= m_capacity) i = 0;
            if (GC_InExcludedRange(i)) continue;
            if (m_slots[i] == nullptr) {
                chosen = i;
                break;
            }
        }
    }
    if (chosen < 0) {
        // Not reached while the count test above holds; growing always frees an index.
        Grow();
        chosen = m_freeStack[--m_freeDepth];
    }
    m_slots[chosen] = object;
    ++m_count;
    m_hint = chosen;
    return chosen;
}

void ObjectSlotTable_Release(int32_t index)
{
    ObjectSlotTable& t = g_ObjectSlotTable;
    // Releasing an already empty slot changes nothing, so the count drops once and the index is
    // not pushed twice.
    if (index < 0 || index >= t.m_capacity || t.m_slots[index] == nullptr) return;
    t.m_slots[index] = nullptr;
    t.PushFree(index);
    --t.m_count;
    if (index < t.m_hint) t.m_hint = index;
}

void ObjectSlotTable_Reset()
{
    QV_FREE(g_ObjectSlotTable.m_slots);
    QV_FREE(g_ObjectSlotTable.m_freeStack);
    g_ObjectSlotTable = ObjectSlotTable{};
}
