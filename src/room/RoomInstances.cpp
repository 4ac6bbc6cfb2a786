// The live room's side of instance life: the room built from a resource room with its
// instances from the instance entries, instances added, moved between the active and the
// deactivated list, removed one by one, all at once or once per frame when flagged destroyed,
// and the per-frame advance of layers and legacy backgrounds.
#include <cstring>

#include "object/Collision.h"
#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "room/CarryList.h"
#include "room/Cameras.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectContainer.h"
#include "value/PhysicsServices.h"
#include "vm/Code.h"
#include "vm/RuntimeError.h"

namespace {

// Above this many destroyed instances the collision tree is dropped and rebuilt once instead
// of taking each instance out of it.
constexpr int32_t kTreeRebuildThreshold = 250;

// Goes by INSTANCE_IN_DEACTIVATED_LIST, which says where the instance stands, and not by
// INSTANCE_DEACTIVATED, which says where UpdateActivation is to put it.
InstanceList& ListHolding(CRoom* room, const CInstance* instance)
{
    return (instance->m_InstanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0 ? room->m_Deactivated : room->m_Active;
}

// Out of whichever list holds it. The membership flag tells the lists apart: an instance
// deactivated this step still stands in the active list until the pending lists are worked off.
void Unlink(CRoom* room, CInstance* instance)
{
    // The list is chosen while the flag still stands. Clearing the flag first would send the
    // removal of a deactivated instance to the active list.
    ListHolding(room, instance).Remove(instance);
    instance->m_InstanceFlags &= ~INSTANCE_IN_DEACTIVATED_LIST;
}

void PhysicsBody(CInstance* instance, CPhysicsWorld* world)
{
    // A room without a physics world passes null here, and its instances get no body.
    if (world != nullptr) instance->CreatePhysicsBody(world);
}

}  // namespace

// The common way in for created and added instances. The depth must be final before the call,
// because the active list is sorted by it on insertion.
void CRoom::EnterInstance(CInstance* instance, CLayer* layer)
{
    // While the collector keeps instances, the room holds each one by a root. RemoveInstance,
    // UnlinkInstance and DeleteAllInstances drop that root again.
    if (Room_CollectorKeepsInstances()) GC_AddRoot(instance);
    m_Active.InsertByDepth(instance);
    Instance_IdMap().Insert(instance->i_id, instance);
    // A caller that named a layer gets exactly that one; otherwise the choice is left to
    // Layer_AddInstance.
    if (layer != nullptr)
        Layer_AddInstanceToLayer(this, layer, instance);
    else
        Layer_AddInstance(this, instance);
    Room_InheritAllInTree(instance);
    Collision_AddInstance(instance);
}

CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex)
{
    // The new id comes from the same counter that AddInstanceRecord draws on, so live instances
    // and new records share one run of ids.
    auto* instance = new CInstance(x, y, Room_NextInstanceId(), objectIndex, true);
    PhysicsBody(instance, m_pPhysicsWorld);
    EnterInstance(instance, nullptr);
    return instance;
}

CInstance* CRoom::CreateInstanceAtDepth(float x, float y, float depth, int32_t objectIndex)
{
    auto* instance = new CInstance(x, y, Room_NextInstanceId(), objectIndex, true);
    // Written between construction and EnterInstance: set any later, the instance would already be
    // sorted into the active list by its old depth.
    instance->depth = depth;
    PhysicsBody(instance, m_pPhysicsWorld);
    EnterInstance(instance, nullptr);
    return instance;
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex)
{
    // Tested before anything is allocated or an id is drawn, so a failed call leaves no trace. An
    // unknown layer id from the instance built-ins ends here, and their caller gets null.
    if (layer == nullptr) return nullptr;
    auto* instance = new CInstance(x, y, Room_NextInstanceId(), objectIndex, true);
    // The instance takes the layer's depth, so that its place in the active list agrees with the
    // layer it is put on.
    instance->depth = static_cast<float>(Layer_Depth(layer));
    PhysicsBody(instance, m_pPhysicsWorld);
    EnterInstance(instance, layer);
    return instance;
}

