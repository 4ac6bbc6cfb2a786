// What the value layer asks of the object subsystem about instances: the iteration over the
// instances a target names, object lookups, the object lists an instance joins and leaves, the
// frame step's pending lists and the collision bookkeeping.
//
// Header only. The value library sits below the object subsystem, so it reaches these
// routines through g_InstanceServices, which the object subsystem fills when it starts; a
// member left null keeps the default written here.
#pragma once

#include <cstdint>

class CInstance;
class CObjectResource;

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
    float timelinePosition = 0.0f;
    float timelineSpeed = 1.0f;
};

// The frame step's lists of instances waiting for an object change and for activation; the
// with-block and the variable access by object index look at them too.
struct PendingInstanceList {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
inline PendingInstanceList g_PendingObjectChangeList;
inline PendingInstanceList g_PendingActivationList;

// The walk over the instances a target names: -1 self, -2 other, -3 all instances of the
// current room, 100000 and above the instance of that id, 0 to 99999 the instances of that
// object index (its descendant-inclusive list, then the pending lists).
class CInstanceIterator;

struct InstanceServices {
    void (*iteratorInit)(CInstanceIterator* it, int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
    CInstance* (*iteratorGet)(CInstanceIterator* it);
    bool (*objectExists)(int32_t index);
    const char* (*objectGetName)(int32_t index);
    CObjectResource* (*objectFindByIndex)(int32_t index);
    int32_t (*objectIndexOf)(const CObjectResource* object);
    bool (*objectUsesPhysics)(const CObjectResource* object);
    // CObjectResource::AddInstance and RemoveInstance: the object's own list and the
    // descendant-inclusive lists of the object and its ancestors.
    void (*objectAddInstance)(CObjectResource* object, CInstance* instance);
    void (*objectRemoveInstance)(CObjectResource* object, CInstance* instance);
    // Calls visit for every instance of the object's own list, in list order.
    void (*objectForEachInstance)(CObjectResource* object, void (*visit)(CInstance* instance, void* context), void* context);
    // CInstance::SetObjectIndex in full; null keeps the value layer's partial form.
    void (*setObjectIndex)(CInstance* instance, int32_t objectIndex, bool join);
    void (*collisionMarkMoved)(CInstance* instance);
    void (*collisionRemoveInstance)(CInstance* instance);
};
inline InstanceServices g_InstanceServices = {};

// Puts every default back (tests and shut-down).
inline void InstanceServices_Reset()
{
    g_InstanceServices = {};
    g_PendingObjectChangeList = {};
    g_PendingActivationList = {};
}

class CInstanceIterator {
public:
    // Where the walk stands; the installed routines use these as they see fit.
    CInstance* m_self = nullptr;
    CInstance* m_other = nullptr;
    void* m_cursor = nullptr;
    int32_t m_target = 0;
    int32_t m_phase = 0;
    int32_t m_position = 0;
    bool m_includeDeactivated = false;

    void Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated)
    {
        m_self = self;
        m_other = other;
        m_cursor = nullptr;
        m_target = target;
        m_phase = 0;
        m_position = 0;
        m_includeDeactivated = includeDeactivated;
        if (g_InstanceServices.iteratorInit != nullptr) g_InstanceServices.iteratorInit(this, target, self, other, includeDeactivated);
    }

    // The next instance of the walk, null at its end.
    CInstance* Get()
    {
        if (g_InstanceServices.iteratorGet != nullptr) return g_InstanceServices.iteratorGet(this);
        // not built yet: rooms and object instance lists; without them only self, other and
        // an instance id name anything, each once.
        if (m_phase++ != 0) return nullptr;
        if (m_target == -1) return m_self;
        if (m_target == -2) return m_other;
        if (m_target >= 100000) return Instance_FindById(m_target);
        return nullptr;
    }
};

inline bool Object_Exists(int32_t index)
{
    if (g_InstanceServices.objectExists != nullptr) return g_InstanceServices.objectExists(index);
    return false;  // not built yet: the object table; no object is ever loaded.
}

inline const char* Object_GetName(int32_t index)
{
    if (g_InstanceServices.objectGetName != nullptr) {
        const char* name = g_InstanceServices.objectGetName(index);
        return name != nullptr ? name : "<undefined>";
    }
    return "<undefined>";  // not built yet: the object table.
}

inline CObjectResource* Object_FindByIndex(int32_t index)
{
    if (g_InstanceServices.objectFindByIndex != nullptr) return g_InstanceServices.objectFindByIndex(index);
    return nullptr;  // not built yet: the object map.
}

inline int32_t Object_IndexOf(const CObjectResource* object)
{
    if (object != nullptr && g_InstanceServices.objectIndexOf != nullptr) return g_InstanceServices.objectIndexOf(object);
    return -1;  // not built yet: object resources.
}

inline bool Object_UsesPhysics(const CObjectResource* object)
{
    if (object != nullptr && g_InstanceServices.objectUsesPhysics != nullptr) return g_InstanceServices.objectUsesPhysics(object);
    return false;  // not built yet: object physics settings.
}

inline void Object_AddInstance(CObjectResource* object, CInstance* instance)
{
    // not built yet: object instance lists; nothing to join without them.
    if (object != nullptr && g_InstanceServices.objectAddInstance != nullptr) g_InstanceServices.objectAddInstance(object, instance);
}

inline void Object_RemoveInstance(CObjectResource* object, CInstance* instance)
{
    // not built yet: object instance lists.
    if (object != nullptr && g_InstanceServices.objectRemoveInstance != nullptr) g_InstanceServices.objectRemoveInstance(object, instance);
}

inline void Object_ForEachInstance(CObjectResource* object, void (*visit)(CInstance* instance, void* context), void* context)
{
    // not built yet: object instance lists; an object has no instances without them.
    if (object != nullptr && g_InstanceServices.objectForEachInstance != nullptr) g_InstanceServices.objectForEachInstance(object, visit, context);
}

inline void Collision_MarkMoved(CInstance* instance)
{
    // not built yet: the collision tree; nothing records moves before it exists.
    if (g_InstanceServices.collisionMarkMoved != nullptr) g_InstanceServices.collisionMarkMoved(instance);
}

inline void Collision_RemoveInstance(CInstance* instance)
{
    // not built yet: the collision tree.
    if (g_InstanceServices.collisionRemoveInstance != nullptr) g_InstanceServices.collisionRemoveInstance(instance);
}
