// The physics built-ins: the world, fixture templates, the calling instance's body, joints and
// the physics particles. Every missing room, world, instance, body, fixture or joint is
// reported with its message and the handler keeps its default result.
#include <cmath>
#include <cstring>

#include "data/Buffers.h"
#include "data/Buffer.h"
#include "data/DsList.h"
#include "data/DsServices.h"
#include "data/BuiltinRows.h"
#include "physics/Physics.h"
#include "physics/PhysicsDraw.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "platform/Numeric.h"
#include "platform/Timing.h"
#include "room/Room.h"
#include "object/ObjectHooks.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "vm/RuntimeError.h"

namespace {

// The signature shared by the handlers in kRows, so one table can hold them. A handler answers
// through result, and maybe_unused keeps those that ignore self, other or the arguments free of
// warnings.
#define PHYSICS_PARAMS                                                                                        \
    [[maybe_unused]] RValue *result, [[maybe_unused]] CInstance *self, [[maybe_unused]] CInstance *other, \
        [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue *args

constexpr float kPi = kPhysicsPi;
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoJoint = "A joint does not exist";

float F(RValue* args, int32_t argc, int i) { return Arg_GetFloat(args, argc, i); }
int32_t I(RValue* args, int32_t argc, int i) { return Arg_GetInt32(args, argc, i); }
uint32_t U(RValue* args, int32_t argc, int i) { return Arg_GetUInt32(args, argc, i); }
bool B(RValue* args, int32_t argc, int i) { return Arg_GetBool(args, argc, i); }

// Gives null both without a room and in a room without a world, and raises nothing; the callers
// below choose the message. The handlers test the pointer again after that message and then leave
// their result as it stands.
CPhysicsWorld* World() { return Run_Room != nullptr ? Run_Room->m_pPhysicsWorld : nullptr; }

// The world, or null after W.
CPhysicsWorld* NeedWorld()
{
    CPhysicsWorld* w = World();
    if (w == nullptr) VM_Error("%s", kNoWorld);
    return w;
}

// The world of a world-configuring built-in: R without a room, W without a world.
CPhysicsWorld* NeedRoomWorld()
{
    // The room is tested first because World() gives null for both cases; without this test a
    // missing room would be reported as a missing world.
    if (Run_Room == nullptr) {
        VM_Error("%s", kNoRoom);
        return nullptr;
    }
    return NeedWorld();
}

// The particle family's check: the built-in's own name in the message.
CPhysicsWorld* ParticleWorld(const char* name = nullptr)
{
    CPhysicsWorld* w = World();
    if (w == nullptr) VM_Error("%s() %s", name != nullptr ? name : g_CurrentBuiltinName, kNoWorld);
    return w;
}

// The body of the calling instance, or null after kNoBody. The kind is tested before
// m_pPhysicsObject is read, so a self that is not an instance ends in the same message as an
// instance without a body. A non-null return therefore also proves that self is not null, which
// TestOverlap relies on.
CPhysicsObject* SelfBody(CInstance* self)
{
    CPhysicsObject* object = self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE ? self->m_pPhysicsObject : nullptr;
    if (object == nullptr) VM_Error("%s", kNoBody);
    return object;
}

CPhysicsFixture* NeedFixture(int32_t id)
{
    CPhysicsFixture* f = CPhysicsFixture::Find(id);
    if (f == nullptr) VM_Error("%s", kNoFixture);
    return f;
}

// Newer formats take the frame timer's rate with the fraction cut off, so 59.9 becomes 59; older
// ones take the room's own speed, or 0 without a room. WorldCreate passes it on for new and
// existing worlds alike.
int32_t UpdateSpeedNow()
{
    return Object_NewerFormat() ? Numeric_TruncToInt32(g_FrameTimer.GetFPS()) : (Run_Room != nullptr ? Run_Room->m_speed : 0);
}

// ---- world ----

void WorldCreate(PHYSICS_PARAMS)
{
    const float scale = F(args, argc, 0);
    if (Run_Room == nullptr) {
        VM_Error("%s", kNoRoom);
        return;
    }
    // A second call in the same room keeps the world and changes its scale and update speed.
    // Replacing it would leave bodies and joints whose m_world names the old world, which
    // JointBodies and JointGear compare with the current one.
    if (CPhysicsWorld* w = Run_Room->m_pPhysicsWorld) {
        w->SetScale(scale);
        w->SetUpdateSpeed(UpdateSpeedNow());
        return;
    }
    Run_Room->m_pPhysicsWorld = new CPhysicsWorld(scale, UpdateSpeedNow());
}

void WorldGravity(PHYSICS_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    if (CPhysicsWorld* w = NeedRoomWorld()) w->SetGravity(x, y);
}

void WorldUpdateSpeed(PHYSICS_PARAMS)
{
    const int32_t speed = I(args, argc, 0);
    if (CPhysicsWorld* w = NeedRoomWorld()) w->SetUpdateSpeed(speed);
}

void WorldUpdateIterations(PHYSICS_PARAMS)
{
    const int32_t iterations = I(args, argc, 0);
    if (CPhysicsWorld* w = NeedRoomWorld()) w->SetIterations(iterations);
}

void WorldDrawDebug(PHYSICS_PARAMS)
{
    const uint32_t flags = U(args, argc, 0);
    if (CPhysicsWorld* w = NeedWorld()) w->DrawDebug(flags);
}

void PauseEnable(PHYSICS_PARAMS)
{
    const bool paused = B(args, argc, 0);
    if (CPhysicsWorld* w = ParticleWorld()) w->SetPaused(paused);
}

// ---- fixture templates ----

void FixtureCreate(PHYSICS_PARAMS) { Result_Real(result, CPhysicsFixture::Create()->m_id); }

void FixtureSetKinematic(PHYSICS_PARAMS)
{
    if (CPhysicsFixture* f = NeedFixture(I(args, argc, 0))) f->m_kinematic = true;
}

void FixtureSetAwake(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    const bool awake = B(args, argc, 1);
    if (CPhysicsFixture* f = NeedFixture(id)) f->m_awake = awake;
}

// The float fields set from (id, value).
template <void (*kSet)(CPhysicsFixture*, float)>
void FixtureSetFloat(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    const float value = F(args, argc, 1);
    if (CPhysicsFixture* f = NeedFixture(id)) kSet(f, value);
}
void SetDensity(CPhysicsFixture* f, float v) { f->m_def.density = v; }
void SetRestitution(CPhysicsFixture* f, float v) { f->m_def.restitution = v; }
// Negative friction becomes 0: Box2D mixes the frictions of two touching fixtures as the square
// root of their product, and a negative product has no real root.
void SetFriction(CPhysicsFixture* f, float v) { f->m_def.friction = v < 0.0f ? 0.0f : v; }
void SetLinearDamping(CPhysicsFixture* f, float v) { f->m_linearDamping = v; }
void SetAngularDamping(CPhysicsFixture* f, float v) { f->m_angularDamping = v; }

void FixtureSetCollisionGroup(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0), group = I(args, argc, 1);
    // Box2D's group index has 16 bits, so the value wraps: 70000 is stored as 4464. Fixtures
    // sharing a positive group collide whatever their masks say, those sharing a negative group do
    // not, and 0 leaves it to the masks.
    if (CPhysicsFixture* f = NeedFixture(id)) f->m_def.filter.groupIndex = static_cast<int16_t>(group);
}

void FixtureSetSensor(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    const bool sensor = B(args, argc, 1);
    if (CPhysicsFixture* f = NeedFixture(id)) f->m_def.isSensor = sensor;
}

// The fixture is looked up before the world, so a call that lacks both raises one message. The
// radius is turned into world units here, 32 at a scale of 0.1 going in as 3.2, so the room needs
// its world before a shape with a size can be set.
void FixtureSetCircle(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    const float r = F(args, argc, 1);
    CPhysicsFixture* f = NeedFixture(id);
    if (f == nullptr) return;
    if (CPhysicsWorld* w = NeedWorld()) f->SetCircleShape(r * w->m_scale);
}

void FixtureSetBox(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    const float hw = F(args, argc, 1), hh = F(args, argc, 2);
    CPhysicsFixture* f = NeedFixture(id);
    if (f == nullptr) return;
    if (CPhysicsWorld* w = NeedWorld()) f->SetBoxShape(hw * w->m_scale, hh * w->m_scale);
}

void FixtureSetEdge(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    const float p[4] = {F(args, argc, 1), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4)};
    CPhysicsFixture* f = NeedFixture(id);
    if (f == nullptr) return;
    if (CPhysicsWorld* w = NeedWorld()) {
        const float s = w->m_scale;
        f->SetEdgeShape(p[0] * s, p[1] * s, p[2] * s, p[3] * s);
    }
}

