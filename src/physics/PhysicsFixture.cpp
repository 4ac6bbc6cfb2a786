// Fixture templates, binding them to instances, and the bodies objects with physics settings
// get when their instances are made.
#include <cmath>
#include <cstring>

#include "object/ObjectResource.h"
#include "physics/PhysicsWorld.h"
#include "platform/MemoryManager.h"
#include "sprite/Sprite.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "vm/RuntimeError.h"

namespace {

constexpr float kPi = kPhysicsPi;
using Ids = PhysicsIdMap<CPhysicsFixture, 1024>;
ChainedHash<CPhysicsFixture>& Map() { return Ids::Map(); }

}  // namespace

// The shape stays null until one of the setters runs, a state ApplyPoints and BindFixture test
// for. A density of 0 makes BindFixture choose a static or kinematic body.
CPhysicsFixture::CPhysicsFixture()
{
    m_def.friction = 0.2f;
    m_def.restitution = 0.0f;
    m_def.density = 0.0f;
    m_def.isSensor = false;
    m_def.filter.categoryBits = 1;
    m_def.filter.maskBits = 0xFFFF;
    m_def.filter.groupIndex = 0;
}

// Bodies already made from this template are not affected, since Box2D's CreateFixture copies the
// shape.
CPhysicsFixture::~CPhysicsFixture()
{
    delete m_shape;
    QV_FREE(m_points);
}

CPhysicsFixture* CPhysicsFixture::Create()
{
    auto* fixture = new CPhysicsFixture();
    fixture->m_id = Ids::NextId();
    Map().Insert(fixture->m_id, fixture);
    return fixture;
}

CPhysicsFixture* CPhysicsFixture::Find(int32_t id) { return Map().Find(id); }

bool CPhysicsFixture::Delete(int32_t id)
{
    CPhysicsFixture* fixture = Map().Find(id);
    if (fixture == nullptr) return false;
    Map().Delete(id);
    delete fixture;
    return true;
}

void CPhysicsFixture::DeleteAll() { Map().Clear(1); }

// m_shape owns the shape and m_def.shape points at the same object, so both have to change
// together. Points collected for the old shape are dropped with it.
void CPhysicsFixture::ReplaceShape(b2Shape* shape, int32_t pointCapacity)
{
    delete m_shape;
    m_shape = shape;
    m_def.shape = shape;
    QV_FREE(m_points);
    m_points = pointCapacity > 0 ? static_cast<b2Vec2*>(QV_ALLOC(sizeof(b2Vec2) * pointCapacity, true)) : nullptr;
    m_pointCount = 0;
    m_pointCapacity = pointCapacity;
}

// The sign of a half size is dropped. A box has its vertices at once and nothing in m_points, a
// case ApplyPoints has to let through.
void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    auto* box = new b2PolygonShape();
    // Box2D refuses boxes without area; the smallest it takes stands in for them.
    box->SetAsBox(std::fabs(halfWidth) > b2_linearSlop ? std::fabs(halfWidth) : b2_linearSlop,
                  std::fabs(halfHeight) > b2_linearSlop ? std::fabs(halfHeight) : b2_linearSlop);
    ReplaceShape(box, 0);
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    auto* circle = new b2CircleShape();
    circle->m_radius = radius;
    circle->m_p.SetZero();
    ReplaceShape(circle, 0);
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    auto* edge = new b2EdgeShape();
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    ReplaceShape(edge, 2);
    m_points[0] = b2Vec2(x1, y1);
    m_points[1] = b2Vec2(x2, y2);
    m_pointCount = 2;
}

// Makes room for Box2D's vertex limit at once, so AddPoint never has to grow a polygon's buffer.
// The shape itself stays empty until ApplyPoints.
void CPhysicsFixture::SetPolygonShape() { ReplaceShape(new b2PolygonShape(), b2_maxPolygonVertices); }

void CPhysicsFixture::SetChainShape(bool loop)
{
    ReplaceShape(new b2ChainShape(), 8);
    m_chainLoop = loop;
}

