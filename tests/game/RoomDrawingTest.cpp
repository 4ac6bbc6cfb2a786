// Room drawing of builder games brought up as start-up brings them up (window, graphics, the
// main loop's frames), read back from the offscreen back end: layers in depth order, views on
// one room and a view that follows its target, and the application surface on the window at its
// scale.
#include <SDL.h>

#include <string>
#include <variant>

#include "game/DrawnGameFixture.h"
#include "game/GameDataTestSupport.h"
#include "game/GameGraphicsServices.h"
#include "game/GameRun.h"
#include "game/GraphicsStartup.h"
#include "game/MainLoop.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsServices.h"
#include "gfx/TextureTable.h"
#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "platform/MemoryManager.h"
#include "render/DeviceHooks.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "room/Cameras.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomHooks.h"
#include "room/Rooms.h"
#include "sprite/Sprites.h"
#include "support/BytecodeAssembler.h"
#include "support/OffscreenDevice.h"
#include "value/ValueError.h"
#include "vm/BuiltinTable.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kYellow = 0xFF00FFFFu, kWhite = 0xFFFFFFFFu;
// The page: five 8 x 8 blocks side by side, red, green, blue, yellow, white.
constexpr uint32_t kBlocks[5] = {kRed, kGreen, kBlue, kYellow, kWhite};
enum Sprite { kSprRed, kSprGreen, kSprBlue, kSprYellow, kSprWhite };

// A background layer tiling the red block under everything.
RoomLayerSpec RedBackground(int32_t id = 1, int32_t depth = 300)
{
    return {.name = "Background", .id = id, .kind = 1, .depth = depth, .sprite = kSprRed, .htiled = true, .vtiled = true};
}

class RoomDrawingTest : public DrawnGameTest {
protected:
    // A layer-mode game whose window has the size, with the five block sprites, a tile set of
    // the first four blocks (tile 1 green, 2 blue, 3 yellow; tile 0 is the empty tile) and an
    // object drawing the white block.
    GameDataBuilder Game(int32_t width, int32_t height, uint32_t windowColour = 0, uint32_t infoFlags = 0x2, int32_t majorVersion = 2,
                         uint8_t bytecodeVersion = 17)
    {
        GameDataBuilder game;
        game.Header({.bytecodeVersion = bytecodeVersion, .lastInstanceId = 100100, .majorVersion = majorVersion, .windowWidth = width, .windowHeight = height, .infoFlags = infoFlags,
                     .roomOrder = {0}});
        game.Options({.windowColour = windowColour});
        std::vector<TexturePageSpec> entries;
        for (uint16_t k = 0; k < 5; ++k)
            entries.push_back({.x = static_cast<uint16_t>(8 * k), .width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                               .originalWidth = 8, .originalHeight = 8, .page = 0});
        entries.push_back({.x = 0, .width = 32, .height = 8, .cropWidth = 32, .cropHeight = 8, .originalWidth = 32, .originalHeight = 8, .page = 0});
        entries.push_back({.x = 0, .width = 32, .height = 16, .cropWidth = 32, .cropHeight = 16, .originalWidth = 32, .originalHeight = 16, .page = 0});
        game.TexturePages(entries);
        // The blocks in the top eight rows, white below them.
        std::vector<uint8_t> page = TestRawPage(40, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 40; ++x)
                for (int i = 0; i < 4; ++i)
                    page[16 + (static_cast<size_t>(y) * 40 + x) * 4 + i] = static_cast<uint8_t>((y < 8 ? kBlocks[x / 8] : kWhite) >> (8 * i));
        game.Textures({{.data = page}});
        std::vector<std::optional<SpriteSpec>> sprites;
        for (int32_t k = 0; k < 5; ++k) sprites.push_back(SpriteSpec{.name = "spr" + std::to_string(k), .width = 8, .height = 8, .frames = {k}});
        game.Sprites(sprites);
        // A second tile set of two 16 x 16 tiles: red and green over white, blue and yellow over white.
        game.Backgrounds({BackgroundSpec{.name = "ts_blocks", .pageEntry = 5, .tileWidth = 8, .tileHeight = 8, .tileColumns = 4,
                                         .framesPerTile = 1, .tileCount = 4, .tiles = {0, 1, 2, 3}},
                          BackgroundSpec{.name = "ts_big", .pageEntry = 6, .tileWidth = 16, .tileHeight = 16, .tileColumns = 2,
                                         .framesPerTile = 1, .tileCount = 2, .tiles = {0, 1}}});
        return game;
    }

