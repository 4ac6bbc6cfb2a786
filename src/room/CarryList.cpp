/*
 * Keeps borrowed instance pointers and owned copies of their layer names in two parallel arrays
 * under one count and capacity, so the arrays must grow, fill and be freed together.
 */
#include "room/CarryList.h"

#include "platform/MemoryManager.h"
#include "room/Room.h"
#include "value/Instance.h"

CarryList PersistentCarryList;

void CarryList::Add(CInstance* instance, const char* layerName)
{
    if (count == capacity) {
        // A full list of 10 grows to 16, then 22; capacity is raised only after both arrays are
        // resized.
        const int32_t grown = capacity == 0 ? 10 : count + 1 + 5;
        MemoryManager::ReAllocRef(instances, sizeof(CInstance*) * static_cast<size_t>(grown), __FILE__, __LINE__);
        MemoryManager::ReAllocRef(layerNames, sizeof(char*) * static_cast<size_t>(grown), __FILE__, __LINE__);
        capacity = grown;
    }
    instances[count] = instance;
    layerNames[count] = Room_CopyText(layerName);
    ++count;
}

bool CarryList::Holds(const CInstance* instance) const
{
    for (int32_t i = 0; i < count; ++i)
        if (instances[i] == instance) return true;
    return false;
}

CInstance* CarryList::FindById(int32_t id) const
{
    for (int32_t i = 0; i < count; ++i)
        if (instances[i]->i_id == id) return instances[i];
    return nullptr;
}

void CarryList::Free()
{
    // The names go first, because the loop reaches them through the array freed below.
    for (int32_t i = 0; i < count; ++i) QV_FREE(layerNames[i]);
    QV_FREE(instances);
    QV_FREE(layerNames);
    *this = CarryList{};
}