// For an instance that already exists: it keeps its id and depth, and no physics body is made for
// it here.
void CRoom::AddInstance(CInstance* instance) { EnterInstance(instance, nullptr); }

// Adds an entry to the room's record list and makes no live instance. The instance comes into
// being when CreateInstancesFromRecords reads the entry, and it then carries the id returned here.
int32_t CRoom::AddInstanceRecord(float x, float y, int32_t objectIndex)
{
    // The first entry of a room without a list. The instanceList flag must go up with it, since
    // CopyFrom copies the records of a room that owns its own only where the source has this flag
    // set.
    if (m_pInstanceRecords == nullptr) {
        m_pInstanceRecords = new RoomRecordList();
        m_listsOwned = true;
        m_source.instanceList = true;
    }
    // The entries are copied into a block of the list's own as it grows.
    uint8_t* entry = m_pInstanceRecords->Append();
    const int32_t id = Room_NextInstanceId();
    // A new entry runs no code: slot 0 of the code table would be whatever code was made first.
    constexpr int32_t noCode = -1;
    // Positions are cut to whole numbers, so x 10.7 is stored as 10. The colour 0xFFFFFFFF is
    // later split into blend 0xFFFFFF and alpha 255 / 255 = 1.
    Room_WriteInstanceRecord(entry, RoomInstanceRecord{Numeric_TruncToInt32(x), Numeric_TruncToInt32(y), objectIndex, id, noCode,
                                                       1.0f, 1.0f, 1.0f, 0, 0xFFFFFFFFu, 0.0f, noCode});
    return id;
}

// Takes the instance out of the room for good. With the collector it is only detached and its
// memory left to the collector, and dropRoot false keeps it rooted; without the collector it is
// deleted, dropRoot has no effect and the caller's pointer is dead on return.
void CRoom::RemoveInstance(CInstance* instance, bool dropRoot)
{
    Layer_RemoveInstance(this, instance);
    Room_ForgetInstanceId(instance);
    if (Room_CollectorKeepsInstances()) {
        instance->Detach();
        if (dropRoot) GC_RemoveRoot(instance);
        Unlink(this, instance);
        return;
    }
    // Must come before the delete, because the list's links are stored in the instance itself.
    Unlink(this, instance);
    delete instance;
}

void CRoom::RemoveInstanceKeepObject(CInstance* instance)
{
    // What the collector's removal detaches, the object pointer kept and nothing freed: the
    // instance lives on in another room.
    Layer_RemoveInstance(this, instance);
    Room_ForgetInstanceId(instance);
    // An entry left in a pending list would have later work done on an instance that is no longer
    // in this room.
    PendingActivationList.Remove(instance);
    PendingDepthList.Remove(instance);
    PendingObjectChangeList.Remove(instance);
    Collision_RemoveInstance(instance);
    // The object's list loses the instance, but m_pObject stays set, so the instance still knows
    // its object in the next room.
    if (instance->m_pObject != nullptr) instance->m_pObject->RemoveInstance(instance);
    Unlink(this, instance);
}

// Undoes only the list membership and the root. The layer element, the id map entry and the place
// in the collision tree are left to the caller.
void CRoom::UnlinkInstance(CInstance* instance)
{
    Unlink(this, instance);
    if (Room_CollectorKeepsInstances()) GC_RemoveRoot(instance);
}

