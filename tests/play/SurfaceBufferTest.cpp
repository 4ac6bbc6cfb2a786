// A played game moves a surface's pixels into a buffer and back (buffer_get_surface,
// buffer_set_surface): the buffers reach the graphics layer's surfaces.
#include "play/PlayedGame.h"

#include "support/ThrownValue.h"
#include "vm/KXQVLException.h"

namespace {

class SurfaceBuffer : public PlayedGame {
protected:
    void SetUp() override
    {
        PlayedGame::SetUp();
        game.Header({.debuggerDisabled = true, .displayName = "SurfaceBuffer", .windowWidth = 32, .windowHeight = 32, .roomOrder = {0}});
        game.Options({});
        game.Rooms({RoomSpec{.name = "rm", .width = 32, .height = 32, .speed = 60}});
        Start("SurfaceBuffer");
    }
    static RValue Call(const char* name, std::vector<double> args)
    {
        std::vector<RValue> values;
        for (double a : args) values.push_back(Real(a));
        return Builtin(name, values);
    }
    static double Number(const char* name, std::vector<double> args) { return RealOf(Call(name, std::move(args))); }
    // A built-in whose result is of no interest.
    static void Run(const char* name, std::vector<double> args)
    {
        RValue ignored = Call(name, std::move(args));
        RValue_Release(&ignored);
    }
};

}  // namespace

TEST_F(SurfaceBuffer, PixelsGoIntoABufferAndBackIntoASurface)
{
    constexpr int kW = 4, kH = 2;
    constexpr double kFixed = 0, kU32 = 5;
    // A surface cleared to red (0xBBGGRR 0x0000FF), read into a buffer: each pixel one word,
    // rows top first, after the offset.
    const double first = Number("surface_create", {kW, kH});
    ASSERT_GE(first, 0);
    Run("surface_set_target", {first});
    Run("draw_clear_alpha", {0x0000FF, 1});
    Run("surface_reset_target", {});
    const double read = Number("buffer_create", {8 + kW * kH * 4, kFixed, 1});
    Run("buffer_get_surface", {read, first, 8});
    EXPECT_TRUE(NoErrors());
    for (int i = 0; i < kW * kH; ++i) EXPECT_EQ(static_cast<uint32_t>(Number("buffer_peek", {read, 8.0 + 4 * i, kU32})), 0xFF0000FFu) << i;

    // Words of four colours written into a second surface come back from it, through a pixel
    // read and through a buffer again.
    const uint32_t words[kW * kH] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF, 0xFF000000, 0xFF808080, 0xFF0000FF, 0xFF00FF00};
    const double written = Number("buffer_create", {kW * kH * 4 + 2, kFixed, 1});
    for (int i = 0; i < kW * kH; ++i) Run("buffer_poke", {written, 2.0 + 4 * i, kU32, static_cast<double>(words[i])});
    const double second = Number("surface_create", {kW, kH});
    Run("buffer_set_surface", {written, second, 2});
    EXPECT_TRUE(NoErrors());
    EXPECT_EQ(static_cast<uint32_t>(Number("surface_getpixel", {second, 1, 0})), 0x00FF00u);
    EXPECT_EQ(static_cast<uint32_t>(Number("surface_getpixel", {second, 2, 0})), 0xFF0000u);
    EXPECT_EQ(static_cast<uint32_t>(Number("surface_getpixel", {second, 1, 1})), 0x808080u);
    const double again = Number("buffer_create", {kW * kH * 4, kFixed, 1});
    Run("buffer_get_surface", {again, second, 0});
    for (int i = 0; i < kW * kH; ++i) EXPECT_EQ(static_cast<uint32_t>(Number("buffer_peek", {again, 4.0 * i, kU32})), words[i]) << i;
    EXPECT_TRUE(NoErrors());
}

TEST_F(SurfaceBuffer, ASurfaceThatDoesNotExistIsAnError)
{
    const double buffer = Number("buffer_create", {16, 0, 1});
    // Outside running code the error ends the call with the script exception.
    std::string raised;
    try {
        Run("buffer_get_surface", {buffer, 99, 0});
    } catch (KXQVLException& e) {
        const RValue* message = KXQVLException_Property(&e.value, "message");
        if (message != nullptr && message->Kind() == VALUE_STRING) raised = RValue_GetStringPtr(message);
        ReleaseThrown(e.value);
    }
    EXPECT_NE(raised.find("surface does not exist 99"), std::string::npos) << raised;
}
