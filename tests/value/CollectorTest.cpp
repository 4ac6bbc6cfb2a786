// The collection pass: what is reclaimed and what survives, the incremental budget, the
// scheduling of generations, promotion and compaction, the freeing thread, dispose methods and
// the roots outside the object graph.
#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

#include "ValueTestSupport.h"
#include "platform/Platform.h"
#include "value/Collector.h"
#include "value/ObjectContainer.h"
#include "value/ObjectSlotTable.h"
#include "value/ScriptRef.h"
#include "value/WeakRef.h"

namespace {

class CollectorTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        // As the chunk walk leaves it: an old global object holding the root container.
        g_GC.allocationGeneration = kGCGenerations - 1;
        g_pGlobal = NewStruct();
        GC_CreateRootContainer(g_pGlobal);
        GC_InitGenerations();
        g_GC.allocationGeneration = 0;
        g_GCSchedule = GCSchedule{};
        GC_Enabled = true;
    }
    void TearDown() override
    {
        GC_StopThread();
        GC_UnregisterRootMarker(MarkExtraRoot);
        s_extraRoot = nullptr;
        Code_Variable_SetHooks(VariableNameHooks{});
        g_GCSchedule = GCSchedule{};
        ValueTest::TearDown();
    }

    // A weak reference that the global object keeps, so that it tells whether its target went.
    static CWeakRef* Watch(KXObjectBase* target)
    {
        auto* weak = new CWeakRef();
        weak->SetTarget(target);
        static int n = 0;
        g_pGlobal->AddObject(("watch" + std::to_string(n++)).c_str(), weak, 0);
        return weak;
    }
    static bool Alive(const CWeakRef* watch) { return watch->m_pWeakRef != nullptr; }
    // A chain of structs from the global variable's name, each holding the next as "next".
    static std::vector<KXObjectBase*> Chain(const char* name, int32_t length)
    {
        std::vector<KXObjectBase*> chain;
        for (int32_t i = 0; i < length; ++i) {
            KXObjectBase* o = NewStruct();
            if (chain.empty()) g_pGlobal->AddObject(name, o, 0);
            else chain.back()->AddObject("next", o, 0);
            chain.push_back(o);
        }
        return chain;
    }
    static int32_t PoolCount() { return KXObjectBase_PoolCount(OBJECT_KIND_STRUCT); }

    static KXObjectBase* s_extraRoot;
    static void MarkExtraRoot() { GC_MarkRoot(s_extraRoot); }
};
KXObjectBase* CollectorTest::s_extraRoot = nullptr;

// ---------------------------------------------------------------------------------------------
// What is reclaimed

class CollectorThreadTest : public CollectorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CollectorThreadTest, UnreachableObjectsGoAndReachableOnesStayIntact)
{
    if (GetParam()) GC_StartThread();
    KXObjectBase* kept = NewStruct();
    g_pGlobal->AddObject("kept", kept, 0);
    KXObjectBase* member = NewStruct();
    RValue text = Str("member text");
    member->AddRValue("s", &text, 0);
    RValue_Release(&text);
    kept->AddObject("member", member, 0);
    RValue arr = ArrayOf({ObjectValue(NewStruct()), Str("in array")});
    KXObjectBase* inArray = arr.pArray->m_Array[0].pObj;
    kept->AddRValue("arr", &arr, 0);
    RValue_Release(&arr);
    KXObjectBase* rooted = NewStruct();
    GC_AddRoot(rooted);

    KXObjectBase* lost = NewStruct();
    KXObjectBase* lostChild = NewStruct();
    lost->AddObject("child", lostChild, 0);
    RValue lostText = Str("lost text");
    lostChild->AddRValue("s", &lostText, 0);
    RValue_Release(&lostText);
    RValue lostArr = ArrayOf({Str("lost array text")});
    lost->AddRValue("arr", &lostArr, 0);
    RValue_Release(&lostArr);
    KXObjectBase* cycleA = NewStruct();
    KXObjectBase* cycleB = NewStruct();
    cycleA->AddObject("b", cycleB, 0);
    cycleB->AddObject("a", cycleA, 0);
    auto* lostFunction = static_cast<CScriptRef*>(NewFunctionObject());

