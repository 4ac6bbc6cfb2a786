// The layer container: pooled records, ids, the depth order of a room's layers, the order of a
// layer's elements, lookups and removal.
#include "room/Layers.h"

#include <strings.h>

#include <cstring>

#include "object/CollisionCommands.h"
#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "room/LayerScripts.h"
#include "room/Room.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "value/Instance.h"

// Ids for new layers are taken above both this and LayerIdHighestLoaded; see NewLayer.
int32_t LayerIdLast = 0;
int32_t LayerIdHighestLoaded = 0;
int32_t LayerElementIdNext = 0;
uint32_t TilemapGlobalMask = kTileDefaultMask;
bool LayerForceDepth = false;
int32_t LayerForcedDepth = 0;

namespace {

// ---------------------------------------------------------------------------------------------
// Pools: a free list per kind, refilled by a count that doubles, so that creating and
// destroying elements during play does not allocate.

struct Pool {
    // Untyped because layers and elements chain through their own next fields; the pool's index
    // tells which cast is right. count is the number of free records, refill the size of the next
    // batch, and allocated the total made, which does not fall when records are taken or returned.
    void* head = nullptr;
    int32_t count = 0;
    int32_t refill = 0;
    int32_t allocated = 0;
};

// Index 0: layers; 1-8 the element kinds.
Pool g_pools[kLayerElementKinds];
// The position is the kind: entry 0 makes 32 layers at first, entry 7 makes 1024 records of
// element kind 7.
constexpr int32_t kInitialFill[kLayerElementKinds] = {32, 32, 256, 32, 64, 32, 32, 1024, 32};

// Makes the concrete class for the kind and stamps the type, on which DeleteElement, ResetElement
// and the choice of pool all rely. An unknown type gives null.
CLayerElement* NewElement(int32_t type)
{
    CLayerElement* e = nullptr;
    switch (type) {
    case LAYER_ELEMENT_BACKGROUND: e = new CLayerBackgroundElement(); break;
    case LAYER_ELEMENT_INSTANCE: e = new CLayerInstanceElement(); break;
    case LAYER_ELEMENT_OLD_TILEMAP: e = new CLayerOldTilemapElement(); break;
    case LAYER_ELEMENT_SPRITE: e = new CLayerSpriteElement(); break;
    case LAYER_ELEMENT_TILEMAP: e = new CLayerTilemapElement(); break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM: e = new CLayerParticleElement(); break;
    case LAYER_ELEMENT_TILE: e = new CLayerTileElement(); break;
    case LAYER_ELEMENT_SEQUENCE: e = new CLayerSequenceElement(); break;
    default: return nullptr;
    }
    e->type = type;
    return e;
}

// Casts back to the class NewElement made, so that the delete matches the object's real type.
void DeleteElement(CLayerElement* e)
{
    switch (e->type) {
    case LAYER_ELEMENT_BACKGROUND: delete static_cast<CLayerBackgroundElement*>(e); break;
    case LAYER_ELEMENT_INSTANCE: delete static_cast<CLayerInstanceElement*>(e); break;
    case LAYER_ELEMENT_OLD_TILEMAP: delete static_cast<CLayerOldTilemapElement*>(e); break;
    case LAYER_ELEMENT_SPRITE: delete static_cast<CLayerSpriteElement*>(e); break;
    case LAYER_ELEMENT_TILEMAP: delete static_cast<CLayerTilemapElement*>(e); break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM: delete static_cast<CLayerParticleElement*>(e); break;
    case LAYER_ELEMENT_TILE: delete static_cast<CLayerTileElement*>(e); break;
    case LAYER_ELEMENT_SEQUENCE: delete static_cast<CLayerSequenceElement*>(e); break;
    default: delete e; break;
    }
}

// Overwrites the whole object, its links, id and type included, and frees nothing it points to.
// ResetElement puts the type back.
template <typename T>
void ResetAs(CLayerElement* e)
{
    *static_cast<T*>(e) = T{};
}

// The element back to its kind's fresh values (what it owns is freed before).
void ResetElement(CLayerElement* e)
{
    // Saved because the reset below overwrites it; Layer_FreeElement still needs it afterwards to
    // find the right pool.
    const int32_t type = e->type;
    switch (type) {
    case LAYER_ELEMENT_BACKGROUND: ResetAs<CLayerBackgroundElement>(e); break;
    case LAYER_ELEMENT_INSTANCE: ResetAs<CLayerInstanceElement>(e); break;
    case LAYER_ELEMENT_OLD_TILEMAP: ResetAs<CLayerOldTilemapElement>(e); break;
    case LAYER_ELEMENT_SPRITE: ResetAs<CLayerSpriteElement>(e); break;
    case LAYER_ELEMENT_TILEMAP: ResetAs<CLayerTilemapElement>(e); break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM: ResetAs<CLayerParticleElement>(e); break;
    case LAYER_ELEMENT_TILE: {
        const bool visible = static_cast<CLayerTileElement*>(e)->visible;
        ResetAs<CLayerTileElement>(e);
        static_cast<CLayerTileElement*>(e)->visible = visible;  // whoever fills a tile sets it
        break;
    }
    case LAYER_ELEMENT_SEQUENCE: ResetAs<CLayerSequenceElement>(e); break;
    default: break;
    }
    e->type = type;
}

void ResetLayer(CLayer* layer)
{
    // Writes over the slots without releasing them, and likewise over the name, proxy and list
    // pointers below. A used layer must have given these up first, which LayerPool_Free sees to.
    for (RValue& script : layer->scripts) RValue_InitReal(&script, -1.0);
    layer->id = -1;
    layer->depth = 0;
    layer->x = layer->y = layer->hspeed = layer->vspeed = 0.0f;
    layer->visible = true;
    layer->beingDestroyed = false;
    layer->dynamic = false;
    layer->name = nullptr;
    layer->nameOwned = false;
    layer->shader = -1;
    layer->first = layer->last = nullptr;
    layer->elementCount = 0;
    layer->next = layer->previous = nullptr;
    layer->proxy = nullptr;
}

void Refill(int32_t kind)
{
    Pool& pool = g_pools[kind];
    // A pool whose batch size is zero starts again from its kind's initial size.
    if (pool.refill <= 0) pool.refill = kInitialFill[kind];
    for (int32_t k = 0; k < pool.refill; ++k) {
        if (kind == 0) {
            auto* layer = new CLayer();
            ResetLayer(layer);
            layer->next = static_cast<CLayer*>(pool.head);
            pool.head = layer;
        } else {
            // Elements are not reset here, as Layer_AllocElement resets each one when it is taken.
            CLayerElement* e = NewElement(kind);
            e->next = static_cast<CLayerElement*>(pool.head);
            pool.head = e;
        }
    }
    pool.count += pool.refill;
    pool.allocated += pool.refill;
}

bool g_poolsFilled = false;

void FillPools()
{
    for (int32_t kind = 0; kind < kLayerElementKinds; ++kind) {
        g_pools[kind].refill = kInitialFill[kind];
        Refill(kind);
    }
    g_poolsFilled = true;
}

void* TakeFrom(int32_t kind)
{
    if (!g_poolsFilled) FillPools();
    Pool& pool = g_pools[kind];
    if (pool.head == nullptr) {
        // The batch doubles after each refill during use. Layers start with 32; taking a 33rd with
        // none returned adds 32 more (64 in all) and sets the next batch to 64, so the 65th brings
        // the total to 128.
        Refill(kind);
        pool.refill *= 2;
    }
    void* record = pool.head;
    // The cast must match the kind, since the link to the next free record is a member of a
    // different class in each case.
    if (kind == 0) {
        auto* layer = static_cast<CLayer*>(record);
        pool.head = layer->next;
        layer->next = nullptr;
    } else {
        auto* e = static_cast<CLayerElement*>(record);
        pool.head = e->next;
        e->next = nullptr;
    }
    --pool.count;
    return record;
}

// ---------------------------------------------------------------------------------------------
// Lists

void UnlinkElement(CLayer* layer, CLayerElement* e)
{
    if (e->previous != nullptr) e->previous->next = e->next; else layer->first = e->next;
    if (e->next != nullptr) e->next->previous = e->previous; else layer->last = e->previous;
    e->next = e->previous = nullptr;
    --layer->elementCount;
}

// Overwrites the element's links, so it must already be off any other list.
void AppendElement(CLayer* layer, CLayerElement* e)
{
    e->previous = layer->last;
    e->next = nullptr;
    if (layer->last != nullptr) layer->last->next = e; else layer->first = e;
    layer->last = e;
    ++layer->elementCount;
}

void InsertElementAfter(CLayer* layer, CLayerElement* after, CLayerElement* e)
{
    // A null after means the front of the list; on an empty layer the element becomes the last one
    // too.
    if (after == nullptr) {
        e->previous = nullptr;
        e->next = layer->first;
        if (layer->first != nullptr) layer->first->previous = e; else layer->last = e;
        layer->first = e;
        ++layer->elementCount;
        return;
    }
    e->previous = after;
    e->next = after->next;
    if (after->next != nullptr) after->next->previous = e; else layer->last = e;
    after->next = e;
    ++layer->elementCount;
}

// Changes only the list and the count. The id map is left alone, so Layer_SetDepth can relink a
// layer under the same id, while code that gives a layer up must delete the map entry itself.
void UnlinkLayer(CRoom* room, CLayer* layer)
{
    if (layer->previous != nullptr) layer->previous->next = layer->next; else room->m_pFirstLayer = layer->next;
    if (layer->next != nullptr) layer->next->previous = layer->previous; else room->m_pLastLayer = layer->previous;
    layer->next = layer->previous = nullptr;
    --room->m_layerCount;
}

// before null: append.
void InsertLayerBefore(CRoom* room, CLayer* before, CLayer* layer)
{
    if (before == nullptr) {
        layer->previous = room->m_pLastLayer;
        layer->next = nullptr;
        if (room->m_pLastLayer != nullptr) room->m_pLastLayer->next = layer; else room->m_pFirstLayer = layer;
        room->m_pLastLayer = layer;
    } else {
        layer->next = before;
        layer->previous = before->previous;
        if (before->previous != nullptr) before->previous->next = layer; else room->m_pFirstLayer = layer;
        before->previous = layer;
    }
    ++room->m_layerCount;
}

// Null counts as not deactivated, so elements without an instance can be passed through
// ElementInstance directly.
bool InstanceDeactivated(const CInstance* instance) { return instance != nullptr && (instance->m_InstanceFlags & INSTANCE_DEACTIVATED) != 0; }

// Null for other kinds, and also for an instance element whose pointer has not been set.
CInstance* ElementInstance(const CLayerElement* e)
{
    return e->type == LAYER_ELEMENT_INSTANCE ? static_cast<const CLayerInstanceElement*>(e)->instance : nullptr;
}

char* CopyName(const char* name) { return name != nullptr ? Room_CopyText(name) : nullptr; }

void FreeLayerName(CLayer* layer)
{
    // A name that is not owned is only forgotten, since its memory is not the layer's to free.
    if (layer->nameOwned) QV_FREE(const_cast<char*>(layer->name));
    layer->name = nullptr;
    layer->nameOwned = false;
}

void ForgetMaps(CRoom* room, CLayerElement* e)
{
    room->m_elementIdMap.Delete(e->id);
    // The cached element must go along with the map entry: its record returns to the pool and
    // would otherwise still be offered by Layer_GetElementFromId.
    if (room->m_pLastElementFound == e) room->m_pLastElementFound = nullptr;
}

// An active instance destroyed as instance_destroy destroys it (its destroy and clean-up
// events, then flagged for the room to remove), as a layer that goes takes its instances along;
// a deactivated one is only taken off the layer.
void DestroyInstance(CInstance* instance)
{
    if (instance == nullptr || !instance->IsActive()) return;
    Command_InstanceDestroy(instance);
}

CLayer* NewLayer(CRoom* room, int32_t depth)
{
    if (room == nullptr) return nullptr;
    CLayer* layer = LayerPool_Alloc();
    // One above the larger of the two counters, so a new id does not meet a loaded one: with
    // LayerIdLast 5 and LayerIdHighestLoaded 12 the layer gets 13, and the next one 14.
    layer->id = 1 + (LayerIdLast > LayerIdHighestLoaded ? LayerIdLast : LayerIdHighestLoaded);
    LayerIdLast = layer->id;
    layer->depth = depth;
    return layer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

CLayerElement* Layer_AllocElement(int32_t type)
{
    // The type indexes the pools, and index 0 would hand out a layer record as an element.
    if (type < LAYER_ELEMENT_BACKGROUND || type > LAYER_ELEMENT_SEQUENCE) return nullptr;
    auto* e = static_cast<CLayerElement*>(TakeFrom(type));
    ResetElement(e);
    return e;
}

// The casts in this and the following typed versions hold because each pool contains only the
// class NewElement makes for its kind.
CLayerBackgroundElement* Layer_AllocBackgroundElement()
{
    return static_cast<CLayerBackgroundElement*>(Layer_AllocElement(LAYER_ELEMENT_BACKGROUND));
}
CLayerInstanceElement* Layer_AllocInstanceElement()
{
    return static_cast<CLayerInstanceElement*>(Layer_AllocElement(LAYER_ELEMENT_INSTANCE));
}
CLayerSpriteElement* Layer_AllocSpriteElement() { return static_cast<CLayerSpriteElement*>(Layer_AllocElement(LAYER_ELEMENT_SPRITE)); }
CLayerTilemapElement* Layer_AllocTilemapElement()
{
    return static_cast<CLayerTilemapElement*>(Layer_AllocElement(LAYER_ELEMENT_TILEMAP));
}
CLayerParticleElement* Layer_AllocParticleSystemElement()
{
    return static_cast<CLayerParticleElement*>(Layer_AllocElement(LAYER_ELEMENT_PARTICLE_SYSTEM));
}
CLayerTileElement* Layer_AllocTileElement() { return static_cast<CLayerTileElement*>(Layer_AllocElement(LAYER_ELEMENT_TILE)); }
CLayerSequenceElement* Layer_AllocSequenceElement()
{
    return static_cast<CLayerSequenceElement*>(Layer_AllocElement(LAYER_ELEMENT_SEQUENCE));
}

// Frees what the element owns and returns the record to its pool. The element must already be off
// its layer and out of the room's maps, because the reset wipes the id and links needed for that.
void Layer_FreeElement(CLayerElement* e)
{
    if (e == nullptr) return;
    switch (e->type) {
    case LAYER_ELEMENT_BACKGROUND: delete static_cast<CLayerBackgroundElement*>(e)->data; break;
    case LAYER_ELEMENT_SPRITE: delete static_cast<CLayerSpriteElement*>(e)->skeleton; break;
    case LAYER_ELEMENT_TILEMAP: {
        auto* map = static_cast<CLayerTilemapElement*>(e);
        // Cells that lie in the game data are not the element's own and must not be freed.
        if (!map->cellsInGameData) QV_FREE(map->cells);
        break;
    }
    default: break;
    }
    ResetElement(e);
    Pool& pool = g_pools[e->type];
    e->next = static_cast<CLayerElement*>(pool.head);
    pool.head = e;
    ++pool.count;
}

CLayer* LayerPool_Alloc()
{
    auto* layer = static_cast<CLayer*>(TakeFrom(0));
    ResetLayer(layer);
    return layer;
}

void LayerPool_Free(CLayer* layer)
{
    if (layer == nullptr) return;
    FreeLayerName(layer);
    // The name and scripts go before ResetLayer, which overwrites their pointers without freeing
    // them.
    LayerScripts_Release(layer);
    // Elements still here are pooled without deinitialising them or clearing their map entries.
    // Layer_Destroy and Layer_ClearRoom therefore empty the layer through
    // Layer_RemoveElementFromLayer first.
    while (CLayerElement* e = layer->first) {
        UnlinkElement(layer, e);
        Layer_FreeElement(e);
    }
    ResetLayer(layer);
    Pool& pool = g_pools[0];
    layer->next = static_cast<CLayer*>(pool.head);
    pool.head = layer;
    ++pool.count;
}

int32_t LayerPool_Allocated(int32_t kind) { return kind >= 0 && kind < kLayerElementKinds ? g_pools[kind].allocated : 0; }

// Deletes only the records on the free lists. Those linked into a room are not reached, so they
// have to be returned to the pools beforehand.
void Layer_FreePools()
{
    for (int32_t kind = 0; kind < kLayerElementKinds; ++kind) {
        Pool& pool = g_pools[kind];
        while (pool.head != nullptr) {
            if (kind == 0) {
                auto* layer = static_cast<CLayer*>(pool.head);
                pool.head = layer->next;
                delete layer;
            } else {
                auto* e = static_cast<CLayerElement*>(pool.head);
                pool.head = e->next;
                DeleteElement(e);
            }
        }
        // Zeroes the counts and batch size as well; with the flag cleared below, the next TakeFrom
        // fills the pools anew.
        pool = Pool{};
    }
    g_poolsFilled = false;
}

// ---------------------------------------------------------------------------------------------
// Layers

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name)
{
    CLayer* layer = NewLayer(room, depth);
    if (layer == nullptr) return nullptr;
    // A layer that is not dynamic stays when its last element leaves.
    layer->dynamic = false;
    layer->name = CopyName(name);
    layer->nameOwned = layer->name != nullptr;
    Layer_InsertByDepth(room, layer);
    return layer;
}

CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth)
{
    CLayer* layer = NewLayer(room, depth);
    if (layer == nullptr) return nullptr;
    // A dynamic layer has no name, may be merged by Layer_SetDepth, and is destroyed by
    // DropElement once it is empty.
    layer->dynamic = true;
    Layer_InsertByDepth(room, layer);
    return layer;
}

