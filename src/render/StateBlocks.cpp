// The device state blocks: the render and sampler states the cache sends, kept in one block,
// turned into GL blend, depth-stencil, rasterizer and sampler state and into the uniform
// buffers of the built-in shaders before each draw.
//
// Values keep the numbering of the cache (Direct3D 9 style); the conversions below give the
// Direct3D 11 meaning of each and then its GL counterpart.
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
    uint32_t fogColour = 0xFFFFFFFFu;  // 0xBBGGRR
    float fogStart = 0.0f, fogEnd = 1.0f;
    bool stencilEnable = false;
    uint32_t stencilRef = 0, stencilReadMask = 0xFFFFFFFFu, stencilWriteMask = 0xFFFFFFFFu, stencilFunc = 8;
    uint32_t stencilFail = 1, stencilDepthFail = 1, stencilPass = 1;
};

bool g_layerMode = false;
StateBlock g_block;
StateBlock g_saved;
uint32_t g_dirty = 0xFFFFFFFFu;
float g_thinNudgeX = 0.0f, g_thinNudgeY = 0.0f;  // StateBlocks_SetThinPrimitiveNudge

// The sampler objects live as long as the device; a dirty stage gets its parameters set
// again rather than a new object.
GLuint g_samplers[kStages] = {};

// The built-in shaders' uniform buffers, created on first use. Vertex slot s is binding s,
// pixel slot s binding 8 + s.
enum BuiltinBuffer { kBufferMatrices, kBufferVertexMaterial, kBufferLights, kBufferPixelMaterial, kBufferCount };
GLuint g_buffers[kBufferCount] = {};
constexpr GLsizeiptr kBufferSizes[kBufferCount] = {192, 16, 528, 32};
constexpr GLuint kBufferBindings[kBufferCount] = {0, 1, 2, 8};

// The vertex MaterialConstantBuffer and the pixel one, byte for byte as the built-in GLSL
// declares them (the pixel block spells fogcol as three floats so that it stays 32 bytes).
struct VertexMaterial {
    int32_t lightingenable, fogenable;
    float fogstart, rcpfogrange;
};
struct PixelMaterial {
    int32_t fogenable;
    float fogcol[3];
    int32_t alphatestenable;
    float alpharef;
    float pad[2];
};
static_assert(sizeof(VertexMaterial) == 16 && sizeof(PixelMaterial) == 32, "uniform block layouts");

int g_anisotropy = -1;  // 0 none, else the device's largest anisotropy (probed once)

float FloatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// ---- conversions ----

// Blend factors 1 zero .. 11 source alpha saturated, 14 and 15 the blend-factor colour and its
// inverse; the blend-factor colour is always zero.
GLenum BlendFactor(uint32_t v)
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
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ZERO;
    }
}

// The alpha factors cannot name a colour: colour factors become their alpha counterparts.
uint32_t AlphaBlendFactorCode(uint32_t v)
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

// Comparisons 1 never .. 8 always; anything else always.
GLenum Comparison(uint32_t v)
{
    static const GLenum table[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL};
    return v >= 1 && v <= 7 ? table[v - 1] : GL_ALWAYS;
}

// Stencil operations 1 keep .. 8 decrement; anything else keep.
GLenum StencilOperation(uint32_t v)
{
    static const GLenum table[] = {GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return v >= 2 && v <= 8 ? table[v - 2] : GL_KEEP;
}

// Cull mode 1 D3D11_CULL_FRONT, 2 D3D11_CULL_BACK, else D3D11_CULL_NONE (0: no culling).
// Front faces are clockwise on screen (the device sets glFrontFace to match).
GLenum CullFace(uint32_t v)
{
    if (v == 1) return GL_FRONT;
    if (v == 2) return GL_BACK;
    return 0;
}

// Fill mode 1 or 2 D3D11_FILL_WIREFRAME, else D3D11_FILL_SOLID.
GLenum FillMode(uint32_t v) { return v == 1 || v == 2 ? GL_LINE : GL_FILL; }

// A D3D11_FILTER: mip filter 2 is D3D11_FILTER_ANISOTROPIC, otherwise the point/linear
// combination min * 0x10 + mag * 0x4 + mip * 0x1 (value 1 is linear, anything else point).
constexpr uint32_t kFilterAnisotropic = 0x55;
uint32_t SamplerFilter(const SamplerBlock& s)
{
    if (s.mipFilter == 2) return kFilterAnisotropic;
    return (s.minFilter == 1 ? 0x10u : 0u) + (s.magFilter == 1 ? 0x4u : 0u) + (s.mipFilter == 1 ? 0x1u : 0u);
}

// Address 0 D3D11_TEXTURE_ADDRESS_WRAP, anything else D3D11_TEXTURE_ADDRESS_CLAMP.
GLint TextureAddress(uint32_t v) { return v == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE; }

// ---- device objects ----

void Upload(BuiltinBuffer index, const void* data)
{
    if (g_buffers[index] == 0) {
        glGenBuffers(1, &g_buffers[index]);
        glBindBuffer(GL_UNIFORM_BUFFER, g_buffers[index]);
        glBufferData(GL_UNIFORM_BUFFER, kBufferSizes[index], nullptr, GL_DYNAMIC_DRAW);
        QV_CHECK_GL("GR_D3D_Device->CreateBuffer");
    }
    glBindBuffer(GL_UNIFORM_BUFFER, g_buffers[index]);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, kBufferSizes[index], data);
    glBindBufferBase(GL_UNIFORM_BUFFER, kBufferBindings[index], g_buffers[index]);
}

