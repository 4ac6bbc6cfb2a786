// The sequence list of a room record: each listed sequence placed as an element of a "Sequence"
// layer of the room, whether the sequences are read before or after the rooms, and played when
// the room starts; a listed id that names no sequence fails the load.
#include <map>

#include "game/GameRunSupport.h"
#include "room/Layers.h"
#include "room/RoomHooks.h"
#include "room/RoomTable.h"
#include "room/Rooms.h"
#include "sequence/SequencePlayback.h"
#include "sequence/SequencePlaySupport.h"
#include "sequence/SequenceTestSupport.h"
#include "support/ConsoleCapture.h"

namespace {

class SequencePlayRoomListTest : public SequenceGameTest {
protected:
    // Two sequences of length 10 at one frame per step; the room lists the ids.
    bool LoadListing(const std::vector<int32_t>& ids, bool sequencesFirst)
    {
        game.Header({.bytecodeVersion = 17, .lastInstanceId = 100100, .majorVersion = 2, .infoFlags = 0x2, .roomOrder = {0}});
        game.Options({});
        const std::vector<SequenceSpec> sequences = {{.name = "a", .playbackSpeed = 1, .speedType = 1, .length = 10},
                                                     {.name = "b", .playbackSpeed = 2, .speedType = 1, .length = 10}};
        if (sequencesFirst) game.Sequences(sequences);
        RoomSpec room{.name = "rm"};
        room.layers = {{.name = "Instances", .id = 1, .kind = 2, .depth = 10}};
        room.sequences = ids;
        game.Rooms({room});
        if (!sequencesFirst) game.Sequences(sequences);
        return Load(game);
    }
    // The sequences of the elements of the room's layer of that name, in order.
    static std::vector<int32_t> ElementSequences(CRoom* room, const char* layerName, int32_t* depth = nullptr)
    {
        std::vector<int32_t> list;
        CLayer* layer = Layer_GetFromName(room, layerName);
        if (layer == nullptr) return list;
        if (depth != nullptr) *depth = layer->depth;
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
            if (e->type == LAYER_ELEMENT_SEQUENCE) list.push_back(static_cast<CLayerSequenceElement*>(e)->sequence);
        return list;
    }
};

TEST_F(SequencePlayRoomListTest, ListedSequencesBecomeElementsOfASequenceLayerInEitherChunkOrder)
{
    for (bool sequencesFirst : {true, false}) {
        SCOPED_TRACE(sequencesFirst ? "sequences first" : "rooms first");
        ASSERT_TRUE(LoadListing({1, 0}, sequencesFirst));
        int32_t depth = -1;
        // Each element added goes to the front of its layer.
        EXPECT_EQ(ElementSequences(Room_Find(0), "Sequence", &depth), (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(depth, 0);
        EXPECT_EQ(Room_Find(0)->m_pSequenceRecords, nullptr);
        TearDown();
        SetUp();
        game = GameDataBuilder{};
    }
}

TEST_F(SequencePlayRoomListTest, AnEmptyListMakesNoLayerAndTheListedSequencesPlayWhenTheRoomStarts)
{
    ASSERT_TRUE(LoadListing({}, true));
    EXPECT_EQ(Layer_GetFromName(Room_Find(0), "Sequence"), nullptr);
    TearDown();
    SetUp();
    game = GameDataBuilder{};

    ASSERT_TRUE(LoadListing({0, 1}, false));
    Start();
    Frame();
    Frame();
    std::map<int32_t, float> heads;  // by sequence
    CLayer* layer = Layer_GetFromName(Run_Room, "Sequence");
    ASSERT_NE(layer, nullptr);
    for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
        const CSequenceInstance* instance = g_SequenceManager.GetInstance(static_cast<CLayerSequenceElement*>(e)->instanceId);
        ASSERT_NE(instance, nullptr);
        heads[instance->m_sequenceIndex] = instance->m_headPosition;
    }
    EXPECT_EQ(heads, (std::map<int32_t, float>{{0, 2}, {1, 4}}));
}

TEST_F(SequencePlayRoomListTest, AListedIdThatNamesNoSequenceFailsTheLoad)
{
    for (int32_t bad : {2, -1, 1000000}) {
        SCOPED_TRACE(bad);
        for (bool sequencesFirst : {true, false}) {
            ConsoleCapture capture(DebugConsole);
            EXPECT_FALSE(LoadListing({0, bad}, sequencesFirst));
            EXPECT_NE(capture.Text().find("Chunk ROOM is damaged"), std::string::npos) << capture.Text();
            TearDown();
            SetUp();
            game = GameDataBuilder{};
        }
    }
}

}  // namespace
