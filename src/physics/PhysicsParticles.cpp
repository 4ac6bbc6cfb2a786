/*
 * Simulates round particles of equal size held in parallel arrays, with groups and bonds that
 * refer to them by index. Creating a particle appends it, while destroying one only marks it until
 * the next step compacts the arrays and renumbers what points into them. A step adds gravity,
 * lists close pairs through a hashed grid, turns crowding into velocity changes, applies bonds and
 * rigid motion, moves the particles and then pushes them out of the fixtures. The grid, the
 * contacts and the crowding weights are scratch shared between these stages, so the stages depend
 * on running in that order.
 */
#include "physics/PhysicsParticles.h"

#include <cmath>
#include <cstring>

#include "physics/PhysicsWorld.h"
#include "platform/MemoryManager.h"

namespace {

// The solver's strengths (per step, dimensionless).
constexpr float kPressureStrength = 0.05f;
// Taken from both particles, so at full overlap a viscous contact halves the relative velocity: 1
// - 2 * 0.25 = 0.5.
constexpr float kViscousStrength = 0.25f;
constexpr float kSpringStrength = 0.25f;
constexpr float kPowderStrength = 0.5f;
constexpr float kSurfaceTension = 0.2f;
// The share of the surface tension applied in one step.
constexpr float kSurfaceTensionStep = kSurfaceTension * 0.1f;
constexpr float kColourMixing = 0.5f;
// Crowding is clamped to this range before it becomes pressure: a weight of 1 or less gives none,
// and 8 counts as 5.
constexpr float kMaxWeight = 5.0f;
constexpr float kMinWeight = 1.0f;
// In units of density times the squared critical speed. At density 1 the largest uncapped pressure
// is 0.05 * (5 - 1) = 0.2, below the cap, so the cap only takes hold for densities under 0.8.
constexpr float kMaxPressure = 0.25f;
// Particles are laid out this far apart, in diameters, when a group fills a shape.
constexpr float kStride = 0.75f;

// Moves raw bytes and runs no constructors, so T has to be trivially copyable. Added elements hold
// garbage until the caller writes them.
template <typename T>
void Grow(T*& array, int32_t capacity)
{
    array = static_cast<T*>(QV_REALLOC(array, sizeof(T) * static_cast<size_t>(capacity)));
}

// Both tests are written negated so that NaN, which fails every comparison, ends up at the lower
// clamp instead of reaching an undefined cast. The clamp also leaves room for the cell - 1 and
// cell + 1 of the neighbour search without integer overflow.
int32_t FloorToInt(float v)
{
    const float f = std::floor(v);
    // Positions far outside any room are clamped onto the grid's edge cells.
    if (!(f > -1.0e9f)) return -1000000000;
    if (!(f < 1.0e9f)) return 1000000000;
    return static_cast<int32_t>(f);
}

// The casts make negative cells and overflowing products wrap in a defined way. Different cells
// may share a hash, so users of a bucket must also compare the cell coordinates.
uint32_t CellHash(int32_t x, int32_t y)
{
    return static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
}

// The closest surface of a fixture to a point: false when the point is farther than reach.
bool SurfaceOf(const b2Fixture* fixture, const b2Transform& xf, b2Vec2 p, float reach, float* distance, b2Vec2* normal)
{
    const b2Shape* shape = fixture->GetShape();
    // Keeps the nearest segment seen so far, so distance must be set to a huge value before the
    // first call. The distance is unsigned and the normal points from the segment to the point,
    // which makes edges and chains two-sided.
    auto segment = [&](b2Vec2 a, b2Vec2 b) {
        const b2Vec2 wa = b2Mul(xf, a), wb = b2Mul(xf, b);
        const b2Vec2 e = wb - wa;
        const float len2 = b2Dot(e, e);
        // t is the position of the closest point along the segment, clamped to its ends: for a
        // from x = 0 to b at x = 4, a point at x = 6 gives 1.5 and becomes 1. A segment of no
        // length uses its first end instead of dividing by zero.
        float t = len2 > 0.0f ? b2Dot(p - wa, e) / len2 : 0.0f;
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
        const b2Vec2 d = p - (wa + t * e);
        const float dist = d.Length();
        if (dist >= reach || dist >= *distance) return;
        *distance = dist;
        *normal = dist > b2_epsilon ? (1.0f / dist) * d : b2Vec2(-e.y, e.x);
        normal->Normalize();
    };
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* c = static_cast<const b2CircleShape*>(shape);
        const b2Vec2 d = p - b2Mul(xf, c->m_p);
        const float len = d.Length();
        // Negative inside the circle, which later makes the push-out longer than the particle's
        // radius. A point right at the centre has no direction of its own and gets a fixed one.
        const float dist = len - c->m_radius;
        if (dist >= reach) return false;
        *distance = dist;
        *normal = len > b2_epsilon ? (1.0f / len) * d : b2Vec2(0.0f, -1.0f);
        return true;
    }
    case b2Shape::e_polygon: {
        const auto* poly = static_cast<const b2PolygonShape*>(shape);
        const b2Vec2 local = b2MulT(xf, p);
        // Finds the face plane with the largest signed distance, in the body's frame. If even that
        // one is not positive the point is inside, and this face is the shortest way out; in a
        // box, depths of -3, -1, -5 and -7 pick the face at -1.
        float best = -b2_maxFloat;
        int32_t face = 0;
        for (int32_t i = 0; i < poly->m_count; ++i) {
            const float s = b2Dot(poly->m_normals[i], local - poly->m_vertices[i]);
            if (s > best) {
                best = s;
                face = i;
            }
        }
        if (best > 0.0f) {
            // Outside: the nearest edge decides (corners included).
            *distance = b2_maxFloat;
            for (int32_t i = 0; i < poly->m_count; ++i) segment(poly->m_vertices[i], poly->m_vertices[(i + 1) % poly->m_count]);
            if (*distance >= reach) return false;
            *distance -= poly->m_radius;
            return true;
        }
        *distance = best - poly->m_radius;
        *normal = b2Mul(xf.q, poly->m_normals[face]);
        return *distance < reach;
    }
    case b2Shape::e_edge: {
        const auto* e = static_cast<const b2EdgeShape*>(shape);
        *distance = b2_maxFloat;
        segment(e->m_vertex1, e->m_vertex2);
        return *distance < reach;
    }
    case b2Shape::e_chain: {
        const auto* c = static_cast<const b2ChainShape*>(shape);
        *distance = b2_maxFloat;
        for (int32_t i = 0; i + 1 < c->m_count; ++i) segment(c->m_vertices[i], c->m_vertices[i + 1]);
        return *distance < reach;
    }
    default: return false;
    }
}

}  // namespace

