/*
 * Pins down the conventions of the matrix functions by comparing their results with values worked
 * out by hand. Points are row vectors multiplied from the left, so translation sits in the bottom
 * row and the left factor of a product acts first. Results are judged either element by element or
 * by what they do to a point after the division by w. Many tests build into a matrix prefilled
 * with 7 or 9, so an element the builder leaves unwritten shows up as a wrong value.
 */
#include <gtest/gtest.h>

#include "platform/Matrix.h"

#include <cmath>
#include <cstring>

namespace {

// v' = (x, y, z, 1) x M, divided by w.
Vector3 Transform(const Matrix& m, Vector3 v)
{
    float in[4] = {v.x, v.y, v.z, 1.0f}, out[4] = {};
    // Element c of the result is the point times column c; out has to start at zero because the
    // products are added into it.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) out[c] += in[k] * m.m[k][c];
    // There is no guard for w = 0. Under the perspective matrices tested here w equals the point's
    // z, so the points passed in need a nonzero z.
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Compares exactly, without a tolerance: a NaN fails, while a negative zero passes as zero.
bool IsIdentity(const Matrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
}

// Every element but the listed ones is zero.
void ExpectOnly(const Matrix& m, std::initializer_list<std::pair<std::pair<int, int>, float>> cells)
{
    Matrix expected;
    // Clears the expected matrix by its bytes, so the listed cells are the only nonzero ones
    // whatever a newly declared Matrix holds.
    std::memset(&expected, 0, sizeof expected);
    for (const auto& [rc, v] : cells) expected.m[rc.first][rc.second] = v;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m.m[r][c], expected.m[r][c]) << "m[" << r << "][" << c << "]";
}

Matrix Filled(float value)
{
    Matrix m;
    for (auto& row : m.m)
        for (float& e : row) e = value;
    return m;
}

TEST(Matrix, RotationZTurnsRowVectorsClockwiseForPositiveDegrees)
{
    const struct {
        float degrees;
        Vector3 in, out;
    } cases[] = {
        {90.0f, {1, 0, 0}, {0, -1, 0}},
        {90.0f, {0, 1, 0}, {1, 0, 0}},
        {-90.0f, {1, 0, 0}, {0, 1, 0}},
        {180.0f, {1, 2, 3}, {-1, -2, 3}},
        {0.0f, {4, 5, 6}, {4, 5, 6}},
    };
    // The rows are (cos, -sin) and (sin, cos). At 90 degrees (1, 0, 0) picks the first row and
    // lands on (0, -1, 0).
    for (const auto& c : cases) {
        Matrix m = Filled(7.0f);
        Matrix_BuildRotationZ(&m, c.degrees);
        SCOPED_TRACE(c.degrees);
        ExpectNear(Transform(m, c.in), c.out, 1e-5f);
        EXPECT_EQ(m.m[2][2], 1.0f);
        EXPECT_EQ(m.m[3][3], 1.0f);
        EXPECT_EQ(m.m[3][0], 0.0f);
        EXPECT_EQ(m.m[0][2], 0.0f);
    }
    Matrix m;
    Matrix_BuildRotationZ(&m, 30.0f);
    // The angle is converted in single precision, the sine and cosine in double.
    float r = 30.0f * 0.017453292f;
    EXPECT_EQ(m.m[0][0], static_cast<float>(std::cos(static_cast<double>(r))));
    EXPECT_EQ(m.m[1][0], static_cast<float>(std::sin(static_cast<double>(r))));
    EXPECT_EQ(m.m[0][1], -m.m[1][0]);
}

TEST(Matrix, TranslationAndMultiplicationKeepTheRowVectorOrder)
{
    Matrix a, b, r;
    Matrix_InitTranslation(&a, 1, 2, 3);
    Matrix_InitTranslation(&b, 10, 20, 30);
    Matrix_Multiply(&r, &a, &b);
    // Translations add up in the bottom row: 1 + 10, 2 + 20 and 3 + 30.
    ExpectOnly(r, {{{0, 0}, 1}, {{1, 1}, 1}, {{2, 2}, 1}, {{3, 3}, 1}, {{3, 0}, 11}, {{3, 1}, 22}, {{3, 2}, 33}});

    // Translate, then rotate: the translation itself is rotated.
    Matrix rot;
    Matrix_BuildRotationZ(&rot, 90.0f);
    // The origin first moves to (1, 2, 3); the quarter turn then takes x' = y = 2 and y' = -x =
    // -1.
    Matrix_Multiply(&r, &a, &rot);
    ExpectNear(Transform(r, {0, 0, 0}), {2, -1, 3}, 1e-5f);
    // Rotate, then translate.
    Matrix_Multiply(&r, &rot, &a);
    ExpectNear(Transform(r, {0, 0, 0}), {1, 2, 3}, 1e-5f);
    ExpectNear(Transform(r, {1, 0, 0}), {1, 1, 3}, 1e-5f);

    // A general product, element by element: result[i][j] = sum of a[i][k] b[k][j].
    Matrix p, q;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Small integers keep each sum exact in a float, so the comparison below can be exact.
            // Neither matrix is symmetric, which makes swapped indices visible.
            p.m[i][j] = static_cast<float>(i * 4 + j);
            q.m[i][j] = static_cast<float>((i + 1) * (j + 2) % 7);
        }
    Matrix_Multiply(&r, &p, &q);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += p.m[i][k] * q.m[k][j];
            EXPECT_EQ(r.m[i][j], sum);
        }
}

