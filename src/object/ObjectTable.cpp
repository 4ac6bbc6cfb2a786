// The object table: objects by index in a chained map of 512 buckets (whose bucket order the
// linking pass and the name lookup follow) with an array beside it for the lookups of event
// dispatch; the "OBJT" reader; the linking pass; run-time objects and their removal.
#include <cstdio>
#include <cstring>
#include <vector>

#include "object/Collision.h"
#include "object/EventLists.h"
#include "object/Events.h"
#include "object/InstanceObject.h"
#include "object/ObjectResource.h"
#include "platform/ChainedHash.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Timing.h"
#include "value/InstanceServices.h"
#include "value/VariableIds.h"

namespace {

constexpr int32_t kTableBuckets = 512;
// ObjectTable_Link makes no parent link for an index at or above this.
constexpr int32_t kParentIndexLimit = 100000;

// The map and g_ObjectArray hold the same object pointers. Place and Object_Delete update both,
// and the objects are destroyed through the array.
ChainedHash<CObjectResource>* g_table = nullptr;
// Slots allocated, which may exceed g_ObjectArray.length; those beyond the length are not
// initialised until Reach takes them in.
int32_t g_arrayCapacity = 0;
int32_t g_internalIndex = 0;

ChainedHash<CObjectResource>& Table()
{
    if (g_table == nullptr) g_table = new ChainedHash<CObjectResource>(kTableBuckets);
    return *g_table;
}

// Makes the array long enough for the index (one more than the highest index ever used).
void Reach(int32_t length)
{
    if (length <= g_ObjectArray.length) return;
    if (length > g_arrayCapacity) {
        // Doubling keeps repeated growth cheap: a first request for 100 goes 16, 32, 64, 128. From
        // 2^29 upward the exact length is used, so the doubling cannot overflow int32_t.
        int32_t capacity = g_arrayCapacity > 0 ? g_arrayCapacity : 16;
        while (capacity < length) capacity = capacity < (1 << 29) ? capacity * 2 : length;
        MemoryManager::ReAllocRef(g_ObjectArray.objects, sizeof(CObjectResource*) * static_cast<size_t>(capacity), __FILE__, __LINE__);
        g_arrayCapacity = capacity;
    }
    // Object_Lookup checks only the range before it reads a slot, so new slots must be null to
    // mean that no object has the index.
    for (int32_t i = g_ObjectArray.length; i < length; ++i) g_ObjectArray.objects[i] = nullptr;
    g_ObjectArray.length = length;
}

void Place(CObjectResource* object)
{
    // The array has to reach the index before it is written. A pointer already in the slot would
    // be overwritten without being destroyed, so the index must be free.
    Reach(object->m_index + 1);
    g_ObjectArray.objects[object->m_index] = object;
    Table().Insert(object->m_index, object);
}

// Whether some object's parent indices lead back round to it.
bool ParentsFormACircle()
{
    const int32_t n = g_ObjectArray.length;
    std::vector<uint8_t> state(static_cast<size_t>(n), 0);  // 0 not seen, 1 on the walk now, 2 done
    std::vector<int32_t> walk;
    for (int32_t start = 0; start < n; ++start) {
        walk.clear();
        // A walk ends at a missing parent or at an object finished earlier, so shared ancestors
        // are not walked again. With parents 0 to 1, 1 to 2 and 2 to 0, the walk from 0 marks
        // three objects and meets 0 still in state 1: a circle. An object that is its own parent
        // is caught the same way.
        for (int32_t i = start; i >= 0 && i < n && Object_Lookup(i) != nullptr && state[i] != 2;) {
            if (state[i] == 1) return true;
            state[i] = 1;
            walk.push_back(i);
            i = Object_Lookup(i)->m_parentIndex;
        }
        for (int32_t i : walk) state[i] = 2;
    }
    return false;
}

// ---- the value layer's routines ----

bool ServiceExists(int32_t index) { return Object_Lookup(index) != nullptr; }
const char* ServiceName(int32_t index)
{
    const CObjectResource* object = Object_Lookup(index);
    return object != nullptr ? object->m_pName : nullptr;
}
int32_t ServiceIndexOf(const CObjectResource* object) { return object->m_index; }
bool ServiceUsesPhysics(const CObjectResource* object) { return object->m_physicsEnabled; }
void ServiceAddInstance(CObjectResource* object, CInstance* instance) { object->AddInstance(instance); }
void ServiceRemoveInstance(CObjectResource* object, CInstance* instance) { object->RemoveInstance(instance); }
void ServiceForEach(CObjectResource* object, void (*visit)(CInstance*, void*), void* context)
{
    // An object names its descendants' instances too, as the instance iterator walks them.
    for (ObjectInstanceNode* node = object->m_instancesWithDescendants.head; node != nullptr;) {
        // Taken before the visit, so the callback may remove the visited instance from the list;
        // the node after it must stay.
        ObjectInstanceNode* next = node->next;
        visit(node->instance, context);
        node = next;
    }
}

}  // namespace

