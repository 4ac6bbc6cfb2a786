// A cellar drawn by a pipeline of the game's own: two crates ordered by the depths their create
// events give them; a darkness surface cleared dim each frame with a lamp added into it, laid
// over the room by multiplying; then, above the darkness, a panel tinted by the game's shader
// with a uniform set every frame, a triangle of draw primitives, a quad from a vertex buffer,
// rectangles through the alpha test and through a colour write mask, and a spark stream from an
// emitter that the S key turns off.
#include "play/PlayedGame.h"

#include <cmath>

#include "support/ImageFixtures.h"
#include "support/ShaderFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 160, kH = 120;
// Colours as scripts give them (0xBBGGRR).
constexpr uint32_t kBack = 0x808080, kRed = 0x0000FF, kBlue = 0xFF0000, kYellow = 0x00FFFF, kGreen = 0x00FF00, kMagenta = 0xFF00FF;
// Grey has equal channels, so byte order does not matter here. Where the lamp is added to the
// ambient, a channel reaches 0x40 + 0x80 = 0xC0, short of 0xFF, so the sum does not clip and the
// tests can expect exactly kAmbient + kLamp.
constexpr uint32_t kAmbient = 0x404040, kLamp = 0x808080;
// The position constants serve for both x and y, so the crates lie on a diagonal: the back one
// covers 8 to 31, the front one 20 to 43, and they overlap from 20 to 31.
constexpr int kCrateBackX = 8, kCrateFrontX = 20, kCrate = 24;
constexpr int kLampStartX = 20, kLampY = 90, kLampRadius = 12, kLampStep = 2;
constexpr int kPanelX = 100, kPanelY = 8, kSparkX = 60, kSparkY = 20, kSparkLife = 20;
// With these factors the result is source * destination + destination * 0, a plain multiply.
constexpr int kBlendMultiplySource = 9 /* bm_dest_colour */, kBlendZero = 1 /* bm_zero */;
constexpr int kPrTriangleList = 4;
// These values are indexes into the list given to game.Objects, so both must keep the same order.
enum { kObjCrateFront, kObjCrateBack, kObjLamp, kObjPanel };
constexpr int kKeyS = 83;

// The colour drawn with is multiplied by the uniform, so drawing in white shows the tint itself.
const char* const kTintText = "varying vec4 v_vColour;\nuniform vec4 u_tint;\nvoid main() { gl_FragColor = v_vColour * u_tint; }\n";

uint8_t Channel(uint32_t colour, int shift) { return static_cast<uint8_t>(colour >> shift & 0xFF); }
// The pixel of a room colour multiplied by a light colour, as the multiply blend gives it.
uint32_t Lit(uint32_t scene, uint32_t light)
{
    // The channels stay in their byte positions and alpha is opaque. For example, Lit(0x808080,
    // 0x404040) gives 128 * 64 / 255 = 32 for each channel, which is 0xFF202020.
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= static_cast<uint32_t>(std::lround(Channel(scene, shift) * Channel(light, shift) / 255.0)) << shift;
    return out;
}

class Cellar : public PlayedGame {
protected:
    // Puts the whole game together and starts it. The scripts refer to resources by index, so the
    // order of the sprites, shaders, objects and page entries below matters. Values the tests need
    // to read are kept in globals.
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Cellar", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        PagePicture page(64);
        // Page colours are written 0xRRGGBB, the reverse of the script colours above: red is
        // 0xFF0000 here and 0x0000FF in kRed.
        page.Fill(0, 0, kCrate, kCrate, 0xFF0000);   // red
        page.Fill(32, 0, kCrate, kCrate, 0x0000FF);  // blue
        // The order of these entries gives the frame numbers used by the sprites: 0 is the red
        // crate, 1 the blue one.
        game.TexturePages({PageEntry(0, 0, kCrate, kCrate), PageEntry(32, 0, kCrate, kCrate)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_crate_red", .width = kCrate, .height = kCrate, .bboxRight = kCrate - 1, .bboxBottom = kCrate - 1, .frames = {0}},
                      SpriteSpec{.name = "spr_crate_blue", .width = kCrate, .height = kCrate, .bboxRight = kCrate - 1, .bboxBottom = kCrate - 1, .frames = {1}}});
        // The only shader, so its index is 0, the number the panel's scripts pass to
        // shader_get_uniform and shader_set.
        game.Shaders({shaders::Glsl("sh_tint", kTintText)});

