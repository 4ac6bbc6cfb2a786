// Particle types, systems and emitters: the id tables and their reuse, every setting, the bad-id
// answers, the creation of particles with its order of random draws, the update's life, spawn,
// motion and appearance rules, the emitters' regions and streams, and the depth queries.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ParticleTestSupport.h"
#include "support/ConsoleCapture.h"

using namespace particletest;

namespace {

using ParticleTypes = ParticleTest;
using ParticleSystems = ParticleTest;
using ParticleEmitters = ParticleTest;
using ParticleUpdate = ParticleTest;

// A system with one type that lives the given steps and nothing else.
struct Simple {
    // Each Simple makes a fresh system, on no layer and kept across rooms, and a type that still
    // has its default settings. There is no destructor, so both ids stay live after the struct
    // goes out of scope. A test that makes several in a loop gets new slots each time unless it
    // destroys the old ones.
    int32_t system = ParticleSystem_Create(-1, true);
    int32_t type = ParticleType_Create();
};

}  // namespace

// Slots 0 and 1 are freed in that order and then taken again as 0 and 1. A free list that hands
// back the last freed slot first would give 1 before 0 and fail here. With both slots filled, the
// next id is 3, a new slot past the live type 2.
TEST_F(ParticleTypes, IdsAreSlotsAndTheLowestFreeOneIsTakenAgain)
{
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 2);
    ParticleType_Destroy(0);
    ParticleType_Destroy(1);
    EXPECT_FALSE(ParticleType_Exists(0));
    EXPECT_EQ(ParticleType_CountLive(), 1);
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 3);
    // Systems follow the same rule.
    EXPECT_EQ(ParticleSystem_Create(-1, true), 0);
    EXPECT_EQ(ParticleSystem_Create(-1, true), 1);
    ParticleSystem_Destroy(0);
    EXPECT_EQ(ParticleSystem_CountLive(), 1);
    EXPECT_EQ(ParticleSystem_Create(-1, true), 0);
}

TEST_F(ParticleTypes, ANewTypeHasTheDefaults)
{
    const CParticleType& t = *ParticleType_Get(ParticleType_Create());
    EXPECT_EQ(t.sprite, -1);
    EXPECT_TRUE(t.animate);
    EXPECT_FALSE(t.stretch);
    EXPECT_EQ(t.shape, 0);
    EXPECT_EQ(t.sizeMin, 1.0f);
    EXPECT_EQ(t.xScale, 1.0f);
    // Minimum and maximum are equal, so a particle of an untouched type has a life of exactly 100.
    // Tests that never set a life rely on this: their particles outlast the few updates they run.
    EXPECT_EQ(t.lifeMin, 100);
    EXPECT_EQ(t.lifeMax, 100);
    // Directions are in degrees counterclockwise while y grows downwards, so 270 points down the
    // screen. GravityBendsTheMotionIntoItsDirection shows it, where y goes up from 20 to 20.5.
    EXPECT_EQ(t.gravityDirection, 270.0f);
    EXPECT_EQ(t.colour[0], 0xFFFFFF);
    EXPECT_EQ(t.colour[2], 0xFFFFFF);
    EXPECT_EQ(t.colour[3], 0);
    EXPECT_EQ(t.alpha3, 1.0f);
    EXPECT_FALSE(t.additive);
}

