// The draw state and the untextured primitives. Each primitive is one request to the batch,
// written in place; consecutive primitives of one kind join one draw call.
#include "gfx/Primitives.h"

#include <cmath>
#include <cstring>

#include "gfx/Graphics.h"
#include "gfx/TextureTable.h"
#include "platform/Colour.h"
#include "vm/RuntimeError.h"

namespace {

// ---- draw state ----

uint32_t g_colourWord = 0xFF000000u;
// The draw alpha, 0 to 255, which WithDrawAlpha gives to colours passed as arguments. The drawing
// colour holds its own copy in its top byte.
uint32_t g_alphaByte = 255;
// Written into each vertex as it is made, so a change of depth affects later vertices only.
float g_depth = 0.0f;
bool g_cornerIds = false;

// Pixels added to x and y of points, lines, triangles and ellipses. The plain rectangle adds it to
// its second corner only, which makes that corner inclusive.
constexpr float kOffset = 1.0f;

// The circle's points: entries 0 to n, entry n equal to entry 0.
constexpr int kMaxPrecision = 64;
// A multiple of 4 once the table is built, which the rounded rectangle relies on to split the
// circle into four equal arcs.
int g_precision = 0;
float g_cos[kMaxPrecision + 1];
float g_sin[kMaxPrecision + 1];

// Fills n evenly spaced points, starting at angle 0 on the positive x side. With y growing
// downwards they run through the bottom, the left and then the top. n must be from 1 to
// kMaxPrecision, or the closing entry falls outside the arrays.
void BuildCircleTable(int n)
{
    g_precision = n;
    constexpr float kTwoPi = 6.28318530718f;
    for (int i = 0; i < n; ++i) {
        const float angle = static_cast<float>(i) * kTwoPi / static_cast<float>(n);
        g_cos[i] = static_cast<float>(std::cos(static_cast<double>(angle)));
        g_sin[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
    // The closing entry is copied, not computed, because the sine of a rounded two pi is not
    // exactly 0 and the outline would not meet its start.
    g_cos[n] = g_cos[0];
    g_sin[n] = g_sin[0];
}

// The table is usable before start-up sets its precision.
const bool g_circleTableBuilt = (BuildCircleTable(24), true);

// The white corner words, both sets, rebuilt when the alpha moves.
float g_whiteAlpha = 1.0f;
// These starting values belong to g_whiteAlpha 1.0. Colour_Corners refills them only when the
// alpha differs from that field, so the three must be changed together.
uint32_t g_whitePlain[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
uint32_t g_whiteCoded[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
uint32_t g_corners[4];

// Writes four words: the same base four times, or the base with the corner's number worked into
// each.
void FillCorners(uint32_t* out, uint32_t base, bool coded)
{
    for (int corner = 0; corner < 4; ++corner) out[corner] = coded ? Colour_WithCornerCode(base, corner) : base;
}

uint32_t WithDrawAlpha(uint32_t colour) { return Colour_WithAlpha(colour, g_alphaByte); }

// The texture the built-in shapes are batched with. It is looked up on each request, so no pointer
// is kept here, and it is null while there is no white entry.
TextureD3D* WhiteTexture()
{
    const TextureEntry* white = GR_Texture_WhiteEntry();
    return white != nullptr ? white->texture : nullptr;
}

// Asks the batch for count vertices of 16 bytes: x, y, depth and colour. The caller fills them in
// place, and must write every one and test for null first.
VertexColoured* AllocColoured(int type, int count)
{
    return static_cast<VertexColoured*>(GR_D3D_AllocVerts(type, WhiteTexture(), 16, count));
}

// The same request for 24-byte vertices, which put two texture coordinates and the colour before
// x, y and depth. The size must stay equal to sizeof(VertexTextured).
VertexTextured* AllocTextured(int type, int count)
{
    return static_cast<VertexTextured*>(GR_D3D_AllocVerts(type, WhiteTexture(), 24, count));
}

// Texture coordinates stay 0, 0, so every vertex refers to the same spot of the white texture and
// only the colour varies.
void SetTextured(VertexTextured* v, float x, float y, uint32_t colour) { *v = {0.0f, 0.0f, colour, x, y, g_depth}; }

// Only the low byte counts, and only the value 1 means outline: 257 passes, 2 does not.
bool OutlineSet(int outline) { return (outline & 0xFF) == 1; }

// A right or bottom edge on a whole number is moved in by 0.01, so the edge pixel is covered.
float PastWholeEdge(float edge) { return std::floor(edge) == edge ? edge + 0.01f : edge; }

void Order(float* low, float* high)
{
    if (*low > *high) {
        const float t = *low;
        *low = *high;
        *high = t;
    }
}

// ---- the user primitive ----

struct UserPrimitive {
    // One user primitive is collected here between begin and end, and only the end call hands it
    // to the batch. The entry is a borrowed pointer and must stay valid while textured vertices
    // are being added.
    int kind = 0;
    int32_t textureId = -1;
    const TPageEntry* entry = nullptr;
    float pageWidth = 1.0f, pageHeight = 1.0f;
    int count = 0;
    VertexTextured vertices[kUserPrimitiveMaxVertices];
};
UserPrimitive g_user;

void AddUserVertex(float x, float y, float u, float v, uint32_t colour)
{
    // Vertices beyond the array's capacity are dropped without a message, and the ones already
    // stored still draw.
    if (g_user.count >= kUserPrimitiveMaxVertices) return;
    g_user.vertices[g_user.count++] = {u, v, colour, x, y, g_depth};
}

// The explicit alpha replaces both the top byte of the colour and the draw alpha.
uint32_t UserColour(uint32_t colour, float alpha) { return (colour & 0xFFFFFFu) | Colour_AlphaToByte(alpha) << 24; }

// Maps coordinates that run 0 to 1 over the entry's crop area to coordinates over the whole page.
// With cropWidth 32, x 64 and a page 256 wide, u 0.5 becomes (16 + 64) / 256 = 0.3125. Without an
// entry u and v pass unchanged.
void UserTextureVertex(float x, float y, float u, float v, uint32_t colour)
{
    if (g_user.entry != nullptr) {
        const TPageEntry& e = *g_user.entry;
        u = (static_cast<float>(e.cropWidth) * u + static_cast<float>(e.x)) / g_user.pageWidth;
        v = (static_cast<float>(e.cropHeight) * v + static_cast<float>(e.y)) / g_user.pageHeight;
    }
    AddUserVertex(x, y, u, v, colour);
}

}  // namespace

// ---- draw state ----

void GR_Draw_SetColour(uint32_t colour) { g_colourWord = (colour & 0xFFFFFFu) | g_alphaByte << 24; }
// Replaces all 32 bits but leaves g_alphaByte alone, so colours that pass through WithDrawAlpha
// keep the earlier draw alpha, and so does the next GR_Draw_SetColour.
void GR_Draw_SetColourWord(uint32_t word) { g_colourWord = word; }
uint32_t GR_Draw_GetColour() { return g_colourWord; }

// Updates the byte and the colour word together, so that shapes using either one get the new
// alpha.
void GR_Draw_SetAlpha(float alpha)
{
    g_alphaByte = Colour_AlphaToByte(alpha);
    g_colourWord = Colour_WithAlpha(g_colourWord, g_alphaByte);
}

// The alpha is kept as a byte, so it reads back in steps of 1/255: byte 128 gives about 0.502.
float GR_Draw_GetAlpha() { return static_cast<float>(g_alphaByte) / 255.0f; }
uint32_t GR_Draw_GetAlphaByte() { return g_alphaByte; }

void GR_Draw_SetCirclePrecision(int precision)
{
    if (precision < 4) precision = 4;
    if (precision > kMaxPrecision) precision = kMaxPrecision;
    // Clearing the low two bits rounds down to a multiple of 4, so 30 becomes 28. After the clamps
    // the result lies between 4 and 64.
    BuildCircleTable(precision & ~3);
}

void GR_Draw_InitCirclePrecision() { GR_Draw_SetCirclePrecision(24); }
int GR_Draw_GetCirclePrecision() { return g_precision; }
void GR_SetCirclePrecision(int precision) { GR_Draw_SetCirclePrecision(precision); }

// Resets colour, alpha, depth, corner ids and the user primitive. The circle table and the white
// corner words keep their contents, since both remain valid in themselves.
void GR_InitPrimitiveState()
{
    g_colourWord = 0xFF000000u;
    g_alphaByte = 255;
    g_depth = 0.0f;
    g_cornerIds = false;
    g_user.kind = 0;
    g_user.textureId = -1;
    g_user.entry = nullptr;
    g_user.count = 0;
}

// Depth takes effect only in layer mode; otherwise any value stores 0.
void GR_3D_SetDepth(float depth)
{
    if (!GR_D3D_LayerMode()) {
        g_depth = 0.0f;
        return;
    }
    if (depth > 16000.0f) depth = 16000.0f;
    // The negated test also catches a NaN, which fails every comparison and so ends up as -16000.
    if (!(depth >= -16000.0f)) depth = -16000.0f;
    g_depth = depth;
}

float GR_3D_GetDepth() { return g_depth; }

void GR_Draw_EnableCornerIds(bool on) { g_cornerIds = on; }
bool GR_Draw_CornerIdsEnabled() { return g_cornerIds; }

// Answers four words in storage owned by this module, which a later call may overwrite, so use or
// copy them before calling again. White has its own cached sets because it can skip the refill;
// other colours are built on each call.
const uint32_t* Colour_Corners(uint32_t colour, float alpha)
{
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        // The comparison is with the alpha the sets were last built for, so many tiny steps still
        // add up to a rebuild. The tolerance is far below one alpha step of 1/255.
        if (std::fabs(alpha - g_whiteAlpha) > 0.0001f) {
            const uint32_t base = Colour_WithAlphaFloat(0xFFFFFFu, alpha);
            // Both sets are rebuilt whichever is in use, so switching corner ids needs no refill.
            FillCorners(g_whitePlain, base, false);
            FillCorners(g_whiteCoded, base, true);
            g_whiteAlpha = alpha;
        }
        return g_cornerIds ? g_whiteCoded : g_whitePlain;
    }
    FillCorners(g_corners, Colour_WithAlphaFloat(colour, alpha), g_cornerIds);
    return g_corners;
}

// ---- primitives ----

namespace {

void Point(float x, float y, uint32_t colour)
{
    VertexColoured* v = AllocColoured(kPrimPointList, 1);
    if (v == nullptr) return;
    v[0] = {x + kOffset, y + kOffset, g_depth, colour};
}

void Line(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    VertexColoured* v = AllocColoured(kPrimLineList, 2);
    if (v == nullptr) return;
    v[0] = {x1 + kOffset, y1 + kOffset, g_depth, c1};
    v[1] = {x2 + kOffset, y2 + kOffset, g_depth, c2};
}

}  // namespace

void GR_Draw_Point(float x, float y) { Point(x, y, g_colourWord); }
void GR_Draw_PointColour(float x, float y, uint32_t colour) { Point(x, y, WithDrawAlpha(colour)); }
void GR_Draw_Line(float x1, float y1, float x2, float y2) { Line(x1, y1, x2, y2, g_colourWord, g_colourWord); }

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    Line(x1, y1, x2, y2, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

namespace {

// Draws the line as a four-cornered fan by moving each end half the width to either side, at right
// angles to the line. From (0, 0) to (10, 0) with width 4, px is 0 and py is 2, which gives (1,
// 3), (11, 3), (11, -1) and (1, -1) after the offset.
void ThickLine(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction, and the divisions below would be by zero.
    if (length == 0.0f) return;
    const float h = width / 2.0f;
    const float px = dy * h / length, py = dx * h / length;
    VertexColoured* v = AllocColoured(kPrimTriangleFan, 4);
    if (v == nullptr) return;
    x1 += kOffset, y1 += kOffset, x2 += kOffset, y2 += kOffset;
    v[0] = {x1 - px, y1 + py, g_depth, c1};
    v[1] = {x2 - px, y2 + py, g_depth, c2};
    v[2] = {x2 + px, y2 - py, g_depth, c2};
    v[3] = {x1 + px, y1 - py, g_depth, c1};
}

}  // namespace

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    ThickLine(x1, y1, x2, y2, width, g_colourWord, g_colourWord);
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    ThickLine(x1, y1, x2, y2, width, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

void GR_Draw_RectangleCore(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                           int outline)
{
    x2 += kOffset;
    y2 += kOffset;
    // Ordering puts c1 at the top left and the rest clockwise from there, whichever way round the
    // corners were passed.
    Order(&x1, &x2);
    Order(&y1, &y2);
    // For x from 10 to 20 the right edge is first 21 and then 21.01.
    x2 = PastWholeEdge(x2);
    y2 = PastWholeEdge(y2);
    const uint32_t colours[4] = {WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), WithDrawAlpha(c4)};
    const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
    VertexTextured* v = AllocTextured(OutlineSet(outline) ? kPrimLineStrip : kPrimTriangleFan, 5);
    if (v == nullptr) return;
    // The fifth vertex repeats the first, since 4 & 3 is 0. It closes the outline strip; in the
    // filled fan it only adds a triangle without area.
    for (int i = 0; i < 5; ++i) SetTextured(&v[i], xs[i & 3], ys[i & 3], colours[i & 3]);
    // A low byte of 0 is a plain fill and ends here. Any other value also gets the corner points,
    // even one that OutlineSet does not take as an outline.
    if ((outline & 0xFF) == 0) return;
    // The strip misses some corner pixels; the points light them.
    VertexTextured* p = AllocTextured(kPrimPointList, 4);
    if (p == nullptr) return;
    for (int i = 0; i < 4; ++i) SetTextured(&p[i], xs[i], ys[i], colours[i]);
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, int outline)
{
    GR_Draw_RectangleCore(x1, y1, x2, y2, g_colourWord, g_colourWord, g_colourWord, g_colourWord, outline);
}

void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline)
{
    GR_Draw_RectangleCore(x1, y1, x2, y2, c1, c2, c3, c4, outline ? 1 : 0);
}

namespace {

void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
              int outline)
{
    const bool lines = OutlineSet(outline);
    VertexTextured* v = AllocTextured(lines ? kPrimLineStrip : kPrimTriangleList, lines ? 4 : 3);
    if (v == nullptr) return;
    SetTextured(&v[0], x1 + kOffset, y1 + kOffset, c1);
    SetTextured(&v[1], x2 + kOffset, y2 + kOffset, c2);
    SetTextured(&v[2], x3 + kOffset, y3 + kOffset, c3);
    // A strip does not close itself, so the outline needs the first corner a second time.
    if (lines) v[3] = v[0];
}

}  // namespace

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, int outline)
{
    Triangle(x1, y1, x2, y2, x3, y3, g_colourWord, g_colourWord, g_colourWord, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, int outline)
{
    Triangle(x1, y1, x2, y2, x3, y3, WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), outline);
}

// Fits the ellipse to the box spanned by the two corners, which may come in any order because the
// radii use absolute differences. For x from 0 to 10 the centre is 6, with the offset, and the
// radius 5.
void GR_Draw_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, int outline)
{
    const float cx = (x1 + kOffset + x2 + kOffset) / 2.0f, cy = (y1 + kOffset + y2 + kOffset) / 2.0f;
    const float rx = std::fabs(x2 - x1) / 2.0f, ry = std::fabs(y2 - y1) / 2.0f;
    const int n = g_precision;
    if (OutlineSet(outline)) {
        VertexColoured* v = AllocColoured(kPrimLineStrip, n + 1);
        if (v == nullptr) return;
        // Runs to i equal to n, where the table's closing entry repeats the first point and shuts
        // the outline.
        for (int i = 0; i <= n; ++i) v[i] = {cx + g_cos[i] * rx, cy + g_sin[i] * ry, g_depth, edge};
        return;
    }
    VertexColoured* v = AllocColoured(kPrimTriangleList, 3 * n);
    if (v == nullptr) return;
    // Each slice is a separate triangle from the centre to two neighbouring points. The last slice
    // reads entry n, which is why the tables hold one entry more than the precision.
    for (int i = 0; i < n; ++i, v += 3) {
        v[0] = {cx, cy, g_depth, centre};
        v[1] = {cx + g_cos[i] * rx, cy + g_sin[i] * ry, g_depth, edge};
        v[2] = {cx + g_cos[i + 1] * rx, cy + g_sin[i + 1] * ry, g_depth, edge};
    }
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, int outline)
{
    GR_Draw_EllipseCore(x1, y1, x2, y2, g_colourWord, g_colourWord, outline);
}

