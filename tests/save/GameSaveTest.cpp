// Saved games played in the process: game_save then game_load restores the rooms, instances
// (variables, alarms, path and timeline records), globals, the run state and the current room;
// loads are queued for the next step; damaged, truncated and hostile saves are refused whole.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "vm/KXQVLException.h"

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


TEST_F(GameSaveTest, APersistentRoomLeftBeforeTheSaveComesBackWithItsInstances)
{
    StartTwoRoomGame();
    Find(100002)->SetPosition(77.0f, 88.0f);
    Command_RoomGoto(1);
    Frame();
    ASSERT_EQ(g_RunState.room, 1);
    ASSERT_NE(LiveRooms_Get(0), nullptr);
    const std::vector<uint8_t> saved = SaveToBytes();
    // Back in room 0 the instance moves; the load puts the game back in room 1 with room 0 as
    // it was left.
    Command_RoomGoto(0);
    Frame();
    Find(100002)->SetPosition(1.0f, 1.0f);
    LoadBytes(saved);
    EXPECT_EQ(g_RunState.room, 1);
    EXPECT_EQ(Run_Room, LiveRooms_Get(1));
    ASSERT_NE(LiveRooms_Get(0), nullptr);
    // The left room's instances wait in it, outside the id map, until the room is entered.
    EXPECT_EQ(Find(100002), nullptr);
    Command_RoomGoto(0);
    Frame();
    EXPECT_EQ(g_RunState.room, 0);
    ASSERT_NE(Find(100002), nullptr);
    EXPECT_FLOAT_EQ(Find(100002)->x, 77.0f);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100001, 100002}));
}

TEST_F(GameSaveTest, ASecondFileLoadInOneStepIsRefusedAndASecondBufferLoadReplacesTheFirst)
{
    StartTwoRoomGame();
    SaveGame_ToFile("one.sav");
    SaveGame_ToFile("two.sav");
    {
        DebugConsoleCapture console;
        EXPECT_TRUE(LoadGame_FromFile("one.sav"));
        EXPECT_FALSE(LoadGame_FromFile("two.sav"));
        EXPECT_NE(console.Text().find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
        // A buffer load is refused as well while a file load waits.
        const int32_t id = Buffer_Create(16, 1, 1);
        EXPECT_FALSE(LoadGame_Queue(id));
        Buffer_Free(id);
    }
    const int32_t before = Buffer_CountLive();
    Frame();
    // The file's buffer is freed once applied; the refused one was never kept.
    EXPECT_EQ(Buffer_CountLive(), before - 1);

    const std::vector<uint8_t> saved = SaveToBytes();
    const int32_t first = Buffer_Create(16, 1, 1), second = Buffer_Create(static_cast<int32_t>(saved.size()), 1, 1);
    Buffer_Get(second)->Write(saved.data(), 1, static_cast<int32_t>(saved.size()));
    EXPECT_TRUE(LoadGame_Queue(first));
    EXPECT_TRUE(LoadGame_Queue(second));
    Find(100001)->SetPosition(1.0f, 1.0f);
    VM_SetErrorCapture(true);
    Frame();
    // The second buffer was applied (the first, 16 zero bytes, would have been ignored), and a
    // script's buffer stays the script's.
    EXPECT_FLOAT_EQ(Find(100001)->x, 10.0f);
    EXPECT_FALSE(VM_ErrorFlag());
    EXPECT_NE(Buffer_Get(first), nullptr);
    EXPECT_NE(Buffer_Get(second), nullptr);
    Buffer_Free(first);
    Buffer_Free(second);
}

TEST_F(GameSaveTest, LoadWarningsForNoNameAMissingFileAndABadBuffer)
{
    StartTwoRoomGame();
    DebugConsoleCapture console;
    EXPECT_FALSE(LoadGame_FromFile(nullptr));
    EXPECT_FALSE(LoadGame_FromFile("nowhere.sav"));
    EXPECT_FALSE(LoadGame_Queue(77));
    EXPECT_EQ(console.Text(),
              "WARNING: Game load failed, null filename passed\n"
              "WARNING: Game load failed,  not found\n"
              "WARNING: No buffer available for 77\n");
    EXPECT_FALSE(SaveGame_ToBuffer(77));
}

// Ways a save can be broken; each must leave the running game exactly as it was.
struct BrokenSave {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool silent;  // another version: ignored without an error
};

TEST_F(GameSaveTest, ADamagedTruncatedOrHostileSaveIsRefusedWholeAndChangesNothing)
{
    StartTwoRoomGame();
    const std::vector<uint8_t> good = SaveToBytes();
    ASSERT_EQ(SaveGame_Check(good.data(), good.size()), SaveCheck::Ok);
    // The offsets of fields in the stream, found by their values.
    auto at = [&good](uint32_t value, size_t from = 0) {
        for (size_t k = from; k + 4 <= good.size(); ++k) {
            uint32_t w;
            std::memcpy(&w, good.data() + k, 4);
            if (w == value) return k;
        }
        ADD_FAILURE() << "no word " << value;
        return size_t{0};
    };
    auto put = [](std::vector<uint8_t>& b, size_t offset, uint32_t v) { std::memcpy(b.data() + offset, &v, 4); };
    const size_t firstInstance = at(100001, 8);
    const BrokenSave cases[] = {
        {"another version", [&](std::vector<uint8_t>& b) { put(b, 0, 851); }, true},
        {"only the version", [](std::vector<uint8_t>& b) { b.resize(4); }, false},
        {"cut in the middle", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }, false},
        {"cut before the last word", [](std::vector<uint8_t>& b) { b.resize(b.size() - 5); }, false},
        {"the current room outside the slots", [&](std::vector<uint8_t>& b) { put(b, 8, 40); }, false},
        {"the current room a negative index", [&](std::vector<uint8_t>& b) { put(b, 8, 0xFFFFFFFFu); }, false},
        {"an instance of an object the game lacks", [&](std::vector<uint8_t>& b) { put(b, firstInstance + 8, 9); }, false},
        {"a variable count beyond the bytes", [&](std::vector<uint8_t>& b) {
             // The first instance's variable count: 43 words of fixed fields, the path flag (no
             // path) and the layer id come before it.
             put(b, firstInstance + 4 * 45, 0x7FFFFFFF);
         },
         false},
        {"a camera at an id past its slots", [&](std::vector<uint8_t>& b) {
             // The camera section as the save wrote it: slot count, then for each slot a
             // presence flag and, when present, the camera's id first.
             MemoryValueBuffer cameras;
             ASSERT_TRUE(CCameraManager::WriteSaved(&cameras));
             const auto found = std::search(b.begin(), b.end(), cameras.Data(), cameras.Data() + cameras.Size());
             ASSERT_NE(found, b.end());
             size_t offset = static_cast<size_t>(found - b.begin()) + 4;
             while (b[offset] == 0) offset += 4;  // the empty slots before the first camera
             put(b, offset + 4, 0x40000000);
         },
         false},
    };
    for (const BrokenSave& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        EXPECT_NE(SaveGame_Check(bytes.data(), bytes.size()), SaveCheck::Ok);
        CInstance* a = Find(100001);
        a->SetPosition(3.0f, 4.0f);
        g_RunState.score = 77;
        CRoom* room = Run_Room;
        VM_SetErrorCapture(true);
        VM_ClearErrorFlag();
        LoadBytes(bytes);
        EXPECT_EQ(VM_ErrorFlag(), !c.silent);
        EXPECT_EQ(Run_Room, room);
        EXPECT_EQ(Find(100001), a);
        EXPECT_FLOAT_EQ(a->x, 3.0f);
        EXPECT_EQ(g_RunState.score, 77);
        EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100001, 100002}));
    }
    // Every cut of the stream is refused, none reads past its end.
    for (size_t cut = 0; cut < good.size(); cut += 3) EXPECT_NE(SaveGame_Check(good.data(), cut), SaveCheck::Ok) << cut;
}

