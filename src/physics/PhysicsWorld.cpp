/*
 * Runs a room's Box2D simulation and carries its results back to instances. A frame enters through
 * Update, which moves path followers, drops the bodies of destroyed instances, steps the
 * simulation, copies the resulting transforms to the instances and then fires collision events.
 * While stepping, the contact listener pushes reports onto the contact stack; the events come
 * later, when that stack is emptied, so game code runs outside the Box2D step. Which fixtures may
 * touch is decided by category bits and masks that the filter class reads from fixture user data.
 * Fixtures and bodies have to be removed through the functions here, because contact entries and
 * joint records refer to them as well.
 */
#include "physics/PhysicsWorld.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "object/Collision.h"
#include "object/EventLists.h"
#include "object/Events.h"
#include "object/ObjectResource.h"
#include "physics/PhysicsJoint.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "room/Room.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "vm/RuntimeError.h"

namespace {

constexpr float kPi = kPhysicsPi;
// The entry array grows by this many entries at a time, and starts at this size.
constexpr int32_t kContactCapacityStep = 10;

// Records the contacts of the world's steps: sensor contacts when they begin, solid ones after
// each solve.
class CVantorContactListener : public b2ContactListener {
public:
    explicit CVantorContactListener(CPhysicsWorld* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override
    {
        // Box2D does not solve sensor contacts, so PostSolve is not called for them and their
        // start is the moment to record. Solid pairs are left to PostSolve; recording them here
        // too would enter the same contact twice.
        if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_world->AddContact(contact);
    }
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    // Called for each solve, so a pair that stays in touch over three sub-steps is reported three
    // times and Add merges the reports into one entry.
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override { m_world->AddContact(contact); }

private:
    CPhysicsWorld* m_world;
};

// Box2D's filter rule over the 32-bit category and mask each fixture carries in its user data.
class CategoryFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override
    {
        const b2Filter& fa = a->GetFilterData();
        const b2Filter& fb = b->GetFilterData();
        // As in Box2D's own rule, a shared non-zero group overrides the masks: positive forces a
        // collision, negative forbids it.
        if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) return fa.groupIndex > 0;
        const uint64_t ua = a->GetUserData().pointer, ub = b->GetUserData().pointer;
        // The low half of the user data is the category and the high half the mask, as
        // SetFixtureFilter packs them.
        const uint32_t categoryA = static_cast<uint32_t>(ua), maskA = static_cast<uint32_t>(ua >> 32);
        const uint32_t categoryB = static_cast<uint32_t>(ub), maskB = static_cast<uint32_t>(ub >> 32);
        // Both sides have to accept the other, so a mask set on one category alone lets nothing
        // collide.
        return (maskA & categoryB) != 0 && (maskB & categoryA) != 0;
    }
};

uint64_t PairKey(const b2Fixture* a, const b2Fixture* b)
{
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    // Ordering the addresses makes (a, b) and (b, a) give the same key, as Box2D may report a pair
    // either way round.
    if (x > y) std::swap(x, y);
    // Fixtures are at least 8-byte aligned; mix both addresses into one key.
    return (static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t>(y) + 0x632BE59BD9B4E019ull + (x << 6));
}

// Folds the high bits into the low ones, because the table index is taken from the low bits alone.
uint32_t HashKey(uint64_t key) { return static_cast<uint32_t>(key ^ (key >> 29) ^ (key >> 47)); }

}  // namespace

// ---- contacts ----

void PhysicsContactEntry::AddManifold(const b2Manifold& manifold, const float world[6])
{
    // The arrays hold kPhysicsMaxManifolds records, so with 8 stored a ninth is dropped with a
    // warning and the entry keeps the first eight.
    if (manifoldCount >= kPhysicsMaxManifolds) {
        DebugConsole->Output("WARNING: Too many manifolds in collision\n");
        return;
    }
    manifolds[manifoldCount] = manifold;
    std::memcpy(worldManifolds[manifoldCount], world, sizeof(worldManifolds[0]));
    ++manifoldCount;
}

