// Room layers: read from the room chunk (every kind, with the asset lists and the tile cells),
// copied into the live room, their ids and depth order, the order of their elements, instances
// put on them and moved when their depth changes, removal, pools and tile-map resizing.
#include "RoomTestSupport.h"

#include <string>

#include "room/LayerScripts.h"
#include "room/Layers.h"
#include "room/Tilemap.h"
#include "support/ConsoleCapture.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/InstanceServices.h"
#include "value/ObjectContainer.h"
#include "vm/KXQVLException.h"

namespace {

class LayerTest : public RoomTest {
protected:
    void TearDown() override
    {
        LayerTargetRoom = -1;
        RoomTest::TearDown();
    }

    // The ids of a room's layers from the head (ascending depth).
    static std::vector<int32_t> LayerIds(const CRoom* room)
    {
        std::vector<int32_t> ids;
        for (const CLayer* l = room->m_pFirstLayer; l != nullptr; l = l->next) ids.push_back(l->id);
        return ids;
    }
    // The kinds of a layer's elements from the head; an instance element as its instance id.
    static std::vector<int32_t> Elements(const CLayer* layer)
    {
        std::vector<int32_t> kinds;
        for (const CLayerElement* e = layer->first; e != nullptr; e = e->next)
            kinds.push_back(e->type == LAYER_ELEMENT_INSTANCE ? static_cast<const CLayerInstanceElement*>(e)->instanceId : e->type);
        return kinds;
    }
    static std::string ErrorOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (KXQVLException& exception) {
            const char* text = KXQVLException_Message(&exception.value);
            std::string message = text != nullptr ? text : "";
            RValue_Release(&exception.value);
            return message;
        }
        return "";
    }

    // A room of every layer kind: background (sprite 3, tiled), instances, assets (two tiles, a
    // sprite and a sequence, with the fourth list the files carry), a 3 x 2 tile map, and a
    // kind this system does not know.
    RoomSpec EveryKind()
    {
        RoomSpec room{.name = "rm_layers"};
        room.instances = {{.x = 10, .object = 0, .id = 100001}, {.x = 20, .object = 0, .id = 100002}};
        room.layers = {
            {.name = "Background", .id = 7, .kind = 1, .depth = 300, .x = 4.0f, .sprite = 3, .htiled = true, .colour = 0x80112233u,
             .imageSpeed = 2.0f, .speedType = 1},
            {.name = "Instances", .id = 3, .kind = 2, .depth = 0, .instances = {100001, 100002}},
            {.name = "Assets", .id = 5, .kind = 3, .depth = 100,
             .tiles = {{.x = 1, .y = 2, .background = 4, .left = 8, .top = 16, .width = 8, .height = 8, .colour = 0xFF00FF00u},
                       {.x = 9, .background = 4}},
             .sprites = {{.name = "spr_tree", .index = 2, .x = 30, .y = 40, .xscale = 2.0f, .colour = 0x40FFFFFFu, .frame = 1.0f, .angle = 45.0f}},
             .sequences = {{.name = "seq_intro", .index = 0, .x = 5}},
             .assetLists = 4},
            {.name = "Tiles", .id = 9, .kind = 4, .depth = 200, .tileset = 1, .width = 3, .height = 2, .cells = {1, 2, 3, 0x10000004u, 5, 6}},
            {.name = "Odd", .id = 11, .kind = 5, .depth = 50},
        };
        return room;
    }
};

}  // namespace

