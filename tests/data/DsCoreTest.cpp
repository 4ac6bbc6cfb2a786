// Ids, ds_exists, the precision, the collector proxies and the destruction of owned structures.
#include "DsTestSupport.h"

namespace {

using DsCore = DsTest;

TEST_F(DsCore, IdsAreSlotsReusedLowestFirstPerKind)
{
    RunSteps({
        {"ds_list_create", {}, "0"},
        {"ds_list_create", {}, "1"},
        {"ds_list_destroy", {R(0)}, "undefined"},
        {"ds_list_create", {}, "0"},  // the first id again
        {"ds_list_create", {}, "2"},
        // Every kind counts from 0 in its own table.
        {"ds_map_create", {}, "0"},
        {"ds_grid_create", {R(1), R(1)}, "0"},
        {"ds_stack_create", {}, "0"},
        {"ds_queue_create", {}, "0"},
        {"ds_priority_create", {}, "0"},
    });
    EXPECT_EQ(DS_CountLive(DS_KIND_LIST), 3);
    // The table grows by 16 slots at a time; count only grows.
    for (int i = 0; i < 20; ++i) Call("ds_list_create");
    EXPECT_EQ(g_DsLists.count, 23);
    EXPECT_EQ(g_DsLists.capacity, 32);
    Call("ds_list_destroy", {R(5)});
    Call("ds_list_destroy", {R(3)});
    EXPECT_EQ(g_DsLists.count, 23);
    EXPECT_EQ(Call("ds_list_create"), "3");
    EXPECT_EQ(Call("ds_list_create"), "5");
    EXPECT_EQ(Call("ds_list_create"), "23");
}

TEST_F(DsCore, ExistsAnswersForEveryKindAndNeverRaises)
{
    Call("ds_map_create");
    Call("ds_list_create");
    Call("ds_list_create");
    Call("ds_list_destroy", {R(0)});
    Call("ds_grid_create", {R(2), R(2)});
    RunSteps({
        {"ds_exists", {R(0), R(1)}, "1"},
        {"ds_exists", {R(0), R(2)}, "0"},  // destroyed
        {"ds_exists", {R(1), R(2)}, "1"},
        {"ds_exists", {R(2), R(2)}, "0"},  // never made
        {"ds_exists", {R(0), R(5)}, "1"},
        {"ds_exists", {R(0), R(3)}, "0"},
        {"ds_exists", {R(0), R(7)}, "0"},  // no such kind
        {"ds_exists", {R(0), R(0)}, "0"},
        {"ds_exists", {R(-1), R(1)}, "0"},
        {"ds_exists", {R(1e10), R(1)}, "0"},
    });
}

// A destroyed or never-made id raises the same error in every kind's built-ins.
TEST_F(DsCore, BadIdsRaiseTheErrorInEveryKind)
{
    const char* bad = "error: Data structure with index does not exist.";
    const std::vector<Step> steps = {
        {"ds_list_size", {R(0)}, bad},
        {"ds_list_add", {R(0), R(1)}, bad},
        {"ds_list_find_value", {R(0), R(0)}, bad},
        {"ds_list_destroy", {R(-1)}, bad},
        {"ds_map_size", {R(0)}, bad},
        {"ds_map_find_value", {R(0), R(1)}, bad},
        {"ds_map_destroy", {R(3)}, bad},
        {"ds_grid_width", {R(0)}, bad},
        {"ds_grid_get", {R(0), R(0), R(0)}, bad},
        {"ds_grid_destroy", {R(0)}, bad},
        {"ds_stack_pop", {R(0)}, bad},
        {"ds_stack_destroy", {R(0)}, bad},
        {"ds_queue_dequeue", {R(0)}, bad},
        {"ds_queue_destroy", {R(0)}, bad},
        {"ds_priority_find_min", {R(0)}, bad},
        {"ds_priority_destroy", {R(0)}, bad},
        {"ds_list_copy", {R(0), R(0)}, bad},
    };
    RunSteps(steps);
    // An id of another kind is looked up in the built-in's own table.
    Call("ds_list_create");
    EXPECT_EQ(Call("ds_map_size", {R(0)}), bad);
    // A list or map slot emptied by destroy: destroy again does nothing; other kinds raise.
    Call("ds_map_create");
    Call("ds_stack_create");
    RunSteps({
        {"ds_list_destroy", {R(0)}, "undefined"},
        {"ds_list_destroy", {R(0)}, "undefined"},
        {"ds_list_size", {R(0)}, bad},
        {"ds_map_destroy", {R(0)}, "undefined"},
        {"ds_map_destroy", {R(0)}, "undefined"},
        {"ds_stack_destroy", {R(0)}, "undefined"},
        {"ds_stack_destroy", {R(0)}, bad},
    });
    // With errors captured the built-in answers its preset result.
    VM_SetErrorCapture(true);
    EXPECT_EQ(Call("ds_map_add", {R(9), R(2), R(1)}), "0");
    EXPECT_EQ(Call("ds_list_mark_as_map", {R(9), R(0)}), "-1");
    EXPECT_TRUE(VM_ErrorFlag());
    VM_SetErrorCapture(false);
}

TEST_F(DsCore, PrecisionIsTheAbsoluteValueGiven)
{
    Call("ds_set_precision", {R(-0.5)});
    EXPECT_EQ(DsPrecision, 0.5);
    Call("ds_list_create");
    Call("ds_list_add", {R(0), R(10)});
    EXPECT_EQ(Call("ds_list_find_index", {R(0), R(10.4)}), "0");
    Call("ds_set_precision", {R(0)});
    EXPECT_EQ(Call("ds_list_find_index", {R(0), R(10.4)}), "-1");
}

// The proxy keeps what a structure holds reachable from the roots until the structure lets go.
TEST_F(DsCore, AStructureKeepsItsArraysAliveUntilCleared)
{
    MakeRoots();
    const int32_t array = Hold(ArrayOfReals({1, 2}));
    KXObjectBase* object = Held(array).pArray;
    Call("ds_list_create");
    Call("ds_list_add", {R(0), R(7)});
    EXPECT_EQ(g_DsLists.Get(0)->m_proxy, nullptr);  // no reference value yet
    Call("ds_list_add", {R(0), A::H(array)});
    DS_GCProxy* proxy = g_DsLists.Get(0)->m_proxy;
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->m_kind, OBJECT_KIND_CONTAINER);
    EXPECT_TRUE(g_pGCObjectContainer->Holds(proxy));
    EXPECT_TRUE(MarkedFromRoots(object));
    EXPECT_TRUE(MarkedFromRoots(object));  // every marking, not just the first
    Call("ds_list_clear", {R(0)});
    EXPECT_EQ(g_DsLists.Get(0)->m_proxy, nullptr);
    EXPECT_EQ(proxy->m_dsKind, DS_KIND_RETIRED);
    EXPECT_FALSE(g_pGCObjectContainer->Holds(proxy));
    EXPECT_FALSE(MarkedFromRoots(object));
}

