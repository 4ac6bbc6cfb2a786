/*
 * Saves rooms and cameras to a value stream and builds them again from it. Loading has two stages:
 * RoomSave_Read and Camera_ReadSaved only fill plain records, checking counts, sizes and ids as
 * they go, and CRoom::ReadFromSave and CCameraManager::LoadSaved then apply those records to live
 * state. A bad save can thus be refused before a room is touched, provided the caller does the
 * reading, and RoomSave_ReferencesValid, first. Fields carry no names in the stream, so the order
 * of writing must equal the order of reading.
 */
#include "room/RoomSave.h"

#include <string_view>
#include <unordered_set>

#include "object/Collision.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "room/Cameras.h"
#include "room/RoomTable.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/ObjectContainer.h"
#include "value/SaveStream.h"
#include "vm/RuntimeError.h"

namespace {

// The smallest records the counts of a room can stand for, so a count is checked against the
// bytes left before anything is reserved for it.
constexpr size_t kMinTileBytes = 56;
// Id, ten fields and four list counts are fifteen 4-byte words, so 60; the name comes on top. The
// tile figure above follows in the same way from fourteen fields of 4 bytes, 56. These are lower
// limits: a figure set too high would refuse good saves, so adding a field may raise one but
// removing a field must lower it.
constexpr size_t kMinLayerBytes = 60;
constexpr size_t kMinInstanceBytes = 184;
constexpr size_t kMinBackgroundElementBytes = 52;
constexpr size_t kMinTilemapBytes = 33;
constexpr size_t kMinSpriteBytes = 40;
constexpr size_t kMinTileElementBytes = 52;
// An empty slot is just its flag, one 4-byte word.
constexpr size_t kMinCameraBytes = 4;

bool ReadText(IValueBuffer* b, std::string* out)
{
    // The text is copied by its length, so the record does not depend on memory of the stream.
    const char* text = nullptr;
    size_t length = 0;
    if (!b->ReadString(&text, &length)) return false;
    out->assign(text, length);
    return true;
}

// Null and empty become the same text here; Layer_LoadSavedLayer and KeptName turn empty back into
// null.
bool WriteText(IValueBuffer* b, const char* text) { return b->WriteString(text != nullptr ? text : ""); }

// Reads one typed element per destination, in order: int32_t is s32, uint32_t u32, float f32,
// bool an s32 flag.
bool Get(IValueBuffer* b, int32_t* v) { return b->ReadS32(v); }
// The overload, and with it the form in the stream, is picked by the type of the field. Changing a
// member from int32_t to float, say, changes the save format without an edit in this place.
bool Get(IValueBuffer* b, uint32_t* v) { return SaveStream_ReadU32(b, v); }
bool Get(IValueBuffer* b, float* v) { return SaveStream_ReadF32(b, v); }
bool Get(IValueBuffer* b, bool* v) { return SaveStream_ReadBool(b, v); }
bool Put(IValueBuffer* b, int32_t v) { return b->WriteS32(v); }
bool Put(IValueBuffer* b, uint32_t v) { return SaveStream_WriteU32(b, v); }
bool Put(IValueBuffer* b, float v) { return SaveStream_WriteF32(b, v); }
bool Put(IValueBuffer* b, bool v) { return SaveStream_WriteBool(b, v); }

// The fold over && works left to right and stops at the first failure, so the arguments give the
// order in the stream, and destinations after a failed one keep their old values.
template <typename... T>
bool GetAll(IValueBuffer* b, T*... v)
{
    return (Get(b, v) && ...);
}
template <typename... T>
bool PutAll(IValueBuffer* b, T... v)
{
    return (Put(b, v) && ...);
}

// The field lists of each record, written and read through the same description.
template <typename B>
bool BackgroundFields(IValueBuffer* b, B& g, bool write)
{
    // Both lists must name the same fields in the same order. Swapping two fields of one type in
    // one list would still compile and read without an error, with the two values exchanged. The
    // same holds for the four functions that follow.
    return write ? PutAll(b, g.visible, g.foreground, g.index, g.x, g.y, g.tileHorizontally, g.tileVertically, g.hspeed, g.vspeed, g.xscale,
                          g.yscale, g.blend, g.alpha)
                 : GetAll(b, &g.visible, &g.foreground, &g.index, &g.x, &g.y, &g.tileHorizontally, &g.tileVertically, &g.hspeed, &g.vspeed,
                          &g.xscale, &g.yscale, &g.blend, &g.alpha);
}

template <typename T>
bool TileFields(IValueBuffer* b, T& t, bool write)
{
    return write ? PutAll(b, t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id, t.xscale, t.yscale, t.blend, t.alpha,
                          t.visible)
                 : GetAll(b, &t.x, &t.y, &t.background, &t.left, &t.top, &t.width, &t.height, &t.depth, &t.id, &t.xscale, &t.yscale, &t.blend,
                          &t.alpha, &t.visible);
}

template <typename D>
bool LayerBackgroundFields(IValueBuffer* b, D& d, bool write)
{
    return write ? PutAll(b, d.visible, d.foreground, d.sprite, d.htiled, d.vtiled, d.xscale, d.yscale, d.stretch, d.blend, d.alpha,
                          d.imageIndex, d.imageSpeed, d.speedType)
                 : GetAll(b, &d.visible, &d.foreground, &d.sprite, &d.htiled, &d.vtiled, &d.xscale, &d.yscale, &d.stretch, &d.blend,
                          &d.alpha, &d.imageIndex, &d.imageSpeed, &d.speedType);
}

template <typename S>
bool SpriteFields(IValueBuffer* b, S& s, bool write)
{
    // blend is signed in the element and unsigned in the stream. Writing casts it, and reading
    // goes through a uint32_t, since &s.blend would pick the signed Get.
    if (write)
        return PutAll(b, s.sprite, s.imageSpeed, s.speedType, s.xscale, s.yscale, s.angle, static_cast<uint32_t>(s.blend), s.alpha, s.x, s.y);
    uint32_t blend = 0;
    const bool ok = GetAll(b, &s.sprite, &s.imageSpeed, &s.speedType, &s.xscale, &s.yscale, &s.angle, &blend, &s.alpha, &s.x, &s.y);
    s.blend = static_cast<int32_t>(blend);
    return ok;
}

template <typename T>
bool TileElementFields(IValueBuffer* b, T& t, bool write)
{
    if (write)
        return PutAll(b, t.visible, t.index, t.x, t.y, t.width, t.height, t.xscale, t.yscale, t.angle, static_cast<uint32_t>(t.blend), t.alpha,
                      t.left, t.top);
    uint32_t blend = 0;
    const bool ok =
        GetAll(b, &t.visible, &t.index, &t.x, &t.y, &t.width, &t.height, &t.xscale, &t.yscale, &t.angle, &blend, &t.alpha, &t.left, &t.top);
    t.blend = static_cast<int32_t>(blend);
    return ok;
}

// A layer script as the record holds it: the index, or -1 for a method.
int32_t ScriptWord(const RValue& v) { return v.Kind() == VALUE_OBJECT ? -1 : RValue_ToInt32(&v); }

bool ReadLayer(IValueBuffer* b, LayerSaveRecord* l)
{
    // Reads in the order of WriteLayer: id, name, fields, then backgrounds, tile maps, sprites and
    // tiles, each kind with its count in front. A false result leaves l half filled, so the whole
    // room record has to be dropped.
    if (!Get(b, &l->id) || !ReadText(b, &l->name) ||
        !GetAll(b, &l->depth, &l->x, &l->y, &l->hspeed, &l->vspeed, &l->visible, &l->dynamic, &l->beginScript, &l->endScript, &l->shader))
        return false;
    int32_t n = 0;
    if (!SaveStream_ReadCount(b, &n, kMinBackgroundElementBytes)) return false;
    l->backgrounds.resize(static_cast<size_t>(n));
    for (auto& d : l->backgrounds)
        if (!LayerBackgroundFields(b, d, false)) return false;
    if (!SaveStream_ReadCount(b, &n, kMinTilemapBytes)) return false;
    l->tilemaps.resize(static_cast<size_t>(n));
    for (auto& m : l->tilemaps) {
        if (!Get(b, &m.tileset) || !ReadText(b, &m.name) || !GetAll(b, &m.x, &m.y, &m.width, &m.height, &m.frame)) return false;
        // Both sides from the file: the product in 64 bits, and its cells must be there.
        if (m.width < 0 || m.height < 0) return false;
        const int64_t cells = static_cast<int64_t>(m.width) * m.height;
        // Dividing what remains avoids multiplying cells by 4, which could overflow for huge
        // sides. A map of 50 by 40 has 2000 cells and so needs 8000 bytes left in the stream.
        if (static_cast<uint64_t>(cells) > b->Remaining() / 4) return false;
        m.cells.resize(static_cast<size_t>(cells));
        for (uint32_t& c : m.cells)
            if (!Get(b, &c)) return false;
        if (!Get(b, &m.mask)) return false;
    }
    if (!SaveStream_ReadCount(b, &n, kMinSpriteBytes)) return false;
    l->sprites.resize(static_cast<size_t>(n));
    for (auto& s : l->sprites)
        if (!SpriteFields(b, s, false)) return false;
    if (!SaveStream_ReadCount(b, &n, kMinTileElementBytes)) return false;
    l->tiles.resize(static_cast<size_t>(n));
    for (auto& t : l->tiles)
        if (!TileElementFields(b, t, false)) return false;
    return true;
}

// Writes four kinds of elements. Instance elements are not among them: instances are saved in the
// room's own lists and get back onto layers through Layer_AddInstance.
bool WriteLayer(IValueBuffer* b, const CLayer* layer)
{
    if (!Put(b, layer->id) || !WriteText(b, layer->name) ||
        !PutAll(b, layer->depth, layer->x, layer->y, layer->hspeed, layer->vspeed, layer->visible, layer->dynamic, ScriptWord(layer->scripts[0]),
                ScriptWord(layer->scripts[1]), layer->shader))
        return false;
    // Walks the same list with the same test as each below, so that the number written matches the
    // elements that follow it.
    auto count = [layer](int32_t type) {
        int32_t n = 0;
        for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) n += e->type == type ? 1 : 0;
        return n;
    };
    auto each = [layer](int32_t type, auto&& write) {
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
            if (e->type == type && !write(e)) return false;
        return true;
    };
    // A background element without data is counted like the others, so something has to be written
    // for it; this default-made data takes that place.
    LayerBackgroundData none;
    return Put(b, count(LAYER_ELEMENT_BACKGROUND)) && each(LAYER_ELEMENT_BACKGROUND,
                                                           [&](CLayerElement* e) {
                                                               auto* d = static_cast<CLayerBackgroundElement*>(e)->data;
                                                               return LayerBackgroundFields(b, d != nullptr ? *d : none, true);
                                                           }) &&
           Put(b, count(LAYER_ELEMENT_TILEMAP)) && each(LAYER_ELEMENT_TILEMAP,
                                                        [&](CLayerElement* e) {
                                                            auto* m = static_cast<CLayerTilemapElement*>(e);
                                                            if (!Put(b, m->tileset) || !WriteText(b, m->name) ||
                                                                !PutAll(b, m->x, m->y, m->width, m->height, m->frame))
                                                                return false;
                                                            // A map without cells still writes width times
                                                            // height zeros, because ReadLayer expects that many
                                                            // from the sizes alone: a 3 by 2 map gives six
                                                            // zeros.
                                                            const int64_t cells = m->cells != nullptr ? static_cast<int64_t>(m->width) * m->height : 0;
                                                            for (int64_t k = 0; k < static_cast<int64_t>(m->width) * m->height; ++k)
                                                                if (!Put(b, k < cells ? m->cells[k] : 0u)) return false;
                                                            return Put(b, m->mask);
                                                        }) &&
           Put(b, count(LAYER_ELEMENT_SPRITE)) &&
           each(LAYER_ELEMENT_SPRITE, [&](CLayerElement* e) { return SpriteFields(b, *static_cast<CLayerSpriteElement*>(e), true); }) &&
           Put(b, count(LAYER_ELEMENT_TILE)) &&
           each(LAYER_ELEMENT_TILE, [&](CLayerElement* e) { return TileElementFields(b, *static_cast<CLayerTileElement*>(e), true); });
}