TEST_F(ParticleTypes, AlphaSettingsSpreadOverTheThreeValues)
{
    struct Case {
        const char* what;
        void (*set)(int32_t);
        float a1, a2, a3;
    };
    // The two-value setting fills the middle with the mean of its ends: 1.0 and 0.0 give 0.5. The
    // one-value setting repeats its value, so alpha does not change over the life. The lambdas
    // capture nothing, which lets them convert to the plain function pointer in Case; the type id
    // arrives as the argument.
    const Case cases[] = {
        {"alpha1", [](int32_t t) { ParticleType_SetAlpha1(t, 0.25f); }, 0.25f, 0.25f, 0.25f},
        {"alpha2", [](int32_t t) { ParticleType_SetAlpha2(t, 1.0f, 0.0f); }, 1.0f, 0.5f, 0.0f},
        {"alpha3", [](int32_t t) { ParticleType_SetAlpha3(t, 0.1f, 0.7f, 0.3f); }, 0.1f, 0.7f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = ParticleType_Create();
        c.set(id);
        const CParticleType& t = *ParticleType_Get(id);
        EXPECT_EQ(t.alpha1, c.a1);
        EXPECT_EQ(t.alpha2, c.a2);
        EXPECT_EQ(t.alpha3, c.a3);
    }
}

TEST_F(ParticleTypes, ColourSettingsSetTheirModeAndLeadingValuesOnly)
{
    struct Case {
        const char* what;
        void (*set)(int32_t);
        int32_t mode;
        int32_t values[6];
    };
    // Every type starts from values 7, 8, 9, 10, 11, 12 in mode 3.
    const Case cases[] = {
        {"colour1", [](int32_t t) { ParticleType_SetColour1(t, 1); }, 0, {1, 8, 9, 10, 11, 12}},
        {"colour2", [](int32_t t) { ParticleType_SetColour2(t, 1, 2); }, 1, {1, 2, 9, 10, 11, 12}},
        {"colour3", [](int32_t t) { ParticleType_SetColour3(t, 1, 2, 3); }, 2, {1, 2, 3, 10, 11, 12}},
        {"mix", [](int32_t t) { ParticleType_SetColourMix(t, 1, 2); }, 5, {1, 2, 9, 10, 11, 12}},
        {"hsv", [](int32_t t) { ParticleType_SetColourHSV(t, 1, 2, 3, 4, 5, 6); }, 4, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = ParticleType_Create();
        // The six distinct starting values make an untouched slot visible. After the one-colour
        // setting slot 0 holds 1 and slots 1 to 5 still hold 8 to 12, so a setter that also wrote
        // a later slot would be caught.
        ParticleType_SetColourRGB(id, 7, 8, 9, 10, 11, 12);
        c.set(id);
        const CParticleType& t = *ParticleType_Get(id);
        EXPECT_EQ(t.colourMode, c.mode);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(t.colour[i], c.values[i]) << i;
    }
}

// Clearing is not the same as making a new type: a new one starts with 0 in colour[3], while a
// cleared one keeps 4, 5 and 6 in the last three slots. Code that reuses a type after a clear must
// set its blend itself if it matters.
TEST_F(ParticleTypes, ClearKeepsTheAdditiveFlagAndTheLastThreeColourValues)
{
    const int32_t id = ParticleType_Create();
    ParticleType_SetBlend(id, true);
    ParticleType_SetColourRGB(id, 1, 2, 3, 4, 5, 6);
    ParticleType_SetSize(id, 3, 4, 5, 6);
    ParticleType_SetSprite(id, 2, false, true, true);
    ParticleType_Clear(id);
    const CParticleType& t = *ParticleType_Get(id);
    EXPECT_TRUE(t.additive);
    EXPECT_EQ(t.colourMode, 0);
    EXPECT_EQ(t.colour[0], 0xFFFFFF);
    EXPECT_EQ(t.colour[2], 0xFFFFFF);
    EXPECT_EQ(t.colour[3], 4);
    EXPECT_EQ(t.colour[5], 6);
    EXPECT_EQ(t.sizeMin, 1.0f);
    EXPECT_EQ(t.sprite, -1);
    EXPECT_TRUE(t.animate);
}

TEST_F(ParticleTypes, BadIdsAreIgnoredAndQueriesAnswerNone)
{
    const int32_t type = ParticleType_Create();
    const int32_t system = ParticleSystem_Create(-1, true);
    // Slot 1 of both tables is used and then freed, so id 1 below stands for a slot inside the
    // table with nothing live in it. The other bad ids are below zero, just past the used slots
    // and far past them.
    ParticleType_Destroy(ParticleType_Create());
    ParticleSystem_Destroy(ParticleSystem_Create(-1, true));
    DebugConsoleCapture console;
    for (int32_t bad : {-1, 1, 2, 1000000}) {
        SCOPED_TRACE(bad);
        ParticleType_SetShape(bad, 3);
        ParticleType_SetLife(bad, 1, 2);
        ParticleType_Clear(bad);
        ParticleType_Destroy(bad);
        EXPECT_FALSE(ParticleType_Exists(bad));
        ParticleSystem_SetDepth(bad, 5);
        ParticleSystem_SetPosition(bad, 5, 5);
        ParticleSystem_Update(bad);
        ParticleSystem_Draw(bad);
        ParticleSystem_Clear(bad);
        ParticleSystem_ClearParticles(bad);
        EXPECT_FALSE(ParticleSystem_Exists(bad));
        EXPECT_EQ(ParticleSystem_CountParticles(bad), 0);
        EXPECT_EQ(ParticleSystem_GetLayer(bad), -1);
        EXPECT_EQ(ParticleEmitter_Create(bad), -1);
        EXPECT_FALSE(ParticleEmitter_Exists(system, bad));
        ParticleEmitter_Burst(system, bad, type, 5);
        ParticleEmitter_Region(system, bad, 0, 1, 0, 1, 0, 0);
        ParticleEmitter_Destroy(bad, 0);
        ParticleSystem_CreateParticles(system, 0, 0, bad, 3);
    }
    // A depth change for a missing system must not be queued, or ApplyPendingDepths would later
    // work on an id that has no system.
    EXPECT_EQ(PendingParticleDepthList.count, 0);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0);
    EXPECT_EQ(ParticleType_Get(type)->lifeMin, 100);
    // The capture runs over the whole loop and the message comes once for each bad id, so the text
    // is searched for the message and not compared as a whole.
    EXPECT_NE(console.Text().find("part_particles_create :: particle type does not exist!"), std::string::npos);
}

TEST_F(ParticleSystems, CreatingParticlesNamesABadSystemOrTypeWithoutALineEnd)
{
    const int32_t system = ParticleSystem_Create(-1, true);
    const int32_t type = ParticleType_Create();
    struct Case {
        int32_t system, type;
        const char* message;
    };
    const Case cases[] = {
        {7, type, "part_particles_create :: particle system does not exist!"},
        {system, 7, "part_particles_create :: particle type does not exist!"},
    };
    for (const Case& c : cases) {
        // A new capture for each case starts with empty text. The exact comparison then also
        // proves that the message comes once and has no line end after it.
        DebugConsoleCapture console;
        ParticleSystem_CreateParticlesColour(c.system, 0, 0, c.type, 0, 4);
        EXPECT_EQ(console.Text(), c.message);
    }
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0);
}