void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, int outline)
{
    GR_Draw_EllipseCore(x1, y1, x2, y2, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

// The circle goes through the ellipse as its bounding box, so it shares the offset and the
// precision.
void GR_Draw_Circle(float x, float y, float radius, int outline)
{
    GR_Draw_EllipseCore(x - radius, y - radius, x + radius, y + radius, g_colourWord, g_colourWord, outline);
}

void GR_Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, int outline)
{
    GR_Draw_EllipseCore(x - radius, y - radius, x + radius, y + radius, WithDrawAlpha(centre), WithDrawAlpha(edge),
                        outline);
}

// Expects ordered corners with any offset already added; RoundRect does both. xrad and yrad are
// full corner widths, not radii, and are limited to the sides. With w 100 and xrad 20, ox is 40
// and rx is 10, so the arcs reach 50 from the centre, exactly the edge.
void GR_Draw_RoundRectCore(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t centre,
                           uint32_t edge, int outline)
{
    const float w = x2 - x1, h = y2 - y1;
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const float dx = w < xrad ? w : xrad, dy = h < yrad ? h : yrad;
    const float ox = w / 2.0f - dx / 2.0f, oy = h / 2.0f - dy / 2.0f;
    const float rx = dx / 2.0f, ry = dy / 2.0f;
    const int n = g_precision, quarter = n / 4;
    // Arc centres in the order the arcs are walked: bottom-right, bottom-left, top-left, top-right.
    const float cornerX[4] = {cx + ox, cx - ox, cx - ox, cx + ox};
    const float cornerY[4] = {cy + oy, cy + oy, cy - oy, cy - oy};
    // One leading vertex, four arcs of quarter + 1 points and one closing vertex make n + 6. At
    // precision 24 that is 1 + 28 + 1 = 30. Neighbouring arcs both use their shared table entry,
    // and the step between those two points forms the straight side.
    VertexTextured* v = AllocTextured(OutlineSet(outline) ? kPrimLineStrip : kPrimTriangleFan, n + 6);
    if (v == nullptr) return;
    VertexTextured* at = v + 1;
    for (int arc = 0; arc < 4; ++arc)
        for (int i = arc * quarter; i <= (arc + 1) * quarter; ++i, ++at)
            SetTextured(at, cornerX[arc] + g_cos[i] * rx, cornerY[arc] + g_sin[i] * ry, edge);
    *at = v[1];
    if (OutlineSet(outline)) {
        // The strip has no use for a centre, so the leading slot repeats the first arc point and
        // adds nothing visible.
        v[0] = v[1];
    } else {
        SetTextured(&v[0], cx, cy, centre);
    }
}

namespace {

void RoundRect(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t centre, uint32_t edge,
               int outline)
{
    x1 += kOffset, y1 += kOffset, x2 += kOffset, y2 += kOffset;
    Order(&x1, &x2);
    Order(&y1, &y2);
    GR_Draw_RoundRectCore(x1, y1, PastWholeEdge(x2), PastWholeEdge(y2), xrad, yrad, centre, edge, outline);
}

}  // namespace

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float xrad, float yrad, int outline)
{
    RoundRect(x1, y1, x2, y2, xrad, yrad, g_colourWord, g_colourWord, outline);
}

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t centre,
                             uint32_t edge, int outline)
{
    RoundRect(x1, y1, x2, y2, xrad, yrad, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0f) return;
    // GR_Draw_Line adds the offset itself, so x2 and y2 are shifted for the head only after this
    // call.
    GR_Draw_Line(x1, y1, x2, y2);
    const float s = size < length ? size : length;
    // (gx, gy) reaches back from the tip along the line, and a third of it, turned by a right
    // angle, spreads the base. For (0, 0) to (10, 0) with size 3 the tip is (11, 1) and the base
    // (8, 2) and (8, 0).
    const float gx = dx * s / length, gy = dy * s / length;
    VertexTextured* v = AllocTextured(kPrimTriangleList, 3);
    if (v == nullptr) return;
    x2 += kOffset, y2 += kOffset;
    SetTextured(&v[0], x2 - gx - gy / 3.0f, y2 - gy + gx / 3.0f, g_colourWord);
    SetTextured(&v[1], x2, y2, g_colourWord);
    SetTextured(&v[2], x2 - gx + gy / 3.0f, y2 - gy - gx / 3.0f, g_colourWord);
}