void Layer_InsertByDepth(CRoom* room, CLayer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    // Layers run from the smallest depth to the largest, and a new one goes behind those of equal
    // depth: adding 100 to 0, 100, 200 places it just before 200.
    CLayer* at = room->m_pFirstLayer;
    while (at != nullptr && at->depth <= layer->depth) at = at->next;
    InsertLayerBefore(room, at, layer);
    room->m_layerIdMap.Insert(layer->id, layer);
}

CLayer* Layer_GetFromId(CRoom* room, int32_t id)
{
    if (room == nullptr) return nullptr;
    CLayer** found = room->m_layerIdMap.Find(id);
    return found != nullptr ? *found : nullptr;
}

CLayer* Layer_GetFromName(CRoom* room, const char* name)
{
    if (room == nullptr || name == nullptr) return nullptr;
    // Case is ignored, unnamed layers are skipped, and of several layers with one name the first
    // in depth order is returned.
    for (CLayer* layer = room->m_pFirstLayer; layer != nullptr; layer = layer->next)
        if (layer->name != nullptr && strcasecmp(layer->name, name) == 0) return layer;
    return nullptr;
}

CLayer* Layer_FindByDepth(CRoom* room, int32_t depth, bool dynamicOnly)
{
    if (room == nullptr) return nullptr;
    // The list is sorted by depth, so the search can stop at the first layer with a greater one.
    for (CLayer* layer = room->m_pFirstLayer; layer != nullptr && layer->depth <= depth; layer = layer->next)
        if (layer->depth == depth && (!dynamicOnly || layer->dynamic)) return layer;
    return nullptr;
}

