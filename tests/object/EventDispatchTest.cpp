// Events dispatched to instances, their code assembled from the text form and loaded through
// the object chunk: which code runs for which instance (own events, events from the nearest
// ancestor, event_inherited up the chain, event_perform, event_user, event_perform_object),
// the current-event state, the nesting limit, the room-change gate, the walk over the room,
// timeline moments, script exceptions and the readable event names.
#include "ObjectTestSupport.h"

namespace {

// The call of a built-in with integer arguments, the first argument pushed last.
std::string Call(const std::string& name, std::vector<int32_t> args)
{
    std::string text;
    // Goes through the arguments backwards: for {8, 0} it pushes 0 and then 8, which leaves the
    // first argument on top of the stack. Each integer is converted to a variant, the form in
    // which the call takes its arguments.
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    // The result is popped because nothing uses it; left there, it would stay on the stack for the
    // code that follows.
    return text + "call.i " + name + " argc=" + std::to_string(args.size()) + "\npopz.v\n";
}
const std::string kInherited = Call("event_inherited", {});

// The objects form two parent chains and one lone caller. Each event's code first traces its name
// with the id of self, then runs the optional extra bytecode, so a trace lists the events in the
// order in which they started.
class EventDispatchTest : public ObjectTest {
public:
    void SetUp() override
    {
        ObjectTest::SetUp();
        // 0 base with every kind of event; 1 mid and 2 leaf below it; 3 caller, whose events
        // perform others; 4 g0 <- 5 g1 <- 6 g2 <- 7 g3, only g0 and g1 with an alarm 5.
        ASSERT_TRUE(LoadObjects({
            ObjectDef{"base", -1,
                      {{EVENT_CREATE, 0, "base.create"},
                       {EVENT_DESTROY, 0, "base.destroy"},
                       {EVENT_STEP, STEP_BEGIN, "base.begin"},
                       {EVENT_STEP, STEP_NORMAL, "base.step"},
                       {EVENT_STEP, STEP_END, "base.end"},
                       {EVENT_ALARM, 0, "base.alarm0"},
                       {EVENT_ALARM, 11, "base.alarm11"},
                       {EVENT_DRAW, DRAW_NORMAL, "base.draw"},
                       {EVENT_DRAW, DRAW_GUI, "base.gui"},
                       {EVENT_OTHER, OTHER_USER0, "base.user0"},
                       {EVENT_OTHER, OTHER_USER0 + 15, "base.user15"},
                       {EVENT_OTHER, OTHER_ROOM_START, "base.roomstart"},
                       {EVENT_PRECREATE, 0, "base.precreate"},
                       {EVENT_CLEANUP, 0, "base.cleanup"}}},
            ObjectDef{"mid", 0, {{EVENT_STEP, STEP_NORMAL, "mid.step", kInherited}, {EVENT_OTHER, OTHER_USER0, "mid.user0", kInherited}}},
            ObjectDef{"leaf", 1, {{EVENT_CREATE, 0, "leaf.create", kInherited}}},
            ObjectDef{"caller", -1,
                      {{EVENT_STEP, STEP_NORMAL, "caller.step", Call("event_user", {1})},
                       {EVENT_OTHER, OTHER_USER0 + 1, "caller.user1", Call("event_perform", {EVENT_DRAW, DRAW_NORMAL})},
                       {EVENT_DRAW, DRAW_NORMAL, "caller.draw", Call("event_perform_object", {0, EVENT_STEP, STEP_BEGIN})},
                       {EVENT_DRAW, DRAW_GUI, "caller.gui", kInherited}}},
            ObjectDef{"g0", -1, {{EVENT_ALARM, 5, "g0.alarm5"}}},
            ObjectDef{"g1", 4, {{EVENT_ALARM, 5, "g1.alarm5", kInherited}}},
            ObjectDef{"g2", 5},
            ObjectDef{"g3", 6},
        }));
        // The id tells the object: 100001 is base, 100002 mid, 100003 leaf, 100004 caller and
        // 100008 g3. The objects g0, g1 and g2 get no instance, as they serve only as ancestors.
        for (int32_t object : {0, 1, 2, 3, 7}) Spawn(100001 + object, object);
    }
};

TEST_F(EventDispatchTest, WhichCodeRunsForWhichInstance)
{
    struct Case {
        int32_t id;
        int32_t type;
        int32_t subType;
        const char* trace;
    };
    // An empty trace means that neither the object nor an ancestor has the event. For 100008 the
    // alarm is found at g1, two levels above g3, so event_inherited must look from g1 and reach
    // g0. A search that began again at the instance's own object would find g1's event once more
    // and never get to g0.
    const Case cases[] = {
        // Own events of every kind.
        {100001, EVENT_CREATE, 0, "base.create@100001"},
        {100001, EVENT_DESTROY, 0, "base.destroy@100001"},
        {100001, EVENT_STEP, STEP_BEGIN, "base.begin@100001"},
        {100001, EVENT_STEP, STEP_NORMAL, "base.step@100001"},
        {100001, EVENT_STEP, STEP_END, "base.end@100001"},
        {100001, EVENT_ALARM, 0, "base.alarm0@100001"},
        {100001, EVENT_ALARM, 11, "base.alarm11@100001"},
        {100001, EVENT_DRAW, DRAW_NORMAL, "base.draw@100001"},
        {100001, EVENT_DRAW, DRAW_GUI, "base.gui@100001"},
        {100001, EVENT_OTHER, OTHER_USER0, "base.user0@100001"},
        {100001, EVENT_OTHER, OTHER_USER0 + 15, "base.user15@100001"},
        {100001, EVENT_ALARM, 1, ""},
        {100001, EVENT_KEYBOARD, 65, ""},
        // Events the object lacks come from its nearest ancestor.
        {100002, EVENT_CREATE, 0, "base.create@100002"},
        {100003, EVENT_DRAW, DRAW_NORMAL, "base.draw@100003"},
        {100003, EVENT_STEP, STEP_NORMAL, "mid.step@100003 base.step@100003"},
        // event_inherited walks up from the event's definer.
        {100002, EVENT_STEP, STEP_NORMAL, "mid.step@100002 base.step@100002"},
        {100003, EVENT_CREATE, 0, "leaf.create@100003 base.create@100003"},
        {100003, EVENT_OTHER, OTHER_USER0, "mid.user0@100003 base.user0@100003"},
        // Inherited from the grandparent, event_inherited runs the great-grandparent's event.
        {100008, EVENT_ALARM, 5, "g1.alarm5@100008 g0.alarm5@100008"},
        // Without a parent event_inherited does nothing.
        {100004, EVENT_DRAW, DRAW_GUI, "caller.gui@100004"},
        // event_user, event_perform and event_perform_object from bytecode.
        {100004, EVENT_STEP, STEP_NORMAL, "caller.step@100004 caller.user1@100004 caller.draw@100004 base.begin@100004"},
        {100004, EVENT_OTHER, OTHER_USER0 + 1, "caller.user1@100004 caller.draw@100004 base.begin@100004"},
    };
    for (const Case& c : cases) {
        CInstance* instance = Instance_FindById(c.id);
        ASSERT_NE(instance, nullptr) << c.id;
        // No object is named here, so the search for the event starts at the instance's own
        // object. Self and other are the same instance.
        Event_Perform(instance, instance, c.type, c.subType);
        EXPECT_EQ(TakeTrace(), c.trace) << c.id << " event " << c.type << "," << c.subType;
    }
    // Every nested event must have given back its level, or later events would reach the nesting
    // limit too early.
    EXPECT_EQ(Event_Depth(), 0);
}

TEST_F(EventDispatchTest, TheCurrentEventNamesTheDefinerAndIsPutBackAfterEachEvent)
{
    // Adds the current event to each trace entry as [type, number, object], where the object is
    // the one that defines the running code.
    traceEventState = true;
    // Values that no event here leaves behind as a set, so the checks below can tell a state that
    // is put back from one that is merely reset.
    g_VMRunningCode.kind = 3;
    g_VMRunningCode.subType = 7;
    g_VMRunningCode.index = 42;
    CInstance* leaf = Instance_FindById(100003);
    // The search starts at object 2, but leaf has no step event of its own, so the state names
    // object 1, mid. event_inherited then changes only the object, to 0.
    PerformEvent(leaf, leaf, 2, EVENT_STEP, STEP_NORMAL);
    EXPECT_EQ(TakeTrace(), "mid.step@100003[3,0,1] base.step@100003[3,0,0]");
    CInstance* caller = Instance_FindById(100004);
    PerformEvent(caller, caller, 3, EVENT_STEP, STEP_NORMAL);
    // User event 1 appears as type 7, number 11, since the user events start at 10. In the last
    // entry the object becomes 0 because event_perform_object names base, while self is still the
    // caller 100004.
    EXPECT_EQ(TakeTrace(), "caller.step@100004[3,0,3] caller.user1@100004[7,11,3] caller.draw@100004[8,0,3] base.begin@100004[3,1,0]");
    EXPECT_EQ(Event_CurrentType(), 3);
    EXPECT_EQ(Event_CurrentNumber(), 7);
    EXPECT_EQ(Event_CurrentObject(), 42);
    // An object or event that does not exist runs nothing and changes nothing.
    PerformEvent(caller, caller, 99, EVENT_STEP, STEP_NORMAL);
    // Object -1 stands for no object, as in the parent field of the definitions above, and is
    // turned down just like the unknown index 99.
    PerformEvent(caller, caller, -1, EVENT_STEP, STEP_NORMAL);
    EXPECT_EQ(TakeTrace(), "");
    EXPECT_EQ(Event_CurrentObject(), 42);
}

TEST_F(EventDispatchTest, ArgumentRelativeIsClearedWhileAnEventRuns)
{
    // Static so that the lambda without captures can write to it. It starts as true, so the check
    // also fails if the event's code never runs.
    static bool seen = true;
    // Takes the place of the tracing built-in, which every event of the fixture calls, and so
    // samples the flag from inside the event.
    Code_Function_Replace("trace", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) { seen = g_ArgumentRelative; });
    g_ArgumentRelative = true;
    CInstance* base = Instance_FindById(100001);
    PerformEvent(base, base, 0, EVENT_CREATE, 0);
    EXPECT_FALSE(seen);
    // The event clears the flag only for its own duration; the caller gets its value back.
    EXPECT_TRUE(g_ArgumentRelative);
    // The flag is global and would otherwise stay set for the tests that follow.
    g_ArgumentRelative = false;
}