TEST_F(LayerTest, EveryKindOfLayerIsReadFromTheRoomRecord)
{
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {EveryKind()}));
    CRoom* room = Room_Find(0);
    // Ascending depth: instances 0, the unknown kind 50, assets 100, tiles 200, background 300.
    EXPECT_EQ(LayerIds(room), (std::vector<int32_t>{3, 11, 5, 9, 7}));
    EXPECT_GE(LayerIdHighestLoaded, 11);

    const CLayer* background = Layer_GetFromName(room, "BACKGROUND");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->x, 4.0f);
    ASSERT_EQ(Elements(background), (std::vector<int32_t>{LAYER_ELEMENT_BACKGROUND}));
    const LayerBackgroundData* b = static_cast<const CLayerBackgroundElement*>(background->first)->data;
    EXPECT_EQ(b->sprite, 3);
    EXPECT_TRUE(b->htiled);
    EXPECT_FALSE(b->vtiled);
    EXPECT_EQ(b->blend, 0x112233);
    EXPECT_FLOAT_EQ(b->alpha, 128.0f / 255.0f);
    EXPECT_EQ(b->speedType, 1);

    // Loaded elements are linked at the head: the list runs backwards from the record's order.
    const CLayer* instances = Layer_GetFromId(room, 3);
    EXPECT_EQ(Elements(instances), (std::vector<int32_t>{100002, 100001}));
    const CLayer* assets = Layer_GetFromId(room, 5);
    EXPECT_EQ(Elements(assets), (std::vector<int32_t>{LAYER_ELEMENT_SEQUENCE, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILE, LAYER_ELEMENT_TILE}));
    const auto* sprite = static_cast<const CLayerSpriteElement*>(assets->first->next);
    EXPECT_STREQ(sprite->name, "spr_tree");
    EXPECT_EQ(sprite->x, 30.0f);
    EXPECT_EQ(sprite->xscale, 2.0f);
    EXPECT_EQ(sprite->imageIndex, 1.0f);
    EXPECT_EQ(sprite->angle, 45.0f);
    const auto* tile = static_cast<const CLayerTileElement*>(assets->last);
    EXPECT_EQ(tile->index, 4);
    EXPECT_EQ(tile->left, 8);
    EXPECT_EQ(tile->blend, 0x00FF00);
    EXPECT_EQ(tile->alpha, 1.0f);

    const CLayer* tiles = Layer_GetFromId(room, 9);
    const auto* map = static_cast<const CLayerTilemapElement*>(tiles->first);
    EXPECT_EQ(map->width, 3);
    EXPECT_EQ(map->cells[3], 0x10000004u);
    // The cells are used where they lie in the game data.
    EXPECT_TRUE(map->cellsInGameData);
    EXPECT_GE(reinterpret_cast<const uint8_t*>(map->cells), image.data());
    EXPECT_LT(reinterpret_cast<const uint8_t*>(map->cells), image.data() + image.size());

    EXPECT_EQ(Layer_GetFromId(room, 11)->elementCount, 0);

    // A layer made at run time takes the id after the highest one loaded.
    const int32_t next = 1 + std::max(LayerIdLast, LayerIdHighestLoaded);
    EXPECT_EQ(Layer_Create(room, 0, "made")->id, next);
    EXPECT_EQ(Layer_CreateDynamic(room, 0)->id, next + 1);
}

TEST_F(LayerTest, TheLiveRoomGetsCopiesAndItsInstancesOnTheirLayers)
{
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {EveryKind()}));
    CRoom* live = Enter(0);
    Layer_InitRoomLayers(live);
    EXPECT_EQ(LayerIds(live), (std::vector<int32_t>{3, 11, 5, 9, 7}));
    // Copying links each element at the head again: the live lists run in the record's order.
    EXPECT_EQ(Elements(Layer_GetFromId(live, 3)), (std::vector<int32_t>{100001, 100002}));
    EXPECT_EQ(Elements(Layer_GetFromId(live, 5)), (std::vector<int32_t>{LAYER_ELEMENT_TILE, LAYER_ELEMENT_TILE, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_SEQUENCE}));
    // Every instance of the room stands on the layer its id was listed on, at that depth.
    for (int32_t id : {100001, 100002}) {
        CInstance* instance = Instance_FindById(id);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->m_layerID, 3) << id;
        EXPECT_NE(instance->m_InstanceFlags & INSTANCE_ON_LAYER, 0u);
        EXPECT_EQ(Layer_GetIdOfInstance(live, id), 3);
    }
    // No dynamic layer was needed.
    EXPECT_EQ(live->m_layerCount, 5);
    // The copied map owns its cells; the resource room's still lie in the game data.
    const auto* map = static_cast<const CLayerTilemapElement*>(Layer_GetFromId(live, 9)->first);
    EXPECT_FALSE(map->cellsInGameData);
    EXPECT_EQ(map->cells[4], 5u);
    // Element ids are the resource room's.
    EXPECT_EQ(Layer_GetFromId(live, 9)->first->id, Layer_GetFromId(Room_Find(0), 9)->first->id);

    Layer_DeinitRoomElements(live);
    EXPECT_EQ(Instance_FindById(100001)->m_layerID, -1);
    EXPECT_EQ(Instance_FindById(100001)->m_InstanceFlags & INSTANCE_ON_LAYER, 0u);
}