CLayer* Layer_GetFromValue(CRoom* room, const RValue* value)
{
    if (room == nullptr || value == nullptr) return nullptr;
    // Only the low 24 bits of the kind are compared. A string is looked up as a name even if it
    // reads as a number; other values are converted to an id.
    if ((value->kind & 0xFFFFFF) == VALUE_STRING) return Layer_GetFromName(room, Arg_GetString(value, 1, 0));
    return Layer_GetFromId(room, RValue_ToInt32(value));
}

int32_t Layer_GetIdOfInstance(CRoom* room, int32_t instanceId)
{
    if (room == nullptr) return -1;
    // Goes by the instance's element and not by its own m_layerID, so the instance itself is not
    // needed.
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instanceId);
    if (found == nullptr || (*found)->layer == nullptr) return -1;
    return (*found)->layer->id;
}

int32_t Layer_Id(const CLayer* layer) { return layer != nullptr ? layer->id : -1; }
// A missing layer gives 0, which is also a valid depth; use Layer_Id to tell the two apart.
int32_t Layer_Depth(const CLayer* layer) { return layer != nullptr ? layer->depth : 0; }

void Layer_SetName(CLayer* layer, const char* name)
{
    if (layer == nullptr) return;
    FreeLayerName(layer);
    layer->name = CopyName(name);
    layer->nameOwned = layer->name != nullptr;
}

