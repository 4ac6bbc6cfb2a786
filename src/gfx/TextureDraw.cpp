// Textured quads straight into the batch memory: nothing is allocated, and sin and cos are only
// computed for quads that are really rotated.
#include "gfx/TextureDraw.h"

#include <climits>
#include <cmath>

#include "gfx/GraphicsFrame.h"
#include "gfx/Primitives.h"
#include "gfx/TextureTable.h"
#include "platform/Colour.h"
#include "platform/HookRegistry.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"

// May stay null: GR_TPE_DrawTiled then takes the camera as not perspective.
bool (*Graphics_ActiveCameraIsPerspective)() = nullptr;

namespace {

// The lambda reads the pointer when it is called, so the slot reports whether the hook is filled
// at that moment, not when the table was built.
const HookTable kPerspectiveCameraHook("Graphics_ActiveCameraIsPerspective",
                                       {HookSlot{"activeCameraIsPerspective", [] { return Graphics_ActiveCameraIsPerspective != nullptr; }, nullptr}});

// Corners by index: 0 TL, 1 TR, 2 BR, 3 BL.
struct Quad {
    // The corner index is shared with the colour arrays and with us and vs in WriteQuad, so a new
    // corner order has to be made in all of them and in the order tables below.
    float x[4];
    float y[4];
};

// Left, top, right and bottom as fractions of the texture: texels times the entry's invWidth or
// invHeight.
struct TexRect {
    float ul, vt, ur, vb;
};

// The orders in which the six vertices of the two triangles take the corners.
constexpr uint8_t kOrderQuad[6] = {0, 1, 2, 2, 3, 0};
// Splits the quad along the TR-BL diagonal, as kOrderTile does, where kOrderQuad splits it from TL
// to BR. With four different corner colours, or corners that form no parallelogram, the diagonal
// changes how the inside is interpolated, so the tables are not interchangeable.
constexpr uint8_t kOrderPart[6] = {0, 1, 3, 1, 2, 3};
constexpr uint8_t kOrderTile[6] = {3, 0, 1, 1, 2, 3};

// Angles in this file are in radians, as std::sin and std::cos take them.
struct SinCos {
    float s, c;
};

SinCos SinCosOf(float angle)
{
    // Exactly 0 skips the library calls and gives exact factors. TrimPart relies on this for
    // unrotated parts, as it calls here without a threshold test of its own.
    if (angle == 0.0f) return {0.0f, 1.0f};
    return {static_cast<float>(std::sin(static_cast<double>(angle))),
            static_cast<float>(std::cos(static_cast<double>(angle)))};
}

// The local box (l, t)-(r, b) placed at the anchor (x, y), rotated about it unless the angle is
// below the threshold.
Quad PlaceBox(float x, float y, float l, float t, float r, float b, float angle, float threshold)
{
    // The absolute value makes small negative angles count as unturned too. The four corners then
    // come from plain additions.
    if (std::fabs(angle) < threshold) return {{x + l, x + r, x + r, x + l}, {y + t, y + t, y + b, y + b}};
    const SinCos sc = SinCosOf(angle);
    const float lx[4] = {l, r, r, l}, ly[4] = {t, t, b, b};
    Quad q;
    for (int i = 0; i < 4; ++i) {
        // With y growing downwards, a positive angle turns the box counter-clockwise on the
        // screen: at a quarter turn the local point (10, 0) lands at (x, y - 10), above the
        // anchor.
        q.x[i] = x + lx[i] * sc.c + ly[i] * sc.s;
        q.y[i] = y - lx[i] * sc.s + ly[i] * sc.c;
    }
    return q;
}

void WriteQuad(VertexTextured* v, const uint8_t* order, const Quad& q, const uint32_t* colours, const TexRect& uv,
               float z)
{
    // Spreads the four edges over the corners in Quad's order, so that one index c picks the
    // matching coordinates, colour and position.
    const float us[4] = {uv.ul, uv.ur, uv.ur, uv.ul}, vs[4] = {uv.vt, uv.vt, uv.vb, uv.vb};
    for (int k = 0; k < 6; ++k) {
        const int c = order[k];
        v[k] = {us[c], vs[c], colours[c], q.x[c], q.y[c], z};
    }
}

// One quad as a triangle list of six in its own place in the batch.
void EmitQuad(TextureD3D* texture, const uint8_t* order, const Quad& q, const uint32_t* colours, const TexRect& uv)
{
    // 24 is the vertex stride in bytes and 6 the vertex count. When no memory is given the quad is
    // dropped and the caller still returns true, so the result of the draw functions tells whether
    // the texture was found, not whether anything reached the batch.
    auto* v = static_cast<VertexTextured*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, 24, 6));
    if (v != nullptr) WriteQuad(v, order, q, colours, uv, GR_3D_GetDepth());
}

