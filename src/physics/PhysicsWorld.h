// A room's physics world over Box2D: units (pixels and degrees outside, metres and radians
// inside), the per-frame step with its sub-steps, the contact stack filled by the contact
// listener and turned into collision events, the 32 collision categories, the bodies of
// instances (CPhysicsObject) and the fixture templates scripts build (CPhysicsFixture).
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

#include "physics/PhysicsParticles.h"
#include "platform/ChainedHash.h"

class CInstance;
class CPhysicsWorld;

constexpr float kPhysicsPi = 3.14159265358979323846f;
constexpr int32_t kPhysicsMaxManifolds = 8;

// Records scripts address by id (fixture templates, joints): a process-wide map by id and the
// counter the ids come from (incremented before use, so the first is 1; never reused).
template <typename T, int32_t kBuckets>
struct PhysicsIdMap {
    static ChainedHash<T>& Map()
    {
        static ChainedHash<T> map(kBuckets);
        return map;
    }
    static int32_t NextId() { return ++s_counter; }
    static inline int32_t s_counter = 0;
};
constexpr int32_t kPhysicsCategoryCount = 32;

// One fixture pair recorded during a frame's sub-steps.
struct PhysicsContactEntry {
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;
    b2Fixture* fixtureB = nullptr;
    b2Manifold manifolds[kPhysicsMaxManifolds];
    // normal x, y, point 0 x, y, point 1 x, y in metres, world space
    float worldManifolds[kPhysicsMaxManifolds][6];

    void AddManifold(const b2Manifold& manifold, const float world[6]);
};

// The entries in recording order; popped last in, first out. An index by fixture pair keeps the
// merge of a frame's reports linear in the number of reports.
class PhysicsContactStack {
public:
    PhysicsContactStack();
    ~PhysicsContactStack();
    PhysicsContactStack(const PhysicsContactStack&) = delete;
    PhysicsContactStack& operator=(const PhysicsContactStack&) = delete;

    void Add(b2Contact* contact);
    // Null when empty; the entry stays valid until the next Add.
    PhysicsContactEntry* Pop();
    // A fixture about to be destroyed: every entry that names it forgets it.
    void ClearFixture(const b2Fixture* fixture);
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }

private:
    int32_t* IndexSlot(const b2Fixture* a, const b2Fixture* b);
    void GrowIndex();

    PhysicsContactEntry* m_entries = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    // Open addressing: fixture-pair key -> entry index + 1 (0 empty).
    uint64_t* m_indexKeys = nullptr;
    int32_t* m_indexValues = nullptr;
    int32_t m_indexCapacity = 0;
    int32_t m_indexUsed = 0;
};

// A fixture template: a shape and its material, bound to instances by scripts.
class CPhysicsFixture {
public:
    CPhysicsFixture();
    ~CPhysicsFixture();
    CPhysicsFixture(const CPhysicsFixture&) = delete;
    CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

    static CPhysicsFixture* Create();
    static CPhysicsFixture* Find(int32_t id);
    static bool Delete(int32_t id);
    // Every template freed (the game ends); ids keep counting.
    static void DeleteAll();

    void SetBoxShape(float halfWidth, float halfHeight);
    void SetCircleShape(float radius);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    bool AddPoint(float x, float y);
    // The points given to the shape before a bind; false when a polygon has too few.
    bool ApplyPoints(const char* objectName);

    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    bool m_awake = true;
    int32_t m_pointCount = 0;
    int32_t m_pointCapacity = 0;
    b2Vec2* m_points = nullptr;
    bool m_kinematic = false;
    bool m_chainLoop = false;
    int32_t m_id = 0;
    // The owned shape (the definition points at it).
    b2Shape* m_shape = nullptr;
    b2FixtureDef m_def;

private:
    void ReplaceShape(b2Shape* shape, int32_t pointCapacity);
    bool IsConvex();
};