        // The crate listed first is created first but drawn last: its depth puts it in front.
        const int32_t frontCreate = Code("qvl_Object_obj_crate_front_Create_0", Script({SetSelf("depth", Num(-10))}));
        // A greater depth is drawn earlier. The full order is back crate 50, front crate -10, lamp
        // -100, panel -200, sparks -300, so the darkness covers the crates but not what the panel
        // and the sparks draw.
        const int32_t backCreate = Code("qvl_Object_obj_crate_back_Create_0", Script({SetSelf("depth", Num(50))}));

        // The surface starts as -1, which names no surface, so the first draw event creates it.
        const int32_t lampCreate = Code("qvl_Object_obj_lamp_Create_0", Script({
            SetSelf("depth", Num(-100)),
            SetGlobal("dark", Num(-1)),
            SetGlobal("lamp_x", Num(kLampStartX)),
        }));
        const int32_t lampStep = Code("qvl_Object_obj_lamp_Step_0", Script({SetGlobal("lamp_x", Global("lamp_x") + Num(kLampStep))}));
        // The order matters: the clear wipes last frame's lamp, the circle is added while the
        // surface is still the target, and only after the target is reset is the surface
        // multiplied over the room. The blend mode goes back to normal twice, the second time so
        // that the panel, drawn next, is not multiplied as well.
        const int32_t lampDraw = Code("qvl_Object_obj_lamp_Draw_0", Script({
            If(Call("surface_exists", {Global("dark")}) == Num(0), SetGlobal("dark", Call("surface_create", {Num(kW), Num(kH)}))),
            Do(Call("surface_set_target", {Global("dark")})),
            Do(Call("draw_clear", {Num(kAmbient)})),
            Do(Call("gpu_set_blendmode", {Num(1)})),  // bm_add
            Do(Call("draw_set_colour", {Num(kLamp)})),
            Do(Call("draw_circle", {Global("lamp_x"), Num(kLampY), Num(kLampRadius), Num(0)})),
            Do(Call("gpu_set_blendmode", {Num(0)})),
            Do(Call("surface_reset_target")),
            Do(Call("gpu_set_blendmode_ext", {Num(kBlendMultiplySource), Num(kBlendZero)})),
            Do(Call("draw_surface", {Global("dark"), Num(0), Num(0)})),
            Do(Call("gpu_set_blendmode", {Num(0)})),
        }));

