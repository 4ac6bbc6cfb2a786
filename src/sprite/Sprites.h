// Sprites, backgrounds and tile sets, fonts and text, particles and skeletons, as the start-up,
// the frame step and room drawing use them.
#pragma once

#include <cstdint>

#include "sprite/Background.h"
#include "sprite/Font.h"
#include "sprite/Sprite.h"

// Empty the tables before the chunk walk (Sprite_FreeAll, Background_FreeAll).
void Sprite_Init();
void Background_Init();
// The chunk readers ("SPRT", "BGND", "FONT") and the texture set-up after graphics start-up are
// declared with their tables.

// The sprite, text and texture-query built-ins of the graphics group that need the sprite
// library (the graphics layer registers the texture queries of its own).
void Sprite_RegisterBuiltins();

// Looks the particle shapes up among the embedded images (after "EMBI").
void Particles_FindShapeImages();
// Particle textures ("Part Create Textures").
void Particle_CreateTextures();
// Game start: every particle type and system destroyed, the built-in effects' private
// systems with them.
void Effect_Reset();
// Updates every particle system once per step.
void ParticleSystem_UpdateAll();

// Spine errors met while sprites loaded: their number and the last text (null when none).
int Spine_ErrorCount();
const char* Spine_LastError();

// Particle systems drawn at a depth: the largest depth (-1e9 when none), the next lower one
// (-1e9 when none), drawing those within 0.01 of a depth, drawing one system.
double ParticleSystem_MaxDepth();
double ParticleSystem_NextDepth(double depth);
void ParticleSystem_DrawAtDepth(double depth);
void ParticleSystem_AutoDraw(int32_t system);

// The particle built-ins.
void Particle_RegisterBuiltins();

// Shut-down: effects and particle systems (sprites, backgrounds and fonts with their tables).
void Effect_Shutdown();