// Empties both lists whatever the instances' flags say, persistent ones included. No clean-up
// event is performed here, so a caller that wants one must run it first.
void CRoom::DeleteAllInstances()
{
    const bool collector = Room_CollectorKeepsInstances();
    for (InstanceList* list : {&m_Active, &m_Deactivated}) {
        const bool active = list == &m_Active;
        // Takes the head each time, so no next pointer has to outlive the delete. The loop ends
        // only because list->Remove below moves m_pFirst on.
        while (CInstance* instance = list->m_pFirst) {
            Layer_RemoveInstance(this, instance);
            Room_ForgetInstanceId(instance);
            if (active) {
                PendingDepthList.Remove(instance);
                PendingObjectChangeList.Remove(instance);
                PendingActivationList.Remove(instance);
            }
            list->Remove(instance);
            instance->m_InstanceFlags &= ~INSTANCE_IN_DEACTIVATED_LIST;
            if (collector) {
                instance->Detach();
                GC_RemoveRoot(instance);
            } else {
                delete instance;
            }
        }
    }
}

// Works off the instances flagged INSTANCE_DESTROYED. s_DestroyedCount, raised by the
// countDestroyed hook, tells how many to expect; when it is zero neither list is walked.
void CRoom::RemoveDestroyedInstances()
{
    // Decided once, before the loop counts s_DestroyedCount down. With 300 destroyed the count is
    // near 0 at the end, and a second test there would leave the dropped tree unbuilt. Exactly 250
    // still go one by one; 251 cause a rebuild.
    const bool rebuild = s_DestroyedCount > kTreeRebuildThreshold;
    if (rebuild) Collision_DeleteTree();
    for (InstanceList* list : {&m_Active, &m_Deactivated}) {
        // Tested between the lists and not within one: if all 3 counted instances were in the
        // active list, that list is still walked to its end and the deactivated one is skipped.
        if (s_DestroyedCount <= 0) break;
        for (CInstance* instance = list->m_pFirst; instance != nullptr;) {
            // Read first, since RemoveInstance unlinks the instance and may free it.
            CInstance* next = instance->m_pNextDepth;
            if ((instance->m_InstanceFlags & INSTANCE_DESTROYED) != 0) {
                PendingDepthList.Remove(instance);
                RemoveInstance(instance, true);
                --s_DestroyedCount;
            }
            instance = next;
        }
    }
    // Built only after both lists are done, so that no removed instance gets into the new tree.
    if (rebuild) Collision_RebuildTree(false);
    // The count may differ from the number of flagged instances found; the next pass starts from
    // zero either way.
    s_DestroyedCount = 0;
}

// Brings the lists into line with INSTANCE_DEACTIVATED, which may have been switched many times
// since the last call; only its present value counts. An instance switched off and on again in
// between is not moved at all.
void CRoom::UpdateActivation()
{
    for (CInstance* instance = m_Deactivated.m_pFirst; instance != nullptr;) {
        // Kept before the move, because entering the other list rewrites m_pNextDepth and the walk
        // would go on in the wrong list.
        CInstance* next = instance->m_pNextDepth;
        if ((instance->m_InstanceFlags & INSTANCE_DEACTIVATED) == 0) {
            m_Deactivated.Remove(instance);
            m_Active.InsertByDepth(instance);
            instance->m_InstanceFlags &= ~INSTANCE_IN_DEACTIVATED_LIST;
            if (instance->m_pObject != nullptr) instance->m_pObject->AddInstance(instance);
            // Its element goes back among the layer's active ones (the activation built-ins walk
            // a layer's elements front to back up to the first deactivated instance).
            Layer_RepositionInstanceElement(this, instance);
        }
        instance = next;
    }
    // This pass also meets the instances just activated above; their flag is clear, so they stay.
    for (CInstance* instance = m_Active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pNextDepth;
        if ((instance->m_InstanceFlags & INSTANCE_DEACTIVATED) != 0) {
            m_Active.Remove(instance);
            // Appended without regard to depth. The deactivated list is not kept sorted, and
            // InsertByDepth finds the right place again on activation.
            m_Deactivated.Append(instance);
            if (instance->m_pObject != nullptr) instance->m_pObject->RemoveInstance(instance);
            instance->m_InstanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
            // Moves the element away from the active ones, for the same front to back walk that
            // the activation above provides for.
            Layer_RepositionInstanceElement(this, instance);
        }
        instance = next;
    }
}