    // The game loaded, its window and graphics made, started and run for the frames.
    void Play(GameDataBuilder& game, int frames = 1)
    {
        if (game.Find("OBJT") == nullptr) game.Objects({ObjectSpec{.name = "obj_white", .sprite = kSprWhite}});
        StartGame(game);
        if (HasFatalFailure()) return;
        for (int k = 0; k < frames; ++k) MainLoop_Frame();
        m_width = g_GameHeader.windowWidth;
        m_pixels = OffscreenDevice::ReadSurface(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
        ASSERT_FALSE(m_pixels.empty());
    }
    // Every pixel of [x0, x1) x [y0, y1) near the colour.
    ::testing::AssertionResult Area(int x0, int y0, int x1, int y1, uint32_t colour) const
    {
        return AreaNear(m_pixels, m_width, x0, y0, x1, y1, colour);
    }

    // An object (index 1 on) whose events run the instructions; the built-ins they call are
    // linked when the game is played.
    ObjectSpec CodeObject(GameDataBuilder& game, const std::string& name, const std::vector<std::pair<EventSpec, std::string>>& events)
    {
        ObjectSpec spec{.name = name};
        for (const auto& [event, text] : events) {
            EventSpec e = event;
            e.codeIndex = game.Code({.name = "qvl_" + name + std::to_string(spec.events.size()), .bytecode = Asm(text + "exit.i\n", names)});
            spec.events.push_back(e);
        }
        return spec;
    }
    // The built-ins the code will call, known to the assembler (before the code is assembled).
    void UseBuiltins(const std::vector<std::string>& builtins)
    {
        Graphics_RegisterBuiltins();
        for (const std::string& name : builtins) {
            int32_t index = -1;
            Code_Function_Find(name.c_str(), &index);
            names.Function(name, index);
        }
        m_builtins = builtins;
    }
    // Every call of them linked (after the code).
    void LinkBuiltins(GameDataBuilder& game)
    {
        std::vector<FunctionSpec> functions;
        for (const std::string& name : m_builtins) functions.push_back({name, game.CallsTo(names.FindFunction(name))});
        game.Functions(functions);
        game.SeedStrings(names.Strings());
    }
    static std::string Call(const std::string& name, const std::vector<int32_t>& args)
    {
        std::string text;
        for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
        return text + "call.i " + name + " argc=" + std::to_string(args.size()) + "\n";
    }

    // A room of the size, the red background under one instance of object 1, played for a
    // frame with the built-ins the code calls linked.
    void PlayOneInstanceOfObject1(GameDataBuilder& game, int32_t width, int32_t height)
    {
        LinkBuiltins(game);
        RoomSpec room{.name = "rm", .width = width, .height = height};
        room.instances = {{.object = 1, .id = 100001}};
        room.layers = {RedBackground(), {.name = "Instances", .id = 2, .kind = 2, .depth = 0, .instances = {100001}}};
        game.Rooms({room});
        Play(game);
    }

    // A built-in called with numbers and texts (a std::string argument is a text).
    static void Builtin(const char* name, const std::vector<std::variant<double, std::string>>& values)
    {
        int32_t index = -1;
        ASSERT_TRUE(Code_Function_Find(name, &index)) << name;
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(index, nullptr, &handler, nullptr);
        std::vector<RValue> args(values.size());
        for (size_t k = 0; k < values.size(); ++k) {
            if (const double* d = std::get_if<double>(&values[k]))
                RValue_InitReal(&args[k], *d);
            else
                RValue_InitString(&args[k], std::get<std::string>(values[k]).c_str());
        }
        RValue result;
        RValue_InitUndefined(&result);
        handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        RValue_Release(&result);
        for (RValue& a : args) RValue_Release(&a);
    }

    AsmNames names;
    std::vector<std::string> m_builtins;
    std::vector<uint32_t> m_pixels;
    int m_width = 0;
};

}  // namespace

