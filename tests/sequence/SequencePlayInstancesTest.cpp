// Sequence elements played by the real frame step without a window: the instances of instance
// tracks made when the element starts, placed by their tracks while their key holds the head and
// hidden after it, released when the sequence finishes and destroyed with the element; and the
// broadcast of messages, which instances made during it do not hear.
#include <cmath>

#include "data/DsMap.h"
#include "data/DsServices.h"
#include "game/GameRunSupport.h"
#include "object/Objects.h"
#include "object/VariableHooks.h"
#include "room/Layers.h"
#include "room/RoomHooks.h"
#include "room/Rooms.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequencePlayback.h"
#include "sequence/SequencePlaySupport.h"
#include "sequence/SequenceTestSupport.h"
#include "object/BuiltinVariables.h"
#include "value/BuiltinVariable.h"

namespace {

class SequencePlayInstancesTest : public SequenceGameTest {
protected:
    void SetUp() override
    {
        SequenceGameTest::SetUp();
        Game_RegisterBuiltins();
        Layer_RegisterBuiltins();
        Sequence_RegisterLayerBuiltins();
        Code_Function_Add("destroy_element", DestroyElement, 0);
        for (const char* name : {"instance_create_depth", "destroy_element"}) {
            int32_t index = -1;
            ASSERT_TRUE(Code_Function_Find(name, &index)) << name;
            names.Function(name, index);
            linkedBuiltins.push_back(name);
        }
    }
    // A room with the sequence's element on an asset layer at (ex, ey), an instance layer, and
    // the objects.
    bool LoadWith(const SequenceSpec& sequence, const std::vector<TracedObject>& objects, int32_t ex = 0, int32_t ey = 0,
                  std::vector<RoomInstanceSpec> instances = {})
    {
        game.Sequences({sequence});
        RoomSpec room;
        room.instances = instances;
        RoomLayerSpec assets{.name = "Assets", .id = 1, .kind = 3, .depth = 0};
        assets.sequences = {{.name = "element", .index = 0, .x = ex, .y = ey}};
        RoomLayerSpec layer{.name = "Instances", .id = 2, .kind = 2, .depth = 10};
        for (const RoomInstanceSpec& i : instances) layer.instances.push_back(i.id);
        room.layers = {assets, layer};
        return LoadGame(objects, {room});
    }
    // layer_sequence_destroy of the room's sequence element.
    static void DestroyElement(RValue* result, CInstance* self, CInstance* other, int32_t, RValue*)
    {
        int32_t index = -1;
        Code_Function_Find("layer_sequence_destroy", &index);
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(index, nullptr, &handler, nullptr);
        RValue id;
        RValue_InitReal(&id, Element() != nullptr ? Element()->id : -1);
        handler(result, self, other, 1, &id);
    }
    static std::vector<CInstance*> InstancesOf(int32_t object)
    {
        std::vector<CInstance*> list;
        CObjectResource* o = Object_Lookup(object);
        for (ObjectInstanceNode* n = o != nullptr ? o->m_instances.head : nullptr; n != nullptr; n = n->next)
            if (!n->instance->IsDestroyed()) list.push_back(n->instance);
        return list;
    }
};

// An instance track whose key (frame 0, length 4) makes object 0, moved x = 10 x head, y = 5.
SequenceSpec DrivingSequence(int32_t loopMode, float length)
{
    SequenceTrackSpec position{.type = "RealTrack", .name = "position", .builtinParameter = 14, .interpolation = 1,
                               .keyframes = {{.key = 0, .length = 1, .channels = {RealKey(0, 0), RealKey(1, 5)}},
                                             {.key = 10, .length = 1, .channels = {RealKey(0, 100), RealKey(1, 5)}}}};
    SequenceTrackSpec driver{.type = "InstanceTrack", .name = "driver",
                             .keyframes = {{.key = 0, .length = 4, .channels = {IntKey(0, {0})}}}};
    driver.subTracks = {position};
    return {.name = "seq", .loopMode = loopMode, .playbackSpeed = 1, .speedType = 1, .length = length, .tracks = {driver}};
}

TEST_F(SequencePlayInstancesTest, AnInstanceTrackMakesItsInstanceOnceAndDrivesItWhileItsKeyHolds)
{
    ASSERT_TRUE(LoadWith(DrivingSequence(0, 6), {{.name = "driven", .events = {{EVENT_CREATE, 0, "create"}}}}, 3, 4));
    Start();
    EXPECT_EQ(TakeTrace(), "");  // made by the first update, not at the room start
    struct Seen {
        float x, y;
        bool visible, driven, owned;
        bool operator==(const Seen&) const = default;
    };
    const CSequenceInstance* instance = g_SequenceManager.GetInstance(Element()->instanceId);
    ASSERT_NE(instance, nullptr);
    const bool registered = Variable_BuiltIn_Find("sequence_instance") < 0;
    if (registered) Variable_BuiltIn_RegisterInstance();
    const int32_t ownerVariable = Variable_BuiltIn_Find("sequence_instance");
    std::vector<Seen> seen;
    for (int k = 0; k < 7; ++k) {
        Frame();
        std::vector<CInstance*> list = InstancesOf(0);
        ASSERT_EQ(list.size(), 1u) << "frame " << k;
        CInstance* i = list[0];
        // The owner is kept as the sequence instance's id, and sequence_instance reads it back.
        const bool owned = i->m_sequenceOwner == instance->m_id;
        if (ownerVariable >= 0) {
            RValue v;
            RValue_InitUndefined(&v);
            ASSERT_TRUE(Variable_BuiltIn_Get(i, ownerVariable, 0, &v));
            EXPECT_EQ(v.Kind() == VALUE_OBJECT && v.pObj == instance, owned) << "frame " << k;
            RValue_Release(&v);
        }
        seen.push_back({i->x, i->y, (i->m_InstanceFlags & INSTANCE_VISIBLE) != 0, (i->m_InstanceFlags & INSTANCE_SEQUENCE_DRIVEN) != 0,
                        owned});
    }
    EXPECT_GE(ownerVariable, 0);
    if (registered) Variable_BuiltIn_Clear();
    EXPECT_EQ(TakeTrace(), "create@100101");
    // Heads 1 to 3 inside the key (placed at the element's (3, 4) plus the track); 4 and 5 after
    // it: hidden where it was; at 6 the sequence ends and lets it go, owner and all.
    const std::vector<Seen> want = {{13, 9, true, true, true},   {23, 9, true, true, true},    {33, 9, true, true, true},
                                    {33, 9, false, true, true},  {33, 9, false, true, true},   {33, 9, false, false, false},
                                    {33, 9, false, false, false}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(SequenceInstance_InstanceSlotCount(instance), 1);
}

TEST_F(SequencePlayInstancesTest, RebindingAKeyToAnInstanceDestroysTheMadeOneAndDrivesTheGivenOne)
{
    ASSERT_TRUE(LoadWith(DrivingSequence(1, 6), {{.name = "driven", .events = {{EVENT_DESTROY, 0, "destroy"}}}, {.name = "other"}}, 0, 0,
                         {{.x = 50, .y = 50, .object = 1, .id = 100001}}));
    Start();
    Frame();
    ASSERT_EQ(InstancesOf(0).size(), 1u);
    CSequenceInstance* instance = g_SequenceManager.GetInstance(Element()->instanceId);
    CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequenceIndex);
    TakeTrace();
    // Every object's keys now drive instance 100001 (an id, being above 9999).
    SequenceStack_Push(sequence);
    SequenceInstance_PrepareInstanceTracks(instance, sequence->m_firstTrack, -3, 100001, -1);
    SequenceStack_Pop();
    EXPECT_EQ(TakeTrace(), "destroy@100101");
    Frame();  // head 2
    CInstance* other = Instance_FindById(100001);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->x, 20.0f);
    EXPECT_EQ(other->y, 5.0f);
    EXPECT_NE(other->m_InstanceFlags & INSTANCE_SEQUENCE_DRIVEN, 0u);
    EXPECT_EQ(other->m_sequenceOwner, instance->m_id);
    // A sequence that did not make the instance leaves it alive when the element goes.
    SequenceElement_Deinit(Run_Room, Element());
    EXPECT_NE(Instance_FindById(100001), nullptr);
    EXPECT_EQ(other->m_InstanceFlags & INSTANCE_SEQUENCE_DRIVEN, 0u);
    EXPECT_EQ(other->m_sequenceOwner, -1);
}

