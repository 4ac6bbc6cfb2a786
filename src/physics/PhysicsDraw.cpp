// What a game sees of its physics: the world through Box2D's debug drawing, one instance's
// fixtures and joints, and the physics particles drawn with a sprite frame.
#include <cmath>

#include "gfx/Graphics.h"
#include "gfx/Primitives.h"
#include "gfx/TextureTable.h"
#include "physics/PhysicsDraw.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "platform/Colour.h"
#include "render/RenderBackend.h"
#include "render/TextureD3D.h"
#include "sprite/Sprite.h"

namespace {

// A colour component 0..1 as a byte; 1.0 is full (a plain x 256 would wrap it to 0).
int ColourByte(float c)
{
    // The negated test also catches NaN, whose cast to int would be undefined. So 0.5 gives 128,
    // while 0.999 scales to about 255.7 and is held at 255.
    const float v = c * 256.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<int>(v);
}

void SetColour(const b2Color& c) { GR_Draw_SetColour(Colour_MakeRGB(ColourByte(c.r), ColourByte(c.g), ColourByte(c.b))); }

// Receives Box2D's drawing callbacks, whose coordinates are in metres, and divides by the world's
// scale to get pixels: with a scale of 0.1, a vertex at 3.2 is drawn at 32.
class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_world(world) {}

    void DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) override
    {
        SetColour(colour);
        const float s = m_world->m_scale;
        for (int32 i = 0; i < count; ++i) {
            const b2Vec2& a = v[i];
            const b2Vec2& b = v[(i + 1) % count];
            GR_Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
        }
    }
    void DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) override
    {
        SetColour(colour);
        const float s = m_world->m_scale;
        // A fan round vertex 0, which fills the shape only because Box2D's polygons are convex;
        // four vertices give triangles 0-1-2 and 0-2-3.
        for (int32 i = 1; i + 1 < count; ++i)
            GR_Draw_Triangle(v[0].x / s, v[0].y / s, v[i].x / s, v[i].y / s, v[i + 1].x / s, v[i + 1].y / s, 0);
    }
    void DrawCircle(const b2Vec2& c, float r, const b2Color& colour) override
    {
        SetColour(colour);
        const float s = m_world->m_scale;
        GR_Draw_Ellipse((c.x - r) / s, (c.y - r) / s, (c.x + r) / s, (c.y + r) / s, 1);
    }
    void DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour) override
    {
        SetColour(colour);
        const float s = m_world->m_scale;
        GR_Draw_Ellipse((c.x - r) / s, (c.y - r) / s, (c.x + r) / s, (c.y + r) / s, 0);
    }
    void DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& colour) override
    {
        SetColour(colour);
        const float s = m_world->m_scale;
        GR_Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
    }
    void DrawTransform(const b2Transform& xf) override
    {
        const float s = m_world->m_scale;
        const b2Vec2 p = xf.p;
        const float c = xf.q.c, sn = xf.q.s;
        GR_Draw_SetColour(0x0000FF);
        GR_Draw_Line(p.x / s, p.y / s, (p.x + 0.4f * c) / s, (p.y + 0.4f * sn) / s);
        GR_Draw_SetColour(0xFF0000);
        GR_Draw_Line(p.x / s, p.y / s, (p.x - 0.4f * sn) / s, (p.y + 0.4f * c) / s);
    }
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override
    {
        SetColour(colour);
        const float s = m_world->m_scale;
        // The size is already in pixels, unlike the position, so it is not divided by the scale.
        GR_Draw_Ellipse(p.x / s - size * 0.5f, p.y / s - size * 0.5f, p.x / s + size * 0.5f, p.y / s + size * 0.5f, 0);
    }

private:
    // Borrowed, so the world has to outlive the renderer; its scale is read anew in each callback.
    CPhysicsWorld* m_world;
};

}  // namespace

b2Draw* PhysicsDebugRender_Create(CPhysicsWorld* world) { return new CPhysicsDebugRender(world); }

void CPhysicsWorld::DrawDebug(uint32_t flags)
{
    // The caller's bits are not Box2D's and have to be mapped one by one: here 4 asks for centres
    // of mass and 8 for bounding boxes, while the library's own 4 means bounding boxes. Bits
    // without a line here, such as 16, are ignored.
    uint32 library = 0;
    if ((flags & 1) != 0) library |= b2Draw::e_shapeBit;
    if ((flags & 2) != 0) library |= b2Draw::e_jointBit;
    if ((flags & 4) != 0) library |= b2Draw::e_centerOfMassBit;
    if ((flags & 8) != 0) library |= b2Draw::e_aabbBit;
    if ((flags & 64) != 0) library |= b2Draw::e_pairBit;
    // The flags hold for this one call and are cleared after it; with none set, the walk through
    // the world is skipped.
    m_debugRender->SetFlags(library);
    if (library != 0) m_world->DebugDraw();
    m_debugRender->SetFlags(0);
}

