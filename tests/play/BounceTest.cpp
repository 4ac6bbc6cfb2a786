// A bounce room: the room runs a physics world with gravity. A ball (a circle fixture from its
// object) falls onto a floor of static boxes, bounces off it, counts the hits in its collision
// event with the floor and comes to rest on it; the space key kicks it up with an impulse. Beside
// it a bob hangs from a static anchor on a distance joint made by a rig at the room's start, and
// swings under the anchor.
#include "play/PlayedGame.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "debug/DebugClient.h"
#include "debug/DebugServices.h"
#include "debug/DebugWire.h"
#include "support/ImageFixtures.h"
#include "value/InstanceServices.h"

namespace {

using namespace demo;

constexpr int kW = 200, kH = 120, kFloorY = 104, kBallX = 40, kBallY = 20;
constexpr int kAnchorX = 120, kAnchorY = 8, kBobX = 152, kBobY = 8, kLength = kBobX - kAnchorX;
constexpr uint32_t kBack = 0x200000, kFloor = 0x808080, kBall = 0xFFFFFF, kBob = 0xFFFF00;
enum { kObjWall, kObjBall, kObjAnchor, kObjBob, kObjRig };
constexpr int kKeySpace = 32, kKeyS = 83;
constexpr int32_t kBallId = 100020, kBobId = 100022;

class Bounce : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Bounce", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        PagePicture page(64);
        page.Fill(0, 0, 16, 16, kFloor);
        page.Fill(16, 0, 16, 16, kBall);
        page.Fill(32, 0, 16, 16, kBob);
        game.TexturePages({PageEntry(0, 0, 16, 16), PageEntry(16, 0, 16, 16), PageEntry(32, 0, 16, 16)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_wall", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}},
                      SpriteSpec{.name = "spr_ball", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {1}},
                      SpriteSpec{.name = "spr_bob", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {2}}});

        const int32_t ballCreate = Code("qvl_Object_obj_ball_Create_0", Script({
            SetGlobal("hits", Num(0)),
            SetGlobal("kicks", Num(0)),
            SetGlobal("saved", Num(0)),
            SetGlobal("refusals", Num(0)),
        }));
        const int32_t ballStep = Code("qvl_Object_obj_ball_Step_0", Script({
            If(Truth(Call("keyboard_check_pressed", {Num(kKeySpace)})),
               Block({Do(Call("physics_apply_impulse", {Self("x") + Num(8), Self("y") + Num(8), Num(0), Num(-20)})),
                      SetGlobal("kicks", Global("kicks") + Num(1))})),
        }));
        const int32_t ballHits = Code("qvl_Object_obj_ball_Collision_obj_wall", Script({
            SetGlobal("hits", Global("hits") + Num(1)),
            SetGlobal("hit_wall", Other("id")),
            SetGlobal("contacts", Self("phy_collision_points")),
            If(Self("phy_collision_points") > Num(0), SetGlobal("contact_y", SelfAt("phy_collision_y", 0))),
        }));
        // S saves the game, which a physics room refuses with a runtime error the game catches.
        const int32_t rigStep = Code("qvl_Object_obj_rig_Step_0",
            If(Call("keyboard_check_pressed", {Num(kKeyS)}) == Num(0), "exit.i\n") +
            "push.i -1\nconv.i.v\npush.i {caught}\nconv.i.v\ncall.i @@try_hook@@ argc=2\npopz.v\n" +
            Do(Call("game_save", {Str("bounce.sav")})) + SetGlobal("saved", Num(1)) +
            "call.i @@try_unhook@@ argc=0\npopz.v\nb done\n"
            "caught: pop.v.v " + GlobalOperand("caught") + "\ncall.i @@try_unhook@@ argc=0\npopz.v\n"
            "call.i @@finish_catch@@ argc=0\npopz.v\n" +
            SetGlobal("caught_message", Member(Global("caught"), "message")) +
            SetGlobal("refusals", Global("refusals") + Num(1)) + "done: exit.i\n");
        const int32_t rigCreate = Code("qvl_Object_obj_rig_Create_0", Script({
            SetGlobal("joint", Call("physics_joint_distance_create",
                                    {Call("instance_find", {Num(kObjAnchor), Num(0)}), Call("instance_find", {Num(kObjBob), Num(0)}),
                                     Num(kAnchorX + 8), Num(kAnchorY + 8), Num(kBobX + 8), Num(kBobY + 8), Num(0)})),
        }));
        const std::vector<std::pair<float, float>> box = BoxPoints(16, 16);
        const std::vector<std::pair<float, float>> circle = {{8, 8}, {8, 8}};
        game.Objects({
            ObjectSpec{.name = "obj_wall", .sprite = 0, .physics = true, .shape = 1, .density = 0, .points = box},
            ObjectSpec{.name = "obj_ball", .sprite = 1, .physics = true, .shape = 0, .density = 1, .restitution = 0.5f, .points = circle,
                       .events = {{0, 0, ballCreate}, {3, 0, ballStep}, {4, kObjWall, ballHits}}},
            ObjectSpec{.name = "obj_anchor", .sprite = 0, .physics = true, .shape = 1, .density = 0, .points = box},
            ObjectSpec{.name = "obj_bob", .sprite = 2, .physics = true, .shape = 0, .density = 1, .points = circle},
            ObjectSpec{.name = "obj_rig", .visible = false, .events = {{0, 0, rigCreate}, {3, 0, rigStep}}},
        });
        RoomSpec room{.name = "rm_bounce", .width = kW, .height = kH, .speed = 60, .colour = kBack, .physics = true,
                      .gravityY = 10.0f, .pixelsToMetres = 0.1f};
        RoomLayerSpec layer{.name = "Instances", .id = 1, .kind = 2, .depth = 0};
        int32_t id = 100001;
        for (int x = 0; x < kW; x += 16, ++id) room.instances.push_back({.x = x, .y = kFloorY, .object = kObjWall, .id = id});
        room.instances.push_back({.x = kBallX, .y = kBallY, .object = kObjBall, .id = kBallId});
        room.instances.push_back({.x = kAnchorX, .y = kAnchorY, .object = kObjAnchor, .id = kBallId + 1});
        room.instances.push_back({.x = kBobX, .y = kBobY, .object = kObjBob, .id = kBobId});
        // The rig last: the bodies it joins exist by then.
        room.instances.push_back({.object = kObjRig, .id = kBobId + 1});
        for (const RoomInstanceSpec& i : room.instances) layer.instances.push_back(i.id);
        room.layers = {layer};
        game.Rooms({room});
        Start("Bounce");
    }
    static double BallY() { return InstanceReal(kBallId, "y"); }
};

