// Glyphs on screen: page-texture fonts write six vertices per glyph straight into the batch,
// with no state change between glyphs; sprite fonts draw their frames; the colour variants blend
// the corner colours along the line.
#include <cmath>

#include "gfx/Primitives.h"
#include "gfx/TextureDraw.h"
#include "gfx/TextureTable.h"
#include "platform/Colour.h"
#include "render/RenderBackend.h"
#include "sprite/Font.h"
#include "sprite/Sprite.h"

namespace {

// Walks a pen along a line of code points and puts a quad or a sprite frame at each stop. The four
// draw methods share one loop: FindGlyph gives the record, the glyph is placed by its offset, and
// the pen moves by its shift; a code with no glyph is skipped and takes no room. Draw and
// DrawTransformed get their texture from QuadTexture and send corners and UVOf coordinates to
// WriteQuad. The colour variants take four colours per glyph from BlendedCorners and use the
// general texture calls. For sprite fonts the glyph's width field is the frame number.
constexpr float kDegreesToRadiansFine = 0.017453292f;
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
// In degrees. Only angles this close to 0 take the straight path of DrawTransformed; 360 goes
// through the rotated one.
constexpr float kUnrotated = 0.001f;

// The texture rectangle of a glyph with its one-texel border, widened by the inset.
struct GlyphUV {
    float left, right, top, bottom;
};

// With px 100, glyph x 10, width 8 and d 0, the rectangle runs from texel 109 to 119: ten texels,
// the glyph plus one on either side. The position code adds the same two to the glyph's size, so
// quad and texture rectangle must change together.
GlyphUV UVOf(const FontGlyph& g, float px, float py, float d, float iw, float ih)
{
    const float gx = g.x, gy = g.y, gw = g.width, gh = g.height;
    return {(px + gx - 1.0f - d) * iw, (px + gx - 1.0f + gw + 2.0f + d) * iw, (py + gy - 1.0f - d) * ih,
            (py + gy - 1.0f + gh + 2.0f + d) * ih};
}

// Corners TL, TR, BR, BL as two triangles: TL TR BR, BR BL TL.
bool WriteQuad(TextureD3D* texture, const float* qx, const float* qy, const GlyphUV& uv, const uint32_t* colours)
{
    // The six vertices of 24 bytes are requested per glyph. On null nothing is written, and the
    // callers give up the rest of the line.
    auto* v = static_cast<VertexTextured*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, 24, 6));
    if (v == nullptr) return false;
    const float z = GR_3D_GetDepth();
    v[0] = {uv.left, uv.top, colours[0], qx[0], qy[0], z};
    v[1] = {uv.right, uv.top, colours[1], qx[1], qy[1], z};
    v[2] = {uv.right, uv.bottom, colours[2], qx[2], qy[2], z};
    v[3] = v[2];
    v[4] = {uv.left, uv.bottom, colours[3], qx[3], qy[3], z};
    v[5] = v[0];
    return true;
}

void CornerWords(uint32_t colour, float alpha, uint32_t* out)
{
    const uint32_t* corners = Colour_Corners(colour, alpha);
    for (int i = 0; i < 4; ++i) out[i] = corners[i];
}

// Corner colours of a glyph from p to p + advance along a line of width L.
void BlendedCorners(float p, float advance, float lineWidth, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    uint32_t* out)
{
    // A line of width 0 gives fraction 0, so its glyphs take c1 on top and c4 below instead of
    // dividing by zero. With p 30, advance 10 and width 100 the left corners are blended at 0.3
    // and the right ones at 0.4, which is where the next glyph starts.
    const float f0 = lineWidth != 0.0f ? p / lineWidth : 0.0f;
    const float f1 = lineWidth != 0.0f ? (p + advance) / lineWidth : 0.0f;
    out[0] = Colour_Merge(c1, c2, f0);
    out[1] = Colour_Merge(c1, c2, f1);
    // The bottom edge blends from c4 to c3, because the corners go round clockwise from the top
    // left; the output keeps that order for WriteQuad.
    out[2] = Colour_Merge(c4, c3, f1);
    out[3] = Colour_Merge(c4, c3, f0);
}

}  // namespace

