// The functions a sequence binds, run by the real frame step: a moment key's function when the
// head crosses it, with the sequence instance as self, and the step member of a playing sequence
// each step, but not while it is paused or after it finished.
#include "sequence/SequencePlaySupport.h"
#include "sequence/SequenceTestSupport.h"

namespace {

class SequenceEventsTest : public SequenceGameTest {
protected:
    void SetUp() override
    {
        SequenceGameTest::SetUp();
        s_calls.clear();
        Code_Function_Add("seq_moment", [](RValue* r, CInstance* self, CInstance*, int32_t, RValue*) { Record(r, "moment", self); }, 0);
        Code_Function_Add("seq_step", [](RValue* r, CInstance* self, CInstance*, int32_t, RValue*) { Record(r, "step", self); }, 0);
    }
    static void Record(RValue* result, const char* what, CInstance* self)
    {
        s_calls.push_back({what, static_cast<KXObjectBase*>(static_cast<void*>(self))});
        RValue_InitUndefined(result);
    }
    CSequenceInstance* Instance() const { return g_SequenceManager.GetInstance(Element()->instanceId); }
    // The calls of one step, by name.
    std::vector<std::string> StepCalls()
    {
        Frame();
        std::vector<std::string> names;
        for (const auto& [name, self] : s_calls) {
            names.push_back(name);
            EXPECT_EQ(self, Instance()) << name << ": self is the sequence instance";
        }
        s_calls.clear();
        return names;
    }

    static inline std::vector<std::pair<std::string, KXObjectBase*>> s_calls;
};

TEST_F(SequenceEventsTest, MomentsRunWhenCrossedAndTheStepMemberRunsOnlyWhilePlaying)
{
    SequenceSpec s{.name = "seq", .playbackSpeed = 1, .speedType = 1, .length = 4};
    s.moments = {{.key = 1, .channels = {{.channel = 0, .text = "seq_moment"}}}};
    s.bindings = {{3, "seq_step"}};
    game.Sequences({s});
    RoomSpec room;
    RoomLayerSpec assets{.name = "Assets", .id = 1, .kind = 3, .depth = 0};
    assets.sequences = {{.name = "element", .index = 0}};
    room.layers = {assets};
    ASSERT_TRUE(LoadGame({{.name = "obj"}}, {room}));
    ASSERT_EQ(Sequence_Prepare(), 1);
    Start();
    using Calls = std::vector<std::string>;
    EXPECT_EQ(StepCalls(), (Calls{"step"}));            // head 0 -> 1
    EXPECT_EQ(StepCalls(), (Calls{"moment", "step"}));  // 1 -> 2 crosses the moment at 1
    SequenceInstance_Pause(Instance());
    EXPECT_EQ(StepCalls(), (Calls{}));
    SequenceInstance_Play(Instance());
    EXPECT_EQ(StepCalls(), (Calls{"step"}));  // 2 -> 3
    EXPECT_EQ(StepCalls(), (Calls{}));        // 3 -> 4: finished before the step phase
    EXPECT_EQ(Instance()->m_finished, 1);
}

TEST_F(SequenceEventsTest, APausedOrFinishedInstanceStillRunsItsLifecycleMembersButNotTheRoomsStep)
{
    // Every member bound to the one recorder; the element's own create ran at the room start.
    SequenceSpec s{.name = "seq", .playbackSpeed = 1, .speedType = 1, .length = 1};
    s.bindings = {{0, "seq_step"}, {1, "seq_step"}, {2, "seq_step"}, {3, "seq_step"}, {4, "seq_step"}, {5, "seq_step"}};
    game.Sequences({s});
    RoomSpec room;
    RoomLayerSpec assets{.name = "Assets", .id = 1, .kind = 3, .depth = 0};
    assets.sequences = {{.name = "element", .index = 0}};
    room.layers = {assets};
    ASSERT_TRUE(LoadGame({{.name = "obj"}}, {room}));
    ASSERT_EQ(Sequence_Prepare(), 1);
    Start();
    s_calls.clear();
    const struct {
        int32_t type, subType;
        size_t calls;
    } events[] = {{0, 0, 1}, {1, 0, 1}, {12, 0, 1}, {3, 0, 1}, {3, 1, 1}, {3, 2, 1}, {3, 3, 0}, {7, 75, 0}, {2, 0, 0}};
    for (const bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "finished" : "paused");
        if (finish) {
            SequenceInstance_Play(Instance());
            Frame();  // 0 -> 1: the end of a once-only sequence
            ASSERT_EQ(Instance()->m_finished, 1);
        } else {
            SequenceInstance_Pause(Instance());
        }
        s_calls.clear();
        // The room's step members skip it ...
        for (int32_t sub : {0, 1, 2}) SequenceManager_PerformEvent(Run_Room, 3, sub);
        EXPECT_TRUE(s_calls.empty());
        // ... its own lifecycle and step members do not.
        for (const auto& e : events) {
            s_calls.clear();
            SequenceManager_PerformInstanceEvent(Instance(), e.type, e.subType);
            EXPECT_EQ(s_calls.size(), e.calls) << e.type << "/" << e.subType;
            for (const auto& [name, self] : s_calls) EXPECT_EQ(self, Instance());
        }
    }
}

}  // namespace
