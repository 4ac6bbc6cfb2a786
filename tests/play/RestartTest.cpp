// A game restarted with game_restart draws with the drawing defaults again: no font of its own,
// both alignments back to the left and the top, the game's default draw colour (from its
// options) at full alpha, whatever the game had set before.
#include "play/PlayedGame.h"

#include <cstdio>

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 120, kH = 80;
constexpr uint32_t kDefaultColour = 0x40A0C0;

class Restart : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Restart", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH,
                     .roomOrder = {0}});
        game.Options({.constants = {{"@@DrawColour", std::to_string(kDefaultColour)}}});
        PagePicture page(64);
        PaintBlockFont(page, 0, 0);
        game.TexturePages({PageEntry(0, 0, kBlockFontWidth, kBlockFontHeight)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Fonts({FontSpec{.name = "fnt_block", .pageEntry = 0, .glyphs = BlockGlyphs()}});
        const int32_t create = Code("qvl_Object_obj_marker_Create_0", Script({SetGlobal("created", Num(1))}));
        game.Objects({ObjectSpec{.name = "obj_marker", .events = {{0, 0, create}}}});
        RoomSpec room{.name = "rm_restart", .width = kW, .height = kH, .speed = 60};
        room.instances = {{.object = 0, .id = 100001}};
        room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001}}};
        game.Rooms({room});
        Start("Restart");
    }
    static std::string Drawing()
    {
        char text[128];
        std::snprintf(text, sizeof text, "font %g, align %g %g, colour %06x, alpha %g", RealOf(Builtin("draw_get_font")),
                      RealOf(Builtin("draw_get_halign")), RealOf(Builtin("draw_get_valign")),
                      static_cast<unsigned>(RealOf(Builtin("draw_get_colour"))), RealOf(Builtin("draw_get_alpha")));
        return text;
    }
};

TEST_F(Restart, GameRestartPutsTheFontAlignmentColourAndAlphaBack)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    Builtin("draw_set_font", {Real(0)});
    Builtin("draw_set_halign", {Real(1)});
    Builtin("draw_set_valign", {Real(2)});
    Builtin("draw_set_colour", {Real(0x0000FF)});
    Builtin("draw_set_alpha", {Real(0.5)});
    // The alpha is kept as a byte: 127 of 255.
    ASSERT_EQ(Drawing(), "font 0, align 1 2, colour 0000ff, alpha 0.498039");
    Builtin("variable_global_set", {Text("created"), Real(0)});
    Builtin("game_restart");
    Frames(2);
    ASSERT_EQ(GlobalReal("created"), 1) << "the game started again";
    EXPECT_EQ(Drawing(), "font -1, align 0 0, colour 40a0c0, alpha 1");
    EXPECT_TRUE(NoErrors());
}

}  // namespace