TEST_F(SequencePlayInstancesTest, TheTrackPlacementTurnsScalesAndTintsTheDrivenInstance)
{
    struct Case {
        const char* what;
        std::vector<SequenceTrackSpec> parameters;
        float elementXScale;
        float xscale, yscale, angle;  // the angle as a turn in [0, 360)
        uint32_t blend;
        float alpha;
    };
    auto constant = [](const char* name, int32_t parameter, std::vector<SequenceKeySpec> channels, const char* type = "RealTrack") {
        return SequenceTrackSpec{.type = type, .name = name, .builtinParameter = parameter,
                                 .keyframes = {{.key = 0, .length = 10, .channels = std::move(channels)}}};
    };
    const Case cases[] = {
        {"a rotation track", {constant("rotation", 8, {RealKey(0, 30)})}, 1, 1, 1, 30, 0xFFFFFF, 1},
        {"a scale track", {constant("scale", 15, {RealKey(0, 2), RealKey(1, 3)})}, 1, 2, 3, 0, 0xFFFFFF, 1},
        {"a mirrored element", {constant("scale", 15, {RealKey(0, 1), RealKey(1, 1)})}, -1, -1, 1, 0, 0xFFFFFF, 1},
        {"a colour track", {constant("blend_multiply", 10, {ColourKey(0, 0x80FF8000u)}, "ColourTrack")}, 1, 1, 1, 0, 0xFF8000,
         128.0f / 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceTrackSpec driver{.type = "InstanceTrack", .name = "driver", .keyframes = {{.key = 0, .length = 10, .channels = {IntKey(0, {0})}}}};
        driver.subTracks = c.parameters;
        game.Sequences({{.name = "seq", .playbackSpeed = 1, .speedType = 1, .length = 10, .tracks = {driver}}});
        RoomSpec room;
        RoomLayerSpec assets{.name = "Assets", .id = 1, .kind = 3, .depth = 0};
        assets.sequences = {{.name = "element", .index = 0, .xscale = c.elementXScale}};
        room.layers = {assets, {.name = "Instances", .id = 2, .kind = 2, .depth = 10}};
        ASSERT_TRUE(LoadGame({{.name = "driven"}}, {room}));
        Start();
        Frame();
        std::vector<CInstance*> list = InstancesOf(0);
        ASSERT_EQ(list.size(), 1u);
        const CInstance* i = list[0];
        EXPECT_FLOAT_EQ(i->image_xscale, c.xscale);
        EXPECT_FLOAT_EQ(i->image_yscale, c.yscale);
        float turn = std::fmod(i->image_angle, 360.0f);
        if (turn < 0) turn += 360.0f;
        EXPECT_NEAR(turn, c.angle, 1e-3);
        EXPECT_EQ(i->image_blend, c.blend);
        EXPECT_FLOAT_EQ(i->image_alpha, c.alpha);
        TearDown();
        SetUp();
        game = GameDataBuilder{};
    }
}

TEST_F(SequencePlayInstancesTest, DestroyingTheElementDestroysTheInstancesItsSequenceMade)
{
    // The second object destroys the element at the end of the first step, after the instance
    // exists.
    ASSERT_TRUE(LoadWith(DrivingSequence(1, 6),
                         {{.name = "driven", .events = {{EVENT_DESTROY, 0, "destroy"}}},
                          {.name = "killer", .events = {{EVENT_STEP, STEP_END, "kill", Call("destroy_element")}}}},
                         0, 0, {{.object = 1, .id = 100001}}));
    Start();
    ASSERT_NE(Element(), nullptr);
    Frame();
    EXPECT_EQ(Element(), nullptr);
    EXPECT_TRUE(InstancesOf(0).empty());
    EXPECT_EQ(TakeTrace(), "kill@100001 destroy@100101");
}

TEST_F(SequencePlayInstancesTest, ABroadcastIsNotHeardByInstancesMadeWhileItRuns)
{
    SequenceSpec s{.name = "seq", .playbackSpeed = 1, .speedType = 1, .length = 10};
    s.messages = {{.key = 1, .channels = {{.channel = 0, .messages = {"one", "two"}}}}};
    // Every listener makes another listener when it hears a message.
    const std::string spawn = Call("instance_create_depth", {0, 0, 0, 0});
    ASSERT_TRUE(LoadWith(s, {{.name = "listener", .events = {{EVENT_OTHER, 76, "heard", spawn}}}}, 0, 0, {{.object = 0, .id = 100001}}));
    Start();
    TakeTrace();
    Frame();  // 0 -> 1
    Frame();  // 1 -> 2 crosses the key
    // "one": the first listener only; "two": the first and the one made during "one".
    EXPECT_EQ(TakeTrace(), "heard@100001 heard@100001 heard@100101");
    EXPECT_EQ(InstancesOf(0).size(), 4u);
}

TEST_F(SequencePlayInstancesTest, SpriteMessagesAreBroadcastAsSpriteEventsAndTheQueueEmptied)
{
    // A sprite's own sequence at 10 frames a second with a message at frame 2.
    SequenceSpec s{.name = "sprite_seq", .playbackSpeed = 10, .speedType = 0, .length = 8};
    s.messages = {{.key = 2, .channels = {{.channel = 0, .messages = {"frame two"}}}}};
    std::vector<std::string> seen;
    actions["heard"] = [&](CInstance*) {
        const CDS_Map* map = DsMap_Get(g_EventDataMapId);
        ASSERT_NE(map, nullptr);
        for (const char* key : {"event_type", "message", "element_id"}) {
            RValue k;
            RValue_InitString(&k, key);
            const DsMapEntry* e = map->Find(&k);
            RValue_Release(&k);
            ASSERT_NE(e, nullptr) << key;
            seen.push_back(e->value.Kind() == VALUE_STRING ? RValue_GetStringPtr(&e->value) : std::to_string(RValue_ToReal(&e->value)));
        }
    };
    ASSERT_TRUE(LoadWith(s, {{.name = "listener", .events = {{EVENT_OTHER, 76, "heard"}}}}, 0, 0, {{.object = 0, .id = 100001}}));
    Start();
    TakeTrace();
    const CSequence* sequence = g_SequenceManager.GetSequence(0);
    // From frame 1 to 3 at 60 steps a second crosses the key; from 3 to 4 does not.
    Sequence_QueueSpriteMessageEvents(sequence, 100001, 60, 1, 1, 3, 4);
    EXPECT_EQ(g_SequenceSpriteMessageQueue.count, 0);
    Sequence_QueueSpriteMessageEvents(sequence, 100001, 60, 1, 1, 1, 3);
    EXPECT_EQ(g_SequenceSpriteMessageQueue.count, 1);
    Sprite_DispatchMessageEvents();
    EXPECT_EQ(g_SequenceSpriteMessageQueue.count, 0);
    EXPECT_EQ(TakeTrace(), "heard@100001");
    EXPECT_EQ(seen, (std::vector<std::string>{"sprite event", "frame two", std::to_string(100001.0)}));
    EXPECT_EQ(g_EventDataMapId, -1);
}

}  // namespace
