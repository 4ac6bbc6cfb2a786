// Sprites, backgrounds and tile sets, fonts, particles and skeletons, as the start-up, the
// frame step and room drawing use them.
#pragma once

#include <cstdint>

class CSprite;
class CBackground;

// Empty the tables before the chunk walk.
void Sprite_Init();
void Background_Init();
void Font_Init();
// Chunk readers ("SPRT", "BGND", "FONT"); false for a chunk that cannot be read.
bool Sprite_Load(const uint8_t* body, int64_t size, const uint8_t* image);
bool Background_Load(const uint8_t* body, int64_t size, const uint8_t* image);
bool Font_Load(const uint8_t* body, int64_t size, const uint8_t* image);
// Looks the particle shapes up among the embedded images (after "EMBI").
void Particles_FindShapeImages();
// Make the textures after the graphics start-up.
void Sprite_InitTextures();
void Background_InitTextures();
// Particle textures ("Part Create Textures").
void Particle_CreateTextures();
// Clears the built-in effects' private particle systems.
void Effect_Reset();
// Updates every particle system once per step.
void ParticleSystem_UpdateAll();

// Spine errors met while sprites loaded: their number and the last text (null when none).
int Spine_ErrorCount();
const char* Spine_LastError();

// Lookups; null or false for an index that names nothing.
bool Sprite_Exists(int32_t index);
CSprite* Sprite_Data(int32_t index);
bool Background_Exists(int32_t index);
CBackground* Background_Data(int32_t index);

// Particle systems drawn at a depth: the largest depth (-1e9 when none), the next lower one
// (-1e9 when none), drawing those within 0.01 of a depth, drawing one system.
double ParticleSystem_MaxDepth();
double ParticleSystem_NextDepth(double depth);
void ParticleSystem_DrawAtDepth(double depth);
void ParticleSystem_AutoDraw(int32_t system);

// The particle built-ins.
void Particle_RegisterBuiltins();

// Shut-down: effects and particle systems, sprites, backgrounds, fonts and text.
void Effect_Shutdown();
void Sprite_Shutdown();
void Background_Shutdown();
void Font_Shutdown();