// Two triangles split along the diagonal give a top-left and a bottom-right half. Swapping their
// colours makes the button look raised or pressed. The face, in the drawing colour, then covers
// all but a 2-pixel rim.
void GR_Draw_Button(float x1, float y1, float x2, float y2, int up)
{
    const bool raised = (up & 0xFF) == 1;
    const uint32_t light = WithDrawAlpha(raised ? 0xFFFFFFu : 0x808080u);
    const uint32_t dark = WithDrawAlpha(raised ? 0x808080u : 0xFFFFFFu);
    Triangle(x1, y1, x2, y1, x1, y2, light, light, light, 0);
    Triangle(x1, y2, x2, y1, x2, y2, dark, dark, dark, 0);
    GR_Draw_Rectangle(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, 0);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour,
                       uint32_t minColour, uint32_t midColour, uint32_t maxColour, int direction, bool showBack,
                       bool showBorder)
{
    if (showBack) {
        GR_Draw_RectangleCore(x1, y1, x2, y2, backColour, backColour, backColour, backColour, 0);
        // Colour 0 becomes black with the draw alpha inside GR_Draw_RectangleCore.
        if (showBorder) GR_Draw_RectangleCore(x1, y1, x2, y2, 0, 0, 0, 0, 1);
    }
    if (amount > 100.0f) amount = 100.0f;
    // Zero, negative and NaN amounts stop here, leaving just the background if one was asked for.
    if (!(amount > 0.0f)) return;
    const float f = amount / 100.0f;
    // One edge moves and the opposite one stays as the anchor: 1 keeps the right, 2 the top, 3 the
    // bottom, anything else the left. An amount of 25 on x 0 to 100 fills 0 to 25 by default and
    // 75 to 100 for direction 1.
    switch (direction) {
    case 1: x1 = x2 - f * (x2 - x1); break;
    case 2: y2 = y1 + f * (y2 - y1); break;
    case 3: y1 = y2 - f * (y2 - y1); break;
    default: x2 = x1 + f * (x2 - x1); break;
    }
    // The range is blended in two halves. An amount of 25 is halfway from minColour to midColour,
    // and 75 halfway from midColour to maxColour.
    const uint32_t colour = amount > 50.0f ? Colour_Lerp(midColour, maxColour, (amount - 50.0f) / 50.0f)
                                           : Colour_Lerp(minColour, midColour, amount / 50.0f);
    GR_Draw_RectangleCore(x1, y1, x2, y2, colour, colour, colour, colour, 0);
    if (showBorder) GR_Draw_RectangleCore(x1, y1, x2, y2, 0, 0, 0, 0, 1);
}