void UploadBuiltinBuffers(const StateBlock& b)
{
    if ((g_dirty & kStateDirtyMatrices) != 0) {
        Matrix data[3];
        GR_D3D_GetMatrix(kMatrixWorld, &data[0]);
        GR_D3D_GetMatrix(kMatrixWorldView, &data[1]);
        GR_D3D_GetMatrix(kMatrixWorldViewProjection, &data[2]);
        // clip x and y += nudge * clip w, so the shift is the same number of pixels at any depth.
        if (g_thinNudgeX != 0.0f || g_thinNudgeY != 0.0f)
            for (auto& row : data[2].m) {
                row[0] += g_thinNudgeX * row[3];
                row[1] += g_thinNudgeY * row[3];
            }
        static_assert(sizeof data == 192, "three matrices");
        Upload(kBufferMatrices, data);
    }
    if ((g_dirty & kStateDirtyVertexConstants) != 0) {
        const float range = b.fogEnd - b.fogStart;
        const VertexMaterial data{b.lightingEnable ? 1 : 0, b.fogEnable ? 1 : 0, b.fogStart,
                                  range > 0.0f ? 1.0f / range : 1.0f};
        Upload(kBufferVertexMaterial, &data);
    }
    if ((g_dirty & kStateDirtyLights) != 0) {
        float data[4 + 2 * 8 * 8];
        static_assert(sizeof data == 528, "ambient and sixteen lights");
        StateBlocks_FillLights(data);
        Upload(kBufferLights, data);
    }
    if ((g_dirty & kStateDirtyPixelConstants) != 0) {
        const PixelMaterial data{b.fogEnable ? 1 : 0,
                                 {static_cast<float>(b.fogColour & 0xFF) * 0.003921569f,
                                  static_cast<float>((b.fogColour >> 8) & 0xFF) * 0.003921569f,
                                  static_cast<float>((b.fogColour >> 16) & 0xFF) * 0.003921569f},
                                 b.alphaTestEnable ? 1 : 0,
                                 static_cast<float>(b.alphaRef) / 255.0f,
                                 {0.0f, 0.0f}};
        Upload(kBufferPixelMaterial, &data);
    }
}

void ApplyBlend(const StateBlock& b)
{
    if (b.blendEnable) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    glBlendFuncSeparate(BlendFactor(b.srcBlend), BlendFactor(b.destBlend), BlendFactor(AlphaBlendFactorCode(b.srcBlendAlpha)),
                        BlendFactor(AlphaBlendFactorCode(b.destBlendAlpha)));
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    const uint32_t mask = b.colourWriteMask & 0xF;
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    QV_CHECK_GL("GR_D3D_Device->CreateBlendState");
}

