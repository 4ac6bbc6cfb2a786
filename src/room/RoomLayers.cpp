// The layers of a room as the room's life reaches them: read from the room chunk, copied into
// the live room, initialised at room start and undone at its end; instances put on layers and
// moved when their depth changes; the per-step advance of layers.
#include <cmath>
#include <cstring>

#include "object/ObjectHooks.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "room/LayerScripts.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomHooks.h"
#include "sprite/Background.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"

// Set by the first Layer_SystemInit, which Layer_LoadRoomLayers calls itself if nothing has done
// so before.
bool LayerPoolsReady = false;

namespace {

// The stored colours keep alpha in the top byte and the blend colour in the low 24 bits:
// 0x80FF0000 gives Alpha 128 / 255, about 0.502, and Blend 0xFF0000.
float Alpha(uint32_t colour) { return static_cast<float>(colour >> 24) / 255.0f; }
int32_t Blend(uint32_t colour) { return static_cast<int32_t>(colour & 0xFFFFFFu); }

// Record sizes in bytes, made up of 4-byte words. The head has nine (name offset, id, type, depth,
// four floats and the visible flag), so 9 * 4 = 36, and the layer's body starts right behind it.
// Sprites and sequences share one size of eleven words; a tile has twelve, two of them skipped. A
// field added to one of the readers below needs its size raised here too, as the record windows
// are opened with these lengths.
constexpr int64_t kLayerHeadSize = 36;
constexpr int64_t kAssetRecordSize = 44;
constexpr int64_t kTileRecordSize = 48;

bool LoadFailed(const char* what)
{
    DebugConsole->Output("Room layers: %s lies outside the game data\n", what);
    return false;
}

// One list of an asset layer: a count, then offsets of records of the size; each record read by
// read (false when it fails).
template <typename Read>
bool ReadAssetList(DataReader& file, uint32_t listOffset, int64_t recordSize, Read read)
{
    // An offset of 0 stands for an absent list and counts as success, while an offset of 0 for a
    // record inside a list is a failure.
    if (listOffset == 0) return true;
    DataReader list = file.From(listOffset);
    const uint32_t count = list.ReadCount(4);
    if (!list.Ok()) return false;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = list.ReadU32();
        DataReader record = file.Window(at, recordSize);
        if (!list.Ok() || !record.Ok() || at == 0) return false;
        if (!read(record)) return false;
    }
    return true;
}

