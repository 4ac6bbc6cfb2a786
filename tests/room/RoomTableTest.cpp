// The room table and the room order: lookups by index and name, next and previous through the
// order, and rooms added, duplicated and assigned at run time.
#include "RoomTestSupport.h"

namespace {

class RoomTableTest : public RoomTest {};

}  // namespace

TEST_F(RoomTableTest, NextAndPreviousWalkTheOrder)
{
    struct Case {
        std::vector<int32_t> order;
        int32_t room;
        int32_t next;
        int32_t previous;
    } cases[] = {
        {{3, 1, 2}, 3, 1, -1},
        {{3, 1, 2}, 1, 2, 3},
        {{3, 1, 2}, 2, -1, 1},
        {{3, 1, 2}, 7, -1, -1},  // not in the order
        // A room twice in the order: the later occurrence decides next, the earlier previous.
        {{1, 2, 1, 4}, 1, 4, 2},
        {{1, 2, 1, 4}, 4, -1, 1},
        {{5}, 5, -1, -1},
        {{}, 0, -1, -1},
    };
    for (const Case& c : cases) {
        RoomTable_SetOrder(c.order.data(), static_cast<int32_t>(c.order.size()));
        EXPECT_EQ(Room_Next(c.room), c.next) << c.room;
        EXPECT_EQ(Room_Previous(c.room), c.previous) << c.room;
        EXPECT_EQ(Room_First(), c.order.empty() ? -1 : c.order.front());
        EXPECT_EQ(Room_Last(), c.order.empty() ? -1 : c.order.back());
    }
}

TEST_F(RoomTableTest, LookupsByIndexAndName)
{
    ASSERT_TRUE(Load({}, {RoomSpec{.name = "rm_a"}, std::nullopt, RoomSpec{.name = "rm_b"}, RoomSpec{.name = "rm_a"}}));
    EXPECT_STREQ(Room_GetName(0), "rm_a");
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(4), "<undefined>");
    EXPECT_STREQ(Room_GetName(-1), "<undefined>");
    EXPECT_TRUE(Room_Exists(2));
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_FALSE(Room_Exists(4));
    EXPECT_EQ(Room_Find(-1), nullptr);
    EXPECT_EQ(Room_FindByName("rm_a"), 0);
    EXPECT_EQ(Room_FindByName("rm_b"), 2);
    EXPECT_EQ(Room_FindByName("RM_B"), -1) << "case-sensitive";
    EXPECT_EQ(Room_FindByName("rm_c"), -1);
}

TEST_F(RoomTableTest, RoomsAddedAtRunTime)
{
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {RoomSpec{}, RoomSpec{}, RoomSpec{}, std::nullopt, RoomSpec{}}));
    EXPECT_EQ(Room_Add(), 5);
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    const CRoom* added = Room_Find(5);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->m_width, 640);
    EXPECT_EQ(added->m_pInstanceRecords, nullptr);
    // room_instance_add makes the entry list; new ids follow the counter.
    RoomTable_SetInstanceIdCounter(100500);
    EXPECT_EQ(Room_Find(5)->AddInstanceRecord(12.9f, -3.5f, 0), 100501);
    EXPECT_EQ(Room_Find(5)->AddInstanceRecord(1.0f, 2.0f, 0), 100502);
    const RoomRecordList* list = Room_Find(5)->m_pInstanceRecords;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    const RoomInstanceRecord r = Room_ReadInstanceRecord(list->records[0]);
    EXPECT_EQ(r.x, 12);
    EXPECT_EQ(r.y, -3);
    EXPECT_EQ(r.id, 100501);
    EXPECT_EQ(r.colour, 0xFFFFFFFFu);
    EXPECT_EQ(r.xscale, 1.0f);
    // A new entry runs no code, whatever the code table's first slot holds.
    EXPECT_EQ(Code_Get(r.creationCode), nullptr);
    EXPECT_EQ(Code_Get(r.preCreateCode), nullptr);

    // A room made at run time gets its instances when it starts.
    CRoom* live = Enter(5);
    EXPECT_EQ(Ids(live->m_Active), (std::vector<int32_t>{100501, 100502}));
}

