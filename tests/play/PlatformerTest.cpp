// A platformer played with the arrow keys and the space bar: an animated player falls under
// gravity onto a tile-map floor, walks into a solid wall, jumps over it (with a sound), picks up
// a coin, and reaches the goal, which takes the game to a second room; a persistent score keeper
// draws the score in the GUI layer with the game's font and is carried into that room. The view
// follows the player through the level.
#include "play/PlayedGame.h"

#include <chrono>
#include <cmath>
#include <set>

#include "support/ImageFixtures.h"
#include "support/WaveFixtures.h"

namespace {

using namespace demo;

constexpr int kWindowW = 320, kWindowH = 240, kLevelW = 640;
constexpr int kTile = 16, kFloorTop = 208;
constexpr int kWallX = 160, kWallY = kFloorTop - 32, kCoinX = 240, kCoinY = kFloorTop - 12, kGoalX = 400;
constexpr int kStartX = 32, kStartY = 100, kWalk = 3;
constexpr uint32_t kSky = 0x4080C0, kSecondRoom = 0x202060, kFrame0 = 0xFF0000, kFrame1 = 0xFF8000, kGround = 0x806040;
constexpr uint32_t kWallColour = 0x808080, kGoalColour = 0x00FF00, kCoinColour = 0xFFFF00;
enum { kObjPlayer, kObjWall, kObjCoin, kObjGoal, kObjHud };
enum { kSprPlayer, kSprWall, kSprGoal, kSprCoin };
constexpr int kVkLeft = 37, kVkRight = 39, kVkSpace = 32;
constexpr int kScoreX = 8, kScoreY = 8;

class Platformer : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Platformer", .lastInstanceId = 100100, .windowWidth = kWindowW, .windowHeight = kWindowH,
                     .roomOrder = {0, 1}});
        game.Options({.audioGroups = true});
        // Half a tenth of a second of a tone.
        std::vector<int16_t> tone(2205);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000.0 * std::sin(static_cast<double>(i) * 0.1));
        game.Sounds({{.name = "snd_jump", .fileName = "jump.wav"}});
        game.AudioData({wave::Pcm16(1, 44100, tone)});

        PagePicture page(128);
        page.Fill(0, 0, 16, 16, kFrame0);
        page.Fill(16, 0, 16, 16, kFrame1);
        page.Fill(32, 0, 16, 32, kWallColour);
        page.Fill(48, 0, 16, 16, kGoalColour);
        page.Fill(64, 0, 8, 8, kCoinColour);
        page.Fill(16, 32, 16, 16, kGround);  // tile 1; tile 0 is no tile
        PaintBlockFont(page, 0, 64);
        game.TexturePages({PageEntry(0, 0, 16, 16), PageEntry(16, 0, 16, 16), PageEntry(32, 0, 16, 32), PageEntry(48, 0, 16, 16),
                           PageEntry(64, 0, 8, 8), PageEntry(0, 32, 32, 16), PageEntry(0, 64, kBlockFontWidth, kBlockFontHeight)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_player", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0, 1}},
                      SpriteSpec{.name = "spr_wall", .width = 16, .height = 32, .bboxRight = 15, .bboxBottom = 31, .frames = {2}},
                      SpriteSpec{.name = "spr_goal", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {3}},
                      SpriteSpec{.name = "spr_coin", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7, .frames = {4}}});
        game.Backgrounds({BackgroundSpec{.name = "ts_ground", .pageEntry = 5, .tileWidth = kTile, .tileHeight = kTile, .tileColumns = 2,
                                         .framesPerTile = 1, .tileCount = 2, .tiles = {0, 1}}});
        game.Fonts({FontSpec{.name = "fnt_score", .pageEntry = 6, .glyphs = BlockGlyphs()}});

        const Expr ahead = Self("y") + Num(16) + Self("vspeed") + Num(0.4);
        const int32_t playerCreate = Code("qvl_Object_obj_player_Create_0", Script({
            SetGlobal("ground", Call("layer_tilemap_get_id", {Call("layer_get_id", {Str("Ground")})})),
            SetGlobal("jumps", Num(0)),
            SetGlobal("jump_heard", Num(0)),
            SetSelf("grounded", Num(0)),
        }));
        const int32_t playerStep = Code("qvl_Object_obj_player_Step_0", Script({
            SetSelf("hspeed", (Call("keyboard_check", {Num(kVkRight)}) - Call("keyboard_check", {Num(kVkLeft)})) * Num(kWalk)),
            If(Truth(Call("place_meeting", {Self("x") + Self("hspeed"), Self("y"), Num(kObjWall)})), SetSelf("hspeed", Num(0))),
            // Standing on the floor's tiles, or falling onto them: put on their top.
            SetSelf("grounded", Num(0)),
            If(Self("vspeed") >= Num(0),
               If(Call("tilemap_get_at_pixel", {Global("ground"), Self("x") + Num(8), ahead}) > Num(0),
                  Block({SetSelf("y", Call("floor", {ahead / Num(kTile)}) * Num(kTile) - Num(16)), SetSelf("vspeed", Num(0)),
                         SetSelf("grounded", Num(1))}))),
            If(Self("grounded") == Num(1), SetSelf("gravity", Num(0)), SetSelf("gravity", Num(0.4))),
            If(Self("grounded") == Num(1),
               If(Truth(Call("keyboard_check_pressed", {Num(kVkSpace)})),
                  Block({SetSelf("vspeed", Num(-6)), SetSelf("gravity", Num(0.4)),
                         Do(Call("audio_play_sound", {Num(0), Num(1), Num(0)})),
                         SetGlobal("jumps", Global("jumps") + Num(1)),
                         SetGlobal("jump_heard", Call("audio_is_playing", {Num(0)}))}))),
        }));
        const int32_t coinHit = Code("qvl_Object_obj_coin_Collision_obj_player", Script({
            SetSelf("score", Self("score") + Num(10)),
            Do(Call("instance_destroy")),
        }));
        const int32_t goalHit = Code("qvl_Object_obj_goal_Collision_obj_player", Script({Do(Call("room_goto", {Num(1)}))}));
        const int32_t hudCreate = Code("qvl_Object_obj_hud_Create_0", Script({SetSelf("rooms_entered", Num(0))}));
        const int32_t hudRoomStart = Code("qvl_Object_obj_hud_Other_4", Script({SetSelf("rooms_entered", Self("rooms_entered") + Num(1))}));
        const int32_t hudGui = Code("qvl_Object_obj_hud_Draw_64", Script({
            Do(Call("draw_set_font", {Num(0)})),
            Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
            Do(Call("draw_text", {Num(kScoreX), Num(kScoreY), Str("Score: ") + Call("string", {Self("score")})})),
        }));
        game.Objects({
            ObjectSpec{.name = "obj_player", .sprite = kSprPlayer, .events = {{0, 0, playerCreate}, {3, 0, playerStep}}},
            ObjectSpec{.name = "obj_wall", .sprite = kSprWall, .solid = true},
            ObjectSpec{.name = "obj_coin", .sprite = kSprCoin, .events = {{4, kObjPlayer, coinHit}}},
            ObjectSpec{.name = "obj_goal", .sprite = kSprGoal, .events = {{4, kObjPlayer, goalHit}}},
            ObjectSpec{.name = "obj_hud", .persistent = true, .events = {{0, 0, hudCreate}, {7, 4, hudRoomStart}, {8, 64, hudGui}}},
        });

        RoomSpec level{.name = "rm_level", .width = kLevelW, .height = kWindowH, .speed = 60, .colour = kSky, .flags = 1};
        level.views[0] = RoomViewSpec{.visible = true, .viewWidth = kWindowW, .viewHeight = kWindowH, .portWidth = kWindowW,
                                      .portHeight = kWindowH, .hborder = 120, .vborder = 60, .object = kObjPlayer};
        level.instances = {{.x = kStartX, .y = kStartY, .object = kObjPlayer, .id = 100001},
                           {.x = kWallX, .y = kWallY, .object = kObjWall, .id = 100002},
                           {.x = kCoinX, .y = kCoinY, .object = kObjCoin, .id = 100003},
                           {.x = kGoalX, .y = kFloorTop - 16, .object = kObjGoal, .id = 100004},
                           {.object = kObjHud, .id = 100005}};
        RoomLayerSpec instances{.name = "Instances", .id = 1, .kind = 2, .depth = 0};
        for (const RoomInstanceSpec& i : level.instances) instances.instances.push_back(i.id);
        RoomLayerSpec ground{.name = "Ground", .id = 2, .kind = 4, .depth = 100, .tileset = 0, .width = kLevelW / kTile,
                             .height = kWindowH / kTile};
        for (int ty = 0; ty < ground.height; ++ty)
            for (int tx = 0; tx < ground.width; ++tx) ground.cells.push_back(ty * kTile >= kFloorTop ? 1 : 0);
        level.layers = {instances, ground};
        RoomSpec second{.name = "rm_second", .width = kWindowW, .height = kWindowH, .speed = 60, .colour = kSecondRoom};
        second.layers = {RoomLayerSpec{.name = "Instances", .id = 3, .kind = 2, .depth = 0}};
        game.Rooms({level, second});
        Start("Platformer");
    }

    double PlayerX() { return InstanceReal(100001, "x"); }
    double PlayerY() { return InstanceReal(100001, "y"); }
    double ViewX() { return RealOf(Builtin("camera_get_view_x", {Builtin("view_get_camera", {Real(0)})})); }
    // Holds the key down for the frames.
    void Hold(SDL_Scancode key, int frames)
    {
        Key(key, true);
        Frames(frames);
        Key(key, false);
    }
};

