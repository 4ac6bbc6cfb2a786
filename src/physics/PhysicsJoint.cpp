/*
 * Wraps Box2D joints in records that scripts reach by integer id. The creators convert room units
 * to Box2D units, fill a joint definition and pass it to CPhysicsJoint::Create, which makes the
 * joint, files the record in a shared map and links the two in both directions. GetValue and
 * SetValue then work on the live joint by a numeric property kind. Removal goes through
 * CPhysicsJoint::Destroy, which takes any gear built on a joint before the joint itself, because
 * Box2D gears hold plain pointers to the joints they connect.
 */
#include "physics/PhysicsJoint.h"

#include "physics/PhysicsWorld.h"
#include "platform/ChainedHash.h"

namespace {

constexpr float kPi = kPhysicsPi;
using Ids = PhysicsIdMap<CPhysicsJoint, 512>;
// One map serves the joints of every world, which is why a lookup by id needs no world.
ChainedHash<CPhysicsJoint>& Map() { return Ids::Map(); }

// Box2D does not wake bodies when a joint is created, so two sleeping bodies would ignore the new
// joint until something else disturbed them.
void Wake(b2Body* a, b2Body* b)
{
    a->SetAwake(true);
    b->SetAwake(true);
}

// Room position to Box2D position: with a scale of 0.1, (30, 40) becomes (3, 4).
b2Vec2 Scaled(const CPhysicsWorld* w, float x, float y) { return b2Vec2(x * w->m_scale, y * w->m_scale); }

// Turns the record from Create into the script's answer, with -1 standing for a joint that Box2D
// did not make.
int32_t Made(CPhysicsJoint* record) { return record != nullptr ? record->m_id : -1; }

// Box2D keeps springs as stiffness and damping; scripts give frequency and damping ratio.
void Soften(b2Joint* joint, int32_t kind, float frequency, float ratio)
{
    float stiffness = 0.0f, damping = 0.0f;
    // A weld's spring works on rotation, so its stiffness comes from the bodies' rotational
    // inertia; the other kinds use their masses. Both are taken as they are at this call, so a
    // later change of mass does not update the spring. A frequency of 0 gives zero stiffness and
    // zero damping whatever the ratio is.
    if (kind == e_weldJoint)
        b2AngularStiffness(stiffness, damping, frequency, ratio, joint->GetBodyA(), joint->GetBodyB());
    else
        b2LinearStiffness(stiffness, damping, frequency, ratio, joint->GetBodyA(), joint->GetBodyB());
    // The kind must be Box2D's own joint type, since it decides the cast. Callers pass GetType()
    // and not m_kind, which has a separate number for ropes. Types without a spring drop the
    // computed values.
    switch (kind) {
    case e_distanceJoint:
        static_cast<b2DistanceJoint*>(joint)->SetStiffness(stiffness);
        static_cast<b2DistanceJoint*>(joint)->SetDamping(damping);
        break;
    case e_wheelJoint:
        static_cast<b2WheelJoint*>(joint)->SetStiffness(stiffness);
        static_cast<b2WheelJoint*>(joint)->SetDamping(damping);
        break;
    case e_weldJoint:
        static_cast<b2WeldJoint*>(joint)->SetStiffness(stiffness);
        static_cast<b2WeldJoint*>(joint)->SetDamping(damping);
        break;
    default:
        break;
    }
}

// A gear keeps pointers to its two joints: it must go before either of them.
void DestroyGearsOver(CPhysicsWorld* world, const b2Joint* joint)
{
    for (b2Joint* j = world->m_world->GetJointList(); j != nullptr;) {
        // Read before anything is destroyed, because j is freed along with its joint.
        b2Joint* next = j->GetNext();
        if (j->GetType() == e_gearJoint) {
            auto* gear = static_cast<b2GearJoint*>(j);
            if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) {
                // A gear with a record goes through Destroy so that its id leaves the map too.
                // That call comes back into this function for the gear itself, but CreateGear
                // refuses gears as inputs, so the inner walk finds nothing and the recursion stops
                // there.
                if (CPhysicsJoint* record = CPhysicsJoint::FindByJoint(j))
                    CPhysicsJoint::Destroy(world, record->m_id);
                else
                    world->m_world->DestroyJoint(j);
                // Starting again from the head is sure to end, as every restart follows the
                // removal of one joint.
                next = world->m_world->GetJointList();  // the list changed under the walk
            }
        }
        j = next;
    }
}

}  // namespace