void GR_Draw_Clear(uint32_t colour)
{
    // Primitives requested before the clear may still wait in the batch. They must go out first,
    // or they would be drawn over the cleared surface.
    GR_D3D_Flush();
    GR_D3D_Clear(colour, 1.0f, 0, 7);
}

// The alpha is ORed in, so the colour must come with its top byte clear.
void GR_Draw_ClearAlpha(uint32_t colour, float alpha) { GR_Draw_Clear(colour | Colour_AlphaToByte(alpha) << 24); }

// ---- primitives built vertex by vertex ----

void GR_Draw_PrimitiveBeginTexture(int kind, int32_t textureId, const TPageEntry* entry)
{
    g_user.kind = kind;
    g_user.count = 0;
    g_user.entry = entry;
    g_user.textureId = textureId;
    // A size of 1 stands in when no usable page is found, so UserTextureVertex never divides by
    // zero.
    g_user.pageWidth = g_user.pageHeight = 1.0f;
    if (entry == nullptr) return;
    // With an entry, its own texture page replaces the id passed in.
    g_user.textureId = entry->texture;
    const TextureD3D* page = GR_Texture_GetGRTexture(entry->texture);
    if (page != nullptr && page->width > 0 && page->height > 0) {
        g_user.pageWidth = static_cast<float>(page->width);
        g_user.pageHeight = static_cast<float>(page->height);
    }
}