bool LoadAssetLayer(CRoom* room, CLayer* layer, DataReader& file, uint32_t recordOffset)
{
    // An asset layer lists three or four lists (the number follows from where the first one
    // starts); tiles, sprites and sequences are the first three, further ones are skipped.
    DataReader words = file.Window(int64_t{recordOffset} + kLayerHeadSize, 12);
    // The braces make the three reads run left to right, which an ordinary argument list would not
    // promise.
    uint32_t lists[3] = {words.ReadU32(), words.ReadU32(), words.ReadU32()};
    if (!words.Ok()) return false;
    int count = 3;
    // The offset words stand directly before the first list, so their number is the distance to it
    // divided by 4. With the record at 1000 the head ends at 1036: a first list at 1044 gives n =
    // 2, and the third word read above was really data of that list, so it is set to 0 and
    // skipped. A first list at 1052 gives 4, and count stays 3. Without a first list the distance
    // tells nothing, and the three words are taken as they are.
    if (lists[0] != 0 && lists[0] > recordOffset + kLayerHeadSize) {
        const int64_t n = (int64_t{lists[0]} - (int64_t{recordOffset} + kLayerHeadSize)) / 4;
        if (n < count) count = static_cast<int>(n);
    }
    for (int k = count; k < 3; ++k) lists[k] = 0;
    const bool tiles = ReadAssetList(file, lists[0], kTileRecordSize, [&](DataReader& r) {
        CLayerTileElement* t = Layer_AllocTileElement();
        t->x = static_cast<float>(r.ReadI32());
        t->y = static_cast<float>(r.ReadI32());
        t->index = r.ReadI32();
        t->left = r.ReadI32();
        t->top = r.ReadI32();
        t->width = r.ReadI32();
        t->height = r.ReadI32();
        r.Skip(8);  // depth and tile id are not used on layers
        t->xscale = r.ReadF32();
        t->yscale = r.ReadF32();
        const uint32_t colour = r.ReadU32();
        t->blend = Blend(colour);
        t->alpha = Alpha(colour);
        t->angle = 0.0f;
        t->visible = true;
        Layer_AddElement(room, layer, t, false);
        // Checked after the element is linked: a short record fails the load, but its element
        // already belongs to the layer and goes when the room is cleared.
        return r.Ok();
    });
    const bool sprites = tiles && ReadAssetList(file, lists[1], kAssetRecordSize, [&](DataReader& r) {
        CLayerSpriteElement* s = Layer_AllocSpriteElement();
        // The name is fetched through file, not r, which is why the return below asks both
        // readers.
        s->name = file.String(r.ReadU32());
        s->sprite = r.ReadI32();
        s->x = static_cast<float>(r.ReadI32());
        s->y = static_cast<float>(r.ReadI32());
        s->xscale = r.ReadF32();
        s->yscale = r.ReadF32();
        const uint32_t colour = r.ReadU32();
        s->blend = Blend(colour);
        s->alpha = Alpha(colour);
        s->imageSpeed = r.ReadF32();
        s->speedType = r.ReadI32();
        s->imageIndex = s->sequenceHead = r.ReadF32();
        s->angle = r.ReadF32();
        s->id = LayerElementIdNext++;
        Layer_LinkElement(room, layer, s, false);
        return r.Ok() && file.Ok();
    });
    return sprites && ReadAssetList(file, lists[2], kAssetRecordSize, [&](DataReader& r) {
        CLayerSequenceElement* s = Layer_AllocSequenceElement();
        s->name = file.String(r.ReadU32());
        s->sequence = r.ReadI32();
        s->x = static_cast<float>(r.ReadI32());
        s->y = static_cast<float>(r.ReadI32());
        s->xscale = r.ReadF32();
        s->yscale = r.ReadF32();
        const uint32_t colour = r.ReadU32();
        s->blend = Blend(colour);
        s->alpha = Alpha(colour);
        s->speedScale = r.ReadF32();
        s->speedType = r.ReadI32();
        s->headPosition = r.ReadF32();
        s->angle = r.ReadF32();
        s->id = LayerElementIdNext++;
        Layer_LinkElement(room, layer, s, false);
        return r.Ok() && file.Ok();
    });
}

