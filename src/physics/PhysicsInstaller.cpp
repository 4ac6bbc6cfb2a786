// What the physics subsystem serves the libraries below it: the bodies of instances, the
// worlds of rooms and the instance physics variables of the value layer.
#include "physics/Physics.h"

#include <cmath>

#include "object/ObjectHooks.h"
#include "physics/PhysicsWorld.h"
#include "platform/Timing.h"
#include "room/Room.h"
#include "value/Instance.h"
#include "value/PhysicsServices.h"

// Declared here because the hook table at the end of the file takes its address.
void Physics_CreateInstanceBody(CInstance* instance, CPhysicsWorld* world);

namespace {

void DestroyObject(CPhysicsObject* object) { delete object; }

// A body that belongs to a world is destroyed by that world. With no world there is nothing to
// unregister from, so the object is simply deleted. Either way the caller must drop its pointer
// afterwards.
void DestroyBody(CPhysicsWorld* world, CPhysicsObject* object)
{
    if (world != nullptr)
        world->DestroyBody(object);
    else
        delete object;
}

// The caller owns the new world and hands it back through DestroyWorld, which deletes it. Gravity
// is passed on as given, with no scaling here.
CPhysicsWorld* CreateWorld(float scale, int32_t updateSpeed, float gx, float gy)
{
    auto* world = new CPhysicsWorld(scale, updateSpeed);
    world->SetGravity(gx, gy);
    return world;
}

CPhysicsWorld* CopyWorld(const CPhysicsWorld* source) { return CPhysicsWorld::Copy(source); }
void DestroyWorld(CPhysicsWorld* world) { delete world; }

// The speed divisor: the game speed in the newer format, else the room's speed.
double SpeedDivisor()
{
    if (Object_NewerFormat()) return g_FrameTimer.GetFPS();
    return Run_Room != nullptr ? Run_Room->m_speed : 0.0;
}

// Answers false, with *out left untouched, when the variable is unknown or the body or world it
// needs is absent; *out is written just before a true return.
bool ReadVariable(CInstance* instance, CPhysicsWorld* world, int32_t variable, int32_t index, double* out)
{
    const CPhysicsObject* object = instance->m_pPhysicsObject;
    // The collision variables must be numbered from PHY_COLLISION_POINTS upwards, above the body
    // variables: a body variable numbered higher would land in this switch and be refused. They
    // are handled before the body check because the world answers them from the instance, and
    // without a world there are no contacts to ask for.
    if (variable >= PHY_COLLISION_POINTS) {
        if (world == nullptr) return false;
        float x = 0.0f, y = 0.0f;
        switch (variable) {
        case PHY_COLLISION_POINTS: *out = world->GetContactPointCount(instance); return true;
        case PHY_COLLISION_X:
            if (!world->GetContactPoint(instance, index, &x, &y)) return false;
            *out = x;
            return true;
        case PHY_COLLISION_Y:
            if (!world->GetContactPoint(instance, index, &x, &y)) return false;
            *out = y;
            return true;
        case PHY_COL_NORMAL_X:
            if (!world->GetContactNormal(instance, index, &x, &y)) return false;
            *out = x;
            return true;
        case PHY_COL_NORMAL_Y:
            if (!world->GetContactNormal(instance, index, &x, &y)) return false;
            *out = y;
            return true;
        default: return false;
        }
    }
    if (object == nullptr || object->m_body == nullptr) return false;
    const b2Body* body = object->m_body;
    // Box2D lengths are room lengths times the scale, so reads divide by it: with a scale of 0.1,
    // a body at x = 5 is at 50 in the room. Without a world the factor is 1 and values pass
    // unchanged.
    const float s = world != nullptr ? world->m_scale : 1.0f;
    switch (variable) {
    case PHY_ACTIVE: *out = body->IsEnabled() ? 1.0 : 0.0; return true;
    // Box2D angles are in radians and are turned into degrees here, so 1.5708 reads as about 90.
    case PHY_ROTATION: *out = body->GetAngle() * 180.0f / 3.1415927f; return true;
    case PHY_ANGULAR_DAMPING: *out = body->GetAngularDamping(); return true;
    case PHY_ANGULAR_VELOCITY: *out = body->GetAngularVelocity() * 180.0f / 3.1415927f; return true;
    case PHY_BULLET: *out = body->IsBullet() ? 1.0 : 0.0; return true;
    case PHY_FIXED_ROTATION: *out = body->IsFixedRotation() ? 1.0 : 0.0; return true;
    case PHY_LINEAR_DAMPING: *out = body->GetLinearDamping(); return true;
    case PHY_DYNAMIC: *out = body->GetType() == b2_dynamicBody ? 1.0 : 0.0; return true;
    case PHY_KINEMATIC: *out = body->GetType() == b2_kinematicBody ? 1.0 : 0.0; return true;
    case PHY_SLEEPING: *out = body->IsAwake() ? 0.0 : 1.0; return true;
    case PHY_MASS: *out = body->GetMass(); return true;
    // Box2D's inertia is already about the body origin: the centre's term included.
    case PHY_INERTIA: *out = body->GetInertia(); return true;
    case PHY_POSITION_X: *out = body->GetPosition().x / s; return true;
    case PHY_POSITION_Y: *out = body->GetPosition().y / s; return true;
    case PHY_POSITION_XPREVIOUS: *out = object->m_previousX / s; return true;
    case PHY_POSITION_YPREVIOUS: *out = object->m_previousY / s; return true;
    case PHY_COM_X: *out = body->GetWorldCenter().x / s; return true;
    case PHY_COM_Y: *out = body->GetWorldCenter().y / s; return true;
    case PHY_LINEAR_VELOCITY_X: *out = body->GetLinearVelocity().x / s; return true;
    case PHY_LINEAR_VELOCITY_Y: *out = body->GetLinearVelocity().y / s; return true;
    // Box2D velocity is per second; dividing by the scale and then by the steps per second gives
    // room units per step. With a scale of 0.1 and a speed of 60, a velocity of 6 becomes 60 per
    // second, then 1 per step.
    case PHY_SPEED_X: *out = body->GetLinearVelocity().x / s / SpeedDivisor(); return true;
    case PHY_SPEED_Y: *out = body->GetLinearVelocity().y / s / SpeedDivisor(); return true;
    case PHY_SPEED: {
        const double d = SpeedDivisor();
        const double vx = body->GetLinearVelocity().x / s / d, vy = body->GetLinearVelocity().y / s / d;
        *out = static_cast<float>(std::sqrt(vx * vx + vy * vy));
        return true;
    }
    default: return false;
    }
}

// Variables with no case here, such as PHY_MASS, PHY_SPEED or the collision values, are read-only:
// writing them does nothing and reports nothing. The same holds when the instance has no body.
void WriteVariable(CInstance* instance, CPhysicsWorld* world, int32_t variable, double value)
{
    CPhysicsObject* object = instance->m_pPhysicsObject;
    if (object == nullptr || object->m_body == nullptr) return;
    b2Body* body = object->m_body;
    const float s = world != nullptr ? world->m_scale : 1.0f;
    const float v = static_cast<float>(value);
    // Taken before the switch so that setting one axis can pass the other one back unchanged.
    const b2Vec2 velocity = body->GetLinearVelocity();
    // The inverse of the PHY_SPEED_X and PHY_SPEED_Y reads: 1 unit per step at a scale of 0.1 and
    // a speed of 60 becomes a Box2D velocity of 6.
    auto speed = [&]() {
        if (Object_NewerFormat()) return v * s * static_cast<float>(g_FrameTimer.GetFPS());
        return v * s * static_cast<float>(Run_Room != nullptr ? Run_Room->m_speed : 0);
    };
    switch (variable) {
    case PHY_ACTIVE: body->SetEnabled(value > 0.5); break;
    case PHY_ROTATION: object->SetRotation(v); break;
    case PHY_ANGULAR_DAMPING: body->SetAngularDamping(v); break;
    case PHY_ANGULAR_VELOCITY: object->SetAngularVelocity(v); break;
    case PHY_BULLET: body->SetBullet(value > 0.5); break;
    case PHY_FIXED_ROTATION: body->SetFixedRotation(value > 0.5); break;
    case PHY_LINEAR_DAMPING: body->SetLinearDamping(v); break;
    // Only the new coordinate is scaled; the other comes straight from the body and is already in
    // Box2D units, so scaling it too would move the body.
    case PHY_POSITION_X: object->SetPosition(v * s, body->GetPosition().y); break;
    case PHY_POSITION_Y: object->SetPosition(body->GetPosition().x, v * s); break;
    case PHY_LINEAR_VELOCITY_X: object->SetLinearVelocity(v * s, velocity.y); break;
    case PHY_LINEAR_VELOCITY_Y: object->SetLinearVelocity(velocity.x, v * s); break;
    case PHY_SPEED_X: object->SetLinearVelocity(speed(), velocity.y); break;
    case PHY_SPEED_Y: object->SetLinearVelocity(velocity.x, speed()); break;
    default: break;
    }
}

}  // namespace

// Fills the global service table through which the lower libraries reach physics without linking
// to it by name. It must run before they call through these entries; running it again stores the
// same pointers.
void Physics_InstallHooks()
{
    PhysicsServices& p = g_PhysicsServices;
    p.createBody = Physics_CreateInstanceBody;
    p.destroyObject = DestroyObject;
    p.destroyBody = DestroyBody;
    p.createWorld = CreateWorld;
    p.copyWorld = CopyWorld;
    p.destroyWorld = DestroyWorld;
    p.readVariable = ReadVariable;
    p.writeVariable = WriteVariable;
}