// The upright box (x0, y0)-(x1, y1), as PlaceBox gives it unturned, in its own place in the
// batch: the drawing of a frame as it is, written with nothing looked up per corner.
void EmitBox(TextureD3D* texture, float x0, float y0, float x1, float y1, const uint32_t* colours, const TexRect& uv)
{
    auto* v = static_cast<VertexTextured*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, 24, 6));
    if (v == nullptr) return;
    const float z = GR_3D_GetDepth();
    // Follows kOrderQuad written out by hand (TL, TR, BR, BR, BL, TL). A change to that table has
    // to be repeated here, or simple draws would split their quads differently from GR_TPE_Draw.
    v[0] = {uv.ul, uv.vt, colours[0], x0, y0, z};
    v[1] = {uv.ur, uv.vt, colours[1], x1, y0, z};
    v[2] = {uv.ur, uv.vb, colours[2], x1, y1, z};
    v[3] = v[2];
    v[4] = {uv.ul, uv.vb, colours[3], x0, y1, z};
    v[5] = v[0];
}

// The page of a drawable entry; null when the entry or its page is not usable.
const TextureEntry* PageOf(const TPageEntry* entry) { return entry != nullptr ? GR_Texture_GetEntry(entry->texture) : nullptr; }

// Changes the entry itself, so the size of 1 stays for later draws and for whatever else reads the
// entry.
void TargetSizeAtLeastOne(TPageEntry* entry)
{
    if (entry->cropWidth == 0) entry->cropWidth = 1;
    if (entry->cropHeight == 0) entry->cropHeight = 1;
}

// Takes width and height, the texels on the page, whereas the quads are sized by cropWidth and
// cropHeight. Where they differ the image is stretched: 64 texels with a cropWidth of 128 are
// drawn at twice their size.
TexRect SourceRect(const TPageEntry& e, const TextureEntry& page)
{
    return {static_cast<float>(e.x) * page.invWidth, static_cast<float>(e.y) * page.invHeight,
            static_cast<float>(e.x + e.width) * page.invWidth, static_cast<float>(e.y + e.height) * page.invHeight};
}

TexRect WholeTexture(const TextureEntry& t)
{
    return {0.0f, 0.0f, static_cast<float>(t.width) * t.invWidth, static_cast<float>(t.height) * t.invHeight};
}

// Nothing is clamped: a part that reaches outside the texture gets coordinates below 0 or above 1.
TexRect PixelRect(const TextureEntry& t, float left, float top, float width, float height)
{
    return {left * t.invWidth, top * t.invHeight, (left + width) * t.invWidth, (top + height) * t.invHeight};
}

// A part of an entry's full frame moved onto its trimmed image: the margins cut off (the anchor
// moved along the rotated axes by what was cut) and the rest clipped to the target size.
struct Part {
    float left, top, width, height, x, y;
};