// Takes each edge i to k and checks by cross product that the other points lie on its positive
// side or, within 1e-5, on its line. For (0,0), (1,0), (1,1) the first edge gives 1 and passes;
// the same points reversed give -1 and raise the error. One or two points cannot fail.
bool CPhysicsFixture::IsConvex()
{
    if (m_pointCount <= 2) return true;
    for (int32_t i = 0; i < m_pointCount; ++i) {
        const int32_t k = (i + 1) % m_pointCount;
        const b2Vec2 pi = m_points[i], pk = m_points[k];
        for (int32_t j = 0; j < m_pointCount; ++j) {
            if (j == i || j == k) continue;
            const b2Vec2 pj = m_points[j];
            const float v = (pj.y - pi.y) * (pk.x - pi.x) - (pj.x - pi.x) * (pk.y - pi.y);
            if (v <= -1e-5f) {
                VM_Error("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", m_id);
                return false;
            }
        }
    }
    return true;
}

// Only collects points; they reach the shape in ApplyPoints. A polygon is tested after each one,
// so its points have to come in order round the outline, and the point is already stored when that
// test fails. Circles and edges take none.
bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (m_def.shape == nullptr) {
        VM_Error("physics_fixture_add_point called without shape having been set");
        return false;
    }
    if (m_def.shape->GetType() == b2Shape::e_polygon) {
        if (m_pointCount >= b2_maxPolygonVertices) return false;
        m_points[m_pointCount++] = b2Vec2(x, y);
        return IsConvex();
    }
    if (m_def.shape->GetType() == b2Shape::e_chain) {
        if (m_pointCount == m_pointCapacity) {
            // Grows by half: 8, 12, 18, 27. For a count of 0 or 1 that rounds down to no growth,
            // so 8 is added instead.
            const int32_t capacity = m_pointCount * 3 / 2 > m_pointCount ? m_pointCount * 3 / 2 : m_pointCount + 8;
            m_points = static_cast<b2Vec2*>(QV_REALLOC(m_points, sizeof(b2Vec2) * capacity));
            m_pointCapacity = capacity;
        }
        m_points[m_pointCount++] = b2Vec2(x, y);
        return true;
    }
    return false;
}

namespace {

// Whether Box2D would take the points as a polygon: enough of them apart from each other and
// a hull with area (it stops the program on anything less).
bool PolygonTakes(const b2Vec2* points, int32_t count)
{
    int32_t distinct = 0;
    for (int32_t i = 0; i < count; ++i) {
        bool unique = true;
        for (int32_t j = 0; j < i; ++j)
            if (b2DistanceSquared(points[i], points[j]) < 0.5f * b2_linearSlop * 0.5f * b2_linearSlop) unique = false;
        if (unique) ++distinct;
    }
    if (distinct < 3) return false;
    // The sum is twice the signed area, 2 for a unit square; fabs makes the winding irrelevant,
    // and points on one line come to about zero.
    float area = 0.0f;
    for (int32_t i = 0; i < count; ++i) area += b2Cross(points[i], points[(i + 1) % count]);
    return std::fabs(area) > b2_epsilon;
}

// Whether Box2D would take the points as a chain: two at least (three for a loop), no two
// neighbours closer than its slop.
bool ChainTakes(const b2Vec2* points, int32_t count, bool loop)
{
    if (count < (loop ? 3 : 2)) return false;
    for (int32_t i = 1; i < count; ++i)
        if (b2DistanceSquared(points[i - 1], points[i]) <= b2_linearSlop * b2_linearSlop) return false;
    return true;
}

}  // namespace