// Performs the clean-up event for persistent instances in the active list only, and removes none
// of them. Deactivated persistent instances get no event here.
void CRoom::RunPersistentCleanUp()
{
    for (CInstance* instance = m_Active.m_pFirst; instance != nullptr;) {
        // Taken before the event, whose code may change the instance's place in the list.
        CInstance* next = instance->m_pNextDepth;
        if ((instance->m_InstanceFlags & INSTANCE_PERSISTENT) != 0) Event_Perform(instance, instance, EVENT_CLEANUP, 0);
        instance = next;
    }
}

void CRoom::UpdateLayers()
{
    Layer_UpdateRoom(this);
}

// One step for each call with no wrapping: x 10 with hspeed 3 becomes 13, then 16, and the
// position keeps growing.
void CRoom::ScrollBackgrounds()
{
    for (CRoomBackground* b : m_pBackgrounds) {
        b->x += b->hspeed;
        b->y += b->vspeed;
    }
}

// ---------------------------------------------------------------------------------------------
// Building a live room

void CRoom::CopyFrom(const CRoom* source, bool resetFirst, bool createInstances)
{
    // Copying a room onto itself would free its caption and code text before they are read.
    if (source == nullptr || source == this) return;
    if (resetFirst) SetDefaults();
    QV_FREE(m_pCaption);
    m_pCaption = Room_CopyText(source->m_pCaption);
    m_speed = source->m_speed;
    m_width = source->m_width;
    m_height = source->m_height;
    m_persistent = source->m_persistent;
    m_colour = source->m_colour;
    m_showColour = source->m_showColour;
    QV_FREE(m_pCreationCodeText);
    m_pCreationCodeText = Room_CopyText(source->m_pCreationCodeText);
    // The code pointer is shared with the source, unlike the text above, of which each room owns a
    // copy.
    m_pCreationCode = source->m_pCreationCode;
    m_physicsWorldEnabled = source->m_physicsWorldEnabled;
    m_gravityX = source->m_gravityX;
    m_gravityY = source->m_gravityY;
    m_pixelsToMetres = source->m_pixelsToMetres;
    // Copies the values into the background objects this room already has, so both rooms must have
    // all kRoomBackgroundCount of them allocated.
    for (int i = 0; i < kRoomBackgroundCount; ++i) *m_pBackgrounds[i] = *source->m_pBackgrounds[i];
    m_viewsEnabled = source->m_viewsEnabled;
    m_clearToWindowColour = source->m_clearToWindowColour;
    m_clearDisplay = source->m_clearDisplay;
    const bool layerMode = Object_NewerFormat();
    for (int i = 0; i < kRoomViewCount; ++i) {
        CView* v = m_pViews[i];
        // The whole-struct assignment below overwrites both, so they are saved first. A view's
        // surface belongs to the live room and is never taken from the source.
        const int32_t surface = v->surface, camera = v->camera;
        *v = *source->m_pViews[i];
        v->surface = surface;
        if (layerMode) {
            // Each view gets a camera of its own, so moving it leaves the source's camera alone.
            // Where no copy is made, the view holds -1.
            const CCamera* copy = CCameraManager::CopyCamera(source->m_pViews[i]->camera);
            v->camera = copy != nullptr ? copy->GetId() : -1;
        } else {
            v->camera = camera;
        }
    }
    // The copy gets a world of the same settings, without the source's bodies.
    Physics_DestroyWorld(m_pPhysicsWorld);
    // Must be in place before the instances are created below, which get their bodies in this
    // world.
    m_pPhysicsWorld = Physics_CopyWorld(source->m_pPhysicsWorld);
    // Also needed before the instances: CreateInstancesFromRecords looks up each one's layer in
    // this room's layer data.
    Layer_CopyRoomLayers(this, source);

    // A room that owns its records takes deep copies, so later additions stay its own. Otherwise
    // it only points at the source's list, which must then outlive that use.
    if (m_recordsOwned) {
        m_hasSource = true;
        m_source = RoomSourceRecord{};
        m_source.speed = source->m_source.speed;
        m_source.instanceList = source->m_hasSource && source->m_source.instanceList;
        m_source.tileList = source->m_hasSource && source->m_source.tileList;
        RoomRecordList::Free(m_pInstanceRecords);
        RoomRecordList::Free(m_pTileRecords);
        m_pInstanceRecords = m_source.instanceList ? RoomRecordList::CopyOf(source->m_pInstanceRecords) : nullptr;
        m_pTileRecords = m_source.tileList ? RoomRecordList::CopyOf(source->m_pTileRecords) : nullptr;
        m_tileCount = m_pTileRecords != nullptr ? static_cast<int32_t>(m_pTileRecords->count) : 0;
    } else {
        m_hasSource = source->m_hasSource;
        m_source = source->m_source;
        m_pInstanceRecords = source->m_pInstanceRecords;
    }

    // Records are turned into instances and tiles when asked. Failing that, a room that does not
    // own its records copies the source's built tiles, edits included.
    if (createInstances && source->m_hasSource) {
        CreateInstancesFromRecords(source);
    } else if (!m_recordsOwned && source->m_tileCount > 0 && source->m_pTiles != nullptr) {
        FreeTiles();
        m_pTiles = static_cast<CLegacyTile*>(QV_ALLOC(sizeof(CLegacyTile) * static_cast<size_t>(source->m_tileCount), false));
        for (int32_t i = 0; i < source->m_tileCount; ++i) m_pTiles[i] = source->m_pTiles[i];
        m_tileCount = m_tileCapacity = source->m_tileCount;
    }

    // The source's live instances are copied as they stand; the deactivated ones stay out of
    // their objects' lists.
    auto copyList = [this](const InstanceList& list, bool active) {
        for (const CInstance* from = list.m_pFirst; from != nullptr; from = from->m_pNextDepth) {
            // The copy keeps the source's id and draws no new one, so ids held elsewhere stay
            // meaningful.
            auto* copy = new CInstance(from->x, from->y, from->i_id, from->i_objectIndex, false);
            copy->CopyFrom(from, active);
            if (Room_CollectorKeepsInstances()) GC_AddRoot(copy);
            if (active) {
                m_Active.InsertByDepth(copy);
            } else {
                m_Deactivated.Append(copy);
                copy->m_InstanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
            }
            Instance_IdMap().Insert(copy->i_id, copy);
        }
    };
    copyList(source->m_Active, true);
    copyList(source->m_Deactivated, false);
}