CPhysicsJoint* CPhysicsJoint::Create(CPhysicsWorld* world, const b2JointDef& def, int32_t kind, float frequency, float dampingRatio)
{
    b2Joint* joint = world->m_world->CreateJoint(&def);
    // Box2D makes no joint while the world is locked in a step, for instance inside a contact
    // callback. Nothing has been allocated or registered at this point, so null can be returned
    // directly.
    if (joint == nullptr) return nullptr;
    auto* record = new CPhysicsJoint();
    record->m_world = world;
    record->m_joint = joint;
    record->m_id = Ids::NextId();
    // For a rope this differs from the library's type: Box2D sees a distance joint, while the
    // record says kPhysicsJointRope. Code that must tell the two apart tests m_kind.
    record->m_kind = kind;
    record->m_frequency = frequency;
    record->m_dampingRatio = dampingRatio;
    // The way back from a Box2D joint to its record, used by FindByJoint when a walk over a body's
    // or world's joints meets this one.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(record);
    Map().Insert(record->m_id, record);
    // The spring can be set only now, because the conversion needs the joint's two bodies. With
    // both values 0 the stiffness and damping of the definition stay as they were.
    if (frequency != 0.0f || dampingRatio != 0.0f) Soften(joint, joint->GetType(), frequency, dampingRatio);
    return record;
}

CPhysicsJoint* CPhysicsJoint::Find(int32_t id) { return Map().Find(id); }

// Gives null for a joint without a record, whose user data is zero, and for a record that is no
// longer in the map under its id, as happens once Destroy has begun. Callers then remove the bare
// joint through the world.
CPhysicsJoint* CPhysicsJoint::FindByJoint(const b2Joint* joint)
{
    if (joint == nullptr) return nullptr;
    auto* record = reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
    return record != nullptr && Map().Find(record->m_id) == record ? record : nullptr;
}

// An id that is not in the map answers false and changes nothing, so destroying the same id twice
// does no work the second time.
bool CPhysicsJoint::Destroy(CPhysicsWorld* world, int32_t id)
{
    CPhysicsJoint* record = Map().Find(id);
    if (record == nullptr) return false;
    // The id goes first, so that no lookup during the rest of the teardown can return this record.
    Map().Delete(id);
    // The world the joint was made in wins over the argument, which serves only as a fallback for
    // a record without one.
    CPhysicsWorld* owner = record->m_world != nullptr ? record->m_world : world;
    if (owner != nullptr && owner->m_world != nullptr && record->m_joint != nullptr) {
        // The order matters: gears over the joint, then the joint, then the record. Freed earlier,
        // the joint would leave its gears with a dangling pointer; the record goes last because
        // the joint's user data still points at it.
        DestroyGearsOver(owner, record->m_joint);
        owner->m_world->DestroyJoint(record->m_joint);
    }
    delete record;
    return true;
}

// Only revolute, prismatic and wheel joints have a motor; for other types the call does nothing.
void CPhysicsJoint::EnableMotor(bool on)
{
    switch (m_joint->GetType()) {
    case e_revoluteJoint: static_cast<b2RevoluteJoint*>(m_joint)->EnableMotor(on); break;
    case e_prismaticJoint: static_cast<b2PrismaticJoint*>(m_joint)->EnableMotor(on); break;
    case e_wheelJoint: static_cast<b2WheelJoint*>(m_joint)->EnableMotor(on); break;
    default: break;
    }
}