// Gives the layer a new depth and relinks it so that the list stays sorted. After a merge the
// layer has gone back to its pool, so a caller that passes merge must not use its pointer
// afterwards.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge)
{
    if (room == nullptr || layer == nullptr || layer->depth == depth) return;
    const int32_t old = layer->depth;
    layer->depth = depth;
    // Towards a smaller depth, the walk back stops at the nearest layer that is strictly smaller,
    // and the layer goes right after it, ahead of those with equal depth. In 0, 50, 100, moving
    // 100 to 50 places it between 0 and the old 50.
    if (depth < old) {
        CLayer* at = layer->previous;
        while (at != nullptr && at->depth >= depth) at = at->previous;
        if (at != nullptr && at == layer->previous) return;
        UnlinkLayer(room, layer);
        // The insertion point is read after the unlink, so at->next and m_pFirstLayer can no
        // longer be the moving layer itself.
        InsertLayerBefore(room, at != nullptr ? at->next : room->m_pFirstLayer, layer);
        return;
    }
    // Towards a greater depth, the layer goes just before the first deeper one and so behind its
    // equals. If that is already its neighbour, only the depth value changes.
    for (CLayer* at = layer->next; at != nullptr; at = at->next) {
        if (at->depth > depth) {
            if (at == layer->next) return;
            UnlinkLayer(room, layer);
            InsertLayerBefore(room, at, layer);
            return;
        }
        if (at->depth == depth && merge && at->dynamic && layer->dynamic) {
            // The moving layer's elements join the layer of that depth, which it then gives way to.
            for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
                e->layer = at;
                if (CInstance* instance = ElementInstance(e)) instance->m_layerID = at->id;
            }
            // The whole chain is hung behind the target's last element in one step; an empty chain
            // must be skipped, since its null ends would overwrite the target's.
            if (layer->first != nullptr) {
                layer->first->previous = at->last;
                if (at->last != nullptr) at->last->next = layer->first; else at->first = layer->first;
                at->last = layer->last;
                at->elementCount += layer->elementCount;
            }
            // Emptied before LayerPool_Free, which would otherwise return elements that now belong
            // to the other layer.
            layer->first = layer->last = nullptr;
            layer->elementCount = 0;
            // The joined chain can bring live instances in behind the target's deactivated ones,
            // so the order is restored.
            Layer_MoveDeactivatedToEnd(at);
            UnlinkLayer(room, layer);
            room->m_layerIdMap.Delete(layer->id);
            LayerPool_Free(layer);
            return;
        }
    }
    // No deeper layer was found, so it goes to the end.
    UnlinkLayer(room, layer);
    InsertLayerBefore(room, nullptr, layer);
}