void PhysicsDraw_Instance(const CPhysicsObject* object)
{
    const b2Body* body = object->m_body;
    const float s = object->m_world->m_scale;
    const b2Transform& xf = body->GetTransform();
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius;
            const b2Vec2 p = body->GetPosition();
            GR_Draw_Ellipse((p.x - r) / s, (p.y - r) / s, (p.x + r) / s, (p.y + r) / s, 1);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* poly = static_cast<const b2PolygonShape*>(shape);
            // Vertices are stored relative to the body, so its transform has to place them in the
            // world before the division turns metres into pixels.
            for (int32 i = 0; i < poly->m_count; ++i) {
                const b2Vec2 a = b2Mul(xf, poly->m_vertices[i]);
                const b2Vec2 b = b2Mul(xf, poly->m_vertices[(i + 1) % poly->m_count]);
                GR_Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
            }
        }
    }
    // The list holds a joint whichever end this body is, so anchor A is not always on this body.
    for (const b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = edge->next) {
        b2Joint* j = edge->joint;
        const b2Vec2 a = j->GetAnchorA(), b = j->GetAnchorB();
        switch (j->GetType()) {
        case e_revoluteJoint:
            // A cross four pixels wide: the 2.0 is added after the division, so its size does not
            // follow the scale. One anchor is enough, as a revolute joint holds both together.
            GR_Draw_Line(a.x / s - 2.0f, a.y / s - 2.0f, a.x / s + 2.0f, a.y / s + 2.0f);
            GR_Draw_Line(a.x / s - 2.0f, a.y / s + 2.0f, a.x / s + 2.0f, a.y / s - 2.0f);
            break;
        case e_prismaticJoint:
            GR_Draw_Line(a.x / s, a.y / s, body->GetPosition().x / s, body->GetPosition().y / s);
            break;
        case e_distanceJoint:
            GR_Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
            break;
        case e_pulleyJoint: {
            const auto* p = static_cast<const b2PulleyJoint*>(j);
            const b2Vec2 ga = p->GetGroundAnchorA(), gb = p->GetGroundAnchorB();
            // Draws the rope on this body's side only, then the stretch between the two ground
            // anchors.
            if (j->GetBodyA() == body)
                GR_Draw_Line(a.x / s, a.y / s, ga.x / s, ga.y / s);
            else
                GR_Draw_Line(b.x / s, b.y / s, gb.x / s, gb.y / s);
            GR_Draw_Line(ga.x / s, ga.y / s, gb.x / s, gb.y / s);
            break;
        }
        default:
            break;
        }
    }
}