TEST_F(RoomDrawingTest, LayersDrawFromTheDeepestToTheFront)
{
    GameDataBuilder game = Game(64, 48);
    RoomSpec room{.name = "rm", .width = 64, .height = 48};
    room.instances = {{.x = 16, .y = 0, .object = 0, .id = 100001}};
    std::vector<uint32_t> cells(8 * 6, 0);
    cells[0] = 2;       // blue
    cells[1] = 3;       // yellow, under the green sprite
    cells[2] = 2;       // blue, under the instance
    cells[8] = 3;       // yellow
    cells[9] = 0x10000001u;  // green, mirrored (one colour: the same pixels)
    room.layers = {
        {.name = "Instances", .id = 4, .kind = 2, .depth = 0, .instances = {100001}},
        RedBackground(),
        {.name = "Assets", .id = 3, .kind = 3, .depth = 100, .sprites = {{.index = kSprGreen, .x = 8, .y = 0}}},
        {.name = "Tiles", .id = 2, .kind = 4, .depth = 200, .tileset = 0, .width = 8, .height = 6, .cells = cells},
    };
    game.Rooms({room});
    Play(game);
    EXPECT_TRUE(Area(0, 0, 8, 8, kBlue)) << "a tile over the background";
    EXPECT_TRUE(Area(8, 0, 16, 8, kGreen)) << "the sprite over a tile";
    EXPECT_TRUE(Area(16, 0, 24, 8, kWhite)) << "the instance over a tile";
    EXPECT_TRUE(Area(24, 0, 64, 8, kRed)) << "empty cells show the background";
    EXPECT_TRUE(Area(0, 8, 8, 16, kYellow));
    EXPECT_TRUE(Area(8, 8, 16, 16, kGreen));
    EXPECT_TRUE(Area(16, 8, 64, 48, kRed));
}

TEST_F(RoomDrawingTest, HiddenLayersAndMaskedTilesDrawNothing)
{
    GameDataBuilder game = Game(32, 16);
    RoomSpec room{.name = "rm", .width = 32, .height = 16};
    room.layers = {
        RedBackground(),
        {.name = "Hidden", .id = 2, .kind = 3, .depth = 100, .visible = false, .sprites = {{.index = kSprGreen, .x = 0, .y = 0}}},
        {.name = "Tiles", .id = 3, .kind = 4, .depth = 200, .tileset = 0, .width = 4, .height = 1, .cells = {0x80000002u, 4, 2, 0}},
    };
    game.Rooms({room});
    Play(game);
    // Bit 31 falls to the default mask; an index beyond the tile set draws nothing.
    EXPECT_TRUE(Area(0, 0, 8, 8, kBlue));
    EXPECT_TRUE(Area(8, 0, 16, 8, kRed));
    EXPECT_TRUE(Area(16, 0, 24, 8, kBlue));
    EXPECT_TRUE(Area(24, 0, 32, 16, kRed));
}