// Moves the collected points into the shape before it is bound, checking them first because Box2D
// asserts on bad ones. A missing shape counts as success here and is left for BindFixture to
// report; circles and edges are complete already.
bool CPhysicsFixture::ApplyPoints(const char* objectName)
{
    if (m_def.shape == nullptr) return true;
    if (m_def.shape->GetType() == b2Shape::e_polygon) {
        // One or two points are an error. With none, the shape's own vertex count decides: a box
        // from SetBoxShape has four and passes, an empty polygon fails.
        if (m_pointCount > 2) {
            if (!PolygonTakes(m_points, m_pointCount)) {
                Physics_AssertFailed(L"hull is degenerate");
                return false;
            }
            static_cast<b2PolygonShape*>(m_shape)->Set(m_points, m_pointCount);
        } else if (m_pointCount > 0 || static_cast<b2PolygonShape*>(m_shape)->m_count < 3) {
            VM_Error("Too few vertices in polygon shape fixture for %s", objectName);
            return false;
        }
    } else if (m_def.shape->GetType() == b2Shape::e_chain) {
        if (!ChainTakes(m_points, m_pointCount, m_chainLoop)) {
            Physics_AssertFailed(L"count >= 2 && b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
            return false;
        }
        auto* chain = static_cast<b2ChainShape*>(m_shape);
        // Creating a chain asserts that the shape is empty, so a template bound a second time has
        // to be cleared first. An open chain also wants a neighbour vertex for each end and is
        // given its own end points.
        chain->Clear();
        if (m_chainLoop)
            chain->CreateLoop(m_points, m_pointCount);
        else
            chain->CreateChain(m_points, m_pointCount, m_points[0], m_points[m_pointCount - 1]);
    }
    return true;
}

namespace {

// Moves a shape by an offset (bodies carry shapes at their own origin).
void TranslateShape(b2Shape* shape, b2Vec2 d)
{
    // The centroid and the neighbour vertices of edges and chains have to move with the rest, or
    // the parts of the shape would disagree; normals are unchanged by a move.
    switch (shape->GetType()) {
    case b2Shape::e_circle: static_cast<b2CircleShape*>(shape)->m_p += d; break;
    case b2Shape::e_polygon: {
        auto* p = static_cast<b2PolygonShape*>(shape);
        for (int32_t i = 0; i < p->m_count; ++i) p->m_vertices[i] += d;
        p->m_centroid += d;
        break;
    }
    case b2Shape::e_edge: {
        auto* e = static_cast<b2EdgeShape*>(shape);
        e->m_vertex0 += d;
        e->m_vertex1 += d;
        e->m_vertex2 += d;
        e->m_vertex3 += d;
        break;
    }
    case b2Shape::e_chain: {
        auto* c = static_cast<b2ChainShape*>(shape);
        for (int32_t i = 0; i < c->m_count; ++i) c->m_vertices[i] += d;
        c->m_prevVertex += d;
        c->m_nextVertex += d;
        break;
    }
    default: break;
    }
}

const char* ObjectNameOf(const CInstance* instance) { return Object_GetName(instance->i_objectIndex); }

}  // namespace

// Returns the new fixture's index on the instance's physics object, or -1 when the shape is
// missing or unusable. The first binding creates the body and that object; later ones add to the
// same body and ignore the template's damping and awake settings.
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* fixture, CInstance* instance, float ox, float oy)
{
    if (!fixture->ApplyPoints(ObjectNameOf(instance))) return -1;
    if (fixture->m_def.shape == nullptr) {
        VM_Error("No fixture shape data present for %s\n", ObjectNameOf(instance));
        return -1;
    }
    const int32_t category = CategoryForObject(instance->i_objectIndex);
    const uint32_t bits = category >= 0 ? m_categories[category].bits : 0;
    const uint32_t mask = category >= 0 ? m_categories[category].mask : 0;

    // Density is tested first: above 0 the body is dynamic even if the template is marked
    // kinematic.
    const b2BodyType type = fixture->m_def.density > 0.0f ? b2_dynamicBody
                            : fixture->m_kinematic       ? b2_kinematicBody
                                                         : b2_staticBody;
    // Degrees become radians with the sign flipped: 90 gives about -1.571, which turns an offset
    // of (10, 0) into (0, -10).
    const float a = instance->image_angle * (-kPi / 180.0f);
    float rx = ox, ry = oy;
    if (ox != 0.0f || oy != 0.0f) {
        rx = ox * std::cos(a) - oy * std::sin(a);
        ry = ox * std::sin(a) + oy * std::cos(a);
    }

    if (CPhysicsObject* object = instance->m_pPhysicsObject) {
        // Only a fixture put on an empty body picks its type; later ones leave it, whatever their
        // density.
        if (object->m_body->GetFixtureList() == nullptr) object->m_body->SetType(type);
        // The shape itself is moved by the unscaled offset, as the fixture is placed.
        TranslateShape(fixture->m_shape, b2Vec2(rx, ry));
        b2Fixture* made = object->m_body->CreateFixture(&fixture->m_def);
        // Undoes the move so that the template can be bound again; the body keeps its own shifted
        // copy.
        TranslateShape(fixture->m_shape, b2Vec2(-rx, -ry));
        SetFixtureFilter(made, bits, mask);
        return object->AddFixture(made);
    }

    b2BodyDef def;
    def.type = type;
    // The offset is in pixels here and is subtracted before scaling: x 100, offset 10 and scale
    // 0.1 put the body at 9.
    def.position = b2Vec2((instance->x - rx) * m_scale, (instance->y - ry) * m_scale);
    def.angle = a;
    def.linearDamping = fixture->m_linearDamping;
    def.angularDamping = fixture->m_angularDamping;
    def.awake = fixture->m_awake;
    def.allowSleep = true;
    def.enabled = true;
    def.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Body* body = m_world->CreateBody(&def);
    b2Fixture* made = body->CreateFixture(&fixture->m_def);
    SetFixtureFilter(made, bits, mask);
    // The object gets the unrotated offset, because rx and ry hold only for the instance's present
    // angle.
    auto* object = new CPhysicsObject(this, body, category, ox, oy);
    instance->m_pPhysicsObject = object;
    const int32_t index = object->AddFixture(made);
    RefreshFilters(body);
    return index;
}

