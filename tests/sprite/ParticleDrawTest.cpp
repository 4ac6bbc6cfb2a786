// Particle systems drawn on the offscreen device: shape quads round the truncated position with
// their scale, angle, colour and alpha, additive blending and the normal blending left after,
// the draw order, sprite particles and their frames, shapes from the game's page entries, the
// drawing that ends at a bad particle, and a seeded emitter that lands on the same pixels.
#include <vector>

#include "ParticleTestSupport.h"
#include "SpriteTestSupport.h"
#include "gfx/RenderState.h"
#include "gfx/TextureTable.h"

using namespace spritetest;

namespace {

// Draws particles on an offscreen device and compares rectangles of the pixels read back with the
// picture that size, scale, angle, colour and type should give. The tests share one system and one
// type made in SetUp: Put adds a particle and overwrites its size and alpha, and Drawn draws the
// system and reads the surface. Neither clears anything, so a test that draws more than once
// empties both the system and the picture in between. Shape 2 is replaced by a white square, which
// makes nearly every expected edge a matter of arithmetic.
class ParticleDrawTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        ParticleHooks_Reset();
        Particles_Init();
        // Shape 2 is a plain white 64 x 64 square here, so its edges are exact.
        std::vector<uint32_t> white(64 * 64, kWhite);
        m_square = GR_D3D_CreateTextureFromPixels(white.data(), 64, 64, nullptr);
        ASSERT_NE(m_square, nullptr);
        Particle_SetShapeTexture(2, m_square);
        // Particles_Shutdown releases the texture along with the other shapes, so the fixture
        // gives up its pointer here and must not free the square itself.
        m_square = nullptr;
        system = ParticleSystem_Create(-1, true);
        type = ParticleType_Create();
        ParticleType_SetShape(type, 2);
    }
    void TearDown() override
    {
        // Draws still waiting in a batch go out while the shape textures they use exist; the
        // shutdown below takes those textures away.
        GR_D3D_Flush();
        // The shape textures go with the particles, the square among them.
        Particles_Shutdown();
        DrawTest::TearDown();
    }
    // One particle of the type at (x, y) with the size, colour and alpha given.
    void Put(float x, float y, float size, int32_t colour = 0xFFFFFF, float alpha = 1.0f, int32_t of = -1)
    {
        // Zero is a valid type id, so a negative number stands for the fixture's own type.
        const int32_t t = of >= 0 ? of : type;
        ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
        // A new particle is the last in the array. The type must exist when Put is called: a
        // missing type makes no particle, and this index would then name an older particle, or -1
        // in an empty system.
        CParticle& p = ParticleSystem_Get(system)->particles[ParticleSystem_CountParticles(system) - 1];
        p.size = size;
        p.alpha = alpha;
    }
    std::vector<uint32_t> Drawn()
    {
        ParticleSystem_Draw(system);
        return Surface();
    }

    int32_t system = -1, type = -1;

private:
    TextureD3D* m_square = nullptr;
};

}  // namespace