TEST_F(ParticleSystems, DepthChangesWaitInThePendingListOnceEach)
{
    const int32_t a = ParticleSystem_Create(-1, true);
    const int32_t b = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(b, 10);
    ParticleSystem_SetDepth(a, 20);
    ParticleSystem_SetDepth(b, 30);
    ASSERT_EQ(PendingParticleDepthList.count, 2);
    // The list holds ids and not depths. The second change to b finds b already queued and keeps
    // its first place, ahead of a. The new depth, 30, is written to the system at once; it is the
    // move to another layer that waits for ApplyPendingDepths.
    EXPECT_EQ(PendingParticleDepthList.ids[0], b);
    EXPECT_EQ(PendingParticleDepthList.ids[1], a);
    EXPECT_EQ(ParticleSystem_Get(b)->depth, 30.0f);
    ParticleSystem_ApplyPendingDepths();
    EXPECT_EQ(PendingParticleDepthList.count, 0);
}

TEST_F(ParticleSystems, ClearFreesParticlesAndEmittersAndRestoresTheSettings)
{
    Simple s;
    ParticleSystem_SetDrawOrder(s.system, false);
    ParticleSystem_SetPosition(s.system, 3, 4);
    ParticleSystem_SetAutoDraw(s.system, false);
    ParticleEmitter_Create(s.system);
    ParticleEmitter_Create(s.system);
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type, 5);
    EXPECT_EQ(ParticleEmitter_CountLive(), 2);
    ParticleSystem_Clear(s.system);
    const CParticleSystem& sys = *ParticleSystem_Get(s.system);
    EXPECT_EQ(sys.count, 0);
    // A capacity of 0 shows that the particle array itself is given up, not just emptied.
    // ParticleSystem_ClearParticles is the narrower call that removes particles and leaves the
    // emitters and settings alone.
    EXPECT_EQ(sys.capacity, 0);
    EXPECT_EQ(sys.emitterCount, 0);
    EXPECT_TRUE(sys.oldToNew);
    EXPECT_EQ(sys.x, 0.0f);
    EXPECT_TRUE(sys.autoDraw);
    // The emitters that went with the clear no longer count as live.
    EXPECT_EQ(ParticleEmitter_CountLive(), 0);
}

TEST_F(ParticleSystems, DepthQueriesSeeOnlySystemsDrawnAutomatically)
{
    EXPECT_EQ(ParticleSystem_MaxDepth(), -1e9);
    // -1e9 means that no system is left to draw. Starting at MaxDepth and calling NextDepth with
    // each answer visits the depths from the largest down until -1e9 comes back: here 50, then
    // -10, then the end. For that walk to finish, NextDepth has to answer a depth strictly below
    // its argument.
    EXPECT_EQ(ParticleSystem_NextDepth(0), -1e9);
    const int32_t a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true), c = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(a, 50);
    ParticleSystem_SetDepth(b, -10);
    ParticleSystem_SetDepth(c, 100);
    // System c has the largest depth, so without this line MaxDepth would answer 100, and
    // NextDepth(1000) would too.
    ParticleSystem_SetAutoDraw(c, false);
    EXPECT_EQ(ParticleSystem_MaxDepth(), 50.0);
    EXPECT_EQ(ParticleSystem_NextDepth(50), -10.0);
    EXPECT_EQ(ParticleSystem_NextDepth(-10), -1e9);
    // A depth below every other still answers the largest of them below it.
    EXPECT_EQ(ParticleSystem_NextDepth(1000), 50.0);
}