// The groups are separate heap objects reachable only through m_slots, so they are deleted before
// the slot array is freed.
PhysicsParticleSystem::~PhysicsParticleSystem()
{
    Clear();
    QV_FREE(m_positions);
    QV_FREE(m_velocities);
    QV_FREE(m_flags);
    QV_FREE(m_colours);
    QV_FREE(m_categories);
    QV_FREE(m_groups);
    QV_FREE(m_slots);
    QV_FREE(m_bonds);
    QV_FREE(m_cellX);
    QV_FREE(m_cellY);
    QV_FREE(m_order);
    QV_FREE(m_weights);
    QV_FREE(m_remap);
    QV_FREE(m_bucketStart);
    QV_FREE(m_contacts);
}

// Keeps the slot count and all the arrays for reuse, so the slots become free rather than
// disappear. Bonds are dropped along with the particles because they hold particle indices.
void PhysicsParticleSystem::Clear()
{
    for (int32_t i = 0; i < m_slotCount; ++i) {
        delete m_slots[i];
        m_slots[i] = nullptr;
    }
    m_count = 0;
    m_bondCount = 0;
    m_anyZombie = false;
}

void PhysicsParticleSystem::EnsureScratch()
{
    // Compares with the count but grows to the particle arrays' capacity, so adding particles one
    // at a time does not reallocate the scratch each step. Old scratch contents are not needed
    // after growing.
    if (m_scratchCapacity >= m_count) return;
    m_scratchCapacity = m_capacity;
    Grow(m_cellX, m_scratchCapacity);
    Grow(m_cellY, m_scratchCapacity);
    Grow(m_order, m_scratchCapacity);
    Grow(m_weights, m_scratchCapacity);
    Grow(m_remap, m_scratchCapacity);
}

// Grows all six particle arrays together, since one index must be valid in each of them.
// Capacities start at 256 and double, so a request for 300 gives 512.
bool PhysicsParticleSystem::Reserve(int32_t capacity)
{
    if (capacity <= m_capacity) return true;
    int32_t grown = m_capacity < 256 ? 256 : m_capacity;
    while (grown < capacity) {
        // Stops the doubling before it can overflow: 2^28 may still become 2^29, the largest
        // capacity, and a larger request fails with the arrays untouched.
        if (grown > (1 << 28)) return false;
        grown *= 2;
    }
    Grow(m_positions, grown);
    Grow(m_velocities, grown);
    Grow(m_flags, grown);
    Grow(m_colours, grown);
    Grow(m_categories, grown);
    Grow(m_groups, grown);
    m_capacity = grown;
    return true;
}

// The mass of one layout square rather than of the disc, so a filled shape weighs about its area
// times the density. Radius 1 and density 1 give a side of 1.5 and a mass of 2.25.
float PhysicsParticleSystem::ParticleMass() const
{
    const float stride = kStride * 2.0f * m_radius;
    return m_density * stride * stride;
}

