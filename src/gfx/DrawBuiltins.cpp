// The draw-state, shape and primitive built-ins of the graphics group.
#include "gfx/BuiltinSupport.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsBuiltins.h"
#include "gfx/GraphicsServices.h"
#include "gfx/Primitives.h"
#include "platform/Colour.h"
#include "vm/RuntimeError.h"

namespace {

// Flags the scripts pass as bools (true above 0.5) and those read as floats (set above 0).
int Outline(RValue* args, int32_t argc, int i) { return Arg_GetBool(args, argc, i) ? 1 : 0; }
// A flag of 0.25 gives 1 here but 0 through Outline, so swapping the two helpers would change what
// scripts passing fractions see. Zero, negative values and NaN give 0.
int OutlineAboveZero(RValue* args, int32_t argc, int i) { return Arg_GetFloat(args, argc, i) > 0.0f ? 1 : 0; }

// The round rectangles' corner radii when a script leaves them out.
constexpr float kRoundRectRadius = 10.0f;

// The two _ext forms are registered with fewer arguments than they read: what is left out
// takes these.
float FloatOr(RValue* args, int32_t argc, int i, float otherwise)
{
    // The index is checked against argc first, so a left-out argument is never fetched. With argc
    // 5, index 4 reads the script's value and index 5 gives the fallback.
    return i < argc ? Arg_GetFloat(args, argc, i) : otherwise;
}

// Each row holds the script name, its handler and the argument count; both spellings run the same
// code. The colour getters mask to 24 bits, so a stored 0xFF0000FF reaches the script as 255,
// without the top byte.
const GraphicsBuiltin kDrawStateBuiltins[] = {
    {"draw_set_colour", [](QV_BUILTIN_PARAMS) { GR_Draw_SetColour(ARG_COLOUR(0)); }, 1},
    {"draw_set_color", [](QV_BUILTIN_PARAMS) { GR_Draw_SetColour(ARG_COLOUR(0)); }, 1},
    {"draw_get_colour", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_Draw_GetColour() & 0xFFFFFFu); }, 0},
    {"draw_get_color", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_Draw_GetColour() & 0xFFFFFFu); }, 0},
    {"draw_set_alpha", [](QV_BUILTIN_PARAMS) { GR_Draw_SetAlpha(ARG_FLOAT(0)); }, 1},
    {"draw_get_alpha", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_Draw_GetAlpha()); }, 0},
    {"draw_set_circle_precision", [](QV_BUILTIN_PARAMS) { GR_Draw_SetCirclePrecision(ARG_INT(0)); }, 1},
    {"draw_get_circle_precision", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_Draw_GetCirclePrecision()); },
     0},
    {"draw_enable_drawevent", [](QV_BUILTIN_PARAMS) { Graphics_SetDrawEventEnabled(ARG_BOOL(0)); }, 1},
    {"shader_enable_corner_id", [](QV_BUILTIN_PARAMS) { GR_Draw_EnableCornerIds(ARG_BOOL(0)); }, 1},
};

// The top byte is forced to 0xFF whatever the script passed there: 0x0000FF becomes 0xFF0000FF.
void DrawClear(QV_BUILTIN_PARAMS) { GR_Draw_Clear(ARG_COLOUR(0) | 0xFF000000u); }

void DrawClearAlpha(QV_BUILTIN_PARAMS)
{
    // Read in its own statement because C++ leaves the evaluation order of call arguments open;
    // inside the call, the alpha could be fetched, and reported as wrong, before the colour.
    const uint32_t colour = ARG_COLOUR(0);
    GR_Draw_ClearAlpha(colour, ARG_FLOAT(1));
}

// Arguments are read in order (braced lists are evaluated left to right), so that of several
// wrong ones the first is reported.
void DrawPoint(QV_BUILTIN_PARAMS)
{
    const float p[2] = {ARG_FLOAT(0), ARG_FLOAT(1)};
    GR_Draw_Point(p[0], p[1]);
}

void DrawPointColour(QV_BUILTIN_PARAMS)
{
    const float p[2] = {ARG_FLOAT(0), ARG_FLOAT(1)};
    // The colour can be read inside the call because it is the only getter left there; the
    // position has already been fetched.
    GR_Draw_PointColour(p[0], p[1], ARG_COLOUR(2));
}

