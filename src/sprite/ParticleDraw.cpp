// Drawing a particle system: sprite particles through the sprite's draw, shapes through the
// game's named page entry or, most often, their own texture, whose quads are written straight
// into the vertex batch (six vertices each, no draw call per particle).
#include <cmath>

#include "gfx/Primitives.h"
#include "gfx/RenderState.h"
#include "gfx/TextureDraw.h"
#include "platform/Colour.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "sprite/ParticleInternal.h"
#include "sprite/Particles.h"
#include "sprite/Sprite.h"

namespace {

// Walks the particles of a system in the order its oldToNew flag picks and draws them one by one.
// ParticleSystem_Draw owns the loop and the blend mode; DrawParticle works out angle, size and
// frame and can end the loop early. A valid sprite wins over the shape, and a shape's page entry
// wins over its texture, which DrawShapeQuad turns into vertices. The two shape tables are filled
// through the setters below, and a shape with neither draws nothing.
constexpr float kDegreesToRadians = 0.017453292f;

TPageEntry* g_shapeEntries[kParticleShapeCount] = {};
TextureD3D* g_shapeTextures[kParticleShapeCount] = {};

// A 64 x 64 quad of the shape's texture round the position truncated to whole pixels, scaled
// and rotated (degrees), every corner in the colour word.
void DrawShapeQuad(TextureD3D* texture, float x, float y, float xscale, float yscale, float angle, uint32_t colour)
{
    // Without room in the batch the quad is dropped.
    auto* v = static_cast<VertexTextured*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, sizeof(VertexTextured), 6));
    if (v == nullptr) return;
    const float cx = static_cast<float>(Numeric_TruncToInt32(x)), cy = static_cast<float>(Numeric_TruncToInt32(y));
    const float left = -32.0f * xscale, right = 32.0f * xscale, top = -32.0f * yscale, bottom = 32.0f * yscale;
    float x1, y1, x2, y2, x3, y3, x4, y4;  // left-top, right-top, right-bottom, left-bottom
    // An almost unturned quad skips the sine and cosine, so its edges stay exactly level and
    // upright.
    if (std::fabs(angle) < 0.0001f) {
        x1 = x4 = cx + left;
        x2 = x3 = cx + right;
        y1 = y2 = cy + top;
        y3 = y4 = cy + bottom;
    } else {
        const float r = angle * kDegreesToRadians;
        const float c = std::cos(r), s = std::sin(r);
        // With y growing downwards, positive angles turn anticlockwise on screen. At 90 degrees
        // and scale 1 the right-top corner (32, -32) lands at (-32, -32).
        x1 = cx + left * c + top * s;
        y1 = cy - left * s + top * c;
        x2 = cx + right * c + top * s;
        y2 = cy - right * s + top * c;
        x3 = cx + right * c + bottom * s;
        y3 = cy - right * s + bottom * c;
        x4 = cx + left * c + bottom * s;
        y4 = cy - left * s + bottom * c;
    }
    const float z = GR_3D_GetDepth();
    v[0] = {0.0f, 0.0f, colour, x1, y1, z};
    v[1] = {1.0f, 0.0f, colour, x2, y2, z};
    v[2] = {1.0f, 1.0f, colour, x3, y3, z};
    // The second triangle starts where the first ended and closes at v[0], so both share the
    // diagonal.
    v[3] = v[2];
    v[4] = {0.0f, 1.0f, colour, x4, y4, z};
    v[5] = v[0];
}

// Draws one particle; false when the drawing of the system ends here.
bool DrawParticle(const CParticleSystem& s, const CParticle& p, bool* additive)
{
    // A dead particle ends the whole pass, while a missing type below skips just this one.
    if (p.life <= 0) return false;
    const CParticleType* t = ParticleType_Get(p.type);
    if (t == nullptr) return true;
    CSprite* sprite = Sprite_Data(t->sprite);
    if (sprite != nullptr) {
        if (sprite->frameCount <= 0) return false;
    } else if (t->shape < 0 || t->shape >= kParticleShapeCount) {
        return false;
    }
    float angle = p.orientation;
    if (t->orientationRelative) angle += p.direction;
    // The wiggle is worked out from age and phase for this draw only; the stored orientation stays
    // as it was.
    if (t->orientationWiggle != 0.0f) angle += t->orientationWiggle * Particle_Wiggle(p.age, p.wigglePhase, 2, 16, 4.0f);
    float size = p.size;
    if (t->sizeWiggle != 0.0f) size += t->sizeWiggle * Particle_Wiggle(p.age, p.wigglePhase, 1, 16, 4.0f);
    const float xscale = t->xScale * size, yscale = t->yScale * size;
    // The mode is set only on a change, so a run of additive particles sets it once.
    if (t->additive != *additive) {
        Graphics_SetBlendMode(t->additive ? 1 : 0);
        *additive = t->additive;
    }
    const float x = p.x + s.x, y = p.y + s.y;
    const uint32_t colour = static_cast<uint32_t>(p.colour);
    if (sprite != nullptr) {
        int64_t frame = p.startFrame;
        // Stretching spreads the frames over the life: age 15 of 60 with 8 frames gives 15 * 8 /
        // 60 = 2. The product is 64-bit so it cannot overflow, and the life test at the top rules
        // out a division by zero.
        if (t->animate) frame += t->stretch ? static_cast<int64_t>(p.age) * sprite->frameCount / p.life : p.age;
        sprite->Draw(static_cast<float>(frame), x, y, xscale, yscale, angle, colour, p.alpha);
    } else if (TPageEntry* entry = g_shapeEntries[t->shape]) {
        // GR_TPE_Draw takes radians, while the sprite and quad paths take degrees.
        GR_TPE_Draw(entry, 32.0f, 32.0f, x, y, xscale, yscale, angle * kDegreesToRadians, colour, p.alpha);
    } else if (TextureD3D* texture = g_shapeTextures[t->shape]) {
        DrawShapeQuad(texture, x, y, xscale, yscale, angle, Colour_WithAlpha(colour, Colour_AlphaByteTruncated(p.alpha)));
    }
    return true;
}

}  // namespace

TPageEntry* Particle_ShapeEntry(int32_t shape) { return shape >= 0 && shape < kParticleShapeCount ? g_shapeEntries[shape] : nullptr; }
TextureD3D* Particle_ShapeTexture(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapeCount ? g_shapeTextures[shape] : nullptr;
}
void Particle_SetShapeEntry(int32_t shape, TPageEntry* entry)
{
    if (shape >= 0 && shape < kParticleShapeCount) g_shapeEntries[shape] = entry;
}
void Particle_SetShapeTexture(int32_t shape, TextureD3D* texture)
{
    if (shape >= 0 && shape < kParticleShapeCount) g_shapeTextures[shape] = texture;
}

void ParticleSystem_Draw(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    bool additive = false;
    if (s->oldToNew) {
        for (int32_t i = 0; i < s->count; ++i)
            if (!DrawParticle(*s, s->particles[i], &additive)) break;
    } else {
        for (int32_t i = s->count - 1; i >= 0; --i)
            if (!DrawParticle(*s, s->particles[i], &additive)) break;
    }
    // Leaves normal blending for whatever is drawn next, also when the loop ended early on an
    // additive particle.
    Graphics_SetBlendMode(0);
}
