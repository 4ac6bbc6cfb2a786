// Physics particles and particle groups: single particles, groups made from shapes, region
// deletion, flags, joins, the particle data written into buffers, drawing, and the same
// positions on every run of the same steps, and the particles drawn with a sprite frame.
#include <cstring>

#include "data/Buffer.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "physics/PhysicsTestSupport.h"
#include "support/OffscreenDevice.h"

namespace {

class PhysicsParticlesTest : public PhysicsGameFixture {
protected:
    void PlayEmptyRoom(float gravity = 10.0f)
    {
        PhysicsObject ground{.name = "obj_ground", .density = 0.0f, .points = BoxPoints(640, 32)};
        Play({ground}, PhysicsRoom({{.x = 0, .y = 400, .object = 0, .id = 100001}}, gravity));
        // Radius 5 pixels (0.5 m at scale 0.1).
        Value("physics_particle_set_radius", {5});
    }
    double Count() { return Value("physics_particle_count", {}); }
    // A group: flags, group flags, at (x, y), no motion, white, then the shape calls given.
    double Group(double flags, double groupFlags, double x, double y, const std::function<void()>& shape, double category = 0)
    {
        Value("physics_particle_group_begin", {flags, groupFlags, x, y, 0, 0, 0, 0, 0xFFFFFF, 1, 1, category});
        shape();
        return Value("physics_particle_group_end", {});
    }
    double Box(double x, double y, double hw, double hh, double flags = 0, double groupFlags = 0, double category = 0)
    {
        return Group(flags, groupFlags, x, y, [&] { Value("physics_particle_group_box", {hw, hh}); }, category);
    }
};

TEST_F(PhysicsParticlesTest, SingleParticlesAreMadeMovedAndDeleted)
{
    PlayEmptyRoom();
    EXPECT_EQ(Value("physics_particle_create", {0, 100, 100, 0, 0, 0x0000FF, 1, 3}), 0.0);
    EXPECT_EQ(Value("physics_particle_create", {0, 200, 100, 60, 0, 0x00FF00, 0.5, 4}), 1.0);
    EXPECT_EQ(Count(), 2.0);
    const PhysicsParticleSystem& ps = World()->m_particles;
    EXPECT_EQ(ps.m_colours[0], 0xFF0000FFu);
    EXPECT_EQ(ps.m_colours[1], 0x7F00FF00u);  // alpha 0.5 x 255 truncated
    EXPECT_EQ(ps.m_categories[1], 4);
    Frame();
    EXPECT_GT(ps.m_positions[0].y / World()->m_scale, 100.0f);  // gravity pulls it
    EXPECT_GT(ps.m_positions[1].x / World()->m_scale, 200.0f);  // its velocity carries it
    // Deleting marks the particle; it goes at the next step and the later ones move down.
    Value("physics_particle_delete", {0});
    EXPECT_EQ(Count(), 2.0);
    Frame();
    EXPECT_EQ(Count(), 1.0);
    EXPECT_EQ(ps.m_categories[0], 4);
    for (double bad : {-1.0, 5.0, 1e9}) EXPECT_EQ(Call("physics_particle_delete", {bad}).error, "");
    Value("physics_particle_set_max_count", {1});
    EXPECT_EQ(Value("physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0}), -1.0);
    EXPECT_EQ(Value("physics_particle_get_max_count", {}), 1.0);
    EXPECT_NEAR(Value("physics_particle_get_radius", {}), 5.0, 1e-4);
}

TEST_F(PhysicsParticlesTest, ParticlesFallAndRestOnFixtures)
{
    PlayEmptyRoom();
    Box(300, 300, 20, 20);
    const int32_t n = static_cast<int32_t>(Count());
    ASSERT_GT(n, 0);
    const PhysicsParticleSystem& ps = World()->m_particles;
    // The water spreads over the ground (640 wide at y 400) but never sinks into it.
    int32_t landed = 0;
    for (int frame = 0; frame < 240; ++frame) {
        Frame();
        for (int32_t i = 0; i < n; ++i) {
            const float x = ps.m_positions[i].x / World()->m_scale, y = ps.m_positions[i].y / World()->m_scale;
            if (x > 0.0f && x < 640.0f) {
                EXPECT_LE(y, 396.0f) << "particle " << i << " at frame " << frame;
            }
        }
    }
    for (int32_t i = 0; i < n; ++i) landed += ps.m_positions[i].y / World()->m_scale > 380.0f;
    EXPECT_EQ(landed, n);
}

TEST_F(PhysicsParticlesTest, GroupsAreMadeFromShapesIntoSlots)
{
    PlayEmptyRoom(0.0f);
    const double box = Box(100, 100, 20, 10);
    const double circle = Group(0, 0, 300, 100, [this] { Value("physics_particle_group_circle", {15}); });
    const double tiny = Box(500, 100, 0, 0);  // 0 half extents are taken as 1 metre... in pixels / s
    EXPECT_EQ(box, 0.0);
    EXPECT_EQ(circle, 1.0);
    EXPECT_EQ(tiny, 2.0);
    const double boxCount = Value("physics_particle_group_count", {box});
    const double circleCount = Value("physics_particle_group_count", {circle});
    const double tinyCount = Value("physics_particle_group_count", {tiny});
    // Spacing 0.75 of a 10-pixel diameter: 7.5 pixels apart.
    EXPECT_NEAR(boxCount, (40.0 / 7.5) * (20.0 / 7.5), 10.0);
    EXPECT_NEAR(circleCount, 3.14159 * 15 * 15 / (7.5 * 7.5), 6.0);
    // A 0 x 0 box is the box of half extents s x 1 by s x 1 metres: 20 x 20 pixels here... of 1 m.
    EXPECT_GT(tinyCount, 0.0);
    EXPECT_EQ(Count(), boxCount + circleCount + tinyCount);
    EXPECT_NEAR(Value("physics_particle_group_get_centre_x", {box}), 100.0, 4.0);
    EXPECT_NEAR(Value("physics_particle_group_get_centre_y", {circle}), 100.0, 4.0);
    EXPECT_NEAR(Value("physics_particle_group_get_x", {box}), 100.0, 1e-3);
    EXPECT_NEAR(Value("physics_particle_group_get_mass", {box}),
                boxCount * World()->m_particles.ParticleMass(), 1e-3);
    for (const char* getter : {"physics_particle_group_count", "physics_particle_group_get_mass", "physics_particle_group_get_inertia",
                               "physics_particle_group_get_vel_x", "physics_particle_group_get_ang_vel", "physics_particle_group_get_angle",
                               "physics_particle_get_group_flags"})
        for (double slot : {-1.0, 7.0}) EXPECT_EQ(Value(getter, {slot}), 0.0) << getter << " " << slot;

    // A polygon: at most eight points; fewer than three make an empty group.
    const double poly = Group(0, 0, 100, 300, [this] {
        Value("physics_particle_group_polygon", {});
        const double pts[9][2] = {{-20, -20}, {0, -25}, {20, -20}, {25, 0}, {20, 20}, {0, 25}, {-20, 20}, {-25, 0}, {1000, 1000}};
        for (const auto& p : pts) Value("physics_particle_group_add_point", {p[0], p[1]});
    });
    const double polyCount = Value("physics_particle_group_count", {poly});
    EXPECT_GT(polyCount, 0.0);
    EXPECT_LT(polyCount, 50.0 * 50.0 / (7.5 * 7.5));  // the ninth point (far away) was ignored
    const double flat = Group(0, 0, 100, 300, [this] {
        Value("physics_particle_group_polygon", {});
        Value("physics_particle_group_add_point", {0, 0});
        Value("physics_particle_group_add_point", {10, 0});
    });
    EXPECT_EQ(Value("physics_particle_group_count", {flat}), 0.0);
}

TEST_F(PhysicsParticlesTest, JoinedAndDeletedGroupsFreeTheirSlotsForTheNextGroup)
{
    PlayEmptyRoom(0.0f);
    const double a = Box(100, 100, 10, 10);
    const double b = Box(300, 100, 10, 10);
    const double c = Box(500, 100, 10, 10);
    const double na = Value("physics_particle_group_count", {a}), nb = Value("physics_particle_group_count", {b});
    Value("physics_particle_group_join", {a, c});
    EXPECT_EQ(Value("physics_particle_group_count", {c}), 0.0);
    EXPECT_EQ(Value("physics_particle_group_count", {a}), 2 * na);
    // The joined particles lie in one range after a's own.
    const PhysicsParticleGroup* group = World()->m_particles.Group(0);
    for (int32_t i = group->first; i < group->first + group->count; ++i) EXPECT_EQ(World()->m_particles.m_groups[i], 0);
    EXPECT_EQ(Box(100, 300, 10, 10), c);  // the slot joined away is reused
    Value("physics_particle_group_delete", {b});
    Frame();
    EXPECT_EQ(Count(), 3 * na + na - nb);
    EXPECT_EQ(Box(100, 300, 10, 10), b);
    for (double bad : {-1.0, 99.0}) {
        EXPECT_EQ(Call("physics_particle_group_join", {bad, a}).error, "");
        EXPECT_EQ(Call("physics_particle_group_delete", {bad}).error, "");
    }
    Value("physics_particle_set_group_flags", {a, 2});
    EXPECT_EQ(Value("physics_particle_get_group_flags", {a}), 2.0);
}

TEST_F(PhysicsParticlesTest, RegionsDeleteTheParticlesInsideThem)
{
    PlayEmptyRoom(0.0f);
    // A row of ten particles 20 pixels apart along y 100.
    for (int k = 0; k < 10; ++k) Value("physics_particle_create", {0, 100.0 + 20 * k, 100, 0, 0, 0, 1, 0});
    struct Case {
        const char* what;
        std::function<void(PhysicsParticlesTest*)> erase;
        double left;
    } cases[] = {
        {"a circle of radius 25 round the third", [](PhysicsParticlesTest* t) { t->Value("physics_particle_delete_region_circle", {140, 100, 25}); }, 7},
        {"a box over the last two", [](PhysicsParticlesTest* t) { t->Value("physics_particle_delete_region_box", {270, 100, 15, 5}); }, 5},
        {"a triangle from a list round the first", [](PhysicsParticlesTest* t) {
             const double list = t->Value("ds_list_create", {});
             for (double v : {90.0, 90.0, 110.0, 90.0, 100.0, 110.0}) t->Value("ds_list_add", {list, v});
             t->Value("physics_particle_delete_region_poly", {list});
         }, 4},
        {"an empty list deletes nothing", [](PhysicsParticlesTest* t) {
             t->Value("physics_particle_delete_region_poly", {t->Value("ds_list_create", {})});
         }, 4},
    };
    for (const Case& c : cases) {
        c.erase(this);
        Frame();
        EXPECT_EQ(Count(), c.left) << c.what;
    }
    EXPECT_EQ(Call("physics_particle_delete_region_poly", {4242}).error, "Data structure with index does not exist.");
}

TEST_F(PhysicsParticlesTest, FlagsAreSetByParticleAndByCategory)
{
    PlayEmptyRoom();
    for (int k = 0; k < 4; ++k) Value("physics_particle_create", {0, 100.0 + 30 * k, 100, 0, 0, 0, 1, k % 2 + 1.0});
    Value("physics_particle_set_flags", {0, 4});  // a wall particle does not move
    Value("physics_particle_set_category_flags", {2, 32});
    const PhysicsParticleSystem& ps = World()->m_particles;
    EXPECT_EQ(ps.m_flags[0], 4u);
    EXPECT_EQ(ps.m_flags[1], 32u);
    EXPECT_EQ(ps.m_flags[2], 0u);
    EXPECT_EQ(ps.m_flags[3], 32u);
    EXPECT_EQ(Call("physics_particle_set_flags", {99, 4}).error, "");
    const b2Vec2 wall = ps.m_positions[0];
    Frames(5);
    EXPECT_EQ(ps.m_positions[0].y, wall.y);
    EXPECT_GT(ps.m_positions[2].y, wall.y);
    // Category 0 names every particle; the zombie flag destroys at the next step.
    Value("physics_particle_set_category_flags", {0, 2});
    Frame();
    EXPECT_EQ(Count(), 0.0);
}

TEST_F(PhysicsParticlesTest, ParticleDataGoesIntoTheBufferAfterItsPosition)
{
    PlayEmptyRoom(0.0f);
    Value("physics_particle_create", {0, 100, 50, 0, 0, 0x112233, 1, 7});
    Value("physics_particle_create", {8, 200, 60, 6, 0, 0x445566, 0.5, 9});
    const double buffer = Value("buffer_create", {256, 1, 1});
    Value("buffer_seek", {buffer, 0, 4});
    // [count - 1, count): one record of every field, the position left where it was.
    EXPECT_EQ(Call("physics_particle_get_data_particle", {1, buffer, 31}).error, "");
    IBuffer* b = Buffer_Get(static_cast<int32_t>(buffer));
    EXPECT_EQ(b->m_Position, 4);
    uint32_t u = 0;
    float f[4];
    int32_t category = 0;
    std::memcpy(&u, b->m_pData + 4, 4);
    EXPECT_EQ(u, 8u);
    std::memcpy(f, b->m_pData + 8, 16);
    EXPECT_NEAR(f[0], 200, 1e-3);
    EXPECT_NEAR(f[1], 60, 1e-3);
    EXPECT_NEAR(f[2], 6, 1e-3);
    EXPECT_EQ(f[3], 0.0f);
    std::memcpy(&u, b->m_pData + 24, 4);
    EXPECT_EQ(u, 0x7F665544u);  // a << 24 | r << 16 | g << 8 | b
    std::memcpy(&category, b->m_pData + 28, 4);
    EXPECT_EQ(category, 9);
    EXPECT_EQ(b->m_UsedSize, 32);
    // first = count writes nothing; all particles with only positions write 2 x 8 bytes.
    Value("physics_particle_get_data_particle", {2, buffer, 31});
    EXPECT_EQ(b->m_UsedSize, 32);
    Value("buffer_seek", {buffer, 0, 100});
    Value("physics_particle_get_data", {buffer, 2});
    EXPECT_EQ(b->m_UsedSize, 116);
    std::memcpy(f, b->m_pData + 100, 16);
    EXPECT_NEAR(f[0], 100, 1e-3);
    EXPECT_NEAR(f[3], 60, 1e-3);
    EXPECT_EQ(Call("physics_particle_get_data", {999, 1}).error, "Illegal Buffer Index");
    // The group form writes the group's range.
    const double g = Box(300, 300, 10, 10);
    Value("buffer_seek", {buffer, 0, 0});
    Value("physics_particle_group_get_data", {g, buffer, 16});
    EXPECT_EQ(b->m_UsedSize, 116);  // within what was used
    // The data call registered with two arguments reads no third one when none is given.
    EXPECT_EQ(Call("physics_particle_get_data_particle", {0, buffer}).error, "");
}

// The same steps from the same start give the same positions, bit for bit.
TEST_F(PhysicsParticlesTest, SteppingIsDeterministic)
{
    std::vector<b2Vec2> runs[2];
    for (auto& run : runs) {
        Restart();
        PlayEmptyRoom();
        Box(200, 250, 30, 30, 32);  // viscous
        Box(260, 200, 20, 20, 64);  // powder
        Frames(90);
        const PhysicsParticleSystem& ps = World()->m_particles;
        run.assign(ps.m_positions, ps.m_positions + ps.m_count);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    ASSERT_FALSE(runs[0].empty());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[0][i].x, runs[1][i].x) << i;
        EXPECT_EQ(runs[0][i].y, runs[1][i].y) << i;
    }
}

TEST_F(PhysicsParticlesTest, AParticleSystemParameterReadsBackInRoomUnits)
{
    PlayEmptyRoom();
    struct Case {
        const char* set;
        const char* get;
        double value, expected;
    } cases[] = {
        {"physics_particle_set_radius", "physics_particle_get_radius", 8, 8},
        {"physics_particle_set_radius", "physics_particle_get_radius", -3, 8},  // no negative radius
        {"physics_particle_set_density", "physics_particle_get_density", 2, 2},
        {"physics_particle_set_damping", "physics_particle_get_damping", 0.5, 0.5},
        {"physics_particle_set_gravity_scale", "physics_particle_get_gravity_scale", -1, -1},
        {"physics_particle_set_max_count", "physics_particle_get_max_count", 500, 500},
    };
    for (const Case& c : cases) {
        Value(c.set, {c.value});
        EXPECT_NEAR(Value(c.get, {}), c.expected, 1e-4) << c.set << " " << c.value;
    }
}

TEST_F(PhysicsParticlesTest, DrawingWithoutASpriteFrameDrawsNothingAndSaysNothing)
{
    PlayEmptyRoom();
    Value("physics_particle_create", {0, 100, 100, 0, 0, 0, 1, 0});
    for (double sprite : {-1.0, 99.0}) {
        EXPECT_EQ(Call("physics_particle_draw", {0, 0, sprite, 0}).error, "");
        EXPECT_EQ(Call("physics_particle_draw_ext", {1, 0, sprite, 0, 1, 1, 45, 0xFFFFFF, 1}).error, "");
    }
}

}  // namespace

// ---- drawing on the offscreen device ----

namespace {

constexpr int kWidth = 64, kHeight = 48;

class PhysicsParticleDrawTest : public PhysicsParticlesTest {
protected:
    void SetUp() override
    {
        PhysicsParticlesTest::SetUp();
        ASSERT_TRUE(m_device.Ok());
        RenderStateManager::SetDefaults();
        RenderStateManager::Push();
        GR_InitPrimitiveState();
        majorVersion = 1;
        // A 4 x 4 white frame with its origin in the middle.
        writeSprites = [this] {
            game.TexturePages({{.width = 4, .height = 4, .cropWidth = 4, .cropHeight = 4, .originalWidth = 4, .originalHeight = 4}});
            game.Textures({{.data = TestPng(4, 4, 0xFFFFFFFFu)}});
            game.Sprites({SpriteSpec{.name = "spr_dot", .width = 4, .height = 4, .bboxRight = 3, .bboxBottom = 3, .xOrigin = 2,
                                     .yOrigin = 2, .frames = {0}}});
        };
    }
    void TearDown() override
    {
        PhysicsParticlesTest::TearDown();
        if (RenderStateManager::StackDepth() > 0) RenderStateManager::Pop();
    }
    // A room of the device's size without gravity; its one instance draws with the call given.
    std::vector<uint32_t> DrawFrame(const std::function<void()>& draw, const std::function<void()>& prepare = nullptr)
    {
        actions["draw"] = [&](CInstance*) { draw(); };
        PhysicsObject drawer{.name = "obj_drawer", .physics = false};
        drawer.events = {{8, 0, "draw"}};
        RoomSpec room = PhysicsRoom({{.x = 0, .y = 0, .object = 0, .id = 100001}}, 0.0f);
        room.width = kWidth;
        room.height = kHeight;
        room.colour = 0;
        room.layers.clear();
        Play({drawer}, room);
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_SetView(0, 0, kWidth, kHeight, 0);
        Graphics_SetTextureInterpolation(false);
        Value("physics_particle_create", {0, 10, 10, 0, 0, 0x0000FF, 1, 1});   // red, flags 0
        Value("physics_particle_create", {32, 30, 20, 0, 0, 0x00FF00, 1, 2}); // green, viscous
        if (prepare) prepare();
        Frame();
        return OffscreenDevice::ReadSurface(kWidth, kHeight);
    }
    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * kWidth + x]; }

