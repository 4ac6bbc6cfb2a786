// What the value layer asks of the object subsystem about instances: the walk over the
// instances a target names, object lookups, the object lists an instance joins and leaves,
// object changes, the frame step's pending lists and the collision bookkeeping.
//
// The value library sits below the object subsystem, so it reaches these
// routines through g_InstanceServices, which the object subsystem fills when it starts; a
// member left null keeps the default written here.
// The table lives in its .cpp, which registers each slot with the hook list.
#pragma once

#include <cstdint>

#include "platform/MemoryManager.h"

class CInstance;
class CObjectResource;
class KXObjectBase;

// The instance with that id, or null (the instance-id map of the value layer).
CInstance* Instance_FindById(int32_t id);

// The path and timeline state of an instance, made on its first use.
struct CPathAndTimeline {
    int32_t pathIndex = -1;
    float pathPosition = 0.0f;
    float pathPositionPrevious = 0.0f;
    float pathSpeed = 0.0f;
    float pathScale = 0.0f;
    float pathOrientation = 0.0f;
    int32_t pathEndAction = 0;
    float pathStartX = 0.0f;
    float pathStartY = 0.0f;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0.0f;
    float timelinePosition = 0.0f;
    float timelineSpeed = 1.0f;
};

// A growable array of instances: the frame step's lists of instances waiting for an object
// change, an activation change or a depth change; the with-block, the variable access by
// object index and the instance walk look at them too.
struct PendingInstanceList {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    int32_t IndexOf(const CInstance* instance) const
    {
        for (int32_t i = 0; i < count; ++i)
            if (items[i] == instance) return i;
        return -1;
    }
    // The instance's index, appended when it is not there yet (the capacity doubles when full).
    int32_t AddUnique(CInstance* instance)
    {
        const int32_t at = IndexOf(instance);
        if (at >= 0) return at;
        if (count == capacity) {
            const int32_t grown = capacity > 0 ? capacity * 2 : 16;
            MemoryManager::ReAllocRef(items, sizeof(CInstance*) * static_cast<size_t>(grown), __FILE__, __LINE__);
            capacity = grown;
        }
        items[count] = instance;
        return count++;
    }
    // Takes every entry of the instance out, keeping the order of the others.
    void Remove(const CInstance* instance)
    {
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i)
            if (items[i] != instance) items[kept++] = items[i];
        count = kept;
    }
    void Free()
    {
        QV_FREE(items);
        items = nullptr;
        count = capacity = 0;
    }
};
inline PendingInstanceList PendingObjectChangeList;
inline PendingInstanceList PendingActivationList;
inline PendingInstanceList PendingDepthList;

// The walk over the instances a target names: -1 self, -2 other, -3 all instances of the
// current room, -5 the global object, 100000 and above the instance of that id, any other
// value the instances of that object and its descendants, then the matching entries of the
// pending lists and, when asked, of the room's deactivated list. Callers loop
// Init; {i = Get(); stop at null; work on i; Advance()}, or take Next(), which moves on before
// it hands the instance out. Destroyed instances are not skipped.
class CInstanceIterator;

struct InstanceServices {
    // CInstanceIterator::Init, Get and Advance in full.
    void (*iteratorInit)(CInstanceIterator* it, int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
    CInstance* (*iteratorGet)(CInstanceIterator* it);
    void (*iteratorAdvance)(CInstanceIterator* it);
    bool (*objectExists)(int32_t index);
    const char* (*objectGetName)(int32_t index);
    CObjectResource* (*objectFindByIndex)(int32_t index);
    int32_t (*objectIndexOf)(const CObjectResource* object);
    bool (*objectUsesPhysics)(const CObjectResource* object);
    // CObjectResource::AddInstance and RemoveInstance: the object's own list and the
    // descendant-inclusive lists of the object and its ancestors.
    void (*objectAddInstance)(CObjectResource* object, CInstance* instance);
    void (*objectRemoveInstance)(CObjectResource* object, CInstance* instance);
    // Calls visit for every instance of the object's descendant-inclusive list, in list order.
    void (*objectForEachInstance)(CObjectResource* object, void (*visit)(CInstance* instance, void* context), void* context);
    // CInstance::SetObjectIndex and CInstance::ChangeObject in full; null keeps the value
    // layer's partial forms.
    void (*setObjectIndex)(CInstance* instance, int32_t objectIndex, bool join);
    void (*changeObject)(CInstance* instance, int32_t objectIndex);
    void (*collisionMarkMoved)(CInstance* instance);
    void (*collisionRemoveInstance)(CInstance* instance);
    // Run_ForgetInstance: the instance leaves the main loop's per-frame lists; null leaves the
    // pending lists only.
    void (*forgetInstance)(CInstance* instance);
};
extern InstanceServices g_InstanceServices;

// Puts every default back and empties the pending lists (tests and shut-down).
inline void InstanceServices_Reset()
{
    g_InstanceServices = {};
    PendingObjectChangeList.Free();
    PendingActivationList.Free();
    PendingDepthList.Free();
}

// The global object (value/ObjectBase.h), as target -5 names it.
extern KXObjectBase* g_pGlobal;

class CInstanceIterator {
public:
    // Where the walk stands; the installed routines use these as they see fit.
    void* m_node = nullptr;                  // node of the object's descendant-inclusive list
    CInstance* m_roomInstance = nullptr;     // target -3: the room's active list
    CInstance* m_deactivated = nullptr;      // the room's deactivated list
    CObjectResource* m_object = nullptr;     // the target object, or null
    CInstance* m_single = nullptr;           // self, other, global and instance-id targets
    int32_t m_target = 0;
    // -2 all, -1 single, 0 object list, 1 pending object changes, 2 pending activations,
    // 3 deactivated instances; anything else: the walk is over.
    int32_t m_state = -1;
    int32_t m_pendingIndex = 0;
    bool m_includeDeactivated = false;