int32_t PhysicsParticleSystem::CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, int32_t category)
{
    // Particles marked for destruction still count towards the maximum until they are compacted
    // away.
    if (m_maxCount > 0 && m_count >= m_maxCount) return -1;
    if (!Reserve(m_count + 1)) return -1;
    const int32_t i = m_count++;
    m_positions[i] = position;
    m_velocities[i] = velocity;
    m_flags[i] = flags;
    m_colours[i] = colour;
    m_categories[i] = category;
    // A new particle belongs to no group; CreateGroup sets the slot afterwards.
    m_groups[i] = -1;
    if ((flags & PARTICLE_ZOMBIE) != 0) m_anyZombie = true;
    return i;
}

void PhysicsParticleSystem::DestroyParticle(int32_t index)
{
    if (index < 0 || index >= m_count) return;
    // Removing it here would shift later indices and break the group ranges and bonds, so that
    // work waits for Compact.
    m_flags[index] |= PARTICLE_ZOMBIE;
    m_anyZombie = true;
}

int32_t PhysicsParticleSystem::DestroyInShape(const b2Shape& shape, const b2Transform& transform)
{
    int32_t marked = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        // Particles already marked are skipped, so the result counts only new marks.
        if ((m_flags[i] & PARTICLE_ZOMBIE) != 0 || !shape.TestPoint(transform, m_positions[i])) continue;
        DestroyParticle(i);
        ++marked;
    }
    return marked;
}

// Both indices must name existing particles. Compact and JoinGroups renumber them when the
// particles move.
void PhysicsParticleSystem::AddBond(int32_t a, int32_t b, float rest)
{
    if (m_bondCount == m_bondCapacity) {
        m_bondCapacity = m_bondCapacity == 0 ? 256 : m_bondCapacity * 2;
        Grow(m_bonds, m_bondCapacity);
    }
    m_bonds[m_bondCount++] = PhysicsParticleBond{a, b, rest};
}

int32_t PhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& def)
{
    int32_t slot = -1;
    for (int32_t i = 0; i < m_slotCount; ++i)
        if (m_slots[i] == nullptr) {
            slot = i;
            break;
        }
    if (slot < 0) {
        // Grows by about half, with the added 3 getting it past small sizes: 0, 1, 3, 6, 10. The
        // first of the new slots is the one used.
        const int32_t grown = (m_slotCount * 3 + 3) / 2;
        Grow(m_slots, grown);
        // The new entries must be null, because null is what marks a slot as free and what Group
        // hands back for it.
        for (int32_t i = m_slotCount; i < grown; ++i) m_slots[i] = nullptr;
        slot = m_slotCount;
        m_slotCount = grown;
    }
    auto* group = new PhysicsParticleGroup();
    group->groupFlags = def.groupFlags;
    group->strength = def.strength;
    group->position = def.position;
    group->angle = def.angle;
    // The group's particles are appended from here on, which is what makes them one contiguous
    // range.
    group->first = m_count;
    m_slots[slot] = group;

    if (def.shape != nullptr) {
        const b2Transform xf(def.position, b2Rot(def.angle));
        const b2Transform identity(b2Vec2(0.0f, 0.0f), b2Rot(0.0f));
        b2AABB box;
        // The box and the grid are in the shape's own frame, so the layout turns with the group
        // instead of following the world's axes.
        def.shape->ComputeAABB(&box, identity, 0);
        const float stride = kStride * 2.0f * m_radius;
        const int32_t first = m_count;
        // A shape far larger than any room would ask for more particles than can be stored.
        const double cells = (static_cast<double>(box.upperBound.x - box.lowerBound.x) / stride + 1.0) *
                             (static_cast<double>(box.upperBound.y - box.lowerBound.y) / stride + 1.0);
        // A radius of zero makes the stride zero and the cell count infinite or NaN, so this test
        // also keeps out loops that would never advance.
        if (cells < 4.0e6) {
            // Starting from a whole multiple of the stride ties the rows to the shape's origin
            // rather than to the edge of its box.
            for (float y = std::floor(box.lowerBound.y / stride) * stride; y < box.upperBound.y; y += stride) {
                for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x; x += stride) {
                    const b2Vec2 local(x, y);
                    if (!def.shape->TestPoint(identity, local)) continue;
                    const b2Vec2 p = b2Mul(xf, local);
                    // The spin adds a velocity at right angles to the offset from the group's
                    // position, so the group starts out turning as one body.
                    const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
                    const int32_t i = CreateParticle(def.flags, p, v, def.colour, def.category);
                    if (i < 0) break;
                    m_groups[i] = slot;
                }
            }
        }
        // Counts what was really created, which is less than the layout when the particle limit is
        // reached.
        group->count = m_count - first;
        if ((def.flags & (PARTICLE_SPRING | PARTICLE_ELASTIC)) != 0) {
            // Bonds join pairs closer than one diameter. Neighbours along a row or column are 0.75
            // diameters apart and qualify, while diagonal ones at about 1.06 do not. Each pair in
            // the group is tested, so the cost grows with the square of its size.
            const float reach2 = (2.0f * m_radius) * (2.0f * m_radius);
            for (int32_t a = first; a < m_count; ++a)
                for (int32_t b = a + 1; b < m_count; ++b) {
                    const float d2 = b2DistanceSquared(m_positions[a], m_positions[b]);
                    if (d2 < reach2) AddBond(a, b, std::sqrt(d2));
                }
        }
    }
    return slot;
}