TEST_F(ParticleEmitters, SlotsAreReusedAndTheLiveCountFollows)
{
    const int32_t s = ParticleSystem_Create(-1, true);
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 1);
    EXPECT_EQ(ParticleEmitter_Create(s), 2);
    ParticleEmitter_Destroy(s, 1);
    // The second destroy hits a slot that is already free and must not lower the live count again:
    // the count below is 2, where a double decrement would give 1.
    ParticleEmitter_Destroy(s, 1);
    EXPECT_FALSE(ParticleEmitter_Exists(s, 1));
    EXPECT_EQ(ParticleEmitter_CountLive(), 2);
    EXPECT_EQ(ParticleEmitter_Create(s), 1);
    EXPECT_EQ(ParticleEmitter_CountLive(), 3);
    ParticleEmitter_DestroyAll(s);
    EXPECT_EQ(ParticleEmitter_CountLive(), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    // One emitter is still live here. The live count is shared by all systems, so destroying a
    // system has to take its emitters out of the count.
    ParticleSystem_Destroy(s);
    EXPECT_EQ(ParticleEmitter_CountLive(), 0);
}

TEST_F(ParticleEmitters, StreamReportsBadIdsAndStoresIntoADestroyedEmitter)
{
    Simple s;
    const int32_t e = ParticleEmitter_Create(s.system);
    ParticleEmitter_Region(s.system, e, 0, 10, 0, 10, 0, 0);
    struct Case {
        int32_t system, emitter;
        const char* message;
    };
    const Case cases[] = {
        {9, e, "part_emitter_stream :: particle system does not exist!"},
        {s.system, 5, "part_emitter_stream :: specified emitter does not exist"},
        {s.system, -1, "part_emitter_stream :: specified emitter does not exist"},
    };
    for (const Case& c : cases) {
        DebugConsoleCapture console;
        ParticleEmitter_Stream(c.system, c.emitter, s.type, 3);
        EXPECT_EQ(console.Text(), c.message);
    }
    // Streaming stores the type and number in the emitter and makes no particles by itself. They
    // are made by the system's update, three in each one for as long as the emitter is live.
    ParticleEmitter_Stream(s.system, e, s.type, 3);
    ParticleSystem_Update(s.system);
    EXPECT_EQ(ParticleSystem_CountParticles(s.system), 3);
    ParticleEmitter_Destroy(s.system, e);
    // The destroyed emitter's slot stays in the system's array, so its index is still in range.
    // The stream call checks the range and not whether the emitter is live, which is why it stores
    // the 4 and reports nothing. The update is where a dead emitter is skipped.
    ParticleEmitter_Stream(s.system, e, s.type, 4);
    EXPECT_EQ(ParticleSystem_Get(s.system)->emitters[e].streamNumber, 4);
    ParticleSystem_Update(s.system);
    EXPECT_EQ(ParticleSystem_CountParticles(s.system), 3) << "a destroyed emitter streams nothing";
}

TEST_F(ParticleEmitters, BurstNumbersAndTheArrayGrowth)
{
    Simple s;
    const int32_t e = ParticleEmitter_Create(s.system);
    ParticleEmitter_Burst(s.system, e, s.type, 0);
    EXPECT_EQ(ParticleSystem_CountParticles(s.system), 0);
    // A burst grows the array to exactly what it needs; single creations grow it by 100.
    ParticleEmitter_Burst(s.system, e, s.type, 7);
    EXPECT_EQ(ParticleSystem_Get(s.system)->capacity, 7);
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type, 1);
    // The array is full at 7 and needs room for one more, so it grows by 100 to 107. Repeated
    // single creations therefore do not reallocate each time.
    EXPECT_EQ(ParticleSystem_Get(s.system)->capacity, 107);
    // The count has to start from zero here, because the last check compares it with the number
    // made in the loop. No update runs in between, so no particle ages or dies.
    ParticleSystem_ClearParticles(s.system);
    // A negative number makes one particle with a chance of 1 in -number.
    int32_t made = 0;
    for (int i = 0; i < 3000; ++i) {
        const int32_t before = ParticleSystem_CountParticles(s.system);
        ParticleEmitter_Burst(s.system, e, s.type, -3);
        const int32_t now = ParticleSystem_CountParticles(s.system);
        ASSERT_LE(now - before, 1);
        made += now - before;
    }
    // With a chance of 1 in 3, 3000 bursts make 1000 particles on average with a standard
    // deviation of about 26. The limits lie 150 away, nearly six deviations, so a chance failure
    // is very unlikely.
    EXPECT_GT(made, 850);
    EXPECT_LT(made, 1150);
    // A destroyed emitter bursts nothing.
    ParticleEmitter_Destroy(s.system, e);
    ParticleEmitter_Burst(s.system, e, s.type, 5);
    EXPECT_EQ(ParticleSystem_CountParticles(s.system), made);
}

