// What the state, matrix and read-back tests share: GL queries that the back end itself never
// makes, drawing a few vertices through the batcher, render targets of their own, and the
// built-in uniform buffers read back from the device.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/Graphics.h"
#include "platform/MemoryManager.h"
#include "render/GL.h"
#include "render/RenderBackend.h"
#include "support/OffscreenDevice.h"

namespace rendertest {

// Queries loaded from the current context (only while a device exists).
struct GLQueries {
    PFNGLISENABLEDPROC isEnabled = nullptr;
    PFNGLGETBOOLEANVPROC getBooleanv = nullptr;
    PFNGLGETINTEGERI_VPROC getIntegeri = nullptr;
    PFNGLGETBUFFERSUBDATAPROC getBufferSubData = nullptr;
    PFNGLGETSAMPLERPARAMETERIVPROC getSamplerParameteriv = nullptr;
    PFNGLGETSAMPLERPARAMETERFVPROC getSamplerParameterfv = nullptr;

    static GLQueries Load()
    {
        GLQueries q;
        q.isEnabled = reinterpret_cast<PFNGLISENABLEDPROC>(SDL_GL_GetProcAddress("glIsEnabled"));
        q.getBooleanv = reinterpret_cast<PFNGLGETBOOLEANVPROC>(SDL_GL_GetProcAddress("glGetBooleanv"));
        q.getIntegeri = reinterpret_cast<PFNGLGETINTEGERI_VPROC>(SDL_GL_GetProcAddress("glGetIntegeri_v"));
        q.getBufferSubData = reinterpret_cast<PFNGLGETBUFFERSUBDATAPROC>(SDL_GL_GetProcAddress("glGetBufferSubData"));
        q.getSamplerParameteriv =
            reinterpret_cast<PFNGLGETSAMPLERPARAMETERIVPROC>(SDL_GL_GetProcAddress("glGetSamplerParameteriv"));
        q.getSamplerParameterfv =
            reinterpret_cast<PFNGLGETSAMPLERPARAMETERFVPROC>(SDL_GL_GetProcAddress("glGetSamplerParameterfv"));
        return q;
    }
    bool Ok() const
    {
        return isEnabled && getBooleanv && getIntegeri && getBufferSubData && getSamplerParameteriv && getSamplerParameterfv;
    }

    GLint Integer(GLenum name) const
    {
        GLint v = 0;
        qvgl::glGetIntegerv(name, &v);
        return v;
    }
    bool Boolean(GLenum name) const
    {
        GLboolean v = GL_FALSE;
        getBooleanv(name, &v);
        return v != GL_FALSE;
    }
    // The sampler object bound to a texture stage, and one of its parameters.
    GLuint Sampler(int stage) const
    {
        qvgl::glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        return static_cast<GLuint>(Integer(GL_SAMPLER_BINDING));
    }
    GLint SamplerInt(int stage, GLenum name) const
    {
        GLint v = 0;
        getSamplerParameteriv(Sampler(stage), name, &v);
        return v;
    }
    float SamplerFloat(int stage, GLenum name) const
    {
        GLfloat v = 0;
        getSamplerParameterfv(Sampler(stage), name, &v);
        return v;
    }
    // The bytes of the uniform buffer bound at a binding (vertex slot s at s, pixel at 8 + s).
    std::vector<uint8_t> UniformBuffer(GLuint binding, size_t size) const
    {
        GLint buffer = 0;
        getIntegeri(GL_UNIFORM_BUFFER_BINDING, binding, &buffer);
        std::vector<uint8_t> bytes(size);
        if (buffer == 0) return {};
        qvgl::glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(buffer));
        getBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(size), bytes.data());
        qvgl::glBindBuffer(GL_COPY_READ_BUFFER, 0);
        return bytes;
    }
};

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset)
{
    T v{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

inline uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};

// A filled rectangle as two clockwise triangles of the 16-byte layout at depth z.
inline void Rect(float x1, float y1, float x2, float y2, uint32_t colour, float z = 0.0f)
{
    auto* v = static_cast<Vertex16*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 16, 6));
    ASSERT_NE(v, nullptr);
    v[0] = {x1, y1, z, colour};
    v[1] = {x2, y1, z, colour};
    v[2] = {x2, y2, z, colour};
    v[3] = {x1, y1, z, colour};
    v[4] = {x2, y2, z, colour};
    v[5] = {x1, y2, z, colour};
}

// Every pixel of a texture (rows from the top), or empty when it cannot be read.
inline std::vector<uint32_t> ReadTexture(TextureD3D* texture, int width, int height)
{
    uint32_t* block = GR_D3D_ReadTexturePixels(texture, 0, 0, width, height);
    std::vector<uint32_t> pixels;
    if (block != nullptr) {
        pixels.assign(block, block + static_cast<size_t>(width) * height);
        QV_FREE(block);
    }
    return pixels;
}

// A render target of its own, current while the object lives: the target stack is pushed,
// the viewport and the 2D view cover the target.
class OwnTarget {
public:
    OwnTarget(int width, int height, bool depth) : m_width(width), m_height(height)
    {
        m_texture = GR_D3D_CreateTexture(width, height, 0, kCreateRenderTarget | (depth ? kCreateWithDepth : 0u),
                                         kTextureFormatRGBA8);
        GR_D3D_PushRenderTargets();
        GR_D3D_SetRenderTarget(0, m_texture);
        Graphics_SetViewport(0, 0, width, height);
        Graphics_SetView(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
    }
    ~OwnTarget()
    {
        GR_D3D_PopRenderTargets();
        GR_D3D_FreeTexture(m_texture);
    }
    OwnTarget(const OwnTarget&) = delete;
    OwnTarget& operator=(const OwnTarget&) = delete;

    TextureD3D* Texture() const { return m_texture; }
    std::vector<uint32_t> Pixels() const { return ReadTexture(m_texture, m_width, m_height); }
    uint32_t Pixel(const std::vector<uint32_t>& pixels, int x, int y) const
    {
        return pixels[static_cast<size_t>(y) * m_width + x];
    }

private:
    TextureD3D* m_texture = nullptr;
    int m_width, m_height;
};

// A 32 x 32 device with a frame begun and the GL queries loaded.
class FrameTest : public ::testing::Test {
public:
    static constexpr int kSize = 32;

protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Ok());
        m_gl = GLQueries::Load();
        ASSERT_TRUE(m_gl.Ok());
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override { End_Frame(false); }
    // A pixel of the render surface.
    static uint32_t SurfacePixel(int x, int y)
    {
        const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(kSize, kSize);
        return pixels.empty() ? 0xDEADBEEFu : pixels[static_cast<size_t>(y) * kSize + x];
    }

    OffscreenDevice m_device{kSize, kSize};
    GLQueries m_gl;
};

}  // namespace rendertest
