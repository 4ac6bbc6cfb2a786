// Reading back the vertices the last drawing request wrote into the batch, and pixels of the
// render surface, for the tests of the 2D drawing routines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/Graphics.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"

// The last n vertices of the pending batch, which must be of the type, texture and layout given.
// Consecutive requests of one kind join the batch, so one more vertex of the same kind lands
// right after them; it is handed back at once. Empty (and a test failure) when the request does
// not join, as then the vertices are no longer there to read.
template <class Vertex>
std::vector<Vertex> PeekBatch(int type, TextureD3D* texture, int n)
{
    const int before = GR_D3D_GetBatchVertexCount();
    if (before < n) {
        ADD_FAILURE() << "the batch holds " << before << " vertices, not " << n;
        return {};
    }
    auto* next = static_cast<Vertex*>(GR_D3D_AllocVerts(type, texture, sizeof(Vertex), 1));
    if (next == nullptr || GR_D3D_GetBatchVertexCount() != before + 1) {
        ADD_FAILURE() << "the batch is not of that kind, or has no room left";
        return {};
    }
    std::vector<Vertex> vertices(next - n, next);
    GR_D3D_ReturnVerts(1);
    return vertices;
}

// Grows the batch to the largest request once, so that a peek after any test request finds
// room in it and joins (an empty request draws nothing).
inline void ReserveBatch()
{
    const int most = GR_D3D_GetMaxBatchVerts();
    if (GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 36, most) != nullptr) GR_D3D_ReturnVerts(most);
    GR_D3D_Flush();
}

inline TextureD3D* WhiteTexture() { return GR_Texture_GetGRTexture(GR_Texture_WhiteId()); }

// The render surface read back after the pending batch is drawn.
class Picture {
public:
    Picture(int width, int height) : m_width(width)
    {
        GR_D3D_Flush();
        int w = width, h = height;
        uint32_t* block = GR_D3D_ReadScreenPixels(0, 0, &w, &h);
        if (block != nullptr) {
            m_pixels.assign(block, block + static_cast<size_t>(width) * height);
            QV_FREE(block);
        }
        EXPECT_EQ(m_pixels.size(), static_cast<size_t>(width) * height) << "the render surface cannot be read";
    }
    uint32_t At(int x, int y) const
    {
        const size_t at = static_cast<size_t>(y) * m_width + x;
        return at < m_pixels.size() ? m_pixels[at] : 0xDEADBEEFu;
    }
    // True when the pixel's colour is not the opaque black the tests clear to.
    bool Lit(int x, int y) const { return (At(x, y) & 0xFFFFFFu) != 0; }

private:
    int m_width;
    std::vector<uint32_t> m_pixels;
};