void ObjectTable_InstallServices()
{
    InstanceServices& s = g_InstanceServices;
    s.iteratorInit = InstanceIterator_Init;
    s.iteratorGet = InstanceIterator_Get;
    s.iteratorAdvance = InstanceIterator_Advance;
    s.objectExists = ServiceExists;
    s.objectGetName = ServiceName;
    s.objectFindByIndex = Object_Lookup;
    s.objectIndexOf = ServiceIndexOf;
    s.objectUsesPhysics = ServiceUsesPhysics;
    s.objectAddInstance = ServiceAddInstance;
    s.objectRemoveInstance = ServiceRemoveInstance;
    s.objectForEachInstance = ServiceForEach;
    s.setObjectIndex = Instance_SetObjectIndex;
    s.changeObject = Instance_ChangeObject;
}

void ObjectTable_Init()
{
    ObjectTable_Free();
    // Called for its side effect: ObjectTable_Free left no map, and this creates an empty one.
    Table();
}

bool ObjectTable_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    // The chunk must lie inside the image, because record offsets count from the image's start.
    // The difference of the two addresses is the chunk's own offset.
    const uintptr_t from = reinterpret_cast<uintptr_t>(image), at = reinterpret_cast<uintptr_t>(body);
    if (body == nullptr || image == nullptr || at < from) return false;
    DataReader file(image, imageSize);
    DataReader chunk = file.Window(static_cast<int64_t>(at - from), size);
    const uint32_t count = chunk.ReadCount(4);
    if (!chunk.Ok()) {
        DebugConsole->Output("The object chunk's table does not fit in the chunk\n");
        return false;
    }
    const int32_t version = Code_Variable_GetBytecodeVersion();
    // One budget serves the whole chunk. Records with lists of their own cannot claim more bytes
    // than the image has, while many records pointing at one large list soon use it up.
    int64_t budget = imageSize;
    // The length is set from the count, not from the objects found. With a count of 5 and no
    // object at index 4, Object_Count is still 5 and the internal object becomes index 5.
    Reach(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = chunk.ReadU32();
        if (offset == 0) continue;  // an index without object
        // This is the record's first word, the one Load skips.
        DataReader nameWord = file.Window(offset, 4);
        const char* name = nameWord.ReadString();
        auto* object = new CObjectResource(static_cast<int32_t>(i));
        if (!nameWord.Ok() || !object->Load(file, offset, version, &budget)) {
            // Objects placed before the damaged one remain in the table until ObjectTable_Free.
            delete object;
            DebugConsole->Output("Object %u of the object chunk is damaged\n", i);
            return false;
        }
        object->SetName(name);
        Place(object);
    }
    // Checked before ObjectTable_Link, so that a circle in the data is refused before any
    // m_pParent pointer is set from it.
    if (ParentsFormACircle()) {
        DebugConsole->Output("The parents of the object chunk's objects form a circle\n");
        return false;
    }
    ObjectTable_Link();
    g_internalIndex = Object_CreateInternal();
    return true;
}

int ObjectTable_Link()
{
    std::vector<CObjectResource*> order;
    Object_ForEachInTableOrder([](CObjectResource* object, void* list) { static_cast<std::vector<CObjectResource*>*>(list)->push_back(object); },
                               &order);
    // The three passes must stay separate. Collision linking follows m_children down from other
    // objects, so the whole tree has to stand first, and it spreads inherited collision events
    // too, so inheritance must be finished for the whole table.
    for (CObjectResource* object : order) {
        const int32_t p = object->m_parentIndex;
        CObjectResource* parent = p >= 0 && p < kParentIndexLimit && p != object->m_index ? Object_Lookup(p) : nullptr;
        if (parent == nullptr) continue;
        object->m_pParent = parent;
        parent->m_children.Insert(object->m_index, object);
    }
    for (CObjectResource* object : order) object->InheritEvents();
    const int64_t start = Timing_Time();
    for (CObjectResource* object : order) object->LinkCollisionEvents();
    OutputConsole->Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Time() - start));
    return 1;
}