// The head is read and checked as a whole before a layer is taken from the pool, so a bad head
// leaves nothing behind. After that a failure returns false with the layer, and what it holds so
// far, linked into the room.
bool LoadLayer(CRoom* room, DataReader& file, uint32_t recordOffset)
{
    DataReader r = file.Window(recordOffset, kLayerHeadSize);
    const uint32_t nameOffset = r.ReadU32();
    const int32_t id = r.ReadI32();
    const int32_t type = r.ReadI32();
    const int32_t depth = r.ReadI32();
    const float x = r.ReadF32(), y = r.ReadF32(), hspeed = r.ReadF32(), vspeed = r.ReadF32();
    const bool visible = r.ReadU32() != 0;
    const char* name = file.String(nameOffset);
    if (!r.Ok() || !file.Ok()) return LoadFailed("a layer record");

    CLayer* layer = LayerPool_Alloc();
    layer->name = name;
    // The name is not the layer's to free. Layer_CopyRoomLayers uses the same flag to choose
    // between sharing the text and copying it.
    layer->nameOwned = false;
    layer->id = id;
    layer->depth = depth;
    layer->x = x;
    layer->y = y;
    layer->hspeed = hspeed;
    layer->vspeed = vspeed;
    layer->visible = visible;
    layer->dynamic = false;
    // Linked first, so that a failure further on leaves the layer to the room's clearing.
    Layer_InsertByDepth(room, layer);
    if (id > LayerIdHighestLoaded) LayerIdHighestLoaded = id;

    const int64_t body = int64_t{recordOffset} + kLayerHeadSize;
    switch (type) {
    case ROOM_LAYER_BACKGROUND: {
        DataReader b = file.Window(body, 40);
        auto* data = new LayerBackgroundData();
        data->xscale = data->yscale = 1.0f;
        data->visible = b.ReadU32() != 0;
        data->foreground = b.ReadU32() != 0;
        data->sprite = b.ReadI32();
        data->htiled = b.ReadU32() != 0;
        data->vtiled = b.ReadU32() != 0;
        data->stretch = b.ReadU32() != 0;
        const uint32_t colour = b.ReadU32();
        data->blend = Blend(colour);
        data->alpha = Alpha(colour);
        data->imageIndex = b.ReadF32();
        data->imageSpeed = b.ReadF32();
        data->speedType = b.ReadI32();
        CLayerBackgroundElement* e = Layer_AllocBackgroundElement();
        e->data = data;
        e->name = name;
        // The element is linked before b is checked, so that on a failure data hangs on an element
        // of the room and is not lost.
        Layer_AddElement(room, layer, e, false);
        if (!b.Ok()) return LoadFailed("a background layer");
        break;
    }
    case ROOM_LAYER_INSTANCES: {
        DataReader list = file.From(body);
        const uint32_t count = list.ReadCount(4);
        for (uint32_t k = 0; k < count && list.Ok(); ++k) {
            CLayerInstanceElement* e = Layer_AllocInstanceElement();
            // Only the id is known here. The pointer to the instance is set later, by
            // Layer_BindInstanceElement or Layer_AddInstanceToLayer.
            e->instanceId = list.ReadI32();
            e->id = LayerElementIdNext++;
            Layer_LinkElement(room, layer, e, false);
        }
        if (!list.Ok()) return LoadFailed("an instance layer");
        break;
    }
    case ROOM_LAYER_ASSETS:
        if (!LoadAssetLayer(room, layer, file, recordOffset)) return LoadFailed("an asset layer");
        break;
    case ROOM_LAYER_TILES: {
        DataReader t = file.Window(body, 12);
        const int32_t tileset = t.ReadI32(), width = t.ReadI32(), height = t.ReadI32();
        if (!t.Ok() || width < 0 || height < 0) return LoadFailed("a tile layer");
        const int64_t bytes = int64_t{width} * int64_t{height} * 4;
        const uint8_t* cells = file.Bytes(body + 12, bytes);
        if (cells == nullptr) return LoadFailed("a tile layer's cells");
        CLayerTilemapElement* map = Layer_AllocTilemapElement();
        map->tileset = tileset;
        map->width = width;
        map->height = height;
        // The cells are used where they lie; the first resize gives the map an array of its own.
        map->cells = reinterpret_cast<TileData*>(const_cast<uint8_t*>(cells));
        map->cellsInGameData = true;
        map->name = name;
        Layer_AddElement(room, layer, map, false);
        break;
    }
    default:
        break;  // a kind this system does not know: the layer stays empty
    }
    return true;
}