TEST_F(Platformer, ThePlayerFallsOntoTheTilesIsStoppedByTheWallAndJumpsOverItWithASound)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(60);
    // Fallen from the start onto the floor's tiles and held there.
    EXPECT_EQ(PlayerY(), kFloorTop - 16);
    EXPECT_EQ(InstanceReal(100001, "vspeed"), 0);
    EXPECT_EQ(PlayerX(), kStartX);

    // Walking right: the solid wall stops the player short of it.
    Hold(SDL_SCANCODE_RIGHT, 60);
    const double blocked = PlayerX();
    EXPECT_LE(blocked + 16, kWallX);
    EXPECT_GT(blocked + 16 + kWalk, kWallX);
    EXPECT_EQ(PlayerY(), kFloorTop - 16);

    // The animated sprite: at its 30 frames a second in a 60-step room it moves half a frame a
    // step, and the pixel under the player shows the frame the instance is at; both show up.
    std::set<int> shown;
    double previous = InstanceReal(100001, "image_index");
    for (int k = 0; k < 4; ++k) {
        Frames(1);
        ReadFrame();
        const double index = InstanceReal(100001, "image_index");
        EXPECT_EQ(std::fmod(index - previous + 2.0, 2.0), 0.5) << "step " << k;
        previous = index;
        const int frame = static_cast<int>(index) % 2;
        shown.insert(frame);
        const int sx = static_cast<int>(PlayerX() - ViewX()) + 8, sy = static_cast<int>(PlayerY()) + 8;
        EXPECT_TRUE(PixelNear(At(sx, sy), Opaque(frame == 0 ? kFrame0 : kFrame1))) << "frame " << frame << " step " << k;
    }
    EXPECT_EQ(shown.size(), 2u);

    // A jump while holding right: the sound starts, the player rises over the wall and lands
    // beyond it on the floor, where the coin is picked up on the way.
    Key(SDL_SCANCODE_RIGHT, true);
    Key(SDL_SCANCODE_SPACE, true);
    Frames(1);
    Key(SDL_SCANCODE_SPACE, false);
    Frames(1);
    EXPECT_EQ(GlobalReal("jumps"), 1);
    EXPECT_EQ(GlobalReal("jump_heard"), 1) << "the jump's sound was playing right after it started";
    EXPECT_LT(PlayerY(), kFloorTop - 16);
    Frames(40);
    Key(SDL_SCANCODE_RIGHT, false);
    Frames(2);
    EXPECT_GT(PlayerX(), kWallX + 16);
    EXPECT_LT(PlayerX(), kGoalX - 16);
    EXPECT_EQ(PlayerY(), kFloorTop - 16);
    EXPECT_EQ(GlobalReal("jumps"), 1);
    EXPECT_EQ(RealOf(Builtin("instance_number", {Real(kObjCoin)})), 0) << "the coin was met";
    EXPECT_EQ(GlobalReal("score"), 10) << "the coin counted once";

    // The short sound ends on the silent device as its clock runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RealOf(Builtin("audio_is_playing", {Real(0)})) != 0 && std::chrono::steady_clock::now() < deadline) Frames(1);
    EXPECT_EQ(RealOf(Builtin("audio_is_playing", {Real(0)})), 0);
    EXPECT_TRUE(NoErrors());
}