void Layer_Destroy(CRoom* room, int32_t layerId)
{
    CLayer* layer = Layer_GetFromId(room, layerId);
    if (layer == nullptr || layer->beingDestroyed) return;
    // Destroying the instances below runs their events, which may ask for this same layer to be
    // destroyed again; the flag turns that call away.
    layer->beingDestroyed = true;
    while (layer->first != nullptr) Layer_RemoveElementFromLayer(room, layer, layer->first, true);
    UnlinkLayer(room, layer);
    room->m_layerIdMap.Delete(layer->id);
    layer->beingDestroyed = false;
    LayerPool_Free(layer);
}

// Returns the room's layers and elements to the pools without destroying the instances, which only
// lose their layer.
void Layer_ClearRoom(CRoom* room)
{
    if (room == nullptr) return;
    while (CLayer* layer = room->m_pFirstLayer) {
        while (layer->first != nullptr) Layer_RemoveElementFromLayer(room, layer, layer->first, false);
        UnlinkLayer(room, layer);
        LayerPool_Free(layer);
    }
    // The maps are freed only after the loop above, because removing elements still deletes
    // entries from them. The layer ids need no deletion of their own, as the whole map goes.
    auto freeMap = [](auto& map) {
        QV_FREE(map.elements);
        map.elements = nullptr;
        map.capacity = map.count = map.mask = map.growThreshold = 0;
    };
    freeMap(room->m_layerIdMap);
    freeMap(room->m_elementIdMap);
    freeMap(room->m_instanceElementMap);
    room->m_pLastElementFound = nullptr;
    room->m_pFirstLayer = room->m_pLastLayer = nullptr;
    room->m_layerCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Elements

void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElement* e, bool atEnd)
{
    if (room == nullptr || layer == nullptr || e == nullptr) return;
    e->layer = layer;
    if (atEnd) {
        AppendElement(layer, e);
    } else if (e->type == LAYER_ELEMENT_INSTANCE) {
        InsertElementAfter(layer, nullptr, e);
    } else {
        // After the leading run of live instances: active instances, other elements, then
        // deactivated instances.
        CLayerElement* after = nullptr;
        // With live A, live B, a tile and deactivated C in the layer, a new sprite goes after B.
        // An instance element without its instance pointer ends the run as well.
        for (CLayerElement* at = layer->first; at != nullptr; at = at->next) {
            CInstance* instance = ElementInstance(at);
            if (instance == nullptr || InstanceDeactivated(instance)) break;
            after = at;
        }
        InsertElementAfter(layer, after, e);
    }
    room->m_elementIdMap.Insert(e->id, e);
    if (e->type == LAYER_ELEMENT_INSTANCE) {
        auto* ie = static_cast<CLayerInstanceElement*>(e);
        room->m_instanceElementMap.Insert(ie->instanceId, ie);
    }
}