// The cast in each case relies on the type test beside it. A property that the joint does not have
// reads as 0, which a script cannot tell from a real zero.
double CPhysicsJoint::GetValue(int32_t kind) const
{
    const float s = m_world->m_scale;
    // An update speed of 0 gives 0 instead of a division by zero; the reaction and motor force
    // reads that use this factor are then 0 as well.
    const float inv = m_world->m_updateSpeed != 0 ? 1.0f / static_cast<float>(m_world->m_updateSpeed) : 0.0f;
    b2Joint* j = m_joint;
    const b2JointType type = j->GetType();
    switch (kind) {
    case 0: return j->GetAnchorA().x / s;
    case 1: return j->GetAnchorA().y / s;
    case 2: return j->GetAnchorB().x / s;
    case 3: return j->GetAnchorB().y / s;
    case 4: return j->GetReactionForce(inv).x;
    case 5: return j->GetReactionForce(inv).y;
    case 6: return j->GetReactionTorque(inv);
    case 7:
        if (type == e_revoluteJoint) return static_cast<b2RevoluteJoint*>(j)->GetMotorSpeed();
        if (type == e_prismaticJoint) return static_cast<b2PrismaticJoint*>(j)->GetMotorSpeed();
        if (type == e_wheelJoint) return static_cast<b2WheelJoint*>(j)->GetMotorSpeed();
        return 0.0;
    case 8:
        // These angles are returned as Box2D holds them, in radians, while the limits in kinds 19
        // and 20 are converted to degrees.
        if (type == e_revoluteJoint) return static_cast<b2RevoluteJoint*>(j)->GetJointAngle();
        if (type == e_weldJoint) return static_cast<b2WeldJoint*>(j)->GetReferenceAngle();
        return 0.0;
    case 9:
        if (type == e_revoluteJoint) return static_cast<b2RevoluteJoint*>(j)->GetMotorTorque(inv);
        if (type == e_wheelJoint) return static_cast<b2WheelJoint*>(j)->GetMotorTorque(inv);
        return 0.0;
    case 10:
        if (type == e_revoluteJoint) return static_cast<b2RevoluteJoint*>(j)->GetMaxMotorTorque();
        if (type == e_wheelJoint) return static_cast<b2WheelJoint*>(j)->GetMaxMotorTorque();
        return 0.0;
    case 11:
        if (type == e_prismaticJoint) return static_cast<b2PrismaticJoint*>(j)->GetJointTranslation() / s;
        if (type == e_wheelJoint) return static_cast<b2WheelJoint*>(j)->GetJointTranslation() / s;
        return 0.0;
    case 12:
        if (type == e_prismaticJoint) return static_cast<b2PrismaticJoint*>(j)->GetJointSpeed();
        if (type == e_wheelJoint) return static_cast<b2WheelJoint*>(j)->GetJointLinearSpeed();
        return 0.0;
    case 13: return type == e_prismaticJoint ? static_cast<b2PrismaticJoint*>(j)->GetMotorForce(inv) : 0.0;
    case 14: return type == e_prismaticJoint ? static_cast<b2PrismaticJoint*>(j)->GetMaxMotorForce() : 0.0;
    case 15:
        // Tests m_kind because a rope is a b2DistanceJoint too; a type test would report a length
        // for ropes, which now read 0. For a pulley this is the current length on body A's side,
        // and kind 16 gives body B's.
        if (m_kind == e_distanceJoint) return static_cast<b2DistanceJoint*>(j)->GetLength() / s;
        if (type == e_pulleyJoint) return static_cast<b2PulleyJoint*>(j)->GetCurrentLengthA() / s;
        return 0.0;
    case 16: return type == e_pulleyJoint ? static_cast<b2PulleyJoint*>(j)->GetCurrentLengthB() / s : 0.0;
    // Read from the record, since Box2D keeps only the stiffness and damping derived from these
    // two numbers.
    case 17: return (m_kind == e_distanceJoint || type == e_wheelJoint || type == e_weldJoint) ? m_dampingRatio : 0.0;
    case 18: return (m_kind == e_distanceJoint || type == e_wheelJoint || type == e_weldJoint) ? m_frequency : 0.0;
    case 19: return type == e_revoluteJoint ? static_cast<b2RevoluteJoint*>(j)->GetLowerLimit() * (180.0f / kPi) : 0.0;
    case 20: return type == e_revoluteJoint ? static_cast<b2RevoluteJoint*>(j)->GetUpperLimit() * (180.0f / kPi) : 0.0;
    case 21: return type == e_revoluteJoint && static_cast<b2RevoluteJoint*>(j)->IsLimitEnabled() ? 1.0 : 0.0;
    case 22: return m_kind == kPhysicsJointRope ? static_cast<b2DistanceJoint*>(j)->GetMaxLength() / s : 0.0;
    case 23: return type == e_frictionJoint ? static_cast<b2FrictionJoint*>(j)->GetMaxTorque() : 0.0;
    case 24: return type == e_frictionJoint ? static_cast<b2FrictionJoint*>(j)->GetMaxForce() : 0.0;
    default: return 0.0;
    }
}

