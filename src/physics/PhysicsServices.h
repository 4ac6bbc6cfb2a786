// What the value layer asks of the physics subsystem about an instance's physics body.
//
// Header only. The value library sits below the physics subsystem, so it reaches it through
// g_PhysicsServices, which the physics subsystem fills when it starts; a member left null keeps
// the default written here.
#pragma once

class CInstance;
class CPhysicsObject;
class CPhysicsWorld;

struct PhysicsServices {
    // CInstance::CreatePhysicsBody: makes the instance's body from its object's settings.
    void (*createBody)(CInstance* instance, CPhysicsWorld* world);
    // CPhysicsObject::~CPhysicsObject: its joints and body leave the current room's world and
    // the record is freed.
    void (*destroyObject)(CPhysicsObject* object);
    // CPhysicsWorld::DestroyBody: the body leaves that world's simulation and the record is
    // freed.
    void (*destroyBody)(CPhysicsWorld* world, CPhysicsObject* object);
};
inline PhysicsServices g_PhysicsServices = {};

inline void PhysicsServices_Reset() { g_PhysicsServices = {}; }

inline void Physics_CreateBody(CInstance* instance, CPhysicsWorld* world)
{
    // not built yet: physics; no body is ever made.
    if (g_PhysicsServices.createBody != nullptr) g_PhysicsServices.createBody(instance, world);
}

inline void Physics_DestroyObject(CPhysicsObject* object)
{
    // not built yet: physics; no physics record is ever made, so none is ever freed here.
    if (object != nullptr && g_PhysicsServices.destroyObject != nullptr) g_PhysicsServices.destroyObject(object);
}

inline void Physics_DestroyBody(CPhysicsWorld* world, CPhysicsObject* object)
{
    // not built yet: physics worlds.
    if (object != nullptr && g_PhysicsServices.destroyBody != nullptr) g_PhysicsServices.destroyBody(world, object);
}