TEST_F(LayerTest, DamagedLayerRecordsFailTheLoad)
{
    struct Case {
        const char* what;
        RoomLayerSpec layer;
        size_t patchAt;  // a word of the layer record replaced
        uint32_t value;
    };
    const Case cases[] = {
        {"a cell count past the data", {.kind = 4, .tileset = 0, .width = 2, .height = 2}, 40, 0x7FFFFFFF},
        {"a negative width", {.kind = 4, .tileset = 0, .width = 2, .height = 2}, 40, 0xFFFFFFFE},
        {"an instance count past the data", {.kind = 2, .instances = {100001}}, 36, 0x40000000},
        {"an asset list outside the file", {.kind = 3, .tiles = {{}}}, 36, 0x7FFFFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room_FreeAll();
        Object_FreeAll();
        Object_FreeEventLists();
        Object_InitTable();
        Object_InstallHooks();
        Room_Init();
        game = GameDataBuilder{};
        game.Header({.bytecodeVersion = 17});
        game.Objects({ObjectSpec{.name = "o"}});
        RoomSpec room{.name = "rm"};
        room.layers = {c.layer};
        game.Rooms({room});
        image = game.Build();
        // The room record's layer-list word, the list's one entry, then the word in the layer.
        const size_t record = WordAt(BodyOf("ROOM") + 4);
        const size_t layer = WordAt(WordAt(record + 88) + 4);
        PutWord(layer + c.patchAt, c.value);
        DebugConsoleCapture console;
        EXPECT_FALSE(LoadImage());
        EXPECT_NE(console.Text().find("Room layers:"), std::string::npos) << console.Text();
    }
}

TEST_F(LayerTest, LayersKeepDepthOrderAndDynamicLayersMerge)
{
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {RoomSpec{.name = "rm"}}));
    CRoom* room = Enter(0);
    CLayer* a = Layer_Create(room, 100, "a");
    CLayer* b = Layer_Create(room, 100, "b");
    CLayer* low = Layer_Create(room, 50, "low");
    CLayer* high = Layer_Create(room, 150, "high");
    CLayer* c = Layer_Create(room, 100, "c");
    EXPECT_EQ(LayerIds(room), (std::vector<int32_t>{low->id, a->id, b->id, c->id, high->id}));
    // From a lower depth a layer goes behind the layers of its new depth; from a greater one in
    // front of them.
    Layer_SetDepth(room, low, 100, false);
    EXPECT_EQ(LayerIds(room), (std::vector<int32_t>{a->id, b->id, c->id, low->id, high->id}));
    Layer_SetDepth(room, high, 100, false);
    EXPECT_EQ(LayerIds(room), (std::vector<int32_t>{high->id, a->id, b->id, c->id, low->id}));

    // A dynamic layer raised to another dynamic layer's depth merges into it, its deactivated
    // instances at the end.
    CLayer* d1 = Layer_CreateDynamic(room, 10);
    CLayer* d2 = Layer_CreateDynamic(room, 20);
    CInstance* i1 = room->CreateInstanceOnLayer(0, 0, d1, 0);
    CInstance* i2 = room->CreateInstanceOnLayer(0, 0, d2, 0);
    CInstance* i3 = room->CreateInstanceOnLayer(0, 0, d1, 0);
    i3->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    Layer_MoveDeactivatedToEnd(d1);
    const int32_t d1Id = d1->id;
    Layer_SetDepth(room, d1, 20, true);
    EXPECT_EQ(Layer_GetFromId(room, d1Id), nullptr);
    EXPECT_EQ(Elements(d2), (std::vector<int32_t>{i2->i_id, i1->i_id, i3->i_id}));
    EXPECT_EQ(i1->m_layerID, d2->id);
    i3->m_InstanceFlags &= ~INSTANCE_DEACTIVATED;
}

TEST_F(LayerTest, ElementsStandActiveInstancesFirstThenOthersThenDeactivated)
{
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {RoomSpec{.name = "rm"}}));
    CRoom* room = Enter(0);
    CLayer* layer = Layer_Create(room, 0, "l");
    CInstance* first = room->CreateInstanceOnLayer(0, 0, layer, 0);
    CInstance* parked = room->CreateInstanceOnLayer(0, 0, layer, 0);
    parked->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    Layer_RepositionInstanceElement(room, parked);
    const int32_t tile = Layer_AddElement(room, layer, Layer_AllocTileElement(), true);
    CInstance* second = room->CreateInstanceOnLayer(0, 0, layer, 0);
    const int32_t sprite = Layer_AddElement(room, layer, Layer_AllocSpriteElement(), true);
    EXPECT_EQ(Elements(layer), (std::vector<int32_t>{second->i_id, first->i_id, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILE, parked->i_id}));
    CLayer* found = nullptr;
    EXPECT_EQ(Layer_GetElementFromId(room, tile, &found)->type, LAYER_ELEMENT_TILE);
    EXPECT_EQ(found, layer);
    // Moving an element to another layer re-enters it in the maps.
    CLayer* other = Layer_Create(room, 5, "other");
    Layer_MoveElement(room, Layer_GetElementFromId(room, sprite), other);
    EXPECT_EQ(Layer_GetElementFromId(room, sprite, &found)->layer, other);
    EXPECT_EQ(found, other);
    Layer_DestroyElement(room, sprite, true, false);
    EXPECT_EQ(Layer_GetElementFromId(room, sprite), nullptr);
    EXPECT_NE(Layer_GetFromId(room, other->id), nullptr) << "a named layer stays when emptied";
    parked->m_InstanceFlags &= ~INSTANCE_DEACTIVATED;
}