void ObjectTable_Free()
{
    // Inherited entries go first, so that no object looks at an event another one freed.
    for (int32_t i = 0; i < g_ObjectArray.length; ++i)
        if (CObjectResource* object = g_ObjectArray.objects[i]) object->DropInheritedEvents();
    // Empty slots are null, for which delete does nothing. The destructor also clears the object
    // pointers of instances still listed.
    for (int32_t i = 0; i < g_ObjectArray.length; ++i) delete g_ObjectArray.objects[i];
    QV_FREE(g_ObjectArray.objects);
    g_ObjectArray = ObjectTableArray{};
    g_arrayCapacity = 0;
    g_internalIndex = 0;
    delete g_table;
    g_table = nullptr;
}

// The length counts index slots, including those without an object.
void Object_LogCount() { VerboseConsole->Output("Preparing %d objects:\n", g_ObjectArray.length); }

int32_t Object_Count() { return g_ObjectArray.length; }

int32_t Object_InternalIndex() { return g_internalIndex; }

void Object_ForEachInTableOrder(void (*visit)(CObjectResource* object, void* context), void* context)
{
    if (g_table == nullptr) return;
    for (auto* node = g_table->First(); node != nullptr;) {
        // The next node is fetched first, so a visitor may take the visited object out of the
        // table.
        auto* next = g_table->Next(node);
        visit(node->value, context);
        node = next;
    }
}

int32_t Object_FindByName(const char* name)
{
    if (name == nullptr || g_table == nullptr) return -1;
    for (auto* node = g_table->First(); node != nullptr; node = g_table->Next(node)) {
        const char* own = node->value->m_pName;
        if (own != nullptr && std::strcmp(own, name) == 0) return node->key;
    }
    return -1;
}

int32_t Object_CreateInternal()
{
    // Deleting an object does not shorten the array, so a freed index is not handed out again:
    // after 7 is deleted from a table of length 8, the next object is 8.
    const int32_t index = g_ObjectArray.length;
    auto* object = new CObjectResource(index);
    char name[64];
    std::snprintf(name, sizeof name, "__KXInternalObject__%d", index);
    object->SetName(name);
    Place(object);
    return index;
}

void Object_Delete(int32_t index)
{
    CObjectResource* object = Object_Lookup(index);
    if (object == nullptr) return;
    // The instances below it leave the lists above it, whose chain ends here.
    for (ObjectInstanceNode* node = object->m_instancesWithDescendants.head; node != nullptr; node = node->next) {
        // This must come before the parent link is lost. The object's own lists need no such care,
        // as its destructor clears them.
        for (CObjectResource* o = object->m_pParent; o != nullptr; o = o->m_pParent) o->m_instancesWithDescendants.Remove(node->instance);
    }
    for (const auto& child : object->m_children) {
        // Both forms of the link are cut: AddInstance climbs the pointer, while InheritEvents and
        // IsDescendantOf follow the index.
        child.value->m_pParent = nullptr;
        child.value->m_parentIndex = -1;
    }
    if (object->m_pParent != nullptr) object->m_pParent->m_children.Delete(index);
    // No other map keeps an event this object defines.
    for (int32_t i = 0; i < g_ObjectArray.length; ++i) {
        CObjectResource* other = g_ObjectArray.objects[i];
        if (other == nullptr || other == object) continue;
        for (int32_t slot = 0; slot < other->m_events.capacity;) {
            const auto& entry = other->m_events.elements[slot];
            // The definer is read from the event itself, so this sweep has to run while the
            // object's events still exist.
            if (entry.hash != 0 && entry.value != nullptr && entry.value->m_definer == index)
                other->m_events.RemoveAt(slot);
            else
                ++slot;
        }
    }
    object->DropInheritedEvents();
    Table().Delete(index);
    // The slot is emptied before the event lists are rebuilt, so a lookup of this index during the
    // rebuild finds null.
    g_ObjectArray.objects[index] = nullptr;
    if (index == g_internalIndex) g_internalIndex = 0;
    delete object;
    // The lists and pairs named it.
    Object_BuildEventLists();
}

void Object_ClearAllInstanceLists()
{
    for (int32_t i = 0; i < g_ObjectArray.length; ++i) {
        if (CObjectResource* object = g_ObjectArray.objects[i]) {
            // Only the list nodes are freed. Unlike Reset, this leaves the instances' own object
            // pointers as they are.
            object->m_instances.Clear();
            object->m_instancesWithDescendants.Clear();
        }
    }
}