PhysicsParticleGroup* PhysicsParticleSystem::Group(int32_t slot) const
{
    return slot >= 0 && slot < m_slotCount ? m_slots[slot] : nullptr;
}

bool PhysicsParticleSystem::DeleteGroup(int32_t slot)
{
    PhysicsParticleGroup* group = Group(slot);
    if (group == nullptr) return false;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_groups[i] == slot) {
            m_flags[i] |= PARTICLE_ZOMBIE;
            // Detached at once because the slot can be reused before the next compaction, and the
            // dying particles would then pass for members of the new group.
            m_groups[i] = -1;
            m_anyZombie = true;
        }
    delete group;
    m_slots[slot] = nullptr;
    return true;
}

bool PhysicsParticleSystem::JoinGroups(int32_t to, int32_t from)
{
    PhysicsParticleGroup* target = Group(to);
    PhysicsParticleGroup* source = Group(from);
    // A group cannot join itself, since the source is deleted at the end.
    if (target == nullptr || source == nullptr || to == from) return false;
    // The joined particles move to just after the target's, so that every group's particles
    // stay one range.
    EnsureScratch();
    int32_t end = target->first + target->count;
    int32_t n = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_groups[i] == from) continue;
        if (i == end) {
            for (int32_t j = 0; j < m_count; ++j)
                if (m_groups[j] == from) m_order[n++] = j;
        }
        m_order[n++] = i;
    }
    if (end >= m_count)
        for (int32_t j = 0; j < m_count; ++j)
            if (m_groups[j] == from) m_order[n++] = j;
    // Apply the new order through scratch copies of each field.
    auto permute = [&](auto* array) {
        using T = std::remove_pointer_t<decltype(array)>;
        auto* copy = static_cast<T*>(QV_ALLOC(sizeof(T) * static_cast<size_t>(m_count), false));
        for (int32_t k = 0; k < m_count; ++k) copy[k] = array[m_order[k]];
        std::memcpy(array, copy, sizeof(T) * static_cast<size_t>(m_count));
        QV_FREE(copy);
    };
    permute(m_positions);
    permute(m_velocities);
    permute(m_flags);
    permute(m_colours);
    permute(m_categories);
    permute(m_groups);
    // m_order gives the old index for each new place. Bonds hold old indices and need the opposite
    // direction, so it is inverted here.
    for (int32_t k = 0; k < m_count; ++k) m_remap[m_order[k]] = k;
    for (int32_t k = 0; k < m_bondCount; ++k) {
        m_bonds[k].a = m_remap[m_bonds[k].a];
        m_bonds[k].b = m_remap[m_bonds[k].b];
    }
    for (int32_t i = 0; i < m_count; ++i)
        if (m_groups[i] == from) m_groups[i] = to;
    delete source;
    m_slots[from] = nullptr;
    RecountGroups();
    return true;
}

// Rebuilds the ranges from the particles' slot numbers. It records only the first index and a
// count, so it is right only while each group's particles lie next to each other. Empty groups end
// up with a count of 0 and first at the end of the array.
void PhysicsParticleSystem::RecountGroups()
{
    for (int32_t s = 0; s < m_slotCount; ++s)
        if (m_slots[s] != nullptr) {
            m_slots[s]->first = m_count;
            m_slots[s]->count = 0;
        }
    for (int32_t i = 0; i < m_count; ++i) {
        PhysicsParticleGroup* g = Group(m_groups[i]);
        if (g == nullptr) continue;
        if (g->count == 0) g->first = i;
        ++g->count;
    }
}

void PhysicsParticleSystem::Compact()
{
    EnsureScratch();
    int32_t n = 0;
    // The write position n never passes the read position i, so particles can be moved down in
    // place. With the middle one of three marked, the remap is 0, -1, 1. Order is kept, and with
    // it the contiguity of the groups.
    for (int32_t i = 0; i < m_count; ++i) {
        if ((m_flags[i] & PARTICLE_ZOMBIE) != 0) {
            m_remap[i] = -1;
            continue;
        }
        m_remap[i] = n;
        if (n != i) {
            m_positions[n] = m_positions[i];
            m_velocities[n] = m_velocities[i];
            m_flags[n] = m_flags[i];
            m_colours[n] = m_colours[i];
            m_categories[n] = m_categories[i];
            m_groups[n] = m_groups[i];
        }
        ++n;
    }
    int32_t kept = 0;
    for (int32_t k = 0; k < m_bondCount; ++k) {
        const int32_t a = m_remap[m_bonds[k].a], b = m_remap[m_bonds[k].b];
        // A bond goes as soon as either of its ends does. The remap must be complete before this
        // loop, as a bond may point anywhere.
        if (a < 0 || b < 0) continue;
        m_bonds[kept++] = PhysicsParticleBond{a, b, m_bonds[k].rest};
    }
    m_bondCount = kept;
    m_count = n;
    m_anyZombie = false;
    RecountGroups();
}