// A copy of a source element of the same kind and id; null for a kind that is not copied.
CLayerElement* CopyElement(const CLayerElement* from)
{
    CLayerElement* to = nullptr;
    switch (from->type) {
    case LAYER_ELEMENT_BACKGROUND: {
        const auto* b = static_cast<const CLayerBackgroundElement*>(from);
        if (b->data == nullptr) return nullptr;
        CLayerBackgroundElement* e = Layer_AllocBackgroundElement();
        // The copy has data of its own, so advancing the image index in the live room leaves the
        // source as it was.
        e->data = new LayerBackgroundData(*b->data);
        to = e;
        break;
    }
    case LAYER_ELEMENT_INSTANCE: {
        CLayerInstanceElement* e = Layer_AllocInstanceElement();
        e->instanceId = static_cast<const CLayerInstanceElement*>(from)->instanceId;
        to = e;
        break;
    }
    case LAYER_ELEMENT_SPRITE: {
        const auto* s = static_cast<const CLayerSpriteElement*>(from);
        CLayerSpriteElement* e = Layer_AllocSpriteElement();
        // The struct assignment overwrites the whole element, so the direction the fresh element
        // came with is kept aside and put back.
        const float direction = e->sequenceDirection;
        *e = *s;
        e->skeleton = nullptr;  // the copy makes its own when it is drawn
        e->sequenceDirection = direction;
        e->sequenceHead = s->imageIndex;
        to = e;
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        const auto* m = static_cast<const CLayerTilemapElement*>(from);
        CLayerTilemapElement* e = Layer_AllocTilemapElement();
        *e = *m;
        e->mask = kTileDefaultMask;
        e->cellsInGameData = false;
        // The assignment has just brought in the source's cells pointer. It is cleared so that the
        // copy ends with its own array or with none, and does not share the source's.
        e->cells = nullptr;
        const size_t n = static_cast<size_t>(m->width) * static_cast<size_t>(m->height);
        if (m->cells != nullptr && n > 0) {
            e->cells = static_cast<TileData*>(QV_ALLOC(n * sizeof(TileData), false));
            std::memcpy(e->cells, m->cells, n * sizeof(TileData));
        }
        to = e;
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: {
        CLayerParticleElement* e = Layer_AllocParticleSystemElement();
        e->system = static_cast<const CLayerParticleElement*>(from)->system;
        to = e;
        break;
    }
    case LAYER_ELEMENT_TILE: {
        CLayerTileElement* e = Layer_AllocTileElement();
        *e = *static_cast<const CLayerTileElement*>(from);
        to = e;
        break;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        CLayerSequenceElement* e = Layer_AllocSequenceElement();
        *e = *static_cast<const CLayerSequenceElement*>(from);
        to = e;
        break;
    }
    default: return nullptr;
    }
    // The whole-struct copies above also took the source's links and initialised flag. They are
    // reset here, or the copy would point into the source's list and Layer_InitElement could pass
    // it over. The id is kept, so an element has the same number in the live room as in the
    // source.
    to->type = from->type;
    to->id = from->id;
    to->name = from->name;
    to->initialised = false;
    to->layer = nullptr;
    to->next = to->previous = nullptr;
    return to;
}

// Ties an element from the room's data to the live instance with its id. If there is no such
// instance the element stays uninitialised, and a later Layer_InitElement can try again.
void Layer_BindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* e)
{
    CInstance* instance = Instance_FindById(e->instanceId);
    if (instance == nullptr) return;
    // The flag says the instance is already tied to an element somewhere. That one has to go
    // first, as an instance has a single m_layerID and two elements would both claim it.
    if ((instance->m_InstanceFlags & INSTANCE_ON_LAYER) != 0 && instance->m_layerID != -1) {
        // An older element of the same instance on another layer goes (its id out of the maps
        // first, so that no lookup finds a pooled record).
        if (CLayer* other = Layer_GetFromId(room, instance->m_layerID)) {
            for (CLayerElement* at = other->first; at != nullptr; at = at->next) {
                if (at == e || at->type != LAYER_ELEMENT_INSTANCE || static_cast<CLayerInstanceElement*>(at)->instance != instance) continue;
                room->m_elementIdMap.Delete(at->id);
                if (room->m_pLastElementFound == at) room->m_pLastElementFound = nullptr;
                CLayerInstanceElement** mapped = room->m_instanceElementMap.Find(instance->i_id);
                // The instance map is redirected only if it still names the element being removed;
                // an entry that names another one is left alone.
                if (mapped != nullptr && *mapped == at) room->m_instanceElementMap.Insert(instance->i_id, e);
                // A missing neighbour means that at is an end of the list, so the layer's first or
                // last moves instead. From A, at, B this leaves A and B linked to each other; with
                // at alone both ends become null.
                if (at->previous != nullptr) at->previous->next = at->next; else other->first = at->next;
                if (at->next != nullptr) at->next->previous = at->previous; else other->last = at->previous;
                at->next = at->previous = nullptr;
                --other->elementCount;
                Layer_FreeElement(at);
                // The loop has to end here, because at has been given back and its next is already
                // cleared.
                break;
            }
        }
    }
    e->instance = instance;
    instance->m_InstanceFlags |= INSTANCE_ON_LAYER;
    instance->m_layerID = layer->id;
    e->initialised = true;
}

}  // namespace

void Layer_SystemInit()
{
    if (!LayerPoolsReady) {
        Layer_DeleteScriptInstance();
        LayerPoolsReady = true;
    }
    TilemapGlobalMask = kTileDefaultMask;
}

void Layer_SetHighestLoadedId(int32_t id)
{
    if (id > LayerIdHighestLoaded) LayerIdHighestLoaded = id;
}

bool Layer_LoadRoomLayers(CRoom* room, DataReader& file, uint32_t listOffset)
{
    // A room without a layer list is valid and loads nothing. When a layer fails further down, the
    // ones loaded before it stay linked in the room.
    if (room == nullptr || listOffset == 0) return true;
    if (!LayerPoolsReady) Layer_SystemInit();
    DataReader list = file.From(listOffset);
    const uint32_t count = list.ReadCount(4);
    if (!list.Ok()) return LoadFailed("a room's layer list");
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = list.ReadU32();
        if (!list.Ok() || at == 0) return LoadFailed("a room's layer list");
        if (!LoadLayer(room, file, at)) return false;
    }
    return true;
}

