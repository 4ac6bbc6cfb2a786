#include "sprite/Sprites.h"

// not built yet: particles and effects. None is ever made, so there is nothing to update, draw,
// register or free.
void Particles_FindShapeImages() {}
void Particle_CreateTextures() {}
void Effect_Reset() {}
void ParticleSystem_UpdateAll() {}
double ParticleSystem_MaxDepth() { return -1e9; }
double ParticleSystem_NextDepth(double) { return -1e9; }
void ParticleSystem_DrawAtDepth(double) {}
void ParticleSystem_AutoDraw(int32_t) {}
void Particle_RegisterBuiltins() {}
void Effect_Shutdown() {}