// The outputs are set only on success. For a font with its own texture the page position and the
// inset of the texture coordinates are 0, even if texelInset is not.
bool CFontQV::QuadTexture(TextureD3D** texture, float* iw, float* ih, float* px, float* py, float* d) const
{
    const TextureEntry* t = GR_Texture_GetEntry(pageEntry != nullptr ? pageEntry->texture : ownTexture);
    if (t == nullptr || t->texture == nullptr) return false;
    *texture = t->texture;
    *iw = t->invWidth;
    *ih = t->invHeight;
    *px = pageEntry != nullptr ? static_cast<float>(pageEntry->x) : 0.0f;
    *py = pageEntry != nullptr ? static_cast<float>(pageEntry->y) : 0.0f;
    *d = pageEntry != nullptr ? texelInset : 0.0f;
    return true;
}

void CFontQV::Draw(float x, float y, const int32_t* line, uint32_t colour, float alpha)
{
    const float s = xScale, t = yScale;
    // Lifts the line by the scaled ascender offset once, before the loop, so the glyphs share one
    // top.
    y -= static_cast<float>(ascenderOffset) * t;
    if (spriteIndex >= 0) {
        CSprite* sprite = Sprite_Data(spriteIndex);
        if (sprite == nullptr) return;
        for (; *line != 0; ++line) {
            const FontGlyph* g = FindGlyph(static_cast<uint32_t>(*line));
            if (g == nullptr) continue;
            // A space draws no frame but still moves the pen below.
            if (g->code != 32) sprite->Draw(g->width, x + g->offset * s, y, s, t, 0.0f, colour, alpha);
            x += g->shift * s;
        }
        return;
    }
    TextureD3D* texture;
    float iw, ih, px, py, dt;
    if (!QuadTexture(&texture, &iw, &ih, &px, &py, &dt)) return;
    // The inset widens the quad on screen, while dt, from QuadTexture, widens the texture
    // rectangle; the two differ for a font without a page entry.
    const float d = texelInset;
    uint32_t colours[4];
    CornerWords(colour, alpha, colours);
    for (; *line != 0; ++line) {
        // The lookup has to come before UVOf reads the record, since a glyph not yet in the cache
        // gets its texture position here.
        const FontGlyph* g = FindGlyph(static_cast<uint32_t>(*line));
        if (g == nullptr) continue;
        const float left = g->offset * s + x - 1.0f - d;
        // The step back for the border is one unscaled pixel, but the border's size is scaled.
        // With x 100, offset 1, width 8, scale 2 and no inset, the quad runs from 101 to 121.
        const float right = g->offset * s + x - 1.0f + d + s * static_cast<float>(g->width + 2);
        const float top = y - 1.0f - d;
        const float bottom = y - 1.0f + d + t * static_cast<float>(g->height + 2);
        const float qx[4] = {left, right, right, left}, qy[4] = {top, top, bottom, bottom};
        if (!WriteQuad(texture, qx, qy, UVOf(*g, px, py, dt, iw, ih), colours)) return;
        x += g->shift * s;
    }
}

