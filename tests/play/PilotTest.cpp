// A pilot game played on a gamepad (a virtual controller plugged into the process's joystick
// layer): the pad announced through the asynchronous system event, which sets its stick's dead
// zone; the left stick flies a ship, the first face button fires, the pad's loss grounds the ship.
// A pad of another family is announced in a raw slot and plays through its mapping.
// The start button doubles the window and the application surface; the HUD is drawn in a GUI
// layer of a fixed size, which then covers the larger window (with the mouse and the HUD's touch
// key in its coordinates), and the select button hands the GUI back to the application
// surface's size.
#include "play/PlayedGame.h"

#include <cmath>

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 200, kH = 150, kShipX = 96, kShipY = 70, kShip = 8, kSpeed = 4;
constexpr uint32_t kBack = 0x301010, kShipColour = 0x00FF00, kHud = 0x00FFFF, kCorner = 0xFF00FF;
constexpr int kHudX = 4, kHudY = 4, kHudSide = 8, kCornerGap = 12, kKeyF = 70;
constexpr double kDeadZone = 0.25;
constexpr uint64_t kUsesStandardPads = uint64_t{1} << 2;
constexpr int gp_face1 = 32769, gp_start = 32778, gp_select = 32777, gp_axislh = 32785, gp_axislv = 32786;
enum { kObjShip };
constexpr int32_t kShipId = 100001;

// A built-in variable of the run time's own, read through self (the asynchronous events' map,
// the application surface).
Expr RunTimeVariable(const char* name)
{
    UsedVariables().builtin.insert(name);
    return {"push.v $" + std::string(name) + "$ self\n"};
}
Expr Found(const char* key) { return Call("ds_map_find_value", {RunTimeVariable("async_load"), Str(key)}); }