// Polygon and chain shapes start without points: this call picks the kind, and FixtureAddPoint
// supplies the corners. No length is involved yet, so no world is asked for.
void FixtureSetPolygon(PHYSICS_PARAMS)
{
    if (CPhysicsFixture* f = NeedFixture(I(args, argc, 0))) f->SetPolygonShape();
}

void FixtureSetChain(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    const bool loop = B(args, argc, 1);
    if (CPhysicsFixture* f = NeedFixture(id)) f->SetChainShape(loop);
}

void FixtureAddPoint(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    const float x = F(args, argc, 1), y = F(args, argc, 2);
    CPhysicsFixture* f = NeedFixture(id);
    if (f == nullptr) return;
    CPhysicsWorld* w = NeedWorld();
    if (w == nullptr) return;
    if (!f->AddPoint(x * w->m_scale, y * w->m_scale))
        VM_Error("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

// Shared by FixtureBind and FixtureBindExt, which differ in the offset alone. The target can stand
// for several instances, and the one template is bound to each active match. The result is the
// value from the last bind, so three matches return the third one's; -1 stands when the template,
// the world or a match is missing.
void Bind(RValue* result, CInstance* self, int32_t fixtureId, int32_t target, float ox, float oy)
{
    Result_Real(result, -1.0);
    CPhysicsFixture* f = NeedFixture(fixtureId);
    if (f == nullptr) return;
    CPhysicsWorld* w = World();
    if (w == nullptr) {
        VM_Error("%s", kNoBindWorld);
        return;
    }
    int32_t last = -1;
    CInstanceIterator it;
    it.Init(target, self, self, false);
    while (CInstance* instance = it.Next()) {
        if (!instance->IsActive()) continue;
        last = w->BindFixture(f, instance, ox, oy);
    }
    Result_Real(result, last);
}

void FixtureBind(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0), target = I(args, argc, 1);
    Bind(result, self, id, target, 0.0f, 0.0f);
}

void FixtureBindExt(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0), target = I(args, argc, 1);
    const float ox = F(args, argc, 2), oy = F(args, argc, 3);
    Bind(result, self, id, target, ox, oy);
}

void FixtureDelete(PHYSICS_PARAMS) { CPhysicsFixture::Delete(I(args, argc, 0)); }

// ---- the calling instance's body ----

// (x, y) scaled point and an unscaled vector: force, impulse and their local forms.
template <void (CPhysicsObject::*kApply)(b2Vec2, b2Vec2)>
void ApplyAt(PHYSICS_PARAMS)
{
    // kApply selects the member function at compile time, so four built-ins share this handler. A
    // point of (100, 50) at a scale of 0.1 becomes (10, 5), while the vector keeps its size.
    const float p[4] = {F(args, argc, 0), F(args, argc, 1), F(args, argc, 2), F(args, argc, 3)};
    CPhysicsObject* object = SelfBody(self);
    if (object == nullptr) return;
    CPhysicsWorld* w = NeedWorld();
    if (w == nullptr) return;
    (object->*kApply)(b2Vec2(p[0] * w->m_scale, p[1] * w->m_scale), b2Vec2(p[2], p[3]));
}

void ApplyAngularImpulse(PHYSICS_PARAMS)
{
    const float impulse = F(args, argc, 0);
    CPhysicsObject* object = SelfBody(self);
    if (object != nullptr && NeedWorld() != nullptr) object->ApplyAngularImpulse(impulse);
}

void ApplyTorque(PHYSICS_PARAMS)
{
    const float torque = F(args, argc, 0);
    if (CPhysicsObject* object = SelfBody(self)) object->ApplyTorque(torque);
}

void MassProperties(PHYSICS_PARAMS)
{
    const float p[4] = {F(args, argc, 0), F(args, argc, 1), F(args, argc, 2), F(args, argc, 3)};
    CPhysicsObject* object = SelfBody(self);
    if (object == nullptr) return;
    CPhysicsWorld* w = NeedWorld();
    // The middle two arguments are lengths and are scaled; the first and the last go through
    // unchanged.
    if (w != nullptr) object->SetMassData(p[0], p[1] * w->m_scale, p[2] * w->m_scale, p[3]);
}

void DrawDebug(PHYSICS_PARAMS)
{
    if (NeedWorld() == nullptr) return;
    // A caller without a body is skipped in silence, which is why SelfBody with its message is not
    // used. A missing world is still reported.
    CPhysicsObject* object = self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE ? self->m_pPhysicsObject : nullptr;
    if (object != nullptr) PhysicsDraw_Instance(object);
}