TEST_F(RoomDrawingTest, TileBitsMirrorFlipAndRotateTheTile)
{
    GameDataBuilder game = Game(64, 16);
    RoomSpec room{.name = "rm", .width = 64, .height = 16};
    // Tile 1 (blue | yellow over white) plain, mirrored, flipped and rotated.
    room.layers = {{.name = "Tiles", .id = 1, .kind = 4, .depth = 0, .tileset = 1, .width = 4, .height = 1,
                    .cells = {1, 0x10000001u, 0x20000001u, 0x40000001u}}};
    game.Rooms({room});
    Play(game);
    struct Quarter {
        const char* what;
        int x, y;
        uint32_t colour;
    };
    const Quarter quarters[] = {
        {"plain", 0, 0, kBlue},       {"plain", 8, 0, kYellow},     {"plain", 0, 8, kWhite},
        {"mirrored", 16, 0, kYellow}, {"mirrored", 24, 0, kBlue},   {"mirrored", 16, 8, kWhite},
        {"flipped", 32, 0, kWhite},   {"flipped", 32, 8, kBlue},    {"flipped", 40, 8, kYellow},
        // A quarter turn clockwise: the left column comes to the top.
        {"rotated", 48, 0, kWhite},   {"rotated", 56, 0, kBlue},    {"rotated", 56, 8, kYellow}, {"rotated", 48, 8, kWhite},
    };
    for (const Quarter& q : quarters) EXPECT_TRUE(Area(q.x, q.y, q.x + 8, q.y + 8, q.colour)) << q.what;
}

TEST_F(RoomDrawingTest, SeveralViewsShowTheirPartsOfOneRoom)
{
    GameDataBuilder game = Game(64, 48);
    RoomSpec room{.name = "rm", .width = 128, .height = 48, .flags = 1};
    room.instances = {{.x = 8, .y = 0, .object = 0, .id = 100001}, {.x = 72, .y = 16, .object = 0, .id = 100002}};
    room.views[0] = {.visible = true, .viewX = 0, .viewWidth = 32, .viewHeight = 48, .portX = 0, .portWidth = 32, .portHeight = 48};
    room.views[1] = {.visible = true, .viewX = 64, .viewWidth = 32, .viewHeight = 48, .portX = 32, .portWidth = 32, .portHeight = 48};
    room.layers = {RedBackground(), {.name = "Instances", .id = 2, .kind = 2, .depth = 0, .instances = {100001, 100002}}};
    game.Rooms({room});
    Play(game);
    EXPECT_TRUE(Area(8, 0, 16, 8, kWhite)) << "the first instance through view 0";
    EXPECT_TRUE(Area(0, 0, 8, 48, kRed));
    EXPECT_TRUE(Area(40, 16, 48, 24, kWhite)) << "the second instance through view 1";
    EXPECT_TRUE(Area(32, 0, 40, 48, kRed));
    EXPECT_TRUE(Area(48, 0, 64, 48, kRed));
}

TEST_F(RoomDrawingTest, AViewFollowsItsInstanceWithinItsBorders)
{
    GameDataBuilder game = Game(64, 48);
    RoomSpec room{.name = "rm", .width = 256, .height = 48, .flags = 1};
    room.instances = {{.x = 200, .y = 0, .object = 0, .id = 100001}};
    room.views[0] = {.visible = true, .viewWidth = 64, .viewHeight = 48, .portWidth = 64, .portHeight = 48, .hborder = 16,
                     .vborder = 0, .object = 0};
    room.layers = {RedBackground(), {.name = "Instances", .id = 2, .kind = 2, .depth = 0, .instances = {100001}}};
    game.Rooms({room});
    Play(game);
    const CCamera* camera = CCameraManager::GetCamera(Run_Room->m_pViews[0]->camera);
    ASSERT_NE(camera, nullptr);
    // The instance at 200 may come no nearer than 16 to the right edge: 200 + 16 - 64.
    EXPECT_EQ(camera->GetX(), 152.0f);
    EXPECT_TRUE(Area(48, 0, 56, 8, kWhite));
    EXPECT_TRUE(Area(0, 0, 48, 48, kRed));
}