// Like the other group sums, this includes particles marked for destruction until the next
// compaction.
float PhysicsParticleSystem::GroupMass(int32_t slot) const
{
    const PhysicsParticleGroup* g = Group(slot);
    return g != nullptr ? ParticleMass() * static_cast<float>(g->count) : 0.0f;
}

// All particles weigh the same, so the plain average is the centre of mass.
b2Vec2 PhysicsParticleSystem::GroupCentre(int32_t slot) const
{
    const PhysicsParticleGroup* g = Group(slot);
    if (g == nullptr || g->count == 0) return b2Vec2(0.0f, 0.0f);
    b2Vec2 sum(0.0f, 0.0f);
    for (int32_t i = g->first; i < g->first + g->count; ++i) sum += m_positions[i];
    return (1.0f / static_cast<float>(g->count)) * sum;
}

b2Vec2 PhysicsParticleSystem::GroupLinearVelocity(int32_t slot) const
{
    const PhysicsParticleGroup* g = Group(slot);
    if (g == nullptr || g->count == 0) return b2Vec2(0.0f, 0.0f);
    b2Vec2 sum(0.0f, 0.0f);
    for (int32_t i = g->first; i < g->first + g->count; ++i) sum += m_velocities[i];
    return (1.0f / static_cast<float>(g->count)) * sum;
}

float PhysicsParticleSystem::GroupInertia(int32_t slot) const
{
    const PhysicsParticleGroup* g = Group(slot);
    if (g == nullptr || g->count == 0) return 0.0f;
    const b2Vec2 c = GroupCentre(slot);
    float sum = 0.0f;
    for (int32_t i = g->first; i < g->first + g->count; ++i) sum += b2DistanceSquared(m_positions[i], c);
    return ParticleMass() * sum;
}

// Angular momentum about the centre divided by inertia; the common particle mass cancels out.
// Particles at x = -1 and x = 1 moving at -2 and 2 along y give 4 / 2 = 2 radians per second. One
// particle, or several at one point, have no inertia and give 0.
float PhysicsParticleSystem::GroupAngularVelocity(int32_t slot) const
{
    const PhysicsParticleGroup* g = Group(slot);
    if (g == nullptr || g->count == 0) return 0.0f;
    const b2Vec2 c = GroupCentre(slot), v = GroupLinearVelocity(slot);
    float angular = 0.0f, inertia = 0.0f;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        const b2Vec2 r = m_positions[i] - c;
        angular += b2Cross(r, m_velocities[i] - v);
        inertia += b2Dot(r, r);
    }
    return inertia > 0.0f ? angular / inertia : 0.0f;
}