class Pilot : public PlayedGame {
protected:
    void TearDown() override
    {
        if (m_stick != nullptr) SDL_JoystickClose(m_stick);
        while (SDL_WasInit(SDL_INIT_JOYSTICK) != 0 && SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        PlayedGame::TearDown();
    }
    void Build()
    {
        // The header marks the game as one that reads the standard pads.
        game.Header({.debuggerDisabled = true, .displayName = "Pilot", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH,
                     .featureFlags = kUsesStandardPads, .roomOrder = {0}});
        game.Options({});
        PagePicture page(16);
        page.Fill(0, 0, kShip, kShip, 0x00FF00);
        game.TexturePages({PageEntry(0, 0, kShip, kShip)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_ship", .width = kShip, .height = kShip, .bboxRight = kShip - 1, .bboxBottom = kShip - 1, .frames = {0}}});

        const int32_t create = Code("qvl_Object_obj_ship_Create_0", Script({
            SetGlobal("pad", Num(-1)),
            SetGlobal("shots", Num(0)),
            SetGlobal("announced", Num(0)),
            SetGlobal("lost", Num(0)),
            SetGlobal("display_w", Call("display_get_width")),
            SetGlobal("display_h", Call("display_get_height")),
            Do(Call("display_set_gui_size", {Num(kW), Num(kH)})),
            // The HUD square is a touch key for the F key, placed in GUI coordinates.
            SetGlobal("taps", Num(0)),
            Do(Call("virtual_key_add", {Num(kHudX), Num(kHudY), Num(kHudSide), Num(kHudSide), Num(kKeyF)})),
        }));
        const int32_t system = Code("qvl_Object_obj_ship_Other_75", Script({
            If(Found("event_type") == Str("gamepad discovered"),
               Block({SetGlobal("pad", Found("pad_index")),
                      SetGlobal("announced", Global("announced") + Num(1)),
                      Do(Call("gamepad_set_axis_deadzone", {Global("pad"), Num(kDeadZone)}))})),
            If(Found("event_type") == Str("gamepad lost"), Block({SetGlobal("lost", Found("pad_index")), SetGlobal("pad", Num(-1))})),
        }));
        const int32_t step = Code("qvl_Object_obj_ship_Step_0", Script({
            SetGlobal("connected", Call("gamepad_is_connected", {Num(0)})),
            If(Truth(Call("keyboard_check_pressed", {Num(kKeyF)})), SetGlobal("taps", Global("taps") + Num(1))),
            SetGlobal("mouse_gui_x", Call("device_mouse_x_to_gui", {Num(0)})),
            SetGlobal("mouse_gui_y", Call("device_mouse_y_to_gui", {Num(0)})),
            If(Global("pad") < Num(0), "exit.i\n"),
            SetSelf("x", Self("x") + Call("gamepad_axis_value", {Global("pad"), Num(gp_axislh)}) * Num(kSpeed)),
            SetSelf("y", Self("y") + Call("gamepad_axis_value", {Global("pad"), Num(gp_axislv)}) * Num(kSpeed)),
            If(Truth(Call("gamepad_button_check_pressed", {Global("pad"), Num(gp_face1)})), SetGlobal("shots", Global("shots") + Num(1))),
            SetGlobal("held", Call("gamepad_button_check", {Global("pad"), Num(gp_face1)})),
            If(Truth(Call("gamepad_button_check_pressed", {Global("pad"), Num(gp_start)})),
               Block({Do(Call("window_set_size", {Num(2 * kW), Num(2 * kH)})),
                      Do(Call("surface_resize", {RunTimeVariable("application_surface"), Num(2 * kW), Num(2 * kH)}))})),
            If(Truth(Call("gamepad_button_check_pressed", {Global("pad"), Num(gp_select)})), Do(Call("display_set_gui_size", {Num(-1), Num(-1)}))),
            SetGlobal("window_w", Call("window_get_width")),
            SetGlobal("window_h", Call("window_get_height")),
            SetGlobal("gui_w", Call("display_get_gui_width")),
            SetGlobal("gui_h", Call("display_get_gui_height")),
            SetGlobal("surface_w", Call("surface_get_width", {RunTimeVariable("application_surface")})),
        }));
        // The HUD: a square at the GUI's top left and one at its bottom right, wherever that is.
        const int32_t hud = Code("qvl_Object_obj_ship_Draw_64", Script({
            Do(Call("draw_set_colour", {Num(kHud)})),
            Do(Call("draw_rectangle", {Num(kHudX), Num(kHudY), Num(kHudX + kHudSide - 1), Num(kHudY + kHudSide - 1), Num(0)})),
            Do(Call("draw_set_colour", {Num(kCorner)})),
            Do(Call("draw_rectangle", {Call("display_get_gui_width") - Num(kCornerGap), Call("display_get_gui_height") - Num(kCornerGap),
                                       Call("display_get_gui_width") - Num(kCornerGap - kHudSide + 1),
                                       Call("display_get_gui_height") - Num(kCornerGap - kHudSide + 1), Num(0)})),
        }));
        game.Objects({ObjectSpec{.name = "obj_ship", .sprite = 0, .events = {{0, 0, create}, {3, 0, step}, {7, 75, system}, {8, 64, hud}}}});
        RoomSpec room{.name = "rm_sky", .width = kW, .height = kH, .speed = 60, .colour = kBack};
        room.instances = {{.x = kShipX, .y = kShipY, .object = kObjShip, .id = kShipId}};
        room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {kShipId}}};
        game.Rooms({room});
        Start("Pilot");
    }

    // A controller of the standard family plugged in; the window hears of it at the next frame.
    // The window is in front, as the standard pads are read only then.
    // Its product ids pick the family: by default one the standard slots read.
    void PlugIn(uint16_t vendor = 0x045E, uint16_t product = 0x028E)
    {
        SDL_Event focus{};
        focus.type = SDL_WINDOWEVENT;
        focus.window.windowID = SDL_GetWindowID(Window_GetHandle());
        focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        ASSERT_EQ(SDL_PushEvent(&focus), 1);
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 15;
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = "Pilot's Controller";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        m_stick = SDL_JoystickOpen(index);
        ASSERT_NE(m_stick, nullptr) << SDL_GetError();
    }
    void Unplug()
    {
        SDL_JoystickClose(m_stick);
        m_stick = nullptr;
        SDL_JoystickDetachVirtual(0);
    }
    // The left stick at a fraction of its travel (right and down positive).
    void Stick(double x, double y)
    {
        SDL_JoystickSetVirtualAxis(m_stick, 0, static_cast<Sint16>(std::lround(x * 32767)));
        SDL_JoystickSetVirtualAxis(m_stick, 1, static_cast<Sint16>(std::lround(y * 32767)));
    }
    // Buttons in SDL's order (for a standard pad 0 A, 4 back, 6 start; raw for other pads).
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(m_stick, button, down ? 1 : 0); }
    void Press(int button)
    {
        Button(button, true);
        Frames(1);
        Button(button, false);
        Frames(1);
    }
    static double ShipX() { return InstanceReal(kShipId, "x"); }
    static double ShipY() { return InstanceReal(kShipId, "y"); }