void CFontQV::DrawColour(float x, float y, const int32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha)
{
    const float s = xScale, t = yScale;
    // Measured before the loop, which moves the line pointer to the terminator.
    const float lineWidth = static_cast<float>(LineWidth(line));
    y -= static_cast<float>(ascenderOffset) * t;
    CSprite* sprite = spriteIndex >= 0 ? Sprite_Data(spriteIndex) : nullptr;
    // Without this return a font whose sprite is gone would fall into the texture branch, because
    // the loop chooses by the sprite pointer.
    if (spriteIndex >= 0 && sprite == nullptr) return;
    float p = 0.0f;
    uint32_t k[4];
    for (; *line != 0; ++line) {
        const FontGlyph* g = FindGlyph(static_cast<uint32_t>(*line));
        if (g == nullptr) continue;
        const float advance = g->shift * s;
        BlendedCorners(p, advance, lineWidth, c1, c2, c3, c4, k);
        if (sprite != nullptr) {
            if (g->code != 32)
                sprite->DrawGeneral(g->width, 0.0f, 0.0f, static_cast<float>(sprite->width),
                                    static_cast<float>(sprite->height), x + g->offset * s, y, s, t, 0.0f, k[0], k[1],
                                    k[2], k[3], alpha);
        } else {
            const float gx = g->x, gy = g->y, gw = g->width, gh = g->height;
            const float at = x + g->offset * s - 1.0f;
            // The rectangle is relative to the page entry, which is passed along, so the page
            // position that UVOf adds is not added here.
            if (pageEntry != nullptr)
                GR_TPE_DrawGeneral(pageEntry, gx - 1.0f, gy - 1.0f, gw + 2.0f, gh + 2.0f, at, y - 1.0f, s, t, 0.0f,
                                   k[0], k[1], k[2], k[3], alpha);
            else
                GR_Texture_DrawGeneral(ownTexture, gx - 1.0f, gy - 1.0f, gw + 2.0f, gh + 2.0f, at, y - 1.0f, s, t,
                                       0.0f, k[0], k[1], k[2], k[3], alpha);
        }
        p += advance;
        x += advance;
    }
}

// The scales passed in replace the font's own xScale and yScale, which this method does not read.
void CFontQV::DrawTransformed(float x, float y, const int32_t* line, float xs, float ys, float angle, uint32_t colour,
                              float alpha)
{
    const float asc = static_cast<float>(ascenderOffset);
    CSprite* sprite = spriteIndex >= 0 ? Sprite_Data(spriteIndex) : nullptr;
    if (spriteIndex >= 0 && sprite == nullptr) return;
    TextureD3D* texture = nullptr;
    float iw = 0, ih = 0, px = 0, py = 0, dt = 0;
    // Sprite fonts skip the texture lookup; for the others a missing texture ends the call before
    // any quad is queued.
    if (sprite == nullptr && !QuadTexture(&texture, &iw, &ih, &px, &py, &dt)) return;
    const float d = texelInset;
    uint32_t colours[4];
    CornerWords(colour, alpha, colours);
    const bool unrotated = std::fabs(angle) < kUnrotated;
    const float S = unrotated ? 0.0f : std::sin(angle * kDegreesToRadiansFine);
    const float C = unrotated ? 1.0f : std::cos(angle * kDegreesToRadiansFine);
    if (unrotated) {
        y -= asc * ys;
    } else {
        // The line's upward direction turns with the angle. At 90 degrees S is 1 and C about 0, so
        // the ascender offset moves the start to the left instead of up.
        x -= S * ys * asc;
        y -= C * ys * asc;
    }
    for (; *line != 0; ++line) {
        const FontGlyph* g = FindGlyph(static_cast<uint32_t>(*line));
        if (g == nullptr) continue;
        const float off = g->offset, gw = g->width, gh = g->height, shift = g->shift;
        if (unrotated) {
            if (sprite != nullptr) {
                if (g->code != 32) sprite->Draw(g->width, x + off * xs, y, xs, ys, angle, colour, alpha);
            } else {
                // Here the border is scaled with the glyph, unlike in Draw. With offset 1, width
                // 8, a scale of 2 and no inset, the quad runs from x to x + 20.
                const float left = x + (off - 1.0f) * xs - d;
                const float right = x + (off - 1.0f) * xs + (gw + 2.0f) * xs + d;
                const float top = y - ys - d, bottom = y - ys + (gh + 2.0f) * ys + d;
                const float qx[4] = {left, right, right, left}, qy[4] = {top, top, bottom, bottom};
                if (!WriteQuad(texture, qx, qy, UVOf(*g, px, py, dt, iw, ih), colours)) return;
            }
            x += shift * xs;
            continue;
        }
        if (sprite != nullptr) {
            if (g->code != 32) sprite->Draw(g->width, x + off * xs * C, y - off * xs * S, xs, ys, angle, colour, alpha);
        } else {
            const float x0 = x + off * xs * C - 1.0f, y0 = y - off * xs * S + 1.0f;
            // The second point ends the glyph's top edge, and dx, dy lead from the top edge to the
            // bottom one. At 90 degrees with width 8 and scale 1 the top edge climbs 10 pixels,
            // and the bottom edge lies to its right.
            const float x1 = x0 + (gw + 2.0f) * xs * C, y1 = y0 - (gw + 2.0f) * xs * S;
            const float dx = (gh + 2.0f) * ys * S, dy = (gh + 2.0f) * ys * C;
            const float qx[4] = {x0 - d, x1 - d, x1 + dx + d, x0 + dx + d};
            const float qy[4] = {y0 - d, y1 - d, y1 + dy + d, y0 + dy + d};
            if (!WriteQuad(texture, qx, qy, UVOf(*g, px, py, dt, iw, ih), colours)) return;
        }
        // The pen follows the rotated baseline; y is subtracted because it grows downwards, so
        // positive angles climb.
        x += shift * xs * C;
        y -= shift * xs * S;
    }
}