        // The vertex format declares position, then colour, and the buffer must be filled in that
        // same order. The emitter's region has equal minimum and maximum, and the spark type is
        // given no speed, so the sparks all sit on one point that a test can sample.
        const int32_t panelCreate = Code("qvl_Object_obj_panel_Create_0", Script({
            SetSelf("depth", Num(-200)),
            SetGlobal("steps", Num(0)),
            SetGlobal("u_tint", Call("shader_get_uniform", {Num(0), Str("u_tint")})),
            Do(Call("vertex_format_begin")),
            Do(Call("vertex_format_add_position")),
            Do(Call("vertex_format_add_colour")),
            SetGlobal("format", Call("vertex_format_end")),
            SetGlobal("quad", Call("vertex_create_buffer")),
            Do(Call("vertex_begin", {Global("quad"), Global("format")})),
            [] {
                // The loop runs while the test builds the script, not in the game: it writes out
                // six pairs of calls, one pair for each vertex.
                Stmt corners;
                // Two triangles make up the rectangle from (100, 40) to (130, 60): the first three
                // corners are its upper left half, the last three its lower right half.
                const int xs[6] = {100, 130, 100, 130, 130, 100}, ys[6] = {40, 40, 60, 40, 60, 60};
                for (int k = 0; k < 6; ++k)
                    corners += Do(Call("vertex_position", {Global("quad"), Num(xs[k]), Num(ys[k])})) +
                               Do(Call("vertex_colour", {Global("quad"), Num(kGreen), Num(1)}));
                return corners;
            }(),
            Do(Call("vertex_end", {Global("quad")})),
            SetGlobal("sparks", Call("part_system_create")),
            Do(Call("part_system_depth", {Global("sparks"), Num(-300)})),
            SetGlobal("spark", Call("part_type_create")),
            Do(Call("part_type_shape", {Global("spark"), Num(2)})),  // pt_shape_square
            Do(Call("part_type_size", {Global("spark"), Num(0.25), Num(0.25), Num(0), Num(0)})),
            Do(Call("part_type_colour1", {Global("spark"), Num(kMagenta)})),
            Do(Call("part_type_life", {Global("spark"), Num(kSparkLife), Num(kSparkLife)})),
            SetGlobal("spout", Call("part_emitter_create", {Global("sparks")})),
            Do(Call("part_emitter_region", {Global("sparks"), Global("spout"), Num(kSparkX), Num(kSparkX), Num(kSparkY), Num(kSparkY), Num(0), Num(0)})),
            Do(Call("part_emitter_stream", {Global("sparks"), Global("spout"), Global("spark"), Num(1)})),
        }));
        // A stream of 0 stops new births only. Sparks already alive last out their lives.
        const int32_t panelStep = Code("qvl_Object_obj_panel_Step_0", Script({
            SetGlobal("steps", Global("steps") + Num(1)),
            If(Truth(Call("keyboard_check_pressed", {Num(kKeyS)})),
               Do(Call("part_emitter_stream", {Global("sparks"), Global("spout"), Global("spark"), Num(0)}))),
        }));
        // State set here outlives the event, so the shader, alpha, alpha test and write mask are
        // each put back after use. Otherwise they would carry over into later drawing, including
        // the next frame's darkness. The masked rectangle relies on the white set before the two
        // alpha rectangles.
        const int32_t panelDraw = Code("qvl_Object_obj_panel_Draw_0", Script({
            // The panel's red rises with the steps taken, through the shader's uniform.
            Do(Call("shader_set", {Num(0)})),
            Do(Call("shader_set_uniform_f", {Global("u_tint"), Global("steps") / Num(100), Num(0.5), Num(0), Num(1)})),
            Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
            Do(Call("draw_rectangle", {Num(kPanelX), Num(kPanelY), Num(kPanelX + 15), Num(kPanelY + 15), Num(0)})),
            Do(Call("shader_reset")),
            Do(Call("draw_primitive_begin", {Num(kPrTriangleList)})),
            Do(Call("draw_vertex_colour", {Num(120), Num(8), Num(kYellow), Num(1)})),
            Do(Call("draw_vertex_colour", {Num(150), Num(8), Num(kYellow), Num(1)})),
            Do(Call("draw_vertex_colour", {Num(120), Num(38), Num(kYellow), Num(1)})),
            Do(Call("draw_primitive_end")),
            Do(Call("vertex_submit", {Global("quad"), Num(kPrTriangleList), Num(-1)})),
            // Below the alpha test's reference nothing is drawn; above it the colour blends.
            Do(Call("gpu_set_alphatestenable", {Num(1)})),
            Do(Call("gpu_set_alphatestref", {Num(128)})),
            Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
            Do(Call("draw_set_alpha", {Num(0.3)})),
            Do(Call("draw_rectangle", {Num(60), Num(60), Num(75), Num(75), Num(0)})),
            Do(Call("draw_set_alpha", {Num(0.7)})),
            Do(Call("draw_rectangle", {Num(80), Num(60), Num(95), Num(75), Num(0)})),
            Do(Call("draw_set_alpha", {Num(1)})),
            Do(Call("gpu_set_alphatestenable", {Num(0)})),
            // White through a mask that writes green and alpha only.
            Do(Call("gpu_set_colourwriteenable", {Num(0), Num(1), Num(0), Num(1)})),
            Do(Call("draw_rectangle", {Num(130), Num(80), Num(145), Num(95), Num(0)})),
            Do(Call("gpu_set_colourwriteenable", {Num(1), Num(1), Num(1), Num(1)})),
        }));
        // The list follows the enum's order. The front crate takes sprite 1, the blue one, and the
        // back crate sprite 0, the red one, so the colour at the overlap tells which is on top.
        game.Objects({
            ObjectSpec{.name = "obj_crate_front", .sprite = 1, .events = {{0, 0, frontCreate}}},
            ObjectSpec{.name = "obj_crate_back", .sprite = 0, .events = {{0, 0, backCreate}}},
            ObjectSpec{.name = "obj_lamp", .events = {{0, 0, lampCreate}, {3, 0, lampStep}, {8, 0, lampDraw}}},
            ObjectSpec{.name = "obj_panel", .events = {{0, 0, panelCreate}, {3, 0, panelStep}, {8, 0, panelDraw}}},
        });
        RoomSpec room{.name = "rm_cellar", .width = kW, .height = kH, .speed = 60, .colour = kBack};
        room.instances = {{.x = kCrateFrontX, .y = kCrateFrontX, .object = kObjCrateFront, .id = 100001},
                          {.x = kCrateBackX, .y = kCrateBackX, .object = kObjCrateBack, .id = 100002},
                          {.object = kObjLamp, .id = 100003},
                          {.object = kObjPanel, .id = 100004}};
        RoomLayerSpec layer{.name = "Instances", .id = 1, .kind = 2, .depth = 0};
        // The layer names its instances by id, so it is filled after room.instances and before it
        // is copied into room.layers.
        for (const RoomInstanceSpec& i : room.instances) layer.instances.push_back(i.id);
        room.layers = {layer};
        game.Rooms({room});
        Start("Cellar");
    }
};