TEST_F(Platformer, TheViewFollowsThePlayerAndTheGuiScoreStaysInTheCorner)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(30);
    EXPECT_EQ(ViewX(), 0);
    // Over the wall and on to the right.
    Key(SDL_SCANCODE_RIGHT, true);
    Frames(40);
    Key(SDL_SCANCODE_SPACE, true);
    Frames(1);
    Key(SDL_SCANCODE_SPACE, false);
    Frames(35);
    Key(SDL_SCANCODE_RIGHT, false);
    Frames(2);
    const double x = PlayerX(), view = ViewX();
    ASSERT_GT(x, kWallX + 16);
    EXPECT_GT(view, 0) << "the camera followed the player";
    EXPECT_LE(x + 16, view + kWindowW - 120 + 16) << "the player is kept inside the view's border";
    ReadFrame();
    const int sx = static_cast<int>(x - view), sy = static_cast<int>(PlayerY());
    const uint32_t frame = static_cast<int>(InstanceReal(100001, "image_index")) % 2 == 0 ? kFrame0 : kFrame1;
    EXPECT_TRUE(PixelNear(At(sx + 8, sy + 8), Opaque(frame)));
    // The wall scrolled with the view; the floor's tiles under everything.
    if (kWallX + 8 - view >= 0) {
        EXPECT_TRUE(PixelNear(At(static_cast<int>(kWallX + 8 - view), kWallY + 16), Opaque(kWallColour)));
    }
    EXPECT_TRUE(PixelNear(At(kWindowW / 2, kFloorTop + 8), Opaque(kGround)));
    EXPECT_TRUE(PixelNear(At(kWindowW / 2, kFloorTop - 64), Gml(kSky)));

    // The score in the GUI layer, in the game's font, at the window's corner whatever the view.
    const std::string text = "Score: 10";
    const int row = kScoreY + kBlockGlyphHeight / 2;
    for (int px = kScoreX - 2; px < kScoreX + BlockTextWidth(text); ++px) {
        const bool lit = BlockTextCovers(text, kScoreX, px);
        EXPECT_TRUE(PixelNear(At(px, row), Gml(lit ? 0xFFFFFF : kSky))) << "column " << px << (lit ? " lit" : " clear");
    }
    EXPECT_TRUE(PixelNear(At(kScoreX + 1, kScoreY + kBlockGlyphHeight + 1), Gml(kSky)));
    EXPECT_TRUE(NoErrors());
}