// Element names of loaded tile maps: the element does not own its name, so loaded names are
// kept here for the process, each text once however often games are loaded.
const char* KeptName(const std::string& name)
{
    if (name.empty()) return nullptr;
    // Pointers to the strings stay valid while the set grows, since an unordered_set does not move
    // its elements on a rehash. Nothing may be erased from it, as live elements hold these
    // pointers.
    static std::unordered_set<std::string> names;
    return names.insert(name).first->c_str();
}

// Builds one live layer from its record. The current flag is only handed on to Layer_AddElement;
// CRoom::ReadFromSave passes its registerInstances for it.
void Layer_LoadSavedLayer(CRoom* room, const LayerSaveRecord& r, bool current)
{
    CLayer* layer = LayerPool_Alloc();
    layer->id = r.id;
    Layer_SetName(layer, r.name.empty() ? nullptr : r.name.c_str());
    layer->depth = r.depth;
    layer->x = r.x;
    layer->y = r.y;
    layer->hspeed = r.hspeed;
    layer->vspeed = r.vspeed;
    layer->visible = r.visible;
    layer->dynamic = r.dynamic;
    // Scripts come back as plain numbers. One that was a method had been saved as -1, and when
    // both numbers are negative no script instance is asked for.
    RValue script;
    RValue_InitReal(&script, r.beginScript);
    layer->SetBeginScript(&script);
    RValue_InitReal(&script, r.endScript);
    layer->SetEndScript(&script);
    if ((r.beginScript >= 0 || r.endScript >= 0) && LayerScriptInstance == nullptr) Layer_MakeScriptInstance();
    layer->shader = r.shader;
    // The depth has to be set before this call, as it decides the place in the list.
    Layer_InsertByDepth(room, layer);
    // Raised but not lowered, so after the layers are loaded it is at or above the highest saved
    // id.
    if (r.id > LayerIdLast) LayerIdLast = r.id;
    for (const LayerBackgroundData& d : r.backgrounds) {
        CLayerBackgroundElement* e = Layer_AllocBackgroundElement();
        e->data = new LayerBackgroundData(d);
        Layer_AddElement(room, layer, e, current);
    }
    for (const LayerSaveRecord::Tilemap& m : r.tilemaps) {
        CLayerTilemapElement* e = Layer_AllocTilemapElement();
        e->tileset = m.tileset;
        e->name = KeptName(m.name);
        e->x = m.x;
        e->y = m.y;
        e->width = m.width;
        e->height = m.height;
        e->frame = m.frame;
        e->mask = m.mask;
        e->cellsInGameData = false;
        // This array belongs to the element, unlike cells used in place from the game data, hence
        // the cleared flag above. A map without cells gets no allocation.
        if (!m.cells.empty()) {
            e->cells = static_cast<TileData*>(QV_ALLOC(m.cells.size() * sizeof(TileData), false));
            for (size_t k = 0; k < m.cells.size(); ++k) e->cells[k] = m.cells[k];
        }
        Layer_AddElement(room, layer, e, current);
    }
    for (const CLayerSpriteElement& s : r.sprites) {
        // Fields are assigned one by one, because copying the whole record element would overwrite
        // the type, links and other values the fresh element came with.
        CLayerSpriteElement* e = Layer_AllocSpriteElement();
        e->sprite = s.sprite;
        e->imageSpeed = s.imageSpeed;
        e->speedType = s.speedType;
        e->xscale = s.xscale;
        e->yscale = s.yscale;
        e->angle = s.angle;
        e->blend = s.blend;
        e->alpha = s.alpha;
        e->x = s.x;
        e->y = s.y;
        Layer_AddElement(room, layer, e, current);
    }
    // Tiles take ids and are initialised like the other kinds: a tile without an id could
    // never be found or removed again.
    for (const CLayerTileElement& t : r.tiles) {
        CLayerTileElement* e = Layer_AllocTileElement();
        e->visible = t.visible;
        e->index = t.index;
        e->x = t.x;
        e->y = t.y;
        e->width = t.width;
        e->height = t.height;
        e->xscale = t.xscale;
        e->yscale = t.yscale;
        e->angle = t.angle;
        e->blend = t.blend;
        e->alpha = t.alpha;
        e->left = t.left;
        e->top = t.top;
        Layer_AddElement(room, layer, e, current);
    }
}