// False means that nothing of the part is left to draw. Take xOffset 10, cropWidth 50 and a part
// with left 0 and width 100, unturned at xscale 2: 10 columns of margin are cut, the width becomes
// 90 and the anchor moves right by 20; the clip then brings the width to 50, drawn 100 pixels
// wide.
bool TrimPart(const TPageEntry& e, Part* p, float xscale, float yscale, float angle)
{
    const float xoff = e.xOffset, yoff = e.yOffset;
    if (xoff > p->left || yoff > p->top) {
        const SinCos sc = SinCosOf(angle);
        if (xoff > p->left) {
            const float d = xoff - p->left;
            p->width -= d;
            p->left = 0.0f;
            p->x += d * sc.c * xscale;
            p->y -= d * sc.s * yscale;
        } else {
            // The part starts inside the image on this axis, so only its origin changes, from the
            // full frame to the trimmed image; the anchor stays where it is.
            p->left -= xoff;
        }
        if (yoff > p->top) {
            const float d = yoff - p->top;
            p->height -= d;
            p->top = 0.0f;
            p->x += d * sc.s * xscale;
            p->y += d * sc.c * yscale;
        } else {
            p->top -= yoff;
        }
    } else {
        p->left -= xoff;
        p->top -= yoff;
    }
    // By now left and top are 0 or more in every branch. An entry whose crop size is 0 therefore
    // ends with a width or height of 0 or less and is turned away here, which keeps
    // TrimmedPartRect from dividing by that zero.
    const float tw = e.cropWidth, th = e.cropHeight;
    if (p->left + p->width > tw) p->width = tw - p->left;
    if (p->top + p->height > th) p->height = th - p->top;
    return p->width > 0.0f && p->height > 0.0f;
}

// The page texels of a trimmed part: the target size is stretched over the source rectangle,
// so a part never reaches beyond the entry's own texels when the packer scaled it.
TexRect TrimmedPartRect(const TPageEntry& e, const TextureEntry& page, const Part& p)
{
    // With 64 texels for a cropWidth of 128 the ratio is 0.5, so a part with left 20 and width 50
    // reads the texels from 10 to 35 of the entry. Call this only after TrimPart has returned
    // true, since p must be in trimmed coordinates.
    const float rx = static_cast<float>(e.width) / static_cast<float>(e.cropWidth);
    const float ry = static_cast<float>(e.height) / static_cast<float>(e.cropHeight);
    const float sx = e.x, sy = e.y;
    return {(sx + rx * p.left) * page.invWidth, (sy + ry * p.top) * page.invHeight,
            (sx + rx * p.left + rx * p.width) * page.invWidth, (sy + ry * p.top + ry * p.height) * page.invHeight};
}

// The colours go in corner order (TL, TR, BR, BL) and share one alpha byte, which the caller works
// out.
void FourColours(uint32_t* out, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, uint32_t alphaByte)
{
    out[0] = Colour_WithAlpha(c1, alphaByte);
    out[1] = Colour_WithAlpha(c2, alphaByte);
    out[2] = Colour_WithAlpha(c3, alphaByte);
    out[3] = Colour_WithAlpha(c4, alphaByte);
}

void SameColour(uint32_t* out, uint32_t word) { out[0] = out[1] = out[2] = out[3] = word; }

}  // namespace

bool GR_TPE_Draw(TPageEntry* entry, float xorig, float yorig, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha)
{
    const TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    TargetSizeAtLeastOne(entry);
    // Places the trimmed image relative to the origin, which lies at (x, y) and is the point the
    // box turns about. With xOffset 4, xorig 16, cropWidth 24 and xscale 2 the box runs from -24
    // to 24. A negative scale swaps the edges and so mirrors the image.
    const float left = (static_cast<float>(entry->xOffset) - xorig) * xscale;
    const float top = (static_cast<float>(entry->yOffset) - yorig) * yscale;
    const float right = left + static_cast<float>(entry->cropWidth) * xscale;
    const float bottom = top + static_cast<float>(entry->cropHeight) * yscale;
    const uint32_t* colours = Colour_Corners(colour, alpha);
    EmitQuad(page->texture, kOrderQuad, PlaceBox(x, y, left, top, right, bottom, angle, kRotationThreshold), colours,
             SourceRect(*entry, *page));
    return true;
}