PhysicsContactStack::PhysicsContactStack()
{
    m_capacity = kContactCapacityStep;
    m_entries = static_cast<PhysicsContactEntry*>(QV_ALLOC(sizeof(PhysicsContactEntry) * m_capacity, true));
}

PhysicsContactStack::~PhysicsContactStack()
{
    QV_FREE(m_entries);
    QV_FREE(m_indexKeys);
    QV_FREE(m_indexValues);
}

// Doubles the table, starting at 64 slots, and reinserts the used ones. The capacity must stay a
// power of two, since masking with capacity - 1 stands in for the modulo. Positions depend on the
// capacity, so the old slots can't simply be copied across.
void PhysicsContactStack::GrowIndex()
{
    const int32_t old = m_indexCapacity;
    uint64_t* keys = m_indexKeys;
    int32_t* values = m_indexValues;
    m_indexCapacity = old == 0 ? 64 : old * 2;
    m_indexKeys = static_cast<uint64_t*>(QV_ALLOC(sizeof(uint64_t) * m_indexCapacity, true));
    // These values have to start at zero, since 0 is what marks a slot as free to the probes.
    m_indexValues = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * m_indexCapacity, true));
    m_indexUsed = 0;
    for (int32_t i = 0; i < old; ++i) {
        if (values[i] == 0) continue;
        uint32_t h = HashKey(keys[i]) & static_cast<uint32_t>(m_indexCapacity - 1);
        while (m_indexValues[h] != 0) h = (h + 1) & static_cast<uint32_t>(m_indexCapacity - 1);
        m_indexKeys[h] = keys[i];
        m_indexValues[h] = values[i];
        ++m_indexUsed;
    }
    QV_FREE(keys);
    QV_FREE(values);
}

// Finds the slot of a pair by linear probing, or the free slot where it belongs. The returned
// pointer aims into the value table, so it is good until the next GrowIndex. A free slot already
// gets its key here, but Add is what stores the value and counts it.
int32_t* PhysicsContactStack::IndexSlot(const b2Fixture* a, const b2Fixture* b)
{
    // Growing before the probe keeps the table at most half full, so the loop below meets a free
    // slot and ends. With 64 slots, the 33rd pair triggers the growth: (32 + 1) * 2 = 66.
    if ((m_indexUsed + 1) * 2 > m_indexCapacity) GrowIndex();
    const uint64_t key = PairKey(a, b);
    uint32_t h = HashKey(key) & static_cast<uint32_t>(m_indexCapacity - 1);
    while (m_indexValues[h] != 0 && m_indexKeys[h] != key) h = (h + 1) & static_cast<uint32_t>(m_indexCapacity - 1);
    if (m_indexValues[h] == 0) m_indexKeys[h] = key;
    return &m_indexValues[h];
}

// Merges a report into the entry of its fixture pair, or pushes a new entry. The manifold is
// copied, because Box2D overwrites it in later steps.
void PhysicsContactStack::Add(b2Contact* contact)
{
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    b2WorldManifold wm;
    const b2Manifold* manifold = contact->GetManifold();
    // The world points are worked out now, from the transforms at the time of the report; by the
    // time events run, later sub-steps may have moved the bodies.
    wm.Initialize(manifold, a->GetBody()->GetTransform(), a->GetShape()->m_radius, b->GetBody()->GetTransform(),
                  b->GetShape()->m_radius);
    const float world[6] = {wm.normal.x, wm.normal.y, wm.points[0].x, wm.points[0].y, wm.points[1].x, wm.points[1].y};

    int32_t* slot = IndexSlot(a, b);
    if (*slot != 0) {
        PhysicsContactEntry& e = m_entries[*slot - 1];
        // A slot may be stale: its entry can have been popped, lost a fixture through
        // ClearFixture, or belong to another pair with an equal key. The range and fixture checks
        // catch these cases, and the slot is then pointed at a new entry.
        if (*slot - 1 < m_count && ((e.fixtureA == a && e.fixtureB == b) || (e.fixtureA == b && e.fixtureB == a))) {
            e.AddManifold(*manifold, world);
            return;
        }
    }
    // Growth moves the entries, so entry pointers taken before it go stale. The slot pointer stays
    // good, as it lies in the index and not in this array.
    if (m_count == m_capacity) {
        auto* grown = static_cast<PhysicsContactEntry*>(QV_ALLOC(sizeof(PhysicsContactEntry) * (m_capacity + kContactCapacityStep), true));
        std::memcpy(grown, m_entries, sizeof(PhysicsContactEntry) * m_count);
        QV_FREE(m_entries);
        m_entries = grown;
        m_capacity += kContactCapacityStep;
    }
    // A stale slot that is reused was counted before, so a free one alone raises the count.
    if (*slot == 0) ++m_indexUsed;
    *slot = m_count + 1;
    PhysicsContactEntry& e = m_entries[m_count++];
    e.manifoldCount = 1;
    e.fixtureA = a;
    e.fixtureB = b;
    e.manifolds[0] = *manifold;
    std::memcpy(e.worldManifolds[0], world, sizeof(world));
}