TEST_F(Bounce, TheBallFallsBouncesOffTheFloorAndComesToRestOnIt)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    // It falls faster and faster, then meets the floor and goes up again.
    std::vector<double> ys{BallY()};
    double lowest = 0, highestAfter = 1e9;
    int firstHit = -1;
    for (int frame = 1; frame <= 120; ++frame) {
        Frames(1);
        ys.push_back(BallY());
        if (firstHit < 0 && GlobalReal("hits") > 0) firstHit = frame;
        lowest = std::max(lowest, ys.back());
        if (firstHit > 0) highestAfter = std::min(highestAfter, ys.back());
    }
    ASSERT_GT(firstHit, 0) << "the collision event with the floor ran";
    EXPECT_GT(ys[10] - ys[5], ys[5] - ys[0]) << "gravity speeds the fall";
    EXPECT_NEAR(InstanceReal(kBallId, "x"), kBallX, 0.5) << "a straight fall";
    EXPECT_LE(lowest, kFloorY - 16 + 1) << "the ball never sinks into the floor";
    EXPECT_LT(highestAfter, kFloorY - 16 - 8) << "it bounced up off the floor";
    EXPECT_GT(highestAfter, kBallY) << "a bounce loses height";
    const double wall = GlobalReal("hit_wall");
    EXPECT_GE(wall, 100001);
    EXPECT_LT(wall, kBallId) << "other in the collision event is a floor box";
    EXPECT_GE(GlobalReal("contacts"), 1);
    EXPECT_NEAR(GlobalReal("contact_y"), kFloorY, 1.0) << "the contact lies on the floor's top, in room pixels";

    // Some seconds on, it lies still on the floor, drawn there.
    Frames(240);
    EXPECT_NEAR(BallY(), kFloorY - 16, 1.0);
    EXPECT_NEAR(InstanceReal(kBallId, "phy_speed_y"), 0, 0.05);
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(kBallX + 8, kFloorY - 3), Opaque(kBall)));
    EXPECT_TRUE(PixelNear(At(kBallX + 8, kFloorY + 3), Opaque(kFloor)));
    EXPECT_TRUE(PixelNear(At(kBallX + 8, kFloorY - 20), Gml(kBack)));

    // The space key kicks it up; it comes down on the floor again.
    const double hits = GlobalReal("hits");
    Key(SDL_SCANCODE_SPACE, true);
    Frames(1);
    Key(SDL_SCANCODE_SPACE, false);
    double top = 1e9;
    for (int frame = 0; frame < 60; ++frame) {
        Frames(1);
        top = std::min(top, BallY());
    }
    EXPECT_EQ(GlobalReal("kicks"), 1);
    EXPECT_LT(top, kFloorY - 16 - 20) << "the impulse lifted the ball";
    Frames(300);
    EXPECT_GT(GlobalReal("hits"), hits) << "it landed again";
    EXPECT_NEAR(BallY(), kFloorY - 16, 1.0);
    EXPECT_TRUE(NoErrors());
}