// Kinds without a case, such as anchors, reaction forces and joint angle, cannot be set and are
// ignored, as is a property that does not fit the joint's type.
void CPhysicsJoint::SetValue(int32_t kind, float x)
{
    b2Joint* j = m_joint;
    const b2JointType type = j->GetType();
    // Must match the condition of kinds 17 and 18 in GetValue. Ropes are left out through m_kind,
    // so they never gain a spring here.
    const bool soft = m_kind == e_distanceJoint || type == e_wheelJoint || type == e_weldJoint;
    switch (kind) {
    case 7:
        if (type == e_revoluteJoint) static_cast<b2RevoluteJoint*>(j)->SetMotorSpeed(x);
        if (type == e_prismaticJoint) static_cast<b2PrismaticJoint*>(j)->SetMotorSpeed(x);
        if (type == e_wheelJoint) static_cast<b2WheelJoint*>(j)->SetMotorSpeed(x);
        break;
    case 10:
        if (type == e_revoluteJoint) static_cast<b2RevoluteJoint*>(j)->SetMaxMotorTorque(x);
        if (type == e_wheelJoint) static_cast<b2WheelJoint*>(j)->SetMaxMotorTorque(x);
        break;
    case 14:
        if (type == e_prismaticJoint) static_cast<b2PrismaticJoint*>(j)->SetMaxMotorForce(x);
        break;
    case 15:
        if (m_kind == e_distanceJoint) {
            auto* d = static_cast<b2DistanceJoint*>(j);
            // A new rest length moves the joint's range with it.
            d->SetMaxLength(b2_maxFloat);
            // SetMinLength clamps to the current maximum, and SetMaxLength will not go below the
            // current minimum, so the range is opened before it is closed on the new length. Going
            // from 2 to 5 without this, the minimum would be clamped to 2 and the joint would end
            // with a range of 2 to 5 instead of a fixed length.
            d->SetMinLength(0.0f);
            d->SetLength(x);
            // The length is read back and not taken from x, because Box2D raises very small
            // lengths to its own minimum.
            d->SetMinLength(d->GetLength());
            d->SetMaxLength(d->GetLength());
        }
        break;
    case 17:
        if (soft) {
            m_dampingRatio = x;
            // Stiffness and damping both depend on the frequency, so changing either script value
            // recomputes the pair from the two stored ones. A ratio set while the frequency is 0
            // has no effect yet, but is kept and used once a frequency is set.
            Soften(j, type, m_frequency, m_dampingRatio);
        }
        break;
    case 18:
        if (soft) {
            m_frequency = x;
            Soften(j, type, m_frequency, m_dampingRatio);
        }
        break;
    case 19:
        if (type == e_revoluteJoint) {
            auto* r = static_cast<b2RevoluteJoint*>(j);
            const float lower = x * kPi / 180.0f;
            // A refused limit leaves the old range in place. The order of two calls therefore
            // matters: to move a range of 0 to 30 degrees up to 60 to 90, set the upper limit
            // first, since a lower limit of 60 is rejected while the upper is still 30. Writing
            // the test as a negation also rejects NaN.
            if (!(lower <= r->GetUpperLimit())) return Physics_AssertFailed(L"lower <= upper");
            r->SetLimits(lower, r->GetUpperLimit());
        }
        break;
    case 20:
        if (type == e_revoluteJoint) {
            auto* r = static_cast<b2RevoluteJoint*>(j);
            const float upper = x * kPi / 180.0f;
            // The mirror of the check in kind 19: when a range moves down, the lower limit has to
            // be set first.
            if (!(r->GetLowerLimit() <= upper)) return Physics_AssertFailed(L"lower <= upper");
            r->SetLimits(r->GetLowerLimit(), upper);
        }
        break;
    case 21:
        if (type == e_revoluteJoint) static_cast<b2RevoluteJoint*>(j)->EnableLimit(x > 0.5f);
        break;
    case 22:
        if (m_kind == kPhysicsJointRope) static_cast<b2DistanceJoint*>(j)->SetMaxLength(x);
        break;
    case 23:
        if (type == e_frictionJoint) {
            // The negated comparison refuses NaN as well as negative values, and the joint keeps
            // its previous limit; kind 24 does the same for force.
            if (!(x >= 0.0f)) return Physics_AssertFailed(L"b2IsValid(torque) && torque >= 0.0f");
            static_cast<b2FrictionJoint*>(j)->SetMaxTorque(x);
        }
        break;
    case 24:
        if (type == e_frictionJoint) {
            if (!(x >= 0.0f)) return Physics_AssertFailed(L"b2IsValid(force) && force >= 0.0f");
            static_cast<b2FrictionJoint*>(j)->SetMaxForce(x);
        }
        break;
    default:
        break;
    }
}