    SDL_Joystick* m_stick = nullptr;
};

TEST_F(Pilot, TheLeftStickFliesTheShipPastItsDeadZoneAndFaceOneFires)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    EXPECT_EQ(GlobalReal("connected"), 0);
    PlugIn();
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    EXPECT_EQ(GlobalReal("announced"), 1);
    EXPECT_EQ(GlobalReal("pad"), 0);
    EXPECT_EQ(GlobalReal("connected"), 1);
    EXPECT_EQ(RealOf(Builtin("gamepad_get_axis_deadzone", {Real(0)})), kDeadZone);

    // Inside the dead zone the ship stays; past it the stick's travel beyond the zone moves it.
    Stick(0.2, -0.2);
    Frames(10);
    EXPECT_EQ(ShipX(), kShipX);
    EXPECT_EQ(ShipY(), kShipY);
    Stick(0.625, 0);
    Frames(1);
    const double x0 = ShipX();
    Frames(10);
    EXPECT_NEAR(ShipX() - x0, 10 * 0.5 * kSpeed, 0.05);
    Stick(0, -1);
    Frames(1);
    const double y0 = ShipY();
    Frames(5);
    EXPECT_NEAR(ShipY() - y0, -5 * kSpeed, 0.05) << "up is negative";
    Stick(0, 0);
    Frames(1);
    const int sx = static_cast<int>(std::lround(ShipX())), sy = static_cast<int>(std::lround(ShipY()));
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(sx + kShip / 2, sy + kShip / 2), Gml(kShipColour)));
    EXPECT_TRUE(PixelNear(At(kShipX + kShip / 2, kShipY + kShip / 2), Gml(kBack))) << "it left its start";

    // Held for frames, the button fires once; each new press fires again.
    Button(0, true);
    Frames(5);
    EXPECT_EQ(GlobalReal("shots"), 1);
    EXPECT_EQ(GlobalReal("held"), 1);
    Button(0, false);
    Frames(1);
    Press(0);
    EXPECT_EQ(GlobalReal("shots"), 2);
    EXPECT_EQ(GlobalReal("held"), 0);

    // Unplugged, the pad is lost and the ship no longer flies.
    Stick(1, 0);
    Frames(1);
    Unplug();
    Frames(2);
    EXPECT_EQ(GlobalReal("lost"), 0);
    EXPECT_EQ(GlobalReal("pad"), -1);
    EXPECT_EQ(GlobalReal("connected"), 0);
    const double stopped = ShipX();
    Frames(5);
    EXPECT_EQ(ShipX(), stopped);
    EXPECT_TRUE(NoErrors());
}