// The link of an instance to its body.
class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t category, float offsetX, float offsetY);
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    int32_t AddFixture(b2Fixture* fixture);
    bool RemoveFixture(int32_t index);
    b2Fixture* FindFixture(int32_t index) const;
    float GetDensity(int32_t index) const;
    float GetFriction(int32_t index) const;
    float GetRestitution(int32_t index) const;
    void SetDensity(int32_t index, float value);
    void SetFriction(int32_t index, float value);
    void SetRestitution(int32_t index, float value);

    void SetRotation(float degrees);
    void SetPosition(float x, float y);
    void SetLinearVelocity(float x, float y);
    void SetAngularVelocity(float degreesPerSecond);
    void SetMassData(float mass, float centreX, float centreY, float inertia);
    void ApplyForce(b2Vec2 point, b2Vec2 force);
    void ApplyImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyLocalForce(b2Vec2 point, b2Vec2 force);
    void ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);

    // The world the body lives in (kept here, so that a world that is not the current room's can
    // still be left safely).
    CPhysicsWorld* m_world;
    b2Body* m_body;
    float m_offsetX;
    float m_offsetY;
    float m_previousX = 0.0f;
    float m_previousY = 0.0f;
    int32_t m_category;
    int32_t m_nextFixture = 0;
    ChainedHash<b2Fixture> m_fixtures{16};
};

struct PhysicsCategory {
    int32_t object = -1;
    uint32_t bits = 0;
    uint32_t mask = 0;
};

// The particle group being built between begin and end.
struct PhysicsParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    uint32_t colour = 0;  // r | g << 8 | b << 16 | a << 24
    float strength = 1.0f;
    b2Shape* shape = nullptr;
    b2PolygonShape* polygon = nullptr;  // shape when it is a polygon being filled point by point
    int32_t polygonPoints = 0;
    b2Vec2 points[b2_maxPolygonVertices];
    int32_t category = 0;
};

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // A new world with the source's update speed, iterations, scale and gravity.
    static CPhysicsWorld* Copy(const CPhysicsWorld* source);

    void Update(int32_t framesPerSecond, bool anyPath);
    void SetGravity(float x, float y);
    void SetUpdateSpeed(int32_t speed) { m_updateSpeed = speed; }
    void SetIterations(int32_t iterations) { m_iterations = iterations; }
    void SetPaused(bool paused) { m_paused = paused; }
    void SetScale(float scale) { m_scale = scale; }

    int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);
    int32_t AssignCategory(int32_t object);
    int32_t CategoryForObject(int32_t object);
    void RefreshFilters(b2Body* newBody);
    // The body and its joints leave the simulation; the instance's link is cleared.
    void DestroyBody(CPhysicsObject* object);
    // A fixture leaves its body: first out of the contact stack.
    void DestroyFixture(b2Fixture* fixture);

    void AddContact(b2Contact* contact) { m_contacts.Add(contact); }
    void DispatchCollisions();
    int32_t GetContactPointCount(const CInstance* instance) const;
    bool GetContactPoint(const CInstance* instance, int32_t n, float* x, float* y) const;
    bool GetContactNormal(const CInstance* instance, int32_t n, float* x, float* y) const;

    void DrawDebug(uint32_t flags);

    // The 32-bit filter of a fixture (category and mask; Box2D's own bits are 16 wide).
    static void SetFixtureFilter(b2Fixture* fixture, uint32_t category, uint32_t mask);

    b2World* m_world = nullptr;
    PhysicsContactStack m_contacts;
    PhysicsContactEntry* m_currentContact = nullptr;
    PhysicsParticleGroupDef m_groupDef;
    PhysicsParticleSystem m_particles;
    int32_t m_updateSpeed;
    int32_t m_iterations = 10;
    float m_scale;
    bool m_paused = false;
    PhysicsCategory m_categories[kPhysicsCategoryCount];
    // Categories whose mask changed since the last filter refresh.
    uint32_t m_changedCategories = 0;
    b2ContactListener* m_listener = nullptr;
    b2ContactFilter* m_filter = nullptr;
    b2Draw* m_debugRender = nullptr;

private:
    int32_t PartnerCount(int32_t object, int32_t* partners, int32_t capacity) const;
    void FollowPaths();
    bool FindContactPoint(const CInstance* instance, int32_t n, int32_t* manifold, int32_t* point) const;
};

// The instance a body carries, or null.
inline CInstance* Physics_BodyInstance(const b2Body* body)
{
    return body != nullptr ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

// The world's debug drawer (CPhysicsDebugRender).
b2Draw* PhysicsDebugRender_Create(CPhysicsWorld* world);

// A failed check of the physics layer's own: raised as a runtime error in the form the physics
// library's assertion hook gives ("%ls %s").
void Physics_AssertFailed(const wchar_t* expression);