// Each kind's proxy marks what the kind holds: a queue and a priority queue their whole
// storage, a stack its elements.
TEST_F(DsCore, EveryKindsProxyMarksItsValues)
{
    MakeRoots();
    struct Case {
        const char* create;
        std::vector<A> createArgs;
        const char* store;
        std::vector<A> storeArgs;
    };
    const int32_t held = Hold(ArrayOfReals({1}));
    const int32_t object = Hold(StructValue());
    const std::vector<Case> cases = {
        {"ds_map_create", {}, "ds_map_add", {R(0), S("k"), A::H(held)}},
        {"ds_map_create", {}, "ds_map_add", {R(1), A::H(held), R(1)}},  // a key needs it too
        {"ds_grid_create", {R(2), R(2)}, "ds_grid_set", {R(0), R(1), R(1), A::H(held)}},
        {"ds_stack_create", {}, "ds_stack_push", {R(0), A::H(held)}},
        {"ds_queue_create", {}, "ds_queue_enqueue", {R(0), A::H(held)}},
        {"ds_priority_create", {}, "ds_priority_add", {R(0), R(1), A::H(held)}},  // as a priority
        {"ds_priority_create", {}, "ds_priority_add", {R(1), A::H(object), R(2)}},
    };
    for (const Case& c : cases) {
        Call(c.create, c.createArgs);
        EXPECT_EQ(Call(c.store, c.storeArgs), c.store == std::string("ds_map_add") ? "1" : "undefined") << c.store;
    }
    EXPECT_TRUE(MarkedFromRoots(Held(held).pArray));
    EXPECT_TRUE(MarkedFromRoots(Held(object).pObj));
    // A dequeued value stays in the storage, so the queue still marks it.
    Call("ds_queue_dequeue", {R(0)});
    Call("ds_map_clear", {R(0)});
    Call("ds_map_clear", {R(1)});
    Call("ds_grid_clear", {R(0), R(0)});
    Call("ds_stack_pop", {R(0)});
    Call("ds_priority_clear", {R(0)});
    Call("ds_priority_clear", {R(1)});
    EXPECT_TRUE(MarkedFromRoots(Held(held).pArray));
    Call("ds_queue_clear", {R(0)});
    EXPECT_FALSE(MarkedFromRoots(Held(held).pArray));
    EXPECT_FALSE(MarkedFromRoots(Held(object).pObj));
}