TEST_F(Cellar, TheDarknessDimsTheRoomAndTheLampLightsItWhereItMoves)
{
    Build();
    // A fatal assertion inside a helper leaves only that helper, so the test has to ask for itself
    // whether to stop.
    ASSERT_FALSE(HasFatalFailure());
    Frames(10);
    ReadFrame();
    const int lampX = static_cast<int>(GlobalReal("lamp_x"));
    // One step a frame: 20 + 10 * 2 = 40.
    EXPECT_EQ(lampX, kLampStartX + 10 * kLampStep);
    // The crates in the dim, the front one over the back one where they overlap.
    EXPECT_TRUE(PixelNear(At(kCrateBackX + 4, kCrateBackX + 4), Lit(kRed, kAmbient), 3));
    // The point (24, 24) lies in the overlap, so it would be red if the depths were ignored and
    // the creation order decided.
    EXPECT_TRUE(PixelNear(At(kCrateFrontX + 4, kCrateFrontX + 4), Lit(kBlue, kAmbient), 3)) << "the front crate is drawn over the back one";
    EXPECT_TRUE(PixelNear(At(kCrateFrontX + kCrate - 2, kCrateFrontX + kCrate - 2), Lit(kBlue, kAmbient), 3));
    // The lamp's circle adds to the ambient light, where the lamp is this frame.
    EXPECT_TRUE(PixelNear(At(lampX, kLampY), Lit(kBack, kAmbient + kLamp), 3));
    // At x = 24 the lamp shone in its first frames, when its centre was at 22. Without the clear
    // in each frame the light would still be there.
    EXPECT_TRUE(PixelNear(At(lampX - kLampRadius - 4, kLampY), Lit(kBack, kAmbient), 3)) << "where it was is dim again";
    EXPECT_TRUE(PixelNear(At(lampX, kLampY - kLampRadius - 4), Lit(kBack, kAmbient), 3));
    Frames(10);
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(lampX + 10 * kLampStep, kLampY), Lit(kBack, kAmbient + kLamp), 3));
    // The point x = 30 was inside the circle while the lamp stood at 40. With the lamp now at 60
    // the circle begins at 48.
    EXPECT_TRUE(PixelNear(At(lampX - kLampRadius + 2, kLampY), Lit(kBack, kAmbient), 3));
    EXPECT_TRUE(NoErrors());
}

