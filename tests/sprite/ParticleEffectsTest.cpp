// The built-in effects: the speed factor for the frame rate, the particles each kind and size
// makes and where, the two private systems and their depths, and the private types made once.
#include <cmath>

#include "ParticleTestSupport.h"
#include "gfx/GraphicsServices.h"
#include "platform/Timing.h"

using namespace particletest;

namespace {

// Runs the built-in effects and inspects the particles, types and systems they leave behind,
// without drawing anything. The room speed, the measured rate and the presence of a room reach the
// effects through hooks that are plain functions without captures, so the values a test wants to
// vary live in these globals, and SetUp puts them back before each test. Effect_Create makes its
// two systems and its types when they are missing and adds particles to one of the systems, which
// the tests then look up by its contents.
int32_t g_roomSpeed = 30, g_measured = 0;
bool g_hasRoom = true;

class ParticleEffects : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        g_roomSpeed = 30;
        g_measured = 0;
        g_hasRoom = true;
        g_ParticleHooks.roomSpeed = [] { return g_roomSpeed; };
        g_ParticleHooks.measuredFPS = [] { return g_measured; };
        // The size is fixed at 640 x 480, from which the ranges in the rain and snow test follow.
        // The result tells whether there is a room at all.
        g_GraphicsServices.roomSize = [](int32_t* w, int32_t* h) {
            *w = 640;
            *h = 480;
            return g_hasRoom;
        };
    }
    void TearDown() override
    {
        // The services and the frame timer are shared by the whole process, so the room size and
        // the rate set here would otherwise carry over into later tests.
        g_GraphicsServices.roomSize = nullptr;
        g_FrameTimer.SetFPS(0);
        ParticleTest::TearDown();
    }
    // The system that holds particles after an effect (the other one has none).
    static int32_t SystemWithParticles()
    {
        // Returns the lowest id that holds particles, or -1 if there is none, so it is only clear
        // which system is meant while the other one is empty. A destroyed system counts as empty.
        for (int32_t id = 0; id < ParticleSystem_TableLength(); ++id)
            if (ParticleSystem_CountParticles(id) > 0) return id;
        return -1;
    }
};

}  // namespace

TEST_F(ParticleEffects, TheSpeedFactorFollowsTheTargetAndTheMeasuredRate)
{
    struct Case {
        bool layerMode;
        int32_t target, measured;
        double factor;
    };
    // The factor is 30 divided by the rate, and at most 1. A measured rate close to the target
    // counts as the target: 55 of 60 still gives 30 / 60 = 0.5, while 45 gives 30 / 45. A target
    // of 30 or less, 0 included, gives 1 however high the measured rate is.
    const Case cases[] = {
        {false, 60, 60, 0.5},     {false, 60, 45, 30.0 / 45}, {false, 60, 55, 0.5}, {false, 30, 30, 1.0},
        {false, 60, 20, 1.0},     {false, 20, 60, 1.0},       {true, 60, 60, 0.5},  {true, 120, 90, 30.0 / 90},
        {true, 0, 60, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layerMode << " " << c.target << " " << c.measured);
        GR_D3D_SetLayerMode(c.layerMode);
        // Layer mode takes the target from the frame timer, the older mode from the room speed.
        // The source that should be ignored gets 999, so that reading it shows: for the target 0
        // measured at 60 it would give 0.5 instead of 1.
        g_roomSpeed = c.layerMode ? 999 : c.target;
        g_FrameTimer.SetFPS(c.layerMode ? c.target : 999);
        g_measured = c.measured;
        EXPECT_DOUBLE_EQ(Effect_SpeedFactor(), c.factor);
    }
}