// Owned structures go with their holder, each once, whatever cycles the marks make.
TEST_F(DsCore, OwnedStructuresAreDestroyedOnceWithTheirHolder)
{
    RunSteps({
        {"ds_map_create", {}, "0"},
        {"ds_map_create", {}, "1"},
        {"ds_list_create", {}, "0"},
        {"ds_map_add_map", {R(0), S("child"), R(1)}, "1"},
        {"ds_map_add_list", {R(1), S("items"), R(0)}, "1"},
        {"ds_list_add", {R(0), R(0)}, "undefined"},
        {"ds_list_mark_as_map", {R(0), R(0)}, "0"},  // the list owns map 0: a cycle
        {"ds_map_destroy", {R(0)}, "undefined"},
        {"ds_exists", {R(0), R(1)}, "0"},
        {"ds_exists", {R(1), R(1)}, "0"},
        {"ds_exists", {R(0), R(2)}, "0"},
        // A map that owns itself.
        {"ds_map_create", {}, "0"},
        {"ds_map_add_map", {R(0), S("me"), R(0)}, "1"},
        {"ds_map_destroy", {R(0)}, "undefined"},
        {"ds_exists", {R(0), R(1)}, "0"},
        // Two maps that own each other, destroyed through a clear of a third holder.
        {"ds_map_create", {}, "0"},
        {"ds_map_create", {}, "1"},
        {"ds_map_add_map", {R(0), S("b"), R(1)}, "1"},
        {"ds_map_add_map", {R(1), S("a"), R(0)}, "1"},
        {"ds_list_create", {}, "0"},
        {"ds_list_add", {R(0), R(1)}, "undefined"},
        {"ds_list_mark_as_map", {R(0), R(0)}, "1"},
        {"ds_list_clear", {R(0)}, "undefined"},
        {"ds_exists", {R(0), R(1)}, "0"},
        {"ds_exists", {R(1), R(1)}, "0"},
        {"ds_exists", {R(0), R(2)}, "1"},  // cleared, not destroyed
    });
    EXPECT_EQ(DS_CountLive(DS_KIND_MAP), 0);
}

// A copy shares the nested structures: whichever holder goes first takes them along.
TEST_F(DsCore, CopiesShareWhatTheirSourceOwns)
{
    RunSteps({
        {"ds_list_create", {}, "0"},
        {"ds_list_create", {}, "1"},
        {"ds_map_create", {}, "0"},
        {"ds_list_add", {R(0), R(0)}, "undefined"},
        {"ds_list_mark_as_map", {R(0), R(0)}, "0"},
        {"ds_list_copy", {R(1), R(0)}, "undefined"},
        {"ds_list_is_map", {R(1), R(0)}, "true"},
        {"ds_list_destroy", {R(1)}, "undefined"},
        {"ds_exists", {R(0), R(1)}, "0"},
        {"ds_list_is_map", {R(0), R(0)}, "true"},
        // The survivor names a map that is gone: destroying it is quiet.
        {"ds_list_destroy", {R(0)}, "undefined"},
    });
}

// A mark on a value that names no structure, or on a text, owns nothing and raises nothing.
TEST_F(DsCore, MarksOnValuesThatNameNothingAreHarmless)
{
    RunSteps({
        {"ds_map_create", {}, "0"},
        {"ds_list_create", {}, "0"},
        {"ds_list_add", {R(0), S("abc"), R(7), R(-1), S("0")}, "undefined"},
        {"ds_list_mark_as_map", {R(0), R(0)}, "'abc'"},
        {"ds_list_mark_as_map", {R(0), R(1)}, "7"},
        {"ds_list_mark_as_list", {R(0), R(2)}, "-1"},
        {"ds_list_destroy", {R(0)}, "undefined"},
        {"ds_exists", {R(0), R(1)}, "1"},
    });
}

TEST_F(DsCore, FreeAllDestroysEverythingAndStartsTheTablesAgain)
{
    MakeRoots();
    const int32_t held = Hold(ArrayOfReals({1}));
    Call("ds_map_create");
    Call("ds_list_create");
    Call("ds_map_add_list", {R(0), S("l"), R(0)});
    Call("ds_grid_create", {R(3), R(3)});
    Call("ds_grid_set", {R(0), R(1), R(1), A::H(held)});
    Call("ds_stack_create");
    Call("ds_stack_push", {R(0), S("text")});
    Call("ds_queue_create");
    Call("ds_priority_create");
    async_load = 4;
    DS_FreeAll();
    EXPECT_EQ(async_load, -1);
    for (int kind = DS_KIND_MAP; kind <= DS_KIND_PRIORITY; ++kind) EXPECT_EQ(DS_CountLive(kind), 0) << kind;
    EXPECT_FALSE(MarkedFromRoots(Held(held).pArray));
    EXPECT_EQ(Call("ds_map_create"), "0");
}

// The collector frees a retired proxy through its own slots.
TEST_F(DsCore, ARetiredProxyIsFreedThroughItsFreeSlot)
{
    auto* proxy = new DS_GCProxy(DS_KIND_LIST, nullptr);
    const int32_t slot = proxy->m_slot;
    DS_GCProxy::Retire(proxy);
    EXPECT_EQ(proxy, nullptr);
    KXObjectBase* object = g_ObjectSlotTable.At(slot);
    ASSERT_NE(object, nullptr);
    // A retired proxy marks nothing and frees itself.
    EXPECT_TRUE(object->Mark(nullptr, 0));
    KXObjectBase_Free(object, false);
    EXPECT_EQ(g_ObjectSlotTable.At(slot), nullptr);
}

}  // namespace