// Makes the live room's layers from the source's. The target is cleared first, so room and source
// must be different rooms. Ids of layers and elements are carried over, but the copied elements
// start uninitialised and are taken up later by Layer_InitRoomLayers.
void Layer_CopyRoomLayers(CRoom* room, const CRoom* source)
{
    if (room == nullptr || source == nullptr) return;
    Layer_ClearRoom(room);
    for (const CLayer* from = source->m_pFirstLayer; from != nullptr; from = from->next) {
        CLayer* layer = LayerPool_Alloc();
        layer->id = from->id;
        layer->depth = from->depth;
        layer->x = from->x;
        layer->y = from->y;
        layer->hspeed = from->hspeed;
        layer->vspeed = from->vspeed;
        layer->visible = from->visible;
        layer->shader = from->shader;
        layer->dynamic = false;
        layer->SetBeginScript(&from->scripts[0]);
        layer->SetEndScript(&from->scripts[1]);
        if (layer->HasBeginScript() || layer->HasEndScript()) Layer_MakeScriptInstance();
        // An owned name needs a copy, or two layers would own the same text; a name that is not
        // owned can be shared.
        if (from->nameOwned) {
            layer->name = Room_CopyText(from->name);
            layer->nameOwned = true;
        } else {
            layer->name = from->name;
        }
        // The source lists are in depth order already.
        layer->previous = room->m_pLastLayer;
        if (room->m_pLastLayer != nullptr) room->m_pLastLayer->next = layer; else room->m_pFirstLayer = layer;
        room->m_pLastLayer = layer;
        ++room->m_layerCount;
        room->m_layerIdMap.Insert(layer->id, layer);
        for (const CLayerElement* e = from->first; e != nullptr; e = e->next)
            if (CLayerElement* copy = CopyElement(e)) Layer_LinkElement(room, layer, copy, false);
    }
}

void Layer_DestroyRoomLayers(CRoom* room) { Layer_ClearRoom(room); }

void Layer_InitElement(CRoom* room, CLayer* layer, CLayerElement* e)
{
    // An element that is already initialised is left alone, so a repeated call does no harm.
    // Instance and sequence elements may stay uninitialised, when their instance or the hook is
    // missing; the other kinds need no more than the flag.
    if (room == nullptr || layer == nullptr || e == nullptr || e->initialised) return;
    if (e->type < LAYER_ELEMENT_BACKGROUND || e->type > LAYER_ELEMENT_SEQUENCE) return;
    switch (e->type) {
    case LAYER_ELEMENT_INSTANCE: Layer_BindInstanceElement(room, layer, static_cast<CLayerInstanceElement*>(e)); break;
    case LAYER_ELEMENT_SEQUENCE:
        // Without the sequences the element has no sequence instance and stays uninitialised.
        if (g_RoomHooks.initSequenceElement != nullptr) g_RoomHooks.initSequenceElement(room, static_cast<CLayerSequenceElement*>(e));
        break;
    default: e->initialised = true; break;
    }
}

void Layer_DeinitElement(CRoom* room, CLayerElement* e)
{
    if (e == nullptr || !e->initialised) return;
    if (e->type == LAYER_ELEMENT_SEQUENCE && g_RoomHooks.deinitSequenceElement != nullptr)
        g_RoomHooks.deinitSequenceElement(room, static_cast<CLayerSequenceElement*>(e));
    if (e->type == LAYER_ELEMENT_INSTANCE) {
        auto* ie = static_cast<CLayerInstanceElement*>(e);
        // Looked up by id instead of through ie->instance, so an instance that can no longer be
        // found is not written to.
        if (CInstance* instance = Instance_FindById(ie->instanceId)) {
            instance->m_InstanceFlags &= ~INSTANCE_ON_LAYER;
            instance->m_layerID = -1;
        }
        // With the pointer cleared, Layer_AddInstanceToLayer can take this element up again; a
        // pointer left here would make it refuse the instance as added twice.
        ie->instance = nullptr;
    }
    e->initialised = false;
}