TEST_F(GameSaveTest, TheRoomRecordTruncatesViewsClearsTheClearFlagsAndKeepsTileIds)
{
    majorVersion = 1;  // rooms without layers: legacy tiles
    RoomSpec room{.name = "rm", .flags = 1 | 2};
    room.tiles = {{.x = 5, .depth = 10, .id = 10000005}, {.x = 6, .depth = 1000, .id = 10000009}};
    ASSERT_TRUE(LoadGame({{"a"}}, {room}));
    Start();
    Run_Room->m_pViews[2]->viewX = 10.75f;
    Run_Room->m_pViews[2]->viewWidth = -3.5f;
    RoomTable_SetTileIdCounter(10000020);
    const std::vector<uint8_t> saved = SaveToBytes();
    RoomTable_SetTileIdCounter(10000050);
    LoadBytes(saved);
    ASSERT_NE(Run_Room, nullptr);
    EXPECT_EQ(Run_Room->m_pViews[2]->viewX, 10.0f);
    EXPECT_EQ(Run_Room->m_pViews[2]->viewWidth, -3.0f);
    EXPECT_TRUE(Run_Room->m_viewsEnabled);
    EXPECT_FALSE(Run_Room->m_clearToWindowColour);
    EXPECT_FALSE(Run_Room->m_clearDisplay);
    ASSERT_EQ(Run_Room->m_tileCount, 2);
    EXPECT_EQ(Run_Room->m_pTiles[0].id, 10000005);
    EXPECT_EQ(Run_Room->m_pTiles[1].id, 10000009);
    EXPECT_EQ(Run_Room->m_pTiles[1].x, 6.0f);
    EXPECT_EQ(Room_TileIdCounter(), 10000020);
}