    OffscreenDevice m_device{kWidth, kHeight};
};

TEST_F(PhysicsParticleDrawTest, EachParticleIsAQuadOfTheFrameInItsOwnColour)
{
    const std::vector<uint32_t> p = DrawFrame([] { Value("physics_particle_draw", {32, 0, 0, 0}); });
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(PixelNear(At(p, 10, 10), 0xFF0000FFu, 8)) << std::hex << At(p, 10, 10);
    EXPECT_TRUE(PixelNear(At(p, 9, 9), 0xFF0000FFu, 8));    // the 4 x 4 quad round its origin
    EXPECT_TRUE(PixelNear(At(p, 30, 20), 0xFF00FF00u, 8)) << std::hex << At(p, 30, 20);
    EXPECT_TRUE(PixelNear(At(p, 20, 20), 0xFF000000u, 8));  // nothing between them
}

TEST_F(PhysicsParticleDrawTest, TheMaskAndTheCategoryChooseWhatIsDrawn)
{
    // Mask 0 draws only the particles whose flags are 0; category 2 only the green one.
    std::vector<uint32_t> p = DrawFrame([] { Value("physics_particle_draw", {0, 0, 0, 0}); });
    EXPECT_TRUE(PixelNear(At(p, 10, 10), 0xFF0000FFu, 8));
    EXPECT_TRUE(PixelNear(At(p, 30, 20), 0xFF000000u, 8)) << std::hex << At(p, 30, 20);
    Restart();
    p = DrawFrame([] { Value("physics_particle_draw_ext", {32, 2, 0, 0, 2, 2, 0, 0xFFFFFF, 1}); });
    EXPECT_TRUE(PixelNear(At(p, 10, 10), 0xFF000000u, 8));
    // The extended draw: one colour for all, the quad scaled to 8 x 8.
    EXPECT_TRUE(PixelNear(At(p, 30, 20), 0xFFFFFFFFu, 8)) << std::hex << At(p, 30, 20);
    EXPECT_TRUE(PixelNear(At(p, 27, 17), 0xFFFFFFFFu, 8)) << std::hex << At(p, 27, 17);
}

