// Saved-game streams made by the real writers without a game running: an empty game, and one
// live room with layers of every saved kind, legacy tiles, a camera and instances with paths,
// timelines and variables. The save tests read them; the save fuzz target starts from them.
#pragma once

#include <string>
#include <vector>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "game/GameSave.h"
#include "game/RunState.h"
#include "platform/MemoryManager.h"
#include "room/Cameras.h"
#include "room/Layers.h"
#include "room/LiveRooms.h"
#include "room/Room.h"
#include "support/DataFixtures.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"

namespace fixtures {

inline std::string SavedStream()
{
    const int32_t id = Buffer_Create(1024, 1, 1);
    SaveGame_ToBuffer(id);
    IBuffer* b = Buffer_Get(id);
    std::string bytes(reinterpret_cast<const char*>(b->m_pData), static_cast<size_t>(b->m_Position));
    Buffer_Free(id);
    return bytes;
}

// The live-room table is left empty again afterwards, and every object is freed.
inline std::vector<NamedInput> SaveStreams()
{
    std::vector<NamedInput> streams;
    LiveRooms_Reset(0);
    streams.push_back({"empty.sav", SavedStream()});

    Layer_SystemInit();
    auto* room = new CRoom();
    LiveRooms_Reset(2);
    LiveRooms_Set(1, room);
    g_RunState.room = 1;
    CLegacyTile tile;
    tile.x = 4.0f;
    tile.depth = 100.0f;
    room->AddTile(tile);
    room->AddTile(tile);
    CLayer* layer = Layer_Create(room, 10, "Things");
    CLayerTilemapElement* map = Layer_AllocTilemapElement();
    map->width = 3;
    map->height = 2;
    map->cells = static_cast<TileData*>(QV_ALLOC(6 * sizeof(TileData), true));
    Layer_AddElement(room, layer, map, false);
    Layer_AddElement(room, layer, Layer_AllocSpriteElement(), false);
    Layer_AddElement(room, layer, Layer_AllocTileElement(), false);
    CLayerBackgroundElement* background = Layer_AllocBackgroundElement();
    background->data = new LayerBackgroundData();
    Layer_AddElement(room, layer, background, false);
    CCameraManager::CreateCamera();
    for (int k = 0; k < 3; ++k) {
        auto* instance = new CInstance(10.0f * k, 5.0f, 100001 + k, 0, false);
        if (k == 1) instance->GetPathAndTimeline()->timelineIndex = 2;
        RValue_InitReal(instance->GetVarRef(100000 + k), 1.5 * k);
        if (k == 0) {
            // An array holding a string and a nested array: what a read leaves to the collector.
            // Arrays this small always get their storage.
            RefDynamicArrayOfRValue* inner = Array_Create();
            (void)Array_Resize(inner, 1);
            RValue_InitReal(&inner->m_Array[0], 2.5);
            RefDynamicArrayOfRValue* outer = Array_Create();
            (void)Array_Resize(outer, 2);
            RValue_InitString(&outer->m_Array[0], "saved text");
            outer->m_Array[1].pArray = inner;
            outer->m_Array[1].kind = VALUE_ARRAY;
            RValue* cell = instance->GetVarRef(100010);
            cell->pArray = outer;
            cell->flags = 0;
            cell->kind = VALUE_ARRAY;
        }
        if (k == 2) {
            room->m_Deactivated.Append(instance);
        } else {
            room->m_Active.InsertByDepth(instance);
        }
    }
    streams.push_back({"room.sav", SavedStream()});
    LiveRooms_Set(1, nullptr);
    room->DeleteAllInstances();
    room->Clear();
    delete room;
    LiveRooms_Reset(0);
    CCameraManager::DestroyAll();
    g_RunState.room = 0;
    // The instances' arrays are the collector's to free.
    GC_FreeAllObjects();
    return streams;
}

}  // namespace fixtures
