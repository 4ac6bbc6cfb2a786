// The device state blocks: the render and sampler states the cache sends, kept in one block,
// turned into GL blend, depth-stencil, rasterizer and sampler state and into the uniform
// buffers of the built-in shaders before each draw.
#include <cfloat>
#include <cstring>

#include "platform/Matrix.h"
#include "render/BackendInternal.h"
#include "render/StateBlocks.h"

using namespace qvgl;

namespace {

constexpr int kStages = 8;

struct SamplerBlock {
    uint32_t magFilter = 1, minFilter = 1, mipFilter = 1, addressU = 1, addressV = 1;
    float minLod = 0.0f, maxLod = FLT_MAX, mipBias = 0.0f;
    uint32_t maxAnisotropy = 1;
};

struct StateBlock {
    uint32_t srcBlend = 5, destBlend = 6, srcBlendAlpha = 5, destBlendAlpha = 6, colourWriteMask = 15;
    bool blendEnable = true;
    bool depthEnable = false;
    uint32_t depthFunc = 4;
    bool depthWrite = false;
    bool lightingEnable = true;
    uint32_t cullMode = 2, fillMode = 3;
    SamplerBlock samplers[kStages];
    bool alphaTestEnable = false;
    uint32_t alphaRef = 0;
    bool fogEnable = false;
    uint32_t fogColour = 0xFFFFFFFFu;
    float fogStart = 0.0f, fogEnd = 1.0f;
    bool stencilEnable = false;
    uint32_t stencilRef = 0, stencilReadMask = 0xFFFFFFFFu, stencilWriteMask = 0xFFFFFFFFu, stencilFunc = 8;
    uint32_t stencilFail = 1, stencilDepthFail = 1, stencilPass = 1;
};

bool g_layerMode = false;
StateBlock g_block;
StateBlock g_saved;
uint32_t g_dirty = 0xFFFFFFFFu;

GLuint g_samplers[kStages] = {};
GLuint g_buffers[4] = {};  // vertex matrices, vertex material, lights, pixel material
constexpr GLsizeiptr kBufferSizes[4] = {192, 16, 528, 32};
constexpr GLuint kBufferBindings[4] = {0, 1, 2, 8};

float FloatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

GLenum ColourFactor(uint32_t v)
{
    switch (v) {
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    // The blend-factor colour is never set, so it stays zero as in the device's default.
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ZERO;
    }
}

uint32_t AlphaFactorCode(uint32_t v)
{
    switch (v) {
    case 2: return 2;
    case 3: case 5: return 5;
    case 4: case 6: return 6;
    case 7: case 9: return 7;
    case 8: case 10: return 8;
    case 11: return 11;
    case 14: return 14;
    case 15: return 15;
    default: return 1;
    }
}

GLenum Comparison(uint32_t v)
{
    static const GLenum table[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL};
    return v >= 1 && v <= 7 ? table[v - 1] : GL_ALWAYS;
}

GLenum StencilOp(uint32_t v)
{
    static const GLenum table[] = {GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return v >= 2 && v <= 8 ? table[v - 2] : GL_KEEP;
}

void EnsureBuffer(int index)
{
    if (g_buffers[index] != 0) return;
    glGenBuffers(1, &g_buffers[index]);
    glBindBuffer(GL_UNIFORM_BUFFER, g_buffers[index]);
    glBufferData(GL_UNIFORM_BUFFER, kBufferSizes[index], nullptr, GL_DYNAMIC_DRAW);
}

void Upload(int index, const void* data, GLsizeiptr size)
{
    EnsureBuffer(index);
    glBindBuffer(GL_UNIFORM_BUFFER, g_buffers[index]);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, size, data);
    glBindBufferBase(GL_UNIFORM_BUFFER, kBufferBindings[index], g_buffers[index]);
}

void ApplySampler(int stage)
{
    const SamplerBlock& s = g_block.samplers[stage];
    if (g_samplers[stage] == 0) glGenSamplers(1, &g_samplers[stage]);
    const GLuint sampler = g_samplers[stage];
    GLenum minFilter, magFilter;
    float anisotropy = 1.0f;
    if (s.mipFilter == 2) {
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
        magFilter = GL_LINEAR;
        anisotropy = static_cast<float>(s.maxAnisotropy < 1 ? 1 : s.maxAnisotropy);
    } else {
        const bool minLinear = s.minFilter == 1, mipLinear = s.mipFilter == 1;
        magFilter = s.magFilter == 1 ? GL_LINEAR : GL_NEAREST;
        if (minLinear) minFilter = mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
        else minFilter = mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, s.addressU == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, s.addressV == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, s.mipBias);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, s.minLod);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, s.maxLod);
    if (StateBlocks_AnisotropySupported()) glSamplerParameterf(sampler, 0x84FE /* max anisotropy */, anisotropy);
    glBindSampler(static_cast<GLuint>(stage), sampler);
}

}  // namespace