bool ReadInstances(IValueBuffer* b, std::vector<InstanceSaveRecord>* list)
{
    int32_t n = 0;
    if (!SaveStream_ReadCount(b, &n, kMinInstanceBytes)) return false;
    // Sized in full before the reading, so after a failure the list also holds records that were
    // not read and must not be used.
    list->resize(static_cast<size_t>(n));
    for (InstanceSaveRecord& r : *list)
        if (!InstanceSave_Read(b, &r)) return false;
    return true;
}

bool WriteInstances(IValueBuffer* b, const InstanceList& list)
{
    // The list is walked twice, as ReadInstances needs the count in front of the records.
    int32_t n = 0;
    for (const CInstance* i = list.m_pFirst; i != nullptr; i = i->m_pNextDepth) ++n;
    if (!b->WriteS32(n)) return false;
    for (CInstance* i = list.m_pFirst; i != nullptr; i = i->m_pNextDepth)
        if (!i->WriteSaveRecord(b)) return false;
    return true;
}

}  // namespace

// Fills the record only and changes no live room. Backgrounds and views come in fixed numbers, so
// they have no count in the stream.
bool RoomSave_Read(IValueBuffer* b, RoomSaveRecord* r)
{
    if (!ReadText(b, &r->caption) || !GetAll(b, &r->width, &r->height, &r->speed, &r->persistent, &r->colour, &r->showColour) ||
        !ReadText(b, &r->creationCodeText))
        return false;
    for (CRoomBackground& g : r->backgrounds)
        if (!BackgroundFields(b, g, false)) return false;
    if (!Get(b, &r->viewsEnabled)) return false;
    for (CView& v : r->views) {
        // View areas are floats in CView but whole numbers in the stream, so they pass through
        // this array; a viewX of 10.75 was written as 10.
        int32_t area[4];
        if (!GetAll(b, &v.visible, &area[0], &area[1], &area[2], &area[3], &v.portX, &v.portY, &v.portWidth, &v.portHeight, &v.angle,
                    &v.hborder, &v.vborder, &v.hspeed, &v.vspeed, &v.object, &v.surface, &v.camera))
            return false;
        v.viewX = static_cast<float>(area[0]);
        v.viewY = static_cast<float>(area[1]);
        v.viewWidth = static_cast<float>(area[2]);
        v.viewHeight = static_cast<float>(area[3]);
    }
    int32_t n = 0;
    if (!SaveStream_ReadCount(b, &n, kMinTileBytes)) return false;
    r->tiles.resize(static_cast<size_t>(n));
    for (CLegacyTile& t : r->tiles)
        if (!TileFields(b, t, false)) return false;
    if (!SaveStream_ReadCount(b, &n, kMinLayerBytes)) return false;
    r->layers.resize(static_cast<size_t>(n));
    // A layer id that comes twice fails the read: layers are looked up by id and instances name
    // theirs by it, so a double would be ambiguous.
    std::unordered_set<int32_t> ids;
    for (LayerSaveRecord& l : r->layers)
        if (!ReadLayer(b, &l) || !ids.insert(l.id).second) return false;
    return ReadInstances(b, &r->active) && ReadInstances(b, &r->deactivated);
}

