/*
 * Turns the objects' event maps into flat index lists, so that an event pass can go straight to
 * the objects concerned. A rebuild first sets the counts of the affected slots to 0, then walks
 * the objects in index order and appends each one to the slots its map names. The buffers outlive
 * a rebuild and are given back by the final free. Collision events take a separate path: their
 * slots stay empty, and they produce object flags and, with physics, a list of pairs.
 */
#include "object/EventLists.h"

#include <algorithm>
#include <vector>

#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "platform/MemoryManager.h"

namespace {

constexpr uint64_t kFeaturePhysics = uint64_t{1} << 57;
constexpr int32_t kListGrowth = 5;

// The sub-types each event type has lists for; collisions have none (their counts stay 0),
// and neither have triggers and clean-up events.
struct ListedType {
    int32_t type;
    int32_t highest;
};
constexpr ListedType kListedTypes[] = {
    {EVENT_CREATE, 0},    {EVENT_DESTROY, 0},    {EVENT_ALARM, 12},       {EVENT_STEP, 16},
    {EVENT_KEYBOARD, 128}, {EVENT_MOUSE, 128},   {EVENT_OTHER, 128},      {EVENT_DRAW, 77},
    {EVENT_KEYPRESS, 128}, {EVENT_KEYRELEASE, 128}, {EVENT_GESTURE, 128}, {EVENT_PRECREATE, 0},
};

// Types lie one after another in blocks of 256, so step (3) with sub-type 2 lands in slot 3 x 256
// + 2 = 770. Both parts must be in range, since a sub-type of 256 would fall into the next type's
// block.
int32_t Slot(int32_t type, int32_t subType) { return type * kEventListSubTypes + subType; }

void Append(int32_t slot, int32_t objectIndex)
{
    ObjectEventList& list = g_ObjectEventLists[slot];
    int32_t& count = g_ObjectEventListCounts[slot];
    if (count >= list.capacity) {
        // The count equals the capacity here, so growing from either gives the same size: a full
        // list of 5 becomes one of 10.
        MemoryManager::ReAllocRef(list.entries, sizeof(int32_t) * static_cast<size_t>(count + kListGrowth), __FILE__, __LINE__);
        list.capacity += kListGrowth;
    }
    list.entries[count++] = objectIndex;
}

void Empty(int32_t type, int32_t highest)
{
    // Only the counts go back to 0; entries and capacity stay, so the refill reuses the memory the
    // lists already have.
    for (int32_t sub = 0; sub <= highest; ++sub) g_ObjectEventListCounts[Slot(type, sub)] = 0;
}

// Fills the lists of the listed (type, sub-type) pairs from every object's map, objects in
// ascending order (so each list is sorted); highest[type] < 0 leaves a type out.
void Fill(const int32_t (&highest)[kEventListTypes])
{
    for (int32_t i = 0; i < Object_Count(); ++i) {
        const CObjectResource* object = Object_Lookup(i);
        if (object == nullptr) continue;
        for (const auto& entry : object->m_events) {
            const int32_t type = Event_KeyType(entry.key);
            const int32_t sub = Event_KeySubType(entry.key);
            // The limit also bars whole types: with highest[type] at -1 even sub-type 0 is too
            // high. The type is tested before it is used as an index.
            if (type < 0 || type >= kEventListTypes || sub < 0 || sub > highest[type]) continue;
            Append(Slot(type, sub), i);
        }
    }
}

bool PhysicsInUse()
{
    if ((Object_HeaderFeatureFlags() & kFeaturePhysics) != 0) return true;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        const CObjectResource* object = Object_Lookup(i);
        if (object != nullptr && object->m_physicsEnabled) return true;
    }
    return false;
}

// The objects j (ascending) against which the object has a collision event.
void CollisionTargets(const CObjectResource* object, std::vector<int32_t>* targets)
{
    targets->clear();
    for (const auto& entry : object->m_events) {
        if (Event_KeyType(entry.key) != EVENT_COLLISION) continue;
        const int32_t j = Event_KeySubType(entry.key);
        if (j >= 0 && j < Object_Count()) targets->push_back(j);
    }
    std::sort(targets->begin(), targets->end());
}

void FlagCollisions(CObjectResource* object, int32_t other)
{
    object->m_flags |= OBJECT_COLLISION_EVENTS;
    if (CObjectResource* o = Object_Lookup(other)) o->m_flags |= OBJECT_COLLISION_EVENTS;
}

}  // namespace

void Object_BuildEventLists()
{
    int32_t highest[kEventListTypes];
    std::fill(std::begin(highest), std::end(highest), -1);
    for (const ListedType& listed : kListedTypes) {
        Empty(listed.type, listed.highest);
        highest[listed.type] = listed.highest;
    }
    // Collision is absent from kListedTypes, so its limit stays -1 and Fill adds nothing after
    // this reset.
    Empty(EVENT_COLLISION, kEventListSubTypes - 1);
    Fill(highest);
    Object_BuildCollisionPairs();
}

void Object_BuildEventSubList(int32_t type, int32_t highest)
{
    if (type < 0 || type >= kEventListTypes || highest < 0) return;
    // Without the clamp, Empty would run on into the slots of the next type.
    if (highest >= kEventListSubTypes) highest = kEventListSubTypes - 1;
    int32_t limits[kEventListTypes];
    std::fill(std::begin(limits), std::end(limits), -1);
    limits[type] = highest;
    Empty(type, highest);
    Fill(limits);
}

void Object_BuildCollisionPairs()
{
    CollisionPairList& list = g_CollisionPairs;
    QV_FREE(list.pairs);
    list = CollisionPairList{};
    const bool physics = PhysicsInUse();
    std::vector<int32_t> targets;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        CObjectResource* object = Object_Lookup(i);
        if (object == nullptr) continue;
        CollisionTargets(object, &targets);
        for (int32_t j : targets) {
            // Without physics the flags are all that is wanted, so no pair is looked up or stored.
            if (!physics) {
                FlagCollisions(object, j);
                continue;
            }
            const int32_t a = std::min(i, j);
            const int32_t b = std::max(i, j);
            // The indices are compared in sorted order, so a pair counts once whichever side holds
            // the event. If 3 names 7 and 7 names 3, the first is stored as (3, 7), and at i = 7,
            // j = 3 the same a = 3, b = 7 is found. Both objects got their flags with the first.
            const bool known = std::any_of(list.pairs, list.pairs + list.count, [a, b](const CollisionPair& p) {
                return std::min(p.a, p.b) == a && std::max(p.a, p.b) == b;
            });
            if (known) continue;
            FlagCollisions(object, j);
            if (list.count >= list.capacity) {
                MemoryManager::ReAllocRef(list.pairs, sizeof(CollisionPair) * static_cast<size_t>(list.capacity + kListGrowth), __FILE__, __LINE__);
                list.capacity += kListGrowth;
            }
            list.pairs[list.count++] = CollisionPair{i, j, object, Object_Lookup(j), 1};
        }
    }
}

void ObjectEventLists_Free()
{
    for (int32_t slot = 0; slot < kEventListTypes * kEventListSubTypes; ++slot) {
        QV_FREE(g_ObjectEventLists[slot].entries);
        g_ObjectEventLists[slot] = ObjectEventList{};
        g_ObjectEventListCounts[slot] = 0;
    }
    QV_FREE(g_CollisionPairs.pairs);
    g_CollisionPairs = CollisionPairList{};
}
