// Particles made from their types, placed by emitters, and stepped: ages, deaths and spawns,
// motion, appearance and the emitters' streams. The order of the random draws is part of the
// behaviour: a game that seeds the generator sees the same particles on every run.
#include <cmath>
#include <cstring>

#include "platform/Colour.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "platform/Random.h"
#include "sprite/ParticleInternal.h"
#include "sprite/Particles.h"
#include "sprite/SpriteHooks.h"
#include "vm/RuntimeError.h"

namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

// min, or a real from min up to max when max lies above it.
float RangeFloat(float min, float max)
{
    if (max - min > 0.0f) return static_cast<float>(static_cast<double>(min) + Random_Real(1.0) * static_cast<double>(max - min));
    return min;
}

// The same for integer settings: taken as reals, the result truncated.
int32_t RangeInt(int32_t min, int32_t max)
{
    const double lo = min, hi = max;
    if (hi - lo > 0.0) return Numeric_TruncToInt32(lo + Random_Real(1.0) * (hi - lo));
    return min;
}

// The particle array grown to hold target particles (within the system's limit).
void Grow(CParticleSystem& s, int64_t target)
{
    if (target > kParticleSystemLimit) target = kParticleSystemLimit;
    if (target <= s.capacity) return;
    MemoryManager::ReAllocRef(s.particles, sizeof(CParticle) * static_cast<size_t>(target), __FILE__, __LINE__);
    s.capacity = static_cast<int32_t>(target);
}

// A slot for one more particle: the array grows by 100 slots when it is full. False when the
// system is at its limit, which is reported once per system.
bool MakeRoom(CParticleSystem& s)
{
    if (s.count >= kParticleSystemLimit) {
        if (!s.limitReported) {
            DebugConsole->Output("A particle system holds at most %d particles: no more are made\n", kParticleSystemLimit);
            s.limitReported = true;
        }
        return false;
    }
    if (s.count >= s.capacity) Grow(s, static_cast<int64_t>(s.count) + 100);
    return true;
}

int32_t Byte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The colour a particle starts with.
int32_t StartColour(const CParticleType& t)
{
    switch (t.colourMode) {
    case 0:
    case 1:
    case 2: return t.colour[0];
    case 3: {
        const int32_t r = RangeInt(t.colour[0], t.colour[1]);
        const int32_t g = RangeInt(t.colour[2], t.colour[3]);
        const int32_t b = RangeInt(t.colour[4], t.colour[5]);
        return static_cast<int32_t>(Colour_MakeRGB(r, g, b));
    }
    case 4: {
        const int32_t h = Byte(RangeInt(t.colour[0], t.colour[1]));
        const int32_t sat = Byte(RangeInt(t.colour[2], t.colour[3]));
        const int32_t v = Byte(RangeInt(t.colour[4], t.colour[5]));
        return static_cast<int32_t>(Colour_HSVToRGB(
            ColourHSV_Make(static_cast<float>(h), static_cast<float>(sat), static_cast<float>(v))));
    }
    case 5: {
        const float mix = static_cast<float>(Random_Real(1.0));
        return static_cast<int32_t>(Colour_Merge(static_cast<uint32_t>(t.colour[0]), static_cast<uint32_t>(t.colour[1]), mix));
    }
    default: return 0;
    }
}

// One particle of the type at (x, y) in the next slot; false when the system is full.
bool MakeParticle(CParticleSystem& s, const CParticleType& t, int32_t type, float x, float y)
{
    if (!MakeRoom(s)) return false;
    CParticle& p = s.particles[s.count++];
    std::memset(&p, 0, sizeof p);
    p.alive = 1;
    p.type = type;
    p.x = p.xPrevious = x;
    p.y = p.yPrevious = y;
    p.speed = RangeFloat(t.speedMin, t.speedMax);
    p.direction = RangeFloat(t.directionMin, t.directionMax);
    p.orientation = RangeFloat(t.orientationMin, t.orientationMax);
    p.life = RangeInt(t.lifeMin, t.lifeMax);
    p.age = 0;
    p.colour = StartColour(t);
    p.alpha = t.alpha1;
    p.size = RangeFloat(t.sizeMin, t.sizeMax);
    p.startFrame = t.randomFrame ? static_cast<int32_t>(Random_Below(10000)) : 0;
    p.wigglePhase = static_cast<int32_t>(Random_Below(100000));
    return true;
}

// The number of particles a spawn setting makes now: n, or for a negative n one particle with
// a chance of 1 in -n.
int32_t SpawnCount(int32_t n)
{
    if (n > 0) return n;
    if (n < 0) return Numeric_TruncToInt64(Random_Real(1.0) * -static_cast<double>(n)) == 0 ? 1 : 0;
    return 0;
}

float Ratio(int32_t age, int32_t life) { return static_cast<float>(age) / static_cast<float>(life); }