// One instance with an object that does not exist rejects the whole room. It changes nothing, and
// its place is between RoomSave_Read and CRoom::ReadFromSave.
bool RoomSave_ReferencesValid(const RoomSaveRecord& r)
{
    for (const auto* list : {&r.active, &r.deactivated})
        for (const InstanceSaveRecord& i : *list)
            if (!Object_Exists(i.objectIndex)) return false;
    return true;
}

bool CRoom::WriteToSave(IValueBuffer* b)
{
    // The record has no fields for a physics world, so saving such a room raises an error.
    if (m_pPhysicsWorld != nullptr) VM_Error("ERROR: game_save unavailable for rooms using physics");
    if (!WriteText(b, m_pCaption) || !PutAll(b, m_width, m_height, m_speed, m_persistent, static_cast<uint32_t>(m_colour), m_showColour) ||
        !WriteText(b, m_pCreationCodeText))
        return false;
    for (CRoomBackground* g : m_pBackgrounds)
        if (!BackgroundFields(b, *g, true)) return false;
    if (!Put(b, m_viewsEnabled)) return false;
    for (const CView* v : m_pViews) {
        if (!PutAll(b, v->visible, Numeric_TruncToInt32(v->viewX), Numeric_TruncToInt32(v->viewY), Numeric_TruncToInt32(v->viewWidth),
                    Numeric_TruncToInt32(v->viewHeight), v->portX, v->portY, v->portWidth, v->portHeight, v->angle, v->hborder, v->vborder,
                    v->hspeed, v->vspeed, v->object, v->surface, v->camera))
            return false;
    }
    // Without an array the count goes out as 0, whatever m_tileCount holds, and the loop below
    // touches nothing.
    const int32_t tiles = m_pTiles != nullptr ? m_tileCount : 0;
    if (!Put(b, tiles)) return false;
    for (int32_t k = 0; k < tiles; ++k)
        if (!TileFields(b, m_pTiles[k], true)) return false;
    if (!Put(b, m_layerCount)) return false;
    // By the time a mismatch shows, the layers are already in the stream, so a false result means
    // the caller has to discard what was written.
    int32_t written = 0;
    for (const CLayer* layer = m_pFirstLayer; layer != nullptr; layer = layer->next, ++written)
        if (!WriteLayer(b, layer)) return false;
    // The count must match the layers that follow, whatever the counter says.
    if (written != m_layerCount) return false;
    return WriteInstances(b, m_Active) && WriteInstances(b, m_Deactivated);
}