void DrawLine(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    GR_Draw_Line(p[0], p[1], p[2], p[3]);
}

void DrawLineColour(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    // A second list keeps the order across types: coordinates 0 to 3 are finished before colours 4
    // and 5 are read.
    const uint32_t c[2] = {ARG_COLOUR(4), ARG_COLOUR(5)};
    GR_Draw_LineColour(p[0], p[1], p[2], p[3], c[0], c[1]);
}

void DrawLineWidth(QV_BUILTIN_PARAMS)
{
    const float p[5] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4)};
    GR_Draw_LineWidth(p[0], p[1], p[2], p[3], p[4]);
}

void DrawLineWidthColour(QV_BUILTIN_PARAMS)
{
    const float p[5] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4)};
    // The width is argument 4, so the colours start at 5 here, one later than in DrawLineColour.
    const uint32_t c[2] = {ARG_COLOUR(5), ARG_COLOUR(6)};
    GR_Draw_LineWidthColour(p[0], p[1], p[2], p[3], p[4], c[0], c[1]);
}

void DrawRectangle(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    GR_Draw_Rectangle(p[0], p[1], p[2], p[3], Outline(args, argc, 4));
}

void DrawRectangleColour(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    // This is the one shape handler that cuts the script's own colours to 24 bits: 0xFF00FF00 goes
    // on as 0x0000FF00. The others pass colour arguments as they come.
    const uint32_t c[4] = {ARG_COLOUR(4) & 0xFFFFFFu, ARG_COLOUR(5) & 0xFFFFFFu, ARG_COLOUR(6) & 0xFFFFFFu,
                           ARG_COLOUR(7) & 0xFFFFFFu};
    GR_Draw_RectangleCore(p[0], p[1], p[2], p[3], c[0], c[1], c[2], c[3], Outline(args, argc, 8));
}

void DrawRoundRect(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    // One constant serves as both radii, so these corners have equal radii; only the _ext forms
    // let a script set them apart.
    GR_Draw_RoundRect(p[0], p[1], p[2], p[3], kRoundRectRadius, kRoundRectRadius, Outline(args, argc, 4));
}

// Arguments 4 and 5 are the radii and 6 the outline flag. A call with five arguments therefore
// sets the first radius, takes 10 for the second and draws filled, whereas in draw_roundrect the
// fifth argument is the outline flag.
void DrawRoundRectExt(QV_BUILTIN_PARAMS)
{
    const float p[6] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), FloatOr(args, argc, 4, kRoundRectRadius),
                        FloatOr(args, argc, 5, kRoundRectRadius)};
    // The flag is read only when present, and anything above zero counts, so 0.3 selects the
    // outline here but not in DrawRoundRectColourExt.
    const int outline = argc > 6 ? OutlineAboveZero(args, argc, 6) : 0;
    GR_Draw_RoundRect(p[0], p[1], p[2], p[3], p[4], p[5], outline);
}

void DrawRoundRectColour(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    const uint32_t c[2] = {ARG_COLOUR(4), ARG_COLOUR(5)};
    GR_Draw_RoundRectColour(p[0], p[1], p[2], p[3], kRoundRectRadius, kRoundRectRadius, c[0], c[1],
                            Outline(args, argc, 6));
}

// Up to nine arguments are used: four coordinates, two radii, two colours and the outline flag.
// With seven, both radii and the first colour come from the script, the second colour is the
// current draw colour and the shape is filled.
void DrawRoundRectColourExt(QV_BUILTIN_PARAMS)
{
    const float p[6] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), FloatOr(args, argc, 4, kRoundRectRadius),
                        FloatOr(args, argc, 5, kRoundRectRadius)};
    const uint32_t drawColour = GR_Draw_GetColour() & 0xFFFFFFu;
    // Each colour falls back separately. Only the fallback has been cut to 24 bits; a colour from
    // the script keeps its top byte.
    const uint32_t c[2] = {argc > 6 ? ARG_COLOUR(6) : drawColour, argc > 7 ? ARG_COLOUR(7) : drawColour};
    const int outline = argc > 8 ? Outline(args, argc, 8) : 0;
    GR_Draw_RoundRectColour(p[0], p[1], p[2], p[3], p[4], p[5], c[0], c[1], outline);
}