TEST_F(LayerTest, InstancesFollowTheirDepthAcrossDynamicLayers)
{
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {RoomSpec{.name = "rm"}}));
    CRoom* room = Enter(0);
    CInstance* instance = room->CreateInstanceAtDepth(0, 0, 10.0f, 0);
    const int32_t at10 = instance->m_layerID;
    ASSERT_NE(Layer_GetFromId(room, at10), nullptr);
    EXPECT_TRUE(Layer_GetFromId(room, at10)->dynamic);

    // Within 20 of its layer, alone on it: the layer moves.
    instance->depth = 25.0f;
    Layer_OnInstanceDepthChanged(room, instance);
    EXPECT_EQ(instance->m_layerID, at10);
    EXPECT_EQ(Layer_GetFromId(room, at10)->depth, 25);
    // A change the truncated depth does not see moves nothing.
    instance->depth = 25.5f;
    Layer_OnInstanceDepthChanged(room, instance);
    EXPECT_EQ(Layer_GetFromId(room, at10)->depth, 25);
    // Farther: to a dynamic layer of the new depth; the emptied one goes.
    instance->depth = 60.0f;
    Layer_OnInstanceDepthChanged(room, instance);
    EXPECT_NE(instance->m_layerID, at10);
    EXPECT_EQ(Layer_GetFromId(room, at10), nullptr);
    EXPECT_EQ(Layer_GetFromId(room, instance->m_layerID)->depth, 60);

    // Taking the last instance off a dynamic layer destroys the layer.
    const int32_t at60 = instance->m_layerID;
    Layer_RemoveInstance(room, instance);
    EXPECT_EQ(Layer_GetFromId(room, at60), nullptr);
    EXPECT_EQ(instance->m_layerID, -1);

    // Adding an instance whose element already has it is refused with a message.
    Layer_AddInstance(room, instance);
    DebugConsoleCapture console;
    instance->m_InstanceFlags &= ~INSTANCE_ON_LAYER;
    Layer_AddInstance(room, instance);
    EXPECT_EQ(console.Text(), "Attempting to add instance " + std::to_string(instance->i_id) + " multiple times to a layer\n");
    instance->m_InstanceFlags |= INSTANCE_ON_LAYER;
}

TEST_F(LayerTest, RemovingAnInstanceFromALayerItIsNotOnChangesNothing)
{
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {RoomSpec{.name = "rm"}}));
    CRoom* room = Enter(0);
    CLayer* home = Layer_Create(room, 0, "home");
    CLayer* other = Layer_Create(room, 1, "other");
    CInstance* instance = room->CreateInstanceOnLayer(0, 0, home, 0);
    DebugConsoleCapture console;
    Layer_RemoveInstanceFromLayer(room, other, instance);
    EXPECT_EQ(console.Text(), "Layer system integrity compromised, instance " + std::to_string(instance->i_id) + " not on layer " +
                                  std::to_string(other->id) + "\n");
    EXPECT_EQ(home->elementCount, 1);
    EXPECT_EQ(instance->m_layerID, home->id);
}

TEST_F(LayerTest, DestroyingALayerDestroysItsInstancesWithTheirDestroyEvent)
{
    ASSERT_TRUE(Load({TracingObject("o", {{EVENT_DESTROY, 0}})}, {RoomSpec{.name = "rm"}}));
    CRoom* room = Enter(0);
    CLayer* layer = Layer_Create(room, 0, "doomed");
    CInstance* a = room->CreateInstanceOnLayer(0, 0, layer, 0);
    CInstance* b = room->CreateInstanceOnLayer(0, 0, layer, 0);
    // An element that stands for no instance of its own (-14) takes none with it.
    CLayerInstanceElement* placeholder = Layer_AllocInstanceElement();
    placeholder->instanceId = -14;
    Layer_AddElement(room, layer, placeholder, false);
    Layer_Destroy(room, layer->id);
    EXPECT_EQ(Layer_GetFromName(room, "doomed"), nullptr);
    EXPECT_EQ(TakeTrace(), "o.1.0@" + std::to_string(b->i_id) + " o.1.0@" + std::to_string(a->i_id));
    EXPECT_TRUE(a->IsDestroyed());
    EXPECT_EQ(a->m_layerID, -1);
}

