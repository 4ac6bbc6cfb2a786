// A drift: two rocks fly out of a small room, one over its right edge and one over its top, and
// come back in over the opposite edge through move_wrap; a hopper that the space key sends to a
// random place with move_random lands on the 16-pixel grid, inside the room and never on the
// solid wall in the room's lower left quarter.
#include "play/PlayedGame.h"

#include <cmath>

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 160, kH = 96, kSide = 16, kWallW = 80, kWallY = 48;
constexpr int kRockAX = 136, kRockAY = 16, kRockASpeed = 6;
constexpr int kRockBX = 100, kRockBY = 20, kRockBSpeed = -5;
constexpr int kHopperX = 124, kHopperY = 4, kKeySpace = 32;
constexpr int32_t kRockAId = 100002, kRockBId = 100003, kHopperId = 100004;
constexpr uint32_t kSpace = 0x100000, kRock = 0xC0C0C0, kHopper = 0x00FF00, kWall = 0x804000;
enum { kObjWall, kObjAcross, kObjUp, kObjHopper };

class Drift : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Drift", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        PagePicture page(64);
        page.Fill(0, 0, kSide, kSide, kWall);
        page.Fill(16, 0, kSide, kSide, kRock);
        page.Fill(32, 0, kSide, kSide, kHopper);
        game.TexturePages({PageEntry(0, 0, kSide, kSide), PageEntry(16, 0, kSide, kSide), PageEntry(32, 0, kSide, kSide)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        const auto sprite = [](const char* name, int32_t frame) {
            return SpriteSpec{.name = name, .width = kSide, .height = kSide, .bboxRight = kSide - 1, .bboxBottom = kSide - 1, .frames = {frame}};
        };
        game.Sprites({sprite("spr_wall", 0), sprite("spr_rock", 1), sprite("spr_hopper", 2)});

        // Each rock wraps over the edges of its own direction only, without a margin.
        const int32_t wrapAcross = Code("qvl_Object_obj_across_Step_2", Script({Do(Call("move_wrap", {Num(1), Num(0), Num(0)}))}));
        const int32_t wrapUp = Code("qvl_Object_obj_up_Step_2", Script({Do(Call("move_wrap", {Num(0), Num(1), Num(0)}))}));
        const int32_t hop = Code("qvl_Object_obj_hopper_Step_0", Script({
            If(Truth(Call("keyboard_check_pressed", {Num(kKeySpace)})),
               Block({Do(Call("move_random", {Num(kSide), Num(kSide)})), SetGlobal("hops", Global("hops") + Num(1))})),
        }));
        const int32_t hopperCreate = Code("qvl_Object_obj_hopper_Create_0", Script({SetGlobal("hops", Num(0))}));
        game.Objects({
            ObjectSpec{.name = "obj_wall", .sprite = 0, .solid = true},
            ObjectSpec{.name = "obj_across", .sprite = 1, .events = {{3, 2, wrapAcross}}},
            ObjectSpec{.name = "obj_up", .sprite = 1, .events = {{3, 2, wrapUp}}},
            ObjectSpec{.name = "obj_hopper", .sprite = 2, .events = {{0, 0, hopperCreate}, {3, 0, hop}}},
        });
        RoomSpec room{.name = "rm_drift", .width = kW, .height = kH, .speed = 60, .colour = kSpace};
        room.instances = {
            {.y = kWallY, .object = kObjWall, .id = 100001, .xscale = kWallW / kSide, .yscale = (kH - kWallY) / kSide},
            {.x = kRockAX, .y = kRockAY, .object = kObjAcross, .id = kRockAId},
            {.x = kRockBX, .y = kRockBY, .object = kObjUp, .id = kRockBId},
            {.x = kHopperX, .y = kHopperY, .object = kObjHopper, .id = kHopperId},
        };
        RoomLayerSpec layer{.name = "Instances", .id = 1, .kind = 2, .depth = 0};
        for (const RoomInstanceSpec& i : room.instances) layer.instances.push_back(i.id);
        room.layers = {layer};
        game.Rooms({room});
        Start("Drift");
    }
};

TEST_F(Drift, RocksLeavingTheRoomComeBackInOverTheOppositeEdge)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Builtin("variable_instance_set", {Real(kRockAId), Text("hspeed"), Real(kRockASpeed)});
    Builtin("variable_instance_set", {Real(kRockBId), Text("vspeed"), Real(kRockBSpeed)});
    // Five steps: rock A goes past x = 160 at its fifth step (136 + 30) and comes in at 6; rock
    // B goes past y = 0 at its fifth too (20 - 25) and comes in at 91.
    Frames(5);
    EXPECT_EQ(InstanceReal(kRockAId, "x"), kRockAX + 5 * kRockASpeed - kW);
    EXPECT_EQ(InstanceReal(kRockAId, "y"), kRockAY) << "a horizontal wrap leaves y alone";
    EXPECT_EQ(InstanceReal(kRockBId, "y"), kRockBY + 5 * kRockBSpeed + kH);
    EXPECT_EQ(InstanceReal(kRockBId, "x"), kRockBX);
    // Drawn where they came back: rock A at the left edge, rock B at the bottom.
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(kRockAX + 5 * kRockASpeed - kW + 8, kRockAY + 8), Opaque(kRock)));
    EXPECT_TRUE(PixelNear(At(kRockBX + 8, kH - 2), Opaque(kRock)));
    EXPECT_TRUE(PixelNear(At(kRockBX + 8, 8), Gml(kSpace))) << "nothing left at the top";
    EXPECT_TRUE(NoErrors());
}

TEST_F(Drift, TheHopperLandsOnTheGridInsideTheRoomAndOffTheWall)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(1);
    for (int hop = 1; hop <= 8; ++hop) {
        SCOPED_TRACE("hop " + std::to_string(hop));
        Key(SDL_SCANCODE_SPACE, true);
        Frames(1);
        Key(SDL_SCANCODE_SPACE, false);
        Frames(1);
        ASSERT_EQ(GlobalReal("hops"), hop);
        const double x = InstanceReal(kHopperId, "x"), y = InstanceReal(kHopperId, "y");
        EXPECT_EQ(std::fmod(x, kSide), 0.0) << x;
        EXPECT_EQ(std::fmod(y, kSide), 0.0) << y;
        // Its whole box inside the room, and off the solid wall.
        EXPECT_GE(x, 0);
        EXPECT_LE(x, kW - kSide);
        EXPECT_GE(y, 0);
        EXPECT_LE(y, kH - kSide);
        EXPECT_FALSE(x < kWallW && y + kSide > kWallY) << x << ", " << y;
        ReadFrame();
        EXPECT_TRUE(PixelNear(At(static_cast<int>(x) + 8, static_cast<int>(y) + 8), Opaque(kHopper)));
    }
    EXPECT_TRUE(NoErrors());
}

}  // namespace