void DrawTriangle(QV_BUILTIN_PARAMS)
{
    const float p[6] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5)};
    // The flag counts from just above zero, unlike in DrawTriangleColour: 0.25 outlines this
    // triangle but leaves the coloured one filled.
    GR_Draw_Triangle(p[0], p[1], p[2], p[3], p[4], p[5], OutlineAboveZero(args, argc, 6));
}

void DrawTriangleColour(QV_BUILTIN_PARAMS)
{
    const float p[6] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5)};
    const uint32_t c[3] = {ARG_COLOUR(6), ARG_COLOUR(7), ARG_COLOUR(8)};
    GR_Draw_TriangleColour(p[0], p[1], p[2], p[3], p[4], p[5], c[0], c[1], c[2], Outline(args, argc, 9));
}

void DrawCircle(QV_BUILTIN_PARAMS)
{
    const float p[3] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2)};
    GR_Draw_Circle(p[0], p[1], p[2], Outline(args, argc, 3));
}

void DrawCircleColour(QV_BUILTIN_PARAMS)
{
    const float p[3] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2)};
    const uint32_t c[2] = {ARG_COLOUR(3), ARG_COLOUR(4)};
    GR_Draw_CircleColour(p[0], p[1], p[2], c[0], c[1], Outline(args, argc, 5));
}

void DrawEllipse(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    GR_Draw_Ellipse(p[0], p[1], p[2], p[3], Outline(args, argc, 4));
}

void DrawEllipseColour(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    const uint32_t c[2] = {ARG_COLOUR(4), ARG_COLOUR(5)};
    GR_Draw_EllipseColour(p[0], p[1], p[2], p[3], c[0], c[1], Outline(args, argc, 6));
}

void DrawArrow(QV_BUILTIN_PARAMS)
{
    const float p[5] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4)};
    GR_Draw_Arrow(p[0], p[1], p[2], p[3], p[4]);
}

void DrawButton(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    GR_Draw_Button(p[0], p[1], p[2], p[3], ARG_BOOL(4) ? 1 : 0);
}

void DrawHealthbar(QV_BUILTIN_PARAMS)
{
    const float p[5] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4)};
    const uint32_t c[3] = {ARG_COLOUR(5), ARG_COLOUR(6), ARG_COLOUR(7)};
    const int direction = ARG_INT(8);
    const bool show[2] = {ARG_BOOL(9), ARG_BOOL(10)};
    // Three script colours become four: argument 5 goes first, then 6, a 0.5 merge of 6 and 7, and
    // 7 itself. The merge must stay between its two sources to keep the parameter order.
    GR_Draw_Healthbar(p[0], p[1], p[2], p[3], p[4], c[0], c[1], Colour_Merge(c[1], c[2], 0.5f), c[2], direction, show[0],
                      show[1]);
}

void DrawPath(QV_BUILTIN_PARAMS)
{
    const int32_t path = ARG_INT(0);
    const float x = ARG_FLOAT(1), y = ARG_FLOAT(2);
    // The position is read even when it will not be used, so a wrong x or y is still reported. For
    // (100, 50) the call below gets 0, 0 when this is true and 100, 50 when it is false; a false
    // result from it raises the script error.
    const bool absolute = ARG_BOOL(3);
    // Drawn where it lies, or moved so that it starts at (x, y).
    if (!Graphics_DrawPath(path, absolute ? 0.0f : x, absolute ? 0.0f : y, absolute))
        VM_Error("Trying to drawn non-existing path.");
}

