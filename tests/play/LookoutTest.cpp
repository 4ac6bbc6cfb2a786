// A lookout: the room's first view shows its left part (in layer mode through the camera the room
// start makes for it, in the older mode through its rectangle), and a walker crosses from inside
// that part to beyond it. Its boundary-view event fires while its box crosses the view's edge,
// and its outside-view event only once it has left, on every step from then on.
#include "play/PlayedGame.h"

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 160, kH = 64, kRoomW = 320, kViewW = 80, kSide = 16, kStartX = 8, kSpeed = 8;

class Lookout : public PlayedGame {
protected:
    void Build(int32_t majorVersion)
    {
        game.Header({.debuggerDisabled = true, .displayName = "Lookout", .lastInstanceId = 100100, .majorVersion = majorVersion,
                     .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        game.TexturePages({PageEntry(0, 0, kSide, kSide)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(kSide, kSide, std::vector<uint8_t>(kSide * kSide * 4, 0xFF))}});
        game.Sprites({SpriteSpec{.name = "spr_walker", .width = kSide, .height = kSide, .bboxRight = kSide - 1, .bboxBottom = kSide - 1, .frames = {0}}});
        const int32_t create = Code("qvl_Object_obj_walker_Create_0", Script({
            SetSelf("hspeed", Num(kSpeed)),
            SetGlobal("outside", Num(0)),
            SetGlobal("boundary", Num(0)),
        }));
        const int32_t outside = Code("qvl_Object_obj_walker_Other_40", Script({SetGlobal("outside", Global("outside") + Num(1))}));
        const int32_t boundary = Code("qvl_Object_obj_walker_Other_50", Script({SetGlobal("boundary", Global("boundary") + Num(1))}));
        game.Objects({ObjectSpec{.name = "obj_walker", .sprite = 0, .events = {{0, 0, create}, {7, 40, outside}, {7, 50, boundary}}}});
        RoomSpec room{.name = "rm_lookout", .width = kRoomW, .height = kH, .speed = 60, .flags = 1};
        room.views[0] = RoomViewSpec{.visible = true, .viewWidth = kViewW, .viewHeight = kH, .portWidth = kW, .portHeight = kH};
        room.instances = {{.x = kStartX, .y = 24, .object = 0, .id = 100001}};
        if (majorVersion >= 2) room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001}}};
        game.Rooms({room});
        Start("Lookout");
    }
    static double X() { return InstanceReal(100001, "x"); }
};

TEST_F(Lookout, TheViewTellsWhenTheWalkerCrossesItsEdgeAndWhenItHasLeft)
{
    for (const int32_t major : {2, 1}) {
        SCOPED_TRACE(major >= 2 ? "the view's camera" : "the view's rectangle");
        Build(major);
        ASSERT_FALSE(HasFatalFailure());
        if (major >= 2) {
            ASSERT_GE(RealOf(Builtin("view_get_camera", {Real(0)})), 0) << "the room start made the view's camera";
        }
        // Well inside the view: neither event.
        while (X() + kSide < kViewW - kSpeed) Frames(1);
        EXPECT_EQ(GlobalReal("outside"), 0);
        EXPECT_EQ(GlobalReal("boundary"), 0);
        // Its box across the view's right edge.
        while (X() < kViewW - kSide / 2) Frames(1);
        EXPECT_GT(GlobalReal("boundary"), 0);
        EXPECT_EQ(GlobalReal("outside"), 0);
        // Beyond the view: outside on every step, and no more boundary.
        while (X() <= kViewW + kSpeed) Frames(1);
        const double crossings = GlobalReal("boundary"), outside = GlobalReal("outside");
        EXPECT_GT(outside, 0);
        Frames(3);
        EXPECT_EQ(GlobalReal("outside"), outside + 3);
        EXPECT_EQ(GlobalReal("boundary"), crossings);
        EXPECT_TRUE(NoErrors());
        Stop();
    }
}

}  // namespace