// Tests two bodies at transforms given by the caller, so a body can be tried at a place where it
// does not stand. Box2D shapes can have several children, for example one per segment of a chain,
// and b2TestOverlap compares one child with one child, hence the four loops. The first hit ends
// the search, and a body without fixtures overlaps nothing.
bool FixturesOverlap(const b2Body* a, const b2Transform& xa, const b2Body* b, const b2Transform& xb)
{
    for (const b2Fixture* fa = a->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
        for (const b2Fixture* fb = b->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
            for (int32 ca = 0; ca < fa->GetShape()->GetChildCount(); ++ca)
                for (int32 cb = 0; cb < fb->GetShape()->GetChildCount(); ++cb)
                    if (b2TestOverlap(fa->GetShape(), ca, fb->GetShape(), cb, xa, xb)) return true;
    return false;
}

void TestOverlap(PHYSICS_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1), angle = F(args, argc, 2);
    int32_t target = I(args, argc, 3);
    Result_Real(result, 0.0);
    CPhysicsObject* object = SelfBody(self);
    if (object == nullptr) return;
    // -1 means the caller itself, so the iterator gets its own id. The body is then tested at the
    // new place against itself at its present one.
    if (target == -1) target = self->i_id;
    CPhysicsWorld* w = NeedWorld();
    if (w == nullptr) return;
    // The place to try: the position is scaled and the angle goes from degrees to radians, so 90
    // becomes about 1.571. The body itself is not moved.
    const b2Transform at(b2Vec2(x * w->m_scale, y * w->m_scale), b2Rot(angle * kPi / 180.0f));
    CInstanceIterator it;
    it.Init(target, self, self, false);
    while (CInstance* instance = it.Next()) {
        if (!instance->IsActive() || instance->m_pPhysicsObject == nullptr) continue;
        const b2Body* other = instance->m_pPhysicsObject->m_body;
        if (FixturesOverlap(object->m_body, at, other, other->GetTransform())) {
            Result_Real(result, 1.0);
            return;
        }
    }
}

void RemoveFixture(PHYSICS_PARAMS)
{
    const int32_t target = I(args, argc, 0), index = I(args, argc, 1);
    Result_Real(result, -1.0);
    if (World() == nullptr) {
        VM_Error("%s", kNoBindWorld);
        return;
    }
    CInstanceIterator it;
    it.Init(target, self, self, false);
    while (CInstance* instance = it.Next()) {
        if (!instance->IsActive() || instance->m_pPhysicsObject == nullptr) continue;
        // The result is overwritten for each instance, so it tells whether the last one lost a
        // fixture: 1 for removed, 0 for not. -1 is left when no active instance with a body
        // matched.
        Result_Real(result, instance->m_pPhysicsObject->RemoveFixture(index) ? 1.0 : 0.0);
    }
}

// kGet picks the property, so three built-ins share this reader. It works on a fixture of the
// caller's own body, not on a template. A missing body leaves -1 after the message.
template <float (CPhysicsObject::*kGet)(int32_t) const>
void GetFixtureValue(PHYSICS_PARAMS)
{
    const int32_t index = I(args, argc, 0);
    Result_Real(result, -1.0);
    if (CPhysicsObject* object = SelfBody(self)) Result_Real(result, (object->*kGet)(index));
}

// The writing counterpart of GetFixtureValue. kSet returns nothing, so the 0 says that the caller
// had a body, not that the index matched a fixture.
template <void (CPhysicsObject::*kSet)(int32_t, float)>
void SetFixtureValue(PHYSICS_PARAMS)
{
    const int32_t index = I(args, argc, 0);
    const float value = F(args, argc, 1);
    Result_Real(result, -1.0);
    CPhysicsObject* object = SelfBody(self);
    if (object == nullptr) return;
    (object->*kSet)(index, value);
    Result_Real(result, 0.0);
}

// ---- joints ----

// -1 self, -2 other, an instance id from 100000, else the first instance of the object.
CInstance* JointInstance(int32_t which, CInstance* self, CInstance* other)
{
    if (which == -1) return self;
    if (which == -2) return other;
    // Ids are passed back without the activity test of the search below; JointBodies checks the
    // pointer for null.
    if (which >= 100000) return Instance_FindById(which);
    CInstanceIterator it;
    it.Init(which, self, other, false);
    while (CInstance* instance = it.Next())
        if (instance->IsActive()) return instance;
    return nullptr;
}

// The two bodies of a joint creator, or false after the message.
bool JointBodies(const char* name, RValue* args, int32_t argc, CInstance* self, CInstance* other, CPhysicsWorld** world, b2Body** a,
                 b2Body** b)
{
    // Arguments 0 and 1 are the two instances, so the joint creators read their own values from
    // index 2 on. a and b are written on success alone, while *world may be filled in on a failed
    // call too.
    const int32_t first = I(args, argc, 0), second = I(args, argc, 1);
    CInstance* ia = JointInstance(first, self, other);
    // The kind is checked as well as the pointer because -1 and -2 hand back self and other, which
    // need not be instances.
    if (ia == nullptr || ia->m_kind != OBJECT_KIND_INSTANCE) {
        VM_Error("Unable to find instance: %d", first);
        return false;
    }
    CInstance* ib = JointInstance(second, self, other);
    if (ib == nullptr || ib->m_kind != OBJECT_KIND_INSTANCE) {
        VM_Error("Unable to find instance: %d", second);
        return false;
    }
    *world = World();
    // A missing body is tested before a missing world, and the message depends on whether the room
    // has a world at all: without one, the world is named as the cause.
    if (ia->m_pPhysicsObject == nullptr || ib->m_pPhysicsObject == nullptr) {
        if (*world != nullptr)
            VM_Error("%s: An instance does not have an associated physics representation", name);
        else
            VM_Error("%s", kNoWorld);
        return false;
    }
    if (*world == nullptr) {
        VM_Error("%s", kNoWorld);
        return false;
    }
    // A body of another room's world cannot be joined in this one.
    if (ia->m_pPhysicsObject->m_world != *world || ib->m_pPhysicsObject->m_world != *world) {
        VM_Error("%s: An instance does not have an associated physics representation", name);
        return false;
    }
    *a = ia->m_pPhysicsObject->m_body;
    *b = ib->m_pPhysicsObject->m_body;
    return true;
}

// Opens a joint creator: sets the result to -1, declares w, a and b, and returns from the
// enclosing handler when JointBodies has raised a message. It needs result, args, argc, self and
// other by those names, and it can stand once in a scope because of the locals. The creators then
// replace -1 with their own result.
#define JOINT_BODIES(name)                                                  \
    Result_Real(result, -1.0);                                                   \
    CPhysicsWorld* w = nullptr;                                             \
    b2Body *a = nullptr, *b = nullptr;                                      \
    if (!JointBodies(name, args, argc, self, other, &w, &a, &b)) return

void JointDistance(PHYSICS_PARAMS)
{
    // The values after the two instances are read once both bodies are known, and go on without
    // m_scale; the creator gets the world along with them.
    JOINT_BODIES("physics_joint_distance_create");
    Result_Real(result, PhysicsJoint_CreateDistance(w, a, b, F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                                               B(args, argc, 6)));
}

void JointRope(PHYSICS_PARAMS)
{
    JOINT_BODIES("physics_joint_rope_create");
    Result_Real(result, PhysicsJoint_CreateRope(w, a, b, F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                                           F(args, argc, 6), B(args, argc, 7)));
}

void JointRevolute(PHYSICS_PARAMS)
{
    JOINT_BODIES("physics_joint_revolute_create");
    Result_Real(result, PhysicsJoint_CreateRevolute(w, a, b, F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                                               B(args, argc, 6), F(args, argc, 7), F(args, argc, 8), B(args, argc, 9),
                                               B(args, argc, 10)));
}

void JointPrismatic(PHYSICS_PARAMS)
{
    JOINT_BODIES("physics_joint_prismatic_create");
    Result_Real(result, PhysicsJoint_CreatePrismatic(w, a, b, F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                                                F(args, argc, 6), F(args, argc, 7), B(args, argc, 8), F(args, argc, 9),
                                                F(args, argc, 10), B(args, argc, 11), B(args, argc, 12)));
}

void JointPulley(PHYSICS_PARAMS)
{
    JOINT_BODIES("physics_joint_pulley_create");
    Result_Real(result, PhysicsJoint_CreatePulley(w, a, b, F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                                             F(args, argc, 6), F(args, argc, 7), F(args, argc, 8), F(args, argc, 9),
                                             F(args, argc, 10), B(args, argc, 11)));
}

void JointWheel(PHYSICS_PARAMS)
{
    JOINT_BODIES("physics_joint_wheel_create");
    Result_Real(result, PhysicsJoint_CreateWheel(w, a, b, F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                                            B(args, argc, 6), F(args, argc, 7), F(args, argc, 8), F(args, argc, 9),
                                            F(args, argc, 10), B(args, argc, 11)));
}

void JointWeld(PHYSICS_PARAMS)
{
    JOINT_BODIES("physics_joint_weld_create");
    Result_Real(result, PhysicsJoint_CreateWeld(w, a, b, F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                                           F(args, argc, 6), B(args, argc, 7)));
}

void JointFriction(PHYSICS_PARAMS)
{
    JOINT_BODIES("physics_joint_friction_create");
    Result_Real(result, PhysicsJoint_CreateFriction(w, a, b, F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                                               B(args, argc, 6)));
}

// A gear joint couples two existing joints, given by id in arguments 2 and 3. Both must belong to
// the current world, since Box2D cannot link joints of different worlds; a foreign joint gets the
// same message as a missing one, and -1 stands.
void JointGear(PHYSICS_PARAMS)
{
    JOINT_BODIES("physics_joint_gear_create");
    CPhysicsJoint* j1 = CPhysicsJoint::Find(I(args, argc, 2));
    CPhysicsJoint* j2 = CPhysicsJoint::Find(I(args, argc, 3));
    if (j1 == nullptr || j2 == nullptr || j1->m_world != w || j2->m_world != w) {
        VM_Error("%s", kNoJoint);
        return;
    }
    Result_Real(result, PhysicsJoint_CreateGear(w, a, b, j1, j2, F(args, argc, 4)));
}

CPhysicsJoint* NeedJoint(int32_t id)
{
    CPhysicsJoint* j = CPhysicsJoint::Find(id);
    if (j == nullptr) VM_Error("%s", kNoJoint);
    return j;
}

void JointEnableMotor(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    const bool on = B(args, argc, 1);
    if (CPhysicsJoint* j = NeedJoint(id)) j->EnableMotor(on);
}

void JointGetValue(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0), kind = I(args, argc, 1);
    Result_Real(result, -1.0);
    if (CPhysicsJoint* j = NeedJoint(id)) Result_Real(result, j->GetValue(kind));
}

