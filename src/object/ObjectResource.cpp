/*
 * Builds object templates out of game data records and maintains their event maps and instance
 * lists. Load fills the map with the events an object defines; InheritEvents then adds pointers to
 * ancestors' events, and LinkCollisionEvents spreads collision events over the descendants of the
 * object collided with. Those added entries share the event instead of copying it, so m_definer
 * decides which object deletes it. Linking needs m_pParent and m_children set beforehand, while
 * inheritance goes by m_parentIndex. AddInstance and RemoveInstance climb m_pParent, so an
 * instance is also listed under its ancestors.
 */
#include "object/ObjectResource.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "object/Events.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "value/Instance.h"

bool g_ObjectSpriteFlagSeen = false;

namespace {

// Parent chains come from the game data and from scripts: a walk along one never takes more
// steps than there are objects, so a chain that loops cannot hang it.
int32_t ChainLimit() { return g_ObjectArray.length + 1; }

// Bytes of the data that the records' lists may claim (each type list, event record and shape
// point takes bytes of its own in a valid file): records that share their lists cannot make
// the reader loop without end.
bool Spend(int64_t* budget, int64_t bytes)
{
    *budget -= bytes;
    // The charge stays even when it fails, so an overdrawn budget remains overdrawn. With 100
    // bytes left, ten shape points (80) pass and leave 20; two events at 12 bytes then give -4 and
    // the load stops.
    return *budget >= 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Instance lists

void ObjectInstanceList::Append(CInstance* instance)
{
    auto* node = static_cast<ObjectInstanceNode*>(QV_ALLOC(sizeof(ObjectInstanceNode), false));
    node->next = nullptr;
    node->previous = tail;
    node->instance = instance;
    if (tail != nullptr)
        tail->next = node;
    else
        head = node;
    tail = node;
    ++count;
}

bool ObjectInstanceList::Remove(const CInstance* instance)
{
    // The search is linear from the head, and RemoveInstance pays for it once in the own list and
    // again in the inclusive list of the object and its ancestors.
    for (ObjectInstanceNode* node = head; node != nullptr; node = node->next) {
        if (node->instance != instance) continue;
        if (node->previous != nullptr)
            node->previous->next = node->next;
        else
            head = node->next;
        if (node->next != nullptr)
            node->next->previous = node->previous;
        else
            tail = node->previous;
        QV_FREE(node);
        --count;
        return true;
    }
    return false;
}

void ObjectInstanceList::Clear()
{
    // The successor is read before the node is freed. Only memberships end here: the instances
    // keep their object pointers unless the caller clears them first, as Reset does.
    for (ObjectInstanceNode* node = head; node != nullptr;) {
        ObjectInstanceNode* next = node->next;
        QV_FREE(node);
        node = next;
    }
    head = tail = nullptr;
    count = 0;
}

// ---------------------------------------------------------------------------------------------
// The object

CObjectResource::CObjectResource(int32_t index) : m_index(index) {}

CObjectResource::~CObjectResource()
{
    // A collision event linked against descendants stands under several keys of its map.
    std::vector<CEvent*> own;
    // Reading m_definer needs the events to be alive, so entries borrowed from another object must
    // be dropped before that object is destroyed. ObjectTable_Free and Object_Delete both see to
    // this.
    for (const auto& entry : m_events)
        if (entry.value != nullptr && entry.value->m_definer == m_index) own.push_back(entry.value);
    std::sort(own.begin(), own.end());
    // Without removing duplicates, an event linked under several keys would be deleted more than
    // once.
    own.erase(std::unique(own.begin(), own.end()), own.end());
    for (CEvent* event : own) delete event;
    m_events.Clear();
    Reset();
    // Reset sets the point count to 0 but leaves this array allocated, so it is released
    // separately.
    QV_FREE(m_pShapePoints);
    m_pShapePoints = nullptr;
}

void CObjectResource::Reset()
{
    SetName(nullptr);
    // An instance outlives its object only as a record that names no object.
    for (ObjectInstanceNode* node = m_instances.head; node != nullptr; node = node->next) {
        CInstance* instance = node->instance;
        // The pointer is compared first because an instance in the list may name another object by
        // now; such a pointer is left alone.
        if (instance->m_pObject == this) instance->m_pObject = nullptr;
        if (instance->m_pPendingObject == this) instance->m_pPendingObject = nullptr;
    }
    m_instances.Clear();
    m_instancesWithDescendants.Clear();
    m_events.Clear();
    m_children.Clear();
    m_pParent = nullptr;
    m_flags = kObjectDefaultFlags;
    m_spriteIndex = -1;
    m_depth = 0;
    m_parentIndex = -1;
    m_maskIndex = -1;
    m_physicsEnabled = m_sensor = m_awake = m_kinematic = false;
    m_shape = m_collisionGroup = m_pointCount = 0;
    m_density = m_restitution = m_linearDamping = m_angularDamping = m_friction = 0.0f;
}

void CObjectResource::SetName(const char* name)
{
    // The old name is freed before the new text is read, so the argument must not point into this
    // object's own m_pName.
    QV_FREE(m_pName);
    m_pName = nullptr;
    if (name == nullptr || name[0] == '\0') return;
    const size_t length = std::strlen(name);
    m_pName = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(m_pName, name, length + 1);
}

bool CObjectResource::Load(DataReader& file, uint32_t recordOffset, int32_t bytecodeVersion, int64_t* budget)
{
    DataReader record = file.From(recordOffset);
    record.ReadU32();  // the name, which the table sets
    uint32_t sprite = record.ReadU32();
    // The top bit is split off only when bits 28 to 30 are clear. 0x80000005 becomes sprite 5 and
    // sets the global flag, whereas 0xFFFFFFFF has those bits set, passes through unchanged and
    // becomes -1, no sprite.
    if ((sprite & 0x70000000u) == 0) {
        if ((sprite & 0x80000000u) != 0) g_ObjectSpriteFlagSeen = true;
        sprite &= 0x7FFFFFFFu;
    }
    m_spriteIndex = static_cast<int32_t>(sprite);
    const bool visible = record.ReadU32() != 0;
    const bool solid = record.ReadU32() != 0;
    m_depth = record.ReadI32();
    const bool persistent = record.ReadU32() != 0;
    m_parentIndex = record.ReadI32();
    m_maskIndex = record.ReadI32();
    // Only the three bits that the record carries are replaced; the default OBJECT_TREE_ELIGIBLE
    // and other bits survive.
    m_flags = (m_flags & ~(OBJECT_VISIBLE | OBJECT_SOLID | OBJECT_PERSISTENT)) | (visible ? OBJECT_VISIBLE : 0u) |
              (solid ? OBJECT_SOLID : 0u) | (persistent ? OBJECT_PERSISTENT : 0u);
    // Records below version 6 have no physics block, so the members keep the values they had.
    // Reading the block for such a record would shift the event lists that follow.
    if (bytecodeVersion >= 6) {
        m_physicsEnabled = record.ReadU32() != 0;
        m_sensor = record.ReadU32() != 0;
        m_shape = record.ReadI32();
        m_density = record.ReadF32();
        m_restitution = record.ReadF32();
        m_collisionGroup = record.ReadI32();
        m_linearDamping = record.ReadF32();
        m_angularDamping = record.ReadF32();
        const uint32_t points = record.ReadU32();
        if (bytecodeVersion >= 9) {
            m_friction = record.ReadF32();
            m_awake = record.ReadU32() != 0;
            m_kinematic = record.ReadU32() != 0;
        } else {
            m_friction = 0.2f;
            m_awake = true;
            m_kinematic = false;
        }
        // A point is two floats, 8 bytes. The count is checked against the remaining data before
        // anything is allocated, which also keeps it small enough for the cast to int32_t.
        if (!record.Ok() || points > static_cast<uint64_t>(record.Remaining() / 8) || !Spend(budget, int64_t{8} * points)) return false;
        m_pointCount = static_cast<int32_t>(points);
        QV_FREE(m_pShapePoints);
        m_pShapePoints = nullptr;
        if (points > 0) {
            m_pShapePoints = static_cast<ObjectShapePoint*>(QV_ALLOC(sizeof(ObjectShapePoint) * points, false));
            for (uint32_t i = 0; i < points; ++i) {
                m_pShapePoints[i].x = record.ReadF32();
                m_pShapePoints[i].y = record.ReadF32();
            }
        }
    }

    const uint32_t types = record.ReadCount(4);
    if (!record.Ok() || !Spend(budget, int64_t{4} * types)) return false;
    for (uint32_t type = 0; type < types; ++type) {
        const uint32_t listOffset = record.ReadU32();
        if (listOffset == 0) return false;
        // List and event offsets count from the start of the whole data, not from this record,
        // hence file and not record.
        DataReader list = file.From(listOffset);
        const uint32_t count = list.ReadCount(4);
        if (!list.Ok() || !Spend(budget, int64_t{12} * count)) return false;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t eventOffset = list.ReadU32();
            if (eventOffset == 0) return false;
            DataReader header = file.Window(eventOffset, 4);
            const int32_t subType = header.ReadI32();
            if (!header.Ok()) return false;
            auto* event = new CEvent;
            // The definer is set before the event enters the map, so that if a later record fails,
            // deleting the object also frees the events read so far.
            event->m_definer = m_index;
            if (!event->Load(file, int64_t{eventOffset} + 4)) {
                delete event;
                return false;
            }
            // The type is not stored with the event: it is the position of the list in the outer
            // table. The third list (type 2) with sub-type 5 gives key 0x0000000200000005.
            const uint64_t key = Event_Key(static_cast<int32_t>(type), subType);
            // A later record of the same key takes the place of the earlier one.
            if (CEvent** earlier = m_events.Find(key)) delete *earlier;
            m_events.Insert(key, event);
        }
    }
    return record.Ok();
}

// ---------------------------------------------------------------------------------------------
// Events

CEvent* CObjectResource::GetOwnEvent(int32_t type, int32_t subType) const
{
    CEvent* event = GetEvent(type, subType);
    return event != nullptr && event->m_definer == m_index ? event : nullptr;
}

void CObjectResource::DropInheritedEvents()
{
    // Slots are walked directly, as removing entries under an iterator would upset it. A hash of 0
    // marks an empty slot.
    for (int32_t slot = 0; slot < m_events.capacity;) {
        const auto& entry = m_events.elements[slot];
        // A removal shifts the next entries back into this slot, so it is looked at again.
        if (entry.hash != 0 && entry.value != nullptr && entry.value->m_definer != m_index)
            m_events.RemoveAt(slot);
        else
            ++slot;
    }
}

void CObjectResource::InheritEvents()
{
    int32_t steps = ChainLimit();
    // Only the pointer is taken, and the event's m_definer still names the ancestor. If parent and
    // grandparent both handle a key, the parent's event is inserted first and the grandparent's is
    // then passed over.
    for (int32_t p = m_parentIndex; p >= 0 && steps-- > 0;) {
        const CObjectResource* ancestor = Object_Lookup(p);
        if (ancestor == nullptr || ancestor == this) break;
        for (const auto& entry : ancestor->m_events) {
            if (!m_events.Contains(entry.key)) m_events.Insert(entry.key, entry.value);
        }
        p = ancestor->m_parentIndex;
    }
}

namespace {

// The collision links of one object whose parent is linked already.
void LinkOne(CObjectResource* object)
{
    // Links are collected first so that the inserts below do not alter the map while it is being
    // walked.
    struct Link {
        CEvent* event;
        const CObjectResource* other;
    };
    std::vector<Link> links;
    for (const auto& entry : object->m_events) {
        if (Event_KeyType(entry.key) != EVENT_COLLISION) continue;
        const CObjectResource* other = Object_Lookup(Event_KeySubType(entry.key));
        if (other != nullptr && other->m_children.count > 0) links.push_back({entry.value, other});
    }
    std::vector<const CObjectResource*> pending;
    for (const Link& link : links) {
        pending.clear();
        for (const auto& child : link.other->m_children) pending.push_back(child.value);
        // Say the object handles collisions with 10, whose child is 11 and grandchild 12: keys 11
        // and 12 receive the event of 10. If it also has an event for 11, this walk stops there,
        // and 12 is reached through the link of 11 instead.
        while (!pending.empty()) {
            const CObjectResource* child = pending.back();
            pending.pop_back();
            const uint64_t key = Event_Key(EVENT_COLLISION, child->m_index);
            // A descendant the object handles itself keeps its own event, and so do its own.
            if (object->m_events.Contains(key)) continue;
            object->m_events.Insert(key, link.event);
            for (const auto& grandchild : child->m_children) pending.push_back(grandchild.value);
        }
    }
    // InheritEvents has already brought the parent's original events; this adds the keys that
    // linking gave the parent. The object's own links come first and therefore win.
    if (const CObjectResource* parent = object->m_pParent) {
        for (const auto& entry : parent->m_events) {
            if (Event_KeyType(entry.key) != EVENT_COLLISION || Object_Lookup(Event_KeySubType(entry.key)) == nullptr) continue;
            if (!object->m_events.Contains(entry.key)) object->m_events.Insert(entry.key, entry.value);
        }
    }
    object->m_flags |= OBJECT_COLLISIONS_LINKED;
}

}  // namespace

void CObjectResource::LinkCollisionEvents()
{
    // The chain above that is not linked yet, linked from its top down.
    std::vector<CObjectResource*> chain;
    int32_t steps = ChainLimit();
    // If a child is linked before its parent, the chain holds child then parent and is run
    // backwards. A later call on the parent finds its flag set and does nothing.
    for (CObjectResource* o = this; o != nullptr && (o->m_flags & OBJECT_COLLISIONS_LINKED) == 0 && steps-- > 0; o = o->m_pParent)
        chain.push_back(o);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) LinkOne(*it);
}