// The order of the passes matters. Elements from the room's data claim their instances first, so
// that those keep the layer they were given. Then instances still without a layer get one through
// Layer_AddInstance, which skips those already flagged. Last, the deactivated ones are moved to
// the end of their layers, which the instance case in Layer_UpdateRoom relies on.
void Layer_InitRoomLayers(CRoom* room)
{
    if (room == nullptr || !Object_NewerFormat()) return;
    for (CLayer* layer = room->m_pFirstLayer; layer != nullptr; layer = layer->next)
        for (CLayerElement* e = layer->first; e != nullptr;) {
            CLayerElement* next = e->next;
            if (!e->initialised) Layer_InitElement(room, layer, e);
            e = next;
        }
    for (CInstance* instance = room->m_Active.m_pFirst; instance != nullptr; instance = instance->m_pNextDepth)
        Layer_AddInstance(room, instance);
    for (CInstance* instance = room->m_Deactivated.m_pFirst; instance != nullptr; instance = instance->m_pNextDepth)
        Layer_AddInstance(room, instance);
    for (CLayer* layer = room->m_pFirstLayer; layer != nullptr; layer = layer->next) Layer_MoveDeactivatedToEnd(layer);
}

void Layer_DeinitRoomElements(CRoom* room)
{
    if (room == nullptr) return;
    for (CLayer* layer = room->m_pFirstLayer; layer != nullptr; layer = layer->next)
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next) Layer_DeinitElement(room, e);
    Layer_DeleteScriptInstance();
}

void Layer_AddInstance(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !Object_NewerFormat()) return;
    if ((instance->m_InstanceFlags & INSTANCE_ON_LAYER) != 0) return;
    // A known layer id wins. Without one, or when that layer is gone, the layer is chosen by
    // whole-number depth: an instance at 150.7 looks for a layer at 150, and if none is found a
    // dynamic layer is made at that depth.
    CLayer* layer = instance->m_layerID != -1 ? Layer_GetFromId(room, instance->m_layerID) : nullptr;
    if (layer == nullptr) {
        const int32_t depth = Numeric_TruncToInt32(instance->depth);
        layer = Layer_FindByDepth(room, depth, true);
        if (layer == nullptr) layer = Layer_CreateDynamic(room, depth);
    }
    Layer_AddInstanceToLayer(room, layer, instance);
}

void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    if ((instance->m_InstanceFlags & INSTANCE_ON_LAYER) != 0) return;
    // An element for this id may already exist from the room's data, waiting for its instance. If
    // it holds an instance already, the call only logs.
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instance->i_id);
    CLayerInstanceElement* e = found != nullptr ? *found : nullptr;
    if (e != nullptr && e->instance != nullptr) {
        DebugConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->i_id);
        return;
    }
    const bool reused = e != nullptr;
    if (!reused) {
        e = Layer_AllocInstanceElement();
        e->instanceId = instance->i_id;
        e->id = LayerElementIdNext++;
    }
    e->instance = instance;
    instance->m_InstanceFlags |= INSTANCE_ON_LAYER;
    // A reused element stands on the layer the room's data put it on.
    CLayer* owner = reused && e->layer != nullptr ? e->layer : layer;
    // The instance takes the depth of its layer and loses any fraction: one at 150.7 placed on a
    // layer at 150 ends at 150.0.
    instance->m_layerID = owner->id;
    instance->depth = static_cast<float>(owner->depth);
    e->initialised = true;
    // A new element still has to be linked, and the last argument tells whether its instance is in
    // the deactivated list. A reused one is in a layer's list already and is only moved, if its
    // instance is deactivated.
    if (!reused)
        Layer_LinkElement(room, owner, e, (instance->m_InstanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0);
    else if ((instance->m_InstanceFlags & INSTANCE_DEACTIVATED) != 0)
        Layer_RepositionInstanceElement(room, instance);
}

void Layer_OnInstanceDepthChanged(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || (instance->m_InstanceFlags & INSTANCE_ON_LAYER) == 0) return;
    CLayer* layer = Layer_GetFromId(room, instance->m_layerID);
    if (layer == nullptr) return;
    // Compared as whole numbers: a depth of 100.6 on a layer at 100 changes nothing, and the
    // instance keeps its fraction.
    const int32_t d = Numeric_TruncToInt32(instance->depth);
    if (d == layer->depth) return;
    // A dynamic layer whose only element is this instance follows it over short distances instead
    // of being left behind. From a layer at 100, a move to 110 (difference 10) shifts the layer
    // itself to 110; a move to 120 is not under 20 and goes on to the removal below.
    if (std::fabs(instance->depth - static_cast<float>(layer->depth)) < 20.0f && layer->dynamic && layer->elementCount == 1) {
        const CLayerElement* only = layer->first;
        if (only->type == LAYER_ELEMENT_INSTANCE && static_cast<const CLayerInstanceElement*>(only)->instanceId == instance->i_id)
            Layer_SetDepth(room, layer, d, true);
        return;
    }
    // Two things stand in the way of a new choice. Layer_AddInstance returns at once while
    // INSTANCE_ON_LAYER is set, so this counts on Layer_RemoveInstance to clear it; and with
    // m_layerID still set it would go back to the old layer, hence the -1.
    Layer_RemoveInstance(room, instance);
    instance->m_layerID = -1;
    Layer_AddInstance(room, instance);
}

