// The per-event object lists: for every event type 0 to 15 and sub-type 0 to 255 the ascending
// object indices whose event map holds that event (own, inherited or linked), so that an event
// phase walks only the objects that have its event; and the object pairs with collision events
// between them, which the physics world uses.
#pragma once

#include <cstdint>

class CObjectResource;

constexpr int32_t kEventListTypes = 16;
constexpr int32_t kEventListSubTypes = 256;

// One list: its entries with their capacity (the count stands in the table of counts).
struct ObjectEventList {
    int32_t capacity = 0;
    int32_t* entries = nullptr;
};
// Indexed by type x 256 + sub-type.
inline int32_t g_ObjectEventListCounts[kEventListTypes * kEventListSubTypes] = {};
inline ObjectEventList g_ObjectEventLists[kEventListTypes * kEventListSubTypes] = {};

// The count and the entries of (type, sub-type); 0 and null outside the table.
inline int32_t Object_EventListCount(int32_t type, int32_t subType)
{
    if (type < 0 || type >= kEventListTypes || subType < 0 || subType >= kEventListSubTypes) return 0;
    return g_ObjectEventListCounts[type * kEventListSubTypes + subType];
}
inline const int32_t* Object_EventListEntries(int32_t type, int32_t subType)
{
    if (type < 0 || type >= kEventListTypes || subType < 0 || subType >= kEventListSubTypes) return nullptr;
    return g_ObjectEventLists[type * kEventListSubTypes + subType].entries;
}

// A pair of objects with a collision event between them: A's map holds the event against B.
struct CollisionPair {
    int32_t a;
    int32_t b;
    CObjectResource* objectA;
    CObjectResource* objectB;
    uint8_t enabled;
};
struct CollisionPairList {
    CollisionPair* pairs = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
inline CollisionPairList g_CollisionPairs;

// Rebuilds every list, then the collision flags and pairs (game start and restart, and when
// an object's events or parent change).
void Object_BuildEventLists();
// Rebuilds the lists of one type for sub-types 0 to highest.
void Object_BuildEventSubList(int32_t type, int32_t highest);
// Flags the objects that take part in collision events and, when physics is in use (feature
// bit 57 of the header, or an object with physics), lists each pair once.
void Object_BuildCollisionPairs();
// Frees every list and the pairs (Object_FreeEventLists at shut-down).
void ObjectEventLists_Free();
