// The particle system of a physics world: particles with flags, colour and a category that
// move with the world's steps, push on each other (a pressure model over a spatial grid of
// neighbours) and on the world's fixtures, and particle groups made from a shape and kept in
// numbered slots. Deterministic: the same steps from the same state give the same positions.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

// Particle flags (the phy_particle_flag_* constants).
enum PhysicsParticleFlag : uint32_t {
    PARTICLE_WATER = 0,
    PARTICLE_ZOMBIE = 1u << 1,
    PARTICLE_WALL = 1u << 2,
    PARTICLE_SPRING = 1u << 3,
    PARTICLE_ELASTIC = 1u << 4,
    PARTICLE_VISCOUS = 1u << 5,
    PARTICLE_POWDER = 1u << 6,
    PARTICLE_TENSILE = 1u << 7,
    PARTICLE_COLOUR_MIXING = 1u << 8,
};
// Group flags (the phy_particle_group_flag_* constants).
enum PhysicsParticleGroupFlag : uint32_t {
    PARTICLE_GROUP_SOLID = 1u << 0,
    PARTICLE_GROUP_RIGID = 1u << 1,
};

struct PhysicsParticleGroupDef;

// A group in its slot: its particles are the contiguous range [first, first + count).
struct PhysicsParticleGroup {
    int32_t first = 0;
    int32_t count = 0;
    uint32_t groupFlags = 0;
    float strength = 1.0f;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
};

// Two particles held at their rest distance (spring and elastic particles of a group).
struct PhysicsParticleBond {
    int32_t a;
    int32_t b;
    float rest;
};

class PhysicsParticleSystem {
public:
    PhysicsParticleSystem() = default;
    ~PhysicsParticleSystem();
    PhysicsParticleSystem(const PhysicsParticleSystem&) = delete;
    PhysicsParticleSystem& operator=(const PhysicsParticleSystem&) = delete;

    // Metres and metres per second; colour r | g << 8 | b << 16 | a << 24. -1 when the maximum
    // count is reached.
    int32_t CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, int32_t category);
    // Marks the particle for destruction at the next step (indices stay until then).
    void DestroyParticle(int32_t index);
    // Every particle inside the shape placed by the transform; the number marked.
    int32_t DestroyInShape(const b2Shape& shape, const b2Transform& transform);
    int32_t Count() const { return m_count; }

    // The new group's slot (the first free one, the slots growing when none is).
    int32_t CreateGroup(const PhysicsParticleGroupDef& def);
    // The group's particles marked for destruction and its slot freed.
    bool DeleteGroup(int32_t slot);
    // The particles of from join to; from's slot is freed.
    bool JoinGroups(int32_t to, int32_t from);
    // The group in the slot, or null (empty or out of range).
    PhysicsParticleGroup* Group(int32_t slot) const;
    int32_t SlotCount() const { return m_slotCount; }
    // Every group and particle gone.
    void Clear();

    // Sums over a group's particles (0 for an empty slot): mass, rotational inertia about its
    // centre, centre, linear velocity and angular velocity.
    float GroupMass(int32_t slot) const;
    float GroupInertia(int32_t slot) const;
    b2Vec2 GroupCentre(int32_t slot) const;
    b2Vec2 GroupLinearVelocity(int32_t slot) const;
    float GroupAngularVelocity(int32_t slot) const;

    // One step of dt seconds under the gravity, against the world's fixtures.
    void Solve(b2World* world, float dt, b2Vec2 gravity);

    float ParticleMass() const;

    // System parameters.
    int32_t m_maxCount = 0;  // 0: no limit
    float m_radius = 1.0f;
    float m_density = 1.0f;
    float m_damping = 1.0f;
    float m_gravityScale = 1.0f;

    // The particles, index by index.
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    b2Vec2* m_positions = nullptr;
    b2Vec2* m_velocities = nullptr;
    uint32_t* m_flags = nullptr;
    uint32_t* m_colours = nullptr;
    int32_t* m_categories = nullptr;
    int32_t* m_groups = nullptr;  // slot, -1 none

private:
    bool Reserve(int32_t capacity);
    // The step's scratch arrays hold every particle.
    void EnsureScratch();
    // Drops zombie particles, keeping the order, and renumbers groups and bonds.
    void Compact();
    void RecountGroups();
    void FindContacts();
    void SolveBodies(b2World* world, bool resolve);
    void SolveRigidGroups();
    void AddBond(int32_t a, int32_t b, float rest);

    PhysicsParticleGroup** m_slots = nullptr;
    int32_t m_slotCount = 0;

    PhysicsParticleBond* m_bonds = nullptr;
    int32_t m_bondCount = 0;
    int32_t m_bondCapacity = 0;

    // Step scratch, grown as needed and kept.
    struct Contact {
        int32_t a;
        int32_t b;
        float weight;
        b2Vec2 normal;
    };
    int32_t m_scratchCapacity = 0;
    int32_t* m_cellX = nullptr;
    int32_t* m_cellY = nullptr;
    int32_t* m_order = nullptr;   // particle indices sorted by bucket
    float* m_weights = nullptr;
    int32_t* m_remap = nullptr;
    int32_t m_bucketCount = 0;
    int32_t* m_bucketStart = nullptr;  // m_bucketCount + 1
    Contact* m_contacts = nullptr;
    int32_t m_contactCount = 0;
    int32_t m_contactCapacity = 0;
    bool m_anyZombie = false;
};