bool GR_Texture_Draw(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha)
{
    TextureEntry* t = GR_Texture_GetEntry(id);
    if (t == nullptr) return false;
    // An entry without a size is taken as 8 x 8, and this is stored in the table, so later reads
    // of the entry see 8 too. The inverses are set along with it to keep the far texture
    // coordinate at 8 * 0.125 = 1.
    if (t->width == 0 || t->height == 0) {
        t->width = t->height = 8;
        t->invWidth = t->invHeight = 0.125f;
    }
    const float w = t->width, h = t->height;
    const float left = -xorig * xscale, top = -yorig * yscale;
    const float right = w * xscale - xorig * xscale, bottom = h * yscale - yorig * yscale;
    uint32_t colours[4];
    SameColour(colours, Colour_WithAlphaFloat(colour, alpha));
    EmitQuad(t->texture, kOrderQuad, PlaceBox(x, y, left, top, right, bottom, angle, kRotationThreshold), colours,
             WholeTexture(*t));
    return true;
}

bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const TextureEntry* t = GR_Texture_GetEntry(id);
    if (t == nullptr) return false;
    uint32_t colours[4];
    SameColour(colours, Colour_WithAlphaFloat(colour, alpha));
    // The box begins at the anchor, so the part turns about its own top left corner; there is no
    // origin argument as in GR_Texture_Draw.
    EmitQuad(t->texture, kOrderQuad, PlaceBox(x, y, 0.0f, 0.0f, width * xscale, height * yscale, angle, kRotationThreshold),
             colours, PixelRect(*t, left, top, width, height));
    return true;
}

bool GR_TPE_DrawPart(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    Part p{left, top, width, height, x, y};
    // A part that lies wholly in the trimmed margin counts as drawn; false is kept for an entry
    // without a usable page.
    if (!TrimPart(*entry, &p, xscale, yscale, angle)) return true;
    const uint32_t* colours = Colour_Corners(colour, alpha);
    EmitQuad(page->texture, kOrderPart,
             PlaceBox(p.x, p.y, 0.0f, 0.0f, p.width * xscale, p.height * yscale, angle, kRotationThreshold), colours,
             TrimmedPartRect(*entry, *page, p));
    return true;
}

bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    const TextureEntry* t = GR_Texture_GetEntry(id);
    if (t == nullptr) return false;
    uint32_t colours[4];
    // The alpha byte comes from the truncating helper here and from the rounding one in
    // GR_TPE_DrawGeneral, so merging the two paths could shift the alpha of one of them.
    FourColours(colours, c1, c2, c3, c4, Colour_AlphaByteTruncated(alpha));
    EmitQuad(t->texture, kOrderQuad,
             PlaceBox(x, y, 0.0f, 0.0f, width * xscale, height * yscale, angle, kRotationThresholdFine), colours,
             PixelRect(*t, left, top, width, height));
    return true;
}

bool GR_TPE_DrawGeneral(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                        float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha)
{
    const TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    uint32_t colours[4];
    FourColours(colours, c1, c2, c3, c4, Colour_AlphaByteRounded(alpha));
    // The number passed is Quad's corner index, 0 for TL to 3 for BL, and it goes into a word that
    // already carries its alpha.
    if (GR_Draw_CornerIdsEnabled())
        for (int corner = 0; corner < 4; ++corner) colours[corner] = Colour_WithCornerCode(colours[corner], corner);
    Part p{left, top, width, height, x, y};
    if (!TrimPart(*entry, &p, xscale, yscale, angle)) return true;
    const Quad q = PlaceBox(p.x, p.y, 0.0f, 0.0f, p.width * xscale, p.height * yscale, angle, kRotationThresholdFine);
    const TexRect uv = TrimmedPartRect(*entry, *page, p);
    // Goes through GR_Texture_DrawQuad and so splits along TL-BR, unlike GR_TPE_DrawPart, which
    // uses kOrderPart.
    return GR_Texture_DrawQuad(page->texture, q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], uv.ul,
                               uv.vt, uv.ur, uv.vb, colours[0], colours[1], colours[2], colours[3]);
}