void JointSetValue(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0), kind = I(args, argc, 1);
    const float value = F(args, argc, 2);
    if (CPhysicsJoint* j = NeedJoint(id)) j->SetValue(kind, value);
}

void JointDelete(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    if (CPhysicsWorld* w = NeedWorld()) CPhysicsJoint::Destroy(w, id);
}

// ---- particles ----

uint32_t ParticleColour(uint32_t colour, float alpha)
{
    // The fraction is cut off and the low eight bits are kept, so an alpha of 0.5 gives 127 and
    // 1.0 gives 255. Values outside 0 to 1 wrap instead of being clamped: 2.0 gives 510, stored as
    // 254.
    const uint32_t a = static_cast<uint32_t>(Numeric_TruncToInt32(alpha * 255.0f)) & 0xFFu;
    // Alpha takes the top byte and replaces what the colour had there: 0x0000FF with 127 becomes
    // 0x7F0000FF.
    return (colour & 0xFFFFFFu) | a << 24;
}

void ParticleCreate(PHYSICS_PARAMS)
{
    const uint32_t flags = U(args, argc, 0);
    const float p[4] = {F(args, argc, 1), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4)};
    const uint32_t colour = static_cast<uint32_t>(I(args, argc, 5));
    const float alpha = F(args, argc, 6);
    const int32_t category = I(args, argc, 7);
    Result_Real(result, -1.0);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    const float s = w->m_scale;
    // Position and velocity are both given in room units, so both take the scale. The -1 set
    // earlier stays when there is no world.
    Result_Real(result, w->m_particles.CreateParticle(flags, b2Vec2(p[0] * s, p[1] * s), b2Vec2(p[2] * s, p[3] * s),
                                                 ParticleColour(colour, alpha), category));
}

void ParticleDelete(PHYSICS_PARAMS)
{
    const int32_t index = I(args, argc, 0);
    if (CPhysicsWorld* w = ParticleWorld()) w->m_particles.DestroyParticle(index);
}

void ParticleDeleteCircle(PHYSICS_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1), r = F(args, argc, 2);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    b2CircleShape circle;
    circle.m_radius = r * w->m_scale;
    w->m_particles.DestroyInShape(circle, b2Transform(b2Vec2(x * w->m_scale, y * w->m_scale), b2Rot(0.0f)));
}