PhysicsContactEntry* PhysicsContactStack::Pop()
{
    if (m_count < 1) return nullptr;
    // The entry is not erased, just left above the count, which is why the caller can still read
    // it. Its index slot stays behind as well, to be caught by the range check in Add.
    --m_count;
    if (m_count == 0 && m_indexUsed > 0) {
        // The frame's pairs are all out: the index starts empty for the next frame.
        std::memset(m_indexValues, 0, sizeof(int32_t) * m_indexCapacity);
        m_indexUsed = 0;
    }
    return &m_entries[m_count];
}

// Entries are blanked and not removed, so the positions held by the index stay right.
// DispatchCollisions skips an entry with a null fixture.
void PhysicsContactStack::ClearFixture(const b2Fixture* fixture)
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_entries[i].fixtureA == fixture) m_entries[i].fixtureA = nullptr;
        if (m_entries[i].fixtureB == fixture) m_entries[i].fixtureB = nullptr;
    }
}

// ---- the world ----

CPhysicsWorld::CPhysicsWorld(float scale, int32_t updateSpeed) : m_updateSpeed(updateSpeed), m_scale(scale)
{
    m_world = new b2World(b2Vec2(0.0f, 10.0f));
    m_listener = new CVantorContactListener(this);
    m_filter = new CategoryFilter();
    m_world->SetContactListener(m_listener);
    m_world->SetContactFilter(m_filter);
    m_debugRender = PhysicsDebugRender_Create(this);
    m_world->SetDebugDraw(m_debugRender);
    for (PhysicsCategory& c : m_categories) c = PhysicsCategory{};
}

// Settings alone are carried over. Bodies, joints, particles, categories and the paused state are
// not, so the copy starts empty and running.
CPhysicsWorld* CPhysicsWorld::Copy(const CPhysicsWorld* source)
{
    auto* world = new CPhysicsWorld(source->m_scale, source->m_updateSpeed);
    world->m_iterations = source->m_iterations;
    world->SetGravity(source->m_world->GetGravity().x, source->m_world->GetGravity().y);
    return world;
}

CPhysicsWorld::~CPhysicsWorld()
{
    if (m_world != nullptr) {
        m_particles.Clear();
        // Detached before it is deleted, so that nothing in the rest of the teardown can call a
        // freed listener.
        m_world->SetContactListener(nullptr);
        delete m_listener;
        m_listener = nullptr;
        // Every instance with a body here lets go of it, whichever room is current.
        for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
            CInstance* instance = Physics_BodyInstance(body);
            if (instance == nullptr || instance->m_pPhysicsObject == nullptr) continue;
            CPhysicsObject* object = instance->m_pPhysicsObject;
            if (object->m_body != body) continue;
            instance->m_pPhysicsObject = nullptr;
            // With the body link cleared, the object's destructor leaves the Box2D body alone.
            // That keeps the list being walked intact; the bodies are freed with the world below.
            object->m_body = nullptr;
            delete object;
        }
        // Has to come before the world is deleted, since that frees the Box2D joints.
        PhysicsJoint_DestroyAllOf(this);
        delete m_world;
        m_world = nullptr;
    }
    delete m_filter;
    delete m_debugRender;
    // The polygon member is the same object as shape when it is set, so one delete covers both.
    delete m_groupDef.shape;
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    m_world->SetGravity(b2Vec2(x, y));
    // Sleeping bodies are not moved by gravity, so a new pull has to wake them. Zero gravity gives
    // them no reason to move and they may sleep on.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody && !body->IsAwake()) body->SetAwake(true);
}