// Cells are one diameter wide, so any particle in reach lies in the same cell or one of the eight
// around it. The buckets number a power of two, at least twice the particles, which lets a mask
// replace the modulo and keeps them sparse.
void PhysicsParticleSystem::FindContacts()
{
    const float diameter = 2.0f * m_radius;
    const float inverse = 1.0f / diameter;
    int32_t buckets = 64;
    while (buckets < m_count * 2) buckets *= 2;
    if (buckets != m_bucketCount) {
        Grow(m_bucketStart, buckets + 1);
        m_bucketCount = buckets;
    }
    std::memset(m_bucketStart, 0, sizeof(int32_t) * static_cast<size_t>(buckets + 1));
    const uint32_t mask = static_cast<uint32_t>(buckets - 1);
    for (int32_t i = 0; i < m_count; ++i) {
        m_cellX[i] = FloorToInt(m_positions[i].x * inverse);
        m_cellY[i] = FloorToInt(m_positions[i].y * inverse);
        // Counted one place up, so that the running sum below leaves each bucket's start in its
        // own entry: bucket sizes 2, 1, 3 are stored as 0, 2, 1, 3 and become 0, 2, 3, 6. The last
        // entry serves as the end of the last bucket.
        ++m_bucketStart[(CellHash(m_cellX[i], m_cellY[i]) & mask) + 1];
    }
    for (int32_t b = 0; b < buckets; ++b) m_bucketStart[b + 1] += m_bucketStart[b];
    // Counting sort by bucket.
    for (int32_t i = 0; i < m_count; ++i) {
        const uint32_t b = CellHash(m_cellX[i], m_cellY[i]) & mask;
        // Particles enter in index order, so each bucket stays sorted and the contacts come out in
        // the same order for the same state. The solver depends on that order.
        m_order[m_bucketStart[b]++] = i;
    }
    // The fill moved every start to the next bucket's: shift them back.
    for (int32_t b = buckets; b > 0; --b) m_bucketStart[b] = m_bucketStart[b - 1];
    m_bucketStart[0] = 0;

    m_contactCount = 0;
    const float reach2 = diameter * diameter;
    for (int32_t i = 0; i < m_count; ++i) {
        const int32_t cx = m_cellX[i], cy = m_cellY[i];
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t x = cx + dx, y = cy + dy;
                const uint32_t b = CellHash(x, y) & mask;
                for (int32_t k = m_bucketStart[b]; k < m_bucketStart[b + 1]; ++k) {
                    const int32_t j = m_order[k];
                    // Taking only j above i lists each pair once. The cell comparison drops
                    // strangers that share the hash, and prevents a duplicate when two
                    // neighbouring cells fall into the same bucket.
                    if (j <= i || m_cellX[j] != x || m_cellY[j] != y) continue;
                    const b2Vec2 d = m_positions[j] - m_positions[i];
                    const float d2 = b2Dot(d, d);
                    if (d2 >= reach2) continue;
                    if (m_contactCount == m_contactCapacity) {
                        m_contactCapacity = m_contactCapacity == 0 ? 1024 : m_contactCapacity * 2;
                        Grow(m_contacts, m_contactCapacity);
                    }
                    const float dist = std::sqrt(d2);
                    const b2Vec2 n = dist > b2_epsilon ? (1.0f / dist) * d : b2Vec2(0.0f, 1.0f);
                    // The weight runs from 1 for coinciding particles to 0 at one diameter; a gap
                    // of a quarter diameter between centres gives 0.75. The normal points from a
                    // to b, with a fixed direction for coinciding particles so that they can still
                    // separate.
                    m_contacts[m_contactCount++] = Contact{i, j, 1.0f - dist * inverse, n};
                }
            }
        }
    }
}

// Runs twice per step: first to add the fixtures to the crowding weights, then with resolve to
// correct positions and velocities after the move. Both passes use the cells and buckets of
// FindContacts, which are not rebuilt for the second.
void PhysicsParticleSystem::SolveBodies(b2World* world, bool resolve)
{
    const float diameter = 2.0f * m_radius;
    const float inverse = 1.0f / diameter;
    const uint32_t mask = static_cast<uint32_t>(m_bucketCount - 1);
    const float mass = ParticleMass();
    // After the move a particle may have left its cell by up to one diameter.
    const float margin = resolve ? m_radius + diameter : m_radius;
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        if (!body->IsEnabled()) continue;
        const b2Transform& xf = body->GetTransform();
        for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            if (f->IsSensor()) continue;
            b2AABB box;
            f->GetShape()->ComputeAABB(&box, xf, 0);
            // A chain has one box per link, so they are merged to cover the whole fixture.
            for (int32_t c = 1; c < f->GetShape()->GetChildCount(); ++c) {
                b2AABB child;
                f->GetShape()->ComputeAABB(&child, xf, c);
                box.Combine(child);
            }
            const int32_t x0 = FloorToInt((box.lowerBound.x - margin) * inverse), x1 = FloorToInt((box.upperBound.x + margin) * inverse);
            const int32_t y0 = FloorToInt((box.lowerBound.y - margin) * inverse), y1 = FloorToInt((box.upperBound.y + margin) * inverse);
            // A fixture spanning more cells than there are particles is cheaper to test against
            // every particle directly.
            const int64_t cells = (static_cast<int64_t>(x1) - x0 + 1) * (static_cast<int64_t>(y1) - y0 + 1);
            auto touch = [&](int32_t i) {
                if ((m_flags[i] & (PARTICLE_WALL | PARTICLE_ZOMBIE)) != 0) return;
                float distance = 0.0f;
                b2Vec2 n(0.0f, 0.0f);
                if (!SurfaceOf(f, xf, m_positions[i], m_radius, &distance, &n)) return;
                if (!resolve) {
                    // Before the move a fixture only weighs on the particle's pressure.
                    m_weights[i] += 1.0f - (distance > 0.0f ? distance / m_radius : 0.0f);
                    return;
                }
                // After it, the particle is put back on the surface and loses its speed into it.
                m_positions[i] += (m_radius - distance) * n;
                const b2Vec2 vb = body->GetLinearVelocityFromWorldPoint(m_positions[i]);
                const float vn = b2Dot(m_velocities[i] - vb, n);
                // Only motion into the surface is removed, measured against the surface's own
                // speed at that point. Sliding along it is kept, and a particle already leaving is
                // not held back.
                if (vn >= 0.0f) return;
                m_velocities[i] -= vn * n;
                // vn is negative here, so the body gets exactly the momentum the particle lost, in
                // the opposite direction to the particle's change.
                if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(mass * vn * n, m_positions[i], true);
            };
            if (cells > m_count) {
                for (int32_t i = 0; i < m_count; ++i) touch(i);
                continue;
            }
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) {
                    const uint32_t b = CellHash(x, y) & mask;
                    for (int32_t k = m_bucketStart[b]; k < m_bucketStart[b + 1]; ++k) {
                        const int32_t i = m_order[k];
                        // The match on cells also ensures a particle is touched once per fixture
                        // when two cells of the range share a bucket.
                        if (m_cellX[i] == x && m_cellY[i] == y) touch(i);
                    }
                }
        }
    }
}

