// Particles from the bytecode of a game that plays frame by frame on the offscreen device: the
// particle built-ins set up types, systems and emitters in a create event, the frame step
// updates the systems and room drawing draws them by depth, merged with the instances; a seeded
// emitter lands on the same pixels in every run, and the built-in effects appear.
#include <algorithm>
#include <string>
#include <vector>

#include "game/GameRunSupport.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "platform/EmbeddedImage.h"
#include "platform/Random.h"
#include "sprite/ParticleInternal.h"
#include "sprite/Particles.h"
#include "game/Commands.h"
#include "support/OffscreenDevice.h"
#include "vm/BuiltinTable.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

std::vector<double> g_recorded;

// Pushes reals (the last first) and calls the built-in; its result is dropped or recorded.
std::string Op(const std::string& name, const std::vector<double>& args, bool record = false)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    text += "call.i " + name + " argc=" + std::to_string(args.size()) + "\n";
    if (record) text += "call.i record argc=1\n";
    return text + "popz.v\n";
}
std::string Record(const std::string& name, const std::vector<double>& args = {}) { return Op(name, args, true); }

class ParticleGameTest : public GameRunFixture {
protected:
    void SetUp() override
    {
        GameRunFixture::SetUp();
        ASSERT_TRUE(m_device.Ok());
        g_recorded.clear();
        Particles_Init();
        EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
        Particles_CreateShapeTextures();
        // What the game's start-up sets before the first frame: the default states, pushed once
        // for the game start to go back to.
        RenderStateManager::SetDefaults();
        RenderStateManager::Push();
        GR_InitPrimitiveState();
        Code_Function_Add("record", [](RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
            g_recorded.push_back(Arg_GetReal(args, argc, 0));
        }, 1);
        Code_Function_Add("seed", [](RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
            Random_SetSeed(Arg_GetInt32(args, argc, 0));
        }, 1);
        // Rooms without layers: particle systems are drawn by depth.
        majorVersion = 1;
        const int32_t before = Code_Function_Count();
        Particle_RegisterBuiltins();
        Graphics_RegisterBuiltins();
        for (int32_t i = before; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
            Link(name);
        }
        for (const char* name : {"record", "seed"}) {
            int32_t index = -1;
            Code_Function_Find(name, &index);
            names.Function(name, index);
            Link(name);
        }
    }
    void Link(const std::string& name)
    {
        if (std::find(linkedBuiltins.begin(), linkedBuiltins.end(), name) == linkedBuiltins.end()) linkedBuiltins.push_back(name);
    }
    void TearDown() override
    {
        GameRunFixture::TearDown();
        if (RenderStateManager::StackDepth() > 0) RenderStateManager::Pop();
        Particles_Shutdown();
    }

    // A room of the device's size with one instance of each object, black behind.
    static RoomSpec Room(int32_t objects)
    {
        RoomSpec room{.width = kWidth, .height = kHeight, .speed = 30, .colour = 0x404040};
        for (int32_t i = 0; i < objects; ++i) room.instances.push_back({.x = 0, .y = 0, .object = i, .id = 100001 + i});
        return room;
    }
    // Plays the frames and answers the last one's pixels.
    std::vector<uint32_t> Play(int frames)
    {
        Start();
        // Room drawing does not set up views yet: the room is mapped onto the device here.
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_SetView(0, 0, kWidth, kHeight, 0);
        Graphics_SetTextureInterpolation(false);
        for (int i = 0; i < frames; ++i) Frame();
        return OffscreenDevice::ReadSurface(kWidth, kHeight);
    }
    static int Lit(const std::vector<uint32_t>& pixels, uint32_t colour)
    {
        int n = 0;
        for (uint32_t p : pixels) n += PixelNear(p, colour, 8) ? 1 : 0;
        return n;
    }

    OffscreenDevice m_device{kWidth, kHeight};
};

// Yellow squares streamed from an ellipse, two a step, moving out in every direction.
std::string EmitterSetUp(int32_t seed)
{
    return Op("seed", {static_cast<double>(seed)}) + Record("part_system_create") + Record("part_type_create") +
           Op("part_type_shape", {0, 2}) + Op("part_type_size", {0, 0.08, 0.12, 0, 0}) +
           Op("part_type_speed", {0, 0.5, 1.5, 0, 0}) + Op("part_type_direction", {0, 0, 360, 0, 0}) +
           Op("part_type_colour1", {0, 0x00FFFF}) + Op("part_type_alpha1", {0, 1}) + Op("part_type_life", {0, 30, 30}) +
           Record("part_emitter_create", {0}) + Op("part_emitter_region", {0, 0, 8, 56, 8, 40, 1, 0}) +
           Op("part_emitter_stream", {0, 0, 0, 2});
}

}  // namespace

