// Particle types, particle systems and their emitters, each addressed by an integer id; the
// particles' creation, update and drawing; the built-in effects; the start-up, shut-down and
// room-change entry points the game calls.
//
// Ids are checked on every call: an id below 0, beyond its table or naming a destroyed record
// makes a setter do nothing and a query answer its "none" value (false, 0 or -1). Ids are slot
// indices: the lowest free slot is taken, so ids are reused after destruction. Main thread only.
#pragma once

#include <cstdint>

// ---- start-up and shut-down ----

// Game start: every type and every system destroyed.
void Particles_Init();
// After "EMBI" was read: each shape keeps the named page entry "pt_shape_*" it finds, or none.
void Particles_FindShapeImages();
// "Part Create Textures": the 14 shape textures from the program's embedded images 1-14, and
// embedded image 16 for room drawing.
void Particles_CreateShapeTextures();
// Game end: every system, emitter and type freed, the shape textures too.
void Particles_Shutdown();
// The texture made from embedded image 16 (a TextureD3D), null before start-up.
void* Particles_RoomTexture();

// ---- types ----

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t id);
void ParticleType_DestroyAll();
bool ParticleType_Exists(int32_t id);
// The defaults, except colour values 4 to 6 and the additive flag, which keep their values.
void ParticleType_Clear(int32_t id);
void ParticleType_SetShape(int32_t id, int32_t shape);
void ParticleType_SetSprite(int32_t id, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSize(int32_t id, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t id, float x, float y);
void ParticleType_SetSpeed(int32_t id, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t id, float min, float max, float increment, float wiggle);
void ParticleType_SetOrientation(int32_t id, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t id, float amount, float direction);
void ParticleType_SetLife(int32_t id, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t id, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t id, int32_t number, int32_t type);
void ParticleType_SetColour1(int32_t id, int32_t c);
void ParticleType_SetColour2(int32_t id, int32_t c1, int32_t c2);
void ParticleType_SetColour3(int32_t id, int32_t c1, int32_t c2, int32_t c3);
void ParticleType_SetColourMix(int32_t id, int32_t c1, int32_t c2);
void ParticleType_SetColourRGB(int32_t id, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax);
void ParticleType_SetColourHSV(int32_t id, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax);
void ParticleType_SetAlpha1(int32_t id, float a);
void ParticleType_SetAlpha2(int32_t id, float a1, float a2);
void ParticleType_SetAlpha3(int32_t id, float a1, float a2, float a3);
void ParticleType_SetBlend(int32_t id, bool additive);
// Live types (debug_event "ResourceCounts").
int32_t ParticleType_CountLive();

// ---- systems ----

// Layer mode: the system gets a particle-system element on the layer of that id in the target
// room (-1: the current room at depth 0); -1 when the layer is missing or the element could not
// be added to it. A system that is not persistent is destroyed at the end of the room.
int32_t ParticleSystem_Create(int32_t layer, bool persistent);
// Particles and emitters freed, the settings back to their defaults; in layer mode the
// system's element is destroyed.
void ParticleSystem_Clear(int32_t id);
void ParticleSystem_Destroy(int32_t id);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t id);
void ParticleSystem_SetDrawOrder(int32_t id, bool oldToNew);
// Stores the depth and puts the id on the pending depth list (once).
void ParticleSystem_SetDepth(int32_t id, float depth);
void ParticleSystem_SetPosition(int32_t id, float x, float y);
void ParticleSystem_SetAutoUpdate(int32_t id, bool on);
void ParticleSystem_SetAutoDraw(int32_t id, bool on);
// The system's element replaced by one added to the current room at its depth (layer mode).
void ParticleSystem_ApplyDepth(int32_t id);
// The id of the layer that holds the system's element, -1 when none.
int32_t ParticleSystem_GetLayer(int32_t id);
// Layer mode: the system's element moved to the layer of that id of the target room.
void ParticleSystem_SetLayer(int32_t id, int32_t layer);
// Live systems (debug_event "ResourceCounts").
int32_t ParticleSystem_CountLive();

// The frame step's pending depth list: ids of systems whose depth changed, each once.
struct PendingParticleDepths {
    int32_t* ids = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
extern PendingParticleDepths PendingParticleDepthList;
// What the frame step's pass over its pending lists does with this one: ParticleSystem_ApplyDepth
// for each id in order, then the list is emptied.
void ParticleSystem_ApplyPendingDepths();

// ---- particles ----

// count particles of the type at (x, y) (relative to the system's position), one after another.
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t count);
// The same, each new particle then given the colour (0xBBGGRR).
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour,
                                          int32_t count);
void ParticleSystem_ClearParticles(int32_t system);
int32_t ParticleSystem_CountParticles(int32_t system);
// A real from min to max by the distribution (0 linear, 1 gaussian, 2 inverse gaussian).
float Particle_RandomDistributed(float min, float max, int32_t distribution);
// A system holds at most this many particles: creation beyond it makes nothing.
constexpr int32_t kParticleSystemLimit = 1000000;

// One step: ages, deaths and spawns, motion, appearance, then the emitters' streams.
void ParticleSystem_Update(int32_t system);
// Every system with automatic update on (the frame step, after the end-step events).
void ParticleSystem_UpdateAll();
// The system's particles in its draw order; normal blending is set afterwards.
void ParticleSystem_Draw(int32_t system);

// Drawing by depth (rooms without layers): the largest depth among systems with automatic draw
// on (-1e9 when none), the largest such depth below the given one (-1e9 when none), and the
// systems within 0.01 of a depth drawn in id order.
double ParticleSystem_MaxDepth();
double ParticleSystem_NextDepth(double depth);
void ParticleSystem_DrawAtDepth(double depth);
// A particle-system layer element's draw: the system, when it exists and draws automatically.
void ParticleSystem_AutoDraw(int32_t system);

// Room changes in layer mode (the room-switching code calls them): at room end each system
// leaves its layer, remembering the layer's name, and systems made to last one room are
// destroyed; at room start every system without an element is put back on the layer of that
// name (made at its depth when the room has none), or at its depth.
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();

// ---- emitters ----

int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
// Live emitters over all systems (debug_event "ResourceCounts").
int32_t ParticleEmitter_CountLive();

// ---- the built-in effects ----

// Effect kinds 0 ef_explosion .. 11 ef_snow; sizes 0 small, 2 large, others medium.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// The particles of both effect systems cleared (effect_clear, and every room start before the
// systems go back on layers).
void Effect_Clear();
// The factor that adapts the effects to the frame rate, so they look as at 30 frames a second.
double Effect_SpeedFactor();

// ---- built-ins ----

// The "Particle" group (the three layer functions only in layer mode).
void Particle_RegisterBuiltins();