TEST_F(ParticleEffects, EachKindAndSizeMakesItsParticles)
{
    struct Case {
        int32_t kind;
        int32_t counts[3];  // small, medium, large
        int32_t shape;
    };
    const Case cases[] = {
        {0, {21, 21, 21}, 10}, {1, {1, 1, 1}, 6},       {2, {1, 1, 1}, 6},       {3, {75, 150, 250}, 8},
        {4, {6, 11, 16}, 10},  {5, {6, 11, 16}, 10},    {6, {1, 1, 1}, 4},       {7, {1, 1, 1}, 9},
        {8, {1, 1, 1}, 8},     {9, {1, 1, 1}, 10},      {10, {2, 5, 9}, 3},      {11, {1, 3, 7}, 13},
    };
    for (const Case& c : cases)
        for (int32_t size = 0; size < 3; ++size) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " size " << size);
            // Both systems must be empty before each effect, or the lookup and the count would
            // include particles of the previous one.
            Effect_Clear();
            Effect_Create(false, c.kind, 100, 100, size, 0x00FF00);
            const int32_t system = SystemWithParticles();
            ASSERT_GE(system, 0);
            EXPECT_EQ(ParticleSystem_CountParticles(system), c.counts[size]);
            EXPECT_EQ(ParticleType_Get(P(system, 0).type)->shape, c.shape);
        }
    // Sizes other than 0 and 2 are medium.
    Effect_Clear();
    Effect_Create(true, 3, 0, 0, 7, 0);
    EXPECT_EQ(ParticleSystem_CountParticles(SystemWithParticles()), 150);
}

TEST_F(ParticleEffects, ASmallExplosionIsTwentyInTheColourAndOneBlack)
{
    Effect_Create(false, 0, 50, 60, 0, 0x0000FF);
    const int32_t s = SystemWithParticles();
    ASSERT_EQ(ParticleSystem_CountParticles(s), 21);
    int32_t red = 0, black = 0;
    for (int32_t i = 0; i < 21; ++i) {
        red += P(s, i).colour == 0x0000FF;
        black += P(s, i).colour == 0;
        EXPECT_EQ(P(s, i).x, 50.0f);
    }
    EXPECT_EQ(red, 20);
    EXPECT_EQ(black, 1);
    // The black particle is the last one made, after the twenty coloured ones.
    EXPECT_EQ(P(s, 20).colour, 0);
}

TEST_F(ParticleEffects, AtSixtyFramesASmallRingLivesTwiceAsLongAndGrowsHalfAsFast)
{
    g_roomSpeed = 60;
    g_measured = 60;
    // A life is one of the four values 20 to 23, so 200 rings are all but certain to contain both
    // the shortest and the longest.
    for (int i = 0; i < 200; ++i) Effect_Create(false, 1, 0, 0, 0, 0xFFFFFF);
    const int32_t s = SystemWithParticles();
    const CParticleType& t = *ParticleType_Get(P(s, 0).type);
    // The factor is 30 / 60 = 0.5: lives are divided by it, 10 / 0.5 = 20 and 12 / 0.5 = 24, and
    // the growth is multiplied, 0.15 * 0.5 = 0.075. The upper bound is exclusive, which is why the
    // longest life found below is 23.
    EXPECT_EQ(t.lifeMin, 20);
    EXPECT_EQ(t.lifeMax, 24);
    EXPECT_FLOAT_EQ(t.sizeIncrement, 0.075f);
    int32_t shortest = 100, longest = 0;
    for (int32_t i = 0; i < 200; ++i) {
        shortest = std::min(shortest, P(s, i).life);
        longest = std::max(longest, P(s, i).life);
    }
    EXPECT_EQ(shortest, 20);
    EXPECT_EQ(longest, 23);
}

