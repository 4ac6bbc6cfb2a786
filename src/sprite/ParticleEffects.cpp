// The twelve built-in effects of effect_create_above and effect_create_below: two private
// systems (one drawn above the room's contents, one below) and a private set of types whose
// settings each effect writes again before it makes its particles. Speeds and lives follow the
// frame rate, so the effects look as they do at 30 frames a second.
#include <cmath>

#include "gfx/GraphicsServices.h"
#include "platform/Numeric.h"
#include "platform/Random.h"
#include "platform/Timing.h"
#include "render/RenderBackend.h"
#include "sprite/ParticleHooks.h"
#include "sprite/ParticleInternal.h"
#include "sprite/Particles.h"

namespace {

// 35 types are made; the effects use the first 33 of them.
constexpr int32_t kEffectTypeCount = 35;
// Positions in g_types where a group starts. Groups with three sizes hold one type per size, so
// the large ring is kRing + 2 = 8. Firework, rain and snow have one type for all sizes.
constexpr int32_t kExplosion = 0, kExplosionSecond = 3, kRing = 6, kEllipse = 9, kFirework = 12, kSmoke = 13,
                  kSmokeUp = 16, kStar = 19, kSpark = 22, kFlare = 25, kCloud = 28, kRain = 31, kSnow = 32;

// -1 names no system, so the first effect creates both.
int32_t g_above = -1, g_below = -1;
int32_t g_types[kEffectTypeCount];
bool g_typesMade = false;

// A system of the effects, made when the id held names none.
void EnsureSystem(int32_t* id, float layerDepth, float legacyDepth)
{
    // Asks whether the system still exists instead of testing for -1, so one destroyed elsewhere
    // is made again.
    if (ParticleSystem_Exists(*id)) return;
    *id = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(*id, GR_D3D_LayerMode() ? layerDepth : legacyDepth);
}

// The flag alone decides; the ids in g_types mean nothing while it is false.
void EnsureTypes()
{
    if (g_typesMade) return;
    for (int32_t& t : g_types) t = ParticleType_Create();
    g_typesMade = true;
}

float F(double v) { return static_cast<float>(v); }

// A life of n steps at 30 frames a second, rounded to the nearest (halves to even).
int32_t Life(double n, double e) { return Numeric_TruncToInt32(std::nearbyint(n / e)); }

// Orientation from 0 to 360, not relative.
void AnyOrientation(int32_t t) { ParticleType_SetOrientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false); }

// Twenty coloured puffs fly out in all directions while one puff of colour 0 grows in place.
// Speeds and growth are multiplied by e and lives divided by it: at e = 0.5 the medium size moves
// at 2 instead of 4 and lives 24 to 34 steps instead of 12 to 17.
void Explosion(int32_t system, float x, float y, int32_t size, int32_t colour, double e)
{
    struct Sizes {
        double size, increment, speed, speedIncrement, lifeMin, lifeMax, secondIncrement, secondLife;
    };
    constexpr Sizes kSizes[3] = {{0.1, 0.05, 2, -0.1, 10, 15, 0.1, 15},
                                 {0.3, 0.1, 4, -0.18, 12, 17, 0.2, 17},
                                 {0.4, 0.2, 7, -0.2, 15, 20, 0.4, 20}};
    // Size indexes the table unchecked here and in the other effects; Effect_Create guarantees 0
    // to 2.
    const Sizes& k = kSizes[size];
    const int32_t first = g_types[kExplosion + size], second = g_types[kExplosionSecond + size];
    ParticleType_SetShape(first, 10);
    ParticleType_SetSize(first, F(k.size), F(k.size), F(k.increment * e), 0.0f);
    AnyOrientation(first);
    ParticleType_SetDirection(first, 0.0f, 360.0f, 0.0f, 0.0f);
    ParticleType_SetSpeed(first, F(k.speed * e), F(k.speed * e), F(k.speedIncrement * e), 0.0f);
    ParticleType_SetAlpha2(first, 0.6f, 0.0f);
    ParticleType_SetLife(first, Life(k.lifeMin, e), Life(k.lifeMax, e));
    ParticleType_SetShape(second, 10);
    ParticleType_SetSize(second, F(k.size), F(k.size), F(k.secondIncrement * e), 0.0f);
    AnyOrientation(second);
    ParticleType_SetAlpha2(second, 0.8f, 0.0f);
    ParticleType_SetLife(second, Life(k.secondLife, e), Life(k.secondLife, e));
    ParticleSystem_CreateParticlesColour(system, x, y, first, colour, 20);
    ParticleSystem_CreateParticlesColour(system, x, y, second, 0, 1);
}

