// A scrolled view: the room is larger than the window and its one view looks at its lower right
// part. A probe's draw event paints a mark there and reads the picture back at the mark's room
// position with draw_getpixel and draw_getpixel_ext, which go through the view being drawn: its
// rectangle in the older mode, its camera in layer mode.
#include "play/PlayedGame.h"

namespace {

using namespace demo;

constexpr int kW = 160, kH = 120, kRoomW = 480, kRoomH = 360;
constexpr int kViewX = 200, kViewY = 150;
// The mark: a square of room pixels inside the view, and the room point read back in its middle.
constexpr int kMarkX = 250, kMarkY = 180, kMarkSide = 10;
constexpr uint32_t kBack = 0x402010, kMark = 0x20C0F0;

class ScrolledView : public PlayedGame {
protected:
    void Build(int32_t majorVersion)
    {
        game.Header({.debuggerDisabled = true, .displayName = "Scrolled", .lastInstanceId = 100100, .majorVersion = majorVersion,
                     .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        const float middleX = kMarkX + kMarkSide / 2, middleY = kMarkY + kMarkSide / 2;
        const int32_t draw = Code("qvl_Object_obj_probe_Draw_0", Script({
            Do(Call("draw_set_colour", {Num(kMark)})),
            Do(Call("draw_rectangle", {Num(kMarkX), Num(kMarkY), Num(kMarkX + kMarkSide), Num(kMarkY + kMarkSide), Num(0)})),
            SetGlobal("pixel", Call("draw_getpixel", {Num(middleX), Num(middleY)})),
            SetGlobal("pixel_ext", Call("draw_getpixel_ext", {Num(middleX), Num(middleY)})),
        }));
        game.Objects({ObjectSpec{.name = "obj_probe", .events = {{8, 0, draw}}}});
        RoomSpec room{.name = "rm_scrolled", .width = kRoomW, .height = kRoomH, .speed = 60, .colour = kBack, .flags = 1};
        room.views[0] = RoomViewSpec{.visible = true, .viewX = kViewX, .viewY = kViewY, .viewWidth = kW, .viewHeight = kH,
                                     .portWidth = kW, .portHeight = kH};
        room.instances = {{.object = 0, .id = 100001}};
        if (majorVersion >= 2) room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001}}};
        game.Rooms({room});
        Start("Scrolled");
    }
};

TEST_F(ScrolledView, TheDrawnPixelIsReadBackThroughTheViewBeingDrawn)
{
    for (const int32_t major : {1, 2}) {
        SCOPED_TRACE(major >= 2 ? "through the view's camera" : "through the view rectangle");
        Build(major);
        ASSERT_FALSE(HasFatalFailure());
        // The picture a draw event reads is the one the last frame showed.
        Frames(3);
        ReadFrame();
        ASSERT_TRUE(PixelNear(At(kMarkX - kViewX + kMarkSide / 2, kMarkY - kViewY + kMarkSide / 2), Gml(kMark)))
            << "the mark shows where the view puts it";
        EXPECT_EQ(static_cast<uint32_t>(GlobalReal("pixel")), kMark);
        EXPECT_EQ(static_cast<uint32_t>(GlobalReal("pixel_ext")), Gml(kMark));
        EXPECT_TRUE(NoErrors());
        Stop();
    }
}

}  // namespace
