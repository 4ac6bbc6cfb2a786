// The walk an event pass makes: the instances of every object that has the event, in the
// event list's order, skipping instances that are inactive or were made after the pass began.
#pragma once

#include <cstdint>

#include "object/EventLists.h"
#include "object/ObjectResource.h"
#include "value/Instance.h"

// A new pass of the event serial: the serial the pass compares with (instances made during
// the pass carry a greater one and wait for the next step).
inline int64_t Event_NewPass() { return g_InstanceCreationSerial++; }

// Whether an instance takes part in the pass begun at serial.
inline bool Event_InPass(const CInstance* instance, int64_t serial)
{
    return (instance->m_InstanceFlags & kInstanceInactiveFlags) == 0 && instance->m_CreationSerial <= serial;
}

// Asks for the lines of an instance that the frame step's passes read (its flags, position and
// speeds, its link in the room's list) while the instance before it is worked on: instances lie
// anywhere in memory, so a walk would wait for each of them in turn.
inline void Event_PrefetchInstance(const CInstance* instance)
{
    __builtin_prefetch(&instance->m_InstanceFlags);
    __builtin_prefetch(&instance->x);
    __builtin_prefetch(&instance->m_pNextDepth);
}

// Calls visit for every instance in the pass; the next instance is taken before the visit,
// which may end the instance.
template <typename Visit>
void Event_ForEachInstanceWithEvent(int32_t type, int32_t subType, int64_t serial, Visit&& visit)
{
    const int32_t count = Object_EventListCount(type, subType);
    if (count == 0) return;
    const int32_t* objects = Object_EventListEntries(type, subType);
    for (int32_t k = 0; k < count; ++k) {
        CObjectResource* object = Object_Lookup(objects[k]);
        if (object == nullptr) continue;
        for (ObjectInstanceNode* node = object->m_instances.head; node != nullptr;) {
            ObjectInstanceNode* next = node->next;
            CInstance* instance = node->instance;
            // While this instance's event runs, the next instance and the node after it are
            // fetched (the next node came with the step before).
            if (next != nullptr) {
                __builtin_prefetch(next->next);
                Event_PrefetchInstance(next->instance);
            }
            if (Event_InPass(instance, serial)) visit(instance);
            node = next;
        }
    }
}