void ApplyDepthStencil(const StateBlock& b)
{
    // A disabled depth test writes no depth either, as on Direct3D.
    if (b.depthEnable) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthFunc(Comparison(b.depthFunc));
    glDepthMask(b.depthWrite ? GL_TRUE : GL_FALSE);
    if (b.stencilEnable) glEnable(GL_STENCIL_TEST);
    else glDisable(GL_STENCIL_TEST);
    // Both faces alike; the stencil buffer is 8 bits deep, so masks and reference keep their
    // low bytes.
    glStencilFunc(Comparison(b.stencilFunc), static_cast<GLint>(b.stencilRef & 0xFF), b.stencilReadMask & 0xFF);
    glStencilOp(StencilOperation(b.stencilFail), StencilOperation(b.stencilDepthFail), StencilOperation(b.stencilPass));
    glStencilMask(b.stencilWriteMask & 0xFF);
    QV_CHECK_GL("GR_D3D_Device->CreateDepthStencilState");
}

void ApplyRasterizer(const StateBlock& b)
{
    glPolygonMode(GL_FRONT_AND_BACK, FillMode(b.fillMode));
    const GLenum cull = CullFace(b.cullMode);
    if (cull != 0) {
        glEnable(GL_CULL_FACE);
        glCullFace(cull);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glEnable(GL_SCISSOR_TEST);
    QV_CHECK_GL("GR_D3D_Device->CreateRasterizerState");
}

void ApplySampler(int stage)
{
    const SamplerBlock& s = g_block.samplers[stage];
    if (g_samplers[stage] == 0) glGenSamplers(1, &g_samplers[stage]);
    const GLuint sampler = g_samplers[stage];
    const uint32_t filter = SamplerFilter(s);
    const bool anisotropic = filter == kFilterAnisotropic;
    const bool minLinear = (filter & 0x10) != 0, magLinear = (filter & 0x4) != 0, mipLinear = (filter & 0x1) != 0;
    GLenum minFilter;
    if (minLinear) minFilter = mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    else minFilter = mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, TextureAddress(s.addressU));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, TextureAddress(s.addressV));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, s.mipBias);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, s.minLod);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, s.maxLod);
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    if (StateBlocks_AnisotropySupported()) {
        // Only the anisotropic filter uses the maximum anisotropy; it is 1 to the device's limit.
        uint32_t level = anisotropic ? s.maxAnisotropy : 1;
        if (level < 1) level = 1;
        if (level > static_cast<uint32_t>(g_anisotropy)) level = static_cast<uint32_t>(g_anisotropy);
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(level));
    }
    glBindSampler(static_cast<GLuint>(stage), sampler);
    Backend_CheckGL("", "", __LINE__);
}

}  // namespace

void GR_D3D_SetLayerMode(bool on) { g_layerMode = on; }
bool GR_D3D_LayerMode() { return g_layerMode; }

bool StateBlocks_AnisotropySupported()
{
    if (g_anisotropy == -1 && Backend_HasDevice()) {
        g_anisotropy = 0;
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (name != nullptr && (std::strcmp(name, "GL_EXT_texture_filter_anisotropic") == 0 ||
                                    std::strcmp(name, "GL_ARB_texture_filter_anisotropic") == 0)) {
                GLfloat largest = 1.0f;
                glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &largest);
                g_anisotropy = largest >= 16.0f ? 16 : (largest >= 1.0f ? static_cast<int>(largest) : 1);
                break;
            }
        }
    }
    return g_anisotropy > 0;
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
        g_dirty |= kStateDirtyDepthStencil;
        break;
    case 2: b.fillMode = value; g_dirty |= kStateDirtyRasterizer; break;
    case 4: b.depthWrite = on; g_dirty |= kStateDirtyDepthStencil; break;
    case 5: b.alphaTestEnable = on; g_dirty |= kStateDirtyPixelConstants; break;
    case 6: b.srcBlend = value; g_dirty |= kStateDirtyBlend; break;
    case 7: b.destBlend = value; g_dirty |= kStateDirtyBlend; break;
    case 8: b.cullMode = value; g_dirty |= kStateDirtyRasterizer; break;
    case 9: b.depthFunc = value; g_dirty |= kStateDirtyDepthStencil; break;
    case 10: b.alphaRef = value; g_dirty |= kStateDirtyPixelConstants; break;
    case 12: b.blendEnable = on; g_dirty |= kStateDirtyBlend; break;
    case 13: b.fogEnable = on; g_dirty |= kStateDirtyPixelConstants | kStateDirtyVertexConstants; break;
    case 15: b.fogColour = value; g_dirty |= kStateDirtyPixelConstants; break;
    case 17: b.fogStart = FloatOf(value); g_dirty |= kStateDirtyVertexConstants; break;
    case 18: b.fogEnd = FloatOf(value); g_dirty |= kStateDirtyVertexConstants; break;
    case 21: b.lightingEnable = on; g_dirty |= kStateDirtyVertexConstants; break;
    case 24: b.colourWriteMask = value; g_dirty |= kStateDirtyBlend; break;
    case 25: b.stencilEnable = on; g_dirty |= kStateDirtyDepthStencil; break;
    case 26: b.stencilFail = value; g_dirty |= kStateDirtyDepthStencil; break;
    case 27: b.stencilDepthFail = value; g_dirty |= kStateDirtyDepthStencil; break;
    case 28: b.stencilPass = value; g_dirty |= kStateDirtyDepthStencil; break;
    case 29: b.stencilFunc = value; g_dirty |= kStateDirtyDepthStencil; break;
    case 30: b.stencilRef = value; g_dirty |= kStateDirtyDepthStencil; break;
    case 31: b.stencilReadMask = value; g_dirty |= kStateDirtyDepthStencil; break;
    case 32: b.stencilWriteMask = value; g_dirty |= kStateDirtyDepthStencil; break;
    case 34: b.srcBlendAlpha = value; g_dirty |= kStateDirtyBlend; break;
    case 35: b.destBlendAlpha = value; g_dirty |= kStateDirtyBlend; break;
    // 3, 11 (the built-in pixel shaders pass alpha above the reference), 14, 16, 19, 20, 22,
    // 23 and 33 (alpha always blends with 34 and 35) have no effect here.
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
    default: return;  // 9, the mip enable, is read when a texture is bound
    }
    // An empty stage's sampler is brought up to date when a texture is bound to it.
    if (GR_D3D_GetTexture(stage) != nullptr) g_dirty |= kStateDirtySampler0 << stage;
}