// Outside the _ext rows, the count is one more than the highest argument index the handler reads.
// A handler that starts reading another argument needs the count raised in its rows for both
// spellings.
const GraphicsBuiltin kShapeBuiltins[] = {
    {"draw_clear", DrawClear, 1},
    {"draw_clear_alpha", DrawClearAlpha, 2},
    {"draw_point", DrawPoint, 2},
    {"draw_point_colour", DrawPointColour, 3},
    {"draw_point_color", DrawPointColour, 3},
    {"draw_line", DrawLine, 4},
    {"draw_line_colour", DrawLineColour, 6},
    {"draw_line_color", DrawLineColour, 6},
    {"draw_line_width", DrawLineWidth, 5},
    {"draw_line_width_colour", DrawLineWidthColour, 7},
    {"draw_line_width_color", DrawLineWidthColour, 7},
    {"draw_rectangle", DrawRectangle, 5},
    {"draw_rectangle_colour", DrawRectangleColour, 9},
    {"draw_rectangle_color", DrawRectangleColour, 9},
    {"draw_roundrect", DrawRoundRect, 5},
    {"draw_roundrect_ext", DrawRoundRectExt, 5},
    {"draw_roundrect_colour", DrawRoundRectColour, 7},
    {"draw_roundrect_color", DrawRoundRectColour, 7},
    {"draw_roundrect_colour_ext", DrawRoundRectColourExt, 7},
    {"draw_roundrect_color_ext", DrawRoundRectColourExt, 7},
    {"draw_triangle", DrawTriangle, 7},
    {"draw_triangle_colour", DrawTriangleColour, 10},
    {"draw_triangle_color", DrawTriangleColour, 10},
    {"draw_circle", DrawCircle, 4},
    {"draw_circle_colour", DrawCircleColour, 6},
    {"draw_circle_color", DrawCircleColour, 6},
    {"draw_ellipse", DrawEllipse, 5},
    {"draw_ellipse_colour", DrawEllipseColour, 7},
    {"draw_ellipse_color", DrawEllipseColour, 7},
    {"draw_arrow", DrawArrow, 5},
    {"draw_button", DrawButton, 5},
    {"draw_healthbar", DrawHealthbar, 11},
    {"draw_path", DrawPath, 4},
};

void DrawVertex(QV_BUILTIN_PARAMS)
{
    const float p[2] = {ARG_FLOAT(0), ARG_FLOAT(1)};
    GR_Draw_Vertex(p[0], p[1]);
}

void DrawVertexColour(QV_BUILTIN_PARAMS)
{
    const float p[2] = {ARG_FLOAT(0), ARG_FLOAT(1)};
    // Fetched ahead of the call so that a bad colour is reported before a bad argument 3.
    const uint32_t colour = ARG_COLOUR(2);
    GR_Draw_VertexColour(p[0], p[1], colour, ARG_FLOAT(3));
}

void DrawVertexTexture(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    GR_Draw_VertexTexture(p[0], p[1], p[2], p[3]);
}

void DrawVertexTextureColour(QV_BUILTIN_PARAMS)
{
    const float p[4] = {ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3)};
    const uint32_t colour = ARG_COLOUR(4);
    GR_Draw_VertexTextureColour(p[0], p[1], p[2], p[3], colour, ARG_FLOAT(5));
}

// The vertex handlers pass neither kind nor texture; those are given only at the begin call, so a
// script begins, adds vertices and then ends. The untextured begin passes -1 where the textured
// one passes its texture value.
const GraphicsBuiltin kPrimitiveBuiltins[] = {
    {"draw_primitive_begin", [](QV_BUILTIN_PARAMS) { GR_Draw_PrimitiveBegin(ARG_INT(0), -1); }, 1},
    {"draw_primitive_begin_texture",
     [](QV_BUILTIN_PARAMS) {
         const int kind = ARG_INT(0);
         // The texture may arrive as a pointer or a number, so it is widened to 64 bits; ARG_INT
         // would cut a 64-bit pointer to 32 bits.
         GR_Draw_PrimitiveBegin(kind, static_cast<int64_t>(Arg_GetPtrOrInt(args, argc, 1)));
     },
     2},
    {"draw_primitive_end", [](QV_BUILTIN_PARAMS) { GR_Draw_PrimitiveEnd(); }, 0},
    {"draw_vertex", DrawVertex, 2},
    {"draw_vertex_colour", DrawVertexColour, 4},
    {"draw_vertex_color", DrawVertexColour, 4},
    {"draw_vertex_texture", DrawVertexTexture, 4},
    {"draw_vertex_texture_colour", DrawVertexTextureColour, 6},
    {"draw_vertex_texture_color", DrawVertexTextureColour, 6},
};

}  // namespace

// The tables are private to this file, so these three functions are how other code gets them
// registered. Each passes the array itself, from which the template deduces the row count; a new
// row needs no count changed, but a plain pointer would not compile.
void Graphics_RegisterDrawStateBuiltins() { Graphics_AddBuiltins(kDrawStateBuiltins); }
void Graphics_RegisterShapeBuiltins() { Graphics_AddBuiltins(kShapeBuiltins); }
void Graphics_RegisterPrimitiveBuiltins() { Graphics_AddBuiltins(kPrimitiveBuiltins); }