void GR_Draw_PrimitiveBegin(int kind, int64_t textureHandle)
{
    int32_t id = -1;
    TPageEntry* entry = nullptr;
    const bool legal = GR_Texture_ResolveHandle(textureHandle, &id, &entry);
    // The primitive is restarted before the error is raised, so vertices that follow a captured
    // error do not join the previous one.
    GR_Draw_PrimitiveBeginTexture(kind, legal ? id : -1, legal ? entry : nullptr);
    if (!legal) VM_Error("Illegal texture supplied.");
}

void GR_Draw_Vertex(float x, float y) { AddUserVertex(x, y, 0.0f, 0.0f, g_colourWord); }

void GR_Draw_VertexColour(float x, float y, uint32_t colour, float alpha)
{
    AddUserVertex(x, y, 0.0f, 0.0f, UserColour(colour, alpha));
}

void GR_Draw_VertexTexture(float x, float y, float u, float v) { UserTextureVertex(x, y, u, v, g_colourWord); }

void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    UserTextureVertex(x, y, u, v, UserColour(colour, alpha));
}

// Sends the collected vertices as one request. The collection is not emptied, so the count stays
// readable until the next begin call.
void GR_Draw_PrimitiveEnd()
{
    const int count = g_user.count;
    // Lists take only their whole primitives: a leftover vertex would pair with the first vertex
    // of the next primitive that joins the batch.
    int used;
    // Five vertices of a line list send 4, and eight of a triangle list send 6. Strips and fans go
    // whole or, below their minimum, not at all, as does an unknown kind.
    switch (g_user.kind) {
    case kPrimPointList: used = count; break;
    case kPrimLineList: used = count / 2 * 2; break;
    case kPrimLineStrip: used = count >= 2 ? count : 0; break;
    case kPrimTriangleList: used = count / 3 * 3; break;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: used = count >= 3 ? count : 0; break;
    default: used = 0; break;
    }
    if (used < 1) return;
    TextureD3D* texture = GR_Texture_GetGRTexture(g_user.textureId);
    void* v = GR_D3D_AllocVerts(g_user.kind, texture, 24, used);
    if (v == nullptr) return;
    // A plain copy works because the collected vertices already have the 24-byte layout requested
    // from the batch.
    std::memcpy(v, g_user.vertices, sizeof(VertexTextured) * static_cast<size_t>(used));
}

int GR_Draw_PrimitiveVertexCount() { return g_user.count; }
