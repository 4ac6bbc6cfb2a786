// Joints between the bodies of two instances: each library joint wrapped in a record with the
// id scripts use, kept in a map by id, so that a joint is found again from its id or when one of
// its bodies or its world goes away.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

// Kinds as scripts see them (Box2D's own numbers; a rope is a distance joint with a maximum
// length only).
constexpr int32_t kPhysicsJointRope = 10;

class CPhysicsJoint {
public:
    CPhysicsWorld* m_world = nullptr;
    b2Joint* m_joint = nullptr;
    int32_t m_id = 0;
    int32_t m_kind = 0;
    // The soft joints' spring as scripts give it (Box2D keeps stiffness and damping).
    float m_frequency = 0.0f;
    float m_dampingRatio = 0.0f;

    // The library makes the joint in the world; the record gets the next id.
    static CPhysicsJoint* Create(CPhysicsWorld* world, const b2JointDef& def, int32_t kind, float frequency = 0.0f,
                                 float dampingRatio = 0.0f);
    static CPhysicsJoint* Find(int32_t id);
    static CPhysicsJoint* FindByJoint(const b2Joint* joint);
    static bool Destroy(CPhysicsWorld* world, int32_t id);
    void EnableMotor(bool on);
    double GetValue(int32_t kind) const;
    void SetValue(int32_t kind, float x);
};

// The kinds' creators, in room units (s is the world's scale); each wakes both bodies and
// answers the new id, -1 when nothing is made.
int32_t PhysicsJoint_CreateDistance(CPhysicsWorld* w, b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, bool collide);
int32_t PhysicsJoint_CreateRope(CPhysicsWorld* w, b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, float maxLength,
                                bool collide);
int32_t PhysicsJoint_CreateRevolute(CPhysicsWorld* w, b2Body* a, b2Body* b, float x, float y, float lower, float upper, bool limit,
                                    float maxTorque, float speed, bool motor, bool collide);
int32_t PhysicsJoint_CreatePrismatic(CPhysicsWorld* w, b2Body* a, b2Body* b, float x, float y, float axisX, float axisY,
                                     float lower, float upper, bool limit, float maxForce, float speed, bool motor, bool collide);
int32_t PhysicsJoint_CreatePulley(CPhysicsWorld* w, b2Body* a, b2Body* b, float g1x, float g1y, float g2x, float g2y, float l1x,
                                  float l1y, float l2x, float l2y, float ratio, bool collide);
int32_t PhysicsJoint_CreateWheel(CPhysicsWorld* w, b2Body* a, b2Body* b, float x, float y, float axisX, float axisY, bool motor,
                                 float maxTorque, float speed, float frequency, float damping, bool collide);
int32_t PhysicsJoint_CreateWeld(CPhysicsWorld* w, b2Body* a, b2Body* b, float x, float y, float referenceAngle, float frequency,
                                float damping, bool collide);
int32_t PhysicsJoint_CreateFriction(CPhysicsWorld* w, b2Body* a, b2Body* b, float x, float y, float maxForce, float maxTorque,
                                    bool collide);
int32_t PhysicsJoint_CreateGear(CPhysicsWorld* w, b2Body* a, b2Body* b, CPhysicsJoint* j1, CPhysicsJoint* j2, float ratio);

// Every joint on the body, through its record.
void PhysicsJoint_DestroyAllOn(CPhysicsWorld* world, b2Body* body);
// Every joint of the world, through its record.
void PhysicsJoint_DestroyAllOf(CPhysicsWorld* world);
// The number of live joint records.
int32_t PhysicsJoint_Count();