// Advances instances along their paths and drags static and kinematic bodies after them. Dynamic
// bodies are left out: the simulation decides where they are, and Update later writes that
// position over the instance's.
void CPhysicsWorld::FollowPaths()
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    for (CInstance* instance = room->m_Active.m_pFirst; instance != nullptr;) {
        // Read before the end-of-path event, whose code may take this instance out of the list.
        CInstance* next = instance->m_pNextDepth;
        if (instance->m_pPathAndTimeline != nullptr && instance->m_pPathAndTimeline->pathIndex >= 0) {
            if (instance->UpdatePath()) Event_Perform(instance, instance, EVENT_OTHER, OTHER_END_OF_PATH);
            // Fetched after the event, which may have created or removed the body.
            CPhysicsObject* object = instance->m_pPhysicsObject;
            if (object != nullptr && object->m_body != nullptr && object->m_body->GetType() != b2_dynamicBody) {
                // The scale is metres per pixel: at 0.1, x = 200 pixels becomes 20 metres.
                object->m_body->SetTransform(b2Vec2(instance->x * m_scale, instance->y * m_scale), object->m_body->GetAngle());
                object->m_body->SetAwake(true);
            }
        }
        instance = next;
    }
}

void CPhysicsWorld::Update(int32_t framesPerSecond, bool anyPath)
{
    // The rate is a divisor below, so zero or less skips the whole frame.
    if (framesPerSecond <= 0) return;
    // Comes before the pause check, so paths go on moving in a paused world while stepping and
    // collision events stop.
    if (anyPath) FollowPaths();
    if (m_paused) return;

    // Bodies of destroyed instances go; the others remember where they were.
    for (b2Body* body = m_world->GetBodyList(); body != nullptr;) {
        // Taken first, because DestroyBody below frees the current body.
        b2Body* next = body->GetNext();
        CInstance* instance = Physics_BodyInstance(body);
        if (instance != nullptr && instance->m_pPhysicsObject != nullptr) {
            CPhysicsObject* object = instance->m_pPhysicsObject;
            if (instance->IsDestroyed()) {
                DestroyBody(object);
            } else {
                object->m_previousX = body->GetPosition().x;
                object->m_previousY = body->GetPosition().y;
            }
        }
        body = next;
    }

    if (m_updateSpeed > 0) {
        // The number of sub-steps in this frame, fractions included. With speed 60 at 24 frames
        // per second it is 2.5: two steps of 1/60 and one of 1/120, together 1/24 of a second. At
        // 60 and 60 it is one full step.
        float n = static_cast<float>(m_updateSpeed) / static_cast<float>(framesPerSecond);
        const float dt = 1.0f / static_cast<float>(m_updateSpeed);
        while (n > 0.0f) {
            const float step = n > 1.0f ? dt : n * dt;
            m_world->Step(step, m_iterations, m_iterations);
            // Particles advance with the same step length and gravity, so they keep time with the
            // bodies.
            m_particles.Solve(m_world, step, m_world->GetGravity());
            n -= 1.0f;
        }
        m_world->ClearForces();
    }

    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = Physics_BodyInstance(body);
        if (instance == nullptr || instance->m_pPhysicsObject == nullptr) continue;
        const CPhysicsObject* object = instance->m_pPhysicsObject;
        const float a = body->GetAngle();
        float ox = object->m_offsetX, oy = object->m_offsetY;
        // The offset is in pixels and fixed to the body, so it is turned with it: (10, 0) at a
        // quarter turn becomes (0, 10). It is added after the division by the scale.
        if (ox != 0.0f || oy != 0.0f) {
            const float c = std::cos(a), s = std::sin(a);
            const float rx = ox * c - oy * s, ry = ox * s + oy * c;
            ox = rx;
            oy = ry;
        }
        instance->x = body->GetPosition().x / m_scale + ox;
        instance->y = body->GetPosition().y / m_scale + oy;
        // Radians become degrees and the sign flips, as image angles run the other way: an angle
        // of pi/2 gives -90.
        instance->SetImageAngle(a * (-180.0f / kPi));
        // The instance was moved by writing x and y directly, so its cached box and its place in
        // the collision structures have to be marked out of date.
        instance->m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
        Collision_MarkMovedInstance(instance);
    }
    DispatchCollisions();
}

