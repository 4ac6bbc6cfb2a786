// The live room: instances made from the room's entries (their order, settings and codes),
// instances made at run time by depth, activation changes between the two lists, destroyed
// instances removed, the clean-up events of a cleared room, and the legacy backgrounds' scroll.
#include "RoomTestSupport.h"

namespace {

class LiveRoomTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        // 0 plain at depth 0, 1 at depth -10 (nearer the head), 2 persistent with a clean-up event.
        ObjectSpec plain = TracingObject("plain", {{EVENT_CLEANUP, 0}});
        ObjectSpec front = TracingObject("front", {{EVENT_CLEANUP, 0}});
        front.depth = -10;
        ObjectSpec keeper = TracingObject("keeper", {{EVENT_CLEANUP, 0}}, true);
        RoomSpec room{.name = "rm"};
        room.backgrounds[0] = {.visible = true, .index = 2, .x = 1, .y = 2, .hspeed = 3, .vspeed = -4};
        room.instances = {
            {.x = 10, .y = 20, .object = 0, .id = 100001, .xscale = 2.0f, .imageSpeed = 0.5f, .imageIndex = 3, .colour = 0x80FFFFFFu},
            {.x = 30, .object = -1, .id = 100002},  // no object: no instance
            {.x = 40, .object = 1, .id = 100003, .angle = 90.0f},
            {.x = 50, .object = 0, .id = 100004},
            {.x = 60, .object = 2, .id = 100005},
        };
        room.tiles = {{.x = 5, .y = 6, .background = 2, .depth = 300, .id = 10000007, .colour = 0x40102030u}};
        ASSERT_TRUE(Load({plain, front, keeper}, {room}));
    }
};

}  // namespace

TEST_F(LiveRoomTest, InstancesAreMadeFromTheEntriesInOrder)
{
    CRoom* live = Enter(0);
    // Created in entry order; the active list is by depth, later equal depths nearer the tail.
    EXPECT_EQ(std::vector<int32_t>(live->m_pCreatedIds, live->m_pCreatedIds + live->m_createdIdCount),
              (std::vector<int32_t>{100001, 100003, 100004, 100005}));
    EXPECT_EQ(Ids(live->m_Active), (std::vector<int32_t>{100003, 100001, 100004, 100005}));
    EXPECT_EQ(Instance_FindById(100002), nullptr);
    CInstance* a = Instance_FindById(100001);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 10.0f);
    EXPECT_EQ(a->y, 20.0f);
    EXPECT_EQ(a->image_xscale, 2.0f);
    EXPECT_EQ(a->image_speed, 0.5f);
    EXPECT_EQ(a->image_index, 3.0f);
    // Colour 0x80FFFFFF: white blend, alpha 128/255, so not drawn plain.
    EXPECT_EQ(a->image_blend, 0xFFFFFFu);
    EXPECT_EQ(a->image_alpha, 128.0f / 255.0f);
    EXPECT_EQ(a->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    EXPECT_NE(Instance_FindById(100004)->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    EXPECT_EQ(Instance_FindById(100003)->image_angle, 90.0f);
    EXPECT_EQ(Instance_FindById(100003)->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    EXPECT_NE(Instance_FindById(100005)->m_InstanceFlags & INSTANCE_PERSISTENT, 0u);
    // Each instance joined its object's list.
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 2);
    // The tile entries become the live room's tiles.
    ASSERT_EQ(live->m_tileCount, 1);
    EXPECT_EQ(live->m_pTiles[0].x, 5.0f);
    EXPECT_EQ(live->m_pTiles[0].depth, 300.0f);
    EXPECT_EQ(live->m_pTiles[0].blend, 0x102030);
    EXPECT_EQ(live->m_pTiles[0].alpha, 64.0f / 255.0f);
    EXPECT_EQ(live->m_pTiles[0].id, 10000007);
    // The legacy backgrounds move by their speeds.
    live->ScrollBackgrounds();
    live->ScrollBackgrounds();
    EXPECT_EQ(live->m_pBackgrounds[0]->x, 7.0f);
    EXPECT_EQ(live->m_pBackgrounds[0]->y, -6.0f);
    EXPECT_EQ(Room_Find(0)->m_pBackgrounds[0]->x, 1.0f) << "the resource room is not played";
}

TEST_F(LiveRoomTest, ACarriedInstanceTakesThePlaceOfItsEntry)
{
    auto* carried = new CInstance(0.0f, 0.0f, 100004, 0, false);
    PersistentCarryList.Add(carried, nullptr);
    CRoom* live = Enter(0);
    EXPECT_EQ(Ids(live->m_Active), (std::vector<int32_t>{100003, 100001, 100005}));
    EXPECT_EQ(Instance_FindById(100004), nullptr);
    PersistentCarryList.Free();
    delete carried;
}

TEST_F(LiveRoomTest, InstancesMadeAtRunTimeTakeTheNextIdAndStandByDepth)
{
    CRoom* live = Enter(0);
    RoomTable_SetInstanceIdCounter(100100);
    CInstance* deep = live->CreateInstanceAtDepth(1.0f, 2.0f, 50.0f, 0);
    CInstance* level = live->CreateInstance(3.0f, 4.0f, 0);
    EXPECT_EQ(deep->i_id, 100101);
    EXPECT_EQ(level->i_id, 100102);
    EXPECT_EQ(Instance_FindById(100102), level);
    // Depth 0 goes after the other instances of depth 0, before depth 50.
    EXPECT_EQ(Ids(live->m_Active), (std::vector<int32_t>{100003, 100001, 100004, 100005, 100102, 100101}));
    EXPECT_EQ(live->CreateInstanceOnLayer(0.0f, 0.0f, nullptr, 0), nullptr);
    EXPECT_EQ(Room_InstanceIdCounter(), 100102) << "a refused creation takes no id";
}

TEST_F(LiveRoomTest, ActivationChangesMoveInstancesBetweenTheLists)
{
    CRoom* live = Enter(0);
    CInstance* a = Instance_FindById(100001);
    CInstance* b = Instance_FindById(100004);
    a->SetDeactivated(true);
    b->SetDeactivated(true);
    // The flags change at once; the lists when the pending changes are worked off.
    EXPECT_EQ(live->m_Active.m_Count, 4);
    live->UpdateActivation();
    EXPECT_EQ(Ids(live->m_Active), (std::vector<int32_t>{100003, 100005}));
    EXPECT_EQ(Ids(live->m_Deactivated), (std::vector<int32_t>{100001, 100004}));
    EXPECT_NE(a->m_InstanceFlags & INSTANCE_IN_DEACTIVATED_LIST, 0u);
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 0);
    // The object hooks walk the deactivated list from its head.
    EXPECT_EQ(Object_RoomFirstDeactivated(live), a);
    EXPECT_EQ(Object_RoomNextDeactivated(live, a), b);
    a->SetDeactivated(false);
    live->UpdateActivation();
    // Back by depth, behind the instances of its depth.
    EXPECT_EQ(Ids(live->m_Active), (std::vector<int32_t>{100003, 100005, 100001}));
    EXPECT_EQ(Ids(live->m_Deactivated), (std::vector<int32_t>{100004}));
    EXPECT_EQ(a->m_InstanceFlags & INSTANCE_IN_DEACTIVATED_LIST, 0u);
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 1);
    // An instance deactivated but not moved yet still leaves the right list when destroyed.
    CInstance* c = Instance_FindById(100003);
    c->SetDeactivated(true);
    c->m_InstanceFlags |= INSTANCE_DESTROYED;
    b->m_InstanceFlags |= INSTANCE_DESTROYED;
    CRoom::s_DestroyedCount = 2;
    live->RemoveDestroyedInstances();
    EXPECT_EQ(Ids(live->m_Active), (std::vector<int32_t>{100005, 100001}));
    EXPECT_EQ(Ids(live->m_Deactivated), (std::vector<int32_t>{}));
    EXPECT_EQ(Instance_FindById(100003), nullptr);
    EXPECT_EQ(Instance_FindById(100004), nullptr);
    EXPECT_EQ(CRoom::s_DestroyedCount, 0);
}

