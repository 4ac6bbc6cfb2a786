// The physics built-ins called as scripts call them: the errors for a missing room, world,
// body, fixture and joint; fixture templates and binding; the body built-ins; every joint kind
// stepped by Box2D and the joint values.
#include <functional>

#include "physics/PhysicsTestSupport.h"

namespace {

// Calls the physics built-ins by name through Call and Value, then looks at the Box2D body or
// joint behind the instance to see what really happened. Every test starts with PlayBoxes, which
// builds the same four-instance room, and then works through the instance ids 100001 to 100004.
// The built-ins take positions in room pixels while Box2D holds metres, so the checks convert with
// the world's m_scale. Tests about motion set a velocity or apply a force first and then step the
// game with Frame or Frames, because joints and forces only act during a step.
constexpr int32_t kBox = 0, kGround = 1;
// The two messages tell two states apart: W when there is a room but it has no world, R when there
// is no current room at all. Both are compared in full, so a changed letter fails the tests.
const char* const W = "The current room does not have a physics world representation";
const char* const R = "No room is available to create a physics world for";

// Adds the shared room and short accessors to the physics game fixture. PlayBoxes has to run
// before any accessor is used, since the instances and the world come from it.
class PhysicsBuiltinsTest : public PhysicsGameFixture {
protected:
    // Two dynamic boxes (32 x 32) at (100, 100) and (200, 100) and a static ground; gravity off,
    // so that only joints and the built-ins move them.
    void PlayBoxes(bool physicsRoom = true)
    {
        // The outline starts at the instance's position and not around it, so a box at (100, 100)
        // covers 100 to 132 on both axes and has its centre at (116, 116). The joint tests use
        // that 116, and 216 for the second box, as anchors.
        PhysicsObject box{.name = "obj_box", .points = BoxPoints(32, 32)};
        box.events = {{EVENT_COLLISION, kGround, "hit"}};
        PhysicsObject ground{.name = "obj_ground", .density = 0.0f, .points = BoxPoints(640, 32)};
        // With physics off this object's instance gets no body, which makes it the subject for the
        // "no associated physics representation" errors and for binding a first fixture by hand.
        PhysicsObject plain{.name = "obj_plain", .physics = false};
        RoomSpec room = PhysicsRoom({{.x = 100, .y = 100, .object = kBox, .id = 100001},
                                     {.x = 200, .y = 100, .object = kBox, .id = 100002},
                                     {.x = 0, .y = 400, .object = kGround, .id = 100003},
                                     {.x = 50, .y = 50, .object = 2, .id = 100004}},
                                    0.0f);
        // False leaves the instances in place but gives the room no world, so World() is null.
        room.physics = physicsRoom;
        // The order of this list sets the object indices: kBox is 0, kGround is 1, and obj_plain
        // is the 2 used in the room's fourth instance.
        Play({box, ground, plain}, room);
    }
    // Looked up on each call and not stored, so the result is still right after a test has called
    // Restart and PlayBoxes again.
    CInstance* A() { return Find(100001); }
    CInstance* B() { return Find(100002); }
    // Dereferences the physics object without a check. Instance 100004 may be passed only after a
    // fixture has been bound to it.
    b2Body* BodyOf(CInstance* i) { return i->m_pPhysicsObject->m_body; }
    // Id of the joint under test in the loop over joint kinds; a creator that fails returns -1, so
    // a usable id is above 0.
    int32_t m_joint = 0;
};

// ---- missing world, room, body, fixture and joint ----

TEST_F(PhysicsBuiltinsTest, EveryFamilyReportsAMissingWorldWithItsMessage)
{
    PlayBoxes(false);
    ASSERT_EQ(World(), nullptr);
    CInstance* self = Find(100004);
    // The rows also fix which check comes first. Fixture -7 and instance 99 are reported as
    // missing although the world is missing too, while two valid instances get as far as the world
    // error W. Moving a check inside a built-in changes the message a row expects.
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* error;
        double result;  // NaN: left as it was
    } cases[] = {
        {"physics_world_gravity", {0, 10}, W, NAN},
        {"physics_world_update_speed", {30}, W, NAN},
        {"physics_world_update_iterations", {5}, W, NAN},
        {"physics_world_draw_debug", {1}, W, NAN},
        {"physics_fixture_set_circle_shape", {-7, 4}, "The physics fixture does not exist", NAN},
        {"physics_fixture_bind", {-7, -1}, "The physics fixture does not exist", -1},
        {"physics_apply_force", {0, 0, 1, 1}, "The instance does not have an associated physics representation", NAN},
        {"physics_apply_torque", {1}, "The instance does not have an associated physics representation", NAN},
        {"physics_get_friction", {0}, "The instance does not have an associated physics representation", -1},
        {"physics_set_density", {0, 1}, "The instance does not have an associated physics representation", -1},
        {"physics_test_overlap", {0, 0, 0, -1}, "The instance does not have an associated physics representation", 0},
        {"physics_remove_fixture", {-1, 0}, "Cannot bind a fixture if no physics world exists for the current room", -1},
        {"physics_joint_distance_create", {100001, 100002, 0, 0, 0, 0, 0}, W, -1},
        {"physics_joint_distance_create", {99, 100002, 0, 0, 0, 0, 0}, "Unable to find instance: 99", -1},
        {"physics_joint_distance_create", {100001, 100999, 0, 0, 0, 0, 0}, "Unable to find instance: 100999", -1},
        {"physics_joint_enable_motor", {12345, 1}, "A joint does not exist", NAN},
        {"physics_joint_get_value", {12345, 0}, "A joint does not exist", -1},
        {"physics_joint_delete", {1}, W, NAN},
        {"physics_pause_enable", {1}, "physics_pause_enable() The current room does not have a physics world representation", NAN},
        {"physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0},
         "physics_particle_create() The current room does not have a physics world representation", -1},
        {"physics_particle_draw", {0, 0, 0, 0}, "physics_particles_draw() The current room does not have a physics world representation",
         NAN},
        {"physics_particle_draw_ext", {0, 0, 0, 0, 1, 1, 0, 0, 1},
         "physics_particles_draw() The current room does not have a physics world representation", NAN},
        {"physics_particle_get_damping", {}, "physics_particle_damping() The current room does not have a physics world representation",
         NAN},
        {"physics_particle_get_radius", {}, "physics_particle_radius() The current room does not have a physics world representation",
         NAN},
        {"physics_particle_get_data", {0, 1}, "physics_particle_data() The current room does not have a physics world representation", -1},
        {"physics_particle_group_end", {}, "physics_particle_group_end() The current room does not have a physics world representation",
         NAN},
    };
    for (const Case& c : cases) {
        // One call yields both the error text and the returned value, so a built-in that reports
        // the right error but returns the wrong fallback still fails its row.
        const PhysicsCall got = Call(c.name, c.args, self);
        EXPECT_EQ(got.error, c.error) << c.name;
        // NaN is not equal to itself, so EXPECT_EQ would fail even for a correct row; the rows
        // that expect an untouched result need isnan.
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(got.value)) << c.name;
        else
            EXPECT_EQ(got.value, c.result) << c.name;
    }
    // Binding to an object with no instances says nothing and binds nothing.
    const double fixture = Value("physics_fixture_create", {});
    // Index 0 is obj_box, which has two instances here. The new template has no shape either, yet
    // the missing world is the error raised, so that check comes before the one on the shape.
    EXPECT_EQ(Call("physics_fixture_bind", {fixture, 0}).error, "Cannot bind a fixture if no physics world exists for the current room");
    // The world is made by the built-in, then the room has one.
    EXPECT_EQ(Call("physics_world_create", {0.05}).error, "");
    ASSERT_NE(World(), nullptr);
    // The scale argument arrives as a double and is narrowed to float, which gives exactly 0.05f;
    // no tolerance is needed.
    EXPECT_EQ(World()->m_scale, 0.05f);
}

