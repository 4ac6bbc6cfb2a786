/*
 * Puts instances under objects and walks the instances that a target number stands for.
 * Instance_SetObjectIndex moves an instance between object lists at once, while
 * Instance_ChangeObject switches its settings now but leaves the lists alone and records the
 * change in PendingObjectChangeList. The iterator makes up for that delay by going through the
 * pending lists after the object's own list. Its users call InstanceIterator_Init once, then
 * alternate Get and Advance until Get returns null.
 */
#include "object/InstanceObject.h"

#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "value/DepthList.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"

namespace {

// The settings an instance takes over from its object whenever it is put under one.
void TakeOverSettings(CInstance* instance, const CObjectResource* object)
{
    // Instance_SetSolid reads m_pObject to decide whether the instance stays in the collision
    // upkeep, so both callers assign the new object before coming here.
    Instance_SetSolid(instance, (object->m_flags & OBJECT_SOLID) != 0);
    if ((object->m_flags & OBJECT_VISIBLE) != 0)
        instance->m_InstanceFlags |= INSTANCE_VISIBLE;
    else
        instance->m_InstanceFlags &= ~INSTANCE_VISIBLE;
    if ((object->m_flags & OBJECT_PERSISTENT) != 0)
        instance->m_InstanceFlags |= INSTANCE_PERSISTENT;
    else
        instance->m_InstanceFlags &= ~INSTANCE_PERSISTENT;
    instance->SetSpriteIndex(object->m_spriteIndex);
}

void BoxMoved(CInstance* instance)
{
    // The flag marks the stored box as out of date, and the call tells the collision upkeep about
    // the move. A change that affects the box needs both.
    instance->m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
    Collision_MarkMoved(instance);
}

}  // namespace

void Instance_SetSolid(CInstance* instance, bool solid)
{
    if (solid) {
        instance->m_InstanceFlags |= INSTANCE_SOLID;
        BoxMoved(instance);
        return;
    }
    instance->m_InstanceFlags &= ~INSTANCE_SOLID;
    const CObjectResource* object = instance->m_pObject;
    // A non-solid instance still has to be found by collision tests if its object has collision
    // events or asks to be kept in the tree. Without an object there is no such reason, and only
    // the global setting can keep it.
    const bool kept = object != nullptr && (object->m_flags & (OBJECT_COLLISION_EVENTS | OBJECT_ALL_IN_TREE)) != 0;
    if (!g_CollisionAllInTree && !kept) Collision_RemoveInstance(instance);
}

void Instance_SetObjectIndex(CInstance* instance, int32_t objectIndex, bool join)
{
    // Must come before m_pObject is overwritten, as that pointer is the only way here to reach the
    // old object's list.
    if (instance->m_pObject != nullptr) instance->m_pObject->RemoveInstance(instance);
    // An index of -1 is stored as 0, while the lookup below still uses the number as passed.
    instance->i_objectIndex = objectIndex == -1 ? 0 : objectIndex;
    CObjectResource* object = Object_Lookup(objectIndex);
    instance->m_pObject = object;
    // With an unknown index the instance ends up in no object's list and keeps its earlier mask,
    // depth, sprite and flags.
    if (object == nullptr) return;
    if (join) object->AddInstance(instance);
    instance->mask_index = object->m_maskIndex;
    instance->depth = static_cast<float>(object->m_depth);
    TakeOverSettings(instance, object);
    BoxMoved(instance);
}

void Instance_ChangeObject(CInstance* instance, int32_t objectIndex)
{
    PendingObjectChangeList.AddUnique(instance);
    instance->m_InstanceFlags |= INSTANCE_OBJECT_CHANGE_PENDING;
    // Only the first change records the old object: going from A to B to C before the lists are
    // updated keeps A, whose list the instance was in.
    if (instance->m_pPendingObject == nullptr) instance->m_pPendingObject = instance->m_pObject;
    instance->i_objectIndex = objectIndex;
    CObjectResource* object = Object_Lookup(objectIndex);
    instance->m_pObject = object;
    if (object == nullptr) return;
    const bool olderFormat = !Object_NewerFormat();
    instance->mask_index = object->m_maskIndex;
    // Only the older format takes the depth from the new object, and the instance then also joins
    // PendingDepthList below.
    if (olderFormat) instance->depth = static_cast<float>(object->m_depth);
    TakeOverSettings(instance, object);
    if (olderFormat) PendingDepthList.AddUnique(instance);
    // Either side is enough: an existing body must be rebuilt even if the new object has no
    // physics, and a new object with physics needs one even if there was none.
    if (instance->m_pPhysicsObject != nullptr || object->m_physicsEnabled) instance->RebuildPhysicsBody(Object_CurrentRoom());
    BoxMoved(instance);
}

// ---------------------------------------------------------------------------------------------
// The walk over a target's instances

