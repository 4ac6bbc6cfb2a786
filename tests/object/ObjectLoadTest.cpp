// The object chunk from the test-game builder's bytes through the real reader: every field in
// the three record layouts, holes in the table, the internal object, the linking pass
// (parents, inherited events, collision events against descendants), damaged chunks, and the
// table's run-time operations.
#include <cstring>

#include "ObjectTestSupport.h"

namespace {

using ObjectLoadTest = ObjectTest;

// The code entry an object's event runs, -1 when the object has no such event.
int32_t CodeOf(int32_t object, int32_t type, int32_t subType)
{
    const CObjectResource* o = Object_Lookup(object);
    const CEvent* e = o != nullptr ? o->GetEvent(type, subType) : nullptr;
    return e != nullptr && e->m_pCode != nullptr ? e->m_pCode->m_index : -1;
}
int32_t DefinerOf(int32_t object, int32_t type, int32_t subType)
{
    const CEvent* e = Object_Lookup(object)->GetEvent(type, subType);
    return e != nullptr ? e->m_definer : -99;
}

TEST_F(ObjectLoadTest, EveryFieldOfTheRecordInEachLayout)
{
    struct Case {
        int32_t version;
        bool physicsRead;
        bool frictionRead;  // friction, awake and kinematic come from the record
    };
    const Case cases[] = {{5, false, false}, {8, true, false}, {9, true, true}, {17, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TearDown();
        SetUp();
        ObjectSpec wall{.name = "obj_wall", .sprite = 7, .visible = false, .solid = true, .depth = -40, .persistent = true, .parent = -1, .mask = 3};
        wall.physics = true;
        wall.sensor = true;
        wall.shape = 2;
        wall.density = 0.75f;
        wall.restitution = 0.25f;
        wall.collisionGroup = -3;
        wall.linearDamping = 0.5f;
        wall.angularDamping = 0.125f;
        wall.friction = 0.9f;
        wall.awake = false;
        wall.kinematic = true;
        wall.points = {{1.5f, 2.5f}, {-4.0f, 8.0f}, {16.0f, 0.0f}};
        const int32_t create = game.Code({.name = "qvl_Object_obj_wall_Create_0", .bytecode = Asm("exit.i\n", names)});
        const int32_t alarm = game.Code({.name = "qvl_Object_obj_wall_Alarm_3", .bytecode = Asm("exit.i\n", names)});
        wall.events = {{EVENT_CREATE, 0, create}, {EVENT_ALARM, 3, alarm}, {EVENT_OTHER, 12, alarm}};
        ObjectSpec child{.name = "obj_child", .parent = 0};
        ASSERT_TRUE(LoadSpecs({wall, child}, c.version));

        const CObjectResource* o = Object_Lookup(0);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->m_pName, "obj_wall");
        EXPECT_EQ(o->m_spriteIndex, 7);
        EXPECT_EQ(o->m_depth, -40);
        EXPECT_EQ(o->m_maskIndex, 3);
        EXPECT_EQ(o->m_parentIndex, -1);
        EXPECT_EQ(o->m_flags & (OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT | OBJECT_TREE_ELIGIBLE),
                  OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_TREE_ELIGIBLE);
        EXPECT_EQ(o->m_physicsEnabled, c.physicsRead);
        EXPECT_EQ(o->m_sensor, c.physicsRead);
        EXPECT_EQ(o->m_shape, c.physicsRead ? 2 : 0);
        EXPECT_EQ(o->m_density, c.physicsRead ? 0.75f : 0.0f);
        EXPECT_EQ(o->m_restitution, c.physicsRead ? 0.25f : 0.0f);
        EXPECT_EQ(o->m_collisionGroup, c.physicsRead ? -3 : 0);
        EXPECT_EQ(o->m_linearDamping, c.physicsRead ? 0.5f : 0.0f);
        EXPECT_EQ(o->m_angularDamping, c.physicsRead ? 0.125f : 0.0f);
        EXPECT_EQ(o->m_friction, c.frictionRead ? 0.9f : c.physicsRead ? 0.2f : 0.0f);
        EXPECT_EQ(o->m_awake, c.frictionRead ? false : c.physicsRead);
        EXPECT_EQ(o->m_kinematic, c.frictionRead);
        ASSERT_EQ(o->m_pointCount, c.physicsRead ? 3 : 0);
        if (c.physicsRead) {
            EXPECT_EQ(o->m_pShapePoints[1].x, -4.0f);
            EXPECT_EQ(o->m_pShapePoints[1].y, 8.0f);
            EXPECT_EQ(o->m_pShapePoints[2].x, 16.0f);
        }
        // Every event, each under its type and sub-type with the code entry of its action.
        EXPECT_EQ(CodeOf(0, EVENT_CREATE, 0), create);
        EXPECT_EQ(CodeOf(0, EVENT_ALARM, 3), alarm);
        EXPECT_EQ(CodeOf(0, EVENT_OTHER, 12), alarm);
        EXPECT_EQ(CodeOf(0, EVENT_ALARM, 0), -1);
        EXPECT_EQ(o->m_events.count, 3);
        // The child's defaults and its parent.
        const CObjectResource* c1 = Object_Lookup(1);
        EXPECT_EQ(c1->m_pParent, o);
        EXPECT_EQ(c1->m_spriteIndex, -1);
        EXPECT_EQ(c1->m_flags, OBJECT_VISIBLE | OBJECT_TREE_ELIGIBLE | OBJECT_COLLISIONS_LINKED);
        EXPECT_TRUE(o->m_children.Contains(1));
        EXPECT_EQ(CodeOf(1, EVENT_ALARM, 3), alarm);
    }
}

TEST_F(ObjectLoadTest, TheSpriteWordsMarkerBitIsTakenOffUnlessBits28To30AreSet)
{
    g_ObjectSpriteFlagSeen = false;
    ObjectSpec marked{.name = "marked", .sprite = 5, .spriteMarker = true};
    ObjectSpec whole{.name = "whole", .sprite = 0x10000005, .spriteMarker = true};
    ObjectSpec plain{.name = "plain", .sprite = -1};
    ASSERT_TRUE(LoadSpecs({plain, whole}));
    EXPECT_EQ(Object_Lookup(0)->m_spriteIndex, -1);
    EXPECT_EQ(Object_Lookup(1)->m_spriteIndex, static_cast<int32_t>(0x90000005u));
    EXPECT_FALSE(g_ObjectSpriteFlagSeen);

    TearDown();
    SetUp();
    ASSERT_TRUE(LoadSpecs({marked}));
    EXPECT_EQ(Object_Lookup(0)->m_spriteIndex, 5);
    EXPECT_TRUE(g_ObjectSpriteFlagSeen);
    g_ObjectSpriteFlagSeen = false;
}

TEST_F(ObjectLoadTest, AHoleInTheTableLeavesItsIndexEmptyAndTheInternalObjectComesLast)
{
    ASSERT_TRUE(LoadSpecs({ObjectSpec{.name = "a"}, ObjectSpec{.name = "b"}, ObjectSpec{.name = "c"}, std::nullopt,
                           ObjectSpec{.name = "e"}, ObjectSpec{.name = std::nullopt}}));
    for (int32_t i : {0, 1, 2, 4, 5}) EXPECT_TRUE(Object_Exists(i)) << i;
    EXPECT_FALSE(Object_Exists(3));
    EXPECT_EQ(Object_Count(), 7);
    EXPECT_EQ(Object_InternalIndex(), 6);
    EXPECT_STREQ(Object_GetName(6), "__KXInternalObject__6");
    EXPECT_STREQ(Object_GetName(4), "e");
    EXPECT_STREQ(Object_GetName(3), "<undefined>");
    EXPECT_STREQ(Object_GetName(99), "<undefined>");
    EXPECT_EQ(Object_Lookup(5)->m_pName, nullptr);  // no name
    EXPECT_EQ(Object_FindByName("e"), 4);
    EXPECT_EQ(Object_FindByName("E"), -1);
    EXPECT_EQ(Object_FindByName("__KXInternalObject__6"), 6);
    // Run-time objects continue the count with the same name prefix.
    EXPECT_EQ(Object_CreateInternal(), 7);
    EXPECT_STREQ(Object_GetName(7), "__KXInternalObject__7");
    EXPECT_EQ(Object_Count(), 8);
}

TEST_F(ObjectLoadTest, TheNearestAncestorsEventIsInheritedAndOwnEventsStay)
{
    // root <- child (own step) <- grandchild (none); the root's draw reaches both below it.
    ASSERT_TRUE(LoadObjects({ObjectDef{"root", -1, {{EVENT_STEP, 0, "root.step"}, {EVENT_DRAW, 0, "root.draw"}}},
                             ObjectDef{"child", 0, {{EVENT_STEP, 0, "child.step"}}}, ObjectDef{"grandchild", 1}}));
    EXPECT_EQ(DefinerOf(1, EVENT_STEP, 0), 1);
    EXPECT_EQ(DefinerOf(2, EVENT_STEP, 0), 1);
    EXPECT_EQ(DefinerOf(2, EVENT_DRAW, 0), 0);
    EXPECT_EQ(Object_Lookup(2)->GetEvent(EVENT_STEP, 0), Object_Lookup(1)->GetEvent(EVENT_STEP, 0));
    EXPECT_EQ(Object_Lookup(2)->GetOwnEvent(EVENT_STEP, 0), nullptr);
    EXPECT_NE(Object_Lookup(1)->GetOwnEvent(EVENT_STEP, 0), nullptr);
    EXPECT_TRUE(Object_Lookup(2)->IsDescendantOf(0));
    EXPECT_TRUE(Object_Lookup(2)->IsDescendantOf(1));
    EXPECT_FALSE(Object_Lookup(1)->IsDescendantOf(2));
    EXPECT_FALSE(Object_Lookup(0)->IsDescendantOf(0));
    EXPECT_EQ(Object_Lookup(0)->m_children.count, 1);

    // A new parent: the inherited entries go and the new chain's come in.
    CObjectResource* grandchild = Object_Lookup(2);
    grandchild->DropInheritedEvents();
    EXPECT_EQ(grandchild->m_events.count, 0);
    grandchild->m_parentIndex = 0;
    grandchild->InheritEvents();
    EXPECT_EQ(DefinerOf(2, EVENT_STEP, 0), 0);
    EXPECT_EQ(DefinerOf(2, EVENT_DRAW, 0), 0);
}

TEST_F(ObjectLoadTest, CollisionEventsServeAgainstDescendantsTheObjectDoesNotHandleItself)
{
    // 0 A: collisions with B (1) and D (3). B has children C (2) and D; D has the child E (4).
    // 5 F is A's child and takes A's collision events in; 6 G collides with F, whose only
    // child H (7) gets G's event.
    ASSERT_TRUE(LoadObjects({ObjectDef{"A", -1, {{EVENT_COLLISION, 1, "A.hitsB"}, {EVENT_COLLISION, 3, "A.hitsD"}}},
                             ObjectDef{"B"}, ObjectDef{"C", 1}, ObjectDef{"D", 1}, ObjectDef{"E", 3}, ObjectDef{"F", 0},
                             ObjectDef{"G", -1, {{EVENT_COLLISION, 5, "G.hitsF"}}}, ObjectDef{"H", 5}}));
    const CObjectResource* a = Object_Lookup(0);
    const CEvent* hitsB = a->GetOwnEvent(EVENT_COLLISION, 1);
    const CEvent* hitsD = a->GetOwnEvent(EVENT_COLLISION, 3);
    ASSERT_NE(hitsB, nullptr);
    ASSERT_NE(hitsD, nullptr);
    EXPECT_EQ(a->GetEvent(EVENT_COLLISION, 2), hitsB);
    EXPECT_EQ(a->GetEvent(EVENT_COLLISION, 3), hitsD);
    // E is reached through A's own event with D, not through the one with B.
    EXPECT_EQ(a->GetEvent(EVENT_COLLISION, 4), hitsD);
    EXPECT_EQ(a->m_events.count, 4);
    const CObjectResource* f = Object_Lookup(5);
    for (int32_t other : {1, 2, 3, 4}) EXPECT_EQ(f->GetEvent(EVENT_COLLISION, other), a->GetEvent(EVENT_COLLISION, other)) << other;
    EXPECT_EQ(Object_Lookup(6)->GetEvent(EVENT_COLLISION, 7), Object_Lookup(6)->GetOwnEvent(EVENT_COLLISION, 5));
    for (int32_t i = 0; i < 8; ++i) EXPECT_NE(Object_Lookup(i)->m_flags & OBJECT_COLLISIONS_LINKED, 0u) << i;
    // A second linking pass (the game's preparation) changes nothing.
    EXPECT_EQ(Object_Prepare(), 1);
    EXPECT_EQ(a->m_events.count, 4);
}

TEST_F(ObjectLoadTest, ALaterRecordOfTheSameEventTakesItsPlace)
{
    const int32_t first = game.Code({.name = "first", .bytecode = Asm("exit.i\n", names)});
    const int32_t second = game.Code({.name = "second", .bytecode = Asm("exit.i\n", names)});
    ObjectSpec o{.name = "twice"};
    o.events = {{EVENT_STEP, 2, first}, {EVENT_STEP, 2, second}};
    ASSERT_TRUE(LoadSpecs({o}));
    EXPECT_EQ(CodeOf(0, EVENT_STEP, 2), second);
    EXPECT_EQ(Object_Lookup(0)->m_events.count, 1);
}

// Mended: the key of a negative sub-type filled the type's word with its sign, so that every
// event type shared one key for each negative sub-type.
TEST_F(ObjectLoadTest, NegativeSubTypesOfDifferentTypesAreDifferentEvents)
{
    const int32_t step = game.Code({.name = "step", .bytecode = Asm("exit.i\n", names)});
    const int32_t draw = game.Code({.name = "draw", .bytecode = Asm("exit.i\n", names)});
    ObjectSpec o{.name = "negative"};
    o.events = {{EVENT_STEP, -1, step}, {EVENT_DRAW, -1, draw}};
    ASSERT_TRUE(LoadSpecs({o}));
    EXPECT_EQ(CodeOf(0, EVENT_STEP, -1), step);
    EXPECT_EQ(CodeOf(0, EVENT_DRAW, -1), draw);
    EXPECT_EQ(CodeOf(0, EVENT_OTHER, -1), -1);
}

TEST_F(ObjectLoadTest, WithoutACodeChunkEventsHaveNoCode)
{
    ObjectSpec o{.name = "codeless"};
    o.events = {{EVENT_CREATE, 0, 0}};
    ASSERT_TRUE(LoadSpecs({o}));
    const CEvent* e = Object_Lookup(0)->GetEvent(EVENT_CREATE, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_pCode, nullptr);
    // Running it is harmless.
    CInstance* i = Spawn(100001, 0);
    PerformEvent(i, i, 0, EVENT_CREATE, 0);
}

// Damaged chunks fail the load with the reason on DebugConsole, never reading outside the data
// (the sanitizer build checks) and never hanging on lists that point at each other.
TEST_F(ObjectLoadTest, DamagedChunksFailTheLoad)
{
    struct Damage {
        const char* what;
        // The file, the OBJT body and the first record's file offset.
        void (*apply)(ObjectLoadTest& t, size_t body, size_t record);
    };
    // The record of the version-17 layout: 8 words, the physics block of 12 words, the point
    // count before the last three; then the type-list count and offsets.
    constexpr size_t kTypes = 4 * 20;
    const Damage cases[] = {
        {"an object count past the chunk", [](ObjectLoadTest& t, size_t body, size_t) { t.PutWord(body, 1000000); }},
        {"a record offset past the file", [](ObjectLoadTest& t, size_t body, size_t) { t.PutWord(body + 4, 0x7FFFFFF0u); }},
        {"a name without terminator", [](ObjectLoadTest& t, size_t, size_t record) {
             t.PutWord(record, static_cast<uint32_t>(t.image.size() - 1));
             t.image.back() = 'x';
         }},
        {"a point count past the file", [](ObjectLoadTest& t, size_t, size_t record) { t.PutWord(record + 64, 0x10000000u); }},
        {"a type count past the file", [](ObjectLoadTest& t, size_t, size_t record) { t.PutWord(record + kTypes, 0x40000000u); }},
        {"a type list at offset 0", [](ObjectLoadTest& t, size_t, size_t record) { t.PutWord(record + kTypes + 4, 0); }},
        {"a type list past the file", [](ObjectLoadTest& t, size_t, size_t record) { t.PutWord(record + kTypes + 4, 0xFFFFFFF0u); }},
        {"an event count past the file", [](ObjectLoadTest& t, size_t, size_t record) {
             t.PutWord(t.WordAt(record + kTypes + 4), 0x20000000u);
         }},
        {"an event record at offset 0", [](ObjectLoadTest& t, size_t, size_t record) {
             t.PutWord(t.WordAt(record + kTypes + 4) + 4, 0);
         }},
        {"an action past the file", [](ObjectLoadTest& t, size_t, size_t record) {
             const size_t event = t.WordAt(t.WordAt(record + kTypes + 4) + 4);
             t.PutWord(event + 8, static_cast<uint32_t>(t.image.size() - 8));
         }},
        {"an action at offset 0", [](ObjectLoadTest& t, size_t, size_t record) {
             const size_t event = t.WordAt(t.WordAt(record + kTypes + 4) + 4);
             t.PutWord(event + 8, 0);
         }},
        {"parents in a circle", [](ObjectLoadTest& t, size_t body, size_t record) {
             t.PutWord(record + 24, 1);
             t.PutWord(t.WordAt(body + 8) + 24, 0);
         }},
        {"an object its own parent", [](ObjectLoadTest& t, size_t, size_t record) { t.PutWord(record + 24, 0); }},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        TearDown();
        SetUp();
        const int32_t code = game.Code({.name = "code", .bytecode = Asm("exit.i\n", names)});
        ObjectSpec first{.name = "first"};
        first.events = {{EVENT_CREATE, 0, code}};
        game.Header({.bytecodeVersion = 17});
        game.Objects({first, ObjectSpec{.name = "second"}});
        image = game.Build();
        const size_t body = BodyOf("OBJT");
        d.apply(*this, body, WordAt(body + 4));
        DebugConsoleCapture debug;
        EXPECT_FALSE(LoadImage());
        EXPECT_NE(debug.Text().find("object chunk"), std::string::npos) << debug.Text();
    }
}

// Records whose lists point at each other claim more of the data than the file holds: the
// load fails at once instead of making every event of every list again and again.
TEST_F(ObjectLoadTest, ListsSharedBetweenTypesFailTheLoad)
{
    constexpr uint32_t kShared = 3000;
    game.Header({.bytecodeVersion = 17});
    ChunkWriter& w = game.Add("OBJT");
    w.U32(1);
    const size_t recordSlot = w.U32(0);
    w.SetLocal(recordSlot, w.Size());
    w.U32(0);                   // no name
    for (int32_t word : {-1, 1, 0, 0, 0, -1, -1}) w.I32(word);
    w.Zeros(4 * 12);            // the physics block without points
    w.U32(kShared);             // types, each naming the same list
    std::vector<size_t> lists;
    for (uint32_t k = 0; k < kShared; ++k) lists.push_back(w.U32(0));
    const size_t list = w.Size();
    for (size_t slot : lists) w.SetLocal(slot, list);
    w.U32(kShared);             // events, each the same record
    std::vector<size_t> events;
    for (uint32_t k = 0; k < kShared; ++k) events.push_back(w.U32(0));
    const size_t event = w.Size();
    for (size_t slot : events) w.SetLocal(slot, event);
    w.U32(0);
    w.U32(1);
    w.Local(w.Size() + 4);
    w.Zeros(4 * 16);            // the action, code entry 0
    image = game.Build();
    DebugConsoleCapture debug;
    EXPECT_FALSE(LoadImage());
    EXPECT_NE(debug.Text().find("Object 0 of the object chunk is damaged"), std::string::npos) << debug.Text();
}

TEST_F(ObjectLoadTest, DeletingAnObjectLeavesNothingPointingAtIt)
{
    // 0 top <- 1 middle (deleted) <- 2 bottom; 3 other inherits nothing.
    ASSERT_TRUE(LoadObjects({ObjectDef{"top", -1, {{EVENT_DRAW, 0, "top.draw"}}},
                             ObjectDef{"middle", 0, {{EVENT_STEP, 0, "middle.step"}}}, ObjectDef{"bottom", 1},
                             ObjectDef{"other", -1, {{EVENT_COLLISION, 1, "other.hitsMiddle"}}}}));
    Object_BuildEventLists();
    CInstance* m = Spawn(100001, 1);
    CInstance* b = Spawn(100002, 2);
    EXPECT_EQ(Object_Lookup(0)->m_instancesWithDescendants.count, 2);
    ASSERT_NE(Object_Lookup(2)->GetEvent(EVENT_STEP, 0), nullptr);

    Object_Delete(1);
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_EQ(m->m_pObject, nullptr);
    EXPECT_EQ(b->m_pObject, Object_Lookup(2));
    // The lists above the deleted object no longer hold the instances below it.
    EXPECT_EQ(Object_Lookup(0)->m_instancesWithDescendants.count, 0);
    EXPECT_EQ(Object_Lookup(0)->m_children.count, 0);
    EXPECT_EQ(Object_Lookup(2)->m_pParent, nullptr);
    EXPECT_EQ(Object_Lookup(2)->GetEvent(EVENT_STEP, 0), nullptr);
    EXPECT_NE(Object_Lookup(3)->GetOwnEvent(EVENT_COLLISION, 1), nullptr);
    EXPECT_EQ(Object_EventListCount(EVENT_STEP, 0), 0);
    // The instances go at the end of the test without touching the deleted object.
}

TEST_F(ObjectLoadTest, InstancesJoinTheListsOfTheirObjectAndEveryAncestor)
{
    ASSERT_TRUE(LoadObjects({ObjectDef{"top"}, ObjectDef{"middle", 0}, ObjectDef{"bottom", 1}, ObjectDef{"apart"}}));
    CInstance* t = Spawn(100001, 0);
    CInstance* b = Spawn(100002, 2);
    Spawn(100003, 3);
    auto ids = [](const ObjectInstanceList& list) {
        std::vector<int32_t> out;
        for (const ObjectInstanceNode* n = list.head; n != nullptr; n = n->next) out.push_back(n->instance->i_id);
        return out;
    };
    EXPECT_EQ(ids(Object_Lookup(0)->m_instances), (std::vector<int32_t>{100001}));
    EXPECT_EQ(ids(Object_Lookup(0)->m_instancesWithDescendants), (std::vector<int32_t>{100001, 100002}));
    EXPECT_EQ(ids(Object_Lookup(1)->m_instancesWithDescendants), (std::vector<int32_t>{100002}));
    EXPECT_TRUE(Object_Lookup(1)->m_instances.head == nullptr);
    Object_Lookup(2)->RemoveInstance(b);
    EXPECT_EQ(ids(Object_Lookup(0)->m_instancesWithDescendants), (std::vector<int32_t>{100001}));
    // A list that does not hold it is left alone.
    Object_Lookup(3)->RemoveInstance(t);
    EXPECT_EQ(Object_Lookup(3)->m_instances.count, 1);
    Object_Lookup(2)->AddInstance(b);

    Object_ClearAllInstanceLists();
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Object_Lookup(i)->m_instances.count, 0);
        EXPECT_EQ(Object_Lookup(i)->m_instancesWithDescendants.count, 0);
    }
}

TEST_F(ObjectLoadTest, AllInTreeStopsAtObjectsWithCollisionEventsOrTheFlag)
{
    // 0 <- 1 <- 2, 0 <- 3 (collision events) <- 4.
    ASSERT_TRUE(LoadObjects({ObjectDef{"root"}, ObjectDef{"a", 0}, ObjectDef{"b", 1}, ObjectDef{"c", 0}, ObjectDef{"d", 3}}));
    Object_Lookup(3)->m_flags |= OBJECT_COLLISION_EVENTS;
    Object_Lookup(0)->SetAllInTree();
    for (int32_t i : {0, 1, 2}) EXPECT_NE(Object_Lookup(i)->m_flags & OBJECT_ALL_IN_TREE, 0u) << i;
    for (int32_t i : {3, 4}) EXPECT_EQ(Object_Lookup(i)->m_flags & OBJECT_ALL_IN_TREE, 0u) << i;
}

}  // namespace