void GR_D3D_SaveStateBlock() { g_saved = g_block; }

void GR_D3D_RestoreStateBlock()
{
    g_block = g_saved;
    g_dirty |= kStateDirtyBlockStates;
}

void GR_D3D_ResetStateBlocks()
{
    g_dirty |= kStateDirtyBlockStates;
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
bool StateBlocks_FogEnabled() { return g_block.fogEnable; }
bool StateBlocks_AlphaTestEnabled() { return g_block.alphaTestEnable; }

bool StateBlocks_WritesColourUnchanged()
{
    const StateBlock& b = g_block;
    return !b.blendEnable && b.colourWriteMask == 15 && !b.alphaTestEnable && !b.depthEnable && !b.stencilEnable &&
           !b.fogEnable && CullFace(b.cullMode) == 0 && FillMode(b.fillMode) == GL_FILL;
}

void StateBlocks_SetThinPrimitiveNudge(float ndcX, float ndcY)
{
    if (ndcX == g_thinNudgeX && ndcY == g_thinNudgeY) return;
    g_thinNudgeX = ndcX;
    g_thinNudgeY = ndcY;
    g_dirty |= kStateDirtyMatrices;
}

void GR_D3D_SetAllStateDirty() { g_dirty = 0xFFFFFFFFu; }
void GR_D3D_SetStateDirty(uint32_t bits) { g_dirty |= bits; }
uint32_t GR_D3D_GetStateDirty() { return g_dirty; }

void GR_D3D_ApplyStateBlocks(bool builtin)
{
    if (!Backend_HasDevice()) return;
    Matrices_RefreshViewport();
    if (g_dirty == 0) return;
    const StateBlock& b = g_block;
    if (builtin) UploadBuiltinBuffers(b);
    if ((g_dirty & kStateDirtyBlend) != 0) ApplyBlend(b);
    if ((g_dirty & kStateDirtyDepthStencil) != 0) ApplyDepthStencil(b);
    if ((g_dirty & kStateDirtyRasterizer) != 0) ApplyRasterizer(b);
    if ((g_dirty & kStateDirtySamplers) != 0) {
        for (int stage = 0; stage < kStages; ++stage) {
            const uint32_t bit = kStateDirtySampler0 << stage;
            if ((g_dirty & bit) != 0) ApplySampler(stage);
        }
    }
    // A script shader leaves the built-in buffers stale, so they are fresh when the built-in
    // shaders draw again.
    g_dirty = builtin ? 0 : (g_dirty & kStateDirtyBuiltinBuffers);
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
    g_anisotropy = -1;
    Matrices_ReleaseDeviceObjects();
    g_dirty = 0xFFFFFFFFu;
}
