/*
 * Checks how objects are kept alive for the garbage collector by a container stored as a variable
 * of the global object. Most tests set g_pGlobal, create the container, then add or remove roots
 * and inspect its map. Marking starts at the global object and reaches a root through the
 * container, so that order of setup matters.
 */
#include <gtest/gtest.h>

#include "ObjectModelFakes.h"

namespace {

using ObjectContainerTest = ObjectModelTest;

TEST_F(ObjectContainerTest, TheGlobalContainerLivesInTheGlobalObject)
{
    KXObjectBase* early = NewStruct();
    GC_AddRoot(early);  // nothing before the container exists
    GC_RemoveRoot(early);
    g_pGlobal = NewStruct();
    GCObjectContainer* container = GC_CreateRootContainer(g_pGlobal);
    EXPECT_EQ(g_pGCObjectContainer, container);
    EXPECT_EQ(container->m_kind, OBJECT_KIND_CONTAINER);
    EXPECT_GE(container->m_slot, 0);
    EXPECT_EQ(container->m_pObjects->capacity, 8);
    // The early root was dropped, not queued: creating the container later does not bring it in.
    EXPECT_FALSE(container->Holds(early));
    const RValue* cell = g_pGlobal->FindOwnVar(Code_Variable_FindId("ObjectContainer"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, VALUE_OBJECT);
    EXPECT_EQ(cell->pObj, container);
    EXPECT_EQ(cell->flags, 0u);
}

TEST_F(ObjectContainerTest, RootedObjectsAreMarkedWithTheContainer)
{
    g_pGlobal = NewStruct();
    GCObjectContainer* container = GC_CreateRootContainer(g_pGlobal);
    KXObjectBase* rooted = NewStruct();
    KXObjectBase* loose = NewStruct();
    GC_AddRoot(rooted);
    GC_AddRoot(rooted);  // twice: still one entry
    EXPECT_EQ(container->m_pObjects->count, 1);
    // Only the global object is marked by hand; processing the mark stack then has to reach the
    // container and, through it, the rooted object.
    GC_MarkObject(g_pGlobal, false);
    GC_ProcessMarkStack(nullptr, 0);
    EXPECT_EQ(container->m_visitedGC, g_GC.epoch);
    EXPECT_EQ(rooted->m_visitedGC, g_GC.epoch);
    EXPECT_NE(loose->m_visitedGC, g_GC.epoch);

    // Marks are epoch numbers, so without a new epoch the stamp from the first pass would still
    // match and the last check would fail.
    ++g_GC.epoch;
    GC_RemoveRoot(rooted);
    EXPECT_FALSE(container->Holds(rooted));
    GC_MarkObject(g_pGlobal, false);
    GC_ProcessMarkStack(nullptr, 0);
    EXPECT_NE(rooted->m_visitedGC, g_GC.epoch);
}

TEST_F(ObjectContainerTest, AYoungRootInAnOldContainerIsRemembered)
{
    g_GC.allocationGeneration = 4;
    g_pGlobal = NewStruct();
    GCObjectContainer* container = GC_CreateRootContainer(g_pGlobal);
    EXPECT_EQ(container->m_GCgen, 4);
    // The container stays in generation 4 while the next object is made in generation 0, giving an
    // old-to-young reference.
    g_GC.allocationGeneration = 0;
    KXObjectBase* young = NewStruct();
    GC_AddRoot(young);
    EXPECT_TRUE(g_GCGenerations[0].Remembers(young));
}

TEST_F(ObjectContainerTest, RemovingRootsCompactsASparseMap)
{
    g_pGlobal = NewStruct();
    GCObjectContainer* container = GC_CreateRootContainer(g_pGlobal);
    std::vector<KXObjectBase*> objects;
    for (int i = 0; i < 40; ++i) {
        objects.push_back(NewStruct());
        GC_AddRoot(objects.back());
    }
    EXPECT_EQ(container->m_pObjects->capacity, 128);
    for (int i = 0; i < 8; ++i) GC_RemoveRoot(objects[i]);
    EXPECT_EQ(container->m_pObjects->capacity, 128);  // 32 x 4 is not below 128
    GC_RemoveRoot(objects[8]);
    EXPECT_EQ(container->m_pObjects->capacity, 64);  // 31 x 1.6666666 rounded up to a power of two
    // Fifteen removals leave 16 entries, and 16 x 4 = 64 is not below the capacity of 64.
    for (int i = 9; i < 24; ++i) GC_RemoveRoot(objects[i]);
    EXPECT_EQ(container->m_pObjects->capacity, 64);
    // Now 15 x 4 = 60 is below 64, and 15 x 1.6666666, about 25, rounds up to 32.
    GC_RemoveRoot(objects[24]);
    EXPECT_EQ(container->m_pObjects->count, 15);
    EXPECT_EQ(container->m_pObjects->capacity, 32);
    GC_RemoveRoot(objects[24]);  // not held any more: nothing changes
    EXPECT_EQ(container->m_pObjects->count, 15);
    // The survivors must still be found after two shrinks have rebuilt the map.
    for (int i = 25; i < 40; ++i) EXPECT_TRUE(container->Holds(objects[i]));
}

TEST_F(ObjectContainerTest, RemovingAnInstanceRootFreesItsPhysicsRecordFirst)
{
    g_pGlobal = NewStruct();
    GC_CreateRootContainer(g_pGlobal);
    CInstance* i = Make(100001, 0);
    i->m_pPhysicsObject = new CPhysicsObject{3};
    GC_AddRoot(i);
    Fakes().calls.clear();
    GC_RemoveRoot(i);
    // The tag 3 shows which record was destroyed, and the exact match rules out any other recorded
    // call.
    EXPECT_EQ(Fakes().Joined(), "physics:3");
    EXPECT_EQ(i->m_pPhysicsObject, nullptr);
    EXPECT_FALSE(g_pGCObjectContainer->Holds(i));
}

}  // namespace
