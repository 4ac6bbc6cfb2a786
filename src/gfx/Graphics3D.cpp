// The 3D group: matrices between script arrays and the back end, the matrix builders, the
// script matrix stack, the light table (kept in the layout game shaders receive it in), the
// gpu_ getters and setters over the render-state cache and the whole-state ds_map.
#include "gfx/Graphics3D.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "data/DsCore.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "gfx/BuiltinSupport.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsServices.h"
#include "platform/Colour.h"
#include "platform/Console.h"
#include "platform/Matrix.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "value/Array.h"
#include "value/BuiltinResult.h"
#include "vm/RuntimeError.h"

namespace {

// Script angles are in degrees, while std::sin, std::cos and Matrix_BuildPerspectiveFOV are fed
// radians. An angle of 90 becomes about 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;
// This is 1/255 in single precision. StoreColour multiplies by it to turn colour bytes into shader
// floats, and F_LightGet multiplies by 255 to get the bytes back.
constexpr float kByteToUnit = 0.003921569f;

// The single light table behind the draw_light_ built-ins. GR3D_Lights hands out a reference to
// this object, so a change made here shows at once to whoever holds that reference.
LightTable g_lights;
// Slot 0 is the base, slots 1 to 50 the pushed levels; the top is slot depth.
struct MatrixStack {
    // A slot holds the finished product of its level, not just the matrix that was pushed. The top
    // can therefore be used directly, and a pop needs no recalculation.
    Matrix slots[kMatrixStackSlots];
    // Stays between 0 and kMatrixStackSlots - 1. F_StackPush checks the upper end and F_StackPop
    // the lower, so slots[depth] is a valid element.
    int32_t depth = 0;
};
MatrixStack g_matrixStack;

// ---- matrices as arrays ----

// The array of an argument, or null when it is not one.
RefDynamicArrayOfRValue* ArrayOf(const RValue* args, int32_t argc, int32_t index)
{
    // The index test comes first so that a missing optional argument gives null instead of a read
    // past args. The mask removes the flag bits, which would otherwise make an array kind compare
    // unequal.
    if (index >= argc || (args[index].kind & KIND_MASK) != VALUE_ARRAY) return nullptr;
    return args[index].pArray;
}

// Null counts as length 0, so callers can test the length without a separate null check: a missing
// matrix fails the comparison with 16 just like a short one.
int32_t LengthOf(const RefDynamicArrayOfRValue* a) { return a != nullptr ? a->m_length : 0; }

// Elements as reals (any kind converted), narrowed to single precision.
void ReadMatrix(const RefDynamicArrayOfRValue* a, Matrix* m)
{
    // The array is row by row: element 6 goes to m[1][2] and elements 12 to 14, the translation,
    // go to m[3][0] to m[3][2]. No length is checked here, so the caller must already know that
    // there are 16 elements.
    for (int i = 0; i < 16; ++i) {
        const RValue& v = a->m_Array[i];
        // Reals are read directly and the conversion call is kept for the other kinds.
        const double d = (v.kind & KIND_MASK) == VALUE_REAL ? v.val : RValue_ToReal(&v);
        m->m[i / 4][i % 4] = static_cast<float>(d);
    }
}

// Writes the same row-by-row order that ReadMatrix expects, so a matrix returned to the script can
// be passed back to another matrix built-in unchanged.
void ReturnMatrix(RValue* result, const Matrix& m)
{
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = m.m[i / 4][i % 4];
    Graphics_ReturnRealArray(result, 16, values);
}

// The matrix of an argument: an array of exactly 16; false otherwise (nothing raised).
bool MatrixArg(const RValue* args, int32_t argc, int32_t index, Matrix* m)
{
    // The result of ArrayOf may be null here. LengthOf turns that into 0, so ReadMatrix is reached
    // with a real array of 16 elements.
    const RefDynamicArrayOfRValue* a = ArrayOf(args, argc, index);
    if (LengthOf(a) != 16) return false;
    ReadMatrix(a, m);
    return true;
}

// Fetches the current matrix from the back end on each call and keeps no copy here, so changes
// made outside the script built-ins are seen too.
void F_MatrixGet(QV_BUILTIN_PARAMS)
{
    const int32_t kind = ARG_INT(0);
    // The kinds form a contiguous range from kMatrixView to kMatrixWorld. The test relies on that
    // order, so a new kind must fit inside it.
    if (kind < kMatrixView || kind > kMatrixWorld) {
        VM_Error("Illegal matrix type");
        return;
    }
    Matrix m;
    GR_D3D_GetMatrix(kind, &m);
    ReturnMatrix(result, m);
}

void F_MatrixSet(QV_BUILTIN_PARAMS)
{
    const int32_t kind = ARG_INT(0);
    if (kind < kMatrixView || kind > kMatrixWorld) {
        VM_Error("Illegal matrix type");
        return;
    }
    Matrix m;
    // The matrix is read completely before the back end is touched, so a bad array leaves the
    // current matrix as it was.
    if (!MatrixArg(args, argc, 1, &m)) {
        VM_Error("Illegal matrix");
        return;
    }
    GR_D3D_SetMatrix(kind, &m);
    // The cached cull rectangle depends on where the world matrix places things, so it is dropped
    // after a world change. Setting the view or projection does not drop it here.
    if (kind == kMatrixWorld) Graphics_InvalidateCullRect();
}

void F_MatrixBuildIdentity(QV_BUILTIN_PARAMS)
{
    Matrix m;
    Matrix_SetIdentity(&m);
    ReturnMatrix(result, m);
}

// Arguments are position x, y, z, then rotation x, y, z in degrees, then scale x, y, z. Vertices
// are row vectors, as in F_MatrixTransformVertex, so the translation sits in the last row.
void F_MatrixBuild(QV_BUILTIN_PARAMS)
{
    if (argc != 9) {
        VM_Error("Illegal argument count or type");
        return;
    }
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = ARG_FLOAT(i);
    // The angles are negated before use. With a z rotation of 90, no other rotation and scale 1, c
    // is -90 degrees, sc is -1 and cc is 0, so the point (1, 0, 0) lands on (0, -1, 0): upwards
    // where y grows downwards.
    const float a = -v[3] * kDegreesToRadians, b = -v[4] * kDegreesToRadians, c = -v[5] * kDegreesToRadians;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c), cc = std::cos(c);
    const float xs = v[6], ys = v[7], zs = v[8];
    // Each scale factor multiplies a whole column, so scaling acts along the fixed axes after the
    // rotation, and the translation is not scaled. With zero angles, scale 2, 3, 4 and position
    // 10, 20, 30, the point (1, 1, 1) becomes (12, 23, 34).
    Matrix m = {{{(cc * cb - sc * sa * sb) * xs, (sc * cb + cc * sa * sb) * ys, -(sb * ca) * zs, 0.0f},
                 {-(sc * ca) * xs, cc * ca * ys, sa * zs, 0.0f},
                 {(sc * sa * cb + cc * sb) * xs, (sc * sb - cc * sa * cb) * ys, cb * ca * zs, 0.0f},
                 {v[0], v[1], v[2], 1.0f}}};
    ReturnMatrix(result, m);
}

