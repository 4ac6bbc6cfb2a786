// The draw state that all 2D drawing reads (draw colour and alpha, circle precision, 2D depth,
// corner ids) and the untextured primitives written straight into the back end's vertex batch:
// points, lines, rectangles, triangles, circles, ellipses, round rectangles, arrows, buttons,
// health bars, clears, and the primitives scripts build vertex by vertex.
//
// Colours are 0xBBGGRR; colour words 0xAABBGGRR. Coordinates are in the space of the current
// target; points, lines and shapes are moved by a drawing offset of (1, 1) (a rectangle only at
// its second corner), user-built vertices and textured drawing are not.
#pragma once

#include <cstdint>

#include "render/RenderBackend.h"

struct TPageEntry;

// The batch's primitive types (the pr_* constants of scripts).
enum PrimitiveType : int {
    PR_POINTLIST = kPrimPointList,
    PR_LINELIST = kPrimLineList,
    PR_LINESTRIP = kPrimLineStrip,
    PR_TRIANGLELIST = kPrimTriangleList,
    PR_TRIANGLESTRIP = kPrimTriangleStrip,
    PR_TRIANGLEFAN = kPrimTriangleFan,
};

// The two built-in vertex layouts the 2D drawing writes, by their stride.
struct VertexColoured {
    float x, y, z;
    uint32_t colour;
};
struct VertexTextured {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(VertexColoured) == 16, "the 16-byte layout");
static_assert(sizeof(VertexTextured) == 24, "the 24-byte layout");

// ---- draw state ----
// gfx/Graphics.h declares the rest: GR_Draw_SetColour (colour word = (colour AND 0xFFFFFF) OR
// draw alpha << 24), GR_Draw_GetColour, GR_3D_SetDepth (in layer mode the depth clamped to
// -16000..16000, otherwise 0), GR_Draw_Clear (flushes, then clears colour as given, depth to 1
// and stencil to 0), GR_Draw_RectangleColour, GR_SetCirclePrecision and GR_InitPrimitiveState.

// Writes the colour word as it stands (the game options at load); the alpha byte is kept.
void GR_Draw_SetColourWord(uint32_t word);
// alpha byte = clamp(alpha, 0, 1) * 255 truncated, also put in the colour word.
void GR_Draw_SetAlpha(float alpha);
float GR_Draw_GetAlpha();
uint32_t GR_Draw_GetAlphaByte();

// Raised to 4, lowered to 64, then down to a multiple of 4; the table of points is rebuilt.
void GR_Draw_SetCirclePrecision(int precision);
void GR_Draw_InitCirclePrecision();
int GR_Draw_GetCirclePrecision();

// The z of every 2D vertex.
float GR_3D_GetDepth();

// Corner ids (shader_enable_corner_id): the corner colours of textured quads carry a code in the
// lowest bits of red and blue, so a shader can tell the corners apart.
void GR_Draw_EnableCornerIds(bool on);
bool GR_Draw_CornerIdsEnabled();
// The lowest bits of red (bit 0) and blue (bit 16) replaced by the code of a corner: TL 0,
// TR 1, BR 2, BL 3.
inline uint32_t Colour_WithCornerCode(uint32_t colour, int code)
{
    return (colour & ~0x10001u) | ((static_cast<uint32_t>(code) & 1u) | (static_cast<uint32_t>(code) & 2u) << 15);
}
// Four corner words TL, TR, BR, BL of a textured quad: colour with the alpha of
// Colour_WithAlphaFloat, each with its corner code when corner ids are on. Four static words,
// valid until the next call.
const uint32_t* Colour_Corners(uint32_t colour, float alpha);

// ---- primitives ----
// The flags "outline" count as set when their low byte is exactly 1; a rectangle lights its
// corner points whenever the low byte is non-zero.

void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, int outline);
// Corner colours TL c1, TR c2, BR c3, BL c4.
void GR_Draw_RectangleCore(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                           int outline);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, int outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, int outline);
void GR_Draw_Circle(float x, float y, float radius, int outline);
void GR_Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, int outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, int outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, int outline);
// Takes colour words as they are.
void GR_Draw_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, int outline);
// xrad and yrad are the corner diameters.
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float xrad, float yrad, int outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t centre,
                             uint32_t edge, int outline);
// Corners already ordered; takes colour words as they are.
void GR_Draw_RoundRectCore(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t centre,
                           uint32_t edge, int outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, int up);
// amount 0..100; direction 0 from the left, 1 from the right, 2 from the top, 3 from the bottom.
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour,
                       uint32_t minColour, uint32_t midColour, uint32_t maxColour, int direction, bool showBack,
                       bool showBorder);
// GR_Draw_Clear with the colour OR the alpha byte << 24.
void GR_Draw_ClearAlpha(uint32_t colour, float alpha);

// ---- primitives built vertex by vertex ----

constexpr int kUserPrimitiveMaxVertices = 1001;

// The texture handle is a texture id, -1 for none, or a page-entry handle; anything else raises
// "Illegal texture supplied.".
void GR_Draw_PrimitiveBegin(int kind, int64_t textureHandle);
// The same with the texture already resolved: a texture id (-1 none) or a page entry.
void GR_Draw_PrimitiveBeginTexture(int kind, int32_t textureId, const TPageEntry* entry);
// Vertices past the 1001st are ignored. The colour forms take a colour and an alpha 0..1.
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void GR_Draw_PrimitiveEnd();
int GR_Draw_PrimitiveVertexCount();