TEST_F(Platformer, TheGoalTakesTheGameToTheSecondRoomWithTheScoreKeeperCarried)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(30);
    Key(SDL_SCANCODE_RIGHT, true);
    Frames(40);
    Key(SDL_SCANCODE_SPACE, true);
    Frames(1);
    Key(SDL_SCANCODE_SPACE, false);
    int frames = 0;
    while (GlobalReal("room") == 0 && frames++ < 200) Frames(1);
    Key(SDL_SCANCODE_RIGHT, false);
    ASSERT_EQ(GlobalReal("room"), 1) << "the goal was reached";
    Frames(3);
    // Only the persistent keeper came along, the same instance, with the score and its count of
    // rooms entered.
    EXPECT_EQ(RealOf(Builtin("instance_number", {Real(kObjHud)})), 1);
    EXPECT_EQ(RealOf(Builtin("instance_number", {Real(kObjPlayer)})), 0);
    EXPECT_EQ(RealOf(Builtin("instance_exists", {Real(100005)})), 1);
    EXPECT_EQ(InstanceReal(100005, "rooms_entered"), 2);
    EXPECT_EQ(GlobalReal("score"), 10);
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(kWindowW / 2, kWindowH / 2), Gml(kSecondRoom)));
    const std::string text = "Score: 10";
    for (int px = kScoreX; px < kScoreX + BlockTextWidth(text); ++px)
        EXPECT_TRUE(PixelNear(At(px, kScoreY + 2), Gml(BlockTextCovers(text, kScoreX, px) ? 0xFFFFFF : kSecondRoom))) << px;
    EXPECT_TRUE(NoErrors());
}

}  // namespace
