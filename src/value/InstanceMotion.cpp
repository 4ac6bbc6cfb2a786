/*
 * Keeps an instance's two forms of motion in step, direction with speed and hspeed with vspeed.
 * Friction, gravity and added motion change one pair, then call the routine that derives the
 * other, which also flags the bounding box and reports the move. Angles turn counter-clockwise
 * while y grows downward, hence the negated sines. The physics body is also remade here.
 */
#include <cmath>

#include "value/PhysicsServices.h"
#include "value/RoomServices.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"

namespace {
// Degrees to radians as the motion routines do it.
constexpr double kPi = 3.1415927;

// A result within 0.0001 of an integer becomes that integer (halves to even).
double Snap(double v)
{
    const double r = std::nearbyint(v);
    return std::fabs(v - r) < 0.0001 ? r : v;
}
}  // namespace

void CInstance::ComputeSpeedDirection()
{
    const double h = hspeed;
    const double v = vspeed;
    double dir = 0.0;
    if (h == 0.0) {
        dir = v > 0.0 ? 270.0 : v < 0.0 ? 90.0 : 0.0;
    } else {
        const double a = std::atan2(v, h) * 180.0 / kPi;
        // With y downward atan2 turns the other way, so the angle is mirrored: h 3, v 3 gives 45,
        // which becomes 315.
        dir = a <= 0.0 ? -a : 360.0 - a;
    }
    // Snapping comes before fmod so that 359.99995 becomes 360 and then 0.
    direction = static_cast<float>(std::fmod(Snap(dir), 360.0));
    // The root is never negative, so a backward speed comes out forward: hspeed -2, vspeed 0 gives
    // speed 2, direction 180.
    speed = static_cast<float>(Snap(std::sqrt(h * h + v * v)));
    m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
    Collision_MarkMoved(this);
}

void CInstance::ComputeHVSpeed()
{
    const double a = static_cast<double>(direction) * kPi / 180.0;
    hspeed = static_cast<float>(Snap(std::cos(a) * speed));
    vspeed = static_cast<float>(Snap(-std::sin(a) * speed));
    m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
    Collision_MarkMoved(this);
}

void CInstance::CreatePhysicsBody(CPhysicsWorld* world) { Physics_CreateBody(this, world); }

void CInstance::RebuildPhysicsBody(CRoom* room)
{
    CPhysicsWorld* world = Room_GetPhysicsWorld(room);
    if (m_pPhysicsObject != nullptr) {
        if (world != nullptr)
            Physics_DestroyBody(world, m_pPhysicsObject);
        else
            Physics_DestroyObject(m_pPhysicsObject);
        m_pPhysicsObject = nullptr;
    }
    // Without a world the instance is left with no body.
    if (world != nullptr && Object_UsesPhysics(m_pObject)) CreatePhysicsBody(world);
}

void CInstance::ApplyFrictionAndGravity()
{
    if (friction != 0.0f && speed != 0.0f) {
        const float s = speed;
        const float n = s > 0.0f ? s - friction : s + friction;
        // A changed sign means friction overshot: speed 1 with friction 3 gives -2, stored as 0.
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
            speed = 0.0f;
            ComputeHVSpeed();
        } else if (n != s) {
            speed = n;
            ComputeHVSpeed();
        }
    }
    if (gravity != 0.0f) {
        const double a = static_cast<double>(gravity_direction) * kPi / 180.0;
        hspeed = static_cast<float>(hspeed + std::cos(a) * gravity);
        vspeed = static_cast<float>(vspeed - std::sin(a) * gravity);
        ComputeSpeedDirection();
    }
}

void CInstance::AddMotion(float dir, float len)
{
    const double a = static_cast<double>(dir) * kPi / 180.0;
    hspeed = static_cast<float>(hspeed + std::cos(a) * len);
    vspeed = static_cast<float>(vspeed - std::sin(a) * len);
    ComputeSpeedDirection();
}