// Goes over the particles twice: first to count the matches, then to write six vertices for each.
// Corner offsets, texture coordinates and depth are worked out once in between, so only the centre
// and, in the plain draw, the colour vary by particle. A missing sprite, frame or texture draws
// nothing.
void PhysicsDraw_Particles(const CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage,
                           const PhysicsParticleDrawTransform* ext)
{
    CSprite* data = Sprite_Data(sprite);
    if (data == nullptr || data->frameCount <= 0) return;
    // A remainder keeps the sign of its left operand, so with four frames -1 stays -1 and the next
    // line makes it 3.
    int32_t frame = subimage % data->frameCount;
    if (frame < 0) frame += data->frameCount;
    TPageEntry* entry = data->FrameEntry(frame);
    if (entry == nullptr || !GR_Texture_Exists(entry->texture)) return;
    TextureD3D* texture = GR_Texture_GetGRTexture(entry->texture);
    if (texture == nullptr) return;
    // A zero crop would leave a quad without area. The 1 is written into the entry itself, so it
    // outlasts this call.
    if (entry->cropWidth == 0) entry->cropWidth = 1;
    if (entry->cropHeight == 0) entry->cropHeight = 1;

    const PhysicsParticleSystem& ps = world->m_particles;
    int32_t drawn = 0;
    // The filling loop repeats this test and has no bound of its own on i, so the two conditions
    // must stay identical or it can run past m_count. Flags of 0 are checked apart because 0
    // shares no bit with a mask.
    for (int32_t i = 0; i < ps.m_count; ++i)
        if ((ps.m_flags[i] == 0 || (ps.m_flags[i] & typeMask) != 0) && (category == 0 || ps.m_categories[i] == category)) ++drawn;
    if (drawn == 0) return;

    const float s = world->m_scale;
    const float tw = static_cast<float>(entry->cropWidth), th = static_cast<float>(entry->cropHeight);
    const float ox = static_cast<float>(data->xOrigin), oy = static_cast<float>(data->yOrigin);
    float left = static_cast<float>(entry->xOffset) - ox, top = static_cast<float>(entry->yOffset) - oy;
    float right = left + tw, bottom = top + th;
    float cosA = 1.0f, sinA = 0.0f;
    bool rotated = false;
    uint32_t single = 0;
    if (ext != nullptr) {
        // Offsets from the particle's position, with the sprite's origin at zero: xOffset 2,
        // origin 10, crop width 16 and scale 2 give left -16 and right 16. A negative scale swaps
        // the sides and mirrors the image.
        left = (static_cast<float>(entry->xOffset) - ox) * ext->xscale;
        right = left + tw * ext->xscale;
        top = (static_cast<float>(entry->yOffset) - oy) * ext->yscale;
        bottom = top + th * ext->yscale;
        const float a = ext->angle * kPhysicsPi / 180.0f;
        if (std::fabs(a) >= 0.001f) {
            rotated = true;
            cosA = std::cos(a);
            sinA = std::sin(a);
        }
        single = Colour_AlphaByteTruncated(ext->alpha) << 24 | (ext->colour & 0xFFFFFFu);
    }
    const float invW = texture->width > 0 ? 1.0f / static_cast<float>(texture->width) : 0.0f;
    const float invH = texture->height > 0 ? 1.0f / static_cast<float>(texture->height) : 0.0f;
    // Page pixels become 0..1: x 64 and width 32 on a texture 256 wide give 0.25 and 0.375.
    const float u0 = static_cast<float>(entry->x) * invW, v0 = static_cast<float>(entry->y) * invH;
    const float u1 = static_cast<float>(entry->x + entry->width) * invW, v1 = static_cast<float>(entry->y + entry->height) * invH;
    const float z = GR_3D_GetDepth();
    // The largest multiple of six within 16384 is 16380, so no quad is split between allocations;
    // 3000 particles take 16380 vertices, then 1620.
    constexpr int32_t kPiece = (16384 / 6) * 6;

    int32_t remaining = drawn * 6;
    int32_t i = 0;
    while (remaining > 0) {
        const int32_t count = remaining < kPiece ? remaining : kPiece;
        auto* v = static_cast<VertexTextured*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, sizeof(VertexTextured), count));
        if (v == nullptr) return;
        // Only a match advances quad, while i moves on every turn and carries over to the next
        // piece, which so starts after the last particle written.
        for (int32_t quad = 0; quad < count / 6; ++i) {
            if (!((ps.m_flags[i] == 0 || (ps.m_flags[i] & typeMask) != 0) && (category == 0 || ps.m_categories[i] == category)))
                continue;
            const float cx = ps.m_positions[i].x / s, cy = ps.m_positions[i].y / s;
            const uint32_t colour = ext != nullptr ? single : ps.m_colours[i];
            auto place = [&](float dx, float dy, float* x, float* y) {
                // A positive angle turns +x towards smaller y: at 90 degrees the offset (1, 0)
                // becomes (0, -1).
                if (rotated) {
                    *x = cx + dx * cosA + dy * sinA;
                    *y = cy - dx * sinA + dy * cosA;
                } else {
                    *x = cx + dx;
                    *y = cy + dy;
                }
            };
            float x1, y1, x2, y2, x3, y3, x4, y4;
            place(left, top, &x1, &y1);
            place(right, top, &x2, &y2);
            place(right, bottom, &x3, &y3);
            place(left, bottom, &x4, &y4);
            VertexTextured* q = v + quad * 6;
            q[0] = VertexTextured{u0, v0, colour, x1, y1, z};
            q[1] = VertexTextured{u1, v0, colour, x2, y2, z};
            q[2] = VertexTextured{u1, v1, colour, x3, y3, z};
            q[3] = VertexTextured{u1, v1, colour, x3, y3, z};
            q[4] = VertexTextured{u0, v1, colour, x4, y4, z};
            q[5] = VertexTextured{u0, v0, colour, x1, y1, z};
            ++quad;
        }
        remaining -= count;
    }
}