TEST_F(ParticleEmitters, RegionShapesPlaceParticlesInsideThem)
{
    // Dividing by the region's size turns the ellipse into a circle of radius 0.5 around (0.5,
    // 0.5), so the test is a squared distance of at most 0.25. The diamond becomes a sum of
    // distances of at most 0.5, and the line the diagonal u = v. The small extra in each limit
    // allows for float rounding.
    struct Case {
        const char* what;
        int32_t shape, distribution;
        bool (*inside)(float u, float v);
    };
    // u and v are the position's share of the region 100 to 300 across and 50 to 150 down.
    const Case cases[] = {
        {"rectangle", 0, 0, [](float u, float v) { return u >= 0 && u <= 1 && v >= 0 && v <= 1; }},
        {"ellipse", 1, 0, [](float u, float v) { return (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) <= 0.2501f; }},
        {"ellipse, gaussian", 1, 1, [](float u, float v) { return (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) <= 0.2501f; }},
        {"ellipse, inverse gaussian", 1, 2,
         [](float u, float v) { return (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) <= 0.2501f; }},
        {"diamond", 2, 0, [](float u, float v) { return std::fabs(u - 0.5f) + std::fabs(v - 0.5f) <= 0.5001f; }},
        {"line", 3, 2, [](float u, float v) { return std::fabs(u - v) < 1e-4f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Simple s;
        const int32_t e = ParticleEmitter_Create(s.system);
        ParticleEmitter_Region(s.system, e, 100, 300, 50, 150, c.shape, c.distribution);
        ParticleEmitter_Burst(s.system, e, s.type, 500);
        ASSERT_EQ(ParticleSystem_CountParticles(s.system), 500);
        for (int32_t i = 0; i < 500; ++i) {
            // The region is 200 wide from 100 and 100 high from 50. A particle at (150, 100) gives
            // u = 0.25 and v = 0.5, which lies inside the ellipse and also inside the diamond.
            const float u = (P(s.system, i).x - 100) / 200, v = (P(s.system, i).y - 50) / 100;
            ASSERT_TRUE(c.inside(u, v)) << i << ": " << u << ", " << v;
        }
    }
}

TEST_F(ParticleEmitters, GaussianDistributionsGatherInTheMiddleOrAtTheEnds)
{
    int middle[3] = {};
    for (int32_t d = 0; d < 3; ++d)
        for (int i = 0; i < 4000; ++i) {
            const float v = Particle_RandomDistributed(10, 20, d);
            ASSERT_GE(v, 10.0f);
            ASSERT_LE(v, 20.0f);
            // 13 to 17 is 4 of the 10 units, so an even spread puts about 1600 of 4000 draws
            // there. The distribution number d serves as the index: 0 linear, 1 gaussian, 2
            // inverse gaussian.
            if (v > 13.0f && v < 17.0f) ++middle[d];
        }
    // Linear: 40% in the middle; gaussian far more, inverse gaussian far fewer.
    EXPECT_NEAR(middle[0], 1600, 150);
    EXPECT_GT(middle[1], 2500);
    EXPECT_LT(middle[2], 800);
    // A range that is empty or runs backwards answers its first bound, so 5 to 2 gives 5 and not a
    // value between them.
    EXPECT_EQ(Particle_RandomDistributed(5, 5, 1), 5.0f);
    EXPECT_EQ(Particle_RandomDistributed(5, 2, 0), 5.0f);
}

TEST_F(ParticleUpdate, ANewParticleTakesItsRandomValuesInTheirOrder)
{
    Simple s;
    ParticleType_SetSpeed(s.type, 1, 3, 0, 0);
    ParticleType_SetDirection(s.type, 10, 20, 0, 0);
    ParticleType_SetOrientation(s.type, 0, 90, 0, 0, false);
    ParticleType_SetLife(s.type, 5, 10);
    ParticleType_SetColourRGB(s.type, 0, 255, 100, 100, 10, 20);
    ParticleType_SetSize(s.type, 2, 4, 0, 0);
    ParticleType_SetSprite(s.type, -1, true, false, true);
    Random_SetSeed(77);
    ParticleSystem_CreateParticles(s.system, 4, 5, s.type, 1);
    // Setting the same seed again replays the draws, so the expected values below must be taken in
    // exactly the order creation uses. Adding, dropping or swapping one draw in creation shifts
    // all later values, and with them the look of any seeded effect.
    Random_SetSeed(77);
    const float speed = static_cast<float>(1.0 + Random_Real(1) * 2);
    const float direction = static_cast<float>(10.0 + Random_Real(1) * 10);
    const float orientation = static_cast<float>(Random_Real(1) * 90);
    // The cast drops the fraction, so a range of 5 to 10 gives lives of 5 to 9.
    const int32_t life = static_cast<int32_t>(5.0 + Random_Real(1) * 5);
    const int32_t red = static_cast<int32_t>(Random_Real(1) * 255);
    // Green's range is empty, so it draws nothing.
    const int32_t blue = static_cast<int32_t>(10.0 + Random_Real(1) * 10);
    const float size = static_cast<float>(2.0 + Random_Real(1) * 2);
    // The start frame is drawn although the type has no sprite, because the last SetSprite
    // argument asks for a random one. If that draw were skipped for sprite -1, the wiggle phase
    // after it would come out different.
    const int32_t frame = static_cast<int32_t>(Random_Below(10000));
    const int32_t phase = static_cast<int32_t>(Random_Below(100000));
    const CParticle& p = P(s.system, 0);
    EXPECT_EQ(p.speed, speed);
    EXPECT_EQ(p.direction, direction);
    EXPECT_EQ(p.orientation, orientation);
    EXPECT_EQ(p.life, life);
    // Red is in the lowest byte, green in the next and blue in the third. With red 128, green 100
    // and blue 15 the sum is 128 + 25600 + 983040 = 1008768.
    EXPECT_EQ(p.colour, red + 256 * 100 + 65536 * blue);
    EXPECT_EQ(p.size, size);
    EXPECT_EQ(p.startFrame, frame);
    EXPECT_EQ(p.wigglePhase, phase);
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.age, 0);
    EXPECT_EQ(p.alpha, 1.0f);
}

TEST_F(ParticleUpdate, LivesRunFromTheMinimumToBelowTheMaximum)
{
    Simple s;
    ParticleType_SetLife(s.type, 10, 10);
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type, 1);
    // A particle starts at age 0 and each update adds 1. It goes when its age reaches its life, so
    // a life of 10 survives nine updates.
    for (int update = 1; update <= 9; ++update) {
        ParticleSystem_Update(s.system);
        ASSERT_EQ(ParticleSystem_CountParticles(s.system), 1) << update;
    }
    ParticleSystem_Update(s.system);
    EXPECT_EQ(ParticleSystem_CountParticles(s.system), 0) << "removed in the tenth update";

    // The particle from the first half is gone by now, so indexes 0 to 1999 are all particles made
    // with the new range. With 2000 draws over five values, missing one of them is practically
    // impossible.
    ParticleType_SetLife(s.type, 5, 10);
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type, 2000);
    std::set<int32_t> lives;
    for (int32_t i = 0; i < 2000; ++i) lives.insert(P(s.system, i).life);
    EXPECT_EQ(lives, (std::set<int32_t>{5, 6, 7, 8, 9}));
}