TEST_F(Cellar, ShaderPrimitivesAndGpuStateDrawAboveTheDarkness)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(GlobalReal("u_tint"), 0);
    const uint32_t dim = Lit(kBack, kAmbient);
    for (const int steps : {25, 75}) {
        // Runs just the frames still lacking, 50 of them the second time round, so the uniform is
        // seen to change while the game runs.
        Frames(steps - static_cast<int>(GlobalReal("steps")));
        ASSERT_EQ(GlobalReal("steps"), steps);
        ReadFrame();
        // 25 steps give a red of 64, 75 steps one of 191. The fixed green of 0.5 is 127.5, and the
        // tolerance of 3 takes either rounding.
        const uint32_t red = static_cast<uint32_t>(std::lround(steps / 100.0 * 255));
        EXPECT_TRUE(PixelNear(At(kPanelX + 8, kPanelY + 8), 0xFF000000u | 0x7F00u | red, 3)) << "the uniform set in step " << steps;
    }
    // The long side runs along x + y = 158: this point sums to 136 and lies inside, the next to
    // 184 and lies outside.
    EXPECT_TRUE(PixelNear(At(124, 12), Gml(kYellow))) << "inside the triangle";
    EXPECT_TRUE(PixelNear(At(148, 36), dim)) << "beyond its long side";
    // This point lies on the diagonal shared by the two triangles, so a gap between them would
    // show. The next one is inside the second triangle.
    EXPECT_TRUE(PixelNear(At(115, 50), Gml(kGreen))) << "the vertex buffer's quad";
    EXPECT_TRUE(PixelNear(At(128, 58), Gml(kGreen)));
    EXPECT_TRUE(PixelNear(At(132, 50), dim));
    // The reference is on a scale of 0 to 255: 0.3 is about 77, below 128, while 0.7 is about 179,
    // above it.
    EXPECT_TRUE(PixelNear(At(67, 67), dim)) << "an alpha of 0.3 fails the test";
    // The surface's alpha blends by the same factors: 0.7 * 0.7 + 0.3.
    const uint32_t blended = static_cast<uint32_t>(std::lround(0.7 * 255 + 0.3 * (dim & 0xFF)));
    const uint32_t alpha = static_cast<uint32_t>(std::lround((0.7 * 0.7 + 0.3) * 255));
    // The multiplication copies one grey byte into all three colour channels. Over the dim 0x20
    // the colour is 178.5 + 9.6 = 188 and the alpha 0.79 * 255 = 201, which makes 0xC9BCBCBC.
    EXPECT_TRUE(PixelNear(At(87, 67), alpha << 24 | blended * 0x010101u, 3)) << "an alpha of 0.7 passes it and blends";
    // Red and blue keep the dim 0x20 and green becomes full: 0xFF20FF20.
    EXPECT_TRUE(PixelNear(At(137, 87), (dim & 0xFFFF00FFu) | 0xFF00u)) << "only green is written";
    // And the state is back for the next frame's drawing: the darkness is still the same.
    EXPECT_TRUE(PixelNear(At(150, 110), dim));
    EXPECT_TRUE(NoErrors());
}

TEST_F(Cellar, TheEmitterStreamsSparksUntilTurnedOff)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    const double sparks = GlobalReal("sparks");
    const auto count = [&] { return RealOf(Builtin("part_particles_count", {Real(sparks)})); };
    Frames(5);
    EXPECT_EQ(count(), 5) << "one a step";
    Frames(kSparkLife * 2);
    // After 45 steps 45 sparks have been born, but each lives 20 steps, so births and deaths
    // balance at 20.
    EXPECT_EQ(count(), kSparkLife) << "as many live as are born over a life";
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(kSparkX, kSparkY), Gml(kMagenta), 3)) << "drawn above everything";
    // The key is held for one frame, long enough for the panel's step to see the press and turn
    // the stream off.
    Key(SDL_SCANCODE_S, true);
    Frames(1);
    Key(SDL_SCANCODE_S, false);
    // A full life and two frames to spare, so that even the last spark born has died.
    Frames(kSparkLife + 2);
    EXPECT_EQ(count(), 0);
    ReadFrame();
    // The spark point is clear of both crates and of the lamp's path, so the bare dimmed
    // background shows again.
    EXPECT_TRUE(PixelNear(At(kSparkX, kSparkY), Lit(kBack, kAmbient), 3));
    EXPECT_TRUE(NoErrors());
}

}  // namespace