void ParticleDeleteBox(PHYSICS_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1), hw = F(args, argc, 2), hh = F(args, argc, 3);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    b2PolygonShape box;
    // SetAsBox takes half sizes, so 16 and 8 clear a region 32 by 16 around (x, y). fabs makes a
    // negative size count like a positive one, which keeps the corners in the order Box2D expects.
    box.SetAsBox(std::fabs(hw * w->m_scale), std::fabs(hh * w->m_scale));
    w->m_particles.DestroyInShape(box, b2Transform(b2Vec2(x * w->m_scale, y * w->m_scale), b2Rot(0.0f)));
}

void ParticleDeletePoly(PHYSICS_PARAMS)
{
    const int32_t list = I(args, argc, 0);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    CDS_List* l = DsList_Get(list);
    if (l == nullptr) {
        VM_Error("Data structure with index does not exist.");
        return;
    }
    // The list holds x and y in turn, so seven entries give three points and the odd one is
    // ignored. An empty list ends the call without a message.
    int32_t count = l->Size() / 2;
    if (count <= 0) return;
    if (count > b2_maxPolygonVertices) count = b2_maxPolygonVertices;
    b2Vec2 points[b2_maxPolygonVertices];
    for (int32_t k = 0; k < count; ++k) {
        points[k] = b2Vec2(static_cast<float>(RValue_ToReal(l->GetValue(2 * k))) * w->m_scale,
                           static_cast<float>(RValue_ToReal(l->GetValue(2 * k + 1))) * w->m_scale);
    }
    // Box2D stops on a polygon without area; such a region holds no particle anyway.
    float area = 0.0f;
    // The cross products around the outline add up to twice the signed area, so a unit square
    // gives 2 or -2 by its direction. fabs accepts both directions, and the negated comparison
    // below also turns away NaN coordinates.
    for (int32_t k = 0; k < count; ++k) area += b2Cross(points[k], points[(k + 1) % count]);
    if (count < 3 || !(std::fabs(area) > b2_epsilon)) return;
    b2PolygonShape poly;
    poly.Set(points, count);
    w->m_particles.DestroyInShape(poly, b2Transform(b2Vec2(0.0f, 0.0f), b2Rot(0.0f)));
}

void ParticleSetFlags(PHYSICS_PARAMS)
{
    const int32_t index = I(args, argc, 0);
    const uint32_t flags = U(args, argc, 1);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr || index < 0 || index >= w->m_particles.Count()) return;
    w->m_particles.m_flags[index] = flags;
    if ((flags & PARTICLE_ZOMBIE) != 0) w->m_particles.DestroyParticle(index);
}

void ParticleSetCategoryFlags(PHYSICS_PARAMS)
{
    const int32_t category = I(args, argc, 0);
    const uint32_t flags = U(args, argc, 1);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    PhysicsParticleSystem& ps = w->m_particles;
    // Category 0 matches the whole system, so particles created with category 0 cannot be
    // addressed on their own. The flags replace the old word and are not merged into it.
    for (int32_t i = 0; i < ps.Count(); ++i)
        if (category == 0 || ps.m_categories[i] == category) {
            ps.m_flags[i] = flags;
            if ((flags & PARTICLE_ZOMBIE) != 0) ps.DestroyParticle(i);
        }
}

void ParticleDraw(PHYSICS_PARAMS)
{
    const uint32_t mask = U(args, argc, 0);
    const int32_t category = I(args, argc, 1), sprite = I(args, argc, 2), subimage = I(args, argc, 3);
    if (CPhysicsWorld* w = ParticleWorld("physics_particles_draw")) PhysicsDraw_Particles(w, mask, category, sprite, subimage, nullptr);
}

void ParticleDrawExt(PHYSICS_PARAMS)
{
    const uint32_t mask = U(args, argc, 0);
    const int32_t category = I(args, argc, 1), sprite = I(args, argc, 2), subimage = I(args, argc, 3);
    // Arguments 4 to 8 fill the transform in the order of its fields. It lives on the stack of
    // this handler, so PhysicsDraw_Particles may use the pointer during the call and must not keep
    // it.
    const PhysicsParticleDrawTransform ext{F(args, argc, 4), F(args, argc, 5), F(args, argc, 6),
                                           static_cast<uint32_t>(I(args, argc, 7)), F(args, argc, 8)};
    if (CPhysicsWorld* w = ParticleWorld("physics_particles_draw")) PhysicsDraw_Particles(w, mask, category, sprite, subimage, &ext);
}

void ParticleCount(PHYSICS_PARAMS)
{
    if (CPhysicsWorld* w = ParticleWorld()) Result_Real(result, w->m_particles.Count());
}

// The particles [first, last) into the buffer at its position, which is left where it was.
void WriteParticles(const CPhysicsWorld* w, IBuffer* buffer, int32_t first, int32_t last, uint32_t flags)
{
    const PhysicsParticleSystem& ps = w->m_particles;
    // The whole range is refused when it does not fit, with no message and nothing written. An
    // empty system fails the second test, since first 0 is not below a count of 0.
    if (first < 0 || first >= ps.Count() || last < first || last > ps.Count()) return;
    const int32_t position = buffer->m_Position;
    const float s = w->m_scale;
    RValue v;
    auto put = [&](int32_t type, double value) {
        RValue_InitReal(&v, value);
        buffer->WriteValue(type, &v);
    };
    // The bits of flags choose the fields, written per particle in the order below. Flags 18 (2 +
    // 16) give x, y and category, 12 bytes a particle; a reader has to use the same flags and the
    // same order.
    for (int32_t i = first; i < last; ++i) {
        if ((flags & 1) != 0) put(buffer_u32, ps.m_flags[i]);
        if ((flags & 2) != 0) {
            put(buffer_f32, ps.m_positions[i].x / s);
            put(buffer_f32, ps.m_positions[i].y / s);
        }
        if ((flags & 4) != 0) {
            put(buffer_f32, ps.m_velocities[i].x / s);
            put(buffer_f32, ps.m_velocities[i].y / s);
        }
        if ((flags & 8) != 0) {
            const uint32_t c = ps.m_colours[i];
            // Stored colours have red in the low byte; the buffer gets alpha, red, green and blue
            // from the top byte down. 0x7F0000FF is written as 0x7FFF0000.
            const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF, a = c >> 24;
            put(buffer_u32, static_cast<double>(a << 24 | r << 16 | g << 8 | b));
        }
        if ((flags & 16) != 0) put(buffer_s32, ps.m_categories[i]);
    }
    // Going back to the start position lets the script read the data at once without a seek of its
    // own; a second call writes over the first.
    buffer->Seek(buffer_seek_start, position);
}