TEST_F(ParticleUpdate, DeathAndStepSpawnsWithTheirChances)
{
    struct Case {
        const char* what;
        bool death;
        int32_t number;
        int32_t low, high;  // particles of the spawned type after one update of 3000
    };
    const Case cases[] = {
        {"death 2", true, 2, 6000, 6000},
        {"death -3", true, -3, 850, 1150},
        {"step 1", false, 1, 3000, 3000},
        {"step -3", false, -3, 850, 1150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Simple s;
        const int32_t child = ParticleType_Create();
        // A life of 1 makes all 3000 parents die in the single update, while 50 keeps them all
        // alive for the step cases. The child type keeps its default life, so no child dies before
        // it is counted.
        ParticleType_SetLife(s.type, c.death ? 1 : 50, c.death ? 1 : 50);
        if (c.death)
            ParticleType_SetDeath(s.type, c.number, child);
        else
            ParticleType_SetStep(s.type, c.number, child);
        ParticleSystem_CreateParticles(s.system, 3, 4, s.type, 3000);
        ParticleSystem_Update(s.system);
        int32_t children = 0;
        for (int32_t i = 0; i < ParticleSystem_CountParticles(s.system); ++i)
            if (P(s.system, i).type == child) {
                ++children;
                // Spawned at the parent's place, aged in the same update, not yet moved.
                ASSERT_EQ(P(s.system, i).x, 3.0f);
                // A spawned particle is aged by the update that makes it. A streamed one is not:
                // StreamedParticlesWaitForTheNextUpdateToMove expects age 0 after its first
                // update.
                ASSERT_EQ(P(s.system, i).age, 1);
            }
        EXPECT_GE(children, c.low);
        EXPECT_LE(children, c.high);
        // Dead parents are removed in the same update that spawns their children, so the death
        // cases leave children alone. In the step cases the 3000 parents are still there beside
        // them.
        EXPECT_EQ(ParticleSystem_CountParticles(s.system), children + (c.death ? 0 : 3000));
        ParticleSystem_Destroy(s.system);
    }
}

TEST_F(ParticleUpdate, AStepSpawnOfTheParticlesOwnTypeIsARuntimeError)
{
    Simple s;
    ParticleType_SetStep(s.type, 1, s.type);
    ParticleType_SetLife(s.type, 1, 1);
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type, 1);
    // Life is fixed when a particle is made, so changing the type now leaves the first particle
    // with its life of 1. The update then meets one particle that dies and two that live on and
    // want to spawn.
    ParticleType_SetLife(s.type, 5, 5);
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type, 2);
    VM_SetErrorCapture(true);
    ParticleSystem_Update(s.system);
    EXPECT_TRUE(VM_ErrorFlag());
    // Nothing was spawned, and the particle whose life ended is gone.
    EXPECT_EQ(ParticleSystem_CountParticles(s.system), 2);
}

