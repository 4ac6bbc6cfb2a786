// Physics rooms played frame by frame: bodies fall under the room's gravity and rest on static
// fixtures, collide by category and collision group, raise their objects' collision events with
// the contact's points, and the instance physics variables read and write the body; the world's
// sub-steps, pause, destroyed instances and room clearing.
#include "physics/PhysicsTestSupport.h"
#include "support/ConsoleCapture.h"

namespace {

constexpr int32_t kBall = 0, kGround = 1;

class PhysicsWorldTest : public PhysicsGameFixture {
protected:
    // A ball (circle of radius 16) over a ground (640 x 32 box at y 400); the ball has a
    // collision event with the ground.
    void PlayBallAndGround(PhysicsObject ball = {}, PhysicsObject ground = {}, std::vector<RoomInstanceSpec> more = {},
                           std::vector<PhysicsObject> extra = {})
    {
        ball.name = "obj_ball";
        ball.shape = 0;
        ball.points = CirclePoints(16);
        if (ball.events.empty()) ball.events = {{EVENT_COLLISION, kGround, "hit"}};
        ground.name = "obj_ground";
        ground.density = 0.0f;
        ground.points = BoxPoints(640, 32);
        std::vector<PhysicsObject> objects{ball, ground};
        objects.insert(objects.end(), extra.begin(), extra.end());
        std::vector<RoomInstanceSpec> instances{{.x = 100, .y = 100, .object = kBall, .id = 100001},
                                                {.x = 0, .y = 400, .object = kGround, .id = 100002}};
        instances.insert(instances.end(), more.begin(), more.end());
        Play(objects, PhysicsRoom(instances));
    }
    CInstance* Ball() { return Find(100001); }
};

TEST_F(PhysicsWorldTest, ABallFallsRestsOnTheGroundAndRaisesItsCollisionEvent)
{
    std::vector<double> points, contactY, normalY;
    actions["hit"] = [&](CInstance* self) {
        points.push_back(Var("phy_collision_points", self));
        contactY.push_back(Var("phy_collision_y", self, 0));
        normalY.push_back(Var("phy_col_normal_y", self, 0));
    };
    PlayBallAndGround();
    ASSERT_NE(World(), nullptr);
    ASSERT_NE(Ball()->m_pPhysicsObject, nullptr);
    EXPECT_EQ(Var("phy_dynamic", Ball()), 1.0);
    EXPECT_EQ(Var("phy_dynamic", Find(100002)), 0.0);

    Frame();
    const float afterOne = Ball()->y;
    EXPECT_GT(afterOne, 100.0f);
    EXPECT_GT(Var("phy_linear_velocity_y", Ball()), 0.0);
    EXPECT_NEAR(Var("phy_position_yprevious", Ball()), 100.0, 1e-3);
    EXPECT_TRUE(trace.empty());

    Frames(300);
    // Resting on the ground's top (y 400) with its radius of 16 above it.
    EXPECT_NEAR(Ball()->y, 384.0f, 1.0f);
    EXPECT_NEAR(Var("phy_linear_velocity_y", Ball()), 0.0, 1.0);
    EXPECT_NEAR(Ball()->x, 100.0f, 0.5f);
    ASSERT_FALSE(points.empty());
    EXPECT_GE(points.back(), 1.0);
    EXPECT_NEAR(contactY.back(), 400.0, 2.0);
    // The normal points from the ball (fixture A or B) along the vertical.
    EXPECT_NEAR(std::fabs(normalY.back()), 1.0, 1e-3);
    EXPECT_NE(TakeTrace().find("hit@100001"), std::string::npos);
    // Outside a collision event there is no contact: the count is 0, a point is unset.
    EXPECT_EQ(Var("phy_collision_points", Ball()), 0.0);
    EXPECT_EQ(Var("phy_collision_x", Ball(), 0), -999.0);
}

TEST_F(PhysicsWorldTest, OnlyObjectsWithCollisionEventsOrASharedPositiveGroupCollide)
{
    struct Case {
        const char* what;
        int32_t ghostGroup, groundGroup;
        bool ghostRests;
    } cases[] = {
        {"no collision event: no category, falls through", 0, 0, false},
        {"a shared positive group collides anyway", 2, 2, true},
        {"a shared negative group never collides", -2, -2, false},
        {"different groups fall back to the categories", 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        PhysicsObject ghost{.name = "obj_ghost", .shape = 0, .points = CirclePoints(16), .collisionGroup = c.ghostGroup};
        PhysicsObject ground;
        ground.collisionGroup = c.groundGroup;
        PlayBallAndGround({}, ground, {{.x = 300, .y = 100, .object = 2, .id = 100003}}, {ghost});
        Frames(240);
        EXPECT_NEAR(Ball()->y, 384.0f, 1.0f);
        if (c.ghostRests)
            EXPECT_NEAR(Find(100003)->y, 384.0f, 1.0f);
        else
            EXPECT_GT(Find(100003)->y, 500.0f);
    }
}

TEST_F(PhysicsWorldTest, TheInstanceVariablesReadAndWriteTheBody)
{
    PlayBallAndGround();
    CInstance* ball = Ball();
    const float s = World()->m_scale;
    b2Body* body = ball->m_pPhysicsObject->m_body;
    struct Write {
        const char* name;
        double value;
        const char* reads;  // the variable read back
        double expected;
    } writes[] = {
        {"phy_position_x", 200, "phy_position_x", 200},
        {"phy_position_y", 50, "phy_position_y", 50},
        {"phy_rotation", 90, "phy_rotation", 90},
        {"phy_linear_velocity_x", 30, "phy_linear_velocity_x", 30},
        {"phy_linear_velocity_y", -12, "phy_linear_velocity_y", -12},
        {"phy_speed_x", 2, "phy_linear_velocity_x", 120},  // 2 pixels a frame at 60 frames a second
        {"phy_speed_y", 1, "phy_speed_y", 1},
        {"phy_angular_velocity", 45, "phy_angular_velocity", 45},
        {"phy_linear_damping", 0.5, "phy_linear_damping", 0.5},
        {"phy_angular_damping", 0.25, "phy_angular_damping", 0.25},
        {"phy_bullet", 1, "phy_bullet", 1},
        {"phy_bullet", 0.5, "phy_bullet", 0},  // the flags compare with 0.5, not rounded
        {"phy_fixed_rotation", 1, "phy_fixed_rotation", 1},
        {"phy_active", 0, "phy_active", 0},
        {"phy_active", 1, "phy_active", 1},
    };
    for (const Write& w : writes) {
        EXPECT_EQ(SetVar(w.name, ball, w.value), "") << w.name;
        EXPECT_NEAR(Var(w.reads, ball), w.expected, 1e-3) << w.name << " = " << w.value;
    }
    EXPECT_NEAR(body->GetPosition().x, 200 * s, 1e-5);
    EXPECT_NEAR(Var("phy_speed", ball), std::hypot(120.0, 60.0) / 60.0, 1e-3);
    // The read-only ones.
    EXPECT_NEAR(Var("phy_mass", ball), 3.14159265 * 1.6 * 1.6, 1e-3);
    EXPECT_NEAR(Var("phy_inertia", ball), body->GetInertia(), 1e-4);
    EXPECT_NEAR(Var("phy_com_x", ball), 200.0, 1e-3);
    EXPECT_EQ(Var("phy_kinematic", ball), 0.0);
    EXPECT_EQ(Var("phy_sleeping", ball), 0.0);
    // After a frame the instance follows the body: image_angle is the negated rotation.
    Frame();
    EXPECT_NEAR(ball->image_angle, -Var("phy_rotation", ball), 1e-3);
    EXPECT_NEAR(ball->x, Var("phy_position_x", ball), 1e-3);
}

TEST_F(PhysicsWorldTest, WithoutABodyTheVariablesReadUndefinedAndWritesReport)
{
    PlayBallAndGround({}, {}, {{.x = 300, .y = 100, .object = 2, .id = 100003}}, {{.name = "obj_plain", .physics = false}});
    CInstance* plain = Find(100003);
    ASSERT_EQ(plain->m_pPhysicsObject, nullptr);
    for (const char* name : {"phy_rotation", "phy_position_x", "phy_mass", "phy_speed", "phy_position_xprevious"})
        EXPECT_TRUE(std::isnan(Var(name, plain))) << name;
    const std::string expected =
        "Can not set the physics property for object \"obj_plain\", as physics have not been enabled for this object.";
    EXPECT_EQ(SetVar("phy_rotation", plain, 10), expected);
    EXPECT_EQ(SetVar("phy_position_x", plain, 10), expected);
    // Without the room's world the room setters report the room first.
    CPhysicsWorld* world = Run_Room->m_pPhysicsWorld;
    Run_Room->m_pPhysicsWorld = nullptr;
    EXPECT_EQ(SetVar("phy_position_x", Ball(), 10), "Can not set any physics properties as physics has not been in this room.");
    EXPECT_TRUE(std::isnan(Var("phy_position_x", Ball())));
    EXPECT_TRUE(std::isnan(Var("phy_collision_points", Ball())));
    EXPECT_FALSE(std::isnan(Var("phy_rotation", Ball())));  // a body variable needs only the body
    Run_Room->m_pPhysicsWorld = world;
}

// Free fall from rest under g = 10: the distance a frame covers tells the sub-steps apart.
TEST_F(PhysicsWorldTest, AFrameAdvancesByOneOverTheFrameRateInSubStepsOfTheUpdateSpeed)
{
    PlayBallAndGround();
    const double g = 10.0;
    struct Case {
        int32_t updateSpeed, fps;
        double fallen;  // metres after one frame
    } cases[] = {
        {60, 60, g / 3600},            // one step of 1/60
        {60, 30, 3 * g / 3600},        // two steps of 1/60
        {30, 60, g / 3600},            // one step of 0.5 x 1/30
        {45, 30, 7 * g / 8100},        // 1/45, then 0.5 x 1/45
        {60, 0, 0},                    // no frame rate: nothing at all
        {60, -5, 0},
    };
    b2Body* body = Ball()->m_pPhysicsObject->m_body;
    for (const Case& c : cases) {
        body->SetTransform(b2Vec2(10.0f, 10.0f), 0.0f);
        body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        body->SetAwake(true);
        World()->SetUpdateSpeed(c.updateSpeed);
        PhysicsWorldUpdate(World(), c.fps, false);
        EXPECT_NEAR(body->GetPosition().y - 10.0, c.fallen, 1e-5) << c.updateSpeed << " at " << c.fps;
    }
}

TEST_F(PhysicsWorldTest, APausedWorldNeitherStepsNorRaisesEvents)
{
    PlayBallAndGround();
    Frames(240);
    TakeTrace();
    EXPECT_EQ(Call("physics_pause_enable", {1}).error, "");
    const float y = Ball()->y;
    SetVar("phy_position_y", Ball(), 200);
    Frames(10);
    EXPECT_EQ(Ball()->y, y);  // no copy-back either
    EXPECT_EQ(TakeTrace(), "");
    Call("physics_pause_enable", {0});
    Frames(2);
    EXPECT_LT(Ball()->y, 300.0f);
}

TEST_F(PhysicsWorldTest, InstancesOnPathsCarryTheirNonDynamicBodiesAlsoWhilePaused)
{
    paths = {PathSpec{.name = "path_right", .points = {{0, 0}, {400, 0}}}};
    PhysicsObject mover{.name = "obj_mover", .density = 0.0f, .points = BoxPoints(16, 16), .kinematic = true};
    PhysicsObject faller{.name = "obj_faller", .points = BoxPoints(16, 16)};
    Play({mover, faller}, PhysicsRoom({{.x = 100, .y = 100, .object = 0, .id = 100001}, {.x = 100, .y = 200, .object = 1, .id = 100002}}));
    CInstance* m = Find(100001);
    CInstance* f = Find(100002);
    ASSERT_EQ(m->m_pPhysicsObject->m_body->GetType(), b2_kinematicBody);
    m->StartPath(0, 4, 1, 0, true, 0);
    f->StartPath(0, 4, 1, 0, true, 0);
    Value("physics_pause_enable", {1});
    Frames(5);
    // The kinematic body follows its instance along the path; the world itself does not step.
    EXPECT_NEAR(m->x, 120.0f, 1e-3);
    EXPECT_NEAR(m->m_pPhysicsObject->m_body->GetPosition().x, 12.0, 1e-4);
    // A dynamic body is not moved by its path: the instance goes, the body stays.
    EXPECT_NEAR(f->x, 120.0f, 1e-3);
    EXPECT_NEAR(f->m_pPhysicsObject->m_body->GetPosition().x, 10.0, 1e-4);
    // Unpaused, the copy-back puts the dynamic instance back where its body is.
    Value("physics_pause_enable", {0});
    Frame();
    EXPECT_NEAR(f->x, f->m_pPhysicsObject->m_body->GetPosition().x / 0.1f, 1e-3);
}

TEST_F(PhysicsWorldTest, NineSubStepsOfOneTouchingPairKeepEightManifoldsAndWarnOnce)
{
    std::vector<double> points;
    actions["hit"] = [&](CInstance* self) { points.push_back(Var("phy_collision_points", self)); };
    PlayBallAndGround();
    Frames(240);
    ASSERT_NEAR(Ball()->y, 384.0f, 1.0f);
    points.clear();
    TakeTrace();
    DebugConsoleCapture debug;
    SetVar("phy_linear_velocity_y", Ball(), 0);  // wakes it: a sleeping pair is not solved
    World()->SetUpdateSpeed(540);
    Frame();
    // One pair of events however many sub-steps; eight manifolds of one point each.
    EXPECT_EQ(TakeTrace(), "hit@100001");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], 8.0);
    size_t warnings = 0;
    for (size_t at = debug.Text().find("WARNING: Too many manifolds in collision\n"); at != std::string::npos;
         at = debug.Text().find("WARNING: Too many manifolds in collision\n", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u);
}

TEST_F(PhysicsWorldTest, ADestroyedInstanceLosesItsBodyAtTheNextStepAndItsJointsWithIt)
{
    PlayBallAndGround({}, {}, {{.x = 200, .y = 100, .object = kBall, .id = 100003}});
    const int32_t joint = static_cast<int32_t>(Value("physics_joint_distance_create", {100001, 100003, 100, 100, 200, 100, 0}));
    ASSERT_GT(joint, 0);
    const int32_t bodies = World()->m_world->GetBodyCount();
    CInstance* other = Find(100003);
    other->m_InstanceFlags |= INSTANCE_DESTROYED;
    EXPECT_EQ(World()->m_world->GetBodyCount(), bodies);
    PhysicsWorldUpdate(World(), 60, false);
    EXPECT_EQ(World()->m_world->GetBodyCount(), bodies - 1);
    EXPECT_EQ(other->m_pPhysicsObject, nullptr);
    EXPECT_EQ(CPhysicsJoint::Find(joint), nullptr);
    EXPECT_EQ(World()->m_world->GetJointCount(), 0);
}

TEST_F(PhysicsWorldTest, ClearingTheRoomLetsEveryInstanceGoOfItsBody)
{
    PlayBallAndGround();
    CPhysicsWorld* world = World();
    Value("physics_joint_revolute_create", {100001, 100002, 100, 100, 0, 0, 0, 0, 0, 0, 0});
    const int32_t joints = PhysicsJoint_Count();
    ASSERT_GE(joints, 1);
    // A world that is not the current room's is destroyed just as safely.
    Run_Room->m_pPhysicsWorld = nullptr;
    CRoom* room = Run_Room;
    Run_Room = nullptr;
    Physics_DestroyWorld(world);
    Run_Room = room;
    EXPECT_EQ(Ball()->m_pPhysicsObject, nullptr);
    EXPECT_EQ(Find(100002)->m_pPhysicsObject, nullptr);
    EXPECT_EQ(PhysicsJoint_Count(), joints - 1);
    Frames(2);  // no world: the ordinary motion phase, nothing left pointing at the old bodies
}

TEST_F(PhysicsWorldTest, TheGravityOfTheRoomRecordAndOfTheBuiltInPullTheBodies)
{
    PlayBallAndGround();
    EXPECT_EQ(World()->m_world->GetGravity().y, 10.0f);
    Frames(240);
    EXPECT_EQ(Var("phy_sleeping", Ball()), 1.0);  // at rest it falls asleep
    // New gravity wakes sleeping bodies; upward gravity lifts the ball off the ground.
    EXPECT_EQ(Call("physics_world_gravity", {0, -10}).error, "");
    EXPECT_EQ(Var("phy_sleeping", Ball()), 0.0);
    Frames(60);
    EXPECT_LT(Ball()->y, 350.0f);
}

TEST_F(PhysicsWorldTest, ASensorPassesThroughAndRaisesOnePairOfEventsWhenTheOverlapBegins)
{
    PhysicsObject sensor;
    sensor.sensor = true;
    PlayBallAndGround(sensor);
    int frames = 0, hits = 0;
    for (; frames < 240 && Ball()->y < 500.0f; ++frames) {
        Frame();
        const std::string t = TakeTrace();
        for (size_t at = t.find("hit@100001"); at != std::string::npos; at = t.find("hit@100001", at + 1)) ++hits;
    }
    EXPECT_GT(Ball()->y, 500.0f);  // it fell through the ground
    EXPECT_EQ(hits, 1);
}

TEST_F(PhysicsWorldTest, AMirroredInstanceGetsItsPolygonPointsInReverseOrder)
{
    // Reversed, the mirrored box is still clockwise: no error, and it lies left of the instance.
    VM_SetErrorCapture(true);
    PhysicsObject box{.name = "obj_box", .points = BoxPoints(32, 16)};
    Play({box}, PhysicsRoom({{.x = 300, .y = 100, .object = 0, .id = 100001, .xscale = -1.0f}}, 0.0f));
    EXPECT_FALSE(VM_ErrorFlag());
    CInstance* mirrored = Find(100001);
    ASSERT_NE(mirrored->m_pPhysicsObject, nullptr);
    b2AABB box2;
    const b2Body* body = mirrored->m_pPhysicsObject->m_body;
    body->GetFixtureList()->GetShape()->ComputeAABB(&box2, body->GetTransform(), 0);
    EXPECT_NEAR(box2.lowerBound.x, (300 - 32) * 0.1, 0.02);
    EXPECT_NEAR(box2.upperBound.x, 300 * 0.1, 0.02);
}

TEST_F(PhysicsWorldTest, ThirtyThreeCollidingObjectsLeaveTheLastWithoutACategory)
{
    // The ground and 32 objects that collide with it: 33 categories asked of 32.
    std::vector<PhysicsObject> objects{{.name = "obj_ground", .density = 0.0f, .points = BoxPoints(640, 32)}};
    std::vector<RoomInstanceSpec> instances{{.x = 0, .y = 400, .object = 0, .id = 100001}};
    for (int32_t k = 1; k <= 32; ++k) {
        PhysicsObject o{.name = "obj_" + std::to_string(k), .shape = 0, .points = CirclePoints(4)};
        o.events = {{EVENT_COLLISION, 0, "hit" + std::to_string(k)}};
        objects.push_back(o);
        instances.push_back({.x = 10 + 18 * k, .y = 300, .object = k, .id = 100001 + k});
    }
    VM_SetErrorCapture(true);
    Play(objects, PhysicsRoom(instances));
    EXPECT_TRUE(VM_ErrorFlag());
    EXPECT_EQ(Find(100001 + 31)->m_pPhysicsObject->m_category, 31);
    CInstance* last = Find(100001 + 32);
    ASSERT_NE(last->m_pPhysicsObject, nullptr);
    EXPECT_EQ(last->m_pPhysicsObject->m_category, -1);
    // Without a category it collides with nothing and falls through; the others rest.
    Frames(120);
    EXPECT_GT(last->y, 450.0f);
    EXPECT_NEAR(Find(100002)->y, 396.0f, 1.0f);
}

}  // namespace
