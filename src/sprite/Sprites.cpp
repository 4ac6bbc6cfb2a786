#include "sprite/Sprites.h"

// not built yet: sprites, backgrounds, fonts, particles and skeletons. None is ever loaded
// or made, so every lookup names nothing, no Spine error can occur, and there is nothing to
// draw, register or free.
void Sprite_Init() {}
void Background_Init() {}
void Font_Init() {}
bool Sprite_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
bool Background_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
bool Font_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
void Particles_FindShapeImages() {}
void Sprite_InitTextures() {}
void Background_InitTextures() {}
void Particle_CreateTextures() {}
void Effect_Reset() {}
void ParticleSystem_UpdateAll() {}
int Spine_ErrorCount() { return 0; }
const char* Spine_LastError() { return nullptr; }
bool Sprite_Exists(int32_t) { return false; }
CSprite* Sprite_Data(int32_t) { return nullptr; }
bool Background_Exists(int32_t) { return false; }
CBackground* Background_Data(int32_t) { return nullptr; }
double ParticleSystem_MaxDepth() { return -1e9; }
double ParticleSystem_NextDepth(double) { return -1e9; }
void ParticleSystem_DrawAtDepth(double) {}
void ParticleSystem_AutoDraw(int32_t) {}
void Particle_RegisterBuiltins() {}
void Effect_Shutdown() {}
void Sprite_Shutdown() {}
void Background_Shutdown() {}
void Font_Shutdown() {}
