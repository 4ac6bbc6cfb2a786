// The table of every live object: the collector's universe. Each registered object keeps its
// index; freed indices are reused through a stack of free indices. No new object takes a slot
// inside the range a collection in progress is sweeping (the excluded range).
#pragma once

#include <cstdint>

class KXObjectBase;

struct ObjectSlotTable {
    KXObjectBase** m_slots = nullptr;  // empty slot: null
    int32_t m_capacity = 0;
    int32_t m_count = 0;               // live objects
    int32_t m_hint = 0;                // where the search for an empty slot starts
    int32_t* m_freeStack = nullptr;
    int32_t m_freeDepth = 0;
    int32_t m_freeCapacity = 0;

    static constexpr int32_t kInitialCapacity = 128;

    // Stores the object and answers its index.
    int32_t Add(KXObjectBase* object);
    KXObjectBase* At(int32_t index) const { return index >= 0 && index < m_capacity ? m_slots[index] : nullptr; }

    void PushFree(int32_t index);
    void Grow();
};

extern ObjectSlotTable g_ObjectSlotTable;

// Empties a slot and makes its index free again.
void ObjectSlotTable_Release(int32_t index);
// Frees the table's arrays; every object must have left it (shut-down and tests).
void ObjectSlotTable_Reset();