// The ring and the ellipse: a ring shape that grows and fades.
void Ring(int32_t system, float x, float y, int32_t size, int32_t colour, double e, bool ellipse)
{
    constexpr double kRingGrowth[3] = {0.15, 0.25, 0.4}, kEllipseGrowth[3] = {0.2, 0.35, 0.6};
    constexpr double kLives[3][2] = {{10, 12}, {13, 15}, {18, 20}};
    const int32_t t = g_types[(ellipse ? kEllipse : kRing) + size];
    ParticleType_SetShape(t, 6);
    // Starts at nothing and grows each step. The large ring reaches 0.4 * 20 = 8 times its picture
    // at most, and with e = 0.5 still does, as 0.2 * 40.
    ParticleType_SetSize(t, 0.0f, 0.0f, F((ellipse ? kEllipseGrowth : kRingGrowth)[size] * e), 0.0f);
    ParticleType_SetAlpha2(t, 1.0f, 0.0f);
    // Half the height turns the ring into an ellipse. The ring has types of its own, so this scale
    // does not reach it.
    if (ellipse) ParticleType_SetScale(t, 1.0f, 0.5f);
    ParticleType_SetLife(t, Life(kLives[size][0], e), Life(kLives[size][1], e));
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

void Firework(int32_t system, float x, float y, int32_t size, int32_t colour, double e)
{
    constexpr double kSpeed[3] = {3, 6, 8}, kGravity[3] = {0.1, 0.15, 0.17};
    constexpr double kLives[3][2] = {{15, 25}, {20, 30}, {30, 40}};
    constexpr int32_t kCount[3] = {75, 150, 250};
    const int32_t t = g_types[kFirework];
    ParticleType_SetShape(t, 8);
    ParticleType_SetSize(t, 0.1f, 0.2f, 0.0f, 0.0f);
    // The wide range from slow to fast fills the burst instead of drawing a thin circle.
    ParticleType_SetSpeed(t, F(0.5 * e), F(kSpeed[size] * e), 0.0f, 0.0f);
    ParticleType_SetDirection(t, 0.0f, 360.0f, 0.0f, 0.0f);
    ParticleType_SetAlpha2(t, 1.0f, 0.4f);
    ParticleType_SetGravity(t, F(kGravity[size] * e), 270.0f);
    ParticleType_SetLife(t, Life(kLives[size][0], e), Life(kLives[size][1], e));
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, kCount[size]);
}

// Smoke, and smoke that rises: puffs spread over a square round the position.
void Smoke(int32_t system, float x, float y, int32_t size, int32_t colour, double e, bool up)
{
    constexpr double kSize[3][2] = {{0.2, 0.4}, {0.4, 0.7}, {0.4, 1.0}};
    constexpr double kUpSpeed[3][2] = {{3, 4}, {5, 6}, {6, 7}};
    constexpr double kLife[3] = {25, 30, 50};
    constexpr int32_t kCount[3] = {6, 11, 16}, kSpread[3] = {10, 30, 60};
    const int32_t t = g_types[(up ? kSmokeUp : kSmoke) + size];
    ParticleType_SetShape(t, 10);
    ParticleType_SetSize(t, F(kSize[size][0]), F(kSize[size][1]), F(-0.01 * e), 0.0f);
    ParticleType_SetAlpha2(t, 0.4f, 0.0f);
    if (up) {
        ParticleType_SetSpeed(t, F(kUpSpeed[size][0] * e), F(kUpSpeed[size][1] * e), 0.0f, 0.0f);
        // 90 degrees is straight up. Plain smoke gets no speed here.
        ParticleType_SetDirection(t, 90.0f, 90.0f, 0.0f, 0.0f);
    }
    ParticleType_SetLife(t, Life(kLife[size], e), Life(kLife[size], e));
    const int32_t n = kSpread[size];
    for (int32_t i = 0; i < kCount[size]; ++i) {
        // The vertical offset is drawn before the horizontal one; swapping them would change the
        // picture a given random sequence makes.
        const int32_t dy = static_cast<int32_t>(Random_Below(n));
        const int32_t dx = static_cast<int32_t>(Random_Below(n));
        const float half = static_cast<float>(n / 2);
        ParticleSystem_CreateParticlesColour(system, x - half + static_cast<float>(dx), y - half + static_cast<float>(dy), t,
                                             colour, 1);
    }
}