// Builds this room's instances and legacy tiles from the source's records. CopyFrom calls it after
// the layers and the physics world are in place, and both are used here.
void CRoom::CreateInstancesFromRecords(const CRoom* source)
{
    const RoomRecordList* tiles = source->m_source.tileList ? source->m_pTileRecords : nullptr;
    m_tileCount = tiles != nullptr ? static_cast<int32_t>(tiles->count) : 0;
    const RoomRecordList* records = source->m_pInstanceRecords;
    FreeCreatedIds();
    if (records != nullptr && records->count > 0) {
        // Sized for every record, while m_createdIdCount counts only the instances made: 5 records
        // with 1 skipped leave 4 ids and one unused slot.
        m_pCreatedIds = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(records->count), false));
        for (int64_t k = 0; k < records->count; ++k) {
            const RoomInstanceRecord r = Room_ReadInstanceRecord(records->records[k]);
            // A negative object index makes nothing. An id in the carry list belongs to an
            // instance that is being carried over, and creating it again would give two instances
            // one id.
            if (r.objectIndex < 0 || PersistentCarryList.FindById(r.id) != nullptr) continue;
            auto* instance = new CInstance(static_cast<float>(r.x), static_cast<float>(r.y), r.id, r.objectIndex, true);
            instance->m_pCreationCode = Code_Get(r.creationCode);
            instance->m_pPreCreateCode = Code_Get(r.preCreateCode);
            instance->SetImageXScale(r.xscale);
            instance->SetImageYScale(r.yscale);
            instance->image_speed = r.imageSpeed;
            instance->image_index = static_cast<float>(r.imageIndex);
            // The colour word holds the blend in its low 24 bits and the alpha in its top byte:
            // 0x80FFFFFF gives blend 0xFFFFFF and alpha 128 / 255, about 0.5.
            instance->image_blend = r.colour & 0xFFFFFFu;
            instance->image_alpha = static_cast<float>(r.colour >> 24) / 255.0f;
            instance->UpdateDrawnPlain();
            instance->SetImageAngle(r.angle);
            g_VMRunningCode.index = r.objectIndex;
            // Made only now, when the scales and the angle already hold the record's values.
            PhysicsBody(instance, m_pPhysicsWorld);
            // On the layer this room's layer data lists for its id.
            instance->m_layerID = Layer_GetIdOfInstance(this, instance->i_id);
            // From here the steps are those of EnterInstance in another order and without
            // Room_InheritAllInTree. A change to how instances enter a room has to be considered
            // in both places.
            Layer_AddInstance(this, instance);
            if (Room_CollectorKeepsInstances()) GC_AddRoot(instance);
            m_Active.InsertByDepth(instance);
            Instance_IdMap().Insert(instance->i_id, instance);
            Collision_AddInstance(instance);
            m_pCreatedIds[m_createdIdCount++] = instance->i_id;
        }
    }
    if (tiles != nullptr && tiles->count > 0) {
        FreeTiles();
        // Set again after FreeTiles, together with the capacity: the new array is exactly full.
        m_tileCount = m_tileCapacity = static_cast<int32_t>(tiles->count);
        m_pTiles = static_cast<CLegacyTile*>(QV_ALLOC(sizeof(CLegacyTile) * static_cast<size_t>(m_tileCount), false));
        for (int32_t k = 0; k < m_tileCount; ++k) {
            const uint8_t* e = tiles->records[k];
            // Reads a 32-bit word at a byte offset. The last one read is at 44, so a tile record
            // must hold at least 48 bytes.
            auto word = [e](int at) { return static_cast<int32_t>(DataReader::Load32(e + at)); };
            auto real = [e](int at) {
                const uint32_t bits = DataReader::Load32(e + at);
                float f;
                // Takes the bits over unchanged: 0x3F800000 becomes 1.0, where a numeric cast
                // would give 1065353216.
                std::memcpy(&f, &bits, 4);
                return f;
            };
            CLegacyTile& t = m_pTiles[k];
            // The array is raw memory, so each tile is given its default values before the fields
            // are filled.
            t = CLegacyTile{};
            t.x = static_cast<float>(word(0));
            t.y = static_cast<float>(word(4));
            t.background = word(8);
            t.left = word(12);
            t.top = word(16);
            t.width = word(20);
            t.height = word(24);
            t.depth = static_cast<float>(word(28));
            t.id = word(32);
            t.xscale = real(36);
            t.yscale = real(40);
            // Made unsigned so that the shift below brings in zeros. As a signed value, 0xFF000000
            // shifted by 24 would give -1 and not 255.
            const uint32_t colour = static_cast<uint32_t>(word(44));
            t.blend = static_cast<int32_t>(colour & 0xFFFFFFu);
            t.alpha = static_cast<float>(colour >> 24) / 255.0f;
            // No visibility is read from the record; each tile starts out shown.
            t.visible = true;
        }
    }
}