IBuffer* NeedBuffer(int32_t id)
{
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) VM_Error("Illegal Buffer Index");
    return buffer;
}

void ParticleGetData(PHYSICS_PARAMS)
{
    const int32_t id = I(args, argc, 0);
    const uint32_t flags = U(args, argc, 1);
    Result_Real(result, -1.0);
    CPhysicsWorld* w = ParticleWorld("physics_particle_data");
    if (w == nullptr) return;
    if (IBuffer* buffer = NeedBuffer(id)) WriteParticles(w, buffer, 0, w->m_particles.Count(), flags);
}

void ParticleGetDataParticle(PHYSICS_PARAMS)
{
    const int32_t index = I(args, argc, 0), id = I(args, argc, 1);
    // Registered with two arguments: the flags are read only when the call gives them.
    const uint32_t flags = argc > 2 ? U(args, argc, 2) : 0;
    Result_Real(result, -1.0);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    if (IBuffer* buffer = NeedBuffer(id)) WriteParticles(w, buffer, index, index + 1, flags);
}

void GroupBegin(PHYSICS_PARAMS)
{
    const uint32_t flags = U(args, argc, 0), groupFlags = U(args, argc, 1);
    const float p[7] = {F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                        F(args, argc, 6), F(args, argc, 7), 0.0f};
    const uint32_t colour = static_cast<uint32_t>(I(args, argc, 8));
    const float alpha = F(args, argc, 9), strength = F(args, argc, 10);
    const int32_t category = I(args, argc, 11);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    const float s = w->m_scale;
    // The definition lives in the world and is filled over several calls: this one, a shape call,
    // perhaps points, then GroupEnd. The shape is not reset here, so one from an earlier group
    // stays in use until a shape call replaces it.
    PhysicsParticleGroupDef& d = w->m_groupDef;
    d.flags = flags;
    d.groupFlags = groupFlags;
    d.position = b2Vec2(p[0] * s, p[1] * s);
    d.angle = p[2] * (-kPi / 180.0f);
    // Linear velocity is a length per time and takes the scale; angular velocity below goes from
    // degrees to radians, so 180 becomes about 3.142.
    d.linearVelocity = b2Vec2(p[3] * s, p[4] * s);
    d.angularVelocity = p[5] * (kPi / 180.0f);
    d.colour = ParticleColour(colour, alpha);
    d.strength = strength;
    d.category = category;
}

// Swaps the definition's shape, which the definition owns, so the old one is deleted first.
// polygon is a second pointer to the same object for shapes that take points, and null otherwise,
// so it must not be deleted on its own. Resetting polygonPoints keeps the corners of an earlier
// polygon out of the new one.
void ReplaceGroupShape(PhysicsParticleGroupDef& d, b2Shape* shape, b2PolygonShape* polygon)
{
    delete d.shape;
    d.shape = shape;
    d.polygon = polygon;
    d.polygonPoints = 0;
}

void GroupCircle(PHYSICS_PARAMS)
{
    const float r = F(args, argc, 0);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    auto* circle = new b2CircleShape();
    circle->m_radius = std::fabs(r * w->m_scale);
    ReplaceGroupShape(w->m_groupDef, circle, nullptr);
}

void GroupBox(PHYSICS_PARAMS)
{
    const float hw = F(args, argc, 0), hh = F(args, argc, 1);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    auto* box = new b2PolygonShape();
    // A half size of 0 becomes 1 before scaling, since a box without area would stop Box2D: 0 and
    // 16 at a scale of 0.1 give 0.1 and 1.6.
    const float x = hw == 0.0f ? 1.0f : hw, y = hh == 0.0f ? 1.0f : hh;
    box->SetAsBox(std::fabs(w->m_scale * x), std::fabs(w->m_scale * y));
    // Null for polygon although the box is a polygon shape: it is complete, so GroupAddPoint has
    // to ignore it and GroupEnd must not overwrite its corners.
    ReplaceGroupShape(w->m_groupDef, box, nullptr);
}

void GroupPolygon(PHYSICS_PARAMS)
{
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    auto* poly = new b2PolygonShape();
    // The shape is still empty. It is passed twice, once to be owned and once as the target for
    // points; GroupEnd fills it.
    ReplaceGroupShape(w->m_groupDef, poly, poly);
}

void GroupAddPoint(PHYSICS_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    PhysicsParticleGroupDef& d = w->m_groupDef;
    // Points are dropped without a message when the current shape is no open polygon or the array
    // is full.
    if (d.polygon == nullptr || d.polygonPoints >= b2_maxPolygonVertices) return;
    d.points[d.polygonPoints++] = b2Vec2(x * w->m_scale, y * w->m_scale);
}

void GroupEnd(PHYSICS_PARAMS)
{
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    PhysicsParticleGroupDef& d = w->m_groupDef;
    if (d.polygon != nullptr) {
        float area = 0.0f;
        // With no points the loop body does not run, so the modulo never divides by 0. The sum is
        // the same doubled area as in ParticleDeletePoly.
        for (int32_t k = 0; k < d.polygonPoints; ++k) area += b2Cross(d.points[k], d.points[(k + 1) % d.polygonPoints]);
        // Box2D stops on a polygon without area: such a group is made empty.
        if (d.polygonPoints < 3 || !(std::fabs(area) > b2_epsilon)) {
            d.polygon->m_count = 0;
            // The shape is taken out for the call so that CreateGroup sees none, then put back
            // because the definition still owns it. Without that last step the polygon would leak
            // and ReplaceGroupShape would have nothing to delete.
            b2Shape* shape = d.shape;
            d.shape = nullptr;
            Result_Real(result, w->m_particles.CreateGroup(d));
            d.shape = shape;
            return;
        }
        // Set hands the gathered points to Box2D in one go, so it must follow the last
        // GroupAddPoint and come before CreateGroup.
        d.polygon->Set(d.points, d.polygonPoints);
    }
    Result_Real(result, w->m_particles.CreateGroup(d));
}

void GroupJoin(PHYSICS_PARAMS)
{
    const int32_t to = I(args, argc, 0), from = I(args, argc, 1);
    if (CPhysicsWorld* w = ParticleWorld()) w->m_particles.JoinGroups(to, from);
}

void GroupDelete(PHYSICS_PARAMS)
{
    const int32_t slot = I(args, argc, 0);
    if (CPhysicsWorld* w = ParticleWorld()) w->m_particles.DeleteGroup(slot);
}