// Replaces each member's velocity with the group's mean motion plus its spin, which preserves the
// group's linear and angular momentum. It has to follow the contact and bond forces, which would
// otherwise deform the group during the move.
void PhysicsParticleSystem::SolveRigidGroups()
{
    for (int32_t s = 0; s < m_slotCount; ++s) {
        PhysicsParticleGroup* g = m_slots[s];
        if (g == nullptr || g->count == 0 || (g->groupFlags & PARTICLE_GROUP_RIGID) == 0) continue;
        const b2Vec2 c = GroupCentre(s), v = GroupLinearVelocity(s);
        const float w = GroupAngularVelocity(s);
        for (int32_t i = g->first; i < g->first + g->count; ++i) m_velocities[i] = v + b2Cross(w, m_positions[i] - c);
    }
}

void PhysicsParticleSystem::Solve(b2World* world, float dt, b2Vec2 gravity)
{
    // Comes before the early return so that marked particles go even in a step of no duration, and
    // before anything else that uses indices.
    if (m_anyZombie) Compact();
    if (m_count == 0 || !(dt > 0.0f) || !(m_radius > 0.0f)) return;
    EnsureScratch();
    const float diameter = 2.0f * m_radius;
    const float inverseDt = 1.0f / dt;
    // The speed that crosses one diameter in one step; radius 1 at 60 steps per second gives 120.
    // The strengths are fractions of it, which makes them independent of scale and step length.
    const float critical = diameter * inverseDt;
    const float critical2 = critical * critical;

    const b2Vec2 g = (dt * m_gravityScale) * gravity;
    for (int32_t i = 0; i < m_count; ++i) {
        if ((m_flags[i] & PARTICLE_WALL) != 0)
            m_velocities[i].SetZero();
        else
            m_velocities[i] += g;
    }

    FindContacts();
    // Cleared before both the contacts and the fixtures add their share; the sums must be complete
    // before any pressure is computed.
    std::memset(m_weights, 0, sizeof(float) * static_cast<size_t>(m_count));
    for (int32_t k = 0; k < m_contactCount; ++k) {
        m_weights[m_contacts[k].a] += m_contacts[k].weight;
        m_weights[m_contacts[k].b] += m_contacts[k].weight;
    }
    SolveBodies(world, false);

    // Pressure pushes crowded particles apart; powder particles only keep their distance.
    const float pressurePerWeight = kPressureStrength * critical2;
    const float velocityPerPressure = dt / (m_density * diameter);
    const float maxPressure = kMaxPressure * m_density * critical2;
    for (int32_t k = 0; k < m_contactCount; ++k) {
        const Contact& c = m_contacts[k];
        const uint32_t fa = m_flags[c.a], fb = m_flags[c.b];
        auto pressure = [&](int32_t i, uint32_t f) {
            if ((f & PARTICLE_POWDER) != 0) return 0.0f;
            const float w = m_weights[i] < kMaxWeight ? m_weights[i] : kMaxWeight;
            const float h = w > kMinWeight ? pressurePerWeight * (w - kMinWeight) : 0.0f;
            return h < maxPressure ? h : maxPressure;
        };
        // At density 1, particle weights of 3 and 2 give pressures of 0.1 and 0.05 times the
        // squared critical speed. Over a contact of weight 0.5 that changes each velocity by 0.5 *
        // 0.15 = 0.075 of the critical speed.
        const float h = pressure(c.a, fa) + pressure(c.b, fb);
        b2Vec2 f = (velocityPerPressure * c.weight * h) * c.normal;
        // Powder reacts only when centres are closer than half a diameter. A weight of 0.75 adds
        // 0.5 * 0.25 = 0.125 of the critical speed.
        if (((fa | fb) & PARTICLE_POWDER) != 0 && c.weight > 0.5f)
            f += (kPowderStrength * critical * (c.weight - 0.5f)) * c.normal;
        if (((fa | fb) & PARTICLE_TENSILE) != 0) {
            // Surface tension draws sparse neighbours together.
            const float sum = m_weights[c.a] + m_weights[c.b];
            // Negative while the two weights add up to less than 2, which pulls the pair together;
            // above that the same term pushes them apart. Weights of 0.5 each give a factor of -1.
            f += (kSurfaceTensionStep * critical * c.weight * (sum - 2.0f)) * c.normal;
        }
        // Applies between different groups when at least one is solid. Particles in no group count
        // as different from any group.
        const bool solidPair = m_groups[c.a] != m_groups[c.b] &&
                               ((Group(m_groups[c.a]) != nullptr && (Group(m_groups[c.a])->groupFlags & PARTICLE_GROUP_SOLID) != 0) ||
                                (Group(m_groups[c.b]) != nullptr && (Group(m_groups[c.b])->groupFlags & PARTICLE_GROUP_SOLID) != 0));
        if (solidPair) f += (kPressureStrength * critical * c.weight) * c.normal;
        // Walls push others but take no velocity themselves. Changes are written at once, so the
        // damping below and later contacts see the updated speeds.
        if ((fa & PARTICLE_WALL) == 0) m_velocities[c.a] -= f;
        if ((fb & PARTICLE_WALL) == 0) m_velocities[c.b] += f;

        // Damping of the approach along the normal.
        const b2Vec2 vab = m_velocities[c.b] - m_velocities[c.a];
        const float vn = b2Dot(vab, c.normal);
        if (vn < 0.0f) {
            // Each side takes half of the correction. With damping 1 and weight 0.5, an approach
            // of -2 becomes -1.
            const b2Vec2 d = (0.5f * m_damping * c.weight * vn) * c.normal;
            if ((fa & PARTICLE_WALL) == 0) m_velocities[c.a] += d;
            if ((fb & PARTICLE_WALL) == 0) m_velocities[c.b] -= d;
        }
        if (((fa | fb) & PARTICLE_VISCOUS) != 0) {
            const b2Vec2 d = (kViscousStrength * c.weight) * (m_velocities[c.b] - m_velocities[c.a]);
            if ((fa & PARTICLE_WALL) == 0) m_velocities[c.a] += d;
            if ((fb & PARTICLE_WALL) == 0) m_velocities[c.b] -= d;
        }
        if ((fa & fb & PARTICLE_COLOUR_MIXING) != 0) {
            uint32_t ca = m_colours[c.a], cb = m_colours[c.b];
            uint32_t na = 0, nb = 0;
            for (int32_t shift = 0; shift < 32; shift += 8) {
                const int32_t x = static_cast<int32_t>((ca >> shift) & 0xFF), y = static_cast<int32_t>((cb >> shift) & 0xFF);
                // Each channel moves a quarter of the difference, rounded towards zero: 0 and 200
                // become 50 and 150. The sum is kept and no channel leaves 0 to 255, while
                // differences below 4 stay as they are.
                const int32_t move = static_cast<int32_t>(static_cast<float>(y - x) * kColourMixing * 0.5f);
                na |= static_cast<uint32_t>(x + move) << shift;
                nb |= static_cast<uint32_t>(y - move) << shift;
            }
            m_colours[c.a] = na;
            m_colours[c.b] = nb;
        }
    }

    // Springs hold bonded particles at their rest distance.
    for (int32_t k = 0; k < m_bondCount; ++k) {
        const PhysicsParticleBond& bond = m_bonds[k];
        const b2Vec2 d = m_positions[bond.b] - m_positions[bond.a];
        const float len = d.Length();
        if (len < b2_epsilon) continue;
        // Gives a relative speed that closes a quarter of the error in this step: a bond of rest
        // length 1 stretched to 1.2 shortens by 0.05. Dividing by the length turns d into a
        // direction, hence the skip for coinciding ends.
        const b2Vec2 f = (kSpringStrength * (bond.rest - len) / len * inverseDt) * d;
        m_velocities[bond.a] -= 0.5f * f;
        m_velocities[bond.b] += 0.5f * f;
    }

    SolveRigidGroups();

    for (int32_t i = 0; i < m_count; ++i) {
        if ((m_flags[i] & PARTICLE_WALL) != 0) continue;
        const float v2 = b2Dot(m_velocities[i], m_velocities[i]);
        // Scales the velocity down to the critical speed, keeping its direction: 240 against a
        // limit of 120 is multiplied by 0.5. The wider margin of the second fixture pass relies on
        // this limit.
        if (v2 > critical2) m_velocities[i] *= std::sqrt(critical2 / v2);
        m_positions[i] += dt * m_velocities[i];
    }
    SolveBodies(world, true);
    for (int32_t s = 0; s < m_slotCount; ++s) {
        PhysicsParticleGroup* group = m_slots[s];
        if (group == nullptr || group->count == 0 || (group->groupFlags & PARTICLE_GROUP_RIGID) == 0) continue;
        // Done after the fixtures have corrected the particles, so the stored angle and position
        // follow the final state. The angle is accumulated because the particles themselves only
        // reveal the current spin.
        group->angle += dt * GroupAngularVelocity(s);
        group->position = GroupCentre(s);
    }
}