// A type's gravity as a motion per step, worked out once for all its particles.
struct Gravity {
    double x = 0.0, y = 0.0;
    explicit Gravity(const CParticleType& t)
    {
        const double g = t.gravityDirection * kDegreesToRadians;
        x = std::cos(g) * t.gravityAmount;
        y = std::sin(g) * t.gravityAmount;
    }
};

void Move(CParticle& p, const CParticleType& t, const Gravity& gravity)
{
    p.xPrevious = p.x;
    p.yPrevious = p.y;
    p.speed += t.speedIncrement;
    if (p.speed < 0.0f) p.speed = 0.0f;
    p.direction += t.directionIncrement;
    p.orientation += t.orientationIncrement;
    if (t.gravityAmount != 0.0f) {
        const double d = p.direction * kDegreesToRadians;
        const double vx = std::cos(d) * p.speed + gravity.x;
        const double vy = -std::sin(d) * p.speed - gravity.y;
        p.speed = static_cast<float>(std::sqrt(vx * vx + vy * vy));
        // Motion that gravity cancels exactly keeps its direction.
        if (vx == 0.0 && vy > 0.0) {
            p.direction = 270.0f;
        } else if (vx == 0.0 && vy < 0.0) {
            p.direction = 90.0f;
        } else if (vx != 0.0 || vy != 0.0) {
            const double a = std::atan2(vy, vx) * 180.0 / 3.14159265358979323846;
            double dir = a <= 0.0 ? -a : 360.0 - a;
            dir -= std::floor(dir / 360.0) * 360.0;
            p.direction = static_cast<float>(dir);
        }
    }
    float d = p.direction, s = p.speed;
    if (t.directionWiggle != 0.0f) d += t.directionWiggle * Particle_Wiggle(p.age, p.wigglePhase, 3, 24, 6.0f);
    if (t.speedWiggle != 0.0f) s += t.speedWiggle * Particle_Wiggle(p.age, p.wigglePhase, 4, 20, 5.0f);
    const double r = d * kDegreesToRadians;
    p.x = static_cast<float>(p.x + std::cos(r) * s);
    p.y = static_cast<float>(p.y - std::sin(r) * s);
}

void Appear(CParticle& p, const CParticleType& t)
{
    p.size += t.sizeIncrement;
    if (p.size < 0.0f) p.size = 0.0f;
    if (t.colourMode == 1) {
        float f = Ratio(p.age, p.life);
        if (f > 1.0f) f = 1.0f;
        p.colour = static_cast<int32_t>(Colour_Merge(static_cast<uint32_t>(t.colour[0]), static_cast<uint32_t>(t.colour[1]), f));
    } else if (t.colourMode == 2) {
        float f = 2.0f * Ratio(p.age, p.life);
        if (f > 2.0f) f = 2.0f;
        const uint32_t c1 = static_cast<uint32_t>(t.colour[0]), c2 = static_cast<uint32_t>(t.colour[1]),
                       c3 = static_cast<uint32_t>(t.colour[2]);
        p.colour = static_cast<int32_t>(f < 1.0f ? Colour_Merge(c1, c2, f) : Colour_Merge(c2, c3, f - 1.0f));
    }
    const float m = p.life < 1 ? 1.0f : 2.0f * Ratio(p.age, p.life);
    p.alpha = m < 1.0f ? (1.0f - m) * t.alpha1 + m * t.alpha2 : (2.0f - m) * t.alpha2 + (m - 1.0f) * t.alpha3;
}

// Moves the live particles down over the dead ones, keeping their order; runs however the life
// pass ends, so a runtime error raised in it leaves no dead particle behind.
class Compaction {
public:
    explicit Compaction(CParticleSystem& s) : m_system(s) {}
    ~Compaction()
    {
        CParticle* p = m_system.particles;
        int32_t kept = 0;
        for (int32_t i = 0; i < m_system.count; ++i) {
            if (p[i].alive == 0) continue;
            if (kept != i) p[kept] = p[i];
            ++kept;
        }
        m_system.count = kept;
    }
    Compaction(const Compaction&) = delete;
    Compaction& operator=(const Compaction&) = delete;

private:
    CParticleSystem& m_system;
};

// Ages every particle, ending those whose life is over with their death spawn and giving the
// others their step spawn. Particles spawned here are handled in the same pass. Answers how many
// of the particles that were there before the pass are still alive: after the compaction they
// are the first ones, the spawned ones follow.
int32_t LifePass(CParticleSystem& s, int32_t id)
{
    const int32_t before = s.count;
    int32_t kept = 0;
    const Compaction compaction(s);
    for (int32_t i = 0; i < s.count; ++i) {
        CParticle& p = s.particles[i];
        ++p.age;
        const CParticleType* t = ParticleType_Get(p.type);
        const float x = p.x, y = p.y;
        if (p.age >= p.life) {
            p.alive = 0;
            if (t != nullptr) {
                const int32_t n = SpawnCount(t->deathNumber);
                if (n > 0) ParticleSystem_CreateParticles(id, x, y, t->deathType, n);
            }
            continue;
        }
        if (i < before) ++kept;
        if (t == nullptr) continue;
        const int32_t n = SpawnCount(t->stepNumber);
        if (n == 0) continue;
        if (t->stepType == p.type) {
            VM_Error("Error: a particle cannot spawn another of the same type");
            continue;
        }
        ParticleSystem_CreateParticles(id, x, y, t->stepType, n);
    }
    return kept;
}

}  // namespace