TEST_F(RoomDrawingTest, TheApplicationSurfaceIsDrawnAtTheWindowsScale)
{
    GameDataBuilder game = Game(64, 48);
    RoomSpec room{.name = "rm", .width = 32, .height = 24};
    room.instances = {{.x = 8, .y = 4, .object = 0, .id = 100001}};
    room.layers = {RedBackground(), {.name = "Instances", .id = 2, .kind = 2, .depth = 0, .instances = {100001}}};
    game.Rooms({room});
    Play(game);
    // The room's 32 x 24 picture fills the 64 x 48 window: every room pixel is two wide.
    EXPECT_EQ(g_ApplicationSurface.width, 32);
    EXPECT_EQ(g_ApplicationSurface.height, 24);
    EXPECT_TRUE(Area(16, 8, 32, 24, kWhite));
    EXPECT_TRUE(Area(0, 0, 16, 48, kRed));
    EXPECT_TRUE(Area(32, 0, 64, 48, kRed));
}


namespace {

std::vector<uint32_t> g_shown;  // the back buffer as the last frame presented it
void CaptureShown()
{
    int w = 0, h = 0;
    uint32_t* block = GR_D3D_ReadBackBuffer(&w, &h);
    g_shown.clear();
    if (block != nullptr) g_shown.assign(block, block + static_cast<size_t>(w) * h);
    QV_FREE(block);
}

}  // namespace

TEST_F(RoomDrawingTest, ASameSizeApplicationSurfaceReachesTheWindowAsDrawn)
{
    GameDataBuilder game = Game(64, 48);
    RoomSpec room{.name = "rm", .width = 64, .height = 48};
    room.instances = {{.x = 8, .y = 4, .object = 0, .id = 100001}, {.x = 50, .y = 37, .object = 0, .id = 100002}};
    room.layers = {RedBackground(), {.name = "Instances", .id = 2, .kind = 2, .depth = 0, .instances = {100001, 100002}}};
    game.Rooms({room});
    GR_D3D_SetBeforeSwapHook(CaptureShown);
    Play(game);
    GR_D3D_SetBeforeSwapHook(nullptr);
    EXPECT_TRUE(Area(8, 4, 16, 12, kWhite));
    EXPECT_TRUE(Area(50, 37, 58, 45, kWhite));
    EXPECT_TRUE(Area(16, 0, 50, 48, kRed));
    uint32_t* block = GR_D3D_ReadTexturePixels(GR_Texture_GetGRTexture(GR_Surface_GetTexture(g_ApplicationSurface.id)), 0, 0, 64, 48);
    ASSERT_NE(block, nullptr);
    const std::vector<uint32_t> drawn(block, block + 64 * 48);
    QV_FREE(block);
    EXPECT_EQ(m_pixels, drawn) << "the window's picture is the application surface's";
    ASSERT_EQ(g_shown.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i)
        ASSERT_EQ(g_shown[i] & 0xFFFFFFu, drawn[i] & 0xFFFFFFu) << "shown at (" << i % 64 << ", " << i / 64 << ")";
}

TEST_F(RoomDrawingTest, AnApplicationSurfaceDrawnThroughAColourMaskShowsTheWindowColourInTheMaskedChannels)
{
    // Green round the picture; the draw event leaves green out of what is written.
    GameDataBuilder game = Game(64, 48, 0x00FF00);
    UseBuiltins({"gpu_set_colourwriteenable"});
    const ObjectSpec masker =
        CodeObject(game, "masker", {{EventSpec{EVENT_DRAW, DRAW_NORMAL, 0}, Call("gpu_set_colourwriteenable", {1, 0, 1, 1}) + "popz.v\n"}});
    game.Objects({ObjectSpec{.name = "obj_white", .sprite = kSprWhite}, masker});
    PlayOneInstanceOfObject1(game, 64, 48);
    // The room's red reaches the window's red channel over the window's green.
    EXPECT_TRUE(Area(0, 0, 64, 48, kYellow));
}

