#include "value/Instance.h"

#include <algorithm>
#include <cmath>

#include "value/PhysicsServices.h"
#include "value/BuiltinVariable.h"
#include "value/SpriteServices.h"
#include "value/GC.h"
#include "value/ObjectSlotTable.h"
#include "value/ScriptRef.h"
#include "value/ValueHooks.h"
#include "value/VariableIds.h"

int64_t g_InstanceCreationSerial = 0;
ChainedHash<CInstance>* g_pInstanceIdMap = nullptr;
uint64_t g_InstanceIdMapChanges = 0;

namespace {
constexpr uint32_t kInfoFlagScriptObjects = 0x8000;
constexpr int32_t kInstanceIdBuckets = 512;
// Ids are looked up for every variable reached through one: the map keeps its chains this short.
constexpr int32_t kInstanceIdsPerBucket = 1;

KXObjectBase* g_pInstancePrototype = nullptr;

// Every built-in variable that is not one of the runtime's global names becomes an
// enumerable accessor property of the instance.
void AddBuiltinAccessors(CInstance* instance)
{
    for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) {
        const BuiltinVariable& variable = g_BuiltinVariables[i];
        if (variable.name == nullptr || g_ValueHooks.isBuiltinVariableName(variable.name)) continue;
        KXObjectBase* accessor = g_ValueHooks.createNativeAccessor(variable.getter, variable.setter);
        if (accessor != nullptr) instance->AddObject(variable.name, accessor, RVF_ENUMERABLE);
    }
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction, marking, detaching

CInstance::CInstance(float px, float py, int32_t id, int32_t objectIndex, bool join)
    : KXObjectBase(Code_Variable_InstanceCount(), VALUE_UNSET), m_CreationSerial(g_InstanceCreationSerial)
{
    std::fill(std::begin(alarm), std::end(alarm), -1);
    for (CInstanceLink& link : m_links) link = CInstanceLink{&link, &link, nullptr};
    x = xstart = xprevious = px;
    y = ystart = yprevious = py;
    i_id = id;
    SetObjectIndex(objectIndex, join);
    Register();
    m_kind = OBJECT_KIND_INSTANCE;
    m_prototype = Instance_GetPrototype();
    GC_WriteBarrier(this, m_prototype);
    if ((Code_Variable_HeaderInfoFlags() & kInfoFlagScriptObjects) != 0) AddBuiltinAccessors(this);
}

CInstance::~CInstance()
{
    ReleaseLinks();
    m_pKeptObject = nullptr;
    if (m_slot >= 0) {
        // Deleted outside the collector: the collector's records must not keep it.
        GC_ForgetObject(this);
        ObjectSlotTable_Release(m_slot);
        m_slot = -1;
    }
}

bool CInstance::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    GC_MarkObject(m_pKeptObject, false);
    return true;
}

void CInstance::Free(bool keepSmallMap)
{
    KXObjectBase::Free(keepSmallMap);
    delete this;
}

void CInstance::FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor)
{
    KXObjectBase::FreeWithVisitor(keepSmallMap, visitor);
    delete this;
}

void CInstance::ClearWeakRefs()
{
    ReleaseLinks();
    KXObjectBase::ClearWeakRefs();
}

// Runs once, on the main thread: slot 8 does it before the collector hands the instance to its
// freeing thread, where the destructor then finds nothing left to do.
void CInstance::ReleaseLinks()
{
    if (m_detached) return;
    m_detached = true;
    FreePhysicsObject();
    Run_ForgetInstance(this);
    Collision_RemoveInstance(this);
    Object_RemoveInstance(m_pPendingObject, this);
    Object_RemoveInstance(m_pObject, this);
    Skeleton_Free(m_pSkeletonAnimation);
    m_pSkeletonAnimation = nullptr;
    delete m_pPathAndTimeline;
    m_pPathAndTimeline = nullptr;
    if (g_pInstanceIdMap != nullptr) {
        // Ids may repeat in the map: only this instance's own node goes.
        for (auto* node = g_pInstanceIdMap->BucketOf(i_id).first; node != nullptr; node = node->next) {
            if (node->value == this) {
                g_pInstanceIdMap->DeleteNode(node);
                break;
            }
        }
    }
}

void CInstance::FreePhysicsObject()
{
    if (m_pPhysicsObject == nullptr) return;
    Physics_DestroyObject(m_pPhysicsObject);
    m_pPhysicsObject = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Operations of the object subsystem

void CInstance::SetObjectIndex(int32_t objectIndex, bool join)
{
    if (g_InstanceServices.setObjectIndex != nullptr) {
        g_InstanceServices.setObjectIndex(this, objectIndex, join);
        return;
    }
    // Without the object table (the value layer's own tests) the instance only changes lists;
    // the object table's routine takes over the object's sprite, mask, flags and depth.
    Object_RemoveInstance(m_pObject, this);
    i_objectIndex = objectIndex == -1 ? 0 : objectIndex;
    m_pObject = Object_FindByIndex(i_objectIndex);
    if (m_pObject != nullptr && join) Object_AddInstance(m_pObject, this);
    m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
    Collision_MarkMoved(this);
}

void CInstance::ChangeObject(int32_t objectIndex)
{
    if (g_InstanceServices.changeObject != nullptr) {
        g_InstanceServices.changeObject(this, objectIndex);
        return;
    }
    // Without the object table nothing is taken over from the new object; the move between the
    // objects' lists waits for the frame step, as it does in full.
    PendingObjectChangeList.AddUnique(this);
    m_InstanceFlags |= INSTANCE_OBJECT_CHANGE_PENDING;
    if (m_pPendingObject == nullptr) m_pPendingObject = m_pObject;
    i_objectIndex = objectIndex;
    m_pObject = Object_FindByIndex(objectIndex);
}

// ---------------------------------------------------------------------------------------------
// Shared prototype and the instance-id map

KXObjectBase* Instance_GetPrototype()
{
    if (g_pInstancePrototype == nullptr) {
        g_pInstancePrototype = Method_Create();
        g_pInstancePrototype->m_class = "[[Instance]]";
    }
    ScriptRef_KeepShared(g_pInstancePrototype);
    return g_pInstancePrototype;
}

void Instance_ForgetShared() { g_pInstancePrototype = nullptr; }

ChainedHash<CInstance>& Instance_IdMap()
{
    if (g_pInstanceIdMap == nullptr) {
        auto* map = new ChainedHash<CInstance>(kInstanceIdBuckets);
        map->changes = &g_InstanceIdMapChanges;
        map->growAt = kInstanceIdsPerBucket;
        ++g_InstanceIdMapChanges;
        g_pInstanceIdMap = map;
    }
    return *g_pInstanceIdMap;
}

CInstance* Instance_FindById(int32_t id)
{
    if (id < 0 || g_pInstanceIdMap == nullptr) return nullptr;
    return g_pInstanceIdMap->Find(id);
}

void Instance_DeleteAll()
{
    if (g_pInstanceIdMap == nullptr) return;
    ChainedHash<CInstance>& map = *g_pInstanceIdMap;
    for (int32_t b = 0; b < map.BucketCount(); ++b) {
        while (auto* node = map.buckets[b].first) {
            CInstance* instance = node->value;
            map.Unlink(node);
            delete instance;
            QV_FREE(node);
        }
    }
    map.Clear(0);
}

