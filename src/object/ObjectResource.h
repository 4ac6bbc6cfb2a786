// Object resources: the templates instances are made from, with their parent chains, their
// event maps (own, inherited and linked events), their default sprite, mask, depth, flags and
// physics settings, and the lists of their live instances; the object table by object index,
// the "OBJT" reader and the linking pass that runs after it.
#pragma once

#include <cstdint>

#include "platform/HashMap.h"

class CEvent;
class CInstance;
class DataReader;

// Bits of an object's flag word.
enum ObjectFlags : uint32_t {
    OBJECT_SOLID = 0x1,
    OBJECT_VISIBLE = 0x2,
    OBJECT_PERSISTENT = 0x4,
    OBJECT_COLLISION_EVENTS = 0x8,    // takes part in collision events
    OBJECT_TREE_ELIGIBLE = 0x10,      // its instances may enter the collision tree
    OBJECT_ALL_IN_TREE = 0x20,        // all its instances stay in the collision tree
    OBJECT_COLLISIONS_LINKED = 0x40,  // descendants' collision events have been linked
};
constexpr uint32_t kObjectDefaultFlags = OBJECT_VISIBLE | OBJECT_TREE_ELIGIBLE;

// The event map's key: the event type in the high word, the sub-type's 32 bits in the low word.
inline uint64_t Event_Key(int32_t type, int32_t subType)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32 | static_cast<uint32_t>(subType);
}
inline int32_t Event_KeyType(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32)); }
inline int32_t Event_KeySubType(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key)); }

// Fibonacci hashing of the key: the high word of key x 0x9E3779B97F4A7C55, plus 1.
struct EventKeyTraits {
    static uint32_t Hash(uint64_t key) { return static_cast<uint32_t>((key * 0x9E3779B97F4A7C55ull) >> 32) + 1u; }
    static bool Equal(uint64_t a, uint64_t b) { return a == b; }
};
using EventMap = CHashMap<uint64_t, CEvent*, EventKeyTraits>;

// One membership of an instance in an object's instance list.
struct ObjectInstanceNode {
    ObjectInstanceNode* next;
    ObjectInstanceNode* previous;
    CInstance* instance;
};

// A doubly linked list of instances; nodes come from the memory manager, one per membership.
struct ObjectInstanceList {
    ObjectInstanceNode* head = nullptr;
    ObjectInstanceNode* tail = nullptr;
    int32_t count = 0;

    void Append(CInstance* instance);
    // Removes the first node that holds the instance; false when none does.
    bool Remove(const CInstance* instance);
    void Clear();
};

struct ObjectShapePoint {
    float x;
    float y;
};

class CObjectResource {
public:
    explicit CObjectResource(int32_t index);
    // Frees the events this object defines, its name, lists and shape points.
    ~CObjectResource();
    CObjectResource(const CObjectResource&) = delete;
    CObjectResource& operator=(const CObjectResource&) = delete;

    // Back to the defaults: the name freed, both instance lists emptied (their instances no
    // longer name this object), the event map emptied without destroying its events.
    void Reset();
    // A copy of the text; null or "" gives no name.
    void SetName(const char* name);
    // Reads the record at the file offset with the layout of the bytecode version; false for a
    // record that does not lie inside the data. The budget is what the lists of all records
    // may still claim, in bytes.
    bool Load(DataReader& file, uint32_t recordOffset, int32_t bytecodeVersion, int64_t* budget);

    // The event of the map (own, inherited or linked), or null.
    CEvent* GetEvent(int32_t type, int32_t subType) const
    {
        CEvent* const* event = m_events.Find(Event_Key(type, subType));
        return event != nullptr ? *event : nullptr;
    }
    bool HasEvent(int32_t type, int32_t subType) const { return m_events.Contains(Event_Key(type, subType)); }
    // The event only when this object defines it.
    CEvent* GetOwnEvent(int32_t type, int32_t subType) const;
    // Drops every entry defined by another object.
    void DropInheritedEvents();
    // Takes in, from the parent upward, every event of an ancestor whose key this object's
    // map lacks: the nearest ancestor wins and own events stay.
    void InheritEvents();
    // Once per object, the parent first: collision events against an object with children also
    // serve against its descendants, and the parent's collision events are taken in.
    void LinkCollisionEvents();
    // Whether the index names an ancestor (walking the parent indices upward).
    bool IsDescendantOf(int32_t index) const;
    // The own list and the descendant-inclusive lists of this object and every ancestor.
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    // Sets the all-in-tree flag here and below, stopping at objects that have collision events
    // or the flag already.
    void SetAllInTree();

    char* m_pName = nullptr;
    CObjectResource* m_pParent = nullptr;
    CHashMap<int32_t, CObjectResource*> m_children{4};
    EventMap m_events{8};
    ObjectShapePoint* m_pShapePoints = nullptr;
    bool m_physicsEnabled = false;
    bool m_sensor = false;
    bool m_awake = false;
    bool m_kinematic = false;
    int32_t m_shape = 0;
    int32_t m_collisionGroup = 0;
    float m_density = 0.0f;
    float m_restitution = 0.0f;
    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    float m_friction = 0.0f;
    int32_t m_pointCount = 0;
    ObjectInstanceList m_instances;                  // instances whose object is exactly this one
    ObjectInstanceList m_instancesWithDescendants;   // of this object or any descendant
    uint32_t m_flags = kObjectDefaultFlags;
    int32_t m_spriteIndex = -1;
    int32_t m_depth = 0;
    int32_t m_parentIndex = -1;
    int32_t m_maskIndex = -1;
    int32_t m_index;
};

// Set when a record's sprite word carried the marker bit 31 (the debug overlay shows it).
extern bool g_ObjectSpriteFlagSeen;

// ---- the object table ----

// The object array beside the table: the lookup every dispatched event makes.
struct ObjectTableArray {
    CObjectResource** objects = nullptr;
    int32_t length = 0;  // entries; one more than the highest index ever used
};
inline ObjectTableArray g_ObjectArray;

// The object of that index, or null.
inline CObjectResource* Object_Lookup(int32_t index)
{
    if (index < 0 || index >= g_ObjectArray.length) return nullptr;
    return g_ObjectArray.objects[index];
}

// Makes the table empty (an earlier one is destroyed first).
void ObjectTable_Init();
// The value layer's routines for instances and objects (Object_InstallHooks).
void ObjectTable_InstallServices();
// Reads the "OBJT" chunk; false for damaged data, with the reason on DebugConsole.
bool ObjectTable_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
// The linking pass: parents, inherited events, collision events against descendants; 1.
int ObjectTable_Link();
// Destroys every object and the table (count and internal index 0).
void ObjectTable_Free();

// "Preparing %d objects:\n" to VerboseConsole.
void Object_LogCount();
// One more than the highest object index used, the internal object included.
int32_t Object_Count();
// The index of the internal object made after the chunk; 0 when none.
int32_t Object_InternalIndex();
// The first object in the table's bucket order whose name is exactly the text; -1 when none.
int32_t Object_FindByName(const char* name);
// A new object at index = count, named "__KXInternalObject__" and its index; answers the index.
int32_t Object_CreateInternal();
// Takes the object out of the table and destroys it (the caller checks that it exists). Its
// instances, children and the events other objects inherited from it let go of it first.
void Object_Delete(int32_t index);
// Empties both instance lists of every object (a saved game is loaded).
void Object_ClearAllInstanceLists();
// Walks the table in its bucket order (the order name lookups and the linking pass see).
void Object_ForEachInTableOrder(void (*visit)(CObjectResource* object, void* context), void* context);