TEST_F(RoomDrawingTest, AnUnbalancedSurfaceStackSkipsTheRestOfTheFrame)
{
    GameDataBuilder game = Game(32, 16);
    UseBuiltins({"surface_create", "surface_set_target", "draw_set_colour", "draw_rectangle"});
    // The draw event leaves a surface set as the target; the GUI event would paint the window green.
    const std::string leave = Call("surface_create", {8, 8}) + "call.i surface_set_target argc=1\npopz.v\n";
    const std::string paint = Call("draw_set_colour", {0x00FF00}) + "popz.v\n" + Call("draw_rectangle", {0, 0, 31, 15, 0}) + "popz.v\n";
    const ObjectSpec painter = CodeObject(game, "painter", {{EventSpec{EVENT_DRAW, DRAW_GUI, 0}, paint}});
    const ObjectSpec leaver = CodeObject(game, "leaver", {{EventSpec{EVENT_DRAW, DRAW_NORMAL, 0}, leave}});
    game.Objects({ObjectSpec{.name = "obj_white", .sprite = kSprWhite}, painter, leaver});
    PlayOneInstanceOfObject1(game, 32, 16);
    EXPECT_TRUE(Area(0, 0, 32, 16, kGreen)) << "a balanced frame runs the GUI pass";

    // The error only sets the flag while errors are captured; the frame then ends without the
    // application surface and the GUI pass (whose event would set the draw colour again).
    GR_Draw_SetColour(0xFFFFFF);
    Value_SetErrorCapture(true);
    Value_ClearErrorFlag();
    Run_Room->CreateInstance(0.0f, 0.0f, 2);
    MainLoop_Frame();
    EXPECT_TRUE(Value_ErrorFlag());
    Value_SetErrorCapture(false);
    Value_ClearErrorFlag();
    EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 0xFFFFFFu) << "the GUI event did not run";
    while (GR_Surface_StackDepth() > 0) GR_Surface_ResetTarget();
}

TEST_F(RoomDrawingTest, KeepingTheAspectRatioCentresTheSurface)
{
    // Blue round the picture; the header's flag 0x10 keeps the aspect ratio.
    GameDataBuilder game = Game(100, 50, 0xFF0000, 0x2 | 0x10);
    RoomSpec room{.name = "rm", .width = 64, .height = 48};
    room.layers = {RedBackground()};
    game.Rooms({room});
    Play(game);
    ASSERT_TRUE(g_GameWindowState.keepAspect);
    // 64 x 48 in 100 x 50: drawn 66.67 x 50 with 16.67 on each side.
    EXPECT_TRUE(Area(0, 0, 16, 50, kBlue));
    EXPECT_TRUE(Area(18, 0, 82, 50, kRed));
    EXPECT_TRUE(Area(84, 0, 100, 50, kBlue));
}