int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* e, bool initialise)
{
    if (room == nullptr || layer == nullptr || e == nullptr) return -1;
    // The id is given before linking because it is the map key, and initialisation comes last so
    // that it finds the element in place.
    e->id = LayerElementIdNext++;
    Layer_LinkElement(room, layer, e, false);
    if (initialise) Layer_InitElement(room, layer, e);
    return e->id;
}

int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* e, bool initialise, bool dynamic)
{
    if (room == nullptr || e == nullptr) return -1;
    // With dynamic set, only dynamic layers are considered and a missing one is created. Without
    // it, a layer of either sort will do, but none is made. On -1 the element has not been linked
    // and remains the caller's.
    CLayer* layer = Layer_FindByDepth(room, depth, dynamic);
    if (layer == nullptr) {
        if (!dynamic) return -1;
        layer = Layer_CreateDynamic(room, depth);
        if (layer == nullptr) return -1;
    }
    return Layer_AddElement(room, layer, e, initialise);
}

CLayerElement* Layer_GetElementFromId(CRoom* room, int32_t elementId, CLayer** layer)
{
    if (room == nullptr) return nullptr;
    // The last element found is tried before the map, which makes repeated access to one element
    // cheap. A failed lookup leaves the remembered one in place.
    CLayerElement* e = room->m_pLastElementFound;
    if (e == nullptr || e->id != elementId) {
        CLayerElement** found = room->m_elementIdMap.Find(elementId);
        e = found != nullptr ? *found : nullptr;
        if (e != nullptr) room->m_pLastElementFound = e;
    }
    // The layer is set to null when the id is unknown, but a null room returns earlier and leaves
    // it untouched.
    if (layer != nullptr) *layer = e != nullptr ? e->layer : nullptr;
    return e;
}