// Applies a record that has been checked before. Layers and instances are added to what the room
// holds, without clearing, so it has to come in without them. registerInstances decides whether
// the instances also enter the global id map and the layers; when it is false,
// Layer_InitRoomLayers can still place them later, as it walks both instance lists.
void CRoom::ReadFromSave(const RoomSaveRecord& r, bool registerInstances)
{
    QV_FREE(m_pCaption);
    m_pCaption = Room_CopyText(r.caption.c_str());
    m_width = r.width;
    m_height = r.height;
    m_speed = r.speed;
    m_persistent = r.persistent;
    m_colour = static_cast<int32_t>(r.colour);
    m_showColour = r.showColour;
    QV_FREE(m_pCreationCodeText);
    m_pCreationCodeText = Room_CopyText(r.creationCodeText.c_str());
    for (int k = 0; k < kRoomBackgroundCount; ++k) *m_pBackgrounds[k] = r.backgrounds[k];
    m_viewsEnabled = r.viewsEnabled;
    // These two have no field in the record, so they get a fixed value.
    m_clearToWindowColour = m_clearDisplay = false;
    for (int k = 0; k < kRoomViewCount; ++k) *m_pViews[k] = r.views[k];

    // Space for the tiles is made once, so that AddTile need not grow the array inside the loop.
    SetTileCapacity(static_cast<int32_t>(r.tiles.size()));
    for (const CLegacyTile& t : r.tiles) {
        // AddTile draws a new id for the tile, which moves the counter. Putting back the saved id
        // alone would leave the counter raised, so it is also set back by one per tile: loading
        // three tiles leaves it where it was.
        const int32_t index = AddTile(t);
        // The saved id stands; the counter is where the rooms section put it.
        m_pTiles[index].id = t.id;
        RoomTable_SetTileIdCounter(Room_TileIdCounter() - 1);
    }

    // Layers come before instances, because Layer_AddInstance looks up the saved m_layerID and
    // would fall back to a layer chosen by depth if that layer were not there yet.
    for (const LayerSaveRecord& l : r.layers) Layer_LoadSavedLayer(this, l, registerInstances);

    const bool collector = Room_CollectorKeepsInstances();
    for (const InstanceSaveRecord& record : r.active) {
        auto* instance = new CInstance(0.0f, 0.0f, 0, 0, false);
        instance->ApplySaveRecord(record, registerInstances);
        // Cleared after the record is applied, since the saved flags could bring it in. The order
        // also matters for InsertByDepth below, which needs the depth from the record.
        instance->m_InstanceFlags &= ~INSTANCE_IN_DEACTIVATED_LIST;
        if (collector) GC_AddRoot(instance);
        m_Active.InsertByDepth(instance);
        if (registerInstances) {
            Instance_IdMap().Insert(instance->i_id, instance);
            Layer_AddInstance(this, instance);
        }
    }
    for (const InstanceSaveRecord& record : r.deactivated) {
        auto* instance = new CInstance(0.0f, 0.0f, 0, 0, false);
        instance->ApplySaveRecord(record, registerInstances);
        if (collector) GC_AddRoot(instance);
        // Appended in saved order, not sorted by depth. The flag is set before Layer_AddInstance,
        // which reads it to tell Layer_LinkElement that the instance is in the deactivated list.
        m_Deactivated.Append(instance);
        instance->m_InstanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
        if (registerInstances) {
            Instance_IdMap().Insert(instance->i_id, instance);
            Layer_AddInstance(this, instance);
        }
    }
}