TEST_F(RoomDrawingTest, WhatTheLayerBuiltinsChangeIsDrawn)
{
    // A view over the whole room, cleared to the window colour (blue) before the room draws.
    GameDataBuilder game = Game(64, 16, 0xFF0000);
    RoomSpec room{.name = "rm", .width = 64, .height = 16, .showColour = false, .flags = 3};
    room.views[0] = {.visible = true, .viewWidth = 64, .viewHeight = 16, .portWidth = 64, .portHeight = 16};
    room.layers = {
        RedBackground(),
        {.name = "Tiles", .id = 2, .kind = 4, .depth = 200, .tileset = 0, .width = 8, .height = 2, .cells = {1}},
        {.name = "Assets", .id = 3, .kind = 3, .depth = 100, .sprites = {{.index = kSprYellow, .x = 16, .y = 0}}},
    };
    game.Rooms({room});
    Play(game);
    EXPECT_TRUE(Area(0, 0, 8, 8, kGreen));
    EXPECT_TRUE(Area(16, 0, 24, 8, kYellow));

    Layer_RegisterBuiltins();
    Builtin("layer_x", {std::string("Assets"), 24.0});  // the sprite moves 24 to the right
    Builtin("tilemap_set", {static_cast<double>(Layer_GetFromName(Run_Room, "Tiles")->first->id), 2.0, 1.0, 1.0});  // blue at (8, 8)
    Builtin("layer_tile_create", {std::string("Assets"), 0.0, 8.0, static_cast<double>(kSprWhite), 0.0, 0.0, 8.0, 8.0});
    MainLoop_Frame();
    m_pixels = OffscreenDevice::ReadSurface(64, 16);
    EXPECT_TRUE(Area(16, 0, 40, 8, kRed)) << "the sprite left its place";
    EXPECT_TRUE(Area(40, 0, 48, 8, kYellow)) << "and stands 24 further";
    EXPECT_TRUE(Area(8, 8, 16, 16, kBlue)) << "the edited cell";
    EXPECT_TRUE(Area(24, 8, 32, 16, kWhite)) << "the new tile element, at its layer's offset too";

    // Hiding layers shows the window colour the view was cleared to.
    Builtin("layer_set_visible", {std::string("Background"), 0.0});
    Builtin("layer_set_visible", {std::string("Assets"), 0.0});
    MainLoop_Frame();
    m_pixels = OffscreenDevice::ReadSurface(64, 16);
    EXPECT_TRUE(Area(0, 0, 8, 8, kGreen));
    EXPECT_TRUE(Area(40, 0, 48, 8, kBlue));
    EXPECT_TRUE(Area(24, 8, 32, 16, kBlue)) << "the hidden layer's tile is gone";
}

namespace {

TEST_F(RoomDrawingTest, InARoomWithoutLayersTheDrawPassesRunTheEventsOfTheInstancesThatHaveThem)
{
    // Objects of the older format: instances stand on no layer.
    struct OlderObjects {
        ObjectHooks saved = g_ObjectHooks;
        OlderObjects() { g_ObjectHooks.newerFormat = [] { return false; }; }
        ~OlderObjects() { g_ObjectHooks = saved; }
    } older;
    GameDataBuilder game = Game(48, 16, 0, 0x2, 1);
    UseBuiltins({"draw_set_colour", "draw_rectangle"});
    const auto paint = [](int32_t colour, int32_t left) {
        return Call("draw_set_colour", {colour}) + "popz.v\n" + Call("draw_rectangle", {left, 0, left + 15, 15, 0}) + "popz.v\n";
    };
    // The end of the room's drawing paints the left third green, the GUI pass the middle one blue.
    const ObjectSpec painter = CodeObject(game, "painter", {{EventSpec{EVENT_DRAW, DRAW_END, 0}, paint(0x00FF00, 0)},
                                                            {EventSpec{EVENT_DRAW, DRAW_GUI, 0}, paint(0xFF0000, 16)}});
    game.Objects({ObjectSpec{.name = "obj_white", .sprite = kSprWhite}, painter});
    LinkBuiltins(game);
    RoomSpec room{.name = "rm_old", .width = 48, .height = 16};
    room.instances = {{.object = 1, .id = 100001}, {.x = 32, .y = 0, .object = 0, .id = 100002}};
    game.Rooms({room});
    Play(game);
    ASSERT_EQ(Run_Room->m_pFirstLayer, nullptr) << "the room has no layers";
    EXPECT_TRUE(Area(0, 0, 16, 16, kGreen));
    EXPECT_TRUE(Area(16, 0, 32, 16, kBlue));
    EXPECT_TRUE(Area(32, 0, 40, 8, kWhite));
}

TEST_F(RoomDrawingTest, LegacyTilesDrawDeepestFirstAndEqualDepthsInTheirOrder)
{
    // A game of the older kind: rooms without layers carry tiles cut from the block row.
    GameDataBuilder game = Game(48, 16, 0, 0x2, 1);
    RoomSpec room{.name = "rm_tiles", .width = 48, .height = 16, .layout = 1};
    room.tiles = {
        {.x = 0, .y = 0, .background = 0, .left = 8, .top = 0, .width = 8, .height = 8, .depth = 10, .id = 10000001},    // green
        {.x = 4, .y = 0, .background = 0, .left = 16, .top = 0, .width = 8, .height = 8, .depth = 1000, .id = 10000002}, // blue
        {.x = 24, .y = 0, .background = 0, .left = 0, .top = 0, .width = 8, .height = 8, .depth = 1000, .id = 10000003},  // red
        {.x = 36, .y = 8, .background = 0, .left = 24, .top = 0, .width = 8, .height = 8, .depth = 10, .id = 10000004},  // yellow
        {.x = 24, .y = 0, .background = 0, .left = 16, .top = 0, .width = 4, .height = 8, .depth = 1000, .id = 10000005}, // blue
    };
    game.Rooms({room});
    Play(game);
    // The green tile (depth 10) lies over the deeper blue one it overlaps.
    EXPECT_TRUE(Area(0, 0, 8, 8, kGreen));
    EXPECT_TRUE(Area(8, 0, 12, 8, kBlue));
    // Two tiles of depth 1000 at one place: the later one draws over the earlier one.
    EXPECT_TRUE(Area(24, 0, 28, 8, kBlue));
    EXPECT_TRUE(Area(28, 0, 32, 8, kRed));
    EXPECT_TRUE(Area(36, 8, 44, 16, kYellow));
    // Sorted deepest first, equal depths keeping their order.
    ASSERT_NE(Run_Room, nullptr);
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < Run_Room->m_tileCount; ++k) ids.push_back(Run_Room->m_pTiles[k].id);
    EXPECT_EQ(ids, (std::vector<int32_t>{10000002, 10000003, 10000005, 10000001, 10000004}));
}

}  // namespace