CLayerElement* Layer_FindElementInLayer(CLayer* layer, int32_t elementId)
{
    if (layer == nullptr) return nullptr;
    for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->id == elementId) return e;
    return nullptr;
}

CLayerElement* Layer_FindElementByName(CLayer* layer, const char* name)
{
    if (layer == nullptr || name == nullptr) return nullptr;
    for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->name != nullptr && strcasecmp(e->name, name) == 0) return e;
    return nullptr;
}

void Layer_MoveElement(CRoom* room, CLayerElement* e, CLayer* target)
{
    if (room == nullptr || e == nullptr || target == nullptr || e->layer == target) return;
    if (e->layer != nullptr) UnlinkElement(e->layer, e);
    CInstance* instance = ElementInstance(e);
    // The flag and layer id must be set before Layer_RepositionInstanceElement below, which finds
    // the layer through them.
    if (instance != nullptr) {
        instance->m_layerID = target->id;
        instance->m_InstanceFlags |= INSTANCE_ON_LAYER;
    }
    Layer_LinkElement(room, target, e, false);
    // Linking puts an instance at the front whatever its state; this sends a deactivated one to
    // the end.
    if (instance != nullptr) Layer_RepositionInstanceElement(room, instance);
}

// Takes an element out of the maps, deinitialises it, detaches its instance and pools the record.
// The pointer is not to be used after that, and the layer stays even if it is now empty.
void Layer_RemoveElementFromLayer(CRoom* room, CLayer* layer, CLayerElement* e, bool destroyInstance)
{
    if (room == nullptr || layer == nullptr || e == nullptr) return;
    ForgetMaps(room, e);
    if (e->initialised) Layer_DeinitElement(room, e);
    e->initialised = false;
    if (e->type == LAYER_ELEMENT_INSTANCE) {
        auto* ie = static_cast<CLayerInstanceElement*>(e);
        room->m_instanceElementMap.Delete(ie->instanceId);
        // An element may know its instance only by id, so the pointer is tried first and then a
        // lookup.
        CInstance* instance = ie->instance != nullptr ? ie->instance : Instance_FindById(ie->instanceId);
        if (instance != nullptr) {
            // Cleared before the instance is destroyed, so that Layer_RemoveInstance, if called
            // during its events, returns at once.
            instance->m_InstanceFlags &= ~INSTANCE_ON_LAYER;
            instance->m_layerID = -1;
            if (destroyInstance && ie->instanceId != -14) DestroyInstance(instance);
        }
    }
    UnlinkElement(layer, e);
    Layer_FreeElement(e);
}

void Layer_DestroyElement(CRoom* room, int32_t elementId, bool dropEmptyDynamic, bool destroyInstance)
{
    CLayer* layer = nullptr;
    CLayerElement* e = Layer_GetElementFromId(room, elementId, &layer);
    if (e == nullptr || layer == nullptr) return;
    Layer_RemoveElementFromLayer(room, layer, e, destroyInstance);
    // A dynamic layer is destroyed with its last element, but only if the caller asks for it.
    if (dropEmptyDynamic && layer->dynamic && layer->elementCount == 0) Layer_Destroy(room, layer->id);
}

void Layer_MoveDeactivatedToEnd(CLayer* layer)
{
    if (layer == nullptr) return;
    // Walk back from the last element, moving every deactivated instance to the end; the count
    // bounds the walk, since moved elements reappear behind it.
    CLayerElement* e = layer->last;
    for (int32_t n = layer->elementCount; n > 0 && e != nullptr; --n) {
        // Read before the move, which clears and rewrites the element's links. For A, d1, B, d2
        // with d1 and d2 deactivated, d2 stays as the last, B is passed over, and d1 moves behind
        // d2: A, B, d2, d1.
        CLayerElement* previous = e->previous;
        if (InstanceDeactivated(ElementInstance(e)) && e != layer->last) {
            UnlinkElement(layer, e);
            AppendElement(layer, e);
        }
        e = previous;
    }
}