void CPhysicsWorld::DispatchCollisions()
{
    while (PhysicsContactEntry* entry = m_contacts.Pop()) {
        if (entry->fixtureA == nullptr || entry->fixtureB == nullptr) continue;
        b2Body* bodyA = entry->fixtureA->GetBody();
        b2Body* bodyB = entry->fixtureB->GetBody();
        if (bodyA == nullptr || bodyB == nullptr) continue;
        CInstance* a = Physics_BodyInstance(bodyA);
        CInstance* b = Physics_BodyInstance(bodyB);
        // Set for the length of both events, so that the contact queries below can answer from
        // inside them; outside they report no contact.
        m_currentContact = entry;
        if (a != nullptr && b != nullptr && !a->IsDestroyed() && !b->IsDestroyed()) {
            // Both indices are read before the first event, so a change of object made there does
            // not alter which event the second instance receives.
            const int32_t objectA = a->i_objectIndex, objectB = b->i_objectIndex;
            Event_Perform(a, b, EVENT_COLLISION, objectB);
            Event_Perform(b, a, EVENT_COLLISION, objectA);
        }
        m_currentContact = nullptr;
    }
}

// Numbers the points of the current contact straight through its manifolds. With manifolds of 2
// and 1 points, n = 2 passes the first (0 + 2 is not above 2) and lands on manifold 1, point 0. It
// fails, leaving the outputs untouched, if n is out of range or the instance is not one of the
// pair.
bool CPhysicsWorld::FindContactPoint(const CInstance* instance, int32_t n, int32_t* manifold, int32_t* point) const
{
    const PhysicsContactEntry* e = m_currentContact;
    if (e == nullptr || instance == nullptr || e->fixtureA == nullptr || e->fixtureB == nullptr) return false;
    if (Physics_BodyInstance(e->fixtureA->GetBody()) != instance && Physics_BodyInstance(e->fixtureB->GetBody()) != instance)
        return false;
    if (n < 0) return false;
    int32_t before = 0;
    for (int32_t m = 0; m < e->manifoldCount; ++m) {
        const int32_t count = e->manifolds[m].pointCount;
        if (before + count > n) {
            *manifold = m;
            *point = n - before;
            return true;
        }
        before += count;
    }
    return false;
}

int32_t CPhysicsWorld::GetContactPointCount(const CInstance* instance) const
{
    const PhysicsContactEntry* e = m_currentContact;
    if (e == nullptr || instance == nullptr || e->fixtureA == nullptr || e->fixtureB == nullptr) return 0;
    if (Physics_BodyInstance(e->fixtureA->GetBody()) != instance && Physics_BodyInstance(e->fixtureB->GetBody()) != instance)
        return 0;
    int32_t total = 0;
    for (int32_t m = 0; m < e->manifoldCount; ++m) total += e->manifolds[m].pointCount;
    return total;
}

// The first two floats of a world manifold are the normal, so point p starts at 2 + 2p. Positions
// are stored in metres and divided by the scale to give pixels.
bool CPhysicsWorld::GetContactPoint(const CInstance* instance, int32_t n, float* x, float* y) const
{
    int32_t m = 0, p = 0;
    if (!FindContactPoint(instance, n, &m, &p)) return false;
    *x = m_currentContact->worldManifolds[m][2 + p * 2] / m_scale;
    *y = m_currentContact->worldManifolds[m][3 + p * 2] / m_scale;
    return true;
}