// The star, the spark and the flare: one shrinking, turned picture.
void Shrinking(int32_t system, float x, float y, int32_t size, int32_t colour, double e, int32_t base, int32_t shape)
{
    // Each row holds smallest size, largest size and growth. Growth times life uses up the size:
    // 1.2 - 0.04 * 30 = 0, so the picture has shrunk away just as it dies.
    constexpr double kSize[3][3] = {{0.4, 0.4, -0.02}, {0.75, 0.75, -0.03}, {1.2, 1.2, -0.04}};
    constexpr double kLife[3] = {20, 25, 30};
    const int32_t t = g_types[base + size];
    // The small star's maximum lies below its minimum, so it always starts at 0.4.
    const double maxSize = base == kStar && size == 0 ? 0.3 : kSize[size][1];
    ParticleType_SetShape(t, shape);
    ParticleType_SetSize(t, F(kSize[size][0]), F(maxSize), F(kSize[size][2] * e), 0.0f);
    AnyOrientation(t);
    ParticleType_SetLife(t, Life(kLife[size], e), Life(kLife[size], e));
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

// One wide, still puff that fades in to 0.3 and out again over 100 steps at 30 frames a second.
void Cloud(int32_t system, float x, float y, int32_t size, int32_t colour, double e)
{
    constexpr float kSize[3] = {2, 4, 8};
    const int32_t t = g_types[kCloud + size];
    ParticleType_SetShape(t, 10);
    ParticleType_SetSize(t, kSize[size], kSize[size], 0.0f, 0.0f);
    ParticleType_SetScale(t, 1.0f, 0.5f);
    ParticleType_SetAlpha3(t, 0.0f, 0.3f, 0.0f);
    ParticleType_SetLife(t, Life(100, e), Life(100, e));
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

// Rain and snow fall over the whole room, starting above its top edge.
void Weather(int32_t system, int32_t size, int32_t colour, double e, bool snow)
{
    int32_t width = 0, height = 0;
    // Without a room size there is neither a life nor a width to work from, so nothing is made.
    if (!Graphics_CurrentRoomSize(&width, &height)) return;
    const int32_t t = g_types[snow ? kSnow : kRain];
    // The life follows the room height so the drops get past the bottom edge. For rain at height
    // 480 and e = 1 it is 96 steps, and 96 * 7 = 672 pixels of travel; e cancels out of that
    // distance.
    const int32_t life = Life(height * (snow ? 0.5 : 0.2), e);
    if (snow) {
        ParticleType_SetShape(t, 13);
        ParticleType_SetSize(t, 0.1f, 0.25f, 0.0f, 0.0f);
        ParticleType_SetAlpha1(t, 0.6f);
        AnyOrientation(t);
        ParticleType_SetSpeed(t, F(2.5 * e), F(3 * e), 0.0f, 0.0f);
        ParticleType_SetDirection(t, 240.0f, 300.0f, 0.0f, 20.0f);
    } else {
        ParticleType_SetShape(t, 3);
        ParticleType_SetSize(t, 0.2f, 0.3f, 0.0f, 0.0f);
        // Relative orientation lines the drop up with its direction of fall.
        ParticleType_SetOrientation(t, 0.0f, 0.0f, 0.0f, 0.0f, true);
        ParticleType_SetSpeed(t, F(7 * e), F(7 * e), 0.0f, 0.0f);
        ParticleType_SetDirection(t, 260.0f, 260.0f, 0.0f, 0.0f);
        ParticleType_SetAlpha1(t, 0.4f);
    }
    ParticleType_SetLife(t, life, life);
    constexpr int32_t kRainCount[3] = {2, 5, 9}, kSnowCount[3] = {1, 3, 7};
    const int32_t count = (snow ? kSnowCount : kRainCount)[size];
    for (int32_t i = 0; i < count; ++i) {
        const double yr = Random_Real(20.0);
        const double xr = Random_Real(1.0);
        // Starting points cover 1.2 room widths: in a room 1000 wide, rain starts between 0 and
        // 1200 and snow between -60 and 1140. Rain falls at 260 degrees, slightly to the left, so
        // it needs the extra width on the right. The start height lies between -30 and -10.
        const double px = xr * 1.2 * width - (snow ? 60.0 : 0.0);
        ParticleSystem_CreateParticlesColour(system, F(px), F(yr - 30.0), t, colour, 1);
    }
}

}  // namespace

// Drops the ids without destroying anything, so it belongs where the systems themselves go away.
// The next effect makes new ones.
void Effect_ForgetSystems() { g_above = g_below = -1; }
// Likewise for the types: the next effect creates a whole new set and overwrites the old ids.
void Effect_ForgetTypes() { g_typesMade = false; }

// Gives the factor e, 1.0 at 30 frames a second and smaller above. With target and measured rate
// both 60 it is 0.5. A rate of 30 or less on either side gives 1.0, and so does a missing
// measuring hook, which counts as 0.
double Effect_SpeedFactor()
{
    int32_t target;
    if (GR_D3D_LayerMode())
        target = Numeric_TruncToInt32(g_FrameTimer.GetFPS());
    else
        target = g_ParticleHooks.roomSpeed != nullptr ? g_ParticleHooks.roomSpeed() : 30;
    const int32_t measured = g_ParticleHooks.measuredFPS != nullptr ? g_ParticleHooks.measuredFPS() : 0;
    if (target > 30 && measured > 30) {
        // A shortfall under a fifth is ignored: 60 against 55 still uses the target. At 60 against
        // 40 the ratio is 1.5, and the measured rate gives 30 / 40 = 0.75.
        if (static_cast<double>(target) / measured < 1.2) return 30.0 / target;
        return 30.0 / measured;
    }
    return 1.0;
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    // Both systems are ensured whichever one is asked for, and before the kind is looked at.
    EnsureSystem(&g_above, -15000.0f, -100000.0f);
    EnsureSystem(&g_below, 50.0f, 100000.0f);
    EnsureTypes();
    const int32_t system = below ? g_below : g_above;
    // Any size other than 0 and 2 becomes 1, which keeps the size tables in range.
    const int32_t s = size == 0 ? 0 : size == 2 ? 2 : 1;
    const double e = Effect_SpeedFactor();
    switch (kind) {
    case 0: Explosion(system, x, y, s, colour, e); break;
    case 1: Ring(system, x, y, s, colour, e, false); break;
    case 2: Ring(system, x, y, s, colour, e, true); break;
    case 3: Firework(system, x, y, s, colour, e); break;
    case 4: Smoke(system, x, y, s, colour, e, false); break;
    case 5: Smoke(system, x, y, s, colour, e, true); break;
    case 6: Shrinking(system, x, y, s, colour, e, kStar, 4); break;
    case 7: Shrinking(system, x, y, s, colour, e, kSpark, 9); break;
    case 8: Shrinking(system, x, y, s, colour, e, kFlare, 8); break;
    case 9: Cloud(system, x, y, s, colour, e); break;
    case 10: Weather(system, s, colour, e, false); break;
    case 11: Weather(system, s, colour, e, true); break;
    default: break;
    }
}

// Removes the particles but keeps both systems and the types for the next effect. Before the first
// effect both ids are still -1.
void Effect_Clear()
{
    ParticleSystem_ClearParticles(g_above);
    ParticleSystem_ClearParticles(g_below);
}