bool GR_Texture_DrawSimple(int32_t id, float x, float y)
{
    const TextureEntry* t = GR_Texture_GetEntry(id);
    if (t == nullptr) return false;
    const float w = t->width, h = t->height;
    // Adding 0.0f is what PlaceBox does for a local edge of 0: it turns an anchor of -0.0 into 0.0
    // and leaves other values alone, so both ways give the same vertices.
    EmitBox(t->texture, x + 0.0f, y + 0.0f, x + w, y + h, Colour_Corners(0xFFFFFFu, GR_Draw_GetAlpha()), WholeTexture(*t));
    return true;
}

bool GR_TPE_DrawSimple(TPageEntry* entry, float x, float y)
{
    const TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    TargetSizeAtLeastOne(entry);
    const float l = entry->xOffset, t = entry->yOffset;
    const float r = l + static_cast<float>(entry->cropWidth), b = t + static_cast<float>(entry->cropHeight);
    EmitBox(page->texture, x + l, y + t, x + r, y + b, Colour_Corners(0xFFFFFFu, GR_Draw_GetAlpha()), SourceRect(*entry, *page));
    return true;
}

bool GR_TPE_DrawPos(TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                    uint32_t colour, float alpha)
{
    const TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    // The points are taken as TL, TR, BR, BL, and the trimmed image is stretched over them; the
    // entry's offsets and full frame size play no part.
    const Quad q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    EmitQuad(page->texture, kOrderQuad, q, Colour_Corners(colour, alpha), SourceRect(*entry, *page));
    return true;
}

// Takes the texture pointer as it comes, with no table lookup, and the coordinates as fractions,
// not texels. The result is true in every case.
bool GR_Texture_DrawQuad(TextureD3D* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float ul, float vt, float ur, float vb, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4)
{
    const Quad q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const uint32_t colours[4] = {c1, c2, c3, c4};
    EmitQuad(texture, kOrderQuad, q, colours, TexRect{ul, vt, ur, vb});
    return true;
}

namespace {

// The count of tiles that cover the span from the first tile on; none for a count that is not
// a number or is below 0.
int64_t TileCount(float count)
{
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // gives 0.
    if (!(count > 0.0f)) return 0;
    return Numeric_TruncToInt64(static_cast<double>(count));
}

}  // namespace