// The normal is a direction, so it is not scaled, and the points of one manifold share it. It is
// not turned round to suit the instance that asks.
bool CPhysicsWorld::GetContactNormal(const CInstance* instance, int32_t n, float* x, float* y) const
{
    int32_t m = 0, p = 0;
    if (!FindContactPoint(instance, n, &m, &p)) return false;
    *x = m_currentContact->worldManifolds[m][0];
    *y = m_currentContact->worldManifolds[m][1];
    return true;
}

// ---- categories ----

void CPhysicsWorld::SetFixtureFilter(b2Fixture* fixture, uint32_t category, uint32_t mask)
{
    // For example, category 1 with mask 2 is stored as 0x0000000200000001.
    const uint64_t value = (static_cast<uint64_t>(mask) << 32) | category;
    // Refilter makes Box2D look at the fixture's contacts again, so it is spared when nothing
    // changed.
    if (fixture->GetUserData().pointer == value) return;
    fixture->GetUserData().pointer = value;
    fixture->Refilter();
}

// Counts the collision partners of an object and stores as many as fit. The count goes on past the
// capacity, so a first call with null gives the size to allocate. Pairs whose other side is -1
// don't count.
int32_t CPhysicsWorld::PartnerCount(int32_t object, int32_t* partners, int32_t capacity) const
{
    int32_t count = 0;
    for (int32_t i = 0; i < g_CollisionPairs.count; ++i) {
        const CollisionPair& p = g_CollisionPairs.pairs[i];
        int32_t other = -2;
        if (p.a == object)
            other = p.b;
        else if (p.b == object)
            other = p.a;
        if (other == -2 || other == -1) continue;
        if (partners != nullptr && count < capacity) partners[count] = other;
        ++count;
    }
    return count;
}

int32_t CPhysicsWorld::AssignCategory(int32_t object)
{
    // The whole table is searched for the object before a free slot is taken, so an object can't
    // end up with two.
    for (int32_t i = 0; i < kPhysicsCategoryCount; ++i)
        if (m_categories[i].object == object) return i;
    for (int32_t i = 0; i < kPhysicsCategoryCount; ++i) {
        if (m_categories[i].object != -1) continue;
        // The category bit follows from the slot: slot 3 gets 1 << 3 = 8. The mask stays empty
        // until CategoryForObject links partners.
        m_categories[i] = PhysicsCategory{object, 1u << i, 0};
        return i;
    }
    VM_Error("Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision overheads where possible.",
             Object_GetName(object));
    return -1;
}

// Gives an object its category slot and links it with the slots of its partners. An object without
// partners gets -1 and uses up none of the 32 slots.
int32_t CPhysicsWorld::CategoryForObject(int32_t object)
{
    const int32_t count = PartnerCount(object, nullptr, 0);
    if (count == 0) return -1;
    int32_t key = object;
    for (;;) {
        const CObjectResource* o = Object_Lookup(key);
        if (o == nullptr || o->m_pParent == nullptr) break;
        const int32_t parent = o->m_pParent->m_index;
        // Climbs while the parent has as many partners as the object itself, so that children of
        // one parent can share its slot. If object 12 and its parent 5 both have two partners, the
        // slot is held under 5.
        if (PartnerCount(parent, nullptr, 0) != count) break;
        key = parent;
    }
    const int32_t slot = AssignCategory(key);
    if (slot < 0) return -1;
    auto* partners = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * count, false));
    PartnerCount(object, partners, count);
    PhysicsCategory& c = m_categories[slot];
    for (int32_t k = 0; k < count; ++k) {
        for (int32_t j = 0; j < kPhysicsCategoryCount; ++j) {
            // A partner that has no slot yet is passed over, as there is no bit to add for it.
            if (m_categories[j].object != partners[k]) continue;
            const uint32_t mask = c.mask, otherMask = m_categories[j].mask;
            // Both masks are extended, since the filter demands agreement from both sides: slots 0
            // and 3 gain 8 and 1. The slots that really changed are noted for RefreshFilters.
            c.mask |= m_categories[j].bits;
            m_categories[j].mask |= c.bits;
            if (c.mask != mask) m_changedCategories |= 1u << slot;
            if (m_categories[j].mask != otherMask) m_changedCategories |= 1u << j;
        }
    }
    QV_FREE(partners);
    return slot;
}

