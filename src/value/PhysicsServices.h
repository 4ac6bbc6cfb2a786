// What the layers below the physics subsystem ask of it: an instance's physics body, a room's
// physics world, and the instance physics variables.
//
// The value, object and room libraries sit below the physics subsystem, so they
// reach it through g_PhysicsServices, which the physics subsystem fills when it starts; a member
// left null keeps the default written here, which does the least.
// The table lives in its .cpp, which registers each slot with the hook list.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsObject;
class CPhysicsWorld;

// The instance physics variables, in the order of their registration.
enum PhysicsVariable : int32_t {
    PHY_ROTATION,
    PHY_POSITION_X,
    PHY_POSITION_Y,
    PHY_ANGULAR_VELOCITY,
    PHY_LINEAR_VELOCITY_X,
    PHY_LINEAR_VELOCITY_Y,
    PHY_SPEED_X,
    PHY_SPEED_Y,
    PHY_ANGULAR_DAMPING,
    PHY_LINEAR_DAMPING,
    PHY_BULLET,
    PHY_FIXED_ROTATION,
    PHY_ACTIVE,
    PHY_MASS,
    PHY_INERTIA,
    PHY_COM_X,
    PHY_COM_Y,
    PHY_SPEED,
    PHY_DYNAMIC,
    PHY_KINEMATIC,
    PHY_SLEEPING,
    PHY_POSITION_XPREVIOUS,
    PHY_POSITION_YPREVIOUS,
    PHY_COLLISION_POINTS,
    PHY_COLLISION_X,
    PHY_COLLISION_Y,
    PHY_COL_NORMAL_X,
    PHY_COL_NORMAL_Y,
};

struct PhysicsServices {
    // CInstance::CreatePhysicsBody: makes the instance's body from its object's settings.
    void (*createBody)(CInstance* instance, CPhysicsWorld* world);
    // CPhysicsObject::~CPhysicsObject: its joints and body leave its world and the record is
    // freed.
    void (*destroyObject)(CPhysicsObject* object);
    // CPhysicsWorld::DestroyBody: the body leaves that world's simulation and the record is
    // freed.
    void (*destroyBody)(CPhysicsWorld* world, CPhysicsObject* object);

    // A room's world: made (scale in metres per pixel, steps per second, gravity), copied (the
    // settings only) and destroyed.
    CPhysicsWorld* (*createWorld)(float scale, int32_t updateSpeed, float gravityX, float gravityY);
    CPhysicsWorld* (*copyWorld)(const CPhysicsWorld* source);
    void (*destroyWorld)(CPhysicsWorld* world);

    // A physics variable of an instance with a physics object in that world (world may be null
    // for the variables that need only the body): false when there is nothing to report (a
    // contact query that finds nothing). index is the array index of the contact variables.
    bool (*readVariable)(CInstance* instance, CPhysicsWorld* world, int32_t variable, int32_t index, double* out);
    void (*writeVariable)(CInstance* instance, CPhysicsWorld* world, int32_t variable, double value);
};
extern PhysicsServices g_PhysicsServices;

inline void PhysicsServices_Reset() { g_PhysicsServices = {}; }

inline void Physics_CreateBody(CInstance* instance, CPhysicsWorld* world)
{
    if (g_PhysicsServices.createBody != nullptr) g_PhysicsServices.createBody(instance, world);
}

inline void Physics_DestroyObject(CPhysicsObject* object)
{
    if (object != nullptr && g_PhysicsServices.destroyObject != nullptr) g_PhysicsServices.destroyObject(object);
}

inline void Physics_DestroyBody(CPhysicsWorld* world, CPhysicsObject* object)
{
    if (object != nullptr && g_PhysicsServices.destroyBody != nullptr) g_PhysicsServices.destroyBody(world, object);
}

// Without the physics subsystem no world is made.
inline CPhysicsWorld* Physics_CreateWorld(float scale, int32_t updateSpeed, float gravityX, float gravityY)
{
    return g_PhysicsServices.createWorld != nullptr ? g_PhysicsServices.createWorld(scale, updateSpeed, gravityX, gravityY)
                                                    : nullptr;
}

inline CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld* source)
{
    return source != nullptr && g_PhysicsServices.copyWorld != nullptr ? g_PhysicsServices.copyWorld(source) : nullptr;
}

inline void Physics_DestroyWorld(CPhysicsWorld* world)
{
    if (world != nullptr && g_PhysicsServices.destroyWorld != nullptr) g_PhysicsServices.destroyWorld(world);
}

inline bool Physics_ReadVariable(CInstance* instance, CPhysicsWorld* world, int32_t variable, int32_t index, double* out)
{
    return g_PhysicsServices.readVariable != nullptr && g_PhysicsServices.readVariable(instance, world, variable, index, out);
}

inline void Physics_WriteVariable(CInstance* instance, CPhysicsWorld* world, int32_t variable, double value)
{
    if (g_PhysicsServices.writeVariable != nullptr) g_PhysicsServices.writeVariable(instance, world, variable, value);
}