namespace {

// From kStateObjectList onward the values follow the order of the walk. The two negative states
// stand apart and never pass into the others.
enum IteratorState : int32_t {
    kStateAll = -2,
    kStateSingle = -1,
    kStateObjectList = 0,
    kStatePendingChanges = 1,
    kStatePendingActivations = 2,
    kStateDeactivated = 3,
    kStateDone = 4,
};

ObjectInstanceNode* NodeOf(const CInstanceIterator* it) { return static_cast<ObjectInstanceNode*>(it->m_node); }

}  // namespace

void InstanceIterator_Init(CInstanceIterator* it, int32_t target, CInstance* self, CInstance* other, bool)
{
    it->m_single = nullptr;
    it->m_state = kStateSingle;
    switch (target) {
    // The special targets: -1 is self, -2 is other, -5 the global object and -3 every active
    // instance in the current room. A null self or other gives an empty walk.
    case -1: it->m_single = self; return;
    case -2: it->m_single = other; return;
    case -5: it->m_single = reinterpret_cast<CInstance*>(g_pGlobal); return;
    case -3: {
        const InstanceList* list = Object_RoomActiveInstances(Object_CurrentRoom());
        it->m_roomInstance = list != nullptr ? list->m_pFirst : nullptr;
        it->m_state = kStateAll;
        return;
    }
    default: break;
    }
    // Numbers from 100000 up are instance ids and give at most one instance; 99999 is still looked
    // up as an object.
    if (target > 99999) {
        it->m_single = Instance_FindById(target);
        return;
    }
    it->m_state = kStateObjectList;
    it->m_object = Object_Lookup(target);
    ObjectInstanceNode* node = it->m_object != nullptr ? it->m_object->m_instancesWithDescendants.head : nullptr;
    it->m_node = node;
    // An empty list goes straight to the pending changes, because an instance that has just
    // changed to this object is not in its list yet.
    if (node == nullptr || node->instance == nullptr) {
        it->m_state = kStatePendingChanges;
        it->m_pendingIndex = 0;
    }
}

CInstance* InstanceIterator_Get(CInstanceIterator* it)
{
    // Loops so that an exhausted stage leads into the next within the same call. Get does not step
    // past what it returns, so calling it twice without Advance gives the same instance.
    for (;;) {
        switch (it->m_state) {
        case kStateSingle: return it->m_single;
        case kStateAll: return it->m_roomInstance;
        case kStateObjectList: return NodeOf(it)->instance;
        case kStatePendingChanges:
        case kStatePendingActivations: {
            // Instance_ChangeObject has already stored the new index, so comparing i_objectIndex
            // finds instances whose lists lag behind.
            const PendingInstanceList& list = it->m_state == kStatePendingChanges ? PendingObjectChangeList : PendingActivationList;
            for (; it->m_pendingIndex < list.count; ++it->m_pendingIndex) {
                CInstance* instance = list.items[it->m_pendingIndex];
                // An activation change is seen here only while the instance still stands in the
                // deactivated list: one that never left its object's list was walked there.
                if (instance->i_objectIndex == it->m_target &&
                    (it->m_state == kStatePendingChanges || (instance->m_InstanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0))
                    return instance;
            }
            // Both pending lists share this index, so it returns to 0 before the second is walked.
            it->m_pendingIndex = 0;
            if (it->m_state == kStatePendingChanges) {
                it->m_state = kStatePendingActivations;
                continue;
            }
            CRoom* room = Object_CurrentRoom();
            if (!it->m_includeDeactivated || room == nullptr) {
                it->m_state = kStateDone;
                return nullptr;
            }
            it->m_state = kStateDeactivated;
            it->m_deactivated = Object_RoomFirstDeactivated(room);
            continue;
        }
        case kStateDeactivated: {
            CRoom* room = Object_CurrentRoom();
            // The cursor stops on the match, and Advance moves it on from there.
            for (; it->m_deactivated != nullptr; it->m_deactivated = Object_RoomNextDeactivated(room, it->m_deactivated)) {
                if (it->m_deactivated->i_objectIndex == it->m_target) return it->m_deactivated;
            }
            it->m_state = kStateDone;
            return nullptr;
        }
        default: return nullptr;
        }
    }
}

void InstanceIterator_Advance(CInstanceIterator* it)
{
    switch (it->m_state) {
    // Clearing the pointer ends a single-instance walk, as the next Get returns null.
    case kStateSingle: it->m_single = nullptr; break;
    case kStateAll:
        if (it->m_roomInstance != nullptr) it->m_roomInstance = it->m_roomInstance->m_pNextDepth;
        break;
    case kStateObjectList: {
        ObjectInstanceNode* next = NodeOf(it)->next;
        it->m_node = next;
        // The step into the pending stage is made here, since Get reads the node without testing
        // it for null.
        if (next == nullptr) {
            it->m_state = kStatePendingChanges;
            it->m_pendingIndex = 0;
        }
        break;
    }
    case kStatePendingChanges:
    case kStatePendingActivations: ++it->m_pendingIndex; break;
    case kStateDeactivated:
        if (it->m_deactivated != nullptr) it->m_deactivated = Object_RoomNextDeactivated(Object_CurrentRoom(), it->m_deactivated);
        break;
    default: break;
    }
}