TEST_F(ParticleUpdate, DeadParticlesGoAndTheLiveOnesKeepTheirOrder)
{
    Simple s;
    const int32_t shortLived = ParticleType_Create();
    ParticleType_SetLife(shortLived, 1, 1);
    // Even numbers get the long-lived type, so the particles at x = 0, 2 and 4 stay and those
    // between them die. Filling each hole with the last particle would leave the order 0, 4, 2 and
    // fail; order matters because a system can draw from old to new.
    for (int i = 0; i < 6; ++i) ParticleSystem_CreateParticles(s.system, static_cast<float>(i), 0, i % 2 == 0 ? s.type : shortLived, 1);
    ParticleSystem_Update(s.system);
    ASSERT_EQ(ParticleSystem_CountParticles(s.system), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(P(s.system, i).x, static_cast<float>(2 * i));
}

TEST_F(ParticleUpdate, GravityBendsTheMotionIntoItsDirection)
{
    Simple s;
    ParticleType_SetGravity(s.type, 0.5f, 270);
    ParticleSystem_CreateParticles(s.system, 10, 20, s.type, 1);
    ParticleSystem_Update(s.system);
    const CParticle& p = P(s.system, 0);
    // The particle starts without speed, so gravity alone sets its direction. It is added before
    // the move, which is why y changes in this same update. x is compared with a tolerance because
    // the cosine of 270 degrees is not exactly 0 in floating point.
    EXPECT_NEAR(p.direction, 270.0f, 1e-4f);
    EXPECT_FLOAT_EQ(p.speed, 0.5f);
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_FLOAT_EQ(p.y, 20.5f);
    EXPECT_EQ(p.yPrevious, 20.0f);

    // Moving right with gravity as strong pulling down: down and to the right, y pointing down.
    ParticleType_SetSpeed(s.type, 1, 1, 0, 0);
    ParticleType_SetGravity(s.type, 1, 270);
    ParticleSystem_ClearParticles(s.system);
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type, 1);
    ParticleSystem_Update(s.system);
    // Motion 1 to the right plus gravity 1 down gives the vector (1, 1) on the screen: its length
    // is the square root of 2 and its direction 315.
    EXPECT_NEAR(P(s.system, 0).direction, 315.0f, 1e-4f);
    EXPECT_FLOAT_EQ(P(s.system, 0).speed, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(P(s.system, 0).x, 1.0f);
    EXPECT_FLOAT_EQ(P(s.system, 0).y, 1.0f);
}

TEST_F(ParticleUpdate, DirectionWiggleIsATriangleWave)
{
    Simple s;
    ParticleType_SetSpeed(s.type, 1, 1, 0, 0);
    ParticleType_SetDirection(s.type, 0, 0, 0, 10);
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type, 1);
    // Creation draws a random wiggle phase. Setting it to 0 makes the wave depend on age alone.
    ParticleSystem_Get(s.system)->particles[0].wigglePhase = 0;
    // The offset climbs from 0 at age 6 to 10 at age 12, falls through 0 at age 18 to -10 at age
    // 24, and then repeats: a period of 24 updates with 10 / 6 of a degree for each one.
    const std::pair<int, float> expected[] = {{6, 0.0f}, {12, 10.0f}, {18, 0.0f}, {24, -10.0f}};
    for (int age = 1; age <= 24; ++age) {
        ParticleSystem_Update(s.system);
        const CParticle& p = P(s.system, 0);
        ASSERT_EQ(p.age, age);
        for (const auto& [at, offset] : expected)
            if (at == age) {
                // The wiggle is not stored in the direction, so the angle really moved is worked
                // out from the last two positions. The y difference is negated because y grows
                // downwards while angles run counterclockwise.
                const double moved = std::atan2(-(p.y - p.yPrevious), p.x - p.xPrevious) * 180.0 / 3.14159265358979323846;
                EXPECT_NEAR(moved, offset, 1e-3) << "age " << age;
            }
    }
    // The direction itself does not wiggle.
    EXPECT_EQ(P(s.system, 0).direction, 0.0f);
}

