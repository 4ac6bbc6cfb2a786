// The 4x4 matrices of the drawing pipeline. Row-vector convention: a point (x, y, z, 1) is
// multiplied on the left (v' = v x M), so the translation sits in the last row.
#pragma once

// 16 single-precision reals, row by row: m[r][c] is row r, column c.
struct Matrix {
    float m[4][4];
};

// Three single-precision reals passed to the builders.
struct Vector3 {
    float x, y, z;
};

// The identity; the rotation builders start from it.
void Matrix_SetIdentity(Matrix* m);
// The identity with the translation (x, y, z) in the last row.
void Matrix_InitTranslation(Matrix* m, float x, float y, float z);
// result = a x b. result may be a or b.
void Matrix_Multiply(Matrix* result, const Matrix* a, const Matrix* b);
// Inverts m in place; a zero determinant leaves it unchanged and answers false.
bool Matrix_Invert(Matrix* m);
// A rotation about the Z axis by an angle in degrees.
void Matrix_BuildRotationZ(Matrix* m, float degrees);
// A left-handed view matrix looking from eye towards target. A zero-length direction or up
// vector gives non-finite elements.
void Matrix_BuildLookAt(Matrix* m, const Vector3* eye, const Vector3* target, const Vector3* up);
// Left-handed projections, depth 0 at near and 1 at far. A zero size (or field of view or
// aspect) or near equal to far gives the identity.
void Matrix_BuildOrtho(Matrix* m, float width, float height, float zNear, float zFar);
// From the width and height of the view volume at the near distance.
void Matrix_BuildPerspective(Matrix* m, float width, float height, float zNear, float zFar);
// From a vertical field of view in radians and the aspect ratio width / height.
void Matrix_BuildPerspectiveFOV(Matrix* m, float fieldOfView, float aspect, float zNear, float zFar);
