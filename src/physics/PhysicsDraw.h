// Drawing an instance's body and the physics particles.
#pragma once

#include <cstdint>

class CPhysicsObject;
class CPhysicsWorld;

// The body's circle and polygon fixtures and its joints, in the current draw colour.
void PhysicsDraw_Instance(const CPhysicsObject* object);

// The extended particle draw's scale, angle (degrees), colour and alpha.
struct PhysicsParticleDrawTransform {
    float xscale;
    float yscale;
    float angle;
    uint32_t colour;
    float alpha;
};
// Every particle whose flags are 0 or share a bit with the mask, of the category (0 any), as
// one quad of the sprite frame; ext null for the plain draw.
void PhysicsDraw_Particles(const CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage,
                           const PhysicsParticleDrawTransform* ext);