// The shorter entries of an older file are copied into full records at load: a duplicate
// copies those, an entry added at run time goes after them, and the copy starts its instances
// from them; every room frees its own block.
TEST_F(RoomTableTest, RoomsOfShorterEntriesDuplicateGrowAndStartFromTheirRecords)
{
    game.Header({.bytecodeVersion = 15});
    RoomSpec source{.name = "rm_old", .layout = 1};
    source.instances = {{.x = 5, .y = 6, .object = 0, .id = 100001, .xscale = 2.0f, .colour = 0x80FF0000u, .angle = 30.0f},
                        {.x = 7, .y = 8, .object = 0, .id = 100002}};
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {source}));
    const int32_t copy = Room_Duplicate(0);
    ASSERT_EQ(copy, 1);
    RoomTable_SetInstanceIdCounter(100500);
    EXPECT_EQ(Room_Find(copy)->AddInstanceRecord(1.0f, 2.0f, 0), 100501);
    const RoomRecordList* list = Room_Find(copy)->m_pInstanceRecords;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3);
    const RoomInstanceRecord r = Room_ReadInstanceRecord(list->records[1]);
    EXPECT_EQ(r.x, 7);
    EXPECT_EQ(r.y, 8);
    EXPECT_EQ(r.id, 100002);
    EXPECT_EQ(r.imageSpeed, 1.0f);
    EXPECT_EQ(Code_Get(r.preCreateCode), nullptr);

    CRoom* live = Enter(copy);
    EXPECT_EQ(Ids(live->m_Active), (std::vector<int32_t>{100001, 100002, 100501}));
    const CInstance* first = Instance_FindById(100001);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 5.0f);
    EXPECT_EQ(first->image_xscale, 2.0f);
    EXPECT_EQ(first->image_blend, 0xFF0000u);
    EXPECT_NEAR(first->image_alpha, 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(first->image_angle, 30.0f);
}

TEST_F(RoomTableTest, DuplicatedAndAssignedRoomsOwnCopiesOfTheirEntries)
{
    RoomSpec source{.name = "rm_src", .width = 123};
    source.instances = {{.x = 5, .object = 0, .id = 100001}};
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {source, RoomSpec{.name = "rm_dest"}}));
    EXPECT_EQ(Room_Duplicate(7), -1);
    const int32_t copy = Room_Duplicate(0);
    EXPECT_EQ(copy, 2);
    EXPECT_STREQ(Room_GetName(2), "__newroom2");
    const CRoom* dup = Room_Find(2);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->m_width, 123);
    ASSERT_NE(dup->m_pInstanceRecords, nullptr);
    EXPECT_NE(dup->m_pInstanceRecords->records[0], Room_Find(0)->m_pInstanceRecords->records[0]) << "its own copy";
    EXPECT_EQ(Room_ReadInstanceRecord(dup->m_pInstanceRecords->records[0]).x, 5);
    EXPECT_EQ(Instance_FindById(100001), nullptr) << "duplicating makes no instance";

    EXPECT_FALSE(Room_Assign(9, 0));
    EXPECT_FALSE(Room_Assign(1, -1));
    EXPECT_TRUE(Room_Assign(1, 1)) << "a room assigned to itself stays as it is";
    EXPECT_EQ(Room_Find(1)->m_width, 640);
    ASSERT_TRUE(Room_Assign(1, 0));
    EXPECT_EQ(Room_Find(1)->m_width, 123);
    // Assigning makes no live instance: the room's instances come when it starts.
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(Room_Find(1)->m_Active.m_Count, 0);
    // The source can go; the assigned room keeps its entries.
    ASSERT_TRUE(Room_Assign(0, 2));
    CRoom* live = Enter(1);
    EXPECT_EQ(Ids(live->m_Active), (std::vector<int32_t>{100001}));
    EXPECT_EQ(live->m_Active.m_pFirst->x, 5.0f);
}