TEST(Matrix, MultiplyIntoAnOperandGivesTheSameProduct)
{
    Matrix a, b, expected;
    Matrix_BuildRotationZ(&a, 30.0f);
    Matrix_InitTranslation(&b, 5, 6, 7);
    Matrix_Multiply(&expected, &a, &b);
    Matrix left = a, right = b;
    // The destination is also an operand here and on the next line. Writing elements straight into
    // it would overwrite inputs that later elements still need.
    Matrix_Multiply(&left, &left, &b);
    Matrix_Multiply(&right, &a, &right);
    EXPECT_EQ(std::memcmp(&left, &expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(&right, &expected, sizeof expected), 0);
}

TEST(Matrix, OrthoScalesToTheViewAndDepthToZeroOne)
{
    Matrix m = Filled(9.0f);
    Matrix_BuildOrtho(&m, 640, 480, 0, 1);
    // The scales are 2 / width and 2 / height: 2 / 640 = 0.003125.
    ExpectOnly(m, {{{0, 0}, 0.003125f}, {{1, 1}, 2.0f / 480.0f}, {{2, 2}, 1.0f}, {{3, 2}, 0.0f}, {{3, 3}, 1.0f}});

    // The view's own projection: negative height flips y; near maps to 0, far to 1.
    Matrix_BuildOrtho(&m, 200, -100, 1, 32000);
    ExpectNear(Transform(m, {100, 50, 1}), {1, -1, 0});
    ExpectNear(Transform(m, {-100, -50, 32000}), {-1, 1, 1});
}

TEST(Matrix, PerspectiveFromTheNearPlaneSize)
{
    Matrix m = Filled(9.0f);
    Matrix_BuildPerspective(&m, 2, 2, 1, 100);
    // The x scale is 2 * near / width = 2 * 1 / 2. Depth uses far / (far - near) = 100 / 99, and
    // the 1 in row 2, column 3 copies z into w.
    ExpectOnly(m, {{{0, 0}, 1}, {{1, 1}, 1}, {{2, 2}, 100.0f / 99.0f}, {{3, 2}, -100.0f / 99.0f}, {{2, 3}, 1}});
    EXPECT_EQ(m.m[3][3], 0.0f);

    Matrix_BuildPerspective(&m, 4, 2, 2, 10);
    // The corner of the 4 by 2 near plane: x = 2 * 1, y = 1 * 2 and w = 2 give (1, 1), and z = 2 *
    // 1.25 - 2.5 = 0.
    ExpectNear(Transform(m, {2, 1, 2}), {1, 1, 0});
    ExpectNear(Transform(m, {-10, -5, 10}), {-1, -1, 1});
}

TEST(Matrix, PerspectiveFromTheFieldOfView)
{
    Matrix m = Filled(9.0f);
    Matrix_BuildPerspectiveFOV(&m, 3.14159265f / 2.0f, 1.0f, 1, 100);
    ExpectOnly(m, {{{0, 0}, 1}, {{1, 1}, 1}, {{2, 2}, 100.0f / 99.0f}, {{3, 2}, -100.0f / 99.0f}, {{2, 3}, 1}});

    // The angle governs y: its scale stays 1 / tan(45 degrees) = 1, while x is divided by the
    // aspect ratio of 2.
    Matrix_BuildPerspectiveFOV(&m, 3.14159265f / 2.0f, 2.0f, 1, 100);
    EXPECT_FLOAT_EQ(m.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m.m[1][1], 1.0f);
}

TEST(Matrix, DegenerateProjectionsGiveTheIdentity)
{
    const struct {
        // The three builders share one signature, so a single table drives them; for the last one
        // a and b are the angle and the aspect ratio.
        void (*build)(Matrix*, float, float, float, float);
        float a, b, zn, zf;
    } cases[] = {
        {Matrix_BuildOrtho, 640, 480, 5, 5},         {Matrix_BuildOrtho, 0, 480, 0, 1},
        {Matrix_BuildOrtho, 640, 0, 0, 1},           {Matrix_BuildPerspective, 2, 2, 100, 100},
        {Matrix_BuildPerspective, 0, 2, 1, 100},     {Matrix_BuildPerspective, 2, 0, 1, 100},
        {Matrix_BuildPerspectiveFOV, 1, 1, 3, 3},    {Matrix_BuildPerspectiveFOV, 0, 1, 1, 100},
        {Matrix_BuildPerspectiveFOV, 1, 0, 1, 100},
    };
    for (const auto& c : cases) {
        Matrix m = Filled(9.0f);
        c.build(&m, c.a, c.b, c.zn, c.zf);
        EXPECT_TRUE(IsIdentity(m)) << c.a << " " << c.b << " " << c.zn << " " << c.zf;
    }
}

TEST(Matrix, LookAtMovesTheEyeToTheOriginFacingPositiveZ)
{
    Matrix m = Filled(9.0f);
    Vector3 eye{0, 0, -10}, target{0, 0, 0}, up{0, 1, 0};
    Matrix_BuildLookAt(&m, &eye, &target, &up);
    ExpectOnly(m, {{{0, 0}, 1}, {{1, 1}, 1}, {{2, 2}, 1}, {{3, 3}, 1}, {{3, 2}, 10}});

    // An arbitrary view: the eye lands on the origin, the target straight ahead, and the
    // rotation part stays orthonormal. The caller's up vector is left alone.
    Vector3 eye2{3, -4, 5}, target2{-1, 2, 9}, up2{0, 0, 2};
    Matrix_BuildLookAt(&m, &eye2, &target2, &up2);
    ExpectNear(Transform(m, eye2), {0, 0, 0}, 1e-5f);
    // Target minus eye is (-4, 6, 4), whose squares are 16, 36 and 16.
    float distance = std::sqrt(16.0f + 36.0f + 16.0f);
    ExpectNear(Transform(m, target2), {0, 0, distance}, 1e-5f);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            float dot = 0;
            for (int k = 0; k < 3; ++k) dot += m.m[k][a] * m.m[k][b];
            EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-6f);
        }
    EXPECT_EQ(up2.z, 2.0f);

    // The view of the room drawing: eye above the centre, up tilted by the view angle.
    Vector3 eye3{160, 120, -16000}, target3{160, 120, 0}, up3{0, 1, 0};
    Matrix_BuildLookAt(&m, &eye3, &target3, &up3);
    // Near 16000 adjacent floats are about 0.001 apart, hence the wider tolerance.
    ExpectNear(Transform(m, {170, 125, 0}), {10, 5, 16000}, 1e-3f);
}

TEST(Matrix, LookAtWithAZeroLengthDirectionGivesNonFiniteElements)
{
    Matrix m;
    Vector3 eye{1, 2, 3}, up{0, 1, 0};
    Matrix_BuildLookAt(&m, &eye, &eye, &up);
    // Eye and target coincide, so there is no direction to normalize. The function does not fall
    // back to the identity as the projections do; callers must keep the two points apart.
    EXPECT_FALSE(std::isfinite(m.m[0][2]));
}

}  // namespace