int32_t CRoom::AddTile(const CLegacyTile& tile)
{
    // Grows by 10 at a time: with 20 tiles and a capacity of 20 the array goes to 30. Growing may
    // move the array, so pointers into m_pTiles do not outlast this call, while the returned index
    // does. The id passed in with the tile is replaced by a new one.
    if (m_tileCount >= m_tileCapacity || m_pTiles == nullptr) SetTileCapacity(m_tileCount + 10);
    m_pTiles[m_tileCount] = tile;
    m_pTiles[m_tileCount].id = Room_NextTileId();
    m_lastTileIndex = m_tileCount;
    return m_tileCount++;
}

// Zero or less frees the array, a size within the present capacity only lowers the limits, and a
// larger one reallocates and keeps the tiles there are.
void CRoom::SetTileCapacity(int32_t n)
{
    if (n <= 0) {
        QV_FREE(m_pTiles);
        m_pTiles = nullptr;
        m_tileCount = m_tileCapacity = 0;
        return;
    }
    if (m_pTiles != nullptr && n <= m_tileCapacity) {
        // The memory stays as it is and only the limits shrink. With 25 tiles, going from a
        // capacity of 30 to 20 cuts the count to 20 and drops the last five.
        m_tileCapacity = n;
        if (m_tileCount > n) m_tileCount = n;
        return;
    }
    m_pTiles = static_cast<CLegacyTile*>(QV_REALLOC(m_pTiles, sizeof(CLegacyTile) * static_cast<size_t>(n)));
    m_tileCapacity = n;
}