// Pushes the current category bits and masks out to fixtures. The new body must already be linked
// to its instance, or it is skipped like other bodies without one.
void CPhysicsWorld::RefreshFilters(b2Body* newBody)
{
    // Only fixtures whose category changed (and the new body's) can get another filter: the
    // others already hold their category's bits and mask.
    const uint32_t changed = m_changedCategories;
    m_changedCategories = 0;
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        const CInstance* instance = Physics_BodyInstance(body);
        if (instance == nullptr || instance->m_pPhysicsObject == nullptr) continue;
        const int32_t c = instance->m_pPhysicsObject->m_category;
        // Tested before the shift below, which needs a slot from 0 to 31.
        if (c < 0) continue;
        if (body != newBody && (changed & (1u << c)) == 0) continue;
        for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
            SetFixtureFilter(f, m_categories[c].bits, m_categories[c].mask);
    }
}

// ---- bodies ----

void CPhysicsWorld::DestroyFixture(b2Fixture* fixture)
{
    // An entry still naming the fixture would make DispatchCollisions read freed memory.
    m_contacts.ClearFixture(fixture);
    fixture->GetBody()->DestroyFixture(fixture);
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (object == nullptr) return;
    CInstance* instance = object->m_body != nullptr ? Physics_BodyInstance(object->m_body) : nullptr;
    // Found through the body, so this has to happen before the delete. The link is left alone if
    // the instance has meanwhile been given another object.
    if (instance != nullptr && instance->m_pPhysicsObject == object) instance->m_pPhysicsObject = nullptr;
    delete object;
}

CPhysicsObject::CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t category, float offsetX, float offsetY)
    : m_world(world), m_body(body), m_offsetX(offsetX), m_offsetY(offsetY), m_category(category)
{
}

CPhysicsObject::~CPhysicsObject()
{
    if (m_body != nullptr && m_world != nullptr && m_world->m_world != nullptr) {
        // Box2D's DestroyBody also frees the joints and fixtures on the body, so joint records and
        // contact entries have to let go of them first.
        PhysicsJoint_DestroyAllOn(m_world, m_body);
        for (b2Fixture* f = m_body->GetFixtureList(); f != nullptr; f = f->GetNext()) m_world->m_contacts.ClearFixture(f);
        m_world->m_world->DestroyBody(m_body);
    }
    m_body = nullptr;
    m_fixtures.Clear(0);
}

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture)
{
    // The index is used up even if the fixture turns out not to be on this body; it then stays
    // unmapped. Numbers start at 0 and are not reused after a removal.
    const int32_t index = m_nextFixture++;
    for (const b2Fixture* f = m_body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        if (f == fixture) {
            m_fixtures.Insert(index, fixture);
            break;
        }
    }
    return index;
}

b2Fixture* CPhysicsObject::FindFixture(int32_t index) const { return m_fixtures.Find(index); }

// The fixture goes through the world, so that pending contacts forget it, and its index is then
// dropped. An unknown index changes nothing and returns false.
bool CPhysicsObject::RemoveFixture(int32_t index)
{
    b2Fixture* f = m_fixtures.Find(index);
    if (f == nullptr) return false;
    m_world->DestroyFixture(f);
    m_fixtures.Delete(index);
    return true;
}

