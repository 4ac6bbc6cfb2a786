/*
 * Checks how instances are ordered by depth in an intrusive linked list, and how object changes,
 * physics bodies and motion act on a single instance. The list sorts by a depth stored at
 * insertion, so a changed depth takes effect once the instance is removed and inserted again.
 * Tests of object changes, physics and motion read a log of calls kept by the shared fakes, which
 * they clear just before the step under test so that the expected text covers that step alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ObjectModelFakes.h"

namespace {

using DepthListTest = ObjectModelTest;

// Sets the live depth only; the list stores its own m_sortedDepth when the instance is inserted.
CInstance* AtDepth(int32_t id, float depth)
{
    auto* i = new CInstance(0, 0, id, 0, false);
    i->depth = depth;
    return i;
}

// The ids from first to last, checked against the walk from last to first.
std::vector<int32_t> Order(const InstanceList& list)
{
    std::vector<int32_t> forward;
    for (CInstance* i = list.m_pFirst; i != nullptr; i = i->m_pNextDepth) forward.push_back(i->i_id);
    std::vector<int32_t> backward;
    // Inserting at the front turns the last-to-first walk back into first-to-last order, so a
    // broken back link or a wrong m_pLast shows up as a difference.
    for (CInstance* i = list.m_pLast; i != nullptr; i = i->m_pPrevDepth) backward.insert(backward.begin(), i->i_id);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(static_cast<int32_t>(forward.size()), list.m_Count);
    return forward;
}

TEST_F(DepthListTest, InstancesAreKeptInDepthOrderWithEqualDepthsInInsertionOrder)
{
    InstanceList list;
    // Instance 3 (depth 5) goes between 1 (depth 0) and 2 (depth 10); instance 4, also 5, lands
    // behind 3.
    for (auto [id, depth] : {std::pair{1, 0.0f}, {2, 10.0f}, {3, 5.0f}, {4, 5.0f}}) list.InsertByDepth(AtDepth(id, depth));
    EXPECT_EQ(Order(list), (std::vector<int32_t>{1, 3, 4, 2}));
    // Lower than all goes to the front, higher than all to the back.
    list.InsertByDepth(AtDepth(5, -1.0f));
    // Depth 10 ties with instance 2, so this one follows it and ends up last.
    list.InsertByDepth(AtDepth(6, 10.0f));
    EXPECT_EQ(Order(list), (std::vector<int32_t>{5, 1, 3, 4, 2, 6}));
    EXPECT_FLOAT_EQ(list.m_pFirst->m_sortedDepth, -1.0f);
}

TEST_F(DepthListTest, TheSortedDepthDecidesUntilAnInstanceIsInsertedAgain)
{
    InstanceList list;
    CInstance* a = AtDepth(1, 5.0f);
    list.InsertByDepth(a);
    a->depth = 100.0f;  // changed without re-sorting
    // The comparison uses the 5 stored for the first instance, not its live 100, so 50 is placed
    // behind it.
    list.InsertByDepth(AtDepth(2, 50.0f));
    EXPECT_EQ(Order(list), (std::vector<int32_t>{1, 2}));
    // The instance carries its own links, so it is taken out before it goes in again. The
    // insertion then stores 100, which sorts behind 50.
    list.Remove(a);
    list.InsertByDepth(a);
    EXPECT_EQ(Order(list), (std::vector<int32_t>{2, 1}));
    EXPECT_FLOAT_EQ(a->m_sortedDepth, 100.0f);
}

TEST_F(DepthListTest, RemovingUnlinksFromAnyPlace)
{
    InstanceList list;
    std::vector<CInstance*> in;
    for (int32_t id = 1; id <= 4; ++id) {
        in.push_back(AtDepth(id, static_cast<float>(id)));
        list.InsertByDepth(in.back());
    }
    // Takes out a middle node, then the first and then the last, so that each way of relinking is
    // covered and id 3 remains.
    list.Remove(in[1]);
    EXPECT_EQ(in[1]->m_pNextDepth, nullptr);
    EXPECT_EQ(in[1]->m_pPrevDepth, nullptr);
    list.Remove(in[0]);
    list.Remove(in[3]);
    EXPECT_EQ(Order(list), (std::vector<int32_t>{3}));
    // Not in the list: nothing changes.
    list.Remove(in[1]);
    list.Remove(nullptr);
    EXPECT_EQ(Order(list), (std::vector<int32_t>{3}));
    // Removing the sole node has to clear both ends, not just one.
    list.Remove(in[2]);
    EXPECT_EQ(list.m_pFirst, nullptr);
    EXPECT_EQ(list.m_pLast, nullptr);
    EXPECT_EQ(list.m_Count, 0);
}

TEST_F(DepthListTest, AnObjectChangeMovesTheInstanceBetweenListsAndResortsIt)
{
    CObjectResource& oldObject = Fakes().Object(1, "obj_old");
    Fakes().Object(2, "obj_new");
    Fakes().roomIsCurrent = true;
    InstanceList& room = Fakes().room.instances;
    CInstance* mover = Make(100001, 1);
    CInstance* other = Make(100002, 1);
    other->depth = 5.0f;
    room.InsertByDepth(mover);
    room.InsertByDepth(other);
    // The object subsystem's object change: the new object stored, the old kept as pending.
    mover->SetObjectIndex(2, false);
    oldObject.instances.push_back(mover);
    mover->m_pPendingObject = &oldObject;
    mover->depth = 9.0f;
    Fakes().calls.clear();

    // The old object's list is left before the new one is joined. The room is then sorted again: 9
    // goes behind the other instance's 5.
    mover->ApplyObjectChange();
    EXPECT_EQ(Fakes().Joined(), "leave:obj_old:100001 join:obj_new:100001");
    EXPECT_EQ(mover->m_pPendingObject, nullptr);
    EXPECT_EQ(Order(room), (std::vector<int32_t>{100002, 100001}));

    // Deactivated, or without a current room: the lists change, the room order does not.
    mover->depth = -9.0f;
    // At depth -9 a re-sort would put the mover ahead of 5, so an unchanged order shows that the
    // room list was left alone.
    mover->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    mover->ApplyObjectChange();
    EXPECT_EQ(Order(room), (std::vector<int32_t>{100002, 100001}));
    // With the flag cleared, the lack of a current room is what holds back the sort.
    mover->m_InstanceFlags &= ~INSTANCE_DEACTIVATED;
    Fakes().roomIsCurrent = false;
    mover->ApplyObjectChange();
    EXPECT_EQ(Order(room), (std::vector<int32_t>{100002, 100001}));
}

TEST_F(DepthListTest, PhysicsBodiesAreRebuiltInTheRoomsWorld)
{
    CObjectResource& physical = Fakes().Object(1, "obj_body");
    physical.physics = true;
    Fakes().Object(2, "obj_plain");
    CPhysicsWorld world{7};
    CRoom& room = Fakes().room;
    room.world = &world;

    CInstance* i = Make(100001, 1);
    i->m_pPhysicsObject = new CPhysicsObject{3};
    Fakes().calls.clear();
    i->RebuildPhysicsBody(&room);
    // The old body, tag 3, leaves world 7 before a new one is made there.
    EXPECT_EQ(Fakes().Joined(), "unbody:7:3 body:7");
    ASSERT_NE(i->m_pPhysicsObject, nullptr);
    // The new body bears the world's tag, which tells it apart from the old record with tag 3.
    EXPECT_EQ(i->m_pPhysicsObject->tag, 7);

    // An object without physics loses its body and gets none.
    CInstance* plain = Make(100002, 2);
    plain->m_pPhysicsObject = new CPhysicsObject{4};
    Fakes().calls.clear();
    plain->RebuildPhysicsBody(&room);
    EXPECT_EQ(Fakes().Joined(), "unbody:7:4");
    EXPECT_EQ(plain->m_pPhysicsObject, nullptr);

    // A room without a world: the record is freed on its own, no body is made.
    room.world = nullptr;
    Fakes().calls.clear();
    i->RebuildPhysicsBody(&room);
    // The 7 here is the tag of the body made by the first rebuild.
    EXPECT_EQ(Fakes().Joined(), "physics:7");
    EXPECT_EQ(i->m_pPhysicsObject, nullptr);
}

TEST_F(DepthListTest, MotionVectorsAddUpWithSnappedSpeedAndDirection)
{
    struct Case {
        float hspeed, vspeed;  // before
        float dir, len;        // added
        float wantH, wantV, wantDirection, wantSpeed;
    };
    const float root2 = std::sqrt(2.0f);
    // Angles run counterclockwise while vspeed grows downward, so direction 90 with length 2 gives
    // vspeed -2. Adding (1, 0) to (1, 1) gives (2, 1), which points below the horizontal at about
    // 333.43 degrees with speed root 5.
    const Case cases[] = {
        {0, 0, 0, 3, 3, 0, 0, 3},
        {0, 0, 90, 2, 0, -2, 90, 2},       // cos 90 is not quite 0: the direction snaps to 90
        {0, 0, 180, 1, -1, 0, 180, 1},
        {0, 0, 45, root2, 1, -1, 45, root2},
        {0, 0, 270, 4, 0, 4, 270, 4},
        {1, 1, 0, 1, 2, 1, 360 - 26.565051f, std::sqrt(5.0f)},
        // Undoing a motion leaves a sliver of vspeed: speed snaps to 0, direction follows the
        // sign of the sliver.
        {2, 0, 180, 2, 0, 0, 270, 0},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(100001, 0);
        i->hspeed = c.hspeed;
        i->vspeed = c.vspeed;
        Fakes().calls.clear();
        // Starts with no flags, so a dirty bounding box must come from AddMotion.
        i->m_InstanceFlags = 0;
        i->AddMotion(c.dir, c.len);
        const std::string what = "dir " + std::to_string(c.dir) + " len " + std::to_string(c.len);
        EXPECT_NEAR(i->hspeed, c.wantH, 1e-5) << what;
        EXPECT_NEAR(i->vspeed, c.wantV, 1e-5) << what;
        EXPECT_NEAR(i->direction, c.wantDirection, 1e-4) << what;
        EXPECT_NEAR(i->speed, c.wantSpeed, 1e-6) << what;
        EXPECT_NE(i->m_InstanceFlags & INSTANCE_BBOX_DIRTY, 0u) << what;
        EXPECT_EQ(Fakes().Joined(), "moved:100001") << what;
        // Each case makes an instance with the same id, so this one is freed before the next is
        // made.
        KXObjectBase_Free(i, false);
    }
}

TEST_F(DepthListTest, SpeedAndDirectionSnapToWholeNumbers)
{
    CInstance* i = Make(100001, 0);
    i->hspeed = 0.0f;
    i->vspeed = 0.0f;
    i->ComputeSpeedDirection();
    EXPECT_EQ(i->direction, 0.0f);
    // 2.99995 is 0.00005 short of 3 and snaps; 2.9998 below is 0.0002 short and keeps its
    // fraction.
    i->hspeed = 2.99995f;
    i->ComputeSpeedDirection();
    EXPECT_EQ(i->speed, 3.0f);
    i->hspeed = 2.9998f;
    i->ComputeSpeedDirection();
    EXPECT_FLOAT_EQ(i->speed, 2.9998f);
    i->hspeed = 0.0f;
    i->vspeed = -5.0f;
    i->ComputeSpeedDirection();
    EXPECT_EQ(i->direction, 90.0f);
    // Equal parts right and down give 315, not 45, because positive vspeed points down.
    i->hspeed = 3.0f;
    i->vspeed = 3.0f;
    i->ComputeSpeedDirection();
    EXPECT_EQ(i->direction, 315.0f);
}

}  // namespace
