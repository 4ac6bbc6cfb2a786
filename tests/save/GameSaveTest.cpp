// Saved games played in the process: game_save then game_load restores the rooms, instances
// (variables, alarms, path and timeline records), globals, the run state and the current room;
// loads are queued for the next step; damaged, truncated and hostile saves are refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "game/GameRunSupport.h"
#include "game/GameSave.h"
#include "room/Cameras.h"
#include "room/Layers.h"
#include "room/LiveRooms.h"
#include "room/RoomSave.h"
#include "support/ConsoleCapture.h"
#include "support/GameFolderScope.h"
#include "support/TempDir.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/SaveStream.h"
#include "value/VariableIds.h"
#include "vm/RuntimeError.h"

namespace {

class GameSaveTest : public GameRunFixture {
protected:
    void SetUp() override
    {
        GameRunFixture::SetUp();
        folder = std::make_unique<GameFolderScope>(dir.path(), dir.path() + "/save");
    }
    void TearDown() override
    {
        LoadGame_ClearQueue();
        VM_SetErrorCapture(false);
        VM_ClearErrorFlag();
        GameRunFixture::TearDown();
        folder.reset();
    }

    // Room 0 (persistent, layers of instances and tiles) with two instances of "a"; room 1 empty.
    void StartTwoRoomGame()
    {
        extraChunks = [](GameDataBuilder& g) { g.Variables({{"gold", -5, 0, {}}, {"level", -5, 1, {}}}, {.globals = 2, .instances = 2}); };
        RoomSpec first{.name = "rm_first", .persistent = true};
        first.views[0].viewX = 0;
        first.instances = {{.x = 10, .y = 20, .object = 0, .id = 100001}, {.x = 30, .y = 40, .object = 0, .id = 100002}};
        first.layers = {{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002}},
                        {.name = "Tiles", .id = 2, .kind = 4, .depth = 100, .tileset = 0, .width = 2, .height = 2, .cells = {1, 2, 3, 4}}};
        RoomSpec second{.name = "rm_second"};
        ASSERT_TRUE(LoadGame({{"a", {{EVENT_STEP, STEP_NORMAL, "a.step"}}}}, {first, second}));
        Start();
        ASSERT_NE(Run_Room, nullptr);
    }

    static CInstance* Find(int32_t id) { return Instance_FindById(id); }
    static RValue* Var(CInstance* instance, const char* name) { return instance->GetVarRefByName(name); }
    static double Real(const RValue* v) { return v != nullptr && v->Kind() == VALUE_REAL ? v->val : -12345.0; }

    std::vector<uint8_t> SaveToBytes()
    {
        const int32_t id = Buffer_Create(1024, 1, 1);
        EXPECT_TRUE(SaveGame_ToBuffer(id));
        IBuffer* b = Buffer_Get(id);
        std::vector<uint8_t> bytes(b->m_pData, b->m_pData + b->m_Position);
        Buffer_Free(id);
        return bytes;
    }
    // The bytes queued as game_load_buffer would queue them, applied by the next step.
    void LoadBytes(const std::vector<uint8_t>& bytes)
    {
        const int32_t id = Buffer_Create(static_cast<int32_t>(bytes.size() > 0 ? bytes.size() : 1), 1, 1);
        IBuffer* b = Buffer_Get(id);
        if (!bytes.empty()) b->Write(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(LoadGame_Queue(id));
        LoadGame_ApplyQueued();
        Buffer_Free(id);
    }

    TempDir dir;
    std::unique_ptr<GameFolderScope> folder;
};

TEST_F(GameSaveTest, SaveThenLoadRestoresRoomsInstancesGlobalsAndTheCurrentRoom)
{
    StartTwoRoomGame();
    CInstance* a = Find(100001);
    ASSERT_NE(a, nullptr);
    a->SetPosition(55.5f, 66.0f);
    a->SetAlarm(3, 7);
    a->SetAlarm(11, -1);
    RValue_InitReal(Var(a, "hp"), 42.0);
    RValue_SetString(Var(a, "who"), "knight");
    CPathAndTimeline* p = a->GetPathAndTimeline();
    p->pathIndex = 3;
    p->pathPosition = 0.25f;
    p->pathSpeed = 2.0f;
    p->pathEndAction = 1;
    p->timelineIndex = 4;
    p->timelinePosition = 3.5f;
    p->timelineSpeed = 2.0f;
    p->timelinePositionPrevious = 2.5f;
    RValue_InitReal(g_pGlobal->GetVarRef(VARID_NAMED_BASE + 1), 9.0);
    g_RunState.score = 1234;
    g_RunState.lives = 3;
    g_RunState.health = 55.25;

    SaveGame_ToFile("slot.sav");
    ASSERT_TRUE(std::filesystem::exists(dir.path() + "/save/slot.sav"));

    // Everything changes: the other room, other values, one instance gone.
    a->SetPosition(0.0f, 0.0f);
    a->SetAlarm(3, 0);
    RValue_InitReal(Var(a, "hp"), 1.0);
    RValue_InitReal(g_pGlobal->GetVarRef(VARID_NAMED_BASE + 1), 0.0);
    g_RunState.score = 0;
    Command_RoomGoto(1);
    Frame();
    ASSERT_EQ(g_RunState.room, 1);

    ASSERT_TRUE(LoadGame_FromFile("slot.sav"));
    // The step that asked finishes in the old state.
    EXPECT_EQ(g_RunState.room, 1);
    Frame();
    EXPECT_EQ(g_RunState.room, 0);
    ASSERT_EQ(Run_Room, LiveRooms_Get(0));
    EXPECT_EQ(LiveRooms_Get(1), nullptr);  // never kept: the save held an empty slot
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100001, 100002}));
    a = Find(100001);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->x, 55.5f);
    EXPECT_FLOAT_EQ(a->y, 66.0f);
    EXPECT_EQ(a->GetAlarm(3), 7);  // "a" has no alarm event to count it down
    EXPECT_EQ(a->GetAlarm(11), -1);
    EXPECT_EQ(Real(Var(a, "hp")), 42.0);
    ASSERT_NE(RValue_GetStringPtr(Var(a, "who")), nullptr);
    EXPECT_STREQ(RValue_GetStringPtr(Var(a, "who")), "knight");
    ASSERT_NE(a->m_pPathAndTimeline, nullptr);
    const CPathAndTimeline& q = *a->m_pPathAndTimeline;
    EXPECT_EQ(q.pathIndex, 3);
    EXPECT_FLOAT_EQ(q.pathPosition, 0.25f);
    EXPECT_EQ(q.pathEndAction, 1);
    EXPECT_EQ(q.timelineIndex, 4);
    EXPECT_FLOAT_EQ(q.timelinePositionPrevious, 2.5f);
    EXPECT_FLOAT_EQ(q.timelineSpeed, 2.0f);
    EXPECT_EQ(Real(g_pGlobal->FindOwnVar(VARID_NAMED_BASE + 1)), 9.0);
    EXPECT_EQ(g_RunState.score, 1234);
    EXPECT_EQ(g_RunState.lives, 3);
    EXPECT_EQ(g_RunState.health, 55.25);
    // The instances are found by their objects and stand on their layer again.
    EXPECT_EQ(a->m_pObject, Object_Lookup(0));
    EXPECT_NE(a->m_InstanceFlags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(a->m_layerID, 1);
    ASSERT_NE(Layer_GetFromId(Run_Room, 2), nullptr);
    EXPECT_NE(Layer_GetFromName(Run_Room, "Tiles"), nullptr);
    // The file's buffer went with the load.
    EXPECT_FALSE(LoadGame_IsQueued());
}

}  // namespace