void GR_D3D_SetLayerMode(bool on) { g_layerMode = on; }
bool GR_D3D_LayerMode() { return g_layerMode; }

bool StateBlocks_AnisotropySupported()
{
    static int known = -1;
    if (known == -1) {
        known = 0;
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (name != nullptr && (std::strcmp(name, "GL_EXT_texture_filter_anisotropic") == 0 ||
                                    std::strcmp(name, "GL_ARB_texture_filter_anisotropic") == 0))
                known = 1;
        }
    }
    return known == 1;
}

void GR_D3D_SetRenderState(int state, uint32_t value)
{
    StateBlock& b = g_block;
    const bool on = value != 0;
    switch (state) {
    case 1:
        b.depthEnable = on;
        // Older games switch depth writes with the depth test.
        if (!GR_D3D_LayerMode()) b.depthWrite = on;
        g_dirty |= 0x4;
        break;
    case 2: b.fillMode = value; g_dirty |= 0x8; break;
    case 4: b.depthWrite = on; g_dirty |= 0x4; break;
    case 5: b.alphaTestEnable = on; g_dirty |= 0x1000; break;
    case 6: b.srcBlend = value; g_dirty |= 0x2; break;
    case 7: b.destBlend = value; g_dirty |= 0x2; break;
    case 8: b.cullMode = value; g_dirty |= 0x8; break;
    case 9: b.depthFunc = value; g_dirty |= 0x4; break;
    case 10: b.alphaRef = value; g_dirty |= 0x1000; break;
    case 12: b.blendEnable = on; g_dirty |= 0x2; break;
    case 13: b.fogEnable = on; g_dirty |= 0x1000 | 0x2000; break;
    case 15: b.fogColour = value; g_dirty |= 0x1000; break;
    case 17: b.fogStart = FloatOf(value); g_dirty |= 0x2000; break;
    case 18: b.fogEnd = FloatOf(value); g_dirty |= 0x2000; break;
    case 21: b.lightingEnable = on; g_dirty |= 0x2000; break;
    case 24: b.colourWriteMask = value; g_dirty |= 0x2; break;
    case 25: b.stencilEnable = on; g_dirty |= 0x4; break;
    case 26: b.stencilFail = value; g_dirty |= 0x4; break;
    case 27: b.stencilDepthFail = value; g_dirty |= 0x4; break;
    case 28: b.stencilPass = value; g_dirty |= 0x4; break;
    case 29: b.stencilFunc = value; g_dirty |= 0x4; break;
    case 30: b.stencilRef = value; g_dirty |= 0x4; break;
    case 31: b.stencilReadMask = value; g_dirty |= 0x4; break;
    case 32: b.stencilWriteMask = value; g_dirty |= 0x4; break;
    case 34: b.srcBlendAlpha = value; g_dirty |= 0x2; break;
    case 35: b.destBlendAlpha = value; g_dirty |= 0x2; break;
    default: break;
    }
}

void GR_D3D_SetSamplerState(int stage, int state, uint32_t value)
{
    if (stage < 0 || stage >= kStages) return;
    SamplerBlock& s = g_block.samplers[stage];
    switch (state) {
    case 0: s.magFilter = value; break;
    case 1: s.minFilter = value; break;
    case 2: s.addressU = value; break;
    case 3: s.addressV = value; break;
    case 4: s.mipFilter = value; break;
    case 5: s.minLod = FloatOf(value); break;
    case 6: s.maxLod = FloatOf(value); break;
    case 7: s.mipBias = FloatOf(value); break;
    case 8: s.maxAnisotropy = value; break;
    default: return;
    }
    if (GR_D3D_GetTexture(stage) != nullptr) g_dirty |= 0x10u << stage;
}

void GR_D3D_SaveStateBlock() { g_saved = g_block; }

void GR_D3D_RestoreStateBlock()
{
    g_block = g_saved;
    g_dirty |= 0x3FFE;
}

void GR_D3D_ResetStateBlocks()
{
    g_dirty |= 0x3FFE;
    g_block.lightingEnable = true;
    g_block.blendEnable = false;
    g_block.depthEnable = true;
    g_block.fillMode = 3;
    g_block.srcBlend = 2;
    g_block.destBlend = 1;
    g_block.srcBlendAlpha = 2;
    g_block.destBlendAlpha = 1;
    g_block.cullMode = 0;
}

bool StateBlocks_LightingEnabled() { return g_block.lightingEnable; }

void GR_D3D_SetAllStateDirty() { g_dirty = 0xFFFFFFFFu; }
void GR_D3D_SetStateDirty(uint32_t bits) { g_dirty |= bits; }
uint32_t GR_D3D_GetStateDirty() { return g_dirty; }