void GroupCount(PHYSICS_PARAMS)
{
    const int32_t slot = I(args, argc, 0);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    const PhysicsParticleGroup* g = w->m_particles.Group(slot);
    Result_Real(result, g != nullptr ? g->count : 0);
}

void GroupGetData(PHYSICS_PARAMS)
{
    const int32_t slot = I(args, argc, 0), id = I(args, argc, 1);
    const uint32_t flags = U(args, argc, 2);
    Result_Real(result, -1.0);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    IBuffer* buffer = NeedBuffer(id);
    const PhysicsParticleGroup* g = w->m_particles.Group(slot);
    // A group's particles lie side by side in the system, so first and count describe a plain
    // range. A missing group is passed over without a message, unlike a missing buffer.
    if (buffer != nullptr && g != nullptr) WriteParticles(w, buffer, g->first, g->first + g->count, flags);
}

enum GroupValue { kMass, kInertia, kCentreX, kCentreY, kVelX, kVelY, kAngVel, kX, kY, kAngle };

// Reads one property of a group, chosen at compile time. Positions and velocities are divided by
// the scale and angles turned into degrees, so a stored 3.2 at a scale of 0.1 reads as 32; mass
// and inertia are returned unconverted. A slot without a group gives 0, and without a world the
// result is not touched.
template <GroupValue kWhich>
void GroupGet(PHYSICS_PARAMS)
{
    const int32_t slot = I(args, argc, 0);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    const PhysicsParticleSystem& ps = w->m_particles;
    const PhysicsParticleGroup* g = ps.Group(slot);
    const float s = w->m_scale;
    double v = 0.0;
    if (g != nullptr) {
        switch (kWhich) {
        case kMass: v = ps.GroupMass(slot); break;
        case kInertia: v = ps.GroupInertia(slot); break;
        case kCentreX: v = ps.GroupCentre(slot).x / s; break;
        case kCentreY: v = ps.GroupCentre(slot).y / s; break;
        case kVelX: v = ps.GroupLinearVelocity(slot).x / s; break;
        case kVelY: v = ps.GroupLinearVelocity(slot).y / s; break;
        case kAngVel: v = ps.GroupAngularVelocity(slot) * (180.0f / kPi); break;
        case kX: v = g->position.x / s; break;
        case kY: v = g->position.y / s; break;
        case kAngle: v = g->angle * (180.0f / kPi); break;
        }
    }
    Result_Real(result, v);
}

void GroupSetFlags(PHYSICS_PARAMS)
{
    const int32_t slot = I(args, argc, 0);
    const uint32_t flags = U(args, argc, 1);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    if (PhysicsParticleGroup* g = w->m_particles.Group(slot)) g->groupFlags = flags;
}

void GroupGetFlags(PHYSICS_PARAMS)
{
    const int32_t slot = I(args, argc, 0);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    const PhysicsParticleGroup* g = w->m_particles.Group(slot);
    Result_Real(result, g != nullptr ? g->groupFlags : 0);
}

// The order is tied to kNames in SystemGet, which is indexed by these values. A new entry needs
// its name at the same place there, and a branch in SystemGet and SystemSet.
enum SystemValue { kMaxCount, kRadius, kDensity, kDamping, kGravityScale };

template <SystemValue kWhich>
void SystemGet(PHYSICS_PARAMS)
{
    static constexpr const char* kNames[] = {"physics_particle_max_count", "physics_particle_radius", "physics_particle_density",
                                             "physics_particle_damping", "physics_particle_gravity_scale"};
    CPhysicsWorld* w = ParticleWorld(kNames[kWhich]);
    if (w == nullptr) return;
    const PhysicsParticleSystem& ps = w->m_particles;
    switch (kWhich) {
    case kMaxCount: Result_Real(result, ps.m_maxCount); break;
    case kRadius: Result_Real(result, ps.m_radius / w->m_scale); break;
    case kDensity: Result_Real(result, ps.m_density); break;
    case kDamping: Result_Real(result, ps.m_damping); break;
    case kGravityScale: Result_Real(result, ps.m_gravityScale); break;
    }
}

// Argument 0 is read twice, as a float for four of the settings and as an integer for the particle
// limit; a float would round limits above 16777216.
template <SystemValue kWhich>
void SystemSet(PHYSICS_PARAMS)
{
    const float value = F(args, argc, 0);
    const int32_t count = I(args, argc, 0);
    CPhysicsWorld* w = ParticleWorld();
    if (w == nullptr) return;
    PhysicsParticleSystem& ps = w->m_particles;
    switch (kWhich) {
    case kMaxCount: ps.m_maxCount = count < 0 ? 0 : count; break;
    // The grid needs a positive radius; others would stop the solver.
    case kRadius:
        // The product is tested, not the bare argument, because the scale could bring it to zero
        // or below. A refused radius leaves the old one in place without a message.
        if (value * w->m_scale > 0.0f) ps.m_radius = value * w->m_scale;
        break;
    case kDensity:
        // A density of 0 or less is ignored and the old one kept; damping and gravity scale below
        // are taken as given, so gravity scale may be negative.
        if (value > 0.0f) ps.m_density = value;
        break;
    case kDamping: ps.m_damping = value; break;
    case kGravityScale: ps.m_gravityScale = value; break;
    }
}