TEST_F(GameSaveTest, ARoomWithAPhysicsWorldRaisesTheErrorAndIsStillWrittenUnderCapture)
{
    StartTwoRoomGame();
    // Only the presence of a world is looked at.
    alignas(16) static char world[64];
    Run_Room->m_pPhysicsWorld = reinterpret_cast<CPhysicsWorld*>(world);
    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    SaveGame_ToFile("physics.sav");
    Run_Room->m_pPhysicsWorld = nullptr;
    EXPECT_TRUE(VM_ErrorFlag());
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/save/physics.sav"));
}

TEST_F(GameSaveTest, ARefusedSaveCaughtByTheGameKeepsNoBufferAndWritesNoFile)
{
    StartTwoRoomGame();
    alignas(16) static char world[64];
    Run_Room->m_pPhysicsWorld = reinterpret_cast<CPhysicsWorld*>(world);
    const int32_t probe = Buffer_Create(16, 1, 1);
    Buffer_Free(probe);
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool thrown = false;
        try {
            SaveGame_ToFile("physics.sav");
        } catch (const KXQVLException&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
    }
    Run_Room->m_pPhysicsWorld = nullptr;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/save/physics.sav"));
    // The save's own buffers all went: the next one made takes the id the probe had.
    const int32_t next = Buffer_Create(16, 1, 1);
    EXPECT_EQ(next, probe);
    Buffer_Free(next);
}

// The instance record through its own reader and writer.
class InstanceRecordTest : public GameSaveTest {};

TEST_F(InstanceRecordTest, PathPositionsClampTheOnLayerBitStaysAndNoPathWritesAZero)
{
    StartTwoRoomGame();
    CInstance* a = Find(100001);
    CInstance* b = Find(100002);
    ASSERT_EQ(b->m_pPathAndTimeline, nullptr);
    MemoryValueBuffer plain;
    ASSERT_TRUE(b->WriteSaveRecord(&plain));
    // Field 13 follows 43 words of fixed fields; the layer id and a variable count of 0 follow it.
    ASSERT_EQ(plain.Size(), 4u * 46);
    int32_t word;
    std::memcpy(&word, plain.Data() + 4 * 43, 4);
    EXPECT_EQ(word, 0);

    a->GetPathAndTimeline()->pathPosition = 1.5f;
    a->GetPathAndTimeline()->pathPositionPrevious = -0.5f;
    const uint32_t onLayer = a->m_InstanceFlags & INSTANCE_ON_LAYER;
    ASSERT_NE(onLayer, 0u);
    MemoryValueBuffer record;
    ASSERT_TRUE(a->WriteSaveRecord(&record));
    CInstance copy(0.0f, 0.0f, 0, 0, false);
    ASSERT_TRUE(copy.ReadSaveRecord(&record, false));
    EXPECT_EQ(copy.i_id, 100001);
    EXPECT_EQ(copy.m_pPathAndTimeline->pathPosition, 1.0f);
    EXPECT_EQ(copy.m_pPathAndTimeline->pathPositionPrevious, 0.0f);
    // The bit follows the instance that reads, not the record.
    EXPECT_EQ(copy.m_InstanceFlags & INSTANCE_ON_LAYER, 0u);
    record.Rewind();
    b->m_InstanceFlags &= ~INSTANCE_ON_LAYER;
    MemoryValueBuffer withoutBit;
    ASSERT_TRUE(b->WriteSaveRecord(&withoutBit));
    copy.m_InstanceFlags |= INSTANCE_ON_LAYER;
    ASSERT_TRUE(copy.ReadSaveRecord(&withoutBit, false));
    EXPECT_NE(copy.m_InstanceFlags & INSTANCE_ON_LAYER, 0u);
    b->m_InstanceFlags |= onLayer;
    copy.m_InstanceFlags &= ~INSTANCE_ON_LAYER;
}

TEST_F(InstanceRecordTest, ATruncatedRecordLeavesTheInstanceUntouched)
{
    StartTwoRoomGame();
    CInstance* a = Find(100001);
    RValue_InitReal(Var(a, "hp"), 3.0);
    MemoryValueBuffer record;
    ASSERT_TRUE(a->WriteSaveRecord(&record));
    for (size_t cut : {size_t{0}, size_t{4}, size_t{100}, record.Size() - 1}) {
        SCOPED_TRACE(cut);
        MemoryValueBuffer part(record.Data(), cut);
        CInstance copy(7.0f, 8.0f, 5, 0, false);
        EXPECT_FALSE(copy.ReadSaveRecord(&part, false));
        EXPECT_EQ(copy.i_id, 5);
        EXPECT_EQ(copy.x, 7.0f);
        EXPECT_EQ(copy.FindOwnVar(Var(a, "hp") != nullptr ? KXObjectBase::FindVarId("hp") : -1), nullptr);
    }
}

}  // namespace