    void Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated)
    {
        m_node = nullptr;
        m_roomInstance = m_deactivated = nullptr;
        m_object = nullptr;
        m_target = target;
        m_pendingIndex = 0;
        m_includeDeactivated = includeDeactivated;
        if (g_InstanceServices.iteratorInit != nullptr) {
            g_InstanceServices.iteratorInit(this, target, self, other, includeDeactivated);
            return;
        }
        // The value layer on its own (its tests): without rooms and object instance lists only
        // self, other, the global object and an instance id name anything.
        m_state = -1;
        m_single = target == -1   ? self
                   : target == -2 ? other
                   : target == -5 ? reinterpret_cast<CInstance*>(g_pGlobal)
                   : target >= 100000 ? Instance_FindById(target)
                                      : nullptr;
    }

    // The instance the walk stands at, null at its end.
    CInstance* Get()
    {
        if (g_InstanceServices.iteratorGet != nullptr) return g_InstanceServices.iteratorGet(this);
        return m_state == -1 ? m_single : nullptr;
    }

    void Advance()
    {
        if (g_InstanceServices.iteratorAdvance != nullptr) {
            g_InstanceServices.iteratorAdvance(this);
            return;
        }
        m_single = nullptr;
    }

    // The instance the walk stands at, after moving past it: work on it may end it.
    CInstance* Next()
    {
        CInstance* instance = Get();
        if (instance != nullptr) Advance();
        return instance;
    }
};

inline bool Object_Exists(int32_t index)
{
    if (g_InstanceServices.objectExists != nullptr) return g_InstanceServices.objectExists(index);
    return false;  // without the object table no object is loaded
}

inline const char* Object_GetName(int32_t index)
{
    if (g_InstanceServices.objectGetName != nullptr) {
        const char* name = g_InstanceServices.objectGetName(index);
        return name != nullptr ? name : "<undefined>";
    }
    return "<undefined>";
}

inline CObjectResource* Object_FindByIndex(int32_t index)
{
    if (g_InstanceServices.objectFindByIndex != nullptr) return g_InstanceServices.objectFindByIndex(index);
    return nullptr;
}

inline int32_t Object_IndexOf(const CObjectResource* object)
{
    if (object != nullptr && g_InstanceServices.objectIndexOf != nullptr) return g_InstanceServices.objectIndexOf(object);
    return -1;
}

inline bool Object_UsesPhysics(const CObjectResource* object)
{
    if (object != nullptr && g_InstanceServices.objectUsesPhysics != nullptr) return g_InstanceServices.objectUsesPhysics(object);
    return false;
}

inline void Object_AddInstance(CObjectResource* object, CInstance* instance)
{
    // Without object instance lists there is nothing to join.
    if (object != nullptr && g_InstanceServices.objectAddInstance != nullptr) g_InstanceServices.objectAddInstance(object, instance);
}

inline void Object_RemoveInstance(CObjectResource* object, CInstance* instance)
{
    if (object != nullptr && g_InstanceServices.objectRemoveInstance != nullptr) g_InstanceServices.objectRemoveInstance(object, instance);
}

inline void Object_ForEachInstance(CObjectResource* object, void (*visit)(CInstance* instance, void* context), void* context)
{
    // Without object instance lists an object has no instances.
    if (object != nullptr && g_InstanceServices.objectForEachInstance != nullptr) g_InstanceServices.objectForEachInstance(object, visit, context);
}

inline void Collision_MarkMoved(CInstance* instance)
{
    // Without the collision tree nothing records moves.
    if (g_InstanceServices.collisionMarkMoved != nullptr) g_InstanceServices.collisionMarkMoved(instance);
}

inline void Collision_RemoveInstance(CInstance* instance)
{
    if (g_InstanceServices.collisionRemoveInstance != nullptr) g_InstanceServices.collisionRemoveInstance(instance);
}

inline void Run_ForgetInstance(CInstance* instance)
{
    if (g_InstanceServices.forgetInstance != nullptr) {
        g_InstanceServices.forgetInstance(instance);
        return;
    }
    // Without the main loop's lists only the pending lists are left.
    PendingActivationList.Remove(instance);
    PendingDepthList.Remove(instance);
    PendingObjectChangeList.Remove(instance);
}