// Initialize takes the rest length from the distance between the anchors and sets the minimum and
// maximum to it, so the joint acts as a rigid rod. At a scale of 0.1, anchors at (0, 0) and (30,
// 40) are held 5 Box2D units apart.
int32_t PhysicsJoint_CreateDistance(CPhysicsWorld* w, b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, bool collide)
{
    Wake(a, b);
    b2DistanceJointDef def;
    def.Initialize(a, b, Scaled(w, x1, y1), Scaled(w, x2, y2));
    def.collideConnected = collide;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    return Made(CPhysicsJoint::Create(w, def, e_distanceJoint));
}

int32_t PhysicsJoint_CreateRope(CPhysicsWorld* w, b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, float maxLength,
                                bool collide)
{
    Wake(a, b);
    b2DistanceJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    // The anchors are set by hand because Initialize would fix the length to the present distance
    // between them, which would make a rod.
    def.localAnchorA = a->GetLocalPoint(Scaled(w, x1, y1));
    def.localAnchorB = b->GetLocalPoint(Scaled(w, x2, y2));
    // A rope holds its bodies within the maximum length and never pushes them apart.
    def.maxLength = maxLength * w->m_scale;
    def.minLength = 0.0f;
    // With no stiffness and a minimum below the maximum, this rest length exerts no pull; only the
    // maximum acts on the bodies.
    def.length = def.maxLength;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return Made(CPhysicsJoint::Create(w, def, kPhysicsJointRope));
}