TEST_F(LayerTest, PoolsRefillByACountThatDoubles)
{
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {RoomSpec{.name = "rm"}}));
    CRoom* room = Enter(0);
    Layer_CreateDynamic(room, -1);  // the pools' first fill
    std::vector<int32_t> steps;
    int32_t last = LayerPool_Allocated(0);
    for (int k = 0; k < 2000 && steps.size() < 2; ++k) {
        Layer_CreateDynamic(room, k);
        const int32_t now = LayerPool_Allocated(0);
        if (now != last) steps.push_back(now - last);
        last = now;
    }
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1], 2 * steps[0]);
    EXPECT_GE(steps[0], 32);
}

TEST_F(LayerTest, ScriptSlotsTakeNumbersAndMethodsOnly)
{
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {RoomSpec{.name = "rm"}}));
    CRoom* room = Enter(0);
    CLayer* layer = Layer_Create(room, 0, "l");
    RValue text;
    RValue_InitString(&text, "scr_draw");
    EXPECT_EQ(ErrorOf([&] { layer->SetBeginScript(&text); }), "layer_script_begin :: invalid script reference");
    EXPECT_EQ(ErrorOf([&] { layer->SetEndScript(&text); }), "layer_script_end :: invalid script reference");
    EXPECT_FALSE(layer->HasBeginScript());
    // With errors captured the value is stored all the same.
    Value_SetErrorCapture(true);
    layer->SetBeginScript(&text);
    Value_SetErrorCapture(false);
    EXPECT_EQ(layer->scripts[0].Kind(), VALUE_STRING);
    RValue index;
    RValue_InitReal(&index, 4.0);
    layer->SetBeginScript(&index);
    EXPECT_TRUE(layer->HasBeginScript());
    EXPECT_EQ(layer->proxy, nullptr) << "only a method needs the proxy";
    RValue_Release(&text);
}

// While the collector keeps instances, freeing every object frees the instance layer scripts
// run as: the layers let go of it then, and a later drop touches nothing freed.
TEST_F(LayerTest, FreeingEveryObjectForgetsTheLayerScriptInstance)
{
    const bool enabled = GC_Enabled;
    GC_Enabled = true;
    g_pGlobal = KXObjectBase_Alloc(8, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    GC_CreateRootContainer(g_pGlobal);
    ASSERT_TRUE(Room_CollectorKeepsInstances());
    Layer_MakeScriptInstance();
    ASSERT_NE(Layer_ScriptInstance(), nullptr);
    GC_FreeAllObjects();
    EXPECT_EQ(Layer_ScriptInstance(), nullptr);
    Layer_DeleteScriptInstance();
    // With the container gone the next instance is the layers' own, deleted at the drop.
    Layer_MakeScriptInstance();
    EXPECT_NE(Layer_ScriptInstance(), nullptr);
    Layer_DeleteScriptInstance();
    EXPECT_EQ(Layer_ScriptInstance(), nullptr);
    GC_Enabled = enabled;
}

TEST_F(LayerTest, TileMapsResizeKeepingTheirCells)
{
    struct Case {
        int32_t width, height;
        std::vector<uint32_t> cells;  // after the resize
    };
    // A 3 x 2 map 1 2 3 / 4 5 6.
    const Case cases[] = {
        {2, 3, {1, 2, 4, 5, 0, 0}},
        {4, 1, {1, 2, 3, 0}},
        {0, -5, {1}},  // never smaller than 1 x 1
        {3, 2, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TileData cells[6] = {1, 2, 3, 4, 5, 6};
        CLayerTilemapElement map;
        map.width = 3;
        map.height = 2;
        map.cells = cells;
        map.cellsInGameData = true;
        Tilemap_Resize(&map, c.width, c.height);
        ASSERT_EQ(static_cast<size_t>(map.width) * map.height, c.cells.size());
        EXPECT_EQ(std::vector<uint32_t>(map.cells, map.cells + c.cells.size()), c.cells);
        if (map.cells != cells) {
            EXPECT_FALSE(map.cellsInGameData);
            QV_FREE(map.cells);
        }
    }
}