TEST_F(ParticleEffects, RainAndSnowFallFromAboveTheWholeRoom)
{
    g_hasRoom = false;
    Effect_Create(false, 10, 0, 0, 0, 0xFFFFFF);
    EXPECT_EQ(SystemWithParticles(), -1) << "no room, no rain";
    g_hasRoom = true;
    // The position far outside the room must have no influence. Each small call makes two
    // particles, 200 in all.
    for (int i = 0; i < 100; ++i) Effect_Create(false, 10, 5000, 5000, 0, 0xFFFFFF);
    const int32_t s = SystemWithParticles();
    ASSERT_EQ(ParticleSystem_CountParticles(s), 200);
    for (int32_t i = 0; i < 200; ++i) {
        EXPECT_GE(P(s, i).x, 0.0f);
        // The drops spread over 768 pixels, 1.2 times the room's width of 640. Snow covers the
        // same width but starts 60 further left, from -60 to 708.
        EXPECT_LT(P(s, i).x, 768.0f);
        EXPECT_GE(P(s, i).y, -30.0f);
        EXPECT_LT(P(s, i).y, -10.0f);
        EXPECT_EQ(P(s, i).life, 96);
    }
    Effect_Clear();
    Effect_Create(false, 11, 0, 0, 2, 0xFFFFFF);
    // Clearing removes the particles but keeps the systems, so the id found for the rain is still
    // good.
    ASSERT_EQ(ParticleSystem_CountParticles(s), 7);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_GE(P(s, i).x, -60.0f);
        EXPECT_LT(P(s, i).x, 708.0f);
        EXPECT_EQ(P(s, i).life, 240);
    }
}

TEST_F(ParticleEffects, SmokeSpreadsOverASquareRoundThePosition)
{
    Effect_Create(false, 4, 100, 200, 1, 0xFFFFFF);
    const int32_t s = SystemWithParticles();
    ASSERT_EQ(ParticleSystem_CountParticles(s), 11);
    for (int32_t i = 0; i < 11; ++i) {
        // The medium size spreads 15 to each side of the position with the upper end excluded, so
        // whole offsets run from -15 to 14.
        EXPECT_GE(P(s, i).x, 85.0f);
        EXPECT_LT(P(s, i).x, 115.0f);
        EXPECT_GE(P(s, i).y, 185.0f);
        EXPECT_LT(P(s, i).y, 215.0f);
        EXPECT_EQ(P(s, i).x, std::floor(P(s, i).x)) << "whole offsets";
    }
}

TEST_F(ParticleEffects, TheTwoSystemsAndTheTypesAreMadeOnceAndAgainAfterAReset)
{
    Effect_Create(false, 99, 0, 0, 0, 0);
    // A kind outside 0 to 11 makes nothing, but the systems and the 35 types are there.
    EXPECT_EQ(ParticleSystem_CountLive(), 2);
    EXPECT_EQ(ParticleType_CountLive(), 35);
    // System 0 takes the effects above and system 1 those below; the lower depth is drawn later
    // and so ends up on top.
    EXPECT_EQ(ParticleSystem_Get(0)->depth, -100000.0f);
    EXPECT_EQ(ParticleSystem_Get(1)->depth, 100000.0f);
    Effect_Create(true, 6, 0, 0, 0, 0);
    EXPECT_EQ(ParticleType_CountLive(), 35);
    EXPECT_EQ(ParticleSystem_CountParticles(1), 1);
    EXPECT_EQ(ParticleSystem_CountParticles(0), 0);
    // A destroyed effect system is made again.
    ParticleSystem_Destroy(1);
    Effect_Create(true, 6, 0, 0, 0, 0);
    EXPECT_EQ(ParticleSystem_CountLive(), 2);
    EXPECT_EQ(ParticleSystem_CountParticles(1), 1);
    // Resetting the tables invalidates the ids the effects remember. A count of 35 afterwards, not
    // 0 or 70, shows that the types were made afresh and that the old ones are gone.
    Particles_Init();
    // Layer mode is switched on before the systems are made again, and they then get the depths
    // -15000 and 50 in place of the large ones.
    GR_D3D_SetLayerMode(true);
    Effect_Create(false, 6, 0, 0, 0, 0);
    EXPECT_EQ(ParticleType_CountLive(), 35);
    EXPECT_EQ(ParticleSystem_Get(0)->depth, -15000.0f);
    EXPECT_EQ(ParticleSystem_Get(1)->depth, 50.0f);
    Effect_Clear();
    EXPECT_EQ(ParticleSystem_CountParticles(0), 0);
}