namespace {

// Games of the generation before "SEQN", "TAGS" and "ACRV" (bytecode 16 here) point their function
// occurrences at the call instructions; later ones at the reference words after them.
class FunctionLayoutDrawingTest : public RoomDrawingTest, public ::testing::WithParamInterface<const char*> {};

}  // namespace

TEST_P(FunctionLayoutDrawingTest, TheDrawingBuiltinsTheGameCallsDraw)
{
    const std::string later = GetParam();
    GameDataBuilder game = Game(32, 16, 0, 0x2, 2, later.empty() ? 16 : 17);
    UseBuiltins({"draw_set_colour", "draw_rectangle"});
    const std::string paint = Call("draw_set_colour", {0x00FF00}) + "popz.v\n" + Call("draw_rectangle", {0, 0, 15, 15, 0}) + "popz.v\n";
    game.Objects({ObjectSpec{.name = "obj_white", .sprite = kSprWhite}, CodeObject(game, "painter", {{EventSpec{EVENT_DRAW, DRAW_NORMAL, 0}, paint}})});
    LinkBuiltins(game);
    if (later == "SEQN") game.Sequences({});
    if (later == "ACRV") game.AnimCurves({});
    RoomSpec room{.name = "rm", .width = 32, .height = 16};
    room.instances = {{.object = 1, .id = 100001}};
    room.layers = {RedBackground(), {.name = "Instances", .id = 2, .kind = 2, .depth = 0, .instances = {100001}}};
    game.Rooms({room});
    Play(game);
    EXPECT_TRUE(Area(1, 1, 15, 15, kGreen)) << "the rectangle";
    EXPECT_TRUE(Area(17, 0, 32, 16, kRed)) << "the background beside it";
}

INSTANTIATE_TEST_SUITE_P(LaterChunks, FunctionLayoutDrawingTest, ::testing::Values("", "SEQN", "ACRV"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).empty() ? std::string("None") : std::string(info.param);
                         });
