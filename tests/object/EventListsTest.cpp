// The per-event object lists and the collision flags and pairs, built from loaded objects and
// rebuilt when objects change.
#include "ObjectTestSupport.h"

namespace {

using EventListsTest = ObjectTest;

// The pointer and the count are turned into a vector so a whole list compares at once. A type and
// sub-type without a list gives a null pointer and a count of 0, and that range is simply empty.
std::vector<int32_t> List(int32_t type, int32_t subType)
{
    const int32_t* entries = Object_EventListEntries(type, subType);
    return std::vector<int32_t>(entries, entries + Object_EventListCount(type, subType));
}

TEST_F(EventListsTest, EachListHoldsTheObjectsWithTheEventOwnOrInheritedInAscendingOrder)
{
    // 0 has step and begin step; 1 inherits them; 2 overrides step; 4 has keyboard 65 and 200,
    // alarm 11 and draw 77; 3 is a hole.
    ASSERT_TRUE(LoadObjects({ObjectDef{"base", -1, {{EVENT_STEP, 0, "a"}, {EVENT_STEP, 1, "b"}, {EVENT_GESTURE, 128, "g"}}},
                             ObjectDef{"heir", 0}, ObjectDef{"own", 0, {{EVENT_STEP, 0, "c"}}}, std::nullopt,
                             ObjectDef{"keys", -1,
                                       {{EVENT_KEYBOARD, 65, "d"}, {EVENT_KEYBOARD, 200, "e"}, {EVENT_ALARM, 11, "f"},
                                        {EVENT_DRAW, 77, "h"}, {EVENT_DRAW, 78, "i"}, {EVENT_TRIGGER, 0, "j"}, {EVENT_CLEANUP, 0, "k"},
                                        {EVENT_COLLISION, 0, "l"}}}}));
    Object_BuildEventLists();
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int32_t>{0, 1, 2}));
    // Object 2 overrides only sub-type 0, so it still inherits sub-type 1 from object 0 and stays
    // in this list. In the list for sub-type 0 it appears once, although both it and its parent
    // have the event.
    EXPECT_EQ(List(EVENT_STEP, 1), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(List(EVENT_GESTURE, 128), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(List(EVENT_KEYBOARD, 65), (std::vector<int32_t>{4}));
    EXPECT_EQ(List(EVENT_ALARM, 11), (std::vector<int32_t>{4}));
    EXPECT_EQ(List(EVENT_DRAW, 77), (std::vector<int32_t>{4}));
    // No list beyond the listed sub-types, for collisions, triggers and clean-up events.
    EXPECT_TRUE(List(EVENT_KEYBOARD, 200).empty());
    EXPECT_TRUE(List(EVENT_DRAW, 78).empty());
    EXPECT_TRUE(List(EVENT_TRIGGER, 0).empty());
    EXPECT_TRUE(List(EVENT_CLEANUP, 0).empty());
    EXPECT_TRUE(List(EVENT_COLLISION, 0).empty());
    // Numbers with no list behind them must answer a count of 0 instead of indexing outside the
    // tables, for a negative sub-type as well as for type 16.
    EXPECT_EQ(Object_EventListCount(EVENT_STEP, -1), 0);
    EXPECT_EQ(Object_EventListCount(16, 0), 0);
    EXPECT_EQ(Object_EventListEntries(EVENT_KEYBOARD, 300), nullptr);
}

TEST_F(EventListsTest, TheListsFollowWhenAnObjectsEventsOrParentChange)
{
    ASSERT_TRUE(LoadObjects({ObjectDef{"stepper", -1, {{EVENT_STEP, 0, "a"}}}, ObjectDef{"orphan"}, ObjectDef{"drawer", -1, {{EVENT_DRAW, 0, "b"}}}}));
    Object_BuildEventLists();
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int32_t>{0}));
    // orphan takes stepper as its parent, as object_set_parent does it.
    CObjectResource* orphan = Object_Lookup(1);
    // The inherited events go first, then the parent index changes, then the new parent's events
    // come in. The lists are compared only after the rebuild that follows.
    orphan->DropInheritedEvents();
    orphan->m_parentIndex = 0;
    orphan->InheritEvents();
    Object_BuildEventLists();
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int32_t>{0, 1}));
    // ... and leaves it again.
    orphan->DropInheritedEvents();
    orphan->m_parentIndex = 2;
    orphan->InheritEvents();
    Object_BuildEventLists();
    // With object 2 as its parent, object 1 must vanish from the step list and turn up in the draw
    // list. An event left over from the first parent would show here as {0, 1}.
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(List(EVENT_DRAW, 0), (std::vector<int32_t>{1, 2}));
    // A list that reached its capacity grows, and rebuilding an unchanged table gives the same.
    for (int32_t k = 0; k < 12; ++k) Object_CreateInternal();
    // The twelve new objects have indices 3 to 14 and take object 0 as parent. They have no
    // earlier parent, so nothing is dropped first. With object 0 itself the step list grows to 13
    // entries.
    for (int32_t i = 3; i < 15; ++i) {
        Object_Lookup(i)->m_parentIndex = 0;
        Object_Lookup(i)->InheritEvents();
    }
    Object_BuildEventLists();
    // Building this one list again after the full build must replace its entries, not append to
    // them, or each index would appear twice. Object 1 is absent because its parent is still
    // object 2.
    Object_BuildEventSubList(EVENT_STEP, 0);
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int32_t>{0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

// Load sets up the objects and builds the lists; Flagged and Pairs then turn the outcome into a
// bit mask and a text, so one comparison covers the whole table. A test sets featureFlags before
// Load, because the build inside it decides about the pairs.
class CollisionPairsTest : public ObjectTest {
public:
    // 0 and 1 without events; 2 and 5 collide with each other; 6 with itself; 3 with 4, which
    // does not exist.
    void Load(bool physicsObject)
    {
        std::vector<std::optional<ObjectDef>> defs = {
            ObjectDef{"a"},
            ObjectDef{"b"},
            ObjectDef{"two", -1, {{EVENT_COLLISION, 5, "x"}}},
            ObjectDef{"three", -1, {{EVENT_COLLISION, 4, "y"}}},
            std::nullopt,
            ObjectDef{"five", -1, {{EVENT_COLLISION, 2, "z"}}},
            ObjectDef{"six", -1, {{EVENT_COLLISION, 6, "w"}}},
        };
        // A failed ASSERT leaves only Load, not the test that called it, so the caller's own
        // expectations still run afterwards.
        ASSERT_TRUE(LoadObjects(defs));
        Object_Lookup(0)->m_physicsEnabled = physicsObject;
        Object_BuildEventLists();
    }
    // Bit i stands for object i, and holes are skipped. The mask has room for 32 objects; Load
    // makes seven slots.
    static uint32_t Flagged()
    {
        uint32_t bits = 0;
        for (int32_t i = 0; i < Object_Count(); ++i) {
            const CObjectResource* o = Object_Lookup(i);
            if (o != nullptr && (o->m_flags & OBJECT_COLLISION_EVENTS) != 0) bits |= 1u << i;
        }
        return bits;
    }
    // Writes the pairs in table order, for example "{2,5}{3,4,none}", where "none" marks a second
    // object that does not exist. Each call also checks that every pair is enabled and points at
    // its first object.
    static std::string Pairs()
    {
        std::string all;
        for (int32_t k = 0; k < g_CollisionPairs.count; ++k) {
            const CollisionPair& p = g_CollisionPairs.pairs[k];
            all += "{" + std::to_string(p.a) + "," + std::to_string(p.b) + (p.objectB == nullptr ? ",none" : "") + "}";
            EXPECT_EQ(p.objectA, Object_Lookup(p.a));
            EXPECT_EQ(p.enabled, 1);
        }
        return all;
    }
};

TEST_F(CollisionPairsTest, WithoutPhysicsTheObjectsAreFlaggedAndNoPairIsListed)
{
    featureFlags = 0;
    Load(false);
    // Object 3 is flagged although object 4, the one it collides with, does not exist: having the
    // event is enough.
    EXPECT_EQ(Flagged(), (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6));
    EXPECT_EQ(Pairs(), "");
}

TEST_F(CollisionPairsTest, WithPhysicsEachPairIsListedOnceLowerObjectFirst)
{
    struct Case {
        const char* what;
        uint64_t features;
        bool physicsObject;
    };
    const Case cases[] = {{"feature bit 57", uint64_t{1} << 57, false},
                          {"game data before the feature flags", ~uint64_t{0}, false},
                          {"an object with physics", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh fixture, as objects and pairs of the case before would
        // otherwise remain. The features are set after SetUp and before Load; the framework's own
        // TearDown then matches the last SetUp.
        TearDown();
        SetUp();
        featureFlags = c.features;
        Load(c.physicsObject);
        EXPECT_EQ(Pairs(), "{2,5}{3,4,none}{6,6}");
        EXPECT_EQ(Flagged(), (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6));
    }
}

TEST_F(CollisionPairsTest, ThePairsFollowTheObjectsCollisionEvents)
{
    featureFlags = uint64_t{1} << 57;
    Load(false);
    ASSERT_EQ(Pairs(), "{2,5}{3,4,none}{6,6}");
    // Object 1 comes to collide with 0 and 6, 0 not being flagged before.
    CObjectResource* b = Object_Lookup(1);
    // The sub-type in the key names the other object, so one event can stand under two keys of
    // object 1 to create both collisions. The two keys are deleted again further down.
    CEvent* shared = Object_Lookup(6)->GetEvent(EVENT_COLLISION, 6);
    b->m_events.Insert(Event_Key(EVENT_COLLISION, 0), shared);
    b->m_events.Insert(Event_Key(EVENT_COLLISION, 6), shared);
    Object_BuildEventLists();
    // Object 0 has no collision event of its own, so its pair is listed as {1,0}, with the object
    // that has the event in front.
    EXPECT_EQ(Pairs(), "{1,0}{1,6}{2,5}{3,4,none}{6,6}");
    EXPECT_NE(Object_Lookup(0)->m_flags & OBJECT_COLLISION_EVENTS, 0u);
    // They go again; the flag, once set, stays.
    b->m_events.Delete(Event_Key(EVENT_COLLISION, 0));
    b->m_events.Delete(Event_Key(EVENT_COLLISION, 6));
    Object_BuildEventLists();
    EXPECT_EQ(Pairs(), "{2,5}{3,4,none}{6,6}");
    EXPECT_NE(Object_Lookup(0)->m_flags & OBJECT_COLLISION_EVENTS, 0u);
    Object_FreeEventLists();
    EXPECT_EQ(g_CollisionPairs.count, 0);
    EXPECT_EQ(Object_EventListCount(EVENT_STEP, 0), 0);
}

}  // namespace
