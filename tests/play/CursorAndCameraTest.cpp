// The cursor sprite and a camera in perspective. A two-frame cursor sprite follows the mouse and
// shows its frames in turn, one a step, starting again from its first frame when a room starts.
// A camera that looks at the room in perspective from in front of its middle shows a tiled sprite
// once, where the camera sees it, instead of tiling it over the 2D view area, and draws a sprite
// that lies outside the 2D view but within what the camera sees.
#include "play/PlayedGame.h"

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 128, kH = 96;
constexpr uint32_t kBack = 0x202020, kFirst = 0x0000FF, kSecond = 0x00FF00, kTile = 0xFF0000;

class CursorAndCamera : public PlayedGame {
protected:
    void Build(bool perspective)
    {
        game.Header({.debuggerDisabled = true, .displayName = "CursorAndCamera", .lastInstanceId = 100100, .windowWidth = kW,
                     .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        // The cursor's two frames, and a tile whose red quarter stands in its top-left corner.
        PagePicture page(32);
        page.Fill(0, 0, 8, 8, kFirst);
        page.Fill(8, 0, 8, 8, kSecond);
        page.Fill(16, 16, 8, 8, kTile);
        game.TexturePages({PageEntry(0, 0, 8, 8), PageEntry(8, 0, 8, 8), PageEntry(16, 16, 16, 16)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_cursor", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7, .frames = {0, 1}},
                      SpriteSpec{.name = "spr_tile", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {2}}});
        std::vector<std::optional<ObjectSpec>> objects{ObjectSpec{.name = "obj_nothing"}};
        RoomSpec room{.name = "rm_look", .width = kW, .height = kH, .speed = 60, .colour = kBack};
        if (perspective) {
            // 90 degrees of view from half the room's height in front of its middle: the room's
            // plane fills the view.
            const int32_t create = Code("qvl_Object_obj_eye_Create_0", Script({
                SetGlobal("cam", Call("camera_create")),
                Do(Call("camera_set_view_mat", {Global("cam"), Call("matrix_build_lookat", {Num(kW / 2), Num(kH / 2), Num(-kH / 2), Num(kW / 2),
                                                                                            Num(kH / 2), Num(0), Num(0), Num(1), Num(0)})})),
                Do(Call("camera_set_proj_mat",
                        {Global("cam"), Call("matrix_build_projection_perspective_fov", {Num(90), Num(double(kW) / kH), Num(1), Num(10000)})})),
                Do(Call("view_set_camera", {Num(0), Global("cam")})),
            }));
            const int32_t draw = Code("qvl_Object_obj_eye_Draw_0", Script({
                Do(Call("draw_sprite_tiled", {Num(1), Num(0), Num(kW / 2), Num(kH / 2)})),
                Do(Call("draw_sprite", {Num(0), Num(0), Num(kMarkX), Num(kMarkY)})),
            }));
            objects.push_back(ObjectSpec{.name = "obj_eye", .events = {{0, 0, create}, {8, 0, draw}}});
            room.flags = 1;
            room.views[0] = RoomViewSpec{.visible = true, .viewWidth = kW, .viewHeight = kH, .portWidth = kW, .portHeight = kH};
            room.instances = {{.object = 1, .id = 100001}};
            // Twice as far from the camera as the room's plane: what it draws shows at half size.
            room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = kH / 2, .instances = {100001}}};
        }
        game.Objects(objects);
        game.Rooms({room});
        Start("CursorAndCamera");
    }
    int Count(uint32_t rgb) const
    {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) n += PixelNear(At(x, y), Opaque(rgb)) ? 1 : 0;
        return n;
    }
    // The colour the cursor shows in the frame the next step draws.
    uint32_t CursorColour()
    {
        Frames(1);
        ReadFrame();
        return At(kCursorX + 4, kCursorY + 4);
    }
    static constexpr int kCursorX = 40, kCursorY = 30;
    // Left of the room, outside the 2D view, but seen by the camera on the far layer.
    static constexpr int kMarkX = -20, kMarkY = kH / 2 - 4;
};

TEST_F(CursorAndCamera, TheCursorSpriteShowsItsFramesInTurnFromTheFirstAtARoomStart)
{
    Build(false);
    ASSERT_FALSE(HasFatalFailure());
    Builtin("variable_global_set", {Text("cursor_sprite"), Real(0)});
    MouseTo(kCursorX, kCursorY);
    Frames(2);
    const uint32_t a = CursorColour(), b = CursorColour(), c = CursorColour();
    EXPECT_NE(a, b) << "one frame a step";
    EXPECT_EQ(a, c) << "and round again";
    EXPECT_TRUE((a == Opaque(kFirst) && b == Opaque(kSecond)) || (a == Opaque(kSecond) && b == Opaque(kFirst))) << std::hex << a << " " << b;
    Builtin("room_restart");
    Frames(1);
    EXPECT_EQ(CursorColour(), Opaque(kFirst)) << "the room's first step shows the first frame";
    EXPECT_EQ(CursorColour(), Opaque(kSecond));
    EXPECT_TRUE(NoErrors());
}

TEST_F(CursorAndCamera, APerspectiveCameraShowsATiledSpriteOnceAndCullsNothingItSees)
{
    Build(true);
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    ReadFrame();
    const int red = Count(kTile);
    EXPECT_GT(red, 0) << "the sprite is seen";
    EXPECT_LT(red, 4 * 8 * 8) << "once, not over the view";
    EXPECT_TRUE(PixelNear(At(kW / 2 + 2, kH / 2 + 2), Opaque(kTile)) || PixelNear(At(kW / 2 + 2, kH / 2 - 2), Opaque(kTile)))
        << "where the camera looks";
    EXPECT_EQ(Count(kFirst), 4 * 4) << "a sprite the camera sees is drawn, outside the 2D view as it is";
    EXPECT_TRUE(NoErrors());
}

}  // namespace