TEST_F(LiveRoomTest, AClearedRoomGivesTheCleanUpEventToOrdinaryInstancesOnly)
{
    for (bool layerMode : {true, false}) {
        SCOPED_TRACE(layerMode ? "layer mode" : "older mode");
        newerFormat = layerMode;
        CRoom* live = Enter(0);
        Instance_FindById(100001)->m_InstanceFlags |= INSTANCE_DESTROYED;
        Instance_FindById(100004)->m_InstanceFlags |= INSTANCE_DEACTIVATED;
        CInstance* keeper = Instance_FindById(100005);
        // A carried instance leaves the room alive.
        PersistentCarryList.Add(keeper, nullptr);
        LiveRooms_Set(0, nullptr);
        live->Clear();
        delete live;
        EXPECT_EQ(Run_Room, nullptr);
        EXPECT_EQ(TakeTrace(), layerMode ? "front.12.0@100003" : "");
        EXPECT_EQ(Instance_FindById(100003), nullptr);
        EXPECT_EQ(Instance_FindById(100005), nullptr) << "out of the id map until the next room takes it";
        EXPECT_EQ(keeper->i_id, 100005);
        EXPECT_EQ(keeper->m_pObject, Object_Lookup(2));
        EXPECT_EQ(Object_Lookup(2)->m_instances.count, 0);
        PersistentCarryList.Free();
        delete keeper;
    }
}

TEST_F(LiveRoomTest, PersistentCleanUpAndRemovalOfSingleInstances)
{
    CRoom* live = Enter(0);
    live->RunPersistentCleanUp();
    EXPECT_EQ(TakeTrace(), "keeper.12.0@100005");
    live->RemoveInstance(Instance_FindById(100003), true);
    EXPECT_EQ(Ids(live->m_Active), (std::vector<int32_t>{100001, 100004, 100005}));
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 0);
    live->DeleteAllInstances();
    EXPECT_EQ(live->m_Active.m_Count, 0);
    EXPECT_EQ(live->m_Active.m_pFirst, nullptr);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 0);
}