void CFontQV::DrawTransformedColour(float x, float y, const int32_t* line, float xs, float ys, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const float S = std::sin(angle * kDegreesToRadiansFine), C = std::cos(angle * kDegreesToRadiansFine);
    const float asc = static_cast<float>(ascenderOffset);
    x -= S * ys * asc;
    y -= C * ys * asc;
    const float lineWidth = static_cast<float>(LineWidth(line));
    CSprite* sprite = spriteIndex >= 0 ? Sprite_Data(spriteIndex) : nullptr;
    if (spriteIndex >= 0 && sprite == nullptr) return;
    // The texture calls below take this angle in radians, while the sprite call takes it in
    // degrees.
    const float radians = angle * kDegreesToRadians;
    float p = 0.0f;
    uint32_t k[4];
    for (; *line != 0; ++line) {
        const FontGlyph* g = FindGlyph(static_cast<uint32_t>(*line));
        if (g == nullptr) continue;
        const float off = g->offset, shift = g->shift;
        // The blend is measured with the font's own xScale, since LineWidth knows nothing of xs.
        // With shift 10, xScale 1 and xs 3, p grows by 10 while the unrotated pen moves 30, so
        // stretching the text leaves its colour fractions alone.
        BlendedCorners(p, shift * xScale, lineWidth, c1, c2, c3, c4, k);
        if (sprite != nullptr) {
            if (g->code != 32)
                sprite->DrawGeneral(g->width, 0.0f, 0.0f, static_cast<float>(sprite->width),
                                    static_cast<float>(sprite->height), x + off * xs * C, y - off * xs * S, xs, ys,
                                    angle, k[0], k[1], k[2], k[3], alpha);
        } else {
            const float gx = g->x, gy = g->y, gw = g->width, gh = g->height;
            const float at = x + (off - 1.0f) * xs * C, atY = y - (off - 1.0f) * xs * S;
            if (pageEntry != nullptr)
                GR_TPE_DrawGeneral(pageEntry, gx - 1.0f, gy - 1.0f, gw + 2.0f, gh + 2.0f, at, atY, xs, ys, radians,
                                   k[0], k[1], k[2], k[3], alpha);
            else
                GR_Texture_DrawGeneral(ownTexture, gx - 1.0f, gy - 1.0f, gw + 2.0f, gh + 2.0f, at, atY, xs, ys,
                                       radians, k[0], k[1], k[2], k[3], alpha);
        }
        p += shift * xScale;
        x += shift * xs * C;
        y -= shift * xs * S;
    }
}
