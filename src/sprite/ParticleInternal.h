// The particle records and their tables, shared by the particle sources (and read by tests).
#pragma once

#include <cstdint>

#include "platform/MemoryManager.h"

struct TPageEntry;
struct TextureD3D;

constexpr int32_t kParticleShapeCount = 14;

// How a particle looks and behaves over its life. Angles in degrees, speeds in pixels per step,
// colours 0xBBGGRR.
struct CParticleType {
    int32_t sprite;  // -1: none, the shape is drawn
    bool animate;
    bool stretch;
    bool randomFrame;
    int32_t shape;
    float sizeMin, sizeMax, sizeIncrement, sizeWiggle;
    float xScale, yScale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathNumber;
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncrement, speedWiggle;
    float directionMin, directionMax, directionIncrement, directionWiggle;
    float gravityAmount, gravityDirection;
    float orientationMin, orientationMax, orientationIncrement, orientationWiggle;
    bool orientationRelative;
    int32_t colourMode;  // 0 one, 1 two, 2 three over the life, 3 random RGB, 4 random HSV, 5 mix
    int32_t colour[6];
    float alpha1, alpha2, alpha3;
    bool additive;
};

// A live particle; positions are relative to its system's position.
struct CParticle {
    int32_t alive;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y;
    float xPrevious, yPrevious;
    float speed;
    float direction;
    float orientation;
    int32_t colour;
    float alpha;
    float size;
    int32_t startFrame;
    int32_t wigglePhase;  // 0 to 99999
};

struct CParticleEmitter {
    bool exists;
    int32_t streamNumber;
    float xMin, xMax, yMin, yMax;
    int32_t distribution;  // 0 linear, 1 gaussian, 2 inverse gaussian
    int32_t shape;         // 0 rectangle, 1 ellipse, 2 diamond, 3 line
    int32_t type;
};

struct CParticleSystem {
    // The live particles are 0 .. count - 1, oldest first. The records are kept in place and
    // reused: slots from count to capacity - 1 hold records waiting for reuse.
    int32_t capacity;
    CParticle* particles;
    int32_t count;
    // Emitter ids are slot indices; a destroyed emitter keeps its slot (exists false).
    int32_t emitterCount;
    CParticleEmitter* emitters;
    bool oldToNew;
    float depth;
    float x, y;
    bool autoUpdate;
    bool autoDraw;
    int32_t elementId;  // layer mode: the particle-system element that draws it, -1 none
    bool destroyAtRoomEnd;
    bool limitReported;  // the system limit was reported once
};

// Records by id: a destroyed record leaves a null slot, and a new one takes the lowest null slot
// or a new one at the end.
template <typename T>
struct ParticleSlotTable {
    T** items = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;

    T* Get(int32_t id) const { return id >= 0 && id < length ? items[id] : nullptr; }
    int32_t FreeSlot() const
    {
        for (int32_t i = 0; i < length; ++i)
            if (items[i] == nullptr) return i;
        return length;
    }
    // The record goes into a slot FreeSlot gave.
    void Put(int32_t id, T* record)
    {
        if (id == length) {
            if (length == capacity) {
                const int32_t grown = capacity < 8 ? 8 : capacity * 2;
                MemoryManager::ReAllocRef(items, sizeof(T*) * static_cast<size_t>(grown), __FILE__, __LINE__);
                capacity = grown;
            }
            ++length;
        }
        items[id] = record;
    }
    int32_t CountLive() const
    {
        int32_t live = 0;
        for (int32_t i = 0; i < length; ++i)
            if (items[i] != nullptr) ++live;
        return live;
    }
    // The table itself freed (the records were freed by their owner).
    void Release()
    {
        QV_FREE(items);
        items = nullptr;
        length = capacity = 0;
    }
};

// A wiggle's triangle wave between -1 and +1: the step count age + m x phase (32-bit,
// wrapping), its remainder by the period over the divisor, folded above 2.
inline float Particle_Wiggle(int32_t age, int32_t phase, uint32_t m, int32_t period, float divisor)
{
    const int32_t k = static_cast<int32_t>(static_cast<uint32_t>(age) + m * static_cast<uint32_t>(phase));
    float w = static_cast<float>(k % period) / divisor;
    if (w > 2.0f) w = 4.0f - w;
    return w - 1.0f;
}

// The record of an id, null for a bad one.
CParticleType* ParticleType_Get(int32_t id);
CParticleSystem* ParticleSystem_Get(int32_t id);
// Table lengths (ids run from 0 to length - 1).
int32_t ParticleType_TableLength();
int32_t ParticleSystem_TableLength();

// Shape pictures: the named page entry of the game data, else the shape's own texture.
TPageEntry* Particle_ShapeEntry(int32_t shape);
TextureD3D* Particle_ShapeTexture(int32_t shape);
void Particle_SetShapeEntry(int32_t shape, TPageEntry* entry);
void Particle_SetShapeTexture(int32_t shape, TextureD3D* texture);

// The effects' systems and types are forgotten (the tables were emptied).
void Effect_ForgetSystems();
void Effect_ForgetTypes();

// Layer elements of a system (layer mode): the element destroyed (id -1), or a new element
// added to the current room at the depth truncated to an integer.
void ParticleSystem_DestroyElement(CParticleSystem* system);
void ParticleSystem_AddElementAtDepth(CParticleSystem* system, int32_t id);
// The element of a new system of that id (layer mode): on the layer of that id in the target
// room, or in the current room at depth 0 (layer -1, or a target room that is not current).
// False when the system must not be made; the element id (-1: none) and the depth of the layer
// that took it otherwise.
bool ParticleLayer_PlaceNew(int32_t id, int32_t layer, int32_t* elementId, float* layerDepth);
// The id of the layer named by a script (a name, or an id otherwise) in the target room of the
// layer functions; -1 when there is none.
int32_t ParticleLayer_Find(const char* name, int32_t id);
