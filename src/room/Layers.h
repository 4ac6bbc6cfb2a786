// Room layers and their elements: the records, their ids and pools, the depth order of a room's
// layers, the order of a layer's elements, and every operation that makes, finds, moves and
// removes them; with the layers of a room as its life reaches them (read from the room chunk,
// copied into the live room, initialised at room start, undone at room end) and the instances
// put on and taken off layers.
#pragma once

#include <cstdint>

#include "value/RValue.h"

class CInstance;
class CLayer;
class CRoom;
class CSkeletonInstance;
class DataReader;
class Layer_GCProxy;

// The element kinds of a layer.
enum LayerElementType : int32_t {
    LAYER_ELEMENT_UNDEFINED = 0,
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_OLD_TILEMAP = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE_SYSTEM = 6,
    LAYER_ELEMENT_TILE = 7,
    LAYER_ELEMENT_SEQUENCE = 8,
};
constexpr int kLayerElementKinds = 9;

// The layer kinds of a room record.
enum RoomLayerType : int32_t {
    ROOM_LAYER_BACKGROUND = 1,
    ROOM_LAYER_INSTANCES = 2,
    ROOM_LAYER_ASSETS = 3,
    ROOM_LAYER_TILES = 4,
};

// The element head every kind starts with.
struct CLayerElement {
    int32_t type = LAYER_ELEMENT_UNDEFINED;
    int32_t id = -1;
    bool initialised = false;
    const char* name = nullptr;  // inside the game data, or shared with the element it was copied from
    CLayer* layer = nullptr;
    CLayerElement* next = nullptr;
    CLayerElement* previous = nullptr;
};

struct LayerBackgroundData {
    bool visible = false;
    bool foreground = false;
    int32_t sprite = -1;
    bool htiled = false;
    bool vtiled = false;
    float xscale = 1.0f;
    float yscale = 1.0f;
    bool stretch = false;
    int32_t blend = 0xFFFFFF;  // 0xBBGGRR
    float alpha = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 0.0f;
    int32_t speedType = 0;  // 0 frames per second, 1 frames per step
};

struct CLayerBackgroundElement : CLayerElement {
    LayerBackgroundData* data = nullptr;
};

struct CLayerInstanceElement : CLayerElement {
    int32_t instanceId = -1;
    CInstance* instance = nullptr;
};

// Kind 3 has no reader in this system (the room chunk never makes one), so its record is the
// head alone: it is never made, and a layer that would hold one draws nothing for it.
struct CLayerOldTilemapElement : CLayerElement {};

struct CLayerSpriteElement : CLayerElement {
    int32_t sprite = -1;
    // The live skeleton of a skeletal sprite, made when the element is first drawn, so that
    // its animation runs on from frame to frame; owned.
    CSkeletonInstance* skeleton = nullptr;
    float sequenceHead = 0.0f;
    float sequenceDirection = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    int32_t blend = -1;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
};

// One tile map cell: the tile index in bits 0-18, mirror (bit 28), flip (bit 29), rotate (bit 30).
using TileData = uint32_t;
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 0x10000000;
constexpr uint32_t kTileFlip = 0x20000000;
constexpr uint32_t kTileRotate = 0x40000000;
constexpr uint32_t kTileDefaultMask = 0x7FFFFFFF;

struct CLayerTilemapElement : CLayerElement {
    int32_t tileset = -1;  // background index
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    float frame = 0.0f;  // animation frame
    TileData* cells = nullptr;
    bool cellsInGameData = false;  // cells point into the game data: never freed or resized in place
    uint32_t mask = kTileDefaultMask;
};

struct CLayerParticleElement : CLayerElement {
    int32_t system = -1;
};

struct CLayerTileElement : CLayerElement {
    bool visible = true;
    int32_t index = -1;  // sprite or background index
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    int32_t blend = -1;
    float alpha = 1.0f;
    int32_t left = 0;
    int32_t top = 0;
};

struct CLayerSequenceElement : CLayerElement {
    int32_t sequence = -1;
    int32_t instanceId = -1;
    float speedScale = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    int32_t blend = -1;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float headPosition = 0.0f;
    uint32_t changeFlags = 0;
};

class CLayer {
public:
    int32_t id = -1;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    bool beingDestroyed = false;
    bool dynamic = false;
    const char* name = nullptr;
    bool nameOwned = false;  // a copy of its own (else inside the game data, or none)
    RValue scripts[2];       // begin, end: a script index or a method; -1 none
    int32_t shader = -1;
    CLayerElement* first = nullptr;
    CLayerElement* last = nullptr;
    int32_t elementCount = 0;
    CLayer* next = nullptr;
    CLayer* previous = nullptr;
    Layer_GCProxy* proxy = nullptr;

    // Script values: numbers and methods pass; anything else raises
    // "layer_script_begin :: invalid script reference" (the value is stored anyway when errors
    // are captured).
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    bool HasBeginScript() const;
    bool HasEndScript() const;
};