bool CObjectResource::IsDescendantOf(int32_t index) const
{
    int32_t steps = ChainLimit();
    // The walk starts at the parent, so an object is not its own descendant, and a negative index
    // never matches.
    for (int32_t p = m_parentIndex; p >= 0 && steps-- > 0;) {
        if (p == index) return true;
        const CObjectResource* ancestor = Object_Lookup(p);
        if (ancestor == nullptr) return false;
        p = ancestor->m_parentIndex;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Instances

void CObjectResource::AddInstance(CInstance* instance)
{
    m_instances.Append(instance);
    int32_t steps = ChainLimit();
    // For a grandchild, this makes one entry in its own list and three inclusive entries: its own,
    // its parent's and its grandparent's. Removal climbs the same chain, so m_pParent must not
    // change in between without the lists being corrected.
    for (CObjectResource* o = this; o != nullptr && steps-- > 0; o = o->m_pParent) o->m_instancesWithDescendants.Append(instance);
}

void CObjectResource::RemoveInstance(CInstance* instance)
{
    m_instances.Remove(instance);
    int32_t steps = ChainLimit();
    for (CObjectResource* o = this; o != nullptr && steps-- > 0; o = o->m_pParent) o->m_instancesWithDescendants.Remove(instance);
}

void CObjectResource::SetAllInTree()
{
    std::vector<CObjectResource*> pending{this};
    while (!pending.empty()) {
        CObjectResource* o = pending.back();
        pending.pop_back();
        // An object with either flag ends its branch: its children are not visited from here. The
        // flag set below also keeps an object from being expanded twice.
        if ((o->m_flags & (OBJECT_COLLISION_EVENTS | OBJECT_ALL_IN_TREE)) != 0) continue;
        o->m_flags |= OBJECT_ALL_IN_TREE;
        for (const auto& child : o->m_children) pending.push_back(child.value);
    }
}