namespace {

// An image index advanced by its speed and wrapped once into the frame count.
float Advance(float index, float speed, int32_t speedType, double fps, float frames)
{
    // Type 1 is a speed in frames per step, anything else one in frames per second: at an fps of
    // 60 a speed of 15 adds 0.25. When fps is 0 the second kind stands still.
    if (speedType == 1)
        index += speed;
    else if (fps != 0.0)
        index += static_cast<float>(speed / fps);
    if (frames > 0) {
        // One wrap is enough for steps up to the frame count: with 5 frames, 4.5 plus 1 gives 5.5
        // and then 0.5.
        if (index >= frames) index -= frames;
        if (index < 0.0f) index += frames;
    }
    return index;
}

// A skeletal sprite counts the frames of its first animation at its own speed (1 without
// skeleton data), so that its elements' image indices wrap with the animation.
float FrameCount(int32_t sprite)
{
    CSprite* s = Sprite_Data(sprite);
    // A frame count of 0 tells Advance not to wrap.
    if (s == nullptr) return 0.0f;
    if (s->kind != kSpriteKindSkeleton) return static_cast<float>(s->frameCount);
    if (s->skeleton == nullptr || s->skeleton->Data() == nullptr) return 1.0f;
    return s->skeleton->FirstAnimationFrames(s);
}

}  // namespace

void Layer_UpdateRoom(CRoom* room)
{
    if (room == nullptr || !Object_NewerFormat()) return;
    const double fps = RoomHook_FramesPerSecond();
    for (CLayer* layer = room->m_pFirstLayer; layer != nullptr; layer = layer->next) {
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
            switch (e->type) {
            case LAYER_ELEMENT_BACKGROUND: {
                LayerBackgroundData* b = static_cast<CLayerBackgroundElement*>(e)->data;
                if (b != nullptr) b->imageIndex = Advance(b->imageIndex, b->imageSpeed, b->speedType, fps, FrameCount(b->sprite));
                break;
            }
            case LAYER_ELEMENT_SPRITE: {
                auto* s = static_cast<CLayerSpriteElement*>(e);
                // The hook may take over a sprite element; when it returns true the plain advance
                // is skipped, so that the index does not move twice.
                if (g_RoomHooks.animateSpriteElement != nullptr && g_RoomHooks.animateSpriteElement(s, fps)) break;
                s->imageIndex = Advance(s->imageIndex, s->imageSpeed, s->speedType, fps, FrameCount(s->sprite));
                break;
            }
            case LAYER_ELEMENT_TILEMAP: {
                auto* map = static_cast<CLayerTilemapElement*>(e);
                const CBackground* set = Background_Data(map->tileset);
                // A frame time of 0 or less, or no frames, leaves the map unanimated (the advance
                // would be a division by zero).
                if (set == nullptr || set->tileFrameTime <= 0 || set->tileFrames <= 0 || fps <= 0.0) break;
                // The frame time counts in millionths of a second: 100000 makes 10 frames a
                // second, and at an fps of 60 that adds about 0.167 per step. fmod then keeps the
                // frame below tileFrames.
                double frame = map->frame + 1000000.0 / static_cast<double>(set->tileFrameTime) / fps;
                frame = std::fmod(frame, static_cast<double>(set->tileFrames));
                map->frame = static_cast<float>(frame);
                break;
            }
            case LAYER_ELEMENT_INSTANCE: {
                const CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
                // Jumping to the last element ends the loop, as its next is null. This relies on
                // deactivated instances standing at the end of the layer; another element placed
                // behind one would not be advanced.
                if (instance != nullptr && (instance->m_InstanceFlags & INSTANCE_DEACTIVATED) != 0) e = layer->last;
                break;
            }
            default: break;
            }
        }
    }
}