TEST_F(ParticleDrawTest, AShapeIsA64SquareRoundTheTruncatedPosition)
{
    struct Case {
        const char* what;
        float x, y, size, xscale, yscale, systemX, systemY;
        int x0, y0, x1, y1;  // the square drawn
    };
    // The half side is 32 * size * scale, measured from the truncated position. In the first case
    // (10.7, 20.2) becomes (10, 20), and 32 either way gives -22 to 42 and -12 to 52. In the third
    // the halves are 32 * 0.25 * 2 = 16 across and 32 * 0.25 * 0.5 = 4 down, so x runs from 14 to
    // 46 and y from 20 to 28. A system's position is added on top: 0 - 8 + 8 = 0 is the left edge
    // of the last case.
    const Case cases[] = {
        {"size 1 at (10.7, 20.2)", 10.7f, 20.2f, 1, 1, 1, 0, 0, -22, -12, 42, 52},
        {"size 0.25", 20.9f, 20.9f, 0.25f, 1, 1, 0, 0, 12, 12, 28, 28},
        {"scales 2 and 0.5", 30, 24, 0.25f, 2, 0.5f, 0, 0, 14, 20, 46, 28},
        {"in a system at (8, 4)", 0.5f, 0.5f, 0.25f, 1, 1, 8, 4, 0, -4, 16, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GR_Draw_Clear(kBlack);
        ParticleSystem_ClearParticles(system);
        ParticleType_SetScale(type, c.xscale, c.yscale);
        ParticleSystem_SetPosition(system, c.systemX, c.systemY);
        Put(c.x, c.y, c.size);
        const std::vector<uint32_t> p = Drawn();
        // An expected square may reach past the surface, as the first one does on the left with
        // -22, so it is cut to the pixels that can be read.
        const int x0 = c.x0 < 0 ? 0 : c.x0, y0 = c.y0 < 0 ? 0 : c.y0;
        const int x1 = c.x1 > kWidth ? kWidth : c.x1, y1 = c.y1 > kHeight ? kHeight : c.y1;
        EXPECT_AREA(p, x0, y0, x1, y1, kWhite);
        // One-pixel strips just outside the right, bottom and left edges catch a quad that is too
        // large or shifted. A strip that would lie off the surface is left out.
        if (c.x1 < kWidth) EXPECT_AREA(p, c.x1, y0, c.x1 + 1, y1, kBlack);
        if (c.y1 < kHeight) EXPECT_AREA(p, x0, c.y1, x1, c.y1 + 1, kBlack);
        if (c.x0 > 0) EXPECT_AREA(p, c.x0 - 1, y0, c.x0, y1, kBlack);
    }
}

TEST_F(ParticleDrawTest, AnglesTurnTheQuadCounterClockwise)
{
    // 32 wide and 16 high, turned by 90 degrees: 16 wide and 32 high.
    ParticleType_SetScale(type, 2, 1);
    ParticleType_SetOrientation(type, 90, 90, 0, 0, false);
    Put(32, 24, 0.25f);
    std::vector<uint32_t> p = Drawn();
    // The turned quad covers 24 to 40 by 8 to 40, and the check stays one pixel inside it because
    // turned edges may round either way. The two black areas lie inside the unturned quad, 16 to
    // 48 by 16 to 32, so a quad that was not turned fails there.
    EXPECT_AREA(p, 25, 9, 39, 39, kWhite);
    EXPECT_AREA(p, 16, 20, 22, 28, kBlack);
    EXPECT_AREA(p, 42, 20, 48, 28, kBlack);
    // Relative orientation adds the direction of motion.
    GR_Draw_Clear(kBlack);
    ParticleSystem_ClearParticles(system);
    // The type's own angle is now 0, so the quad can only stand upright if the 90 degrees of the
    // direction are added to it.
    ParticleType_SetOrientation(type, 0, 0, 0, 0, true);
    ParticleType_SetDirection(type, 90, 90, 0, 0);
    Put(32, 24, 0.25f);
    p = Drawn();
    EXPECT_AREA(p, 25, 9, 39, 39, kWhite);
    EXPECT_AREA(p, 16, 20, 22, 28, kBlack);
}

TEST_F(ParticleDrawTest, ColourAndAlphaGoIntoEveryCorner)
{
    struct Case {
        float alpha;
        uint32_t expected;
    };
    // Red over black: alpha 0.5 draws half red; alpha above 1 draws full, below 0 nothing.
    const Case cases[] = {{0.5f, 0xFF00007Fu}, {1.2f, kRed}, {-0.1f, kBlack}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        GR_Draw_Clear(kBlack);
        ParticleSystem_ClearParticles(system);
        Put(32, 24, 0.25f, 0x0000FF, c.alpha);
        const std::vector<uint32_t> p = Drawn();
        // The points are spread over the whole 16 x 16 square, from 24 to 40 by 16 to 32, so a
        // single corner with a wrong colour or alpha shows up in the blend across the quad.
        for (int y = 18; y < 30; y += 3)
            for (int x = 26; x < 38; x += 3) EXPECT_TRUE(RGBNear(At(p, x, y), c.expected)) << x << ", " << y;
    }
}

TEST_F(ParticleDrawTest, AdditiveTypesAddAndNormalBlendingIsLeftAfter)
{
    Graphics_SetBlendMode(0);
    // The factors of normal blending are read here instead of being written out as constants, and
    // serve as the reference for the two checks after the drawing.
    const uint32_t normalSource = RenderStateManager::GetRenderState(RS_SRCBLEND);
    const uint32_t normalDest = RenderStateManager::GetRenderState(RS_DESTBLEND);
    ParticleType_SetBlend(type, true);
    Put(32, 24, 0.25f, 0x404040);
    Put(36, 24, 0.25f, 0x404040);
    // Drawing starts in additive mode from the script; a non-additive system leaves normal too.
    Graphics_SetBlendMode(1);
    const std::vector<uint32_t> p = Drawn();
    // The squares span 24 to 40 and 28 to 44. Where they overlap 0x40 + 0x40 gives 0x80, while 26
    // to 28 belongs to the first one alone and stays at 0x40.
    EXPECT_AREA(p, 30, 18, 38, 30, 0xFF808080u);
    EXPECT_AREA(p, 26, 18, 28, 30, 0xFF404040u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SRCBLEND), normalSource);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_DESTBLEND), normalDest);
}