int32_t PhysicsJoint_CreateRevolute(CPhysicsWorld* w, b2Body* a, b2Body* b, float x, float y, float lower, float upper, bool limit,
                                    float maxTorque, float speed, bool motor, bool collide)
{
    Wake(a, b);
    b2RevoluteJointDef def;
    // Initialize also records the present angle between the bodies as the zero of the joint angle,
    // so the limits below are relative to the pose at creation.
    def.Initialize(a, b, Scaled(w, x, y));
    // Degrees to radians: limits of -45 and 45 become about -0.785 and 0.785. Torque and motor
    // speed go to Box2D as given.
    def.lowerAngle = lower * kPi / 180.0f;
    def.upperAngle = upper * kPi / 180.0f;
    def.enableLimit = limit;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Made(CPhysicsJoint::Create(w, def, e_revoluteJoint));
}

int32_t PhysicsJoint_CreatePrismatic(CPhysicsWorld* w, b2Body* a, b2Body* b, float x, float y, float axisX, float axisY,
                                     float lower, float upper, bool limit, float maxForce, float speed, bool motor, bool collide)
{
    b2Vec2 axis(axisX, axisY);
    // Box2D normalises the axis; a zero axis has no direction to slide along.
    if (axis.Length() < b2_epsilon) {
        Physics_AssertFailed(L"axis.Length() > b2_epsilon");
        return -1;
    }
    // Reached only after the axis check, so a refused call leaves both bodies as they were.
    Wake(a, b);
    b2PrismaticJointDef def;
    def.Initialize(a, b, Scaled(w, x, y), axis);
    // The limits are distances along the axis, measured from the pose at creation, and so are
    // scaled; at a scale of 0.1, 50 becomes 5. The axis itself gives only a direction and needs no
    // scaling.
    def.lowerTranslation = lower * w->m_scale;
    def.upperTranslation = upper * w->m_scale;
    def.enableLimit = limit;
    def.maxMotorForce = maxForce;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Made(CPhysicsJoint::Create(w, def, e_prismaticJoint));
}

int32_t PhysicsJoint_CreatePulley(CPhysicsWorld* w, b2Body* a, b2Body* b, float g1x, float g1y, float g2x, float g2y, float l1x,
                                  float l1y, float l2x, float l2y, float ratio, bool collide)
{
    // The ratio weighs body B's side: Box2D keeps lengthA + ratio * lengthB constant, so at a
    // ratio of 2, one unit more on side B takes two from side A. Zero, negative and NaN ratios are
    // all refused.
    if (!(ratio > b2_epsilon)) {
        Physics_AssertFailed(L"ratio > b2_epsilon");
        return -1;
    }
    Wake(a, b);
    // The local offsets turn with their body: (1, 0) on a body rotated by 90 degrees lies at (0,
    // 1) from its position. Initialize wants world points, and takes the two starting lengths from
    // them and the ground anchors.
    const b2Vec2 anchorA = a->GetPosition() + b2Mul(b2Rot(a->GetAngle()), b2Vec2(l1x, l1y));
    const b2Vec2 anchorB = b->GetPosition() + b2Mul(b2Rot(b->GetAngle()), b2Vec2(l2x, l2y));
    b2PulleyJointDef def;
    def.Initialize(a, b, Scaled(w, g1x, g1y), Scaled(w, g2x, g2y), anchorA, anchorB, ratio);
    def.collideConnected = collide;
    return Made(CPhysicsJoint::Create(w, def, e_pulleyJoint));
}

// The motor flag comes before its torque and speed here, while the revolute and prismatic creators
// take it after them.
int32_t PhysicsJoint_CreateWheel(CPhysicsWorld* w, b2Body* a, b2Body* b, float x, float y, float axisX, float axisY, bool motor,
                                 float maxTorque, float speed, float frequency, float damping, bool collide)
{
    b2Vec2 axis(axisX, axisY);
    if (axis.Length() < b2_epsilon) {
        Physics_AssertFailed(L"axis.Length() > b2_epsilon");
        return -1;
    }
    Wake(a, b);
    b2WheelJointDef def;
    def.Initialize(a, b, Scaled(w, x, y), axis);
    def.enableMotor = motor;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.collideConnected = collide;
    // The spring travels as frequency and ratio, not in the definition, so that Create can convert
    // it and keep the script's numbers for GetValue.
    return Made(CPhysicsJoint::Create(w, def, e_wheelJoint, frequency, damping));
}