TEST_F(Pilot, TheWindowGrowsAndTheGuiLayerCoversItAtItsOwnSize)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    PlugIn();
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    EXPECT_EQ(GlobalReal("display_w"), desktop.w);
    EXPECT_EQ(GlobalReal("display_h"), desktop.h);
    EXPECT_EQ(GlobalReal("window_w"), kW);
    EXPECT_EQ(GlobalReal("gui_w"), kW);
    EXPECT_EQ(GlobalReal("gui_h"), kH);
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(kHudX + 1, kHudY + 1), Gml(kHud)));
    EXPECT_TRUE(PixelNear(At(kW - kCornerGap + 1, kH - kCornerGap + 1), Gml(kCorner)));

    // Start doubles the window; it changes size some frames later, the application surface with it.
    Press(6);
    Frames(15);
    EXPECT_EQ(GlobalReal("window_w"), 2 * kW);
    EXPECT_EQ(GlobalReal("window_h"), 2 * kH);
    EXPECT_EQ(GlobalReal("gui_w"), kW) << "the GUI keeps the size it was given";
    EXPECT_EQ(GlobalReal("surface_w"), 2 * kW);
    ReadFrame(2 * kW, 2 * kH);
    // The GUI pixels are twice as large now, at twice the places.
    EXPECT_TRUE(PixelNear(At(2 * kHudX + 1, 2 * kHudY + 1), Gml(kHud)));
    EXPECT_TRUE(PixelNear(At(2 * (kHudX + kHudSide) - 2, 2 * (kHudY + kHudSide) - 2), Gml(kHud)));
    EXPECT_TRUE(PixelNear(At(2 * (kHudX + kHudSide) + 1, 2 * kHudY + 1), Gml(kBack)));
    EXPECT_TRUE(PixelNear(At(2 * (kW - kCornerGap) + 1, 2 * (kH - kCornerGap) + 1), Gml(kCorner)));
    // The room fills the larger surface: the ship is where it was, twice as large.
    EXPECT_TRUE(PixelNear(At(2 * kShipX + kShip, 2 * kShipY + kShip), Gml(kShipColour)));
    EXPECT_TRUE(PixelNear(At(2 * kShipX + 2 * kShip - 2, 2 * kShipY + 2 * kShip - 2), Gml(kShipColour)));

    // The mouse and the touch key are in GUI coordinates too: half the window's.
    MouseTo(2 * kShipX, 2 * kShipY + 10);
    Frames(1);
    EXPECT_EQ(GlobalReal("mouse_gui_x"), kShipX);
    EXPECT_EQ(GlobalReal("mouse_gui_y"), kShipY + 5);
    Click(2 * kHudX + 2 * kHudSide - 2, 2 * kHudY + 2 * kHudSide - 2);
    EXPECT_EQ(GlobalReal("taps"), 1) << "the HUD square's far corner, in the window's pixels";
    Click(kHudX + 1, kHudY + 1);
    EXPECT_EQ(GlobalReal("taps"), 1) << "where the square was before the window grew";

    // Select gives the GUI the application surface's size: the HUD at one window pixel a GUI
    // pixel, its corner square at the window's corner.
    Press(4);
    Frames(1);
    EXPECT_EQ(GlobalReal("gui_w"), 2 * kW);
    EXPECT_EQ(GlobalReal("gui_h"), 2 * kH);
    ReadFrame(2 * kW, 2 * kH);
    EXPECT_TRUE(PixelNear(At(kHudX + kHudSide - 1, kHudY + kHudSide - 1), Gml(kHud)));
    EXPECT_TRUE(PixelNear(At(kHudX + kHudSide + 1, kHudY + 1), Gml(kBack)));
    EXPECT_TRUE(PixelNear(At(2 * kW - kCornerGap + 1, 2 * kH - kCornerGap + 1), Gml(kCorner)));
    MouseTo(2 * kShipX, 2 * kShipY);
    Frames(1);
    EXPECT_EQ(GlobalReal("mouse_gui_x"), 2 * kShipX);
    EXPECT_EQ(GlobalReal("mouse_gui_y"), 2 * kShipY);
    EXPECT_TRUE(NoErrors());
}

TEST_F(Pilot, APadOfAnotherFamilyFliesTheShipFromItsOwnSlotThroughItsMapping)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    PlugIn(0x054C, 0x09CC);
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    // Announced in the first raw slot, which the game then reads; the standard slot stays empty.
    EXPECT_EQ(GlobalReal("pad"), 4);
    EXPECT_EQ(GlobalReal("connected"), 0);
    EXPECT_EQ(RealOf(Builtin("gamepad_get_axis_deadzone", {Real(4)})), kDeadZone);
    Stick(0.625, 0);
    Frames(1);
    const double x0 = ShipX();
    Frames(4);
    EXPECT_NEAR(ShipX() - x0, 4 * 0.5 * kSpeed, 0.05);
    // Its mapping puts the first face button on its second raw button.
    Press(0);
    EXPECT_EQ(GlobalReal("shots"), 0);
    Press(1);
    EXPECT_EQ(GlobalReal("shots"), 1);
    Unplug();
    Frames(2);
    EXPECT_EQ(GlobalReal("lost"), 4);
    EXPECT_EQ(GlobalReal("pad"), -1);
    EXPECT_TRUE(NoErrors());
}

}  // namespace