TEST_F(ParticleGameTest, AStreamIsUpdatedEveryStepAndDrawnOnTheSamePixelsForTheSameSeed)
{
    std::vector<std::vector<uint32_t>> runs;
    for (int32_t seed : {7, 7, 8}) {
        SCOPED_TRACE(seed);
        game = GameDataBuilder{};
        names = AsmNames{};
        TearDown();
        SetUp();
        ASSERT_TRUE(LoadGame({{.name = "obj_emitter",
                               .events = {{0, 0, "create", EmitterSetUp(seed)},
                                          {3, 0, "step", Record("part_particles_count", {0})}}}},
                             {Room(1)}));
        runs.push_back(Play(5));
        // Ids 0 for the system, the type and the emitter; two more particles every step (the
        // stream runs after the step event).
        ASSERT_GE(g_recorded.size(), 8u);
        EXPECT_EQ(std::vector<double>(g_recorded.begin(), g_recorded.begin() + 3), (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(std::vector<double>(g_recorded.begin() + 3, g_recorded.begin() + 8), (std::vector<double>{0, 2, 4, 6, 8}));
        EXPECT_GT(Lit(runs.back(), 0xFF00FFFFu), 20);
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0], runs[2]);
}

TEST_F(ParticleGameTest, SystemsAreDrawnByDepthAmongTheInstances)
{
    // A blue instance at depth 0 covers the room; a white square particle is drawn above it only
    // when its system is less deep. Automatic drawing off hides it; part_system_drawit draws it
    // from the instance's own draw event.
    const std::string cover = Op("draw_set_colour", {0xFF0000}) + Op("draw_rectangle", {0, 0, kWidth, kHeight, 0});
    struct Case {
        const char* what;
        double depth;
        bool autoDraw;
        bool drawIt;
        bool seen;
    };
    const Case cases[] = {
        {"above", -10, true, false, true},
        {"below", 10, true, false, false},
        {"at the instance's depth: after it", 0, true, false, true},
        {"not drawn automatically", -10, false, false, false},
        {"drawn by the instance", 10, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game = GameDataBuilder{};
        names = AsmNames{};
        TearDown();
        SetUp();
        const std::string setUp = Record("part_system_create") + Record("part_type_create") + Op("part_type_shape", {0, 2}) +
                                  Op("part_type_size", {0, 0.25, 0.25, 0, 0}) + Op("part_system_depth", {0, c.depth}) +
                                  Op("part_system_automatic_draw", {0, c.autoDraw ? 1.0 : 0.0}) +
                                  Op("part_particles_create", {0, 32, 24, 0, 1}) + Record("part_particles_count", {0});
        const std::string draw = cover + (c.drawIt ? Op("part_system_drawit", {0}) : "");
        ASSERT_TRUE(LoadGame({{.name = "obj_cover", .events = {{0, 0, "create", setUp}, {8, 0, "draw", draw}}, .depth = 0}},
                             {Room(1)}));
        const std::vector<uint32_t> p = Play(1);
        EXPECT_EQ(g_recorded.back(), 1.0);
        const uint32_t middle = p[24 * kWidth + 32];
        EXPECT_TRUE(PixelNear(middle, c.seen ? 0xFFFFFFFFu : 0xFFFF0000u)) << std::hex << middle;
        EXPECT_TRUE(PixelNear(p[2 * kWidth + 2], 0xFFFF0000u));
    }
}

TEST_F(ParticleGameTest, TypeSettingsFromBytecodeReachTheType)
{
    // Every part_type_* setter once, on type 0; death and step children are types 1 and 2.
    const std::string code =
        Record("part_type_create") + Record("part_type_create") + Record("part_type_create") +
        Op("part_type_sprite", {0, 3, 0, 1, 1}) + Op("part_type_shape", {0, 4}) + Op("part_type_size", {0, 1, 2, 0.5, 0.25}) +
        Op("part_type_scale", {0, 2, 3}) + Op("part_type_speed", {0, 1, 2, -0.5, 0.1}) +
        Op("part_type_direction", {0, 10, 20, 1, 2}) + Op("part_type_orientation", {0, 5, 6, 7, 8, 1}) +
        Op("part_type_gravity", {0, 0.25, 180}) + Op("part_type_colour_rgb", {0, 1, 2, 3, 4, 5, 6}) +
        Op("part_type_color_mix", {0, 0x112233, 0x445566}) + Op("part_type_alpha2", {0, 1, 0}) +
        Op("part_type_life", {0, 5, 9}) + Op("part_type_death", {0, -3, 1}) + Op("part_type_step", {0, 2, 2}) +
        Op("part_type_blend", {0, 1}) + Record("part_type_exists", {2}) + Op("part_type_destroy", {2}) +
        Record("part_type_exists", {2}) + Record("part_system_create") + Record("part_system_exists", {0}) +
        Op("part_system_position", {0, 3, 4}) + Op("part_system_draw_order", {0, 0}) +
        Op("part_system_automatic_update", {0, 0}) + Op("part_particles_create_colour", {0, 1, 2, 0, 0x0000FF, 3}) +
        Op("part_particles_create_color", {0, 1, 2, 0, 0x00FF00, 2}) + Record("part_particles_count", {0}) +
        Op("part_system_update", {0}) + Record("part_particles_count", {0}) + Op("part_particles_clear", {0}) +
        Record("part_particles_count", {0}) + Op("part_system_destroy", {0}) + Record("part_particles_count", {0}) +
        Record("part_system_exists", {0});
    ASSERT_TRUE(LoadGame({{.name = "obj_types", .events = {{0, 0, "create", code}}}}, {Room(1)}));
    Start();
    // The update's step spawns were of the destroyed third type, so they made nothing.
    EXPECT_EQ(g_recorded, (std::vector<double>{0, 1, 2, 1, 0, 0, 1, 5, 5, 0, 0, 0}));
    const CParticleType& t = *ParticleType_Get(0);
    EXPECT_EQ(t.sprite, -1) << "the shape came after the sprite";
    EXPECT_EQ(t.shape, 4);
    EXPECT_FALSE(t.animate);
    EXPECT_TRUE(t.stretch);
    EXPECT_TRUE(t.randomFrame);
    EXPECT_EQ(t.sizeWiggle, 0.25f);
    EXPECT_EQ(t.yScale, 3.0f);
    EXPECT_EQ(t.speedIncrement, -0.5f);
    EXPECT_EQ(t.directionWiggle, 2.0f);
    EXPECT_TRUE(t.orientationRelative);
    EXPECT_EQ(t.gravityDirection, 180.0f);
    EXPECT_EQ(t.colourMode, 5);
    EXPECT_EQ(t.colour[1], 0x445566);
    EXPECT_EQ(t.colour[2], 3) << "kept from the RGB setting";
    EXPECT_EQ(t.alpha2, 0.5f);
    EXPECT_EQ(t.lifeMax, 9);
    EXPECT_EQ(t.deathNumber, -3);
    EXPECT_EQ(t.deathType, 1);
    EXPECT_EQ(t.stepType, 2);
    EXPECT_TRUE(t.additive);
}

TEST_F(ParticleGameTest, EmittersFromBytecode)
{
    const std::string code = Record("part_system_create") + Record("part_type_create") + Record("part_emitter_create", {0}) +
                             Record("part_emitter_create", {0}) + Op("part_emitter_region", {0, 1, 10, 20, 30, 40, 3, 0}) +
                             Op("part_emitter_burst", {0, 1, 0, 25}) + Record("part_particles_count", {0}) +
                             Op("part_emitter_destroy", {0, 0}) + Record("part_emitter_exists", {0, 0}) +
                             Record("part_emitter_exists", {0, 1}) + Op("part_emitter_clear", {0, 1}) +
                             Op("part_emitter_burst", {0, 1, 0, 4}) + Record("part_particles_count", {0}) +
                             Op("part_emitter_destroy_all", {0}) + Record("part_emitter_exists", {0, 1}) +
                             Record("part_emitter_create", {9});
    ASSERT_TRUE(LoadGame({{.name = "obj_emitters", .events = {{0, 0, "create", code}}}}, {Room(1)}));
    Start();
    EXPECT_EQ(g_recorded, (std::vector<double>{0, 0, 0, 1, 25, 0, 1, 29, 0, -1}));
    // The line emitter put its first 25 on the diagonal from (10, 30) to (20, 40); the cleared
    // emitter put the last 4 at (0, 0).
    const CParticleSystem& s = *ParticleSystem_Get(0);
    for (int32_t i = 0; i < 25; ++i) EXPECT_NEAR(s.particles[i].y - s.particles[i].x, 20.0f, 1e-4f) << i;
    for (int32_t i = 25; i < 29; ++i) EXPECT_EQ(s.particles[i].x, 0.0f) << i;
}

TEST_F(ParticleGameTest, EffectsAboveAndBelowAppearAndRoomStartsClearThem)
{
    const std::string code = Op("effect_create_above", {0, 32, 24, 0, 0x0000FF}) +
                             Op("effect_create_below", {6, 10, 10, 2, 0x00FF00});
    // The first room makes the effects; the test sends the game to the next room after a frame.
    ASSERT_TRUE(LoadGame({{.name = "obj_fx", .events = {{0, 0, "create", code}, {3, 0, "step"}}}},
                         {Room(1), RoomSpec{.name = "room2", .width = kWidth, .height = kHeight, .speed = 30, .colour = 0}}));
    const std::vector<uint32_t> p = Play(1);
    // The above system is made first: 21 explosion particles; the below one holds the star.
    EXPECT_EQ(ParticleSystem_CountParticles(0), 21);
    EXPECT_EQ(ParticleSystem_CountParticles(1), 1);
    EXPECT_EQ(ParticleSystem_Get(0)->depth, -100000.0f);
    EXPECT_EQ(ParticleSystem_Get(1)->depth, 100000.0f);
    int reddish = 0;
    for (uint32_t px : p) reddish += (px & 0xFF) > 0x20 && ((px >> 8) & 0xFF) < 0x20 ? 1 : 0;
    EXPECT_GT(reddish, 10) << "the explosion is drawn";
    actions["step"] = [](CInstance*) { Command_RoomGotoNext(); };
    Frame();
    EXPECT_EQ(g_RunState.room, 1);
    EXPECT_EQ(ParticleSystem_CountParticles(0), 0) << "the room start cleared the effects";
    EXPECT_EQ(ParticleSystem_CountParticles(1), 0);
}