// An object whose user event 0 performs itself again, by each of the two roads.
class RecursionTest : public ObjectTest {
public:
    // The bytecode in again runs after the trace call, so each round leaves its entry before it
    // starts the next. Call this first in a test: looper is null until then.
    void Load(const std::string& again)
    {
        ASSERT_TRUE(LoadObjects({ObjectDef{"looper", -1, {{EVENT_OTHER, OTHER_USER0, "loop", again}}}}));
        looper = Spawn(100001, 0);
    }
    int Runs()
    {
        // Counts the entries of looper's event and clears the trace, so that a second round in the
        // same test is counted from zero.
        int runs = 0;
        for (const std::string& t : trace) runs += t == "loop@100001";
        trace.clear();
        return runs;
    }
    CInstance* looper = nullptr;
};

TEST_F(RecursionTest, The33rdNestedEventIsRefusedAndTheErrorTravelsToTheCaller)
{
    // On this road the error passes through all the nested events as an exception and comes out of
    // the outermost PerformEvent.
    Load(Call("event_perform_object", {0, EVENT_OTHER, OTHER_USER0}));
    try {
        PerformEvent(looper, looper, 0, EVENT_OTHER, OTHER_USER0);
        ADD_FAILURE() << "no error";
    } catch (KXQVLException& exception) {
        EXPECT_EQ(MessageOf(exception), "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    }
    // The limit is checked before the code of an event runs: 32 rounds leave a trace and the 33rd
    // leaves none.
    EXPECT_EQ(Runs(), 32);
    // The depth and the current event are put back even when an exception unwinds the 32 levels; a
    // level lost here would lower the limit for later events.
    EXPECT_EQ(Event_Depth(), 0);
    EXPECT_EQ(Event_CurrentObject(), -1);

    // With errors captured the refused event only sets the error flag.
    Value_SetErrorCapture(true);
    PerformEvent(looper, looper, 0, EVENT_OTHER, OTHER_USER0);
    // The same count as before shows that the first failure used up none of the levels.
    EXPECT_EQ(Runs(), 32);
    EXPECT_TRUE(VM_ErrorFlag());
    EXPECT_EQ(Event_Depth(), 0);
}

TEST_F(RecursionTest, AnErrorEscapingAnEventStartedByEventPerformEndsTheGame)
{
    // The same endless loop through event_user, where the error does not reach the caller as an
    // exception but is reported and ends the process.
    Load(Call("event_user", {0}));
    // Must be in place before the event runs, as the message goes to the console before the
    // process ends.
    ConsoleCapture output(OutputConsole);
    try {
        // The end of the process arrives here as a ProcessExit exception, so the test can look at
        // the exit code and carry on.
        Event_Perform(looper, looper, EVENT_OTHER, OTHER_USER0);
        ADD_FAILURE() << "the game did not end";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    EXPECT_EQ(Runs(), 32);
    EXPECT_NE(output.Text().find("PerformEvent recursion depth failure"), std::string::npos) << output.Text();
    EXPECT_EQ(Event_Depth(), 0);
}

TEST_F(EventDispatchTest, WhileARoomChangeIsPendingOnlyPersistentCreateDestroyAlarmOtherAndPreCreateRun)
{
    CInstance* base = Instance_FindById(100001);
    struct Case {
        bool persistentInstance;
        bool persistentRoom;
        int32_t type;
        int32_t subType;
        bool runs;
    };
    // With neither the instance nor the room persistent, only the clean-up event gets through.
    // Either kind of persistence is enough to let the create event run, but step and draw events
    // stay blocked even then.
    const Case cases[] = {
        {false, false, EVENT_CREATE, 0, false},     {false, false, EVENT_STEP, STEP_NORMAL, false},
        {true, false, EVENT_CREATE, 0, true},       {true, false, EVENT_DESTROY, 0, true},
        {true, false, EVENT_ALARM, 0, true},        {true, false, EVENT_OTHER, OTHER_ROOM_START, true},
        {true, false, EVENT_PRECREATE, 0, true},    {true, false, EVENT_STEP, STEP_NORMAL, false},
        {true, false, EVENT_DRAW, DRAW_NORMAL, false}, {false, true, EVENT_CREATE, 0, true},
        {false, true, EVENT_STEP, STEP_BEGIN, false},  {false, false, EVENT_CLEANUP, 0, true},
    };
    // Any pending change will do; the number of the target room plays no part in the cases.
    roomChange = 3;
    for (const Case& c : cases) {
        // The same instance serves all cases, so the flag has to be cleared as well as set, or one
        // case would leak into the next.
        if (c.persistentInstance)
            base->m_InstanceFlags |= INSTANCE_PERSISTENT;
        else
            base->m_InstanceFlags &= ~INSTANCE_PERSISTENT;
        room.persistent = c.persistentRoom;
        Event_PerformChecked(base, base, 0, c.type, c.subType);
        // Base defines every event in the table, so an empty trace can only mean that the gate
        // held the event back.
        EXPECT_EQ(!TakeTrace().empty(), c.runs) << c.persistentInstance << c.persistentRoom << " event " << c.type << "," << c.subType;
    }
}

TEST_F(EventDispatchTest, CleanUpWaitsForNoErrorAndNothingRunsWithoutARoom)
{
    CInstance* base = Instance_FindById(100001);
    // With capture on, VM_Error only sets the error flag, which lets the test go on with an error
    // pending.
    Value_SetErrorCapture(true);
    VM_Error("an error is pending");
    Event_PerformChecked(base, base, 0, EVENT_CLEANUP, 0);
    EXPECT_EQ(TakeTrace(), "");
    // Clearing the flag is the only change between the two calls, so it was the pending error that
    // held the clean-up event back.
    Value_ClearErrorFlag();
    Event_PerformChecked(base, base, 0, EVENT_CLEANUP, 0);
    EXPECT_EQ(TakeTrace(), "base.cleanup@100001");
    Value_SetErrorCapture(false);

    // Takes the current room away. All three entry points have to cope with that: the checked one,
    // the plain one and the walk over the instances.
    current = nullptr;
    Event_PerformChecked(base, base, 0, EVENT_CREATE, 0);
    Event_Perform(base, base, EVENT_CREATE, 0);
    Event_PerformAll(EVENT_CREATE, 0);
    EXPECT_EQ(TakeTrace(), "");
    // A null self does nothing either.
    current = &room;
    // The room is back in place, so the null self is the only reason left for nothing to run.
    Event_Perform(nullptr, nullptr, EVENT_CREATE, 0);
    EXPECT_EQ(TakeTrace(), "");
}

TEST_F(EventDispatchTest, PerformAllWalksTheRoomsActiveInstancesWithOtherAsSelf)
{
    // Adds the id of other after a slash; in a walk over the room it equals the id of self.
    traceOther = true;
    // The flag is set directly, so the instance stays in the room's list and the walk itself has
    // to pass over it. Otherwise 100002 would show up with the create event it inherits from base.
    Instance_FindById(100002)->m_InstanceFlags |= INSTANCE_DESTROYED;
    Instance_FindById(100004)->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    Event_PerformAll(EVENT_CREATE, 0);
    // Depth order of the room's list; the destroyed and the deactivated instance are skipped.
    EXPECT_EQ(TakeTrace(), "base.create@100001/100001 leaf.create@100003/100003 base.create@100003/100003");
    // No instance here is persistent and neither is the room, so a pending change silences the
    // whole walk.
    roomChange = 7;
    Event_PerformAll(EVENT_CREATE, 0);
    EXPECT_EQ(TakeTrace(), "");
}

// The timeline of the test: index 9, moment 2 at time 30 runs an event of a loaded object,
// moment 3 at time 45 runs a script.
class MomentTest : public ObjectTest {
public:
    void SetUp() override
    {
        ObjectTest::SetUp();
        // The script's code is assembled by hand with a trace call of its own, so a run of the
        // script shows up in the same trace as the events.
        const int32_t scriptCode = game.Code(
            {.name = "qvl_Script_moment", .bytecode = Asm("push.s \"script.moment\"\nconv.s.v\ncall.i trace argc=1\npopz.v\nexit.i\n", names)});
        ASSERT_TRUE(LoadObjects({ObjectDef{"host", -1, {{EVENT_OTHER, OTHER_USER0, "moment.event"}}}}));
        auto* script = new CScript;
        script->SetCode(new CCode(scriptCode));
        script->m_ownsCode = true;
        script->m_pName = "moment_script";
        s_script = Script_Add(script);
        // The entry for moment 2 is the event object itself, taken from the loaded object 0.
        s_event = Object_Lookup(0)->GetEvent(EVENT_OTHER, OTHER_USER0);
        // An entry packs two cases into one number. An event is stored as its pointer, whose low
        // bit is 0 because of alignment; a script is stored as its index shifted left by one with
        // the low bit set, so index 5 would become 11. Moment 4 exists, at time 60, but its entry
        // is 0, which means that there is nothing to run.
        g_ObjectHooks.timelineMoment = [](int32_t timeline, int32_t moment, int32_t* time, uintptr_t* entry) {
            if (timeline != 9 || (moment != 2 && moment != 3 && moment != 4)) return false;
            *time = moment == 2 ? 30 : moment == 3 ? 45 : 60;
            *entry = moment == 2 ? reinterpret_cast<uintptr_t>(s_event) : moment == 3 ? (uintptr_t(s_script) << 1 | 1u) : 0;
            return true;
        };
        host = Spawn(100001, 0);
    }
    // Both are static because the hook is a lambda without captures and cannot reach the fixture's
    // members.
    static inline CEvent* s_event = nullptr;
    static inline int32_t s_script = 0;
    CInstance* host = nullptr;
};

TEST_F(MomentTest, AMomentRunsAsTheTimelineWithItsTime)
{
    traceEventState = true;
    Event_PerformMoment(host, host, 9, 2);
    // In place of a real event the state holds the type 100000, the moment's time as the number
    // and the timeline's index as the object.
    EXPECT_EQ(TakeTrace(), "moment.event@100001[100000,30,9]");
    // The special type must not outlast the moment, or later code would take itself to be inside
    // the timeline.
    EXPECT_EQ(Event_CurrentType(), 0);
    // Moments do not count as nested events.
    EXPECT_EQ(Event_Depth(), 0);
    Event_PerformMoment(host, host, 9, 3);
    EXPECT_EQ(TakeTrace(), "script.moment@100001[100000,45,9]");
    // No such timeline or moment, an empty entry, a pending room change: nothing.
    Event_PerformMoment(host, host, 8, 2);
    Event_PerformMoment(host, host, 9, 5);
    Event_PerformMoment(host, host, 9, 4);
    // Moment 2 ran at the start of the test, so the pending room change is the only thing that
    // stops it now.
    roomChange = 2;
    Event_PerformMoment(host, host, 9, 2);
    EXPECT_EQ(TakeTrace(), "");
}

TEST(EventDescriptions, TheReadableNamesOfEvents)
{
    struct Case {
        int32_t type;
        int32_t subType;
        const char* text;
    };
    // The texts are fixed to the character, including the leading space of the step text and the
    // number added straight after it. Numbers are turned into positions within their group: other
    // event 25 is user event 25 - 10 = 15, and key 123 is F12 because F1 is 112. No objects are
    // loaded, so collision partner 12 has no name and reads <undefined>.
    const Case cases[] = {
        {EVENT_CREATE, 0, "Create Event"},
        {EVENT_DESTROY, 0, "Destroy Event"},
        {EVENT_ALARM, 4, "Alarm Event for alarm 4"},
        {EVENT_STEP, 2, " Step Event2"},
        {EVENT_COLLISION, 12, " Step Event<undefined>"},
        {EVENT_KEYBOARD, 65, "Keyboard Event for A-key Key"},
        {EVENT_KEYBOARD, 1, "Keyboard Event for <any key> Key"},
        {EVENT_KEYPRESS, 98, "Key Press Event for Keypad-2 Key"},
        {EVENT_KEYRELEASE, 123, "Key Release Event for F12 Key"},
        {EVENT_KEYRELEASE, 200, "Key Release Event for <unknown> Key"},
        {EVENT_MOUSE, 5, "Mouse Event for Right Pressed"},
        {EVENT_MOUSE, 18, "Mouse Event for Joystick 1 Up"},
        {EVENT_MOUSE, 28, "Mouse Event for Joystick 1 Button 8"},
        {EVENT_MOUSE, 36, "Mouse Event for Joystick 2 Button 1"},
        {EVENT_MOUSE, 58, "Mouse Event for Glob Middle Released"},
        {EVENT_MOUSE, 61, "Mouse Event for Mouse Wheel Down"},
        {EVENT_MOUSE, 12, "Mouse Event for <unknown>"},
        {EVENT_OTHER, 9, "Other Event: No More Health"},
        {EVENT_OTHER, 25, "Other Event: User Defined 15"},
        {EVENT_OTHER, 47, "Other Event: Outside View 7"},
        {EVENT_OTHER, 50, "Other Event: Boundary View 0"},
        {EVENT_OTHER, 58, "Other Event: Animation Update"},
        {EVENT_OTHER, 59, "Other Event: <unknown>"},
        {EVENT_OTHER, 62, "Async Event: HTTP"},
        {EVENT_OTHER, 72, "Async Event: Save-Load"},
        {EVENT_OTHER, 76, "Async Event: <unknown>"},
        {EVENT_DRAW, 64, "Draw Event"},
        {EVENT_PRECREATE, 0, "PreCreate Event"},
        {EVENT_TRIGGER, 0, "<Unknown Event>"},
        {EVENT_CLEANUP, 0, "<Unknown Event>"},
        {EVENT_GESTURE, 0, "<Unknown Event>"},
        {15, 0, "<Unknown Event>"},
        {-1, 0, "<Unknown Event>"},
    };
    // Compares the characters and not the pointers, as the function returns a C string.
    for (const Case& c : cases) EXPECT_STREQ(Event_GetDescription(c.type, c.subType), c.text) << c.type << "," << c.subType;
    // The bare key name has no \" Key\" after it; the keyboard descriptions above add that
    // themselves, which is how A-key becomes \"A-key Key\".
    EXPECT_STREQ(Event_GetKeyName(32), "<Space>");
    EXPECT_STREQ(Event_GetKeyName(48), "0-key");
    EXPECT_STREQ(Event_GetKeyName(107), "Keypad +");
    EXPECT_STREQ(Event_GetKeyName(112), "F1");
}

TEST_F(ObjectTest, ACollisionEventIsDescribedWithTheOtherObjectsName)
{
    // The only object gets index 0, and a collision event's number is the index of the other
    // object, so number 0 below finds obj_wall.
    ASSERT_TRUE(LoadObjects({ObjectDef{"obj_wall"}}));
    EXPECT_STREQ(Event_GetDescription(EVENT_COLLISION, 0), " Step Eventobj_wall");
    // The runtime error report names the event through the interpreter's hook.
    ASSERT_NE(g_VMGameServices.eventName, nullptr);
    // The hook has to give the same text as Event_GetDescription. The assertion before it ends the
    // test if the hook is not set, since a call through a null pointer would crash the whole run.
    EXPECT_STREQ(g_VMGameServices.eventName(EVENT_ALARM, 2), "Alarm Event for alarm 2");
}

}  // namespace