int32_t PhysicsJoint_CreateWeld(CPhysicsWorld* w, b2Body* a, b2Body* b, float x, float y, float referenceAngle, float frequency,
                                float damping, bool collide)
{
    Wake(a, b);
    b2WeldJointDef def;
    def.Initialize(a, b, Scaled(w, x, y));
    // Replaces the angle that Initialize took from the bodies' present pose, so the weld holds
    // body B at this angle to body A even if they stand differently now. The sign is flipped along
    // with the conversion: 90 degrees becomes about -1.571, which is also what kind 8 reads back.
    def.referenceAngle = referenceAngle * (-kPi / 180.0f);
    def.collideConnected = collide;
    return Made(CPhysicsJoint::Create(w, def, e_weldJoint, frequency, damping));
}

// Both anchors sit at one shared point. The two limits cap how strongly the joint resists sliding
// and turning between the bodies; they are passed on unscaled and read back by kinds 24 and 23.
int32_t PhysicsJoint_CreateFriction(CPhysicsWorld* w, b2Body* a, b2Body* b, float x, float y, float maxForce, float maxTorque,
                                    bool collide)
{
    Wake(a, b);
    b2FrictionJointDef def;
    def.Initialize(a, b, Scaled(w, x, y));
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return Made(CPhysicsJoint::Create(w, def, e_frictionJoint));
}

// Both joint records must be non-null, as their types are read at once. The gear stores the
// library joints themselves, which is the reason Destroy looks for gears first.
int32_t PhysicsJoint_CreateGear(CPhysicsWorld* w, b2Body* a, b2Body* b, CPhysicsJoint* j1, CPhysicsJoint* j2, float ratio)
{
    auto gearable = [](const CPhysicsJoint* j) {
        const b2JointType t = j->m_joint->GetType();
        return t == e_revoluteJoint || t == e_prismaticJoint;
    };
    // Box2D gears only revolute and prismatic joints; any other kind would be read as one.
    if (!gearable(j1) || !gearable(j2)) return -1;
    Wake(a, b);
    b2GearJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    def.joint1 = j1->m_joint;
    def.joint2 = j2->m_joint;
    // Box2D keeps coordinate1 + ratio * coordinate2 constant, an angle for a revolute joint and a
    // distance for a prismatic one. At a ratio of 2, a change of 0.5 in the second joint is
    // matched by -1 in the first.
    def.ratio = ratio;
    return Made(CPhysicsJoint::Create(w, def, e_gearJoint));
}

void PhysicsJoint_DestroyAllOn(CPhysicsWorld* world, b2Body* body)
{
    // The list head is read afresh on every pass. The edge is part of the joint being destroyed,
    // and gears can disappear with it, so a saved next edge might already be freed. Each pass
    // removes at least one joint, which ends the loop.
    for (b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = body->GetJointList()) {
        CPhysicsJoint* record = CPhysicsJoint::FindByJoint(edge->joint);
        if (record != nullptr)
            CPhysicsJoint::Destroy(world, record->m_id);
        else
            world->m_world->DestroyJoint(edge->joint);
    }
}

void PhysicsJoint_DestroyAllOf(CPhysicsWorld* world)
{
    // Restarts from the head for the same reason: destroying one joint may also take gears from
    // anywhere in the list.
    for (b2Joint* j = world->m_world->GetJointList(); j != nullptr; j = world->m_world->GetJointList()) {
        CPhysicsJoint* record = CPhysicsJoint::FindByJoint(j);
        if (record != nullptr)
            CPhysicsJoint::Destroy(world, record->m_id);
        else
            world->m_world->DestroyJoint(j);
    }
}

// Counts across all worlds, so it does not tell how many joints a single world holds.
int32_t PhysicsJoint_Count() { return Map().count; }