// ---------------------------------------------------------------------------------------------
// Cameras

namespace {

// As with layers, a script held as an object is stored as -1.
int32_t CameraScriptWord(const RValue& v) { return v.Kind() == VALUE_OBJECT ? -1 : RValue_ToInt32(&v); }

Matrix* CameraMatrices(CCamera* c, int k)
{
    // This table fixes the order of the matrices in the stream. Writing and loading both go
    // through it, so a change here changes the format. k must be 0 to 5.
    Matrix* m[6] = {&c->m_proj, &c->m_view, &c->m_viewProj, &c->m_invProj, &c->m_invView, &c->m_invViewProj};
    return m[k];
}

}  // namespace

bool CCameraManager::WriteSaved(IValueBuffer* b)
{
    // The section has one entry per slot, empty ones included, so that the reader can walk it by
    // the slot count alone.
    const int32_t n = CCameraManager::Capacity();
    if (!b->WriteS32(n)) return false;
    for (int32_t slot = 0; slot < n; ++slot) {
        CCamera* c = nullptr;
        // Slots are looked at directly: a camera's id is its slot.
        const int32_t index = CCameraManager::FindIndex(slot);
        if (index == slot) c = CCameraManager::GetCamera(slot);
        if (c == nullptr) {
            if (!b->WriteS32(0)) return false;
            continue;
        }
        // A filled slot is the flag 1, the id, 6 * 16 = 96 matrix values, nine floats, the target,
        // three scripts and two flags. Camera_ReadSaved takes them in this order.
        if (!b->WriteS32(1) || !b->WriteS32(c->m_id)) return false;
        for (int k = 0; k < 6; ++k)
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 4; ++col)
                    if (!SaveStream_WriteF32(b, CameraMatrices(c, k)->m[row][col])) return false;
        if (!PutAll(b, c->m_x, c->m_y, c->m_width, c->m_height, c->m_speedX, c->m_speedY, c->m_borderX, c->m_borderY, c->m_angle, c->m_target,
                    CameraScriptWord(c->m_scripts[0]), CameraScriptWord(c->m_scripts[1]), CameraScriptWord(c->m_scripts[2]), c->m_2D,
                    c->m_dirty))
            return false;
    }
    return true;
}