// The world's debug drawing outlines the shapes in Box2D's colours; flag 16 alone draws nothing.
TEST_F(PhysicsParticleDrawTest, TheWorldsDebugDrawingOutlinesItsShapes)
{
    struct Case {
        double flags;
        bool drawn;
    } cases[] = {{1, true}, {16, false}, {32, false}};
    for (const Case& c : cases) {
        Restart();
        const auto box = [] {
            // A static 20 x 20 box round the drawer at (0, 0): its edges at x = 10 and y = 10.
            const double f = Value("physics_fixture_create", {});
            Value("physics_fixture_set_box_shape", {f, 10, 10});
            Value("physics_fixture_bind", {f, 100001});
        };
        const double flags = c.flags;
        const std::vector<uint32_t> p = DrawFrame([flags] { Value("physics_world_draw_debug", {flags}); }, box);
        ASSERT_FALSE(p.empty());
        int lit = 0;
        for (int y = 0; y < 10; ++y) lit += (At(p, 10, y) & 0xFFFFFFu) != 0 || (At(p, 9, y) & 0xFFFFFFu) != 0;
        if (c.drawn)
            EXPECT_GT(lit, 5) << "flags " << c.flags;
        else
            EXPECT_EQ(lit, 0) << "flags " << c.flags;
    }
}

}  // namespace