// An index without a fixture reads as 0, here and in the two getters below, so a caller can't tell
// it from a real zero.
float CPhysicsObject::GetDensity(int32_t index) const
{
    const b2Fixture* f = FindFixture(index);
    return f != nullptr ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFriction(int32_t index) const
{
    const b2Fixture* f = FindFixture(index);
    return f != nullptr ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetRestitution(int32_t index) const
{
    const b2Fixture* f = FindFixture(index);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetDensity(int32_t index, float value)
{
    b2Fixture* f = FindFixture(index);
    if (f == nullptr) return;
    // Box2D checks that densities are not negative.
    if (!(value >= 0.0f)) {
        Physics_AssertFailed(L"b2IsValid(density) && density >= 0.0f");
        return;
    }
    f->SetDensity(value);
    // Box2D doesn't update the mass when a density changes. This recomputes it from the fixtures,
    // which also replaces values given through SetMassData.
    m_body->ResetMassData();
}

void CPhysicsObject::SetFriction(int32_t index, float value)
{
    // A negative friction is raised to 0, where a negative density is refused with an error.
    if (b2Fixture* f = FindFixture(index)) f->SetFriction(value < 0.0f ? 0.0f : value);
}

void CPhysicsObject::SetRestitution(int32_t index, float value)
{
    if (b2Fixture* f = FindFixture(index)) f->SetRestitution(value);
}

// The sign is kept, so the angle is in the body's own sense: 90 gives pi/2, which Update then
// shows as an image angle of -90.
void CPhysicsObject::SetRotation(float degrees)
{
    m_body->SetTransform(m_body->GetPosition(), degrees * kPi / 180.0f);
    m_body->SetAwake(true);
}

// Takes metres and does not apply the scale, unlike FollowPaths; callers holding pixels convert
// first.
void CPhysicsObject::SetPosition(float x, float y)
{
    m_body->SetTransform(b2Vec2(x, y), m_body->GetAngle());
    m_body->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float x, float y)
{
    // A static body can't move in Box2D, so a non-zero velocity turns it into a kinematic one. The
    // type is read again below, so the new velocity takes effect in the same call.
    if (m_body->GetType() == b2_staticBody && (x != 0.0f || y != 0.0f)) m_body->SetType(b2_kinematicBody);
    if (m_body->GetType() != b2_staticBody) m_body->SetLinearVelocity(b2Vec2(x, y));
    m_body->SetAwake(true);
}

// Unlike a linear velocity, this does not change a static body's type; such a body ignores it.
void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    if (m_body->GetType() != b2_staticBody) m_body->SetAngularVelocity(degreesPerSecond * kPi / 180.0f);
    m_body->SetAwake(true);
}

void CPhysicsObject::SetMassData(float mass, float centreX, float centreY, float inertia)
{
    b2MassData data;
    data.mass = mass;
    data.center = b2Vec2(centreX, centreY);
    data.I = inertia;
    // Box2D checks that the inertia about the centre stays positive.
    if (m_body->GetType() == b2_dynamicBody && mass > 0.0f && !m_body->IsFixedRotation() &&
        !(inertia - mass * b2Dot(data.center, data.center) > 0.0f)) {
        Physics_AssertFailed(L"m_I > 0.0f");
        return;
    }
    m_body->SetMassData(&data);
}

// Point and force are in world coordinates, and Box2D takes them in the opposite order. A force
// builds up until the next step, while the impulse below changes the velocity at once.
void CPhysicsObject::ApplyForce(b2Vec2 point, b2Vec2 force)
{
    if (m_body->GetType() == b2_dynamicBody) m_body->ApplyForce(force, point, true);
}

void CPhysicsObject::ApplyImpulse(b2Vec2 point, b2Vec2 impulse)
{
    if (m_body->GetType() == b2_dynamicBody) m_body->ApplyLinearImpulse(impulse, point, true);
}

void CPhysicsObject::ApplyLocalForce(b2Vec2 point, b2Vec2 force)
{
    // The force is a direction and is just rotated into world space, while the point is rotated
    // and also moved by the body's position.
    if (m_body->GetType() == b2_dynamicBody) m_body->ApplyForce(m_body->GetWorldVector(force), m_body->GetWorldPoint(point), true);
}

void CPhysicsObject::ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse)
{
    if (m_body->GetType() == b2_dynamicBody)
        m_body->ApplyLinearImpulse(m_body->GetWorldVector(impulse), m_body->GetWorldPoint(point), true);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (m_body->GetType() == b2_dynamicBody) m_body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (m_body->GetType() == b2_dynamicBody) m_body->ApplyAngularImpulse(impulse, true);
}