TEST_F(ParticleDrawTest, TheDrawOrderPutsTheNewestOrTheOldestOnTop)
{
    for (bool oldToNew : {true, false}) {
        SCOPED_TRACE(oldToNew);
        GR_Draw_Clear(kBlack);
        ParticleSystem_ClearParticles(system);
        ParticleSystem_SetDrawOrder(system, oldToNew);
        Put(30, 24, 0.25f, 0x0000FF);
        Put(34, 24, 0.25f, 0x00FF00);
        const std::vector<uint32_t> p = Drawn();
        EXPECT_AREA(p, 22, 20, 26, 28, kRed);
        EXPECT_AREA(p, 38, 20, 42, 28, kGreen);
        // The squares span 22 to 38 and 26 to 42, so they share 26 to 38. Drawing old to new
        // paints the green one last and it covers the shared part; the other order leaves red on
        // top. The outer strips above show that both were drawn.
        EXPECT_AREA(p, 26, 20, 38, 28, oldToNew ? kGreen : kRed);
    }
}

TEST_F(ParticleDrawTest, ABadParticleEndsTheDrawingAndAMissingTypeIsSkipped)
{
    // Only the first particle uses this type. Spoiling it leaves the fixture's type intact, so the
    // second particle goes missing only when the drawing stopped before it.
    const int32_t bad = ParticleType_Create();
    struct Case {
        const char* what;
        void (*spoil)(int32_t type, CParticle& first);
        bool drawsTheSecond;
    };
    const Case cases[] = {
        {"life 0", [](int32_t, CParticle& first) { first.life = 0; }, false},
        {"shape 14", [](int32_t t, CParticle&) { ParticleType_SetShape(t, 14); }, false},
        {"shape -1", [](int32_t t, CParticle&) { ParticleType_SetShape(t, -1); }, false},
        {"type destroyed", [](int32_t t, CParticle&) { ParticleType_Destroy(t); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GR_Draw_Clear(kBlack);
        ParticleSystem_ClearParticles(system);
        // A case that follows the destroying one needs the type back. The id must come out the
        // same, because `bad` is used for every case.
        if (!ParticleType_Exists(bad)) {
            ASSERT_EQ(ParticleType_Create(), bad);
        }
        // Undoes the invalid shape an earlier case left on the type.
        ParticleType_SetShape(bad, 2);
        Put(12, 24, 0.25f, 0xFFFFFF, 1.0f, bad);
        Put(48, 24, 0.25f);
        // The damage is done after both particles exist, since a destroyed type could not have
        // made the first one.
        c.spoil(bad, ParticleSystem_Get(system)->particles[0]);
        const std::vector<uint32_t> p = Drawn();
        EXPECT_AREA(p, 6, 18, 18, 30, kBlack);
        EXPECT_AREA(p, 42, 18, 54, 30, c.drawsTheSecond ? kWhite : kBlack);
    }
}

TEST_F(ParticleDrawTest, TheProgramsOwnShapesAreDrawnWhenTheGameHasNoEntries)
{
    Particles_CreateShapeTextures();
    ASSERT_NE(Particle_ShapeTexture(1), nullptr);
    ASSERT_NE(Particles_RoomTexture(), nullptr);
    // The disk: its middle is covered, the corners of its quad are not.
    ParticleType_SetShape(type, 1);
    Put(32, 24, 0.5f);
    const std::vector<uint32_t> p = Drawn();
    // At size 0.5 the quad is 32 pixels wide, 16 to 48 by 8 to 40, so the two black areas are its
    // upper left and lower right corners.
    EXPECT_AREA(p, 28, 20, 36, 28, kWhite);
    EXPECT_AREA(p, 16, 8, 18, 10, kBlack);
    EXPECT_AREA(p, 46, 38, 48, 40, kBlack);
}

TEST_F(ParticleDrawTest, SpriteParticlesDrawTheirFrames)
{
    const int32_t page = MakeTexture(32, 8, [](int x, int) {
        const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
        return colours[x / 8];
    });
    std::vector<TexturePageSpec> pages;
    for (uint16_t f = 0; f < 4; ++f)
        pages.push_back({.x = static_cast<uint16_t>(8 * f), .width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                         .originalWidth = 8, .originalHeight = 8, .page = static_cast<int16_t>(page)});
    GameDataBuilder game = Game(2);
    game.TexturePages(pages);
    game.Sprites({SpriteSpec{.name = "spr_four", .width = 8, .height = 8, .xOrigin = 4, .yOrigin = 4, .frames = {0, 1, 2, 3}},
                  SpriteSpec{.name = "spr_empty", .width = 8, .height = 8, .frames = {}}});
    ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
    struct Case {
        const char* what;
        bool animate, stretch;
        int32_t age, life;
        uint32_t colour;
    };
    // Without animation the frame stays 0 whatever the age. With it the age counts frames and
    // wraps: age 5 of four frames is 5 % 4 = 1, green. Stretched, the frames are spread over the
    // life: 6 * 4 / 8 = 3, white.
    const Case cases[] = {
        {"still", false, false, 3, 8, kRed},
        {"animated", true, false, 2, 8, kBlue},
        {"animated past the end", true, false, 5, 8, kGreen},
        {"stretched over the life", true, true, 6, 8, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GR_Draw_Clear(kBlack);
        ParticleSystem_ClearParticles(system);
        ParticleType_SetSprite(type, 0, c.animate, c.stretch, false);
        Put(32, 24, 1.0f);
        CParticle& p0 = ParticleSystem_Get(system)->particles[0];
        // Age and life are written straight into the particle, which reaches the wanted frame
        // without running any updates.
        p0.age = c.age;
        p0.life = c.life;
        const std::vector<uint32_t> p = Drawn();
        EXPECT_AREA(p, 28, 20, 36, 28, c.colour);
        EXPECT_AREA(p, 36, 20, 38, 28, kBlack);
    }
    // A sprite without frames ends the drawing.
    GR_Draw_Clear(kBlack);
    ParticleSystem_ClearParticles(system);
    ParticleType_SetSprite(type, 1, false, false, false);
    const int32_t shape = ParticleType_Create();
    ParticleType_SetShape(shape, 2);
    Put(32, 24, 1.0f);
    // This particle is sound and would cover the checked area in white, so black there proves that
    // the drawing ended at the one before it.
    Put(32, 24, 0.25f, 0xFFFFFF, 1.0f, shape);
    EXPECT_AREA(Drawn(), 26, 18, 38, 30, kBlack);
    // The order matters: queued draws first, then the sprites that refer to the page, then the
    // page itself.
    GR_D3D_Flush();
    Sprite_FreeAll();
    GR_Texture_Free(page);
}

TEST_F(ParticleDrawTest, AShapeWithAPageEntryOfTheGameDrawsThatEntry)
{
    const int32_t page = MakeTexture(8, 8, [](int, int) { return kGreen; });
    GameDataBuilder game = Game(2);
    game.TexturePages({{.width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8, .originalWidth = 8, .originalHeight = 8,
                        .page = static_cast<int16_t>(page)}});
    game.Sprites({});
    ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
    Particle_SetShapeEntry(2, EntryAt(game, 0));
    // The entry's origin is (32, 32): its 8 x 8 pixels lie 32 up and left of the position.
    Put(40, 40, 1.0f);
    const std::vector<uint32_t> p = Drawn();
    EXPECT_AREA(p, 8, 8, 16, 16, kGreen);
    // The white square of shape 2 would span 8 to 72 at this size, so these two black areas also
    // show that the entry is used in place of the texture.
    EXPECT_AREA(p, 16, 8, 18, 16, kBlack);
    EXPECT_AREA(p, 36, 36, 44, 44, kBlack);
    // The entry names the page freed next, so the shape is detached from it before that.
    Particle_SetShapeEntry(2, nullptr);
    GR_Texture_Free(page);
}

TEST_F(ParticleDrawTest, ASeededEmitterLandsOnTheSamePixelsEveryRun)
{
    ParticleType_SetSize(type, 0.02f, 0.06f, 0, 0);
    ParticleType_SetSpeed(type, 0, 2, 0, 0);
    ParticleType_SetDirection(type, 0, 360, 0, 0);
    const int32_t e = ParticleEmitter_Create(system);
    ParticleEmitter_Region(system, e, 4, 60, 4, 44, 1, 1);
    auto run = [&](int32_t seed) {
        ParticleSystem_ClearParticles(system);
        GR_Draw_Clear(kBlack);
        // Seeding comes directly before the burst, so that the burst and the updates draw the same
        // sequence of random numbers in runs with equal seeds.
        Random_SetSeed(seed);
        ParticleEmitter_Burst(system, e, type, 40);
        for (int i = 0; i < 3; ++i) ParticleSystem_Update(system);
        return Drawn();
    };
    const std::vector<uint32_t> first = run(99);
    const std::vector<uint32_t> second = run(99);
    const std::vector<uint32_t> other = run(100);
    int lit = 0;
    for (uint32_t px : first) lit += px != kBlack;
    // Guards the comparison below: two empty pictures would be equal as well. The sizes of 0.02 to
    // 0.06 make squares of about 1.3 to 3.8 pixels, so 40 particles light more than 40 pixels.
    EXPECT_GT(lit, 40);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
}