// Builds a one-off template from the object's physics settings and binds it, which makes the body.
// Does nothing without a world or an existing sprite, or when the object has physics switched off.
void Physics_CreateInstanceBody(CInstance* instance, CPhysicsWorld* world)
{
    const CObjectResource* object = Object_Lookup(instance->i_objectIndex);
    if (object == nullptr || !object->m_physicsEnabled || !Sprite_Exists(instance->sprite_index) || world == nullptr) return;
    // The template goes when this ends, also when a runtime error leaves early.
    struct Temporary {
        CPhysicsFixture* fixture = CPhysicsFixture::Create();
        ~Temporary() { CPhysicsFixture::Delete(fixture->m_id); }
    } temporary;
    CPhysicsFixture* fixture = temporary.fixture;
    const float s = world->m_scale;
    float ox = 0.0f, oy = 0.0f;
    bool shaped = true;
    // Shapes 1 and 2 both become polygons. A value other than these and 0 leaves the template
    // without a shape, which BindFixture then reports.
    if (object->m_shape == 1 || object->m_shape == 2) {
        fixture->SetPolygonShape();
        // One negative scale reverses the winding, which IsConvex would reject, so the points are
        // then read backwards. Two negative scales amount to a half turn and keep the order.
        const bool mirrored = instance->image_xscale * instance->image_yscale < 0.0f;
        for (int32_t k = 0; k < object->m_pointCount; ++k) {
            const ObjectShapePoint& p = object->m_pShapePoints[mirrored ? object->m_pointCount - 1 - k : k];
            fixture->AddPoint(p.x * s * instance->image_xscale, p.y * s * instance->image_yscale);
        }
    } else if (object->m_shape == 0) {
        if (object->m_pointCount < 2) {
            VM_Error("Corrupt shape data for %s\n", object->m_pName != nullptr ? object->m_pName : "");
            // Without a centre and a radius there is no circle to make: no body.
            shaped = false;
        } else {
            // A circle has a single radius and so needs a single scale; when the axes differ by
            // 0.0001 or more, 1 is used.
            float d = instance->image_xscale;
            if (std::fabs(instance->image_xscale - instance->image_yscale) >= 1e-4f) {
                VM_Error("Image scale for physics object using circle collision should not vary across axes: %s\n",
                         object->m_pName != nullptr ? object->m_pName : "");
                d = 1.0f;
            }
            const ObjectShapePoint centre = object->m_pShapePoints[0];
            // Point 0 is the centre, and the x of point 1 is the radius. The radius becomes metres
            // here, while the offset below stays in pixels for BindFixture to scale.
            fixture->SetCircleShape(object->m_pShapePoints[1].x * s * d);
            // Negated because BindFixture subtracts the offset: a centre x of 5 at scale 2 gives
            // -10, so an unrotated body lands at the instance's x plus 10.
            ox = -centre.x * d;
            oy = -centre.y * d;
        }
    }
    if (shaped) {
        fixture->m_linearDamping = object->m_linearDamping;
        fixture->m_angularDamping = object->m_angularDamping;
        fixture->m_def.isSensor = object->m_sensor;
        fixture->m_def.filter.groupIndex = static_cast<int16_t>(object->m_collisionGroup);
        fixture->m_def.density = object->m_density;
        fixture->m_def.restitution = object->m_restitution;
        fixture->m_def.friction = object->m_friction < 0.0f ? 0.0f : object->m_friction;
        fixture->m_awake = object->m_awake;
        // Matters only when the density is not above 0, given the order in which BindFixture picks
        // the type.
        if (object->m_kinematic) fixture->m_kinematic = true;
        world->BindFixture(fixture, instance, ox, oy);
    }
}