TEST_F(PhysicsBuiltinsTest, WithoutARoomTheWorldBuiltInsSayThereIsNoRoom)
{
    PlayBoxes();
    CRoom* room = Run_Room;
    // The room pointer is a global, so it has to be put back before the test ends. Only EXPECT
    // checks stand in between: they do not return on failure, so the restoring line is reached
    // either way.
    Run_Room = nullptr;
    for (const char* name : {"physics_world_create", "physics_world_update_speed", "physics_world_update_iterations"})
        EXPECT_EQ(Call(name, {1}).error, R) << name;
    // Kept out of the loop because gravity takes two arguments, where the loop passes one.
    EXPECT_EQ(Call("physics_world_gravity", {0, 1}).error, R);
    Run_Room = room;
}

TEST_F(PhysicsBuiltinsTest, CreatingAWorldWhereThereIsOneKeepsItsBodies)
{
    PlayBoxes();
    CPhysicsWorld* world = World();
    // Counted before the second create, so the last check can tell a kept world from one that was
    // rebuilt empty. The pointer must stay the same and only the scale may change, here to 0.2.
    const int32_t bodies = world->m_world->GetBodyCount();
    EXPECT_EQ(Call("physics_world_create", {0.2}).error, "");
    EXPECT_EQ(World(), world);
    EXPECT_EQ(world->m_scale, 0.2f);
    EXPECT_EQ(world->m_world->GetBodyCount(), bodies);
}