void GR_D3D_ApplyStateBlocks(bool builtin)
{
    if (g_dirty == 0 || !Backend_HasDevice()) return;
    const StateBlock& b = g_block;
    if (builtin) {
        if ((g_dirty & 0x1) != 0) {
            Matrix data[3];
            GR_D3D_GetMatrix(kMatrixWorld, &data[0]);
            GR_D3D_GetMatrix(kMatrixWorldView, &data[1]);
            GR_D3D_GetMatrix(kMatrixWorldViewProjection, &data[2]);
            Upload(0, data, sizeof data);
        }
        if ((g_dirty & 0x2000) != 0) {
            const float range = b.fogEnd - b.fogStart;
            struct {
                int32_t lighting, fog;
                float start, reciprocal;
            } data{b.lightingEnable ? 1 : 0, b.fogEnable ? 1 : 0, b.fogStart, range > 0.0f ? 1.0f / range : 1.0f};
            Upload(1, &data, sizeof data);
        }
        if ((g_dirty & 0x4000) != 0) {
            float data[4 + 2 * 8 * 8];
            StateBlocks_FillLights(data);
            Upload(2, data, sizeof data);
        }
        if ((g_dirty & 0x1000) != 0) {
            struct {
                int32_t fog;
                float r, g, b;
                int32_t alphaTest;
                float reference;
                float pad[2];
            } data{b.fogEnable ? 1 : 0,
                   static_cast<float>(b.fogColour & 0xFF) * 0.003921569f,
                   static_cast<float>((b.fogColour >> 8) & 0xFF) * 0.003921569f,
                   static_cast<float>((b.fogColour >> 16) & 0xFF) * 0.003921569f,
                   b.alphaTestEnable ? 1 : 0,
                   static_cast<float>(b.alphaRef) / 255.0f,
                   {0.0f, 0.0f}};
            Upload(3, &data, sizeof data);
        }
    }
    if ((g_dirty & 0x2) != 0) {
        if (b.blendEnable) glEnable(GL_BLEND);
        else glDisable(GL_BLEND);
        glBlendFuncSeparate(ColourFactor(b.srcBlend), ColourFactor(b.destBlend), ColourFactor(AlphaFactorCode(b.srcBlendAlpha)),
                            ColourFactor(AlphaFactorCode(b.destBlendAlpha)));
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
        const uint32_t m = b.colourWriteMask & 0xF;
        glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
    if ((g_dirty & 0x4) != 0) {
        // The depth test stays enabled while writes are wanted, as a disabled test writes nothing.
        if (b.depthEnable || b.depthWrite) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        glDepthFunc(b.depthEnable ? Comparison(b.depthFunc) : GL_ALWAYS);
        glDepthMask(b.depthWrite ? GL_TRUE : GL_FALSE);
        if (b.stencilEnable) glEnable(GL_STENCIL_TEST);
        else glDisable(GL_STENCIL_TEST);
        glStencilFunc(Comparison(b.stencilFunc), static_cast<GLint>(b.stencilRef), b.stencilReadMask & 0xFF);
        glStencilOp(StencilOp(b.stencilFail), StencilOp(b.stencilDepthFail), StencilOp(b.stencilPass));
        glStencilMask(b.stencilWriteMask & 0xFF);
    }
    if ((g_dirty & 0x8) != 0) {
        glPolygonMode(GL_FRONT_AND_BACK, b.fillMode == 1 || b.fillMode == 2 ? GL_LINE : GL_FILL);
        if (b.cullMode == 1 || b.cullMode == 2) {
            glEnable(GL_CULL_FACE);
            glCullFace(b.cullMode == 1 ? GL_FRONT : GL_BACK);
        } else {
            glDisable(GL_CULL_FACE);
        }
        glEnable(GL_SCISSOR_TEST);
    }
    for (int stage = 0; stage < kStages; ++stage) {
        const uint32_t bit = 0x10u << stage;
        if ((g_dirty & bit) != 0) {
            ApplySampler(stage);
            g_dirty &= ~bit;
        }
    }
    g_dirty = builtin ? 0 : (g_dirty & (0x1 | 0x1000 | 0x2000 | 0x4000));
}

void GR_D3D_ReleaseStateObjects() { StateBlocks_ReleaseDeviceObjects(); }

void StateBlocks_ReleaseDeviceObjects()
{
    if (Backend_HasDevice()) {
        for (GLuint& sampler : g_samplers)
            if (sampler != 0) glDeleteSamplers(1, &sampler);
        for (GLuint& buffer : g_buffers)
            if (buffer != 0) glDeleteBuffers(1, &buffer);
    }
    for (GLuint& sampler : g_samplers) sampler = 0;
    for (GLuint& buffer : g_buffers) buffer = 0;
    g_dirty = 0xFFFFFFFFu;
}
