// Quads of a triangle-list batch sent as four vertices each, drawn through one shared index
// buffer: the writers give every quad as six vertices (top-left, top-right, bottom-right,
// bottom-right, bottom-left, top-left), of which the fourth and the sixth repeat the third and
// the first. Only what the device is given changes: the same triangles, corners and order.
#pragma once

#include <cstdint>

#include "render/GL.h"

// Writes the batch's quads as four vertices each into out (room for count vertices) and
// answers how many quads, when the batch is nothing but quads in the writers' order; 0 when it
// is anything else (out then holds nothing of use).
int32_t QuadIndices_Pack(const uint8_t* vertices, int32_t count, int32_t stride, uint8_t* out);
// The shared index buffer holding the two triangles of each of at least quads quads (16-bit
// indices 4k, 4k + 1, 4k + 2, 4k + 2, 4k + 3, 4k); 0 when there is no device or quads is more
// than 16-bit indices reach.
GLuint QuadIndices_Buffer(int32_t quads);
// Deletes the index buffer with the device's other objects.
void QuadIndices_Release();