// Script name, handler and argument count for each built-in. A handler that reads up to index 12,
// such as JointPrismatic, is listed with 13. Template rows bind one handler to several names, so a
// change to ApplyAt or GroupGet reaches every row that uses it. A new handler cannot be called by
// scripts through this table until it has a row here.
constexpr BuiltinRow kRows[] = {
    {"physics_world_create", WorldCreate, 1},
    {"physics_world_gravity", WorldGravity, 2},
    {"physics_world_update_speed", WorldUpdateSpeed, 1},
    {"physics_world_update_iterations", WorldUpdateIterations, 1},
    {"physics_world_draw_debug", WorldDrawDebug, 1},
    {"physics_pause_enable", PauseEnable, 1},
    {"physics_fixture_create", FixtureCreate, 0},
    {"physics_fixture_set_kinematic", FixtureSetKinematic, 1},
    {"physics_fixture_set_awake", FixtureSetAwake, 2},
    {"physics_fixture_set_density", FixtureSetFloat<SetDensity>, 2},
    {"physics_fixture_set_restitution", FixtureSetFloat<SetRestitution>, 2},
    {"physics_fixture_set_friction", FixtureSetFloat<SetFriction>, 2},
    {"physics_fixture_set_collision_group", FixtureSetCollisionGroup, 2},
    {"physics_fixture_set_sensor", FixtureSetSensor, 2},
    {"physics_fixture_set_linear_damping", FixtureSetFloat<SetLinearDamping>, 2},
    {"physics_fixture_set_angular_damping", FixtureSetFloat<SetAngularDamping>, 2},
    {"physics_fixture_set_circle_shape", FixtureSetCircle, 2},
    {"physics_fixture_set_box_shape", FixtureSetBox, 3},
    {"physics_fixture_set_edge_shape", FixtureSetEdge, 5},
    {"physics_fixture_set_polygon_shape", FixtureSetPolygon, 1},
    {"physics_fixture_set_chain_shape", FixtureSetChain, 2},
    {"physics_fixture_add_point", FixtureAddPoint, 3},
    {"physics_fixture_bind", FixtureBind, 2},
    {"physics_fixture_bind_ext", FixtureBindExt, 4},
    {"physics_fixture_delete", FixtureDelete, 1},
    {"physics_apply_force", ApplyAt<&CPhysicsObject::ApplyForce>, 4},
    {"physics_apply_impulse", ApplyAt<&CPhysicsObject::ApplyImpulse>, 4},
    {"physics_apply_angular_impulse", ApplyAngularImpulse, 1},
    {"physics_apply_local_force", ApplyAt<&CPhysicsObject::ApplyLocalForce>, 4},
    {"physics_apply_local_impulse", ApplyAt<&CPhysicsObject::ApplyLocalImpulse>, 4},
    {"physics_apply_torque", ApplyTorque, 1},
    {"physics_mass_properties", MassProperties, 4},
    {"physics_draw_debug", DrawDebug, 0},
    {"physics_test_overlap", TestOverlap, 4},
    {"physics_remove_fixture", RemoveFixture, 2},
    {"physics_get_friction", GetFixtureValue<&CPhysicsObject::GetFriction>, 1},
    {"physics_get_density", GetFixtureValue<&CPhysicsObject::GetDensity>, 1},
    {"physics_get_restitution", GetFixtureValue<&CPhysicsObject::GetRestitution>, 1},
    {"physics_set_friction", SetFixtureValue<&CPhysicsObject::SetFriction>, 2},
    {"physics_set_density", SetFixtureValue<&CPhysicsObject::SetDensity>, 2},
    {"physics_set_restitution", SetFixtureValue<&CPhysicsObject::SetRestitution>, 2},
    {"physics_joint_distance_create", JointDistance, 7},
    {"physics_joint_rope_create", JointRope, 8},
    {"physics_joint_revolute_create", JointRevolute, 11},
    {"physics_joint_prismatic_create", JointPrismatic, 13},
    {"physics_joint_pulley_create", JointPulley, 12},
    {"physics_joint_wheel_create", JointWheel, 12},
    {"physics_joint_gear_create", JointGear, 5},
    {"physics_joint_weld_create", JointWeld, 8},
    {"physics_joint_friction_create", JointFriction, 7},
    {"physics_joint_enable_motor", JointEnableMotor, 2},
    {"physics_joint_get_value", JointGetValue, 2},
    {"physics_joint_set_value", JointSetValue, 3},
    {"physics_joint_delete", JointDelete, 1},
    {"physics_particle_create", ParticleCreate, 8},
    {"physics_particle_delete", ParticleDelete, 1},
    {"physics_particle_delete_region_circle", ParticleDeleteCircle, 3},
    {"physics_particle_delete_region_box", ParticleDeleteBox, 4},
    {"physics_particle_delete_region_poly", ParticleDeletePoly, 1},
    {"physics_particle_set_flags", ParticleSetFlags, 2},
    {"physics_particle_set_category_flags", ParticleSetCategoryFlags, 2},
    {"physics_particle_draw", ParticleDraw, 4},
    {"physics_particle_draw_ext", ParticleDrawExt, 9},
    {"physics_particle_count", ParticleCount, 0},
    {"physics_particle_get_data", ParticleGetData, 2},
    {"physics_particle_get_data_particle", ParticleGetDataParticle, 2},
    {"physics_particle_group_begin", GroupBegin, 12},
    {"physics_particle_group_circle", GroupCircle, 2},
    {"physics_particle_group_box", GroupBox, 3},
    {"physics_particle_group_polygon", GroupPolygon, 1},
    {"physics_particle_group_add_point", GroupAddPoint, 3},
    {"physics_particle_group_end", GroupEnd, 0},
    {"physics_particle_group_join", GroupJoin, 2},
    {"physics_particle_group_delete", GroupDelete, 1},
    {"physics_particle_group_count", GroupCount, 1},
    {"physics_particle_group_get_data", GroupGetData, 3},
    {"physics_particle_group_get_mass", GroupGet<kMass>, 1},
    {"physics_particle_group_get_inertia", GroupGet<kInertia>, 1},
    {"physics_particle_group_get_centre_x", GroupGet<kCentreX>, 1},
    {"physics_particle_group_get_centre_y", GroupGet<kCentreY>, 1},
    {"physics_particle_group_get_vel_x", GroupGet<kVelX>, 1},
    {"physics_particle_group_get_vel_y", GroupGet<kVelY>, 1},
    {"physics_particle_group_get_ang_vel", GroupGet<kAngVel>, 1},
    {"physics_particle_group_get_x", GroupGet<kX>, 1},
    {"physics_particle_group_get_y", GroupGet<kY>, 1},
    {"physics_particle_group_get_angle", GroupGet<kAngle>, 1},
    {"physics_particle_set_group_flags", GroupSetFlags, 2},
    {"physics_particle_get_group_flags", GroupGetFlags, 1},
    {"physics_particle_get_max_count", SystemGet<kMaxCount>, 0},
    {"physics_particle_get_radius", SystemGet<kRadius>, 0},
    {"physics_particle_get_density", SystemGet<kDensity>, 0},
    {"physics_particle_get_damping", SystemGet<kDamping>, 0},
    {"physics_particle_get_gravity_scale", SystemGet<kGravityScale>, 0},
    {"physics_particle_set_max_count", SystemSet<kMaxCount>, 1},
    {"physics_particle_set_radius", SystemSet<kRadius>, 1},
    {"physics_particle_set_density", SystemSet<kDensity>, 1},
    {"physics_particle_set_damping", SystemSet<kDamping>, 1},
    {"physics_particle_set_gravity_scale", SystemSet<kGravityScale>, 1},
};

}  // namespace

// Stands outside the unnamed namespace because Physics.cpp declares it by hand and calls it from
// Physics_RegisterBuiltins; the declaration there must stay in step with this one.
void Function_Physics_Init() { BuiltinRows_Register(kRows); }