bool GR_TPE_DrawTiled(TPageEntry* entry, float xorig, float yorig, float x, float y, float xscale, float yscale,
                      bool htiled, bool vtiled, float, float, float, float, uint32_t colour, float alpha)
{
    // Negative scales are refused here too, so the tile steps below cannot be negative through the
    // scale.
    if (xscale < 0.0001f || yscale < 0.0001f) return false;
    const TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    const bool perspective = Graphics_ActiveCameraIsPerspective != nullptr && Graphics_ActiveCameraIsPerspective();
    // With no direction to tile in, or in layer mode under a perspective camera, a single copy is
    // drawn at the position given, without the view area being looked at.
    if ((GR_D3D_LayerMode() && perspective) || (!htiled && !vtiled))
        return GR_TPE_Draw(entry, xorig, yorig, x, y, xscale, yscale, 0.0f, colour, alpha);
    int vx1, vy1, vx2, vy2;
    Graphics_GetViewArea(&vx1, &vy1, &vx2, &vy2);
    // Tiles step by the full frame, not by the trimmed image, so the transparent margins that were
    // cut off stay as gaps between the copies.
    const float ax = static_cast<float>(entry->originalWidth) * xscale;
    const float ay = static_cast<float>(entry->originalHeight) * yscale;
    // A frame without size would tile without end.
    if ((htiled && !(ax > 0.0f)) || (vtiled && !(ay > 0.0f))) return true;
    int64_t columns = 1, rows = 1;
    if (htiled) {
        // fmod keeps the sign of its first argument, so the result lies less than one tile to
        // either side of the view's left edge; taking off one more tile puts the start before that
        // edge. With vx1 100, x 130 and ax 64 it is 30 + 100 - 64 = 66.
        x = std::fmod(x - static_cast<float>(vx1), ax) + static_cast<float>(vx1) - ax;
        // The 2 extra tiles make up for a start that can lie almost two tiles before the view. For
        // a view 640 wide and ax 64 this is 10.98 + 2, cut to 12 columns; from 66 they reach 834,
        // past the right edge at 740.
        columns = TileCount((static_cast<float>(vx2 - vx1) + ax - 1.0f) / ax + 2.0f);
    }
    if (vtiled) {
        y = std::fmod(y - static_cast<float>(vy1), ay) + static_cast<float>(vy1) - ay;
        rows = TileCount((ay - 1.0f + static_cast<float>(vy2 - vy1)) / ay + 2.0f);
    }
    // After the shift below, kOrderTile, which begins at BL, hands corners[0], corners[1] and
    // corners[2] to the first three vertices. The order table and the shift belong together.
    const uint32_t* corners = Colour_Corners(colour, alpha);
    // The tiles take the corner words from the bottom-left corner round: BL c0, TL c1, TR c2, BR c3.
    const uint32_t colours[4] = {corners[1], corners[2], corners[3], corners[0]};
    const TexRect uv = SourceRect(*entry, *page);
    const float z = GR_3D_GetDepth();
    const float left0 = x + static_cast<float>(entry->xOffset) * xscale;
    const float top0 = y + static_cast<float>(entry->yOffset) * yscale;
    const float tw = static_cast<float>(entry->cropWidth) * xscale, th = static_cast<float>(entry->cropHeight) * yscale;
    // The most whole tiles one request may hold, at six vertices each.
    const int64_t tilesPerRequest = GR_D3D_GetMaxBatchVerts() / 6;
    int64_t remaining;
    // An overflowing product is capped instead of wrapping. The number only sizes the requests;
    // the loops end by rows and columns.
    if (__builtin_mul_overflow(columns, rows, &remaining)) remaining = INT64_MAX;
    int64_t room = 0;
    VertexTextured* v = nullptr;
    for (int64_t j = 0; j < rows; ++j) {
        // Worked out from the index rather than added up tile by tile, so rounding errors do not
        // grow across the view.
        const float top = top0 + static_cast<float>(j) * ay;
        for (int64_t i = 0; i < columns; ++i, --remaining) {
            // Asks for memory in blocks: 100 tiles with 40 to a request are taken as 40, 40 and
            // 20. As remaining still counts the tile about to be written, the last block is
            // exactly filled and no unwritten vertices are left in the batch.
            if (room == 0) {
                room = remaining < tilesPerRequest ? remaining : tilesPerRequest;
                v = static_cast<VertexTextured*>(
                    GR_D3D_AllocVerts(kPrimTriangleList, page->texture, 24, static_cast<int>(room * 6)));
                // Gives up on the rest of the tiles; those already written stay in the batch.
                if (v == nullptr) return true;
            }
            const float left = left0 + static_cast<float>(i) * ax;
            const Quad q{{left, left + tw, left + tw, left}, {top, top, top + th, top + th}};
            WriteQuad(v, kOrderTile, q, colours, uv, z);
            v += 6;
            --room;
        }
    }
    return true;
}

namespace {

// The first tile position at or before the region's start: the remainder of the rounded
// position, one tile back when positive, then moved on while a whole tile lies before the region
// (counted out at once rather than tile by tile).
int64_t FirstTile(int64_t position, int64_t size, double regionStart)
{
    // The remainder has the sign of position, hence the step back for positive ones. With position
    // 70, size 32 and a region from 100, r is 6 and at is -26; that tile ends at 6, 94 short, so k
    // is 3 and the result is 70, whose tile spans 100. size must be above 0, which the caller
    // checks.
    const int64_t r = position % size;
    const int64_t at = r > 0 ? r - size : r;
    const double ahead = regionStart - static_cast<double>(at + size);
    // A tile that ends exactly at the region's start is kept, not skipped.
    if (!(ahead > 0.0)) return at;
    // A first estimate by floating-point division; the two loops then correct k down or up should
    // rounding have put it off, so the result is the same as stepping tile by tile.
    int64_t k = static_cast<int64_t>(std::ceil(ahead / static_cast<double>(size)));
    while (k > 0 && !(regionStart > static_cast<double>(at + (k - 1) * size + size))) --k;
    while (regionStart > static_cast<double>(at + k * size + size)) ++k;
    return at + k * size;
}

// Positions the integer tile positions can hold.
bool InTileRange(double v) { return v > -2147483648.0 && v < 2147483648.0; }

}  // namespace

