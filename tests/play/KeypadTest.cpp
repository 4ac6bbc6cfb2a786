// A keypad: a room seen through a view that shows a quarter of it at twice the size, with two
// on-screen keys placed in GUI coordinates and shown, and a GUI event that leaves back-face
// culling on, as a 3D game's drawing may. The keys are drawn as white squares where the window
// shows the GUI, in the drawing state of their own, whatever the view and the game's states are;
// a touch of one presses its key, and a hidden key is no longer drawn.
#include "play/PlayedGame.h"

namespace {

using namespace demo;

constexpr int kW = 160, kH = 120, kRoomW = 320, kRoomH = 240;
constexpr int kKeyX = 16, kKeyY = 24, kKeySide = 24, kSecondX = 104, kKeyA = 65, kKeyB = 66;
constexpr int kCullClockwise = 1;
constexpr uint32_t kGround = 0x402000, kWhite = 0xFFFFFF;

class Keypad : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Keypad", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        const int32_t create = Code("qvl_Object_obj_pad_Create_0", Script({
            SetGlobal("presses", Num(0)),
            SetGlobal("first", Call("virtual_key_add", {Num(kKeyX), Num(kKeyY), Num(kKeySide), Num(kKeySide), Num(kKeyA)})),
            SetGlobal("second", Call("virtual_key_add", {Num(kSecondX), Num(kKeyY), Num(kKeySide), Num(kKeySide), Num(kKeyB)})),
            Do(Call("virtual_key_show", {Global("first")})),
            Do(Call("virtual_key_show", {Global("second")})),
        }));
        const int32_t step = Code("qvl_Object_obj_pad_Step_0", Script({
            If(Truth(Call("keyboard_check_pressed", {Num(kKeyA)})), SetGlobal("presses", Global("presses") + Num(1))),
        }));
        const int32_t gui = Code("qvl_Object_obj_pad_Draw_64", Script({Do(Call("gpu_set_cullmode", {Num(kCullClockwise)}))}));
        game.Objects({ObjectSpec{.name = "obj_pad", .visible = true, .events = {{0, 0, create}, {3, 0, step}, {8, 64, gui}}}});
        // The view shows the room's middle quarter over the whole window.
        RoomSpec room{.name = "rm_pad", .width = kRoomW, .height = kRoomH, .speed = 60, .colour = kGround, .flags = 1};
        room.views[0] = RoomViewSpec{.visible = true, .viewX = kRoomW / 4, .viewY = kRoomH / 4, .viewWidth = kRoomW / 2, .viewHeight = kRoomH / 2,
                                     .portWidth = kW, .portHeight = kH};
        room.instances = {{.object = 0, .id = 100001}};
        room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001}}};
        game.Rooms({room});
        Start("Keypad");
    }
    // Whether the key's square is drawn white at its window place, with the ground round it.
    ::testing::AssertionResult KeyDrawnAt(int x, int y) const
    {
        for (const auto& [px, py] : {std::pair{x + 1, y + 1}, std::pair{x + kKeySide - 2, y + kKeySide - 2}, std::pair{x + kKeySide / 2, y + kKeySide / 2}})
            if (!PixelNear(At(px, py), Opaque(kWhite))) return ::testing::AssertionFailure() << "no key at (" << px << ", " << py << ")";
        for (const auto& [px, py] : {std::pair{x - 2, y + kKeySide / 2}, std::pair{x + kKeySide + 1, y + kKeySide / 2}, std::pair{x + kKeySide / 2, y + kKeySide + 1}})
            if (!PixelNear(At(px, py), Gml(kGround))) return ::testing::AssertionFailure() << "the key spills to (" << px << ", " << py << ")";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(Keypad, ShownKeysAreDrawnWhereTheWindowShowsTheGuiWhateverTheGameLeftSet)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    ReadFrame();
    EXPECT_TRUE(KeyDrawnAt(kKeyX, kKeyY));
    EXPECT_TRUE(KeyDrawnAt(kSecondX, kKeyY));

    // A touch on the first key presses A once.
    Click(kKeyX + kKeySide / 2, kKeyY + kKeySide / 2);
    EXPECT_EQ(GlobalReal("presses"), 1);

    // Hidden, the second key is no longer drawn; the first stays.
    Builtin("virtual_key_hide", {Real(GlobalReal("second"))});
    Frames(1);
    ReadFrame();
    EXPECT_TRUE(KeyDrawnAt(kKeyX, kKeyY));
    EXPECT_TRUE(PixelNear(At(kSecondX + kKeySide / 2, kKeyY + kKeySide / 2), Gml(kGround)));
    EXPECT_TRUE(NoErrors());
}

}  // namespace