// Brings an instance's element back in line with its state: a live one to the front, a deactivated
// one to the end.
void Layer_RepositionInstanceElement(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !Object_NewerFormat()) return;
    if ((instance->m_InstanceFlags & INSTANCE_ON_LAYER) == 0) return;
    CLayer* layer = Layer_GetFromId(room, instance->m_layerID);
    if (layer == nullptr) return;
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instance->i_id);
    // Nothing moves unless the element is on the layer the instance names, since unlinking it from
    // another would damage that layer's ends and count.
    if (found == nullptr || (*found)->layer != layer) return;
    CLayerElement* e = *found;
    UnlinkElement(layer, e);
    if (InstanceDeactivated(instance))
        AppendElement(layer, e);
    else
        InsertElementAfter(layer, nullptr, e);
}

// ---------------------------------------------------------------------------------------------
// Instances

void Layer_RemoveInstance(CRoom* room, CInstance* instance, bool keepLayerId)
{
    if (room == nullptr || instance == nullptr || (instance->m_InstanceFlags & INSTANCE_ON_LAYER) == 0) return;
    const int32_t layerId = instance->m_layerID;
    CLayer* layer = Layer_GetFromId(room, layerId);
    if (layer != nullptr) {
        Layer_RemoveInstanceFromLayer(room, layer, instance);
    } else {
        // The layer no longer exists, so only the instance's own marks are left to clear.
        instance->m_layerID = -1;
        instance->m_InstanceFlags &= ~INSTANCE_ON_LAYER;
    }
    // The removal has set the id to -1, so it is written back for the caller; the on-layer flag
    // stays off.
    if (keepLayerId) instance->m_layerID = layerId;
}

namespace {

// The instance's element out of the maps and its layer, back to the pool; an emptied dynamic
// layer goes too.
void DropElement(CRoom* room, CLayer* layer, CLayerInstanceElement* e)
{
    // The map keys are read first, because Layer_FreeElement resets the record. Callers must not
    // touch the layer afterwards either, as the last line may have returned it to its pool.
    room->m_elementIdMap.Delete(e->id);
    room->m_instanceElementMap.Delete(e->instanceId);
    if (room->m_pLastElementFound == e) room->m_pLastElementFound = nullptr;
    UnlinkElement(layer, e);
    Layer_FreeElement(e);
    if (layer->dynamic && layer->elementCount == 0) Layer_Destroy(room, layer->id);
}

}  // namespace

void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    if ((instance->m_InstanceFlags & INSTANCE_ON_LAYER) == 0) return;
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instance->i_id);
    if (found == nullptr) return;
    CLayerInstanceElement* e = *found;
    // Unlinking from the wrong layer would corrupt its list, so a mismatch is reported and nothing
    // is changed.
    if (e->layer != layer) {
        DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->i_id, layer->id);
        return;
    }
    instance->m_InstanceFlags &= ~INSTANCE_ON_LAYER;
    instance->m_layerID = -1;
    DropElement(room, layer, e);
}

// Works from the id alone: only the element goes, and the flag and layer id of an instance that
// exists are left as they are.
void Layer_RemoveInstanceIdFromLayer(CRoom* room, CLayer* layer, int32_t instanceId)
{
    if (room == nullptr || layer == nullptr || instanceId == -1) return;
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instanceId);
    if (found == nullptr) return;
    CLayerInstanceElement* e = *found;
    if (e->layer != layer) {
        DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId, layer->id);
        return;
    }
    DropElement(room, layer, e);
}

void Layer_DropInstanceElement(CRoom* room, int32_t instanceId)
{
    if (room == nullptr) return;
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instanceId);
    if (found == nullptr || (*found)->layer == nullptr) return;
    // The full removal, deinitialisation included, but without destroying the instance or dropping
    // a dynamic layer that becomes empty.
    Layer_RemoveElementFromLayer(room, (*found)->layer, *found, false);
}

const char* Layer_NameOfInstanceLayer(CRoom* room, const CInstance* instance)
{
    if (room == nullptr || instance == nullptr || (instance->m_InstanceFlags & INSTANCE_ON_LAYER) == 0) return nullptr;
    CLayer* layer = Layer_GetFromId(room, instance->m_layerID);
    // A dynamic layer counts as having no name. The text belongs to the layer and does not outlast
    // a rename or its return to the pool.
    return layer != nullptr && !layer->dynamic ? layer->name : nullptr;
}
