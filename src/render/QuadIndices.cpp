// The shared quad index buffer and the packing of six-vertex quads into four.
#include "render/QuadIndices.h"

#include <cstring>
#include <vector>

#include "render/BackendInternal.h"

using namespace qvgl;

namespace {

// 16-bit indices reach 16384 quads of four vertices.
constexpr int32_t kMaxQuads = 16384;

// Made once per device, for every quad 16-bit indices reach.
GLuint g_indices = 0;

}  // namespace

namespace {

// The packing for one stride; a stride known here lets the compares and copies of each quad
// be done in registers rather than through library calls.
template <size_t kStride>
int32_t PackQuads(const uint8_t* vertices, int32_t quads, size_t s, uint8_t* out)
{
    if constexpr (kStride != 0) s = kStride;
    for (int32_t q = 0; q < quads; ++q) {
        const uint8_t* v = vertices + static_cast<size_t>(q) * 6 * s;
        // Byte for byte the same vertex, so the triangle drawn from the index is the one written.
        if (std::memcmp(v + 3 * s, v + 2 * s, s) != 0 || std::memcmp(v + 5 * s, v, s) != 0) return 0;
        uint8_t* o = out + static_cast<size_t>(q) * 4 * s;
        std::memcpy(o, v, 3 * s);
        std::memcpy(o + 3 * s, v + 4 * s, s);
    }
    return quads;
}

}  // namespace

int32_t QuadIndices_Pack(const uint8_t* vertices, int32_t count, int32_t stride, uint8_t* out)
{
    if (count < 6 || count % 6 != 0 || stride <= 0 || count / 6 > kMaxQuads) return 0;
    const int32_t quads = count / 6;
    // The layouts of the quad writers: textured and plain.
    switch (stride) {
    case 24: return PackQuads<24>(vertices, quads, 24, out);
    case 16: return PackQuads<16>(vertices, quads, 16, out);
    default: return PackQuads<0>(vertices, quads, static_cast<size_t>(stride), out);
    }
}

GLuint QuadIndices_Buffer(int32_t quads)
{
    if (quads <= 0 || quads > kMaxQuads || !Backend_HasDevice()) return 0;
    if (g_indices != 0) return g_indices;
    std::vector<uint16_t> indices(static_cast<size_t>(kMaxQuads) * 6);
    for (int32_t q = 0; q < kMaxQuads; ++q) {
        const auto base = static_cast<uint16_t>(q * 4);
        uint16_t* i = &indices[static_cast<size_t>(q) * 6];
        i[0] = base;
        i[1] = static_cast<uint16_t>(base + 1);
        i[2] = static_cast<uint16_t>(base + 2);
        i[3] = static_cast<uint16_t>(base + 2);
        i[4] = static_cast<uint16_t>(base + 3);
        i[5] = base;
    }
    glGenBuffers(1, &g_indices);
    // Filled through a target that no vertex array holds: the element binding is a layout's.
    glBindBuffer(GL_COPY_WRITE_BUFFER, g_indices);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    QV_CHECK_GL("GR_D3D_Device->CreateBuffer");
    return g_indices;
}

void QuadIndices_Release()
{
    if (g_indices != 0 && Backend_HasDevice()) glDeleteBuffers(1, &g_indices);
    g_indices = 0;
}
