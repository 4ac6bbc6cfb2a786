// The particle type table and every setting of a type.
#include <initializer_list>

#include "platform/MemoryManager.h"
#include "sprite/ParticleInternal.h"
#include "sprite/Particles.h"

namespace {

// Keeps the type records in a slot table whose index is the id, and stores the settings that
// particle creation and stepping read later. The setters reach a record through WithType, which
// drops the call when the id has none. Values are stored as given, and the ranges are resolved
// when a particle is made. Motion and appearance look the type up again on later updates, so a
// changed increment or gravity also reaches particles already alive.
ParticleSlotTable<CParticleType> g_types;

// Runs the setter on the type of a good id.
template <typename Set>
void WithType(int32_t id, Set set)
{
    if (CParticleType* t = g_types.Get(id)) set(*t);
}

}  // namespace

// The record itself, not a copy: the pointer dangles once the type is destroyed, so look it up
// again by id instead of keeping it.
CParticleType* ParticleType_Get(int32_t id) { return g_types.Get(id); }
int32_t ParticleType_TableLength() { return g_types.length; }
int32_t ParticleType_CountLive() { return g_types.CountLive(); }

int32_t ParticleType_Create()
{
    const int32_t id = g_types.FreeSlot();
    // The record must be in the table before the clear, which finds it by id. No constructor runs
    // on this memory.
    g_types.Put(id, static_cast<CParticleType*>(QV_ALLOC(sizeof(CParticleType), true)));
    ParticleType_Clear(id);
    return id;
}

void ParticleType_Destroy(int32_t id)
{
    if (g_types.Get(id) == nullptr) return;
    ParticleType_Clear(id);
    QV_FREE(g_types.items[id]);
    // Null makes the id read as missing. Particles of this type stay in their systems and still
    // age, and a later type given the same id takes them over.
    g_types.items[id] = nullptr;
}

void ParticleType_DestroyAll()
{
    for (int32_t i = 0; i < g_types.length; ++i) QV_FREE(g_types.items[i]);
    g_types.Release();
    Effect_ForgetTypes();
}

bool ParticleType_Exists(int32_t id) { return g_types.Get(id) != nullptr; }

void ParticleType_Clear(int32_t id)
{
    WithType(id, [](CParticleType& t) {
        t.sprite = -1;
        t.animate = true;
        t.stretch = false;
        t.randomFrame = false;
        t.shape = 0;
        t.sizeMin = t.sizeMax = 1.0f;
        t.sizeIncrement = t.sizeWiggle = 0.0f;
        t.xScale = t.yScale = 1.0f;
        // Equal ends skip the random draw. Age is raised before the test, so a life of 100 ends in
        // the particle's 100th life pass.
        t.lifeMin = t.lifeMax = 100;
        t.deathType = t.deathNumber = 0;
        t.stepType = t.stepNumber = 0;
        t.speedMin = t.speedMax = t.speedIncrement = t.speedWiggle = 0.0f;
        t.directionMin = t.directionMax = t.directionIncrement = t.directionWiggle = 0.0f;
        t.gravityAmount = 0.0f;
        t.gravityDirection = 270.0f;
        t.orientationMin = t.orientationMax = t.orientationIncrement = t.orientationWiggle = 0.0f;
        t.orientationRelative = false;
        t.colourMode = 0;
        // Values 4 to 6 and the additive flag keep theirs.
        t.colour[0] = t.colour[1] = t.colour[2] = 0xFFFFFF;
        t.alpha1 = t.alpha2 = t.alpha3 = 1.0f;
    });
}

void ParticleType_SetShape(int32_t id, int32_t shape)
{
    WithType(id, [=](CParticleType& t) {
        t.shape = shape;
        // A shape drops the sprite, but setting a sprite leaves the shape stored.
        t.sprite = -1;
    });
}

void ParticleType_SetSprite(int32_t id, int32_t sprite, bool animate, bool stretch, bool random)
{
    WithType(id, [=](CParticleType& t) {
        t.sprite = sprite;
        t.animate = animate;
        t.stretch = stretch;
        t.randomFrame = random;
    });
}

void ParticleType_SetSize(int32_t id, float min, float max, float increment, float wiggle)
{
    WithType(id, [=](CParticleType& t) {
        t.sizeMin = min;
        t.sizeMax = max;
        // Added on each update and held at 0: size 1 with -0.25 reaches 0 after four updates, and
        // the particle lives on.
        t.sizeIncrement = increment;
        t.sizeWiggle = wiggle;
    });
}

