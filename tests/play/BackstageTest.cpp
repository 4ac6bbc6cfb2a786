// Backstage: three actors stand side by side on one layer. The first is sent off (deactivated)
// and the others still show, since its element goes behind theirs; it comes back and shows
// again. Then the layer is struck: every actor on it gets its destroy and clean-up events once
// and the stage is empty. An older room's stretched backdrop covers the whole room.
#include "play/PlayedGame.h"

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 64, kH = 16, kSide = 8;
constexpr uint32_t kActor = 0x00FF00, kBackdrop = 0xFF0000;
// Key codes as the script sees them, the ASCII values of A, D and S. The test itself presses SDL
// scancodes, so the two sets must name the same keys.
constexpr int kKeyA = 65, kKeyD = 68, kKeyS = 83;

class Backstage : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Backstage", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        game.TexturePages({PageEntry(0, 0, kSide, kSide)});
        PagePicture page(16);
        page.Fill(0, 0, kSide, kSide, kActor);
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        // The box edges are inclusive, so an 8-pixel sprite ends at 7.
        game.Sprites({SpriteSpec{.name = "spr_actor", .width = kSide, .height = kSide, .bboxRight = kSide - 1, .bboxBottom = kSide - 1, .frames = {0}}});
        // The stage object listens for the keys: D deactivates instance 100001, A brings it back
        // and S destroys the layer by name. The test drives the scene through these keys, so the
        // changes happen inside the game's own step event.
        const int32_t step = Code("qvl_Object_obj_stage_Step_0", Script({
            If(Truth(Call("keyboard_check_pressed", {Num(kKeyD)})), Do(Call("instance_deactivate_object", {Num(100001)}))),
            If(Truth(Call("keyboard_check_pressed", {Num(kKeyA)})), Do(Call("instance_activate_object", {Num(100001)}))),
            If(Truth(Call("keyboard_check_pressed", {Num(kKeyS)})), Do(Call("layer_destroy", {Str("Actors")}))),
        }));
        // The counters are zeroed when the stage is created, before an actor can be destroyed.
        // Each actor then adds 1 in each of its two events, so a repeated event would show as a
        // total above 3.
        const int32_t create = Code("qvl_Object_obj_stage_Create_0", Script({SetGlobal("destroyed", Num(0)), SetGlobal("cleaned", Num(0))}));
        const int32_t destroyed = Code("qvl_Object_obj_actor_Destroy_0", Script({SetGlobal("destroyed", Global("destroyed") + Num(1))}));
        const int32_t cleaned = Code("qvl_Object_obj_actor_CleanUp_0", Script({SetGlobal("cleaned", Global("cleaned") + Num(1))}));
        // The list order gives the object indices: 0 is the stage and 1 the actor, as used by the
        // room's instances and by instance_number in the test.
        game.Objects({ObjectSpec{.name = "obj_stage", .events = {{0, 0, create}, {3, 0, step}}},
                      ObjectSpec{.name = "obj_actor", .sprite = 0, .events = {{1, 0, destroyed}, {12, 0, cleaned}}}});
        RoomSpec room{.name = "rm_stage", .width = kW, .height = kH, .speed = 60, .colour = 0};
        room.instances = {{.object = 0, .id = 100000}};
        // Actors stand at x = 4, 20 and 36 with ids 100001 to 100003, so the one the script sends
        // off is the leftmost.
        for (int k = 0; k < 3; ++k) room.instances.push_back({.x = 4 + 16 * k, .y = 4, .object = 1, .id = 100001 + k});
        // The stage instance sits on a layer of its own; on "Actors" it would be destroyed
        // together with the layer its script strikes. The ids listed here must match those given
        // to the instances above.
        room.layers = {RoomLayerSpec{.name = "Crew", .id = 1, .kind = 2, .depth = 0, .instances = {100000}},
                       RoomLayerSpec{.name = "Actors", .id = 2, .kind = 2, .depth = 10, .instances = {100001, 100002, 100003}}};
        game.Rooms({room});
        Start("Backstage");
    }
    // Holds the key for one frame, so that the step sees it as pressed, then runs a frame with it
    // released, so that the next press is a new one and the result has been drawn.
    void Press(SDL_Scancode key)
    {
        Key(key, true);
        Frames(1);
        Key(key, false);
        Frames(1);
    }
    // Which of the three actors show, as "1" or "0" each.
    std::string Showing()
    {
        ReadFrame();
        std::string shown;
        // Samples x = 8, 24 and 40 at y = 8, which is inside each 8-pixel actor: the second covers
        // 20 to 27. The leftmost actor gives the first character.
        for (int k = 0; k < 3; ++k) shown += PixelNear(At(8 + 16 * k, 8), Opaque(kActor)) ? '1' : '0';
        return shown;
    }
};

TEST_F(Backstage, AnActorSentOffLeavesTheOthersShowingAndAStruckLayerTakesItsActorsAlong)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    // One frame has to run before there is a picture to read.
    Frames(1);
    EXPECT_EQ(Showing(), "111");
    Press(SDL_SCANCODE_D);
    EXPECT_EQ(Showing(), "011");
    Press(SDL_SCANCODE_A);
    EXPECT_EQ(Showing(), "111");
    Press(SDL_SCANCODE_S);
    EXPECT_EQ(Showing(), "000");
    // Exactly 3 also shows that sending the first actor off and bringing it back raised neither
    // event, and that having been deactivated did not keep it from being destroyed with its layer.
    EXPECT_EQ(GlobalReal("destroyed"), 3);
    EXPECT_EQ(GlobalReal("cleaned"), 3);
    EXPECT_EQ(RealOf(Builtin("instance_number", {Real(1)})), 0);
    EXPECT_TRUE(NoErrors());
}

class Backdrop : public PlayedGame {};

TEST_F(Backdrop, AStretchedBackdropOfAnOlderRoomCoversTheRoom)
{
    // Major version 1 marks the game as an older one, whose room carries its backdrop in a
    // background slot instead of a layer.
    game.Header({.debuggerDisabled = true, .displayName = "Backdrop", .lastInstanceId = 100100, .majorVersion = 1, .windowWidth = kW,
                 .windowHeight = kH, .roomOrder = {0}});
    game.Options({});
    // The picture is only 4 x 2 pixels, so filling the 64 x 16 room takes a scale of 16 across and
    // 8 down.
    game.TexturePages({PageEntry(0, 0, 4, 2)});
    PagePicture page(8);
    page.Fill(0, 0, 4, 2, kBackdrop);
    game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
    game.Backgrounds({BackgroundSpec{.name = "bg_curtain", .pageEntry = 0}});
    game.Objects({});
    RoomSpec room{.name = "rm_hall", .width = kW, .height = kH, .speed = 60, .colour = 0};
    // Tiling is off in both directions, so stretching alone can cover the room.
    room.backgrounds[0] = {.visible = true, .index = 0, .tileHorizontally = false, .tileVertically = false, .stretch = true};
    game.Rooms({room});
    Start("Backdrop");
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    ReadFrame();
    // The four corners and the centre. Drawn at its own size the backdrop would reach only (0, 0)
    // of these, and the other points would show the room's colour 0.
    for (const auto& [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}, {kW / 2, kH / 2}})
        EXPECT_TRUE(PixelNear(At(x, y), Opaque(kBackdrop))) << x << ", " << y << ": " << std::hex << At(x, y);
    EXPECT_TRUE(NoErrors());
}

}  // namespace