bool GR_Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          bool htiled, bool vtiled, float regionX, float regionY, float regionWidth,
                          float regionHeight, uint32_t colour, float alpha)
{
    const TextureEntry* t = GR_Texture_GetEntry(id);
    if (t == nullptr) return false;
    const float w = t->width, h = t->height;
    // The step is cut to whole pixels while the quads keep their fractional size: a width of 10 at
    // scale 1.25 steps by 12 but is drawn 12.5 wide.
    const int32_t sx = Numeric_TruncToInt32(static_cast<double>(w * xscale));
    const int32_t sy = Numeric_TruncToInt32(static_cast<double>(h * yscale));
    // A step of 0 would make the remainder in FirstTile undefined and keep the loops below from
    // advancing. Negative scales end here as well.
    if (sx <= 0 || sy <= 0) return false;
    // The mask drops what the colour has in its top byte, so the alpha comes from the argument
    // alone. All four corners share this word.
    const uint32_t word = (colour & 0xFFFFFFu) | Colour_AlphaByteRounded(alpha) << 24;
    // Added in double so that the far edge is not rounded to float precision before the loops
    // compare against it.
    const double regionRight = static_cast<double>(regionX) + regionWidth;
    const double regionBottom = static_cast<double>(regionY) + regionHeight;
    const double rx = regionX, ry = regionY;
    // Beyond the integer range (or not a number) there is no tile position to start from.
    if (!InTileRange(rx) || !InTileRange(ry) || !InTileRange(regionRight) || !InTileRange(regionBottom) ||
        !InTileRange(x) || !InTileRange(y))
        return true;
    // Rounds to the nearest whole pixel, with halves going to the even one in the default rounding
    // mode: 2.5 gives 2 and 3.5 gives 4.
    int64_t cx = Numeric_TruncToInt64(std::nearbyint(static_cast<double>(x)));
    int64_t cy0 = Numeric_TruncToInt64(std::nearbyint(static_cast<double>(y)));
    // Only a tiled axis is moved to the region's start; the other keeps its rounded position.
    if (htiled) cx = FirstTile(cx, sx, rx);
    if (vtiled) cy0 = FirstTile(cy0, sy, ry);
    const float left = -xorig * xscale, top = -yorig * yscale;
    const float right = w * xscale - xorig * xscale, bottom = h * yscale - yorig * yscale;
    const TexRect uv = WholeTexture(*t);
    const float z = GR_3D_GetDepth();
    // The edge is tested before the first draw, so even an untiled copy is left out when its
    // position is at or past the region's right or bottom. The 64-bit counters leave room to step
    // beyond the 32-bit range without overflow.
    for (; static_cast<double>(cx) < regionRight; cx += sx) {
        for (int64_t cy = cy0; static_cast<double>(cy) < regionBottom; cy += sy) {
            // Four vertices make a fan around TL, with triangles TL-TR-BR and TL-BR-BL, the same
            // split as kOrderQuad. Each tile makes its own request, and a refused one ends the
            // whole draw.
            auto* v = static_cast<VertexTextured*>(GR_D3D_AllocVerts(kPrimTriangleFan, t->texture, 24, 4));
            if (v == nullptr) return true;
            const float px = static_cast<float>(cx), py = static_cast<float>(cy);
            v[0] = {uv.ul, uv.vt, word, px + left, py + top, z};
            v[1] = {uv.ur, uv.vt, word, px + right, py + top, z};
            v[2] = {uv.ur, uv.vb, word, px + right, py + bottom, z};
            v[3] = {uv.ul, uv.vb, word, px + left, py + bottom, z};
            // Without vertical tiling one pass draws the single row; the break after the inner
            // loop does the same for columns.
            if (!vtiled) break;
        }
        if (!htiled) break;
    }
    return true;
}