TEST_F(ParticleUpdate, SizeColourAndAlphaChangeOverTheLife)
{
    Simple s;
    ParticleType_SetLife(s.type, 4, 4);
    ParticleType_SetSize(s.type, 0.1f, 0.1f, -0.05f, 0);
    ParticleType_SetColour3(s.type, 0x0000FF, 0x00FF00, 0xFF0000);
    ParticleType_SetAlpha3(s.type, 1.0f, 0.5f, 0.0f);
    ParticleType_SetSpeed(s.type, 1, 1, -0.6f, 0);
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type, 1);
    struct Step {
        float size;
        int32_t colour;
        float alpha;
        float speed;
    };
    // m = 2 x age / life: 0.5, 1, 1.5.
    const Step steps[] = {{0.05f, 0x008080, 0.75f, 0.4f}, {0.0f, 0x00FF00, 0.5f, 0.0f}, {0.0f, 0x808000, 0.25f, 0.0f}};
    // Three steps are all that a life of 4 allows to be seen, since the fourth update removes the
    // particle. At m = 0.5 red and green are each halfway, 127.5, and round to 0x80. Size would go
    // 0.05, 0, -0.05 and speed 0.4, -0.2; both stop at 0.
    for (const Step& st : steps) {
        ParticleSystem_Update(s.system);
        const CParticle& p = P(s.system, 0);
        SCOPED_TRACE(p.age);
        EXPECT_NEAR(p.size, st.size, 1e-6f);
        EXPECT_EQ(p.colour, st.colour);
        EXPECT_FLOAT_EQ(p.alpha, st.alpha);
        EXPECT_NEAR(p.speed, st.speed, 1e-6f);
    }
}

TEST_F(ParticleUpdate, StreamedParticlesWaitForTheNextUpdateToMove)
{
    Simple s;
    ParticleType_SetSpeed(s.type, 2, 2, 0, 0);
    const int32_t e = ParticleEmitter_Create(s.system);
    // Both ranges are a single point, so streamed particles start at exactly (5, 7) and any
    // movement shows at once.
    ParticleEmitter_Region(s.system, e, 5, 5, 7, 7, 0, 0);
    ParticleEmitter_Stream(s.system, e, s.type, 2);
    ParticleSystem_Update(s.system);
    ASSERT_EQ(ParticleSystem_CountParticles(s.system), 2);
    EXPECT_EQ(P(s.system, 0).x, 5.0f);
    EXPECT_EQ(P(s.system, 0).age, 0);
    ParticleSystem_Update(s.system);
    ASSERT_EQ(ParticleSystem_CountParticles(s.system), 4);
    // The update moves the existing particles first and streams afterwards. The first pair has
    // moved by its speed, from 5 to 7, and the new pair sits behind it in the array, still at 5.
    EXPECT_EQ(P(s.system, 0).x, 7.0f);
    EXPECT_EQ(P(s.system, 2).x, 5.0f);
}

TEST_F(ParticleUpdate, UpdateAllStepsTheSystemsWithAutomaticUpdate)
{
    Simple a;
    const int32_t b = ParticleSystem_Create(-1, true);
    ParticleType_SetLife(a.type, 1, 1);
    ParticleSystem_CreateParticles(a.system, 0, 0, a.type, 3);
    // Types do not belong to a system, so b can use the type made with a. With a life of 1, one
    // update empties a system, and b keeping its 3 particles proves that it was not stepped.
    ParticleSystem_CreateParticles(b, 0, 0, a.type, 3);
    ParticleSystem_SetAutoUpdate(b, false);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_CountParticles(a.system), 0);
    EXPECT_EQ(ParticleSystem_CountParticles(b), 3);
}

TEST_F(ParticleUpdate, ASystemMakesNoMoreThanItsLimit)
{
    Simple s;
    DebugConsoleCapture console;
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type, 2000000000);
    EXPECT_EQ(ParticleSystem_CountParticles(s.system), kParticleSystemLimit);
    const int32_t e = ParticleEmitter_Create(s.system);
    // The system is already full, so the burst adds nothing and the array does not grow past the
    // limit either.
    ParticleEmitter_Burst(s.system, e, s.type, 2000000000);
    EXPECT_EQ(ParticleSystem_CountParticles(s.system), kParticleSystemLimit);
    EXPECT_EQ(ParticleSystem_Get(s.system)->capacity, kParticleSystemLimit);
    EXPECT_NE(console.Text().find("at most 1000000 particles"), std::string::npos);
}
