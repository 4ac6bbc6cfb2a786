// The particle tables at game start and shut-down, and the pictures of the 14 shapes: the game's
// named page entries when its "EMBI" chunk has them, else textures of the program's own images.
#include "gfx/TextureTable.h"
#include "platform/EmbeddedImage.h"
#include "render/RenderBackend.h"
#include "sprite/ParticleInternal.h"
#include "sprite/Particles.h"
#include "sprite/Sprites.h"

namespace {

constexpr const char* kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow",
};

// The program's own soft disc, which room drawing uses.
constexpr int kRoomImage = 16;
TextureD3D* g_roomTexture = nullptr;

void FreeTexture(TextureD3D*& texture)
{
    if (texture != nullptr) GR_D3D_FreeTexture(texture);
    texture = nullptr;
}

}  // namespace

void Particles_Init()
{
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
}

void Particles_FindShapeImages()
{
    for (int32_t n = 0; n < kParticleShapeCount; ++n) Particle_SetShapeEntry(n, Embi_Find(kShapeNames[n], true));
}

void Particles_CreateShapeTextures()
{
    for (int32_t n = 0; n < kParticleShapeCount; ++n) {
        // A texture made twice (a second start-up in the same process) replaces the first.
        TextureD3D* old = Particle_ShapeTexture(n);
        FreeTexture(old);
        Particle_SetShapeTexture(n, static_cast<TextureD3D*>(EmbeddedImage_CreateTexture(n + 1)));
    }
    FreeTexture(g_roomTexture);
    g_roomTexture = static_cast<TextureD3D*>(EmbeddedImage_CreateTexture(kRoomImage));
}

void Particles_Shutdown()
{
    Particles_Init();
    for (int32_t n = 0; n < kParticleShapeCount; ++n) {
        TextureD3D* texture = Particle_ShapeTexture(n);
        FreeTexture(texture);
        Particle_SetShapeTexture(n, nullptr);
        Particle_SetShapeEntry(n, nullptr);
    }
    FreeTexture(g_roomTexture);
}

void* Particles_RoomTexture() { return g_roomTexture; }

// The start-up and shut-down steps of the game call the particles by these names.
void Particle_CreateTextures() { Particles_CreateShapeTextures(); }
void Effect_Reset() { Particles_Init(); }
void Effect_Shutdown() { Particles_Shutdown(); }
