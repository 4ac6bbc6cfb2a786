/*
 * Drives the generational collector one piece at a time: the write barrier, the owner stack,
 * marking and the state reset. Objects are placed in chosen generations, linked, and then checked
 * through the shared globals for remembered sets, mark stack and epoch. Marking has two stages:
 * GC_MarkObject queues an object, and GC_ProcessMarkStack marks it and follows what it holds. An
 * object counts as marked while its m_visitedGC equals the current epoch, so advancing the epoch
 * makes earlier marks stale.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "ValueTestSupport.h"
#include "value/ObjectSlotTable.h"
#include "value/WeakRef.h"

namespace {

class GCTest : public ValueTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first so that nothing it does to the collector's state can
        // overwrite the generation chosen below.
        ValueTest::SetUp();
        g_GC.allocationGeneration = 0;
    }
    // An object of the given generation.
    static KXObjectBase* InGeneration(int32_t generation)
    {
        KXObjectBase* o = NewStruct();
        // Only the object's own field changes. The slot bounds recorded for the generation it was
        // allocated in stay as they are.
        o->m_GCgen = generation;
        return o;
    }
    static bool Remembered(int32_t generation, KXObjectBase* o) { return g_GCGenerations[generation].Remembers(o); }
    static int32_t RememberedCount(int32_t generation)
    {
        // A generation may have no set yet; that reads as a count of zero.
        const GCAddressMap* set = g_GCGenerations[generation].m_pRememberedSet;
        return set != nullptr ? set->count : 0;
    }
};

// ---------------------------------------------------------------------------------------------
// Write barrier and owner stack

TEST_F(GCTest, AYoungObjectStoredInTheGlobalObjectIsRemembered)
{
    // The global object must be older than what is stored in it, so it is allocated in generation
    // 4 before allocation goes back to 0.
    g_GC.allocationGeneration = 4;
    g_pGlobal = NewStruct();
    GC_InitGenerations();
    EXPECT_TRUE(Remembered(4, g_pGlobal));
    g_GC.allocationGeneration = 0;
    KXObjectBase* fresh = NewStruct();
    g_pGlobal->AddObject("s", fresh, RVF_DEFAULT);
    EXPECT_TRUE(Remembered(0, fresh));
    // A store records the object in its own generation's set and the holder in the sets strictly
    // between the two generations. With a holder in 4 and an object in 0, that is the object in 0
    // and the holder in 1, 2 and 3.
    for (int g = 1; g <= 3; ++g) EXPECT_TRUE(Remembered(g, g_pGlobal)) << g;
    EXPECT_FALSE(Remembered(0, g_pGlobal));
    EXPECT_FALSE(Remembered(4, fresh));

    // The same through a copy under the owner stack, for an array value.
    KXObjectBase* holder = InGeneration(2);
    RValue arr = ArrayOf({});
    RValue* cell = holder->GetVarRefByName("a");
    {
        // RValue_Copy is given only cells, so the barrier learns which object is written to from
        // the top of the owner stack.
        GCOwnerScope owner(holder);
        RValue_Copy(cell, &arr);
    }
    // The checks below reach the array through the cell, because the local reference ends here.
    RValue_Release(&arr);
    EXPECT_TRUE(Remembered(0, cell->pArray));
    EXPECT_TRUE(Remembered(1, holder));
    EXPECT_FALSE(Remembered(2, holder));
}

TEST_F(GCTest, StoringOlderOrEqualObjectsRecordsNothing)
{
    KXObjectBase* young = InGeneration(0);
    KXObjectBase* old = InGeneration(3);
    KXObjectBase* peer = InGeneration(3);
    // An old object held by a young one, and one held by a peer of its own generation, need no
    // record. A null holder or a null object must be ignored as well.
    young->AddObject("old", old, 0);
    old->AddObject("peer", peer, 0);
    GC_WriteBarrier(nullptr, young);
    GC_WriteBarrier(old, nullptr);
    RValue v = ObjectValue(old);
    RValue copy;
    RValue_Copy(&copy, &v);  // no owner: nothing to record
    // All generations are counted, so a record placed in the wrong set would show too.
    for (int g = 0; g < kGCGenerations; ++g) EXPECT_EQ(RememberedCount(g), 0) << g;
}

TEST_F(GCTest, ForgettingAnObjectClearsItsRememberedEntries)
{
    KXObjectBase* holder = InGeneration(3);
    KXObjectBase* young = InGeneration(0);
    KXObjectBase* mid = InGeneration(1);
    // Storing generation 0 in generation 3 records the holder in sets 1 and 2. Storing generation
    // 1 below records it in set 2 again, and mid in set 1.
    GC_WriteBarrier(holder, young);
    GC_WriteBarrier(holder, mid);
    EXPECT_TRUE(Remembered(1, holder));
    EXPECT_TRUE(Remembered(2, holder));
    // Forgetting removes the holder from the sets but leaves the entry of the young object it
    // pointed to.
    GC_ForgetObject(holder);
    for (int g = 0; g <= 3; ++g) EXPECT_FALSE(Remembered(g, holder)) << g;
    EXPECT_TRUE(Remembered(0, young));
    g_GCGenerations[0].AddReference(nullptr);  // ignored
    g_GCGenerations[0].RemoveReference(young);
    EXPECT_FALSE(Remembered(0, young));
}

TEST_F(GCTest, OwnerStackNeverGoesBelowEmpty)
{
    KXObjectBase* a = NewStruct();
    KXObjectBase* b = NewStruct();
    EXPECT_EQ(GC_GetOwner(), nullptr);
    GC_PushOwner(a);
    GC_PushOwner(b);
    GC_PushOwner(a);
    EXPECT_EQ(g_GCOwnerStack.capacity, 4);  // doubled from 1
    EXPECT_EQ(GC_GetOwner(), a);
    // The argument is how many owners to drop, limited to what is there: 3 - 1 leaves 2, dropping
    // 0 changes nothing, and dropping 5 from 2 leaves 0.
    GC_PopOwner(1);
    EXPECT_EQ(GC_GetOwner(), b);
    GC_PopOwner(0);
    EXPECT_EQ(GC_GetOwner(), b);
    GC_PopOwner(5);
    EXPECT_EQ(GC_GetOwner(), nullptr);
    EXPECT_EQ(g_GCOwnerStack.count, 0);
    // The scope has to pop its owner while the exception unwinds; otherwise later copies would be
    // recorded against an object that is no longer being written.
    try {
        GCOwnerScope scope(a);
        throw std::runtime_error("unwinds");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(GC_GetOwner(), nullptr);
}

TEST_F(GCTest, BarrierWhileMarkingQueuesWhatTheCollectionWouldMiss)
{
    // Slots 0..9 are being collected (generation 1); later objects lie outside the range.
    std::vector<KXObjectBase*> in;
    // The slot table hands out indices from zero, so these ten objects take slots 0 to 9 and the
    // next one falls just past the range, whose end is exclusive.
    for (int i = 0; i < 10; ++i) in.push_back(InGeneration(0));
    KXObjectBase* outside = InGeneration(0);
    KXObjectBase* oldInRange = in[9];
    // Generation 2 is above the collected generation 1, although the slot lies inside the range.
    oldInRange->m_GCgen = 2;
    g_GC.markingInProgress = true;
    g_GC.collectedGeneration = 1;
    g_GC.generationLimit = 1;
    g_GC.excludedStart = 0;
    g_GC.excludedEnd = 10;

    struct Case {
        const char* name;
        KXObjectBase* holder;
        KXObjectBase* object;
        bool holderMarked;
        bool objectMarked;
        bool queued;
    };
    // An object is queued only if it lies in the range, is unmarked, is not older than the
    // collection, and its holder will not be traced later. The last condition holds when the
    // holder is already marked or lies outside the range. Each unqueued row breaks one of these
    // conditions.
    const Case cases[] = {
        {"traced holder", in[0], in[1], true, false, true},
        {"holder outside the range", outside, in[2], false, false, true},
        {"holder still to be traced", in[3], in[4], false, false, false},
        {"object already marked", outside, in[5], false, true, false},
        {"object older than the collection", outside, oldInRange, false, false, false},
        {"object outside the range", in[6], outside, true, false, false},
    };
    for (const Case& c : cases) {
        // Objects such as outside serve in several rows, as holder and as object, so both marks
        // are set afresh for each row.
        c.holder->m_visitedGC = c.holderMarked ? g_GC.epoch : 0;
        c.object->m_visitedGC = c.objectMarked ? g_GC.epoch : 0;
        g_GCMarkStack.count = 0;
        // A queued flag left by an earlier row would keep the object from being queued again and
        // spoil the result.
        c.object->m_flags &= ~OBJFLAG_QUEUED;
        GC_WriteBarrier(c.holder, c.object);
        EXPECT_EQ(g_GCMarkStack.count == 1, c.queued) << c.name;
        EXPECT_EQ((c.object->m_flags & OBJFLAG_QUEUED) != 0, c.queued) << c.name;
    }
    g_GCMarkStack.count = 0;
}

// ---------------------------------------------------------------------------------------------
// Marking

TEST_F(GCTest, AnObjectIsQueuedAndMarkedOncePerEpoch)
{
    KXObjectBase* o = NewStruct();
    // The second call finds the object already flagged as queued, so the stack keeps a single
    // entry.
    GC_MarkObject(o, false);
    GC_MarkObject(o, false);
    EXPECT_EQ(g_GCMarkStack.count, 1);
    EXPECT_EQ(GC_ProcessMarkStack(nullptr, 0), 1);
    EXPECT_EQ(o->m_visitedGC, g_GC.epoch);
    EXPECT_EQ(o->m_flags & OBJFLAG_QUEUED, 0u);
    EXPECT_EQ(g_GC.touchedCount, 1);
    // The object is marked in this epoch, so it is neither queued nor counted as touched again.
    GC_MarkObject(o, false);
    EXPECT_EQ(g_GCMarkStack.count, 0);
    EXPECT_FALSE(o->Mark(nullptr, 0));
    EXPECT_EQ(g_GC.touchedCount, 1);
    // Advancing the epoch unmarks the object without writing to it; the next pass marks it anew
    // and the touched count goes from 1 to 2.
    ++g_GC.epoch;
    GC_MarkObject(o, false);
    EXPECT_EQ(GC_ProcessMarkStack(nullptr, 0), 1);
    EXPECT_EQ(g_GC.touchedCount, 2);
}

TEST_F(GCTest, MarkingReachesWhatAnObjectHolds)
{
    KXObjectBase* proto = NewStruct();
    KXObjectBase* member = NewStruct();
    KXObjectBase* inSlot = NewStruct();
    KXObjectBase* accessor = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_ACCESSOR, false);
    KXObjectBase* inArray = NewStruct();
    KXObjectBase* unreachable = NewStruct();
    auto* weak = new CWeakRef();

    // The root holds its objects in different ways: prototype, property, slot array, accessor
    // value and array element. Each path needs its own marking code, so each has its own object.
    KXObjectBase* root = KXObjectBase_Alloc(1, VALUE_UNDEFINED, OBJECT_KIND_STRUCT, true);
    root->m_prototype = proto;
    root->AddObject("member", member, 0);
    root->m_slotArray[0] = ObjectValue(inSlot);
    RValue acc = ObjectValue(accessor);
    acc.kind = VALUE_ACCESSOR;
    RValue* accCell = root->GetVarRefByName("acc");
    *accCell = acc;
    RValue arr = ArrayOf({ObjectValue(inArray), Real(1)});
    root->AddRValue("arr", &arr, 0);
    RValue_Release(&arr);
    // Nothing else refers to the weak reference object, so it can be marked only through the
    // target it is registered with.
    weak->SetTarget(root);
    root->m_flags |= OBJFLAG_DISPOSED;

    GC_MarkObject(root, false);
    GC_ProcessMarkStack(nullptr, 0);
    for (KXObjectBase* o : {root, proto, member, inSlot, accessor, inArray, static_cast<KXObjectBase*>(weak)})
        EXPECT_EQ(o->m_visitedGC, g_GC.epoch) << o->m_slot;
    // The control object: a marker that touched everything would pass the checks above but fail
    // here.
    EXPECT_NE(unreachable->m_visitedGC, g_GC.epoch);
    // Marking takes the disposed flag off an object that is still reachable.
    EXPECT_EQ(root->m_flags & OBJFLAG_DISPOSED, 0u);
}

TEST_F(GCTest, MarkingSetsBitmapBitsOfSlotsWithinTheBitmap)
{
    std::vector<KXObjectBase*> objects;
    for (int i = 0; i < 40; ++i) objects.push_back(NewStruct());
    uint32_t bitmap[1] = {0};
    objects[3]->MarkOnlyThis(bitmap, 32);
    objects[35]->MarkOnlyThis(bitmap, 32);  // beyond the bitmap: marked, no bit
    GC_MarkObject(objects[31], false);
    GC_ProcessMarkStack(bitmap, 32);
    // Each slot has one bit at its own index, so slots 3 and 31 give the lowest word's bits 3 and
    // 31. Slot 35 must not write past the single word.
    EXPECT_EQ(bitmap[0], (1u << 3) | (1u << 31));
    EXPECT_EQ(objects[35]->m_visitedGC, g_GC.epoch);
    EXPECT_FALSE(objects[3]->MarkOnlyThis(bitmap, 32));
}

TEST_F(GCTest, AYoungCollectionTracesOlderObjectsOnlyAsRoots)
{
    // root (gen 0) -> older (gen 1) -> grandchild (gen 0)
    KXObjectBase* root = InGeneration(0);
    KXObjectBase* older = InGeneration(1);
    KXObjectBase* grandchild = InGeneration(0);
    root->AddObject("older", older, 0);
    older->AddObject("grandchild", grandchild, 0);
    // With the limit at 0, the generation 1 object is passed over, and so is the grandchild that
    // is reachable only through it.
    g_GC.generationLimit = 0;
    GC_MarkObject(root, false);
    GC_ProcessMarkStack(nullptr, 0);
    EXPECT_EQ(root->m_visitedGC, g_GC.epoch);
    EXPECT_NE(older->m_visitedGC, g_GC.epoch);
    EXPECT_NE(grandchild->m_visitedGC, g_GC.epoch);
    // The older object as a root: forced past the limit, it traces into the young generation.
    GC_MarkObject(older, false);
    EXPECT_EQ(g_GCMarkStack.count, 0);
    GC_MarkObject(older, true);
    GC_ProcessMarkStack(nullptr, 0);
    EXPECT_EQ(older->m_visitedGC, g_GC.epoch);
    EXPECT_EQ(grandchild->m_visitedGC, g_GC.epoch);
    // The force applies to one object only. If the flag stayed set, the next object traced would
    // also get past the limit.
    EXPECT_FALSE(g_GC.forceNext);
}

TEST_F(GCTest, ShallowMarkingStopsAtTheFirstLevel)
{
    KXObjectBase* proto = NewStruct();
    KXObjectBase* child = NewStruct();
    KXObjectBase* grandchild = NewStruct();
    KXObjectBase* o = NewStruct();
    o->m_prototype = proto;
    o->AddObject("child", child, 0);
    child->AddObject("grandchild", grandchild, 0);
    // The shallow form marks directly and queues nothing, so no later pass goes on to the
    // grandchild. The object itself is left unmarked too.
    o->MarkChildrenShallow(nullptr, 0);
    EXPECT_EQ(proto->m_visitedGC, g_GC.epoch);
    EXPECT_EQ(child->m_visitedGC, g_GC.epoch);
    EXPECT_NE(grandchild->m_visitedGC, g_GC.epoch);
    EXPECT_NE(o->m_visitedGC, g_GC.epoch);
    EXPECT_EQ(g_GCMarkStack.count, 0);
    RValue v = ObjectValue(grandchild);
    GC_MarkRValueShallow(&v, nullptr, 0);
    EXPECT_EQ(grandchild->m_visitedGC, g_GC.epoch);
}

TEST_F(GCTest, ValuesAreMarkedAndCollectedByKind)
{
    KXObjectBase* o = NewStruct();
    KXObjectBase* acc = NewStruct();
    RValue arr = ArrayOf({});
    RValue accessor = ObjectValue(acc);
    accessor.kind = VALUE_ACCESSOR;
    // The object, the accessor and the array are queued, which makes three entries. The collecting
    // call lists objects and accessors but not arrays, hence two. The number and the values built
    // from a kind alone add nothing.
    const RValue values[] = {ObjectValue(o), accessor, arr, Real(1), OfKind(VALUE_OBJECT), OfKind(VALUE_ARRAY)};
    GCObjectList list;
    for (const RValue& v : values) {
        GC_MarkRValue(&v);
        GC_CollectObjectRef(&v, &list);
    }
    EXPECT_EQ(g_GCMarkStack.count, 3);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.items[0], o);
    EXPECT_EQ(list.items[1], acc);
    // A queued value marks what it holds when its entry is processed.
    GC_ProcessMarkStack(nullptr, 0);
    // A new epoch makes the array unmarked again, so the mark checked below can only come from the
    // queued value.
    ++g_GC.epoch;
    GC_MarkValueLater(&values[2], false);
    GC_ProcessMarkStack(nullptr, 0);
    EXPECT_EQ(arr.pArray->m_visitedGC, g_GC.epoch);
    RValue_Release(&arr);
}

TEST_F(GCTest, ResetPutsTheRecordsBack)
{
    KXObjectBase* holder = InGeneration(4);
    GC_WriteBarrier(holder, InGeneration(0));
    // The epoch, owner stack, mark stack and remembered sets are moved off their starting values
    // first, so a reset that skipped one of them would be noticed.
    g_GC.epoch = 9;
    GC_PushOwner(holder);
    GC_MarkObject(holder, true);
    GC_ResetState();
    EXPECT_EQ(g_GC.epoch, 1u);
    EXPECT_EQ(g_GC.allocationGeneration, 4);
    EXPECT_EQ(g_GC.generationLimit, 5);
    EXPECT_EQ(GC_GetOwner(), nullptr);
    EXPECT_EQ(g_GCMarkStack.count, 0);
    for (int g = 0; g < kGCGenerations; ++g) {
        EXPECT_EQ(RememberedCount(g), 0);
        EXPECT_EQ(g_GCGenerations[g].m_number, g);
        EXPECT_EQ(g_GCGenerations[g].m_lastFrame, -1);
        EXPECT_EQ(g_GCGenerations[g].m_ratioBaseline, 4096.0f);
        // The lowest slot starts at the largest 32-bit signed value, so that the first object
        // allocated in the generation lowers it.
        EXPECT_EQ(g_GCGenerations[g].m_lowestSlot, 0x7fffffff);
    }
    // The queued entry was dropped rather than processed, so the flag set by GC_MarkObject is
    // cleared by hand.
    holder->m_flags &= ~OBJFLAG_QUEUED;
}

}  // namespace