// ---- fixture templates and binding ----

TEST_F(PhysicsBuiltinsTest, TemplatesTakeShapesPointsAndBindToInstances)
{
    PlayBoxes();
    const double first = Value("physics_fixture_create", {});
    const double second = Value("physics_fixture_create", {});
    EXPECT_EQ(second, first + 1);  // ids count up and are never reused
    // If the first id is n and the second n + 1, the create after this delete must give n + 2 and
    // not n again.
    Value("physics_fixture_delete", {first});
    EXPECT_EQ(Value("physics_fixture_create", {}), second + 1);

    // A polygon: clockwise (in room coordinates) points up to eight.
    const double poly = Value("physics_fixture_create", {});
    // A point is refused until the template has been made a polygon, so the shape call has to come
    // first.
    EXPECT_EQ(Call("physics_fixture_add_point", {poly, 0, 0}).error, "physics_fixture_add_point called without shape having been set");
    Value("physics_fixture_set_polygon_shape", {poly});
    // Room y grows downwards, so going right and then down is clockwise. The first two edges are
    // (10, 0) and (10, 10), with cross product 10 * 10 - 0 * 10 = 100, the positive sign the check
    // accepts.
    const double octagon[8][2] = {{10, 0}, {20, 0}, {30, 10}, {30, 20}, {20, 30}, {10, 30}, {0, 20}, {0, 10}};
    for (const auto& p : octagon) EXPECT_EQ(Call("physics_fixture_add_point", {poly, p[0], p[1]}).error, "");
    EXPECT_EQ(Call("physics_fixture_add_point", {poly, 5, 5}).error,
              "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
    // Anti-clockwise: the check names the template.
    const double backwards = Value("physics_fixture_create", {});
    Value("physics_fixture_set_polygon_shape", {backwards});
    Value("physics_fixture_add_point", {backwards, 0, 0});
    Value("physics_fixture_add_point", {backwards, 0, 10});
    // Two points have no direction of turn, so the third is the first that can be refused. The
    // edges (0, 10) and (10, 0) give 0 * 0 - 10 * 10 = -100. The id is cast to int because
    // std::to_string on a double would print decimals into the expected text.
    EXPECT_EQ(Call("physics_fixture_add_point", {backwards, 10, 10}).error,
              "ERROR: The polygon shape for fixture " + std::to_string(static_cast<int>(backwards)) +
                  " is concave or ordered anti-clockwise");
    // Two points are too few at the bind.
    const double thin = Value("physics_fixture_create", {});
    Value("physics_fixture_set_polygon_shape", {thin});
    Value("physics_fixture_add_point", {thin, 0, 0});
    Value("physics_fixture_add_point", {thin, 10, 0});
    // Adding points cannot tell that a polygon will stay too short, so this is found at the bind,
    // where the message can name the object of the instance.
    EXPECT_EQ(Call("physics_fixture_bind", {thin, 100004}).error, "Too few vertices in polygon shape fixture for obj_plain");
    // No shape at all.
    const double bare = Value("physics_fixture_create", {});
    // The message ends in a newline, unlike the one above, and the comparison includes it.
    EXPECT_EQ(Call("physics_fixture_bind", {bare, 100004}).error, "No fixture shape data present for obj_plain\n");

    // One template on every box instance: index 0 each; a second one adds fixture 1 and keeps
    // the body dynamic though it has no density.
    Value("physics_fixture_set_density", {poly, 2});
    // Index 0 also shows that the two refused binds above left no fixture on this instance. The
    // bind gives the instance its first body, and the density of 2 makes that body dynamic.
    EXPECT_EQ(Value("physics_fixture_bind", {poly, 100004}), 0.0);
    ASSERT_NE(Find(100004)->m_pPhysicsObject, nullptr);
    EXPECT_EQ(BodyOf(Find(100004))->GetType(), b2_dynamicBody);
    const double circle = Value("physics_fixture_create", {});
    Value("physics_fixture_set_circle_shape", {circle, 8});
    EXPECT_EQ(Value("physics_fixture_bind_ext", {circle, 100004, 4, 4}), 1.0);
    EXPECT_EQ(BodyOf(Find(100004))->GetType(), b2_dynamicBody);
    EXPECT_EQ(Value("physics_fixture_bind", {circle, kBox}), 1.0);  // each box gets its fixture 1
    // Removing: 1 when the fixture was there, 0 when not.
    EXPECT_EQ(Value("physics_remove_fixture", {100004, 1}), 1.0);
    // The same index again: the first removal must really have taken the fixture away, and a
    // missing one is answered with 0 and not with an error.
    EXPECT_EQ(Value("physics_remove_fixture", {100004, 1}), 0.0);
    EXPECT_EQ(Value("physics_fixture_bind", {circle, 99}), -1.0);  // no such object's instances
}

TEST_F(PhysicsBuiltinsTest, TheFixtureMaterialBuiltInsReadAndWriteTheBodysFixtures)
{
    PlayBoxes();
    CInstance* a = A();
    struct Case {
        const char* set;
        const char* get;
        double value, expected;
    } cases[] = {
        {"physics_set_friction", "physics_get_friction", 0.7, 0.7},
        {"physics_set_friction", "physics_get_friction", -3, 0},  // negative friction is stored as 0
        {"physics_set_restitution", "physics_get_restitution", 0.4, 0.4},
        {"physics_set_density", "physics_get_density", 3, 3},
    };
    for (const Case& c : cases) {
        // Index 0 is the fixture each box got from its own object. The setters return 0 on
        // success.
        EXPECT_EQ(Value(c.set, {0, c.value}, a), 0.0) << c.set;
        // The values are kept as floats, so 0.7 comes back about 1e-8 off and needs the tolerance.
        EXPECT_NEAR(Value(c.get, {0}, a), c.expected, 1e-6) << c.get;
    }
    // The density changed the mass: 3.2 x 3.2 metres at density 3.
    EXPECT_NEAR(BodyOf(a)->GetMass(), 3.2 * 3.2 * 3, 1e-3);
    EXPECT_EQ(Value("physics_get_friction", {9}, a), 0.0);  // unknown index
    // A negative density is refused as Box2D would refuse it.
    EXPECT_NE(Call("physics_set_density", {0, -1}, a).error, "");
}

TEST_F(PhysicsBuiltinsTest, ForcesImpulsesAndMassPropertiesMoveTheCallingInstancesBody)
{
    PlayBoxes();
    CInstance* a = A();
    b2Body* body = BodyOf(a);
    // Box2D gives the centre in metres, here (11.6, 11.6), while the built-ins expect pixels, so
    // the calls divide by the scale to get (116, 116). An application point off the centre would
    // also spin the body and break the check for zero rotation.
    const b2Vec2 centre = body->GetWorldCenter();
    const float s = World()->m_scale;
    // An impulse through the centre: velocity = impulse / mass, no spin.
    Value("physics_apply_impulse", {centre.x / s, centre.y / s, 10.24, 0}, a);
    // Only the point is scaled; the impulse is used as given. Dividing by the body's own mass
    // keeps the expected value free of the density the object happens to have.
    EXPECT_NEAR(body->GetLinearVelocity().x, 10.24 / body->GetMass(), 1e-4);
    EXPECT_NEAR(body->GetAngularVelocity(), 0.0, 1e-6);
    Value("physics_apply_angular_impulse", {2}, a);
    // About the centre of mass: Box2D's inertia is about the body's origin.
    const float centreInertia = body->GetInertia() - body->GetMass() * b2Dot(body->GetLocalCenter(), body->GetLocalCenter());
    EXPECT_NEAR(body->GetAngularVelocity(), 2.0 / centreInertia, 1e-4);
    // A force waits for the step; the step clears it.
    body->SetLinearVelocity(b2Vec2(0, 0));
    // Clears what the impulses left, so the velocity after the step comes from the force alone.
    body->SetAngularVelocity(0);
    Value("physics_apply_force", {centre.x / s, centre.y / s, 0, 60}, a);
    // A zero force must leave the result of the force above unchanged.
    Value("physics_apply_local_force", {0, 0, 0, 0}, a);
    Frame();
    EXPECT_NEAR(body->GetLinearVelocity().y, 60.0 / body->GetMass() / 60.0, 1e-4);
    // The first step adds 60 / mass * 1/60, that is 1 / mass. Had the force stayed on the body,
    // this second step would double it to 2 / mass.
    Frame();
    EXPECT_NEAR(body->GetLinearVelocity().y, 60.0 / body->GetMass() / 60.0, 1e-4);
    // The first argument is the mass and the last the inertia about the body's origin. GetInertia
    // uses the same origin, so 10 comes back without the correction made above.
    Value("physics_mass_properties", {5, 0, 0, 10}, a);
    EXPECT_NEAR(body->GetMass(), 5.0, 1e-5);
    EXPECT_NEAR(body->GetInertia(), 10.0, 1e-4);
}

TEST_F(PhysicsBuiltinsTest, OverlapTestsPlaceSelfsFixturesAgainstTheTarget)
{
    PlayBoxes();
    CInstance* a = A();
    // The boxes are 32 wide from their position. Placed at x 190, box A covers 190 to 222 and
    // meets B at 200 to 232. Against itself at 100 to 132, a copy at 190 misses and one at 110
    // hits. The miss at 190 also needs the earlier rows to have left the real body at 100. At y
    // 380 the box reaches 412, past the ground's top at 400.
    struct Case {
        double x, y, angle, target, expected;
    } cases[] = {
        {100, 100, 0, 100002, 0},  // where it is: far from the other box
        {190, 100, 0, 100002, 1},  // moved over it
        {190, 100, 45, 100002, 1},
        {190, 100, 0, -1, 0},      // -1: only self, at its own place
        {110, 100, 0, -1, 1},
        {100, 380, 0, kGround, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value("physics_test_overlap", {c.x, c.y, c.angle, c.target}, a), c.expected) << c.x << "," << c.y << " vs " << c.target;
}

// ---- joints ----

TEST_F(PhysicsBuiltinsTest, EveryJointKindHoldsItsBodiesAsBox2DSolvesIt)
{
    using Check = std::function<void(b2Joint*, b2Body*, b2Body*)>;
    // Each row gives one creator, its arguments and the property that must still hold after a
    // second of stepping. Pixel lengths turn into metres at scale 0.1: the anchors at 116 and 216
    // start 10 metres apart, so the 80 pixel rope, 8 metres long, has to pull the boxes together
    // to pass.
    struct Case {
        const char* what;
        const char* name;
        std::vector<double> args;  // after the two instances
        Check check;
        // The kind stored in the joint's record. It is Box2D's own type value for each row except
        // the rope, which has a constant of its own.
        int32_t kind;
    } cases[] = {
        {"distance: the anchors keep their distance", "physics_joint_distance_create", {116, 116, 216, 116, 0},
         [](b2Joint* j, b2Body*, b2Body*) { EXPECT_NEAR(b2Distance(j->GetAnchorA(), j->GetAnchorB()), 10.0, 0.05); },
         e_distanceJoint},
        {"rope: never farther than its length", "physics_joint_rope_create", {116, 116, 216, 116, 80, 0},
         [](b2Joint* j, b2Body*, b2Body*) { EXPECT_LE(b2Distance(j->GetAnchorA(), j->GetAnchorB()), 8.05); }, kPhysicsJointRope},
        {"revolute: the anchor stays shared", "physics_joint_revolute_create", {166, 116, 0, 0, 0, 0, 0, 0, 0},
         [](b2Joint* j, b2Body*, b2Body*) { EXPECT_NEAR(b2Distance(j->GetAnchorA(), j->GetAnchorB()), 0.0, 0.05); },
         e_revoluteJoint},
        {"prismatic: B slides along the axis only, without turning", "physics_joint_prismatic_create",
         {216, 116, 1, 0, 0, 0, 0, 0, 0, 0, 0},
         [](b2Joint* j, b2Body* a, b2Body* b) {
             // The axis is stored relative to body A, and A may have turned while being dragged,
             // so it is brought into world space before measuring.
             const b2Vec2 axis = a->GetWorldVector(static_cast<b2PrismaticJoint*>(j)->GetLocalAxisA());
             // With an axis of length one, the cross product is the distance of B's anchor from
             // the axis line, which must stay near 0.
             EXPECT_NEAR(b2Cross(axis, j->GetAnchorB() - j->GetAnchorA()), 0.0, 0.05);
             EXPECT_NEAR(b->GetAngle() - a->GetAngle(), 0.0, 0.01);
             // Without a minimum slide of half a metre, a joint that simply locked the boxes
             // together would pass the two checks above.
             EXPECT_GT(std::fabs(b2Dot(axis, j->GetAnchorB() - j->GetAnchorA())), 0.5);
         },
         e_prismaticJoint},
        {"pulley: the two sides share one rope", "physics_joint_pulley_create", {116, 0, 216, 0, 0, 0, 0, 0, 1, 0},
         [](b2Joint* j, b2Body*, b2Body*) {
             auto* p = static_cast<b2PulleyJoint*>(j);
             // The plain sum is constant only because this row passes a ratio of 1. In general
             // Box2D keeps lengthA + ratio * lengthB constant.
             EXPECT_NEAR(p->GetCurrentLengthA() + p->GetCurrentLengthB(), p->GetLengthA() + p->GetLengthB(), 0.05);
         },
         e_pulleyJoint},
        {"wheel: B stays on the axis through the anchor", "physics_joint_wheel_create", {216, 116, 0, 1, 0, 0, 0, 4, 0.7, 0},
         [](b2Joint* j, b2Body* a, b2Body*) {
             // The wheel's axis argument is (0, 1), so (1, 0) in A's frame is the direction across
             // it. Movement along the axis is left to the spring and is not checked.
             EXPECT_NEAR(b2Dot(a->GetWorldVector(b2Vec2(1, 0)), j->GetAnchorB() - j->GetAnchorA()), 0.0, 0.05);
         },
         e_wheelJoint},
        {"weld: the bodies keep their relative place", "physics_joint_weld_create", {166, 116, 0, 0, 0, 0},
         [](b2Joint*, b2Body* a, b2Body* b) {
             EXPECT_NEAR(b2Distance(a->GetWorldCenter(), b->GetWorldCenter()), 10.0, 0.05);
             EXPECT_NEAR(b->GetAngle() - a->GetAngle(), 0.0, 0.01);
         },
         e_weldJoint},
        {"friction: the relative motion is taken out", "physics_joint_friction_create", {166, 116, 1000, 1000, 0},
         [](b2Joint* j, b2Body* a, b2Body* b) {
             const b2Vec2 p = j->GetAnchorA();
             // Both velocities are taken at the same world point, because in a turning pair the
             // two centres move differently even when there is no relative motion at the joint.
             EXPECT_LT((b->GetLinearVelocityFromWorldPoint(p) - a->GetLinearVelocityFromWorldPoint(p)).Length(), 0.05f);
             EXPECT_NEAR(b->GetAngularVelocity() - a->GetAngularVelocity(), 0.0, 0.01);
         },
         e_frictionJoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new game for each kind: otherwise the boxes would begin with the positions and speeds
        // that the joint before left them.
        Restart();
        PlayBoxes();
        std::vector<double> args{100001, 100002};
        args.insert(args.end(), c.args.begin(), c.args.end());
        m_joint = static_cast<int32_t>(Value(c.name, args));
        // A refused create returns -1. The test has to stop here, since the record is looked up
        // and dereferenced next.
        ASSERT_GT(m_joint, 0);
        CPhysicsJoint* record = CPhysicsJoint::Find(m_joint);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->m_kind, c.kind);
        // Pull B away down and to the right and let the joint work.
        b2Body* a = BodyOf(A());
        b2Body* b = BodyOf(B());
        // The velocity has a part along x and a part along y, so joints that allow movement along
        // one axis are pushed both along it and across it.
        b->SetLinearVelocity(b2Vec2(3.0f, 4.0f));
        Frames(60);
        c.check(record->m_joint, a, b);
        // The instances follow their bodies.
        EXPECT_NEAR(B()->x, b->GetPosition().x / World()->m_scale, 1e-3);
        EXPECT_EQ(Call("physics_joint_delete", {static_cast<double>(m_joint)}).error, "");
        EXPECT_EQ(CPhysicsJoint::Find(m_joint), nullptr);
    }
}

TEST_F(PhysicsBuiltinsTest, JointValuesReadAndWriteByKind)
{
    PlayBoxes();
    const float s = World()->m_scale;
    const double distance = Value("physics_joint_distance_create", {100001, 100002, 116, 116, 216, 116, 0});
    // The reads below return these arguments: -45 and 45 under 19 and 20, the following 1 under
    // 21, then 10 under 10 and 2 under 7.
    const double revolute = Value("physics_joint_revolute_create", {100001, 100002, 166, 116, -45, 45, 1, 10, 2, 1, 0});
    const double prismatic = Value("physics_joint_prismatic_create", {100001, 100002, 216, 116, 1, 0, -10, 10, 1, 7, 3, 1, 0});
    const double rope = Value("physics_joint_rope_create", {100001, 100002, 116, 116, 216, 116, 150, 0});
    // The two limits are read in swapped order: 24 gives the first one, 5, and 23 the second, 6,
    // which is the torque limit checked further down.
    const double friction = Value("physics_joint_friction_create", {100001, 100002, 166, 116, 5, 6, 0});
    // No step runs after the joints are made, so the anchors still lie exactly where the creators
    // put them. A value that a joint kind does not have reads as 0.
    struct Read {
        double joint;
        int32_t kind;
        double expected;
    } reads[] = {
        {distance, 0, 116}, {distance, 1, 116}, {distance, 2, 216}, {distance, 15, 100},
        {distance, 7, 0},  // a distance joint has no motor
        {revolute, 7, 2}, {revolute, 10, 10}, {revolute, 19, -45}, {revolute, 20, 45}, {revolute, 21, 1},
        {prismatic, 7, 3}, {prismatic, 14, 7}, {prismatic, 11, 0},
        {rope, 22, 150}, {friction, 23, 6}, {friction, 24, 5}, {friction, 8, 0},
    };
    for (const Read& r : reads) EXPECT_NEAR(Value("physics_joint_get_value", {r.joint, static_cast<double>(r.kind)}), r.expected, 1e-3)
        << r.joint << " value " << r.kind;
    // Lengths are asymmetric: a write is taken as metres but a read is divided by the scale, so
    // writing 15 reads back as 15 / 0.1 = 150. The 0.4 written to value 21 switches it off, so a
    // number counts as on by its size and not merely by being other than zero.
    struct Write {
        double joint;
        int32_t kind;
        double value, readBack;
    } writes[] = {
        {distance, 15, 15, 15 / s},  // the length is taken unscaled
        {distance, 7, 9, 0},         // ignored
        {distance, 18, 4, 4},
        {distance, 17, 0.5, 0.5},
        {revolute, 7, -1, -1},
        {revolute, 19, -30, -30},
        {revolute, 21, 0.4, 0},
        {prismatic, 14, 12, 12},
        {rope, 22, 20, 20 / s},
        {friction, 24, 9, 9},
    };
    for (const Write& w : writes) {
        // Also holds for the row that is ignored: writing a value the joint kind lacks raises no
        // error.
        EXPECT_EQ(Call("physics_joint_set_value", {w.joint, static_cast<double>(w.kind), w.value}).error, "");
        EXPECT_NEAR(Value("physics_joint_get_value", {w.joint, static_cast<double>(w.kind)}), w.readBack, 1e-3)
            << w.joint << " value " << w.kind;
    }
    // A negative friction limit is the library's failed check, raised as an error.
    EXPECT_EQ(Call("physics_joint_set_value", {friction, 23, -1}).error, "b2IsValid(torque) && torque >= 0.0f ");
    // The refused write must leave the 6 from the creation in place; the write of 9 above went to
    // 24, not to this limit.
    EXPECT_NEAR(Value("physics_joint_get_value", {friction, 23}), 6, 1e-6);
    Value("physics_joint_enable_motor", {revolute, 0});
    // The motor was switched on at creation, so a false here can only come from the call above.
    // The cast is valid because the id came from the revolute creator.
    EXPECT_FALSE(static_cast<b2RevoluteJoint*>(CPhysicsJoint::Find(static_cast<int32_t>(revolute))->m_joint)->IsMotorEnabled());
}

TEST_F(PhysicsBuiltinsTest, GearsJoinOnlyRevoluteAndPrismaticJoints)
{
    PlayBoxes();
    const double d1 = Value("physics_joint_distance_create", {100001, 100003, 116, 116, 16, 416, 0});
    const double d2 = Value("physics_joint_distance_create", {100002, 100003, 216, 116, 16, 416, 0});
    // Taken after both distance joints exist, so that the refused gear can be shown to leave no
    // record behind as well as returning -1.
    const int32_t count = PhysicsJoint_Count();
    EXPECT_EQ(Value("physics_joint_gear_create", {100001, 100002, d1, d2, 1}), -1.0);
    EXPECT_EQ(PhysicsJoint_Count(), count);
    // A revolute and a distance joint are refused too: Box2D reads both as gearable joints.
    const double r1 = Value("physics_joint_revolute_create", {100003, 100001, 116, 116, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Value("physics_joint_gear_create", {100001, 100002, r1, d2, 1}), -1.0);
    const double r2 = Value("physics_joint_revolute_create", {100003, 100002, 216, 116, 0, 0, 0, 0, 0, 0, 0});
    const double gear = Value("physics_joint_gear_create", {100001, 100002, r1, r2, 2});
    ASSERT_GT(gear, 0.0);
    // An id that names no joint raises an error, whereas an existing joint of the wrong kind is
    // only answered with -1.
    EXPECT_EQ(Call("physics_joint_gear_create", {100001, 100002, r1, 9999, 1}).error, "A joint does not exist");
    // Spinning one wheel turns the other at the ratio.
    BodyOf(A())->SetAngularVelocity(2.0f);
    // The two distance joints are still attached, but their anchors on the boxes are the pivots of
    // the revolute joints, so they do not hold back the spin.
    Frames(10);
    // A gear keeps speedA + ratio * speedB at zero: with ratio 2, B turns the other way at half of
    // A's speed.
    EXPECT_NEAR(BodyOf(A())->GetAngularVelocity() + 2.0f * BodyOf(B())->GetAngularVelocity(), 0.0, 0.05);
    // Deleting a geared joint takes the gear with it first.
    Value("physics_joint_delete", {r1});
    EXPECT_EQ(CPhysicsJoint::Find(static_cast<int32_t>(gear)), nullptr);
    // A gear keeps pointers to the joints it connects, so stepping after the delete would touch a
    // removed joint if the gear were still in the world.
    Frames(2);
}

TEST_F(PhysicsBuiltinsTest, JointCreatorsNameTheBuiltInWhenAnInstanceHasNoBody)
{
    // The room has a world here, so the error is about the missing body of 100004 and not the
    // message W.
    PlayBoxes();
    EXPECT_EQ(Call("physics_joint_weld_create", {100001, 100004, 0, 0, 0, 0, 0, 0}).error,
              "physics_joint_weld_create: An instance does not have an associated physics representation");
    // -1 is self and -2 other.
    EXPECT_GT(Value("physics_joint_distance_create", {-1, -2, 116, 116, 216, 116, 0}, A(), B()), 0.0);
    // An object index names its first instance.
    EXPECT_GT(Value("physics_joint_distance_create", {kBox, kGround, 116, 116, 16, 416, 0}), 0.0);
}

TEST_F(PhysicsBuiltinsTest, DebugDrawingDrawsTheWorldAndOneInstance)
{
    PlayBoxes();
    // Gives the drawing a joint to visit besides the fixtures. The flags below try nothing, each
    // single bit from 1 to 64, and then all of them together, as 1 + 2 + 4 + 8 + 16 + 32 + 64 =
    // 127.
    Value("physics_joint_revolute_create", {100001, 100002, 166, 116, 0, 0, 0, 0, 0, 0, 0});
    // Without a device the primitives draw nothing; the walk over shapes and joints still runs.
    for (double flags : {0.0, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 127.0}) EXPECT_EQ(Call("physics_world_draw_debug", {flags}).error, "");
    EXPECT_EQ(Call("physics_draw_debug", {}, A()).error, "");
    EXPECT_EQ(Call("physics_draw_debug", {}, Find(100004)).error, "");  // no body: nothing, no error
}

}  // namespace
