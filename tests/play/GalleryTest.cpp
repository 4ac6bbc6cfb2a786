// A gallery: an instance shows a vector sprite at its default transform, drawn as the room draws
// any plain instance. The sprite's frame holds two squares whose fills lie on the game's texture
// page: a picture (a bitmap item naming a frame entry) and a pre-rendered gradient ramp (a
// gradient naming another entry), so each square shows the page's colours where its fill maps.
// Under a script shader a solid square is drawn textured from the page as well, so the shader's
// base texture is the sprite's page.
#include "play/PlayedGame.h"

#include "support/ImageFixtures.h"
#include "support/ShaderFixtures.h"
#include "support/VectorData.h"

namespace {

using namespace demo;

constexpr int kW = 64, kH = 32, kX = 8, kY = 8, kShadedX = 48;
constexpr float kPixel = 20.0f;  // twips
constexpr uint32_t kRed = 0xFF0000, kYellow = 0xFFFF00, kGreen = 0x00FF00, kBlue = 0x0000FF;

class Gallery : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Gallery", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        // The picture: 8 x 8, red on its left half and yellow on its right; the ramp: a 16 x 1
        // strip, green on its first half and blue on its second.
        PagePicture page(64);
        page.Fill(0, 0, 4, 8, kRed);
        page.Fill(4, 0, 4, 8, kYellow);
        page.Fill(0, 16, 8, 1, kGreen);
        page.Fill(8, 16, 8, 1, kBlue);
        game.TexturePages({PageEntry(0, 0, 8, 8), PageEntry(0, 16, 16, 1)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});

        using namespace vectordata;
        // The picture fill maps twips to the picture's pixels; the gradient maps the 16-pixel
        // square onto the ramp's -16384..16384.
        Fill picture{.type = 3, .bitmapFill = 1, .bitmapId = 7};
        picture.matrix[0] = picture.matrix[4] = 1.0f / kPixel;
        Fill gradient{.type = 2, .gradientKind = 0, .entry = 1};
        gradient.matrix[0] = 32768.0f / (16 * kPixel);
        gradient.matrix[2] = -16384.0f;
        Shape framed{.id = 1, .fills = {picture}, .parts = {Square(0, 0, 8 * kPixel)}};
        Shape shaded{.id = 2, .fills = {gradient}, .parts = {Square(0, 0, 16 * kPixel)}};
        Object left{.shapeId = 1, .shapeIndex = 1};
        Object right{.shapeId = 2, .shapeIndex = 2};
        right.matrix[2] = 16 * kPixel;
        const std::vector<uint8_t> data =
            vectordata::Build({framed, shaded}, {vectordata::Frame{{left, right}}}, 32 * kPixel, 16 * kPixel, 8, {Bitmap{.id = 7, .width = 8, .height = 8, .entry = 0}});
        const std::vector<uint8_t> plain = vectordata::Build({Shape{.id = 1, .fills = {Fill{.colour = 0xFF00FF00u}}, .parts = {Square(0, 0, 8 * kPixel)}}},
                                                             {vectordata::Frame{{Object{}}}}, 8 * kPixel, 8 * kPixel);
        game.Sprites({SpriteSpec{.name = "spr_gallery", .width = 32, .height = 16, .bboxRight = 31, .bboxBottom = 15, .version = 2, .kind = 1,
                                 .frames = {0, 1}, .vectorFormat = 8, .vectorData = data},
                      SpriteSpec{.name = "spr_plain", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7, .version = 2, .kind = 1,
                                 .frames = {0}, .vectorFormat = 8, .vectorData = plain}});
        // The shader shows its base texture's pixel (2, 2) of the 64 x 64 page: the picture's red.
        game.Shaders({shaders::Glsl("sh_base", "uniform sampler2D qv_BaseTexture;\n"
                                               "void main() { gl_FragColor = texture2D(qv_BaseTexture, vec2(2.5 / 64.0, 2.5 / 64.0)); }\n")});
        const int32_t drawShaded = Code("qvl_Object_obj_shaded_Draw_0", Script({
            Do(Call("shader_set", {Num(0)})),
            Do(Call("draw_sprite", {Num(1), Num(0), Self("x"), Self("y")})),
            Do(Call("shader_reset", {})),
        }));
        game.Objects({ObjectSpec{.name = "obj_exhibit", .sprite = 0}, ObjectSpec{.name = "obj_shaded", .events = {{8, 0, drawShaded}}}});
        RoomSpec room{.name = "rm_gallery", .width = kW, .height = kH, .speed = 60, .colour = 0};
        room.instances = {{.x = kX, .y = kY, .object = 0, .id = 100001}, {.x = kShadedX, .y = kY, .object = 1, .id = 100002}};
        room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002}}};
        game.Rooms({room});
        Start("Gallery");
    }
};

TEST_F(Gallery, VectorSpritesShowTheirPagesColoursAtTheDefaultTransformAndUnderAShader)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    ReadFrame();
    struct Spot {
        const char* what;
        int x, y;
        uint32_t rgb;
    } spots[] = {
        {"the picture's red half", kX + 1, kY + 4, kRed},
        {"the picture's yellow half", kX + 6, kY + 4, kYellow},
        {"the ramp's green start", kX + 18, kY + 8, kGreen},
        {"the ramp's blue end", kX + 29, kY + 8, kBlue},
        {"nothing left of the sprite", kX - 3, kY + 4, 0x000000},
        {"nothing below the picture", kX + 2, kY + 12, 0x000000},
        {"the shaded square: the page's red, not its own green", kShadedX + 4, kY + 4, kRed},
    };
    for (const Spot& s : spots) EXPECT_TRUE(PixelNear(At(s.x, s.y), Opaque(s.rgb))) << s.what << ": " << std::hex << At(s.x, s.y);
    EXPECT_TRUE(NoErrors());
}

}  // namespace
