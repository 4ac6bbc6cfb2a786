/*
 * Checks instances from construction to freeing: starting values, membership of their object's
 * list, the shared prototype, accessors for built-in variables, marking, and the map from id to
 * instance. The fakes log calls into the object runtime as text, and comparing the joined log
 * checks both which calls were made and their order. Instances register themselves in the slot
 * table and the id map when made and must leave both when freed. Several tests clear the log after
 * set-up so that only the step under test appears in it.
 */
#include <gtest/gtest.h>

#include <string>

#include "ObjectModelFakes.h"
#include "value/ObjectSlotTable.h"
#include "value/ScriptRef.h"
#include "value/WeakRef.h"

namespace {

using InstanceTest = ObjectModelTest;

TEST_F(InstanceTest, ANewInstanceHasTheFirstValuesOfItsLayout)
{
    // The second argument becomes the variable count of each new instance, checked below as
    // m_nvars.
    Code_Variable_Init(0, 7);
    // The instance takes the serial as it stands when it is made, so it gets 41.
    g_InstanceCreationSerial = 41;
    Fakes().Object(3, "obj_player");
    CInstance* i = Make(100005, 3, 12.5f, -4.0f);

    EXPECT_EQ(i->m_kind, OBJECT_KIND_INSTANCE);
    EXPECT_EQ(i->m_nvars, 7);
    EXPECT_EQ(i->m_rvalueInitType, VALUE_UNSET);
    EXPECT_GE(i->m_slot, 0);
    EXPECT_EQ(g_ObjectSlotTable.At(i->m_slot), i);
    EXPECT_EQ(i->m_CreationSerial, 41);
    EXPECT_EQ(i->i_id, 100005);
    // The object index is kept as a number and also resolved to the object itself, which the next
    // check reads.
    EXPECT_EQ(i->i_objectIndex, 3);
    EXPECT_EQ(i->m_pObject, Fakes().Find(3));
    EXPECT_FLOAT_EQ(i->image_speed, 1.0f);
    EXPECT_FLOAT_EQ(i->image_xscale, 1.0f);
    EXPECT_FLOAT_EQ(i->image_yscale, 1.0f);
    EXPECT_FLOAT_EQ(i->image_alpha, 1.0f);
    EXPECT_FLOAT_EQ(i->image_index, 0.0f);
    EXPECT_FLOAT_EQ(i->image_angle, 0.0f);
    EXPECT_EQ(i->image_blend, 0xffffffu);
    EXPECT_FLOAT_EQ(i->gravity_direction, 270.0f);
    EXPECT_FLOAT_EQ(i->gravity, 0.0f);
    EXPECT_FLOAT_EQ(i->speed, 0.0f);
    // An alarm that is not running holds -1, not 0.
    for (int32_t a : i->alarm) EXPECT_EQ(a, -1);
    EXPECT_FLOAT_EQ(i->x, 12.5f);
    // The start and previous positions are set from the constructor's arguments, so a new instance
    // has not moved yet.
    EXPECT_FLOAT_EQ(i->xstart, 12.5f);
    EXPECT_FLOAT_EQ(i->xprevious, 12.5f);
    EXPECT_FLOAT_EQ(i->y, -4.0f);
    EXPECT_FLOAT_EQ(i->ystart, -4.0f);
    EXPECT_FLOAT_EQ(i->yprevious, -4.0f);
    EXPECT_EQ(i->m_layerID, -1);
    EXPECT_EQ(i->m_behaviourWord, 2);
    EXPECT_EQ(i->m_lastWord, -1);
    EXPECT_FLOAT_EQ(i->m_sequenceDirection, 1.0f);
    EXPECT_FLOAT_EQ(i->m_rememberedFrameCount, -1.0f);
    EXPECT_EQ(i->m_pPathAndTimeline, nullptr);
    EXPECT_EQ(i->m_pNextDepth, nullptr);
    EXPECT_EQ(i->m_pPrevDepth, nullptr);
    // A link in no list points at itself in both directions instead of holding null; only its list
    // pointer is null.
    for (const CInstanceLink& link : i->m_links) {
        EXPECT_EQ(link.previous, &link);
        EXPECT_EQ(link.next, &link);
        EXPECT_EQ(link.list, nullptr);
    }
    // The object change of construction: the object's list joined, the box out of date.
    EXPECT_NE(i->m_InstanceFlags & INSTANCE_BBOX_DIRTY, 0u);
    // The list is joined before the move is reported, and the log would show them the other way
    // round if the order changed.
    EXPECT_EQ(Fakes().Joined(), "join:obj_player:100005 moved:100005");
    EXPECT_EQ(Instance_FindById(100005), i);
}

TEST_F(InstanceTest, ObjectIndexMinusOneBecomesZeroAndJoiningIsAsked)
{
    Fakes().Object(0, "obj_zero");
    Fakes().Object(4, "obj_four");
    CInstance* a = Make(100001, -1);
    EXPECT_EQ(a->i_objectIndex, 0);
    // The last argument says whether to join the object's list. With false the object is still
    // resolved, but its list stays empty.
    auto* b = new CInstance(0, 0, 100002, 4, false);
    EXPECT_EQ(b->m_pObject, Fakes().Find(4));
    EXPECT_TRUE(Fakes().Find(4)->instances.empty());
    // No object of that index: the index is kept, no list joined.
    auto* c = new CInstance(0, 0, 100003, 9, true);
    EXPECT_EQ(c->i_objectIndex, 9);
    EXPECT_EQ(c->m_pObject, nullptr);
    // Changing the object leaves the previous one's lists first.
    Fakes().calls.clear();
    a->SetObjectIndex(4, true);
    // One call gives the whole sequence: leave the old object's list, join the new one, then
    // report the move.
    EXPECT_EQ(Fakes().Joined(), "leave:obj_zero:100001 join:obj_four:100001 moved:100001");
}

TEST_F(InstanceTest, InstancesShareTheInstancePrototype)
{
    CInstance* early = Make(100003, 0);  // before the root container: the prototype is not rooted yet
    g_pGlobal = NewStruct();
    GC_CreateRootContainer(g_pGlobal);
    // Creating the container does not by itself root a prototype that already exists. The check
    // after the next instances shows that making an instance once the container exists does it.
    EXPECT_FALSE(g_pGCObjectContainer->Holds(early->m_prototype));
    CInstance* a = Make(100001, 0);
    CInstance* b = Make(100002, 0);
    KXObjectBase* proto = a->m_prototype;
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(b->m_prototype, proto);
    EXPECT_STREQ(proto->m_class, "[[Instance]]");
    EXPECT_EQ(proto->m_prototype, nullptr);
    EXPECT_TRUE(g_pGCObjectContainer->Holds(proto));
    const RValue* toString = proto->FindOwnVar(Code_Variable_FindId("toString"));
    ASSERT_NE(toString, nullptr);
    EXPECT_TRUE(RValue_IsFunctionObject(toString));
    // The method can be written and reconfigured but is not enumerable.
    EXPECT_EQ(toString->flags, RVF_WRITABLE | RVF_CONFIGURABLE);
}

bool GetX(CInstance*, int32_t, RValue* r)
{
    RValue_InitReal(r, 1);
    return true;
}
bool SetX(CInstance*, int32_t, RValue*) { return true; }

TEST_F(InstanceTest, WithTheObjectRuntimeBuiltinVariablesBecomeAccessors)
{
    for (const char* name : {"x", "speed"}) Variable_BuiltIn_Add(name, GetX, SetX);
    // Names added from here on belong to the global group, so room must not appear on an instance
    // while x and speed do.
    Variable_BuiltIn_BeginGlobalGroup();
    Variable_BuiltIn_Add("room", GetX, nullptr);
    g_ValueHooks.isBuiltinVariableName = [](const char* name) { return std::string(name) == "room"; };
    g_ValueHooks.createNativeAccessor = [](BuiltinVariableGetter g, BuiltinVariableSetter s) {
        KXObjectBase* accessor = KXObjectBase_Alloc(2, VALUE_PTR, OBJECT_KIND_ACCESSOR, true);
        accessor->m_slotArray[0].ptr = reinterpret_cast<void*>(g);
        accessor->m_slotArray[1].ptr = reinterpret_cast<void*>(s);
        return accessor;
    };

    // Without the header flag: no accessors.
    CInstance* plain = Make(100001, 0);
    EXPECT_EQ(plain->FindOwnVar(Code_Variable_FindId("x")), nullptr);

    VariableNameHooks hooks;
    hooks.headerInfoFlags = [] { return 0x8000u; };
    Code_Variable_SetHooks(hooks);
    // The accessors are made during construction, so only an instance created after the hook is
    // installed has them.
    CInstance* i = Make(100002, 0);
    for (const char* name : {"x", "speed"}) {
        const RValue* cell = i->FindOwnVar(Code_Variable_FindId(name));
        ASSERT_NE(cell, nullptr) << name;
        EXPECT_EQ(cell->kind, VALUE_OBJECT);
        EXPECT_EQ(cell->pObj->m_kind, OBJECT_KIND_ACCESSOR);
        EXPECT_EQ(cell->flags, RVF_ENUMERABLE);
        EXPECT_EQ(cell->pObj->m_slotArray[0].ptr, reinterpret_cast<void*>(GetX));
    }
    EXPECT_EQ(i->FindOwnVar(Code_Variable_FindId("room")), nullptr);  // a runtime global name
}

TEST_F(InstanceTest, MarkingAnInstanceMarksItsKeptObject)
{
    CInstance* i = Make(100001, 0);
    KXObjectBase* kept = NewStruct();
    KXObjectBase* loose = NewStruct();
    // The kept object is reachable through this field alone, not through a variable, so the
    // instance's own marking has to include it.
    i->m_pKeptObject = kept;
    GC_MarkObject(i, false);
    GC_ProcessMarkStack(nullptr, 0);
    EXPECT_EQ(i->m_visitedGC, g_GC.epoch);
    EXPECT_EQ(kept->m_visitedGC, g_GC.epoch);
    EXPECT_NE(loose->m_visitedGC, g_GC.epoch);
    // Marked already in this epoch: nothing more is queued.
    ++g_GC.epoch;
    // Setting the mark by hand makes Mark return false at once, without going on to the kept
    // object.
    i->m_visitedGC = g_GC.epoch;
    EXPECT_FALSE(i->Mark(nullptr, 0));
    EXPECT_NE(kept->m_visitedGC, g_GC.epoch);
}

TEST_F(InstanceTest, FreeingDetachesTheInstanceOnceAndFreesItsRecords)
{
    Fakes().Object(2, "obj_enemy");
    CInstance* i = Make(100007, 2);
    // Both instances share the id, so freeing the first must remove the map entry by instance and
    // not by id alone.
    CInstance* twin = Make(100007, 2);  // a repeated id keeps its own node
    // The numbers 5 and 6 reappear in the log and identify which record was freed.
    i->m_pPhysicsObject = new CPhysicsObject{5};
    i->m_pSkeletonAnimation = new CSkeletonInstance{6};
    i->m_pPathAndTimeline = new CPathAndTimeline();
    auto* weak = new CWeakRef();
    weak->SetTarget(i);
    // The slot is read now, because the instance must not be touched after it is freed.
    const int32_t slot = i->m_slot;
    Fakes().calls.clear();

    KXObjectBase_Free(i, false);
    // The order matters: physics goes first, then the instance leaves the tree and its object's
    // list, and the skeleton goes last. Each step appears once. The path record adds no entry to
    // the log.
    EXPECT_EQ(Fakes().Joined(), "physics:5 untree:100007 leave:obj_enemy:100007 skeleton:6");
    EXPECT_EQ(weak->m_pWeakRef, nullptr);
    EXPECT_EQ(g_ObjectSlotTable.At(slot), nullptr);
    EXPECT_EQ(Instance_FindById(100007), twin);
    EXPECT_EQ(Instance_IdMap().count, 1);
    EXPECT_EQ(Fakes().Find(2)->instances, std::vector<CInstance*>{twin});
}

TEST_F(InstanceTest, DeletingAllInstancesEmptiesTheIdMap)
{
    Fakes().Object(1, "obj_a");
    for (int32_t id = 100000; id < 100600; ++id) Make(id, 1);  // more instances than buckets
    // Other live objects may hold slots too, so the later check takes 600 from this count instead
    // of expecting zero.
    const int32_t live = g_ObjectSlotTable.m_count;
    EXPECT_EQ(Instance_IdMap().count, 600);
    Instance_DeleteAll();
    EXPECT_EQ(Instance_IdMap().count, 0);
    EXPECT_EQ(Instance_FindById(100000), nullptr);
    EXPECT_EQ(g_ObjectSlotTable.m_count, live - 600);
    EXPECT_TRUE(Fakes().Find(1)->instances.empty());
    EXPECT_EQ(Instance_FindById(-5), nullptr);
}

// The id map grows with the instances, so that a look-up walks about one node however many
// there are; every id is found through the growth, and freeing some leaves the others found.
TEST_F(InstanceTest, TheIdMapGrowsWithTheInstances)
{
    Fakes().Object(1, "obj_a");
    std::vector<CInstance*> made;
    for (int32_t id = 100001; id <= 103000; ++id) made.push_back(Make(id, 1));
    // At least as many buckets as instances means about one node per bucket, which keeps a look-up
    // short.
    EXPECT_GE(Instance_IdMap().BucketCount(), 3000);
    // Even positions are freed. Position 0 has id 100001, so the freed ids are the odd ones and
    // 1500 instances remain.
    for (int32_t k = 0; k < 3000; k += 2) KXObjectBase_Free(made[k], false);
    for (int32_t k = 0; k < 3000; ++k) EXPECT_EQ(Instance_FindById(100001 + k), k % 2 == 0 ? nullptr : made[k]) << k;
    EXPECT_EQ(Instance_IdMap().count, 1500);
}

TEST_F(InstanceTest, AnInstanceDeletedOutsideTheCollectorLeavesItsRememberedSets)
{
    KXObjectBase* old = NewStruct();
    old->m_GCgen = 3;
    CInstance* i = Make(100001, 0);
    old->AddObject("held", i, 0);
    EXPECT_TRUE(g_GCGenerations[0].Remembers(i));
    // The stored reference is overwritten first, so that the older object does not keep a pointer
    // to an instance about to be deleted.
    old->AddReal("held", 0, 0);
    Instance_DeleteAll();
    // A stale entry would be an address in the set that a later allocation could reuse, so the
    // instance must take itself out when it is deleted.
    EXPECT_FALSE(g_GCGenerations[0].Remembers(i));
}

}  // namespace