namespace {

// count particles of the type at (x, y), each given the colour when recolour is set.
void Create(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t count, bool recolour)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        DebugConsole->Output("part_particles_create :: particle system does not exist!");
        return;
    }
    const CParticleType* t = ParticleType_Get(type);
    if (t == nullptr) {
        DebugConsole->Output("part_particles_create :: particle type does not exist!");
        return;
    }
    if (count <= 0) return;
    // Many particles at once take their room in one step rather than 100 slots at a time.
    if (static_cast<int64_t>(s->count) + count > s->capacity) Grow(*s, static_cast<int64_t>(s->count) + (count > 100 ? count : 100));
    for (int32_t i = 0; i < count; ++i) {
        if (!MakeParticle(*s, *t, type, x, y)) return;
        if (recolour) s->particles[s->count - 1].colour = colour;
    }
}

}  // namespace

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t count)
{
    Create(system, x, y, type, 0, count, false);
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour,
                                          int32_t count)
{
    Create(system, x, y, type, colour, count, true);
}

float Particle_RandomDistributed(float min, float max, int32_t distribution)
{
    const float range = max - min;
    if (!(range > 0.0f)) return min;
    if (distribution == 1 || distribution == 2) {
        double x;
        do {
            x = (Random_Real(1.0) - 0.5) * 6.0;
        } while (!(std::exp(-0.5 * x * x) > Random_Real(1.0)));
        if (distribution == 1) return static_cast<float>(min + (x + 3.0) / 6.0 * range);
        if (x < 0.0) x += 6.0;
        return static_cast<float>(min + x / 6.0 * range);
    }
    return static_cast<float>(min + Random_Real(1.0) * range);
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || emitter < 0 || emitter >= s->emitterCount || !s->emitters[emitter].exists) return;
    // Random_Below takes the bound's magnitude, which also holds for the most negative number.
    if (number < 0) {
        if (Random_Below(number) != 0) return;
        number = 1;
    }
    const CParticleType* t = ParticleType_Get(type);
    if (number == 0 || t == nullptr) return;
    // The array grows to exactly what the burst needs.
    Grow(*s, static_cast<int64_t>(s->count) + number);
    const CParticleEmitter e = s->emitters[emitter];
    const float width = e.xMax - e.xMin, height = e.yMax - e.yMin;
    for (int32_t made = 0; made < number;) {
        float u = Particle_RandomDistributed(0.0f, 1.0f, e.distribution);
        float v = Particle_RandomDistributed(0.0f, 1.0f, e.distribution);
        if (e.distribution == 2 && e.shape != 3) {
            if (Random_Real(1.0) < 0.5)
                u = static_cast<float>(Random_Real(1.0));
            else
                v = static_cast<float>(Random_Real(1.0));
        }
        // Rectangle, line and any unknown shape accept every pair.
        if (e.shape == 1 && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
        if (e.shape == 2 && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
        const float x = e.xMin + width * u;
        const float y = e.yMin + height * (e.shape == 3 ? u : v);
        if (!MakeParticle(*s, *t, type, x, y)) return;
        ++made;
    }
}

void ParticleSystem_Update(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    const int32_t older = LifePass(*s, system);
    // Motion and appearance: a particle spawned in this update waits for the next one.
    CParticle* particles = s->particles;
    int32_t lastType = -1;
    const CParticleType* t = nullptr;
    Gravity gravity{CParticleType{}};
    for (int32_t i = 0; i < older; ++i) {
        CParticle& p = particles[i];
        if (p.type != lastType) {
            lastType = p.type;
            t = ParticleType_Get(p.type);
            if (t != nullptr) gravity = Gravity(*t);
        }
        if (t == nullptr) continue;
        Move(p, *t, gravity);
        Appear(p, *t);
    }
    for (int32_t i = 0; i < s->emitterCount; ++i) {
        const CParticleEmitter& e = s->emitters[i];
        if (e.exists && e.streamNumber != 0) ParticleEmitter_Burst(system, i, e.type, e.streamNumber);
    }
}

void ParticleSystem_UpdateAll()
{
    const SpriteProfileSection profile(ProfilerEngineSection::ParticleSystemUpdateAll);
    for (int32_t id = 0; id < ParticleSystem_TableLength(); ++id) {
        const CParticleSystem* s = ParticleSystem_Get(id);
        if (s != nullptr && s->autoUpdate) ParticleSystem_Update(id);
    }
}
