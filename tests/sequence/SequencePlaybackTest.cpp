/*
 * Checks how a sequence's head moves, first through the wrap function alone and then through whole
 * frames of a small game. The table test calls Sequence_WrapHead with a head that has already
 * moved, so it needs no room or element. The fixture's tests load a one-room game, start it, step
 * it with Frame() and read the head from the instance behind the room's element. Broadcast
 * messages reach a listener object, whose action adds to the trace and to the list of event map
 * ids. The built-ins are called directly through their handlers, so no script code is run for
 * them.
 */
#include "game/GameRunSupport.h"
#include "object/VariableHooks.h"
#include "room/Layers.h"
#include "room/RoomHooks.h"
#include "room/Rooms.h"
#include "sequence/SequencePlayback.h"
#include "sequence/SequencePlaySupport.h"
#include "sequence/SequenceTestSupport.h"

namespace {

// Calls the wrap function once per row, with the head and direction as they stand after a move,
// and compares all four outputs. A failing check names its row through the text in what.
TEST(SequenceWrapHead, LoopModesPutTheHeadBackInsideTheSequence)
{
    struct Case {
        const char* what;
        int32_t mode;
        float length;
        float head, direction;
        float wantHead, wantDirection;
        bool finished, wrapped;
    };
    // Without looping, an end counts only when the direction points out of the sequence: 60 moving
    // back is not finished, 60.5 moving on is. A loop shifts by the length, so 12.5 of 10 gives
    // 2.5 and -0.5 gives 9.5. Ping-pong reflects at each end: 25 of 10 becomes -5 going back, then
    // 5 going forwards. A length of 0 must still return, with wrapped set.
    const Case cases[] = {
        {"once inside", 0, 60, 30, 1, 30, 1, false, false},
        {"once at the end moving on", 0, 60, 60.5f, 1, 60, 1, true, true},
        {"once at the start moving back", 0, 60, -1, -1, 0, -1, true, true},
        {"once at the start moving forwards", 0, 60, 0, 1, 0, 1, false, false},
        {"once at the end moving back", 0, 60, 60, -1, 60, -1, false, false},
        {"loop past the end", 1, 10, 12.5f, 1, 2.5f, 1, false, true},
        {"loop before the start", 1, 10, -0.5f, -1, 9.5f, -1, false, true},
        {"loop of length 0", 1, 0, 3, 1, 3, 1, false, true},
        {"ping-pong past the end", 2, 10, 10.5f, 1, 9.5f, -1, false, true},
        {"ping-pong before the start", 2, 10, -0.5f, -1, 0.5f, 1, false, true},
        {"ping-pong exactly at the end", 2, 10, 10, 1, 10, -1, false, true},
        {"ping-pong twice round", 2, 10, 25, 1, 5, 1, false, true},
        {"ping-pong of length 0", 2, 0, 1, 1, 0, 1, false, true},
        {"unknown mode", 5, 10, 50, 1, 50, 1, false, false},
    };
    for (const Case& c : cases) {
        auto* sequence = new CSequence();  // the collector's, freed with every object below
        sequence->m_loopMode = c.mode;
        sequence->m_length = c.length;
        float head = c.head, direction = c.direction;
        // Finished starts as true so that the rows wanting false show that the function clears it.
        // Wrapped starts as false, so a true can only come from the call.
        bool finished = true, wrapped = false;
        Sequence_WrapHead(sequence, &head, &direction, &finished, &wrapped);
        // Exact comparison works here because the heads and lengths in the table are whole numbers
        // or halves, which a float holds without rounding.
        EXPECT_EQ(head, c.wantHead) << c.what;
        EXPECT_EQ(direction, c.wantDirection) << c.what;
        EXPECT_EQ(finished, c.finished) << c.what;
        EXPECT_EQ(wrapped, c.wrapped) << c.what;
    }
    GC_FreeAllObjects();
}

// A room's sequence element played by the frame step.
class SequencePlaybackTest : public SequenceGameTest {
protected:
    void SetUp() override
    {
        // The base fills the element hooks. The two registrations after it add the built-ins that
        // CallBuiltin later looks up by name.
        SequenceGameTest::SetUp();
        Layer_RegisterBuiltins();
        Sequence_RegisterLayerBuiltins();
    }
    // A sequence of length 4 at one frame per step with a message at frame 2, on an asset layer
    // of the room, and an instance whose object listens to broadcasts.
    bool LoadSequenceGame(int32_t loopMode)
    {
        // One key at frame 2 carries two texts on one channel, so a single crossing must raise two
        // broadcasts. The loop mode is the only thing the tests vary.
        SequenceSpec s{.name = "seq", .loopMode = loopMode, .playbackSpeed = 1, .speedType = 1, .length = 4};
        s.messages = {{.key = 2, .channels = {{.channel = 0, .messages = {"hello", "again"}}}}};
        game.Sequences({s});
        // The map id is read while the event runs, because it is back at -1 once the broadcast is
        // over.
        actions["msg"] = [this](CInstance*) { maps.push_back(g_EventDataMapId); };
        RoomSpec room;
        room.instances = {{.object = 0, .id = 100001}};
        RoomLayerSpec assets{.name = "Assets", .id = 1, .kind = 3, .depth = 0};
        assets.sequences = {{.name = "element", .index = 0}};
        RoomLayerSpec instances{.name = "Instances", .id = 2, .kind = 2, .depth = 10, .instances = {100001}};
        // The asset layer holds the element and the second layer holds the listener, which the
        // room needs for a broadcast to be heard.
        room.layers = {assets, instances};
        return LoadGame({{.name = "listener", .events = {{7, 76, "msg"}}}}, {room});
    }
    // Looks the instance up afresh on each call through the element's instance id, and answers
    // null when the room has no sequence element.
    static CSequenceInstance* Instance()
    {
        const CLayerSequenceElement* e = Element();
        return e != nullptr ? g_SequenceManager.GetInstance(e->instanceId) : nullptr;
    }
    // A built-in of the layer group called with numbers.
    static RValue CallBuiltin(const char* name, std::vector<double> numbers)
    {
        // Goes from name to index to handler, then calls the handler with no self or other
        // instance. The result starts as undefined, and whoever calls this owns what comes back.
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(index, nullptr, &handler, nullptr);
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) RValue_InitReal(&args[i], numbers[i]);
        RValue result;
        RValue_InitUndefined(&result);
        handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    static double CallReal(const char* name, std::vector<double> numbers)
    {
        RValue r = CallBuiltin(name, std::move(numbers));
        // The number is taken out before the release, since the value must not be read afterwards.
        const double d = RValue_ToReal(&r);
        RValue_Release(&r);
        return d;
    }
    std::vector<int32_t> maps;
};

TEST_F(SequencePlaybackTest, AnElementPlaysItsSequenceOnceAndBroadcastsTheMessagesItCrosses)
{
    ASSERT_TRUE(LoadSequenceGame(0));
    Start();
    // Drops what starting the game traced, so that the first entry below belongs to the first
    // frame alone.
    TakeTrace();
    ASSERT_NE(Instance(), nullptr);
    std::vector<float> heads;
    std::vector<std::string> traces;
    // Five frames over a length of 4: the head goes 1, 2, 3, 4 and the fifth frame leaves it at 4.
    // Landing on the key at 2 sends nothing; leaving it does.
    for (int i = 0; i < 5; ++i) {
        Frame();
        heads.push_back(Instance()->m_headPosition);
        traces.push_back(TakeTrace());
    }
    EXPECT_EQ(heads, (std::vector<float>{1, 2, 3, 4, 4}));
    // The key at 2 is crossed by the move from 2 to 3, once per text.
    EXPECT_EQ(traces, (std::vector<std::string>{"", "", "msg@100001 msg@100001", "", ""}));
    // Stops the test here if the count is wrong, as maps[0] is read next.
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_GE(maps[0], 0);
    EXPECT_EQ(g_EventDataMapId, -1);
    EXPECT_EQ(Instance()->m_finished, 1);
    const int32_t id = Element()->id;
    EXPECT_EQ(CallReal("layer_sequence_is_finished", {double(id)}), 1);
    EXPECT_EQ(CallReal("layer_sequence_get_length", {double(id)}), 4);
    // Played again: rewound to the start, finished cleared, and it runs once more.
    CallReal("layer_sequence_play", {double(id)});
    EXPECT_EQ(CallReal("layer_sequence_get_headpos", {double(id)}), 0);
    EXPECT_EQ(CallReal("layer_sequence_is_finished", {double(id)}), 0);
    Frame();
    EXPECT_EQ(Instance()->m_headPosition, 1);
}

// Runs one looping element through a chain of calls in which each step starts from the head, speed
// and direction left by the one before.
TEST_F(SequencePlaybackTest, TheElementBuiltInsSteerThePlayback)
{
    ASSERT_TRUE(LoadSequenceGame(1));
    Start();
    const double id = Element()->id;
    CallReal("layer_sequence_pause", {id});
    EXPECT_EQ(CallReal("layer_sequence_is_paused", {id}), 1);
    // A whole frame passes while paused and the head has to stay at 0.
    Frame();
    EXPECT_EQ(CallReal("layer_sequence_get_headpos", {id}), 0);
    CallReal("layer_sequence_play", {id});
    // A scale of 2 on one frame per step moves the head by 2, so the next frames go from 0 to 2
    // and from 2 to 4.
    CallReal("layer_sequence_speedscale", {id, 2});
    EXPECT_EQ(CallReal("layer_sequence_get_speedscale", {id}), 2);
    Frame();
    EXPECT_EQ(CallReal("layer_sequence_get_headpos", {id}), 2);
    Frame();  // 2 -> 4 wraps to 0 in loop mode, crossing the message at 2
    EXPECT_EQ(CallReal("layer_sequence_get_headpos", {id}), 0);
    // This is the first time the trace is taken, so it covers everything since the start: the move
    // from 0 to 2 added nothing, and the wrapping move added both texts once.
    EXPECT_EQ(TakeTrace(), "msg@100001 msg@100001");
    // The head is clamped into the sequence; a direction of 0 changes nothing.
    CallReal("layer_sequence_headpos", {id, -5});
    EXPECT_EQ(CallReal("layer_sequence_get_headpos", {id}), 0);
    // Setting the head past the end stops it at the length, 4, and does not wrap it to 0 even
    // though the sequence loops.
    CallReal("layer_sequence_headpos", {id, 99});
    EXPECT_EQ(CallReal("layer_sequence_get_headpos", {id}), 4);
    // Only the sign of the direction is kept: -0.1 becomes -1.
    CallReal("layer_sequence_headdir", {id, -0.1});
    EXPECT_EQ(CallReal("layer_sequence_get_headdir", {id}), -1);
    CallReal("layer_sequence_headdir", {id, 0});
    EXPECT_EQ(CallReal("layer_sequence_get_headdir", {id}), -1);
    // Element placement and its change flags.
    CallReal("layer_sequence_x", {id, 12.5});
    CallReal("layer_sequence_angle", {id, 90});
    EXPECT_EQ(CallReal("layer_sequence_get_x", {id}), 12.5);
    EXPECT_EQ(CallReal("layer_sequence_get_angle", {id}), 90);
    // The flags add up, one bit for each of the two placement calls. The head calls made since the
    // last frame leave no bit of their own.
    EXPECT_EQ(Element()->changeFlags, 0x4000u | 0x80000u);
    // Missing elements: the defaults.
    EXPECT_EQ(CallReal("layer_sequence_get_headdir", {999}), 1);
    EXPECT_EQ(CallReal("layer_sequence_get_x", {999}), -1);
    // This built-in takes the id of a sequence instance, not of an element. The only element's
    // instance has id 0, and the answer is a bool, not a real.
    RValue exists = CallBuiltin("sequence_instance_exists", {0});
    EXPECT_EQ(exists.Kind(), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_NE(exists.val, 0);
    RValue missing = CallBuiltin("sequence_instance_exists", {3});
    EXPECT_EQ(missing.val, 0);
    // Destroyed: the element and its instance go.
    const int32_t instanceId = Element()->instanceId;
    // The instance id is read before this call because Element() answers null afterwards, leaving
    // no way to reach it.
    CallReal("layer_sequence_destroy", {id});
    EXPECT_EQ(Element(), nullptr);
    EXPECT_EQ(g_SequenceManager.GetInstance(instanceId), nullptr);
}

}  // namespace