// The nine arguments are three points or vectors in the order eye position, target, up vector.
// They are passed on as given, without a test for equal eye and target or a zero up vector.
void F_MatrixBuildLookAt(QV_BUILTIN_PARAMS)
{
    const Vector3 from{ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2)};
    const Vector3 to{ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5)};
    const Vector3 up{ARG_FLOAT(6), ARG_FLOAT(7), ARG_FLOAT(8)};
    Matrix m;
    Matrix_BuildLookAt(&m, &from, &to, &up);
    ReturnMatrix(result, m);
}

// The arguments go through in script order: width, height, near and far. Unlike the two
// perspective builders, this one makes no test for zero.
void F_MatrixBuildOrtho(QV_BUILTIN_PARAMS)
{
    Matrix m;
    Matrix_BuildOrtho(&m, ARG_FLOAT(0), ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3));
    ReturnMatrix(result, m);
}

void F_MatrixBuildPerspective(QV_BUILTIN_PARAMS)
{
    const float w = ARG_FLOAT(0), h = ARG_FLOAT(1);
    // A perspective matrix divides by the width and the height, so zero would fill it with
    // infinities. Just exact zero is refused; negative sizes pass through.
    if (w == 0.0f || h == 0.0f) {
        VM_Error("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    Matrix m;
    Matrix_BuildPerspective(&m, w, h, ARG_FLOAT(2), ARG_FLOAT(3));
    ReturnMatrix(result, m);
}

void F_MatrixBuildPerspectiveFov(QV_BUILTIN_PARAMS)
{
    const float fov = ARG_FLOAT(0), aspect = ARG_FLOAT(1);
    // The projection is scaled by the cotangent of half the angle and divided by the aspect, so
    // zero in either has no finite result. Negative values are let through.
    if (fov == 0.0f || aspect == 0.0f) {
        VM_Error("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    Matrix m;
    // The field of view is the one angle here and is converted from degrees: 60 becomes about
    // 1.0472. Aspect, near and far pass unchanged.
    Matrix_BuildPerspectiveFOV(&m, fov * kDegreesToRadians, aspect, ARG_FLOAT(2), ARG_FLOAT(3));
    ReturnMatrix(result, m);
}

void F_MatrixMultiply(QV_BUILTIN_PARAMS)
{
    if (argc != 2) {
        VM_Error("Illegal argument count expected 2 got %d", argc);
        return;
    }
    const RefDynamicArrayOfRValue* a = ArrayOf(args, argc, 0);
    const RefDynamicArrayOfRValue* b = ArrayOf(args, argc, 1);
    // The type is tested before the lengths, because m_length may not be read through a null
    // pointer. It also gives the script a different message for a wrong type than for a wrong
    // size.
    if (a == nullptr || b == nullptr) {
        VM_Error("Illegal argument type expected array");
        return;
    }
    if (a->m_length != 16 || b->m_length != 16) {
        VM_Error("Illegal matrix expected array with 16 elements");
        return;
    }
    // Both operands are copied out before multiplying, so the script may pass the same array
    // twice. Their order is kept, and it matters because matrix products do not commute.
    Matrix ma, mb, out;
    ReadMatrix(a, &ma);
    ReadMatrix(b, &mb);
    Matrix_Multiply(&out, &ma, &mb);
    ReturnMatrix(result, out);
}

// A matrix of any other length than 16 is refused: reading 16 elements of a shorter array
// would run past it.
void F_MatrixTransformVertex(QV_BUILTIN_PARAMS)
{
    const RefDynamicArrayOfRValue* a = ArrayOf(args, argc, 0);
    if (a == nullptr) {
        VM_Error("Illegal argument type");
        return;
    }
    if (a->m_length != 16) {
        VM_Error("Illegal matrix");
        return;
    }
    Matrix m;
    ReadMatrix(a, &m);
    const float x = ARG_FLOAT(1), y = ARG_FLOAT(2), z = ARG_FLOAT(3);
    // The vertex is multiplied as the row vector (x, y, z, 1), which is why the fourth row is
    // added as the translation. The fourth column is not used and no perspective divide takes
    // place, so a projection matrix does not give screen coordinates here.
    const double out[3] = {m.m[0][0] * x + m.m[1][0] * y + m.m[2][0] * z + m.m[3][0],
                           m.m[0][1] * x + m.m[1][1] * y + m.m[2][1] * z + m.m[3][1],
                           m.m[0][2] * x + m.m[1][2] * y + m.m[2][2] * z + m.m[3][2]};
    Graphics_ReturnRealArray(result, 3, out);
}

void F_DrawTextureFlush(QV_BUILTIN_PARAMS)
{
    Result_Real(result, 0);
    // Queued drawing is sent out before the textures are flushed, because it may still refer to
    // them. Keep this order.
    GR_D3D_Flush();
    GR_Texture_FlushAll(false);
    Graphics_DebugMessage("Flushed all textures");
}

void F_DrawFlush(QV_BUILTIN_PARAMS)
{
    Result_Real(result, 0);
    GR_D3D_Flush();
}

// ---- the matrix stack ----

void F_StackPush(QV_BUILTIN_PARAMS)
{
    // The push writes slot depth + 1, so it must stop while that slot still exists. With slots 0
    // to 50, fifty pushes fit and the next one raises the error.
    if (g_matrixStack.depth >= kMatrixStackSlots - 1) {
        VM_Error("matrix_stack_push() - stack is full");
        return;
    }
    ++g_matrixStack.depth;
    // Without an argument the new level starts as a copy of the old top, so a script can alter it
    // and return to the earlier matrix with a pop.
    if (argc == 0) {
        g_matrixStack.slots[g_matrixStack.depth] = g_matrixStack.slots[g_matrixStack.depth - 1];
        return;
    }
    const RefDynamicArrayOfRValue* a = ArrayOf(args, argc, 0);
    if (a == nullptr) {
        VM_Error("matrix_stack_push() - argument must be matrix");
        return;
    }
    if (a->m_length != 16) {
        VM_Error("matrix_stack_push() - matrix not valid");
        return;
    }
    Matrix m;
    ReadMatrix(a, &m);
    // The depth has already been raised, so the previous top is at depth - 1. The pushed matrix is
    // the first operand and the old top the second; swapping them would change how nested
    // transforms combine.
    Matrix_Multiply(&g_matrixStack.slots[g_matrixStack.depth], &m, &g_matrixStack.slots[g_matrixStack.depth - 1]);
}

// A pop just lowers the depth. The slot above keeps its old numbers and becomes unused.
void F_StackPop(QV_BUILTIN_PARAMS)
{
    if (g_matrixStack.depth > 0) {
        --g_matrixStack.depth;
        return;
    }
    // At depth 0 there is nothing to remove, so the base is reset to identity instead of raising
    // an error. A surplus pop therefore discards a matrix that F_StackSet put into the base.
    Matrix_SetIdentity(&g_matrixStack.slots[0]);
}

void F_StackSet(QV_BUILTIN_PARAMS)
{
    const RefDynamicArrayOfRValue* a = argc == 1 ? ArrayOf(args, argc, 0) : nullptr;
    if (a == nullptr) {
        VM_Error("matrix_stack_set() - expects matrix");
        return;
    }
    if (a->m_length != 16) {
        VM_Error("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Replaces the top as it stands, without combining it with the level below as F_StackPush
    // does. The depth does not change, so at depth 0 this overwrites the base.
    ReadMatrix(a, &g_matrixStack.slots[g_matrixStack.depth]);
}

// Drops the pushed levels at once by setting the depth to 0, and also undoes a base changed by
// F_StackSet. The upper slots are not cleared, unlike in GR3D_Reset.
void F_StackClear(QV_BUILTIN_PARAMS)
{
    g_matrixStack.depth = 0;
    Matrix_SetIdentity(&g_matrixStack.slots[0]);
}

void F_StackTop(QV_BUILTIN_PARAMS) { ReturnMatrix(result, g_matrixStack.slots[g_matrixStack.depth]); }
// Empty means that no level is pushed. A base changed by F_StackSet still counts as empty.
void F_StackIsEmpty(QV_BUILTIN_PARAMS) { Result_Real(result, g_matrixStack.depth == 0 ? 1 : 0); }

// ---- lights ----

bool LightIndex(int32_t index)
{
    if (index >= 0 && index < kLightCount) return true;
    VM_Error("Light index out of range - must be between 0 and 7 (inclusive)");
    return false;
}

// Red is in the lowest byte, then green, then blue. For 0x0080FF the stored values are 1.0, about
// 0.502 and 0.0. The top byte of the argument is ignored and alpha is stored as full.
void StoreColour(int32_t light, uint32_t colour)
{
    g_lights.colour[light][0] = static_cast<float>(colour & 0xFFu) * kByteToUnit;
    g_lights.colour[light][1] = static_cast<float>((colour >> 8) & 0xFFu) * kByteToUnit;
    g_lights.colour[light][2] = static_cast<float>((colour >> 16) & 0xFFu) * kByteToUnit;
    g_lights.colour[light][3] = 255.0f * kByteToUnit;
}

void F_LightAmbient(QV_BUILTIN_PARAMS)
{
    // Kept as one packed word, not as floats like the light colours, so F_LightGetAmbient can
    // answer with the same number that went to the back end.
    g_lights.ambient = ARG_COLOUR(0);
    GR_D3D_SetAmbientColour(g_lights.ambient);
}

// A zero direction is stored as zero: normalising it would send NaN to every lit pixel.
void F_LightDirection(QV_BUILTIN_PARAMS)
{
    const int32_t index = ARG_INT(0);
    if (!LightIndex(index)) return;
    const float dx = ARG_FLOAT(1), dy = ARG_FLOAT(2), dz = ARG_FLOAT(3);
    // Alpha is forced to full, so the back end receives an opaque colour whatever the script put
    // in the top byte.
    const uint32_t colour = ARG_COLOUR(4) | 0xFF000000u;
    const float lengthSquared = dx * dx + dy * dy + dz * dz;
    // For (0, 3, 4) the squared length is 25 and the scale 0.2, which gives (0, 0.6, 0.8). With a
    // zero length the scale is 0 instead of a division by zero.
    const float scale = lengthSquared > 0.0f ? 1.0f / std::sqrt(lengthSquared) : 0.0f;
    const float nx = dx * scale, ny = dy * scale, nz = dz * scale;
    float* d = g_lights.direction[index];
    // The table holds the reversed direction, pointing towards the light, while the back end call
    // below gets the direction in which the light travels. Do not merge the two signs.
    d[0] = -nx;
    d[1] = -ny;
    d[2] = -nz;
    // The fourth component is 1 for a directional light, while F_LightPoint clears the whole
    // vector to 0. That tells the two kinds apart in the direction array.
    d[3] = 1.0f;
    // An index may have been a point light before. Clearing the old position and range keeps a
    // light from being present in both arrays.
    std::memset(g_lights.positionRange[index], 0, sizeof g_lights.positionRange[index]);
    g_lights.type[index] = 0;
    StoreColour(index, colour);
    GR_D3D_DefineLightDirectional(index, nx, ny, nz, colour);
}

void F_LightPoint(QV_BUILTIN_PARAMS)
{
    const int32_t index = ARG_INT(0);
    if (!LightIndex(index)) return;
    const float x = ARG_FLOAT(1), y = ARG_FLOAT(2), z = ARG_FLOAT(3), range = ARG_FLOAT(4);
    const uint32_t colour = ARG_COLOUR(5) | 0xFF000000u;
    // The mirror of the step in F_LightDirection: the direction left by an earlier directional
    // light at this index is removed before the position is stored.
    std::memset(g_lights.direction[index], 0, sizeof g_lights.direction[index]);
    float* p = g_lights.positionRange[index];
    p[0] = x;
    p[1] = y;
    p[2] = z;
    // The range shares the vector with the position as its fourth component and is stored without
    // a check.
    p[3] = range;
    g_lights.type[index] = 1;
    StoreColour(index, colour);
    GR_D3D_DefineLightPoint(index, x, y, z, range, colour);
}

void F_LightEnable(QV_BUILTIN_PARAMS)
{
    const int32_t index = ARG_INT(0);
    if (!LightIndex(index)) return;
    const bool on = ARG_BOOL(1);
    // The flag is a float because it belongs to the data that shaders receive. Defining a light
    // does not change it, so a light can be defined first and enabled later, or redefined while
    // on.
    g_lights.enabled[index] = on ? 1.0f : 0.0f;
    GR_D3D_EnableLight(index, on);
}

// The switch is held in the table for F_GetLighting and also passed on to the drawing layer. Both
// must be updated together or the getter would disagree with what is drawn.
void F_SetLighting(QV_BUILTIN_PARAMS)
{
    g_lights.lightingOn = ARG_BOOL(0);
    Graphics_SetLighting(g_lights.lightingOn);
}

void F_LightGetAmbient(QV_BUILTIN_PARAMS) { Result_Real(result, g_lights.ambient); }

void F_LightGet(QV_BUILTIN_PARAMS)
{
    if (argc != 1) {
        VM_Error("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const int32_t index = ARG_INT(0);
    // The range is tested here and not through LightIndex so that the message carries the name of
    // this built-in.
    if (index < 0 || index >= kLightCount) {
        VM_Error("draw_light_get() - light index out of range");
        return;
    }
    // The type chosen by the last definition decides which vector is returned: position and range
    // for a point light, otherwise the direction as stored, that is normalised and reversed.
    const float* v = g_lights.type[index] == 1 ? g_lights.positionRange[index] : g_lights.direction[index];
    uint32_t colour = 0;
    // Packs the four floats back into one word, lowest byte first. Pure red gives 255 in byte 0
    // and, through the stored alpha, 255 in byte 3, so the script reads 0xFF0000FF, or 4278190335.
    for (int c = 0; c < 4; ++c) colour |= (static_cast<uint32_t>(Numeric_ClampToInt32(g_lights.colour[index][c] * 255.0f)) & 0xFFu) << (8 * c);
    // The layout of the answer is enabled, type, four vector components, colour. Scripts address
    // these by index, so the order must stay.
    const double values[7] = {g_lights.enabled[index] != 0.0f ? 1.0 : 0.0, static_cast<double>(g_lights.type[index]), v[0], v[1], v[2], v[3],
                              static_cast<double>(colour)};
    Graphics_ReturnRealArray(result, 7, values);
}

void F_GetLighting(QV_BUILTIN_PARAMS) { Result_Real(result, g_lights.lightingOn ? 1 : 0); }

}  // namespace

// ---- GPU state ----

namespace {

// Float states are kept in the state cache as the bit pattern of the float in a 32-bit word.
// Copying the bytes reads that pattern without breaking the aliasing rules: 0x3F800000 gives 1.0.
float FloatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The reverse of FloatOf. A plain cast would be wrong here: it would turn 0.5 into 0, whereas the
// bit pattern 0x3F000000 keeps the value.
uint32_t BitsOf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

uint32_t Rs(int state) { return RenderStateManager::GetRenderState(state); }
uint32_t Ss(int stage, int state) { return RenderStateManager::GetSamplerState(stage, state); }

// A getter: its registered argument count, the text raised for a wrong count (null: no check),
// the default result, whether it reads one stage (its argument), and what it answers.
struct Getter {
    const char* name;
    // Used for registration. F_Get does not compare against this number but works out the expected
    // count from staged.
    int argc;
    const char* countText;
    // F_Get stores this before any check, so it is what the script gets after a wrong stage index.
    double fallback;
    bool staged;
    // Receives stage 0 when staged is false. Getters of render states ignore the parameter.
    void (*get)(RValue* result, int stage);
};

void ReturnStates(RValue* result, std::initializer_list<double> values)
{
    // Room for four values and no bounds check, so a caller may list at most four. The longest
    // lists in the getter table have exactly four.
    double v[4];
    int n = 0;
    for (double d : values) v[n++] = d;
    Graphics_ReturnRealArray(result, n, v);
}

// Works backwards from the blend factors to the mode number that F_SetBlendMode takes. Factors 5
// and 2 give mode 1, for example, and a pair outside the four known ones gives -1.
int32_t BlendModeOf()
{
    const uint32_t src = Rs(RS_SRCBLEND), dest = Rs(RS_DESTBLEND);
    // A mode number stands for one pair used for both colour and alpha. If the alpha factors
    // differ, no mode describes the state.
    if (src != Rs(RS_SRCBLENDALPHA) || dest != Rs(RS_DESTBLENDALPHA)) return -1;
    if (src == 5 && dest == 6) return 0;
    if (src == 5 && dest == 2) return 1;
    if (src == 5 && dest == 4) return 2;
    if (src == 1 && dest == 4) return 3;
    return -1;
}

// Indexed by the NoArg values below, so the texts and the enumerators must stay in the same order
// and number. A text inserted on one side alone would attach the wrong message to the getters
// after it.
const char* const kNoArgs[] = {"gpu_get_blendenable() - shouldn't take any arguments", "gpu_get_ztestenable() - shouldn't take any arguments",
                               "gpu_get_zfunc() - shouldn't take any arguments", "gpu_get_zwriteenable() - shouldn't take any arguments",
                               "gpu_get_cullmode() - shouldn't take any arguments", "gpu_get_blendmode() - shouldn't take any arguments",
                               "gpu_get_blendmode_ext() - shouldn't take any arguments",
                               "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments",
                               "gpu_get_blendmode_src() - shouldn't take any arguments", "gpu_get_blendmode_dest() - shouldn't take any arguments",
                               "gpu_get_blendmode_srcalpha() - shouldn't take any arguments",
                               "gpu_get_blendmode_destalpha() - shouldn't take any arguments",
                               "gpu_get_alphatestenable() - shouldn't take any arguments", "gpu_get_alphatestref() - shouldn't take any arguments",
                               "gpu_get_texfilter() - shouldn't take any arguments", "gpu_get_texrepeat() - shouldn't take any arguments",
                               "gpu_get_texmipfilter() - shouldn't take any arguments", "gpu_get_colorwriteenable_r() - shouldn't take any arguments"};
enum NoArg { kBlendEnable, kZTest, kZFunc, kZWrite, kCull, kBlendMode, kBlendExt, kBlendSep, kSrc, kDest, kSrcAlpha, kDestAlpha,
             kAlphaTest, kAlphaRef, kTexFilter, kTexRepeat, kTexMipFilter, kColourWrite };

// Unpacks the mask that F_SetColourWrite builds, one bit per channel from bit 0 upwards. A mask of
// 5 gives 1, 0, 1, 0.
void ColourWrite(RValue* result, int)
{
    const uint32_t w = Rs(RS_COLORWRITEENABLE);
    ReturnStates(result, {double(w & 1u), double((w >> 1) & 1u), double((w >> 2) & 1u), double((w >> 3) & 1u)});
}
// Reading the magnification filter is enough, because WriteSampler sets the magnification and
// minification filters to the same value.
void MagFilter(RValue* r, int stage) { Result_Real(r, Ss(stage, SS_MAGFILTER) == 1 ? 1 : 0); }
// The meaning is inverted: address mode 0 is repeat, so a stored 0 is reported as 1. WriteSampler
// makes the same inversion when setting.
void AddressU(RValue* r, int stage) { Result_Real(r, Ss(stage, SS_ADDRESSU) == 0 ? 1 : 0); }
void MipFilter(RValue* r, int stage) { Result_Real(r, Ss(stage, SS_MIPFILTER)); }
// Bias and the two mip limits are float states, so their words go through FloatOf. Returned
// directly, a bias of 1.0 would read as 1065353216.
void MipBias(RValue* r, int stage) { Result_Real(r, FloatOf(Ss(stage, SS_MIPBIAS))); }
void MinMip(RValue* r, int stage) { Result_Real(r, FloatOf(Ss(stage, SS_MINMIP))); }
void MaxMip(RValue* r, int stage) { Result_Real(r, FloatOf(Ss(stage, SS_MAXMIP))); }
void MaxAniso(RValue* r, int stage) { Result_Real(r, Ss(stage, SS_MAXANISO)); }
void MipEnable(RValue* r, int stage) { Result_Real(r, Ss(stage, SS_MIPENABLE)); }

// The position of a row is the template index of its handler, and registration walks the whole
// table by its size, so a row can be added without further changes. Alternative spellings have
// rows of their own with the same reader.
const Getter kGetters[] = {
    {"gpu_get_blendenable", 0, kNoArgs[kBlendEnable], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_ALPHABLENDENABLE) != 0 ? 1 : 0); }},
    {"gpu_get_ztestenable", 0, kNoArgs[kZTest], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_ZTESTENABLE) != 0 ? 1 : 0); }},
    {"gpu_get_zfunc", 0, kNoArgs[kZFunc], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_ZFUNC)); }},
    {"gpu_get_zwriteenable", 0, kNoArgs[kZWrite], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_ZWRITEENABLE) != 0 ? 1 : 0); }},
    {"gpu_get_fog", 0, nullptr, 0, false,
     [](RValue* r, int) {
         // The order enable, colour, start, end is the one F_SetFog accepts as an array, so the
         // result can be stored and handed back to restore the fog.
         ReturnStates(r, {Rs(RS_FOGENABLE) != 0 ? 1.0 : 0.0, double(Rs(RS_FOGCOLOR)), FloatOf(Rs(RS_FOGSTART)), FloatOf(Rs(RS_FOGEND))});
     }},
    {"gpu_get_cullmode", 0, kNoArgs[kCull], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_CULLMODE)); }},
    {"gpu_get_blendmode", 0, kNoArgs[kBlendMode], -1, false, [](RValue* r, int) { Result_Real(r, BlendModeOf()); }},
    {"gpu_get_blendmode_ext", 0, kNoArgs[kBlendExt], -1, false, [](RValue* r, int) { ReturnStates(r, {double(Rs(RS_SRCBLEND)), double(Rs(RS_DESTBLEND))}); }},
    {"gpu_get_blendmode_ext_sepalpha", 0, kNoArgs[kBlendSep], -1, false,
     [](RValue* r, int) {
         // Same order as the array form of F_SetBlendModeSepAlpha: source, destination, then the
         // two alpha factors.
         ReturnStates(r, {double(Rs(RS_SRCBLEND)), double(Rs(RS_DESTBLEND)), double(Rs(RS_SRCBLENDALPHA)), double(Rs(RS_DESTBLENDALPHA))});
     }},
    {"gpu_get_blendmode_src", 0, kNoArgs[kSrc], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_SRCBLEND)); }},
    {"gpu_get_blendmode_dest", 0, kNoArgs[kDest], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_DESTBLEND)); }},
    {"gpu_get_blendmode_srcalpha", 0, kNoArgs[kSrcAlpha], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_SRCBLENDALPHA)); }},
    {"gpu_get_blendmode_destalpha", 0, kNoArgs[kDestAlpha], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_DESTBLENDALPHA)); }},
    {"gpu_get_colorwriteenable", 0, kNoArgs[kColourWrite], 0, false, ColourWrite},
    {"gpu_get_colourwriteenable", 0, kNoArgs[kColourWrite], 0, false, ColourWrite},
    {"gpu_get_alphatestenable", 0, kNoArgs[kAlphaTest], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_ALPHATESTENABLE) != 0 ? 1 : 0); }},
    {"gpu_get_alphatestref", 0, kNoArgs[kAlphaRef], 0, false, [](RValue* r, int) { Result_Real(r, Rs(RS_ALPHAREF)); }},
    {"gpu_get_texfilter", 0, kNoArgs[kTexFilter], 0, false, MagFilter},
    {"gpu_get_tex_filter", 0, kNoArgs[kTexFilter], 0, false, MagFilter},
    {"gpu_get_texfilter_ext", 1, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index", 0, true, MagFilter},
    {"gpu_get_tex_filter_ext", 1, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index", 0, true, MagFilter},
    {"gpu_get_texrepeat", 0, kNoArgs[kTexRepeat], 0, false, AddressU},
    {"gpu_get_tex_repeat", 0, kNoArgs[kTexRepeat], 0, false, AddressU},
    {"gpu_get_texrepeat_ext", 1, "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index", 0, true, AddressU},
    {"gpu_get_tex_repeat_ext", 1, "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index", 0, true, AddressU},
    {"gpu_get_tex_mip_filter", 0, kNoArgs[kTexMipFilter], -1, false, MipFilter},
    {"gpu_get_tex_mip_filter_ext", 1, "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index", -1, true, MipFilter},
    {"gpu_get_tex_mip_bias", 0, "gpu_get_texmipbias() - shouldn't take any parameters", -1, false, MipBias},
    {"gpu_get_tex_mip_bias_ext", 1, "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index", -1, true, MipBias},
    {"gpu_get_tex_min_mip", 0, "gpu_get_texminmip() - shouldn't take any parameters", -1, false, MinMip},
    {"gpu_get_tex_min_mip_ext", 1, "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index", -1, true, MinMip},
    {"gpu_get_tex_max_mip", 0, "gpu_get_texmaxmip() - shouldn't take any parameters", -1, false, MaxMip},
    {"gpu_get_tex_max_mip_ext", 1, "gpu_get_texmaxmip_ext() - should take stage index", -1, true, MaxMip},
    // Registered with one and two arguments, although the handlers take none and one.
    {"gpu_get_tex_max_aniso", 1, "gpu_get_texmaxaniso() - shouldn't take any parameters", -1, false, MaxAniso},
    {"gpu_get_tex_max_aniso_ext", 2, "gpu_get_texmaxaniso_ext() - should take stage index", -1, true, MaxAniso},
    {"gpu_get_tex_mip_enable", 0, "gpu_get_texmipenable() - shouldn't take any parameters", -1, false, MipEnable},
    {"gpu_get_tex_mip_enable_ext", 1, "gpu_get_texmipenable_ext() - should take stage index", -1, true, MipEnable},
};

// A built-in is registered as a plain function pointer with no room for extra data, so the row
// number is made part of the type. One instance exists per table row, and this body does the
// common checks for them.
template <int I>
void F_Get(QV_BUILTIN_PARAMS)
{
    const Getter& g = kGetters[I];
    Result_Real(result, g.fallback);
    // A null text means that extra arguments are tolerated, as for gpu_get_fog. Otherwise a staged
    // getter needs exactly one argument and the others none.
    if (g.countText != nullptr && argc != (g.staged ? 1 : 0)) {
        VM_Error("%s", g.countText);
        return;
    }
    // Getters without a stage argument read stage 0. It can stand for the rest after an unstaged
    // setter, since F_SetSampler then writes the same value to every stage.
    int stage = 0;
    if (g.staged) {
        stage = ARG_INT(0);
        // An impossible stage raises no error; the script receives the default result already
        // stored.
        if (stage < 0 || stage >= kSamplerStages) return;
    }
    g.get(result, stage);
}

// ---- setters ----

// The values of a setter that takes either n arguments or one array of them; false after the
// error. Least: the array form's smallest length (exact when exact is set).
bool ValuesOf(RValue* args, int32_t argc, int32_t n, bool exact, const char* countText, const char* arrayText, RValue** values,
              int32_t* count)
{
    // A single argument is taken to be the array form, so one plain number is reported as a bad
    // array. This works because the callers need two or four values; a setter with n of 1 could
    // not use this function.
    if (argc == 1) {
        const RefDynamicArrayOfRValue* a = ArrayOf(args, argc, 0);
        const int32_t length = LengthOf(a);
        // With exact unset, a longer array is accepted and its surplus ignored:
        // gpu_set_blendmode_ext takes the first two elements of an array of three. On success the
        // caller gets a pointer into the array itself, not a copy, and does not own it.
        if (a == nullptr || (exact ? length != n : length < n)) {
            VM_Error("%s", arrayText);
            return false;
        }
        *values = a->m_Array;
        *count = length;
        return true;
    }
    if (argc != n) {
        VM_Error("%s", countText);
        return false;
    }
    *values = args;
    *count = argc;
    return true;
}

// Gives colour and alpha the same factors and turns separate alpha blending off, which undoes an
// earlier F_SetBlendModeSepAlpha. Because the pairs are equal, BlendModeOf can recognise the
// result.
void SetBlend(uint32_t src, uint32_t dest)
{
    RenderStateManager::SetRenderState(RS_SRCBLEND, src);
    RenderStateManager::SetRenderState(RS_SRCBLENDALPHA, src);
    RenderStateManager::SetRenderState(RS_DESTBLEND, dest);
    RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, dest);
    RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

// The one-value render-state setters.
struct RenderSetter {
    const char* name;
    int state;
    // When true the argument is reduced to 0 or 1. When false its integer value is stored as it
    // is, and a getter that tests for nonzero still answers 1.
    bool boolean;
    const char* countText;
};
// The rows are addressed by fixed numbers in kLayerMode, such as F_SetRender<4> for
// gpu_set_cullmode. Add new rows at the end; inserting or reordering would make existing built-ins
// write a different state.
const RenderSetter kRenderSetters[] = {
    {"gpu_set_blendenable", RS_ALPHABLENDENABLE, false, "gpu_set_blendenable() - wrong number of parameters (takes a single true\false parameter)"},
    {"gpu_set_ztestenable", RS_ZTESTENABLE, false, "gpu_set_ztestenable() - wrong number of parameters (takes a single true\false parameter)"},
    {"gpu_set_zfunc", RS_ZFUNC, false, "gpu_set_zfunc() - should be passed a single parameter"},
    {"gpu_set_zwriteenable", RS_ZWRITEENABLE, true, "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\false parameter)"},
    {"gpu_set_cullmode", RS_CULLMODE, false, "gpu_set_cullmode() - should be passed a single parameter"},
    {"gpu_set_alphatestenable", RS_ALPHATESTENABLE, true, "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\false parameter)"},
    {"gpu_set_alphatestref", RS_ALPHAREF, false,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
};

template <int I>
void F_SetRender(QV_BUILTIN_PARAMS)
{
    const RenderSetter& s = kRenderSetters[I];
    Result_Real(result, -1);
    if (argc != 1) {
        VM_Error("%s", s.countText);
        return;
    }
    // The integer is not range checked. A negative value is stored as its unsigned 32-bit
    // equivalent, so -1 becomes 0xFFFFFFFF.
    RenderStateManager::SetRenderState(s.state, s.boolean ? (ARG_BOOL(0) ? 1u : 0u) : static_cast<uint32_t>(ARG_INT(0)));
}

// The sampler setters, for all stages or (the _ext forms) for one.
enum class SamplerValue { Filter, Repeat, Int, Float, Aniso };
struct SamplerSetter {
    const char* name;
    // Used for the Int, Float and Aniso kinds. Filter and Repeat write a fixed pair of states
    // instead and do not look at it.
    int state;
    SamplerValue value;
    // Also decides the argument layout: a staged setter takes the stage first and the value
    // second, the others just the value.
    bool staged;
    const char* countText;
};
// Rows are numbered by position and registered by walking the whole table, so adding one needs no
// other change, in contrast to kRenderSetters.
const SamplerSetter kSamplerSetters[] = {
    {"gpu_set_texfilter", SS_MAGFILTER, SamplerValue::Filter, false, "gpu_set_texfilter() - should be passed a single parameter"},
    {"gpu_set_tex_filter", SS_MAGFILTER, SamplerValue::Filter, false, "gpu_set_texfilter() - should be passed a single parameter"},
    {"gpu_set_texfilter_ext", SS_MAGFILTER, SamplerValue::Filter, true, "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {"gpu_set_tex_filter_ext", SS_MAGFILTER, SamplerValue::Filter, true, "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {"gpu_set_texrepeat", SS_ADDRESSU, SamplerValue::Repeat, false, "gpu_set_texrepeat() - should be passed a single parameter"},
    {"gpu_set_tex_repeat", SS_ADDRESSU, SamplerValue::Repeat, false, "gpu_set_texrepeat() - should be passed a single parameter"},
    {"gpu_set_texrepeat_ext", SS_ADDRESSU, SamplerValue::Repeat, true, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {"gpu_set_tex_repeat_ext", SS_ADDRESSU, SamplerValue::Repeat, true, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {"gpu_set_tex_mip_filter", SS_MIPFILTER, SamplerValue::Int, false, "gpu_set_texmipfilter() - should be passed a single parameter"},
    {"gpu_set_tex_mip_filter_ext", SS_MIPFILTER, SamplerValue::Int, true, "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"},
    {"gpu_set_tex_mip_bias", SS_MIPBIAS, SamplerValue::Float, false, "gpu_set_texmipbias() - should be passed a single parameter"},
    {"gpu_set_tex_mip_bias_ext", SS_MIPBIAS, SamplerValue::Float, true, "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"},
    {"gpu_set_tex_min_mip", SS_MINMIP, SamplerValue::Float, false, "gpu_set_texminmip() - should be passed a single parameter"},
    {"gpu_set_tex_min_mip_ext", SS_MINMIP, SamplerValue::Float, true, "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"},
    {"gpu_set_tex_max_mip", SS_MAXMIP, SamplerValue::Float, false, "gpu_set_texmaxmip() - should be passed a single parameter"},
    {"gpu_set_tex_max_mip_ext", SS_MAXMIP, SamplerValue::Float, true, "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
    {"gpu_set_tex_max_aniso", SS_MAXANISO, SamplerValue::Aniso, false, "gpu_set_texmaxaniso() - should be passed a single parameter"},
    {"gpu_set_tex_max_aniso_ext", SS_MAXANISO, SamplerValue::Aniso, true, "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"},
    {"gpu_set_tex_mip_enable", SS_MIPENABLE, SamplerValue::Int, false, "gpu_set_texmipenable() - should be passed a single parameter"},
    {"gpu_set_tex_mip_enable_ext", SS_MIPENABLE, SamplerValue::Int, true, "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"},
};

// Writes one stage. The index says where the value is in the arguments: 1 behind a stage number,
// otherwise 0. The caller has already checked the stage and the argument count.
void WriteSampler(const SamplerSetter& s, int stage, RValue* args, int32_t argc, int32_t index)
{
    switch (s.value) {
    case SamplerValue::Filter: {
        const uint32_t v = Arg_GetBool(args, argc, index) ? 1u : 0u;
        // Both filters are set together, so a texture is treated alike whether it is enlarged or
        // reduced, and MagFilter can answer for both.
        RenderStateManager::SetSamplerState(stage, SS_MAGFILTER, v);
        RenderStateManager::SetSamplerState(stage, SS_MINFILTER, v);
        break;
    }
    case SamplerValue::Repeat: {
        // Inverted on purpose of the encoding: repeat is address mode 0, so true stores 0 and
        // false stores 1. Both axes get the same mode.
        const uint32_t v = Arg_GetBool(args, argc, index) ? 0u : 1u;
        RenderStateManager::SetSamplerState(stage, SS_ADDRESSU, v);
        RenderStateManager::SetSamplerState(stage, SS_ADDRESSV, v);
        break;
    }
    // Stored as a bit pattern, which FloatOf in the matching getter turns back into the number.
    case SamplerValue::Float: RenderStateManager::SetSamplerState(stage, s.state, BitsOf(Arg_GetFloat(args, argc, index))); break;
    case SamplerValue::Int:
    // Anisotropy is stored like any other integer; it has a kind of its own so that F_SetSampler
    // can check its range first.
    case SamplerValue::Aniso: RenderStateManager::SetSamplerState(stage, s.state, static_cast<uint32_t>(Arg_GetInt32(args, argc, index))); break;
    }
}

template <int I>
void F_SetSampler(QV_BUILTIN_PARAMS)
{
    const SamplerSetter& s = kSamplerSetters[I];
    Result_Real(result, -1);
    if (argc != (s.staged ? 2 : 1)) {
        VM_Error("%s", s.countText);
        return;
    }
    const int32_t index = s.staged ? 1 : 0;
    // Checked before anything is written, so a refused value leaves the stages unchanged. 1 and 16
    // are both accepted; 0 and 17 produce a console message, not a script error.
    if (s.value == SamplerValue::Aniso) {
        const int32_t v = Arg_GetInt32(args, argc, index);
        if (v < 1 || v > 16) {
            DebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
            return;
        }
    }
    if (s.staged) {
        const int32_t stage = ARG_INT(0);
        // A stage outside the range is ignored without a message, as in F_Get.
        if (stage < 0 || stage >= kSamplerStages) return;
        WriteSampler(s, stage, args, argc, index);
        return;
    }
    // The value is read again from the arguments for each stage, which gives the same result each
    // time because WriteSampler does not alter them.
    for (int stage = 0; stage < kSamplerStages; ++stage) WriteSampler(s, stage, args, argc, index);
}

void F_SetFog(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    RValue* v = nullptr;
    int32_t n = 0;
    if (!ValuesOf(args, argc, 4, true, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                  "gpu_set_fog() - invalid array (must be 4 values)", &v, &n))
        return;
    const int32_t enable = Arg_GetInt32(v, n, 0);
    RenderStateManager::SetRenderState(RS_FOGENABLE, static_cast<uint32_t>(enable));
    // Switching fog off leaves the colour and distances as they were. The four values must still
    // be supplied, since ValuesOf has already insisted on them.
    if (enable == 0) return;
    RenderStateManager::SetRenderState(RS_FOGCOLOR, Colour_WithAlpha(static_cast<uint32_t>(Arg_GetInt32(v, n, 1)), 255));
    // The distances are float states and are stored as bit patterns, matching the FloatOf calls in
    // gpu_get_fog.
    RenderStateManager::SetRenderState(RS_FOGSTART, BitsOf(Arg_GetFloat(v, n, 2)));
    RenderStateManager::SetRenderState(RS_FOGEND, BitsOf(Arg_GetFloat(v, n, 3)));
}

void F_SetBlendMode(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    if (argc != 1) {
        VM_Error("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    // These pairs must agree with BlendModeOf: mode 2 stores 5 and 4, and reading 5 and 4 gives 2.
    // Mode 0 and unknown numbers share the default pair 5 and 6, so an unknown number reads back
    // as 0.
    switch (ARG_INT(0)) {
    case 1: SetBlend(5, 2); break;
    case 2: SetBlend(5, 4); break;
    case 3: SetBlend(1, 4); break;
    default: SetBlend(5, 6); break;
    }
}

void F_SetBlendModeExt(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    RValue* v = nullptr;
    int32_t n = 0;
    if (!ValuesOf(args, argc, 2, false, "gpu_set_blendmode_ext() - should be passed two parameters",
                  "gpu_set_blendmode_ext() - invalid array (must be 2 values)", &v, &n))
        return;
    // The factors are passed on without a range check. If the pair happens to match one of the
    // standard modes, gpu_get_blendmode reports that mode.
    SetBlend(static_cast<uint32_t>(Arg_GetInt32(v, n, 0)), static_cast<uint32_t>(Arg_GetInt32(v, n, 1)));
}

void F_SetBlendModeSepAlpha(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    RValue* v = nullptr;
    int32_t n = 0;
    if (!ValuesOf(args, argc, 4, true, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                  "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", &v, &n))
        return;
    const int states[4] = {RS_SRCBLEND, RS_DESTBLEND, RS_SRCBLENDALPHA, RS_DESTBLENDALPHA};
    uint32_t values[4];
    // All four values are converted before the first state is written, which keeps conversion
    // apart from the changes to the blend state.
    for (int i = 0; i < 4; ++i) values[i] = static_cast<uint32_t>(Arg_GetInt32(v, n, i));
    for (int i = 0; i < 4; ++i) RenderStateManager::SetRenderState(states[i], values[i]);
    // Without this flag the alpha factors would be stored but not used separately. SetBlend clears
    // it again when a common pair is set.
    RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
}

void F_SetColourWrite(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    RValue* v = nullptr;
    int32_t n = 0;
    if (!ValuesOf(args, argc, 4, true, "gpu_set_colourwriteenable() - should be passed four parameters",
                  "gpu_set_colourwriteenable() - invalid array (must be 4 values)", &v, &n))
        return;
    // Element i controls bit i, and any nonzero integer switches it on. The values 1, 0, 1, 1 give
    // 1 + 4 + 8 = 13, which ColourWrite unpacks in the same order.
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (Arg_GetInt32(v, n, i) != 0) mask |= 1u << i;
    RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, mask);
}

// Saves the states held by RenderStateManager. The script matrix stack and the light table live
// here and are not part of what is saved.
void F_PushState(QV_BUILTIN_PARAMS) { RenderStateManager::Push(); }
void F_PopState(QV_BUILTIN_PARAMS) { RenderStateManager::Pop(); }

// The keys of the whole-state map.
struct StateKey {
    const char* key;
    int state;
    // Tells ValueOfBits and StateValue whether the word is a float pattern or an integer. A wrong
    // flag would put the raw bits of a float into the script's map.
    bool isFloat;
};
// Shared by F_GetState and ApplyEntry, so a key written by one is understood by the other.
// Renaming a key would make maps that use the old name lose that setting.
const StateKey GpuStateKeys[] = {
    {"blendenable", RS_ALPHABLENDENABLE, false}, {"ztestenable", RS_ZTESTENABLE, false},
    {"zfunc", RS_ZFUNC, false},                  {"zwriteenable", RS_ZWRITEENABLE, false},
    {"fogenable", RS_FOGENABLE, false},          {"fogcolor", RS_FOGCOLOR, false},
    {"fogstart", RS_FOGSTART, true},             {"fogend", RS_FOGEND, true},
    {"cullmode", RS_CULLMODE, false},            {"srcblend", RS_SRCBLEND, false},
    {"destblend", RS_DESTBLEND, false},          {"srcblendalpha", RS_SRCBLENDALPHA, false},
    {"destblendalpha", RS_DESTBLENDALPHA, false}, {"sepalphaenable", RS_SEPARATEALPHABLENDENABLE, false},
    {"colorwriteenable", RS_COLORWRITEENABLE, false}, {"alphatestenable", RS_ALPHATESTENABLE, false},
    {"alphatestref", RS_ALPHAREF, false},        {"alphatestfunc", RS_ALPHAFUNC, false},
};
// These are prefixes: the stage number is appended, as in magfilter0. No key may be the beginning
// of another, because ApplyEntry stops at the first prefix that matches; a key named mip would
// catch mipbias0.
const StateKey GpuSamplerKeys[] = {
    {"magfilter", SS_MAGFILTER, false}, {"minfilter", SS_MINFILTER, false}, {"mipfilter", SS_MIPFILTER, false},
    {"addressu", SS_ADDRESSU, false},   {"addressv", SS_ADDRESSV, false},   {"mipmip", SS_MINMIP, true},
    {"maxmip", SS_MAXMIP, true},        {"mipbias", SS_MIPBIAS, true},      {"maxaniso", SS_MAXANISO, false},
    {"mipenable", SS_MIPENABLE, false},
};

double ValueOfBits(uint32_t bits, bool isFloat) { return isFloat ? static_cast<double>(FloatOf(bits)) : static_cast<double>(bits); }

void F_GetState(QV_BUILTIN_PARAMS)
{
    // Held until the function returns, so the map is filled and published as one step with respect
    // to other users of the lock.
    DsLock lock;
    // A new map is made on each call and handed over to DsMap_Publish, whose index the script
    // receives. Later state changes do not alter a map already returned.
    auto* map = new CDS_Map();
    for (const StateKey& k : GpuStateKeys) map->AddRealOrString(k.key, ValueOfBits(Rs(k.state), k.isFloat), nullptr);
    for (const StateKey& k : GpuSamplerKeys) {
        for (int stage = 0; stage < kSamplerStages; ++stage) {
            // The longest prefixes have 9 characters, so the buffer has ample room for the stage
            // number and the terminator.
            char key[32];
            std::snprintf(key, sizeof key, "%s%d", k.key, stage);
            map->AddRealOrString(key, ValueOfBits(Ss(stage, k.state), k.isFloat), nullptr);
        }
    }
    Result_Real(result, DsMap_Publish(map));
}

uint32_t StateValue(const RValue* value, bool isFloat)
{
    // The lone value is passed as an argument list of length 1, which reuses the conversion rules
    // of ordinary built-in arguments for map entries.
    return isFloat ? BitsOf(Arg_GetFloat(value, 1, 0)) : static_cast<uint32_t>(Arg_GetInt32(value, 1, 0));
}

// Applies one map entry. Keys that are not strings or match no table are skipped, so a map may
// carry other data besides the states.
void ApplyEntry(const DsMapEntry* e)
{
    if ((e->key.kind & KIND_MASK) != VALUE_STRING) return;
    const char* key = RValue_GetStringPtr(&e->key);
    if (key == nullptr) return;
    for (const StateKey& k : GpuStateKeys) {
        // The plain states need an exact match and are tried first; the sampler keys below are
        // compared by prefix.
        if (std::strcmp(key, k.key) == 0) {
            RenderStateManager::SetRenderState(k.state, StateValue(&e->value, k.isFloat));
            return;
        }
    }
    for (const StateKey& k : GpuSamplerKeys) {
        const size_t n = std::strlen(k.key);
        if (std::strncmp(key, k.key, n) != 0) continue;
        // The rest of the key is the stage. For mipbias3 the prefix has 7 characters and the
        // remainder gives 3. A key with no number after the prefix gives 0 from atoi and so
        // addresses stage 0.
        const int stage = std::atoi(key + n);
        if (stage >= 0 && stage < kSamplerStages) RenderStateManager::SetSamplerState(stage, k.state, StateValue(&e->value, k.isFloat));
        return;
    }
}

void F_SetState(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    if (argc != 1) {
        VM_Error("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    // Taken before the lookup and kept during the walk, because the map pointer and the iterator
    // are used until the last entry has been applied.
    DsLock lock;
    const CDS_Map* map = DsMap_Get(ARG_INT(0));
    if (map == nullptr) {
        VM_Error("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Just the states named in the map are changed, so a partial map works. The order of entries
    // does not matter, since every table key writes a state of its own.
    DsMapIterator it = map->Begin();
    while (const DsMapEntry* e = CDS_Map::Next(&it)) ApplyEntry(e);
}

// ---- registration ----

const GraphicsBuiltin kAlways[] = {
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_build_lookat", F_MatrixBuildLookAt, 9},
    {"matrix_build_projection_ortho", F_MatrixBuildOrtho, 4},
    {"matrix_build_projection_perspective", F_MatrixBuildPerspective, 4},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
};

// Registered when the back end is in layer mode. Setters that take separate values or one array
// have the count -1 and leave the counting to ValuesOf. The numbers in F_SetRender are row
// positions in kRenderSetters and must match the names here.
const GraphicsBuiltin kLayerMode[] = {
    {"matrix_stack_push", F_StackPush, 0},
    {"matrix_stack_pop", F_StackPop, 0},
    {"matrix_stack_set", F_StackSet, 1},
    {"matrix_stack_clear", F_StackClear, 0},
    {"matrix_stack_top", F_StackTop, 0},
    {"matrix_stack_is_empty", F_StackIsEmpty, 0},
    {"draw_light_define_ambient", F_LightAmbient, 1},
    {"draw_light_define_direction", F_LightDirection, 5},
    {"draw_light_define_point", F_LightPoint, 6},
    {"draw_light_enable", F_LightEnable, 2},
    {"draw_set_lighting", F_SetLighting, 1},
    {"draw_light_get_ambient", F_LightGetAmbient, 0},
    {"draw_light_get", F_LightGet, 1},
    {"draw_get_lighting", F_GetLighting, 0},
    {"gpu_set_blendenable", F_SetRender<0>, 1},
    {"gpu_set_ztestenable", F_SetRender<1>, 1},
    {"gpu_set_zfunc", F_SetRender<2>, 1},
    {"gpu_set_zwriteenable", F_SetRender<3>, 1},
    {"gpu_set_fog", F_SetFog, -1},
    {"gpu_set_cullmode", F_SetRender<4>, 1},
    {"gpu_set_blendmode", F_SetBlendMode, 1},
    {"gpu_set_blendmode_ext", F_SetBlendModeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_SetBlendModeSepAlpha, -1},
    {"gpu_set_colorwriteenable", F_SetColourWrite, -1},
    {"gpu_set_colourwriteenable", F_SetColourWrite, -1},
    {"gpu_set_alphatestenable", F_SetRender<5>, 1},
    {"gpu_set_alphatestref", F_SetRender<6>, 1},
    {"gpu_push_state", F_PushState, 0},
    {"gpu_pop_state", F_PopState, 0},
    {"gpu_get_state", F_GetState, 0},
    {"gpu_set_state", F_SetState, 1},
};

// Expands into one registration per index, in table order, and so creates the F_Get instance for
// each row. The name and count come from the same row as the handler, so they cannot drift apart.
template <int... I>
void AddGetters(std::integer_sequence<int, I...>)
{
    (Code_Function_Add(kGetters[I].name, F_Get<I>, kGetters[I].argc), ...);
}

// Same expansion for the sampler setters; the registered count follows from staged, the same rule
// by which F_SetSampler checks its arguments.
template <int... I>
void AddSamplerSetters(std::integer_sequence<int, I...>)
{
    (Code_Function_Add(kSamplerSetters[I].name, F_SetSampler<I>, kSamplerSetters[I].staged ? 2 : 1), ...);
}

}  // namespace

// A read-only view of the live table, not a snapshot: a caller that needs stable values across
// script calls must copy it.
const LightTable& GR3D_Lights() { return g_lights; }

// Brings the script-visible 3D state to its start values: default lights with white ambient, and
// identity in all matrix slots with nothing pushed.
void GR3D_Reset()
{
    g_lights = LightTable{};
    // Set after the table is replaced, since the assignment above would overwrite it.
    g_lights.ambient = 0xFFFFFFFFu;
    for (Matrix& m : g_matrixStack.slots) Matrix_SetIdentity(&m);
    g_matrixStack.depth = 0;
}

int32_t GR3D_MatrixStackDepth() { return g_matrixStack.depth; }
// Refers to the slot that is on top at the time of the call. After a push or pop it still names
// the old slot, so fetch it again instead of keeping it.
const Matrix& GR3D_MatrixStackTop() { return g_matrixStack.slots[g_matrixStack.depth]; }

void GR3D_RegisterBuiltins()
{
    // Runs before the layer mode test, so the light table and matrix stack that the accessors
    // above expose are initialised even when their built-ins are not registered.
    GR3D_Reset();
    Graphics_AddBuiltins(kAlways);
    // Without layer mode a script gets just the kAlways group; the stack, light and gpu_ names
    // stay unregistered by this function.
    if (!GR_D3D_LayerMode()) return;
    Graphics_AddBuiltins(kLayerMode);
    // The row count is taken from the table at compile time, so the registered names follow the
    // table when it grows.
    AddGetters(std::make_integer_sequence<int, sizeof kGetters / sizeof kGetters[0]>());
    AddSamplerSetters(std::make_integer_sequence<int, sizeof kSamplerSetters / sizeof kSamplerSetters[0]>());
    GR_Draw_SetColourWord(0xFFFFFFFFu);
    Matrix_SetIdentity(&g_matrixStack.slots[0]);
}