TEST_F(Bounce, TheBobSwingsUnderItsAnchorAtTheJointsLength)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(GlobalReal("joint"), 0);
    double leftmost = kBobX, lowest = kBobY;
    for (int frame = 0; frame < 90; ++frame) {
        Frames(1);
        const double x = InstanceReal(kBobId, "x"), y = InstanceReal(kBobId, "y");
        ASSERT_NEAR(std::hypot(x - kAnchorX, y - kAnchorY), kLength, 1.5) << "at frame " << frame;
        leftmost = std::min(leftmost, x);
        lowest = std::max(lowest, y);
    }
    EXPECT_NEAR(lowest, kAnchorY + kLength, 1.5) << "it passed under the anchor";
    EXPECT_LT(leftmost, kAnchorX) << "and swung out beyond it";
    // The anchor stays where it is, and the bob is drawn where the joint holds it.
    EXPECT_EQ(InstanceReal(kBallId + 1, "x"), kAnchorX);
    const int bx = static_cast<int>(std::lround(InstanceReal(kBobId, "x"))), by = static_cast<int>(std::lround(InstanceReal(kBobId, "y")));
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(bx + 8, by + 8), Opaque(kBob)));
    EXPECT_TRUE(PixelNear(At(kAnchorX + 8, kAnchorY + 8), Opaque(kFloor)));

    // The bob destroyed takes its joint with it: deleting the joint then finds nothing to do,
    // and the world goes on without either.
    Builtin("instance_destroy", {Real(kBobId)});
    Frames(2);
    Builtin("physics_joint_delete", {Real(GlobalReal("joint"))});
    Frames(2);
    EXPECT_EQ(RealOf(Builtin("instance_number", {Real(kObjBob)})), 0);
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(bx + 8, by + 8), Gml(kBack)));
    EXPECT_TRUE(NoErrors());
}

TEST_F(Bounce, SavingIsRefusedInAPhysicsRoomAndTheGameGoesOn)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(5);
    for (int press = 0; press < 3; ++press) {
        Key(SDL_SCANCODE_S, true);
        Frames(1);
        Key(SDL_SCANCODE_S, false);
        Frames(1);
    }
    EXPECT_EQ(GlobalReal("refusals"), 3);
    EXPECT_EQ(GlobalReal("saved"), 0);
    const std::string caught = TextOf(Builtin("variable_global_get", {Text("caught_message")}));
    EXPECT_NE(caught.find("game_save unavailable for rooms using physics"), std::string::npos) << caught;
    EXPECT_FALSE(std::filesystem::exists(saveArea + "bounce.sav"));
    // The refused saves kept no buffer of theirs: the first buffer made now takes the first id.
    EXPECT_EQ(RealOf(Builtin("buffer_create", {Real(16), Real(0), Real(1)})), 0);
    // And the world goes on: the ball is still falling towards the floor.
    const double y = BallY();
    Frames(5);
    EXPECT_GT(BallY(), y);
}

TEST_F(Bounce, TheDebuggerDescribesTheBodiesOfTheInstances)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(10);
    const auto bodyOf = [](int32_t id) {
        DebugWriter out;
        g_DebugServices.writeInstanceRecord(&out, Instance_FindById(id));
        AnswerReader r(std::vector<uint8_t>(out.Data(), out.Data() + out.Size()));
        const SentBody b = ReadSentBody(r);
        EXPECT_TRUE(r.Ok());
        return b;
    };
    ASSERT_NE(g_DebugServices.writeInstanceRecord, nullptr);
    const SentBody ball = bodyOf(kBallId);
    EXPECT_EQ(ball.active, 1u);
    EXPECT_EQ(ball.dynamic, 1u);
    EXPECT_EQ(ball.kinematic, 0u);
    EXPECT_GT(ball.mass, 0.0f);
    EXPECT_GT(ball.inertia, 0.0f);
    EXPECT_GT(ball.velocityY, 0.0f) << "falling";
    EXPECT_NEAR(ball.positionX, InstanceReal(kBallId, "phy_position_x"), 0.01);
    EXPECT_NEAR(ball.positionY, InstanceReal(kBallId, "phy_position_y"), 0.01);
    // A floor box is a static body: no mass, not dynamic.
    const SentBody floor = bodyOf(100001);
    EXPECT_EQ(floor.active, 1u);
    EXPECT_EQ(floor.dynamic, 0u);
    EXPECT_EQ(floor.mass, 0.0f);
    // The rig has no body: every value is 0.
    const SentBody rig = bodyOf(kBobId + 1);
    EXPECT_EQ(rig.active, 0u);
    EXPECT_EQ(rig.mass, 0.0f);
    EXPECT_EQ(rig.positionX, 0.0f);
}

}  // namespace
