/*
 * Builds, multiplies and inverts 4x4 matrices for row vectors: a point is multiplied from the
 * left, the translation sits in row 3, and in a product the left matrix acts first. The view looks
 * along positive z, and the projections map depth to 0 at the near plane and 1 at the far one.
 * Each builder sets all sixteen elements, so the target needs no earlier content.
 */
#include "platform/Matrix.h"

#include <cmath>
#include <cstring>

namespace {

// Degrees to radians in single precision, as every angle of the pipeline is converted.
constexpr float kDegreesToRadians = 0.017453292f;

void SetZero(Matrix* m) { std::memset(m->m, 0, sizeof m->m); }

Vector3 Subtract(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The order of the operands sets the sign. Up (0,1,0) crossed with forward (0,0,1) gives right
// (1,0,0); swapped, it would give left.
Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vector must have a length: a zero one divides 0 by 0 and yields NaN in all three parts.
Vector3 Normalise(const Vector3& v)
{
    float length = std::sqrt(Dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

// A zero size or near equal to far gives the identity (true); otherwise m is cleared for
// the builder to fill in.
bool IdentityWhenDegenerate(Matrix* m, float a, float b, float zNear, float zFar)
{
    // These are the values the builders divide by. The comparison is exact, so very small sizes
    // still pass and give very large scales.
    if (a == 0.0f || b == 0.0f || zNear == zFar) {
        Matrix_SetIdentity(m);
        return true;
    }
    SetZero(m);
    return false;
}

// The depth terms shared by both perspective builders.
void SetPerspectiveDepth(Matrix* m, float zNear, float zFar)
{
    // With near 1 and far 101 the two terms are 1.01 and -1.01. A point at z = 1 gets depth 0, and
    // one at z = 101 gets 101, which the division by w = 101 turns into 1.
    m->m[2][2] = zFar / (zFar - zNear);
    // Copies the view depth into w, which makes distant things smaller after the division; m[3][3]
    // has to stay 0 for that.
    m->m[2][3] = 1.0f;
    m->m[3][2] = -zNear * zFar / (zFar - zNear);
}

}  // namespace

void Matrix_SetIdentity(Matrix* m)
{
    SetZero(m);
    for (int i = 0; i < 4; ++i) m->m[i][i] = 1.0f;
}

void Matrix_InitTranslation(Matrix* m, float x, float y, float z)
{
    Matrix_SetIdentity(m);
    m->m[3][0] = x;
    m->m[3][1] = y;
    m->m[3][2] = z;
}

void Matrix_Multiply(Matrix* result, const Matrix* a, const Matrix* b)
{
    // Built in a local so that result may be one of the operands.
    Matrix out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Row i of a times column j of b.
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a->m[i][k] * b->m[k][j];
            out.m[i][j] = sum;
        }
    *result = out;
}

void Matrix_BuildRotationZ(Matrix* m, float degrees)
{
    Matrix_SetIdentity(m);
    float r = degrees * kDegreesToRadians;
    float s = static_cast<float>(std::sin(static_cast<double>(r)));
    float c = static_cast<float>(std::cos(static_cast<double>(r)));
    m->m[0][0] = c;
    // With row vectors this sign turns (1,0) at 90 degrees into (0,-1), which is clockwise where y
    // points up.
    m->m[0][1] = -s;
    m->m[1][0] = s;
    m->m[1][1] = c;
}

void Matrix_BuildLookAt(Matrix* m, const Vector3* eye, const Vector3* target, const Vector3* up)
{
    // Forward comes first, then right from up and forward, then a true up from those two, so the
    // given up need only be roughly upright. It must not be parallel to the view direction, nor
    // may eye equal target, since Normalise would get a zero vector.
    Vector3 z = Normalise(Subtract(*target, *eye));
    Vector3 u = Normalise(*up);
    Vector3 x = Normalise(Cross(u, z));
    Vector3 y = Normalise(Cross(z, x));
    // The axes fill the columns, which is the inverse of the camera's rotation, and row 3 brings
    // the eye to the origin. From eye (0,0,-5) looking at the origin, the origin lands at depth 5.
    m->m[0][0] = x.x, m->m[0][1] = y.x, m->m[0][2] = z.x, m->m[0][3] = 0.0f;
    m->m[1][0] = x.y, m->m[1][1] = y.y, m->m[1][2] = z.y, m->m[1][3] = 0.0f;
    m->m[2][0] = x.z, m->m[2][1] = y.z, m->m[2][2] = z.z, m->m[2][3] = 0.0f;
    m->m[3][0] = -Dot(x, *eye), m->m[3][1] = -Dot(y, *eye), m->m[3][2] = -Dot(z, *eye);
    m->m[3][3] = 1.0f;
}

void Matrix_BuildOrtho(Matrix* m, float width, float height, float zNear, float zFar)
{
    if (IdentityWhenDegenerate(m, width, height, zNear, zFar)) return;
    // The volume is centred on the axis: with width 1920, x = 960 maps to 1 and x = -960 to -1.
    m->m[0][0] = 2.0f / width;
    m->m[1][1] = 2.0f / height;
    m->m[2][2] = 1.0f / (zFar - zNear);
    m->m[3][2] = zNear / (zNear - zFar);
    m->m[3][3] = 1.0f;
}

void Matrix_BuildPerspective(Matrix* m, float width, float height, float zNear, float zFar)
{
    if (IdentityWhenDegenerate(m, width, height, zNear, zFar)) return;
    // Width and height are measured at the near plane, where x = width / 2 comes out at the edge,
    // 1, after the division by w.
    m->m[0][0] = 2.0f * zNear / width;
    m->m[1][1] = 2.0f * zNear / height;
    SetPerspectiveDepth(m, zNear, zFar);
}

void Matrix_BuildPerspectiveFOV(Matrix* m, float fieldOfView, float aspect, float zNear, float zFar)
{
    if (IdentityWhenDegenerate(m, fieldOfView, aspect, zNear, zFar)) return;
    // The angle is the full vertical one, in radians, unlike the degrees of Matrix_BuildRotationZ.
    // At 1.5707963 ys is 1, and an aspect of 2 then scales x by 0.5.
    float ys = 1.0f / std::tan(fieldOfView * 0.5f);
    m->m[0][0] = ys / aspect;
    m->m[1][1] = ys;
    SetPerspectiveDepth(m, zNear, zFar);
}

bool Matrix_Invert(Matrix* m)
{
    // The adjugate by cofactors, divided by the determinant expanded along the first row.
    const float* a = &m->m[0][0];
    // A separate buffer is needed because a points into m itself and every cofactor reads the
    // original elements.
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] -
             a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] +
             a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] -
             a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] +
              a[12] * a[6] * a[9];
    // The first four cofactors are enough for the determinant, so a singular matrix is recognised
    // early and m is left unchanged. Scaling x, y and z by 2 gives inv[0] = 4 and a determinant of
    // 8, hence 0.5 in the result.
    const float determinant = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (determinant == 0.0f) return false;
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] +
             a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] -
             a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] +
             a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] -
              a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] -
             a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] +
             a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] -
              a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] +
              a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] +
             a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] -
             a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] +
              a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
              a[8] * a[2] * a[5];
    // Index i runs row by row: 6 is row 1, column 2.
    for (int i = 0; i < 16; ++i) m->m[i / 4][i % 4] = inv[i] / determinant;
    return true;
}
