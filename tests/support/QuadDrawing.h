// Rectangles written straight into the back end's batch, for tests that draw and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "render/RenderBackend.h"

// A filled rectangle of one colour (0xAABBGGRR) in the 16-byte layout.
inline void ColourQuad(float x1, float y1, float x2, float y2, uint32_t colour)
{
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    auto* v = static_cast<V*>(GR_D3D_AllocVerts(kPrimTriangleFan, nullptr, 16, 4));
    ASSERT_NE(v, nullptr);
    v[0] = {x1, y1, 0, colour};
    v[1] = {x2, y1, 0, colour};
    v[2] = {x2, y2, 0, colour};
    v[3] = {x1, y2, 0, colour};
}

// The texture over a rectangle in the 24-byte layout, texture coordinates (0, 0) to (u2, v2).
inline void TexturedQuad(TextureD3D* texture, float x1, float y1, float x2, float y2, float u2 = 1.0f, float v2 = 1.0f)
{
    struct V {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    auto* v = static_cast<V*>(GR_D3D_AllocVerts(kPrimTriangleFan, texture, 24, 4));
    ASSERT_NE(v, nullptr);
    v[0] = {0, 0, 0xFFFFFFFFu, x1, y1, 0};
    v[1] = {u2, 0, 0xFFFFFFFFu, x2, y1, 0};
    v[2] = {u2, v2, 0xFFFFFFFFu, x2, y2, 0};
    v[3] = {0, v2, 0xFFFFFFFFu, x1, y2, 0};
}