void ParticleType_SetScale(int32_t id, float x, float y)
{
    WithType(id, [=](CParticleType& t) {
        t.xScale = x;
        t.yScale = y;
    });
}

void ParticleType_SetSpeed(int32_t id, float min, float max, float increment, float wiggle)
{
    WithType(id, [=](CParticleType& t) {
        t.speedMin = min;
        t.speedMax = max;
        t.speedIncrement = increment;
        // Shifts only the current move and is not added to the stored speed, so it does not build
        // up.
        t.speedWiggle = wiggle;
    });
}

void ParticleType_SetDirection(int32_t id, float min, float max, float increment, float wiggle)
{
    WithType(id, [=](CParticleType& t) {
        t.directionMin = min;
        t.directionMax = max;
        t.directionIncrement = increment;
        t.directionWiggle = wiggle;
    });
}

void ParticleType_SetOrientation(int32_t id, float min, float max, float increment, float wiggle, bool relative)
{
    WithType(id, [=](CParticleType& t) {
        t.orientationMin = min;
        t.orientationMax = max;
        t.orientationIncrement = increment;
        t.orientationWiggle = wiggle;
        t.orientationRelative = relative;
    });
}

void ParticleType_SetGravity(int32_t id, float amount, float direction)
{
    WithType(id, [=](CParticleType& t) {
        t.gravityAmount = amount;
        t.gravityDirection = direction;
    });
}

void ParticleType_SetLife(int32_t id, int32_t min, int32_t max)
{
    WithType(id, [=](CParticleType& t) {
        // The drawn life is truncated: 10 to 20 with a draw of 0.99 gives 19.9, so 19.
        t.lifeMin = min;
        t.lifeMax = max;
    });
}

void ParticleType_SetStep(int32_t id, int32_t number, int32_t type)
{
    WithType(id, [=](CParticleType& t) {
        // A negative number is a chance: -4 spawns one particle in about a quarter of the updates.
        // A type that names itself is accepted here and raises the error in LifePass.
        t.stepNumber = number;
        t.stepType = type;
    });
}

void ParticleType_SetDeath(int32_t id, int32_t number, int32_t type)
{
    WithType(id, [=](CParticleType& t) {
        t.deathNumber = number;
        t.deathType = type;
    });
}

namespace {

// The colour mode and the first n colour values; the values beyond keep theirs.
void SetColours(int32_t id, int32_t mode, std::initializer_list<int32_t> values)
{
    WithType(id, [&](CParticleType& t) {
        t.colourMode = mode;
        int32_t i = 0;
        // No bound is checked: callers pass at most six values, the highest index StartColour
        // reads being 5.
        for (int32_t v : values) t.colour[i++] = v;
    });
}

}  // namespace

void ParticleType_SetColour1(int32_t id, int32_t c) { SetColours(id, 0, {c}); }
void ParticleType_SetColour2(int32_t id, int32_t c1, int32_t c2) { SetColours(id, 1, {c1, c2}); }
// Passes through c2 at half life: age 75 of 100 is halfway from c2 to c3.
void ParticleType_SetColour3(int32_t id, int32_t c1, int32_t c2, int32_t c3) { SetColours(id, 2, {c1, c2, c3}); }
// The mix is drawn once at creation and then stays.
void ParticleType_SetColourMix(int32_t id, int32_t c1, int32_t c2) { SetColours(id, 5, {c1, c2}); }

void ParticleType_SetColourRGB(int32_t id, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax)
{
    SetColours(id, 3, {rmin, rmax, gmin, gmax, bmin, bmax});
}

void ParticleType_SetColourHSV(int32_t id, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax)
{
    SetColours(id, 4, {hmin, hmax, smin, smax, vmin, vmax});
}

void ParticleType_SetAlpha1(int32_t id, float a) { ParticleType_SetAlpha3(id, a, a, a); }
// The midpoint makes both halves of the fade one straight line: 1 and 0 store 1, 0.5, 0.
void ParticleType_SetAlpha2(int32_t id, float a1, float a2) { ParticleType_SetAlpha3(id, a1, (a1 + a2) / 2.0f, a2); }

void ParticleType_SetAlpha3(int32_t id, float a1, float a2, float a3)
{
    WithType(id, [=](CParticleType& t) {
        t.alpha1 = a1;
        t.alpha2 = a2;
        t.alpha3 = a3;
    });
}

void ParticleType_SetBlend(int32_t id, bool additive)
{
    WithType(id, [=](CParticleType& t) { t.additive = additive; });
}