    std::vector<CWeakRef*> survivors = {Watch(kept), Watch(member), Watch(inArray), Watch(rooted)};
    std::vector<CWeakRef*> dead = {Watch(lost), Watch(lostChild), Watch(cycleA), Watch(cycleB), Watch(lostFunction)};
    const int64_t strings = RefString_LiveCount();

    GC_CollectNow();

    for (CWeakRef* w : survivors) EXPECT_TRUE(Alive(w));
    for (CWeakRef* w : dead) EXPECT_FALSE(Alive(w));
    // The dead objects' strings (two of them in an array) went with them; the survivors' stayed.
    EXPECT_EQ(RefString_LiveCount(), strings - 2);
    const RValue* s = member->FindVarByName("s");
    EXPECT_STREQ(RValue_GetStringPtr(s), "member text");
    const RValue* a = kept->FindVarByName("arr");
    ASSERT_EQ(a->Kind(), VALUE_ARRAY);
    EXPECT_STREQ(RValue_GetStringPtr(&a->pArray->m_Array[1]), "in array");
    for (KXObjectBase* o : {kept, member, inArray, rooted}) EXPECT_EQ(g_ObjectSlotTable.At(o->m_slot), o);
    EXPECT_FALSE(GC_ThreadBusy());
}

// A cell kept for a variable of a dead object must not serve an object made at its address.
TEST_P(CollectorThreadTest, ACollectionThatFreesAnObjectMovesTheCellEpoch)
{
    if (GetParam()) GC_StartThread();
    KXObjectBase* lost = NewStruct();
    lost->AddReal("x", 2, 0);
    CWeakRef* watch = Watch(lost);
    const uint64_t before = g_VariableCellEpoch.load();
    GC_CollectNow();
    GC_WaitForThread();
    EXPECT_FALSE(Alive(watch));
    EXPECT_GT(g_VariableCellEpoch.load(), before);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutThread, CollectorThreadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Thread" : "MainThread"; });

TEST_F(CollectorTest, WithTheMultithreadedSettingOffNothingIsHandedOver)
{
    GC_StartThread();
    g_GCSchedule.multithreaded = false;
    NewStruct();
    int32_t pooled = PoolCount();
    GC_Collect(0);
    // Freed and pooled during the sweep, before any wait for the thread.
    EXPECT_EQ(PoolCount(), pooled + 1);
    EXPECT_FALSE(g_GCSchedule.threadInUse);

    g_GCSchedule.multithreaded = true;
    NewStruct();
    pooled = PoolCount();
    GC_Collect(0);
    EXPECT_TRUE(g_GCSchedule.threadInUse);
    GC_WaitForThread();
    EXPECT_EQ(PoolCount(), pooled) << "the thread's pooled objects wait for the main thread";
    GC_ProcessPendingFrees();
    EXPECT_EQ(PoolCount(), pooled + 1);
}

TEST_F(CollectorTest, AWeakReferenceThatDiesBeforeItsTargetLeavesTheTargetsList)
{
    // A target marks its weak references, but a young collection does not trace an old one.
    GC_StartThread();
    g_GC.allocationGeneration = 2;
    KXObjectBase* target = NewStruct();
    g_GC.allocationGeneration = 0;
    g_pGlobal->AddObject("target", target, 0);
    auto* weak = new CWeakRef();
    weak->SetTarget(target);
    ASSERT_EQ(target->m_numWeakRefs, 1);
    GC_Collect(0);
    GC_WaitForThread();
    GC_ProcessPendingFrees();
    EXPECT_EQ(target->m_numWeakRefs, 0);
    GC_CollectNow();
    EXPECT_EQ(target->m_numWeakRefs, 0);
}

TEST_F(CollectorTest, DeadArraysThatValuesStillCountStayUntilTheCountDrops)
{
    RValue outside = ArrayOf({Str("held outside")});
    const int64_t strings = RefString_LiveCount();
    GC_CollectNow();
    // Out of the object graph, but a value still holds it: it stays allocated.
    EXPECT_EQ(RefString_LiveCount(), strings);
    EXPECT_STREQ(RValue_GetStringPtr(&outside.pArray->m_Array[0]), "held outside");
    RValue_Release(&outside);
    GC_CollectNow();
    EXPECT_EQ(RefString_LiveCount(), strings - 1);

    // An array held only by a dead array goes with it.
    RValue inner = ArrayOf({Str("inner")});
    RValue outer = ArrayOf({inner});
    RValue_Release(&outer);
    GC_CollectNow();
    EXPECT_EQ(RefString_LiveCount(), strings - 1);
}

// ---------------------------------------------------------------------------------------------
// The budget and the scheduling

TEST_F(CollectorTest, WithNoTimeEachStepMarksItsMinimumThenStopsAtTheNext32)
{
    std::vector<KXObjectBase*> chain = Chain("list", 1000);
    g_GCSchedule.targetFrameTime = 0;
    g_GCSchedule.smoothedGrowth = 100.0f;  // the live count stays as it is, so this decays slowly
    // Every object of the chain is one entry of the mark stack, so the count marked in a step
    // is the minimum (the smoothed growth, decaying by 0.98 while the live count stands still)
    // rounded up to the next multiple of 32.
    float growth = 100.0f;
    int32_t expected = 0;
    int32_t steps = 0;
    do {
        const int32_t minimum = static_cast<int32_t>(growth);
        expected += minimum <= 0 ? 32 : (minimum + 31) / 32 * 32;
        GC_Collect(-1);
        growth = (1.0f - kGCSmoothing) * growth;
        ++steps;
        if (g_GC.markingInProgress) {
            EXPECT_EQ(g_GC.touchedCount, expected) << "step " << steps;
        }
    } while (g_GC.markingInProgress && steps < 20);
    EXPECT_GT(steps, 5);
    EXPECT_LT(steps, 20);
    EXPECT_EQ(g_GCGenerations[0].m_touched, 1000);
    EXPECT_EQ(g_GCSchedule.frameCounter, 1);
}

TEST_F(CollectorTest, ObjectsMadeAndStoredWhileMarkingIsSpreadOverStepsSurvive)
{
    std::vector<KXObjectBase*> chain = Chain("list", 600);
    g_GCSchedule.targetFrameTime = 0;
    GC_Collect(-1);
    ASSERT_TRUE(g_GC.markingInProgress);
    // Between steps the game moves an unmarked object of the collection's range into a traced
    // holder and drops the old link, and makes a new object that only a traced holder keeps.
    KXObjectBase* moved = chain[599];
    chain[598]->AddObject("next", nullptr, 0);
    chain[0]->AddObject("moved", moved, 0);
    KXObjectBase* fresh = NewStruct();
    chain[0]->AddObject("fresh", fresh, 0);
    CWeakRef* watchMoved = Watch(moved);
    CWeakRef* watchFresh = Watch(fresh);
    while (g_GC.markingInProgress) GC_Collect(-1);
    EXPECT_TRUE(Alive(watchMoved));
    EXPECT_TRUE(Alive(watchFresh));
    GC_CollectNow();
    EXPECT_TRUE(Alive(watchMoved));
}

TEST_F(CollectorTest, ASmallQuickCollectionSendsTheNextStepBackToGenerationZero)
{
    std::vector<KXObjectBase*> first = Chain("first", 10);
    GC_Collect(0);
    EXPECT_EQ(g_GCGenerations[0].m_touchedBaseline, 10);
    // Survivors grew fifteenfold, but the collection touched 150 objects only.
    std::vector<KXObjectBase*> second = Chain("second", 140);
    GC_Collect(0);
    EXPECT_EQ(g_GCGenerations[0].m_touched, 150);
    // Quick unless a loaded machine made the traversal slow, when the growth promotes after all.
    const bool quick = g_GCGenerations[0].m_traversalTime <= kGCSmallTimeLimit;
    EXPECT_EQ(g_GCSchedule.nextGeneration, quick ? 0 : 1) << g_GCGenerations[0].m_traversalTime << " us";
    // Past 200 the growth promotes.
    std::vector<KXObjectBase*> third = Chain("third", 100);
    GC_Collect(0);
    EXPECT_EQ(g_GCSchedule.nextGeneration, 1);
}

TEST_F(CollectorTest, ARequestCollectsGenerationThreeWithoutTimeLimitEvenWhenDisabled)
{
    std::vector<KXObjectBase*> chain = Chain("list", 2000);
    g_GCSchedule.targetFrameTime = 0;
    GC_Enabled = false;
    GC_Collect(-1);
    EXPECT_EQ(g_GCSchedule.frameCounter, 0) << "disabled: nothing runs";
    GC_RequestCollection();
    GC_Collect(-1);
    EXPECT_FALSE(g_GC.markingInProgress);
    EXPECT_EQ(g_GCSchedule.lastCollected, 3);
    EXPECT_FALSE(g_GCSchedule.requested);
    const GCStats stats = GC_GetStats();
    EXPECT_EQ(stats.objectsTouched, g_GCGenerations[3].m_touched);
    EXPECT_EQ(stats.generationCollected, 3);
    EXPECT_EQ(stats.frame, 1);
}

TEST_F(CollectorTest, HeadlessFullCollectionsDoNothing)
{
    CWeakRef* watch = Watch(NewStruct());
    Platform_SetHeadless(true);
    GC_CollectNow();
    Platform_SetHeadless(false);
    EXPECT_TRUE(Alive(watch));
    GC_CollectNow();
    EXPECT_FALSE(Alive(watch));
}

// ---------------------------------------------------------------------------------------------
// Promotion and compaction

TEST_F(CollectorTest, OlderCollectionsPromoteSurvivorsAndPackTheirSlots)
{
    std::vector<KXObjectBase*> kept;
    for (int i = 0; i < 30; ++i) {
        KXObjectBase* o = NewStruct();
        if (i % 3 == 0) {
            g_pGlobal->AddObject(("k" + std::to_string(i)).c_str(), o, 0);
            kept.push_back(o);
        }
    }
    ASSERT_TRUE(g_GCGenerations[0].Remembers(kept[0]));
    GC_Collect(2);
    int32_t previous = -1;
    for (KXObjectBase* o : kept) {
        EXPECT_EQ(o->m_GCgen, 1);
        EXPECT_EQ(g_ObjectSlotTable.At(o->m_slot), o);
        EXPECT_GT(o->m_slot, previous);
        previous = o->m_slot;
        // The young objects' entries moved up with them.
        EXPECT_TRUE(g_GCGenerations[1].Remembers(o));
        EXPECT_FALSE(g_GCGenerations[0].Remembers(o));
    }
    // Packed: every slot below the last survivor holds an object.
    for (int32_t i = 0; i < previous; ++i) EXPECT_NE(g_ObjectSlotTable.At(i), nullptr) << i;
    EXPECT_EQ(g_ObjectSlotTable.m_freeDepth, 0);
    // The next object is found by the table's scan, past the packed ones.
    KXObjectBase* next = NewStruct();
    EXPECT_GT(next->m_slot, previous);
    // A generation-0 collection never promotes.
    KXObjectBase* young = NewStruct();
    g_pGlobal->AddObject("young", young, 0);
    GC_Collect(0);
    EXPECT_EQ(young->m_GCgen, 0);
}

// ---------------------------------------------------------------------------------------------
// Dispose methods

int g_disposeCalls = 0;
KXObjectBase* g_disposed = nullptr;
void CountingDispose(KXObjectBase*, KXObjectBase* self, int32_t, RValue*, RValue* result)
{
    ++g_disposeCalls;
    g_disposed = self;
    RValue_InitUndefined(result);
}

class DisposeTest : public CollectorTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        CollectorTest::SetUp();
        g_disposeCalls = 0;
        g_disposed = nullptr;
        g_ValueHooks.callFunction = CountingDispose;
        VariableNameHooks hooks;
        hooks.headerInfoFlags = [] { return 0x8000u; };
        Code_Variable_SetHooks(hooks);
    }
};