bool Camera_ReadSaved(IValueBuffer* b, CameraSaveSection* s)
{
    // Fills the section without touching live cameras. After a failure it may hold some of them
    // and must not go on to LoadSaved.
    s->cameras.clear();
    if (!SaveStream_ReadCount(b, &s->slotCount, kMinCameraBytes)) return false;
    std::unordered_set<int32_t> ids;
    for (int32_t slot = 0; slot < s->slotCount; ++slot) {
        bool present = false;
        if (!Get(b, &present)) return false;
        if (!present) continue;
        CameraSaveRecord r;
        if (!Get(b, &r.id)) return false;
        // A camera is stored at its id: an id outside the slots would index past the table.
        if (r.id < 0 || r.id >= s->slotCount || !ids.insert(r.id).second) return false;
        for (Matrix& m : r.matrices)
            for (auto& row : m.m)
                for (float& f : row)
                    if (!Get(b, &f)) return false;
        for (float& f : r.values)
            if (!Get(b, &f)) return false;
        if (!GetAll(b, &r.target, &r.scripts[0], &r.scripts[1], &r.scripts[2], &r.orthographic, &r.dirty)) return false;
        s->cameras.push_back(r);
    }
    return true;
}

void CCameraManager::LoadSaved(const CameraSaveSection& s)
{
    // Kept in a local, because the cameras are destroyed next and the choice of the default has to
    // outlast that.
    const int32_t defaultCamera = DefaultCameraId;
    CCameraManager::DestroyAll();
    for (const CameraSaveRecord& r : s.cameras) {
        auto* c = new CCamera();
        for (int k = 0; k < 6; ++k) *CameraMatrices(c, k) = r.matrices[k];
        // The order must match the first nine values that PutAll writes in WriteSaved, as the
        // record holds them as a bare array.
        float* values[9] = {&c->m_x, &c->m_y, &c->m_width, &c->m_height, &c->m_speedX, &c->m_speedY, &c->m_borderX, &c->m_borderY, &c->m_angle};
        for (int k = 0; k < 9; ++k) *values[k] = r.values[k];
        c->m_target = r.target;
        RValue script;
        RValue_InitReal(&script, r.scripts[0]);
        c->SetBeginScript(&script);
        RValue_InitReal(&script, r.scripts[1]);
        c->SetEndScript(&script);
        RValue_InitReal(&script, r.scripts[2]);
        c->SetUpdateScript(&script);
        c->m_2D = r.orthographic;
        c->m_dirty = r.dirty;
        // Not part of the record, so a loaded camera starts with both cleared.
        c->m_roomView = c->m_keep = false;
        // Placed at its saved id, because a saved view names its camera by number.
        CCameraManager::AddCameraAt(c, r.id);
    }
    // Drawing without views needs the default camera; a save that lacks it gets a new one.
    if (defaultCamera >= 0 && CCameraManager::GetCamera(defaultCamera) != nullptr)
        DefaultCameraId = defaultCamera;
    else if (defaultCamera >= 0)
        Room_CreateDefaultCamera();
}