// ---- the records ----
// A record of the kind from its pool (defaults set); null for a kind outside 1-8.
CLayerElement* Layer_AllocElement(int32_t type);
CLayerBackgroundElement* Layer_AllocBackgroundElement();
CLayerInstanceElement* Layer_AllocInstanceElement();
CLayerSpriteElement* Layer_AllocSpriteElement();
CLayerTilemapElement* Layer_AllocTilemapElement();
CLayerParticleElement* Layer_AllocParticleSystemElement();
CLayerTileElement* Layer_AllocTileElement();
CLayerSequenceElement* Layer_AllocSequenceElement();
// Back to its pool, reset (what it owns freed).
void Layer_FreeElement(CLayerElement* element);
CLayer* LayerPool_Alloc();
void LayerPool_Free(CLayer* layer);
// Records the pools took from the memory manager for a kind (0 layers, 1-8 elements) so far.
int32_t LayerPool_Allocated(int32_t kind);
// Every pooled record freed (process exit).
void Layer_FreePools();

// ---- layers of a room ----
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth);
void Layer_InsertByDepth(CRoom* room, CLayer* layer);
CLayer* Layer_GetFromId(CRoom* room, int32_t id);
// Names compare without regard to case; layers without a name are passed over.
CLayer* Layer_GetFromName(CRoom* room, const char* name);
CLayer* Layer_FindByDepth(CRoom* room, int32_t depth, bool dynamicOnly);
// The layer a script names: a string by name, else a number as a layer id.
CLayer* Layer_GetFromValue(CRoom* room, const RValue* value);
int32_t Layer_GetIdOfInstance(CRoom* room, int32_t instanceId);
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void Layer_Destroy(CRoom* room, int32_t layerId);
// Every layer and element of the room gone (instances kept), the maps freed.
void Layer_ClearRoom(CRoom* room);
void Layer_SetName(CLayer* layer, const char* name);
int32_t Layer_Id(const CLayer* layer);
int32_t Layer_Depth(const CLayer* layer);

// ---- elements ----
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElement* element, bool atEnd);
// The element gets the next element id and is linked; initialised when asked. -1 on failure.
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool initialise);
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool initialise, bool dynamic);
CLayerElement* Layer_GetElementFromId(CRoom* room, int32_t elementId, CLayer** layer = nullptr);
CLayerElement* Layer_FindElementInLayer(CLayer* layer, int32_t elementId);
CLayerElement* Layer_FindElementByName(CLayer* layer, const char* name);
void Layer_MoveElement(CRoom* room, CLayerElement* element, CLayer* target);
void Layer_RemoveElementFromLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
void Layer_DestroyElement(CRoom* room, int32_t elementId, bool dropEmptyDynamic, bool destroyInstance);
void Layer_MoveDeactivatedToEnd(CLayer* layer);
void Layer_RepositionInstanceElement(CRoom* room, CInstance* instance);

// layer_sprite_index: the frame (for a sprite a sequence drives, wrapped and the head moved).
void LayerSprite_SetImageIndex(CLayerSpriteElement* element, float frame);

// ---- instances ----
// On the layer the instance remembers, else on a dynamic layer of its depth. Layer mode only.
void Layer_AddInstance(CRoom* room, CInstance* instance);
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
// The instance off its layer; its layer id kept when asked (a persistent room keeps it).
void Layer_RemoveInstance(CRoom* room, CInstance* instance, bool keepLayerId = false);
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstanceIdFromLayer(CRoom* room, CLayer* layer, int32_t instanceId);
// The element the room holds for an instance id removed (a carried instance takes its place).
void Layer_DropInstanceElement(CRoom* room, int32_t instanceId);
void Layer_OnInstanceDepthChanged(CRoom* room, CInstance* instance);
// The name of the layer the instance stands on, null for a dynamic layer or none.
const char* Layer_NameOfInstanceLayer(CRoom* room, const CInstance* instance);

// ---- the layers of a room ----
// The pools filled once; the global tile mask reset.
void Layer_SystemInit();
// Reads the room record's layer list (the list's file offset) into the room; false for a list
// that does not lie inside the data.
bool Layer_LoadRoomLayers(CRoom* room, DataReader& file, uint32_t listOffset);
void Layer_CopyRoomLayers(CRoom* room, const CRoom* source);
// Every layer and element of the room destroyed (the room is being cleared).
void Layer_DestroyRoomLayers(CRoom* room);
void Layer_InitRoomLayers(CRoom* room);
void Layer_DeinitRoomElements(CRoom* room);
void Layer_InitElement(CRoom* room, CLayer* layer, CLayerElement* element);
void Layer_DeinitElement(CRoom* room, CLayerElement* element);
void Layer_SetHighestLoadedId(int32_t id);
// The per-step advance of the room's layers (positions, animation frames).
void Layer_UpdateRoom(CRoom* room);

// ---- scripts, the target room ----
// The instance layer scripts run as (made on first use), null until then.
CInstance* Layer_ScriptInstance();
void Layer_MakeScriptInstance();
void Layer_DeleteScriptInstance();
// Runs a layer's begin or end script with the layer as the current event's object.
void Layer_RunScript(int32_t layerId, const RValue* script, int32_t eventType, int32_t subType);
// The room the layer built-ins act on: the target room, or the current room.
CRoom* Layer_GetTargetRoom();
extern int32_t LayerTargetRoom;

// ---- globals ----
// The instance layer scripts run as (made when a room's layers with scripts are copied, or on
// the first script run), null until then.
extern CInstance* LayerScriptInstance;
// The pools have been filled.
extern bool LayerPoolsReady;
extern int32_t LayerIdLast;
extern int32_t LayerIdHighestLoaded;
extern int32_t LayerElementIdNext;
extern uint32_t TilemapGlobalMask;
// layer_force_draw_depth: every layer drawn at the one depth.
extern bool LayerForceDepth;
extern int32_t LayerForcedDepth;