TEST_P(DisposeTest, ADisposedStructAndWhatItHoldsSurviveOneCollectionThenGo)
{
    if (GetParam()) GC_StartThread();
    KXObjectBase* s = NewStruct();
    KXObjectBase* method = NewFunctionObject();
    RValue m = ObjectValue(method);
    s->AddRValue("dispose", &m, RVF_DEFAULT);
    KXObjectBase* held = NewStruct();
    RValue text = Str("held text");
    held->AddRValue("t", &text, 0);
    RValue_Release(&text);
    s->AddObject("held", held, 0);
    CWeakRef* watchStruct = Watch(s);
    CWeakRef* watchHeld = Watch(held);

    GC_CollectNow();
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(g_disposed, s);
    EXPECT_TRUE(Alive(watchStruct));
    ASSERT_TRUE(Alive(watchHeld));
    EXPECT_NE(s->m_flags & OBJFLAG_DISPOSED, 0u);
    EXPECT_STREQ(RValue_GetStringPtr(held->FindVarByName("t")), "held text");

    GC_CollectNow();
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_FALSE(Alive(watchStruct));
    EXPECT_FALSE(Alive(watchHeld));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutThread, DisposeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Thread" : "MainThread"; });

// ---------------------------------------------------------------------------------------------
// Roots outside the object graph

TEST_F(CollectorTest, ARegisteredMarkerKeepsWhatItNames)
{
    s_extraRoot = NewStruct();
    KXObjectBase* child = NewStruct();
    s_extraRoot->AddObject("child", child, 0);
    CWeakRef* watchRoot = Watch(s_extraRoot);
    CWeakRef* watchChild = Watch(child);
    GC_RegisterRootMarker(MarkExtraRoot);
    GC_RegisterRootMarker(MarkExtraRoot);
    GC_CollectNow();
    EXPECT_TRUE(Alive(watchRoot));
    EXPECT_TRUE(Alive(watchChild));
    EXPECT_EQ(g_GCGenerations[kGCGenerations - 1].m_extraRootCount, 1);
    GC_UnregisterRootMarker(MarkExtraRoot);
    GC_CollectNow();
    EXPECT_FALSE(Alive(watchRoot));
    EXPECT_FALSE(Alive(watchChild));
}

// ---------------------------------------------------------------------------------------------
// A random graph changed between the steps of incremental collections: whatever is reachable
// stays intact (the address sanitizer sees any use of a freed object), weak references to what
// went read null, and a full collection leaves only the reachable.

TEST_P(CollectorThreadTest, RandomGraphsChangedBetweenStepsKeepEverythingReachable)
{
    if (GetParam()) GC_StartThread();
    std::mt19937 random(7);
    constexpr int kSlots = 40;
    std::vector<KXObjectBase*> nodes;
    std::vector<CWeakRef*> watches;
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto edgeName = [](int i) { return "e" + std::to_string(i); };
    g_GCSchedule.targetFrameTime = 0;
    for (int round = 0; round < 60; ++round) {
        for (int i = 0; i < 30; ++i) {
            KXObjectBase* o = NewStruct();
            RValue text = Str("node");
            o->AddRValue("t", &text, 0);
            RValue_Release(&text);
            nodes.push_back(o);
            watches.push_back(Watch(o));
        }
        // Forget the dead; link living nodes at random; some become roots, some stop being.
        std::vector<KXObjectBase*> living;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (Alive(watches[i])) living.push_back(nodes[i]);
        for (int e = 0; e < 60; ++e) {
            KXObjectBase* from = living[pick(living.size())];
            KXObjectBase* to = living[pick(living.size())];
            from->AddObject(edgeName(static_cast<int>(pick(4))).c_str(), random() % 5 == 0 ? nullptr : to, 0);
        }
        g_pGlobal->AddObject(("r" + std::to_string(pick(kSlots))).c_str(), living[pick(living.size())], 0);
        g_pGlobal->AddObject(("r" + std::to_string(pick(kSlots))).c_str(), nullptr, 0);
        GC_Collect(round % 17 == 0 ? 2 : -1);
        // Everything reachable from the global object is still whole.
        std::vector<KXObjectBase*> stack = {g_pGlobal};
        std::unordered_set<KXObjectBase*> seen;
        while (!stack.empty()) {
            KXObjectBase* o = stack.back();
            stack.pop_back();
            if (!seen.insert(o).second) continue;
            ASSERT_EQ(g_ObjectSlotTable.At(o->m_slot), o);
            if (o->m_propertyMap == nullptr) continue;
            for (const auto& entry : *o->m_propertyMap) {
                const RValue* v = entry.value;
                if (v->Kind() == VALUE_STRING) {
                    EXPECT_STREQ(RValue_GetStringPtr(v), "node");
                }
                if (v->Kind() == VALUE_OBJECT && v->pObj != nullptr && v->pObj->m_kind == OBJECT_KIND_STRUCT) stack.push_back(v->pObj);
            }
        }
    }
    while (g_GC.markingInProgress) GC_Collect(-1);
    GC_CollectNow();
    int32_t alive = 0;
    for (CWeakRef* w : watches) alive += Alive(w) ? 1 : 0;
    EXPECT_GT(alive, 0);
    EXPECT_LT(alive, static_cast<int32_t>(watches.size()));
}

}  // namespace
