// The vertex batcher: one CPU-side batch of vertices of one primitive type, texture and
// layout, flushed into a ring of dynamic vertex buffers reused across frames, and drawn with
// the built-in shaders (or the script's current shader). Vertex buffers, input layouts and
// their caches live here too.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "render/BackendInternal.h"
#include "render/GraphicsHooks.h"
#include "render/InputLayout.h"
#include "render/QuadIndices.h"
#include "render/StateBlocks.h"
#include "render/VertexBufferD3D.h"
#include "vm/DebugHooks.h"

using namespace qvgl;

BackendSubmitCounts g_BackendSubmitCounts;

// A vertex array whose attributes feed a shader's inputs from the elements of a layout. The
// attribute pointers name a buffer, so they are set again only when the buffer, the stride or
// the base offset of a draw differs from the last draw through this layout.
struct InputLayoutD3D {
    struct Attribute {
        GLuint location;
        GLint size;
        GLenum type;
        GLboolean normalized;
        bool integer;
        int32_t offset;
    };
    GLuint vertexArray = 0;
    int32_t count = 0;
    Attribute attributes[32];
    GLuint buffer = 0;
    int32_t stride = 0;
    int64_t base = -1;
    uint32_t epoch = 0;
};

namespace {

constexpr int kMaxBatchVerts = 16384;
constexpr int kDynamicBufferSize = 589824;
constexpr uint32_t kFormatIdBit = 0x1000000u;
constexpr int kMaxElements = 32;

constexpr int32_t kUsagePosition = 1, kUsageColour = 2, kUsageNormal = 3, kUsageTexcoord = 4;

const char* const kUsageNames[] = {"INVALID",      "POSITION", "COLOR",   "NORMAL",   "TEXCOORD",
                                   "BLENDWEIGHT",  "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                   "TESSFACTOR",   "POSITIONT", "FOG",    "DEPTH",    "SAMPLE"};
constexpr int kUsageCount = sizeof kUsageNames / sizeof kUsageNames[0];
struct UsageAlias {
    const char* name;
    int32_t usage;
};
const UsageAlias kUsageAliases[] = {{"COLOUR", 2}, {"TEXTURECOORD", 4}, {"BLENDWEIGHTS", 5}};

// Fixed attribute locations of the built-in shaders, one per semantic.
constexpr GLint kLocPosition = 0, kLocColour = 1, kLocTexcoord = 2, kLocNormal = 3;

struct Batch {
    int32_t type = -1;
    TextureD3D* texture = nullptr;
    uint32_t format = 0;
    int32_t stride = 0;
    bool mustBreak = true;
    int32_t count = 0;
    uint8_t* block = nullptr;
    size_t blockSize = 0;
    int32_t capacity = 0;
};
Batch g_batch;

// The render-state cache's any-dirty word, taken from the hooks whenever a batch opens so
// that joining a batch reads it with one load.
constexpr uint64_t kZeroWord = 0;
const uint64_t* g_anyDirty = &kZeroWord;
// Vertices drawn since the device was last told to start on what it has (about a full batch's
// worth of quads).
constexpr int kHandOverVertices = 8192;
int g_unflushed = 0;

VertexBufferD3D* g_ring = nullptr;
VertexBufferD3D* g_current = nullptr;
uint64_t g_frame = 1;
// Grows whenever a buffer object is deleted: a vertex array that still names the old object
// would read its orphaned storage even after the name is handed out again.
uint32_t g_bufferEpoch = 1;

enum BuiltinPair { kUntextured, kTextured, kUnlit, kLit, kPairCount };

constexpr ShaderInput kPosition{kUsagePosition, 0, kLocPosition, false};
constexpr ShaderInput kColour{kUsageColour, 0, kLocColour, false};
constexpr ShaderInput kTexcoord{kUsageTexcoord, 0, kLocTexcoord, false};
constexpr ShaderInput kNormal{kUsageNormal, 0, kLocNormal, false};
const ShaderInput kFlatInputs[] = {kPosition, kColour};
const ShaderInput kTexturedInputs[] = {kPosition, kColour, kTexcoord};
const ShaderInput kModelInputs[] = {kPosition, kNormal, kColour, kTexcoord};
struct PairInputs {
    const ShaderInput* inputs;
    int count;
};
const PairInputs kPairInputs[kPairCount] = {{kFlatInputs, 2}, {kTexturedInputs, 3}, {kModelInputs, 4}, {kModelInputs, 4}};

// Each pair has a program per fog and alpha-test setting (bit 0 fog, bit 1 alpha test): the
// arithmetic of a state that is off is left out of every vertex and pixel, rather than run
// and thrown away. Bit 2 is set while every vertex gets a clip w of 1 (any 2D projection):
// what the pixels are given is interpolated without the perspective divide, which then
// changes nothing. Bit 3 is for a textured batch whose vertices are all opaque white: the
// texel times 1 is the texel, so the colour is neither interpolated nor multiplied. The
// variant without any is made with the pair, the others when a draw first needs them.
constexpr int kVariantFog = 1, kVariantAlphaTest = 2, kVariantClipWOne = 4, kVariantWhite = 8, kVariantCount = 16;

struct Builtins {
    GLuint programs[kPairCount][kVariantCount] = {};
    InputLayoutCache caches[kPairCount];
    InputLayoutD3D* strideLayouts[3] = {};  // the 16, 24 and 36-byte layouts
};
Builtins g_builtins;

// ---- built-in shaders ----

// Each stage has a MaterialConstantBuffer; GLSL links both stages into one program, where
// blocks of one name must agree, so the two carry their stage in the name.
const char* const kVertexBlocks = R"(
layout(std140) uniform ModelViewProjectionConstantBuffer {
    mat4 worldmat;
    mat4 worldviewmat;
    mat4 worldviewprojmat;
};
layout(std140) uniform VertexMaterialConstantBuffer {
    int lightingenable;
    int fogenable;
    float fogstart;
    float rcpfogrange;
};
float FogFactor(vec4 p) {
    return fogenable != 0 ? ((worldviewmat * p).z - fogstart) * rcpfogrange : 0.0;
}
)";

// The 16 and 24-byte layouts: position and colour, with a texture coordinate when textured.
const char* const kVertexFlat = R"(
in vec3 in_POSITION0;
in vec4 in_COLOR0;
#ifdef TEXTURED
in vec2 in_TEXCOORD0;
#endif
#ifndef WHITE
INTERP out vec4 v_colour;
#endif
INTERP out vec2 v_texcoord;
#ifdef FOG
INTERP out float v_fog;
#endif
void main() {
    vec4 p = vec4(in_POSITION0, 1.0);
    gl_Position = worldviewprojmat * p;
#ifndef WHITE
    v_colour = in_COLOR0;
#endif
#ifdef TEXTURED
    v_texcoord = in_TEXCOORD0;
#else
    v_texcoord = vec2(0.0);
#endif
#ifdef FOG
    v_fog = FogFactor(p);
#endif
}
)";

// The 36-byte layout, lit by the eight directional and eight point lights when LIT is defined.
const char* const kVertexModel = R"(
layout(std140) uniform LightingConstantBuffer {
    vec4 ambientcol;
    vec4 m_dirlights[16];    // direction (w unused), colour
    vec4 m_pointlights[16];  // position and range, colour
};
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
INTERP out vec4 v_colour;
INTERP out vec2 v_texcoord;
#ifdef FOG
INTERP out float v_fog;
#endif
void main() {
    vec4 p = vec4(in_POSITION0, 1.0);
    gl_Position = worldviewprojmat * p;
    vec4 colour = in_COLOR0;
#ifdef LIT
    if (lightingenable != 0) {
        vec3 n = normalize(mat3(worldmat) * in_NORMAL0);
        vec3 world = (worldmat * p).xyz;
        vec3 sum = vec3(0.0);
        for (int i = 0; i < 8; ++i) {
            sum += max(0.0, dot(-n, m_dirlights[i * 2].xyz)) * m_dirlights[i * 2 + 1].rgb;
            vec3 d = world - m_pointlights[i * 2].xyz;
            float len = length(d);
            // A vertex on the light itself has no direction to it and gets nothing from it.
            if (len < m_pointlights[i * 2].w && len > 0.0)
                sum += max(0.0, dot(-n, d / len)) * m_pointlights[i * 2 + 1].rgb;
        }
        colour.rgb = min(vec3(1.0), sum * colour.rgb + ambientcol.rgb);
    }
#endif
    v_colour = colour;
    v_texcoord = in_TEXCOORD0;
#ifdef FOG
    v_fog = FogFactor(p);
#endif
}
)";

// simpleTexture is read through the sampler object of stage 0 (simpleSampler).
const char* const kPixel = R"(
layout(std140) uniform PixelMaterialConstantBuffer {
    int ps_fogenable;
    float fogcolr;
    float fogcolg;
    float fogcolb;
    int alphatestenable;
    float alpharef;
    float pad0;
    float pad1;
};
uniform sampler2D simpleTexture;
#ifndef WHITE
INTERP in vec4 v_colour;
#endif
INTERP in vec2 v_texcoord;
#ifdef FOG
INTERP in float v_fog;
#endif
out vec4 o_colour;
void main() {
#ifdef WHITE
    vec4 c = texture(simpleTexture, v_texcoord);
#elif defined(TEXTURED)
    vec4 c = texture(simpleTexture, v_texcoord) * v_colour;
#else
    vec4 c = v_colour;
#endif
#ifdef ALPHATEST
    // Only alpha above the reference passes.
    if (alphatestenable != 0 && alpharef >= c.a) discard;
#endif
#ifdef FOG
    if (ps_fogenable != 0) c.rgb = c.rgb + clamp(v_fog, 0.0, 1.0) * (vec3(fogcolr, fogcolg, fogcolb) - c.rgb);
#endif
    o_colour = c;
}
)";

GLuint CompileStage(GLenum stage, const char* defines, const char* prelude, const char* body)
{
    const GLuint shader = glCreateShader(stage);
    const char* parts[4] = {"#version 330 core\n", defines, prelude, body};
    glShaderSource(shader, 4, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        DebugConsole->Output("Built-in shader failed to compile: %s\n", log);
        glDeleteShader(shader);
        GR_D3D_CheckResult(kResultFail,
                           stage == GL_VERTEX_SHADER ? "GR_D3D_Device->CreateVertexShader" : "GR_D3D_Device->CreatePixelShader",
                           __FILE__, __LINE__);
        return 0;
    }
    return shader;
}

GLuint BuildProgram(const char* vertexDefines, const char* vertexBody, const char* pixelDefines, int variant)
{
    const std::string settings = std::string((variant & kVariantFog) != 0 ? "#define FOG\n" : "") +
                                 ((variant & kVariantAlphaTest) != 0 ? "#define ALPHATEST\n" : "") +
                                 ((variant & kVariantClipWOne) != 0 ? "#define INTERP noperspective\n" : "#define INTERP\n") +
                                 ((variant & kVariantWhite) != 0 ? "#define WHITE\n" : "");
    const GLuint vs = CompileStage(GL_VERTEX_SHADER, (settings + vertexDefines).c_str(), kVertexBlocks, vertexBody);
    const GLuint ps = CompileStage(GL_FRAGMENT_SHADER, (settings + pixelDefines).c_str(), "", kPixel);
    if (vs == 0 || ps == 0) {
        if (vs != 0) glDeleteShader(vs);
        if (ps != 0) glDeleteShader(ps);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glBindAttribLocation(program, kLocPosition, "in_POSITION0");
    glBindAttribLocation(program, kLocColour, "in_COLOR0");
    glBindAttribLocation(program, kLocTexcoord, "in_TEXCOORD0");
    glBindAttribLocation(program, kLocNormal, "in_NORMAL0");
    glBindFragDataLocation(program, 0, "o_colour");
    glLinkProgram(program);
    glDetachShader(program, vs);
    glDetachShader(program, ps);
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        DebugConsole->Output("Built-in shader failed to link: %s\n", log);
        glDeleteProgram(program);
        GR_D3D_CheckResult(kResultFail, "GR_D3D_Device->CreateVertexShader", __FILE__, __LINE__);
        return 0;
    }
    // Uniform buffers: vertex slot s at binding s, pixel slot s at binding 8 + s.
    const struct {
        const char* name;
        GLuint binding;
    } blocks[] = {{"ModelViewProjectionConstantBuffer", 0},
                  {"VertexMaterialConstantBuffer", 1},
                  {"LightingConstantBuffer", 2},
                  {"PixelMaterialConstantBuffer", 8}};
    for (const auto& block : blocks) {
        const GLuint index = glGetUniformBlockIndex(program, block.name);
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, block.binding);
    }
    glUseProgram(program);
    const GLint sampler = glGetUniformLocation(program, "simpleTexture");
    if (sampler >= 0) glUniform1i(sampler, 0);
    glUseProgram(0);
    return program;
}

// The defines and vertex body of each pair.
struct PairSource {
    const char* vertexDefines;
    const char* vertexBody;
    const char* pixelDefines;
};
const PairSource kPairSources[kPairCount] = {{"", kVertexFlat, ""},
                                             {"#define TEXTURED\n", kVertexFlat, "#define TEXTURED\n"},
                                             {"", kVertexModel, "#define TEXTURED\n"},
                                             {"#define LIT\n", kVertexModel, "#define TEXTURED\n"}};

GLuint MakePairProgram(int pair, int variant)
{
    const PairSource& source = kPairSources[pair];
    return BuildProgram(source.vertexDefines, source.vertexBody, source.pixelDefines, variant);
}

// The pair's program for the fog, alpha-test and matrix states the next draw has (white: its
// vertices are all opaque white); 0 when it cannot be built (the pair's first variant is built
// with the device, so 0 means no device program).
GLuint BuiltinProgram(int pair, bool white = false)
{
    GLuint* programs = g_builtins.programs[pair];
    if (programs[0] == 0) return 0;
    const int variant = (StateBlocks_FogEnabled() ? kVariantFog : 0) | (StateBlocks_AlphaTestEnabled() ? kVariantAlphaTest : 0) |
                        (Matrices_ClipWIsOne() ? kVariantClipWOne : 0) | (white && pair == kTextured ? kVariantWhite : 0);
    if (programs[variant] == 0) programs[variant] = MakePairProgram(pair, variant);
    return programs[variant];
}

// ---- formats and input layouts ----

// The graphics layer's VertexFormat_Get, through its hook.
const VertexFormatInfo* FormatInfo(uint32_t id)
{
    return g_GraphicsLayerHooks.vertexFormat != nullptr ? g_GraphicsLayerHooks.vertexFormat(id) : nullptr;
}

// The stride of a format argument; an unknown vertex-format id is reported and counts as 1.
int32_t StrideOf(uint32_t format)
{
    if ((format & kFormatIdBit) == 0) return static_cast<int32_t>(format);
    const VertexFormatInfo* info = FormatInfo(format);
    if (info == nullptr) {
        DebugConsole->Output("Invalid vertex format: 0x%x\n", format);
        return 1;
    }
    return info->stride;
}

int ElementCountOf(const VertexFormatInfo& format)
{
    return format.elementCount < 0 ? 0 : (format.elementCount > kMaxElements ? kMaxElements : format.elementCount);
}

int32_t InputFormatOfType(int32_t type)
{
    switch (type) {
    case 1: return kInputR32Float;
    case 2: return kInputR32G32Float;
    case 3: return kInputR32G32B32Float;
    case 4: return kInputR32G32B32A32Float;
    case 5: return kInputR8G8B8A8Unorm;
    case 6: return kInputR8G8B8A8Uint;
    default: return kInputR32G32B32A32Float;
    }
}

// One description per element of the format, in element order; returns how many.
int DescribeElements(const VertexFormatInfo& format, InputElementDesc* out)
{
    const int count = ElementCountOf(format);
    for (int i = 0; i < count; ++i) {
        const VertexFormatInfo::Element& e = format.elements[i];
        int32_t earlier = 0;
        for (int j = 0; j < i; ++j)
            if (format.elements[j].usage == e.usage) ++earlier;
        out[i] = InputElementDesc{e.usage, earlier, InputFormatOfType(e.type), e.offset};
    }
    return count;
}

// The elements of the built-in layouts, by stride.
struct FixedElement {
    int32_t usage, format, offset;
};
const FixedElement kLayout16[] = {{kUsagePosition, kInputR32G32B32Float, 0}, {kUsageColour, kInputR8G8B8A8Unorm, 12}};
const FixedElement kLayout24[] = {{kUsageTexcoord, kInputR32G32Float, 0},
                                  {kUsageColour, kInputR8G8B8A8Unorm, 8},
                                  {kUsagePosition, kInputR32G32B32Float, 12}};
const FixedElement kLayout36[] = {{kUsagePosition, kInputR32G32B32Float, 0},
                                  {kUsageNormal, kInputR32G32B32Float, 12},
                                  {kUsageColour, kInputR8G8B8A8Unorm, 24},
                                  {kUsageTexcoord, kInputR32G32Float, 28}};

// How the device reads an element of the format into an input; false when the input cannot
// take it (whole numbers into an input that reads them as whole numbers only).
bool AttributeFor(const InputElementDesc& element, const ShaderInput& input, InputLayoutD3D::Attribute* out)
{
    out->location = static_cast<GLuint>(input.location);
    out->offset = element.offset;
    out->normalized = GL_FALSE;
    out->integer = false;
    switch (element.format) {
    case kInputR32Float: out->size = 1; out->type = GL_FLOAT; break;
    case kInputR32G32Float: out->size = 2; out->type = GL_FLOAT; break;
    case kInputR32G32B32Float: out->size = 3; out->type = GL_FLOAT; break;
    case kInputR8G8B8A8Unorm: out->size = 4; out->type = GL_UNSIGNED_BYTE; out->normalized = GL_TRUE; break;
    case kInputR8G8B8A8Uint:
        out->size = 4;
        out->type = GL_UNSIGNED_BYTE;
        // A shader that reads floats gets the byte values 0..255.
        out->integer = input.integer;
        return true;
    default: out->size = 4; out->type = GL_FLOAT; break;
    }
    return !input.integer;
}

enum class LayoutResult { Made, NoElements, Mismatch };

// Builds the elements that feed the shader's inputs from the format and makes the vertex
// array; every input must be fed, as a shader cannot run with an input nobody supplies.
LayoutResult MakeLayout(uint32_t format, const ShaderInput* inputs, int inputCount, InputLayoutD3D** out)
{
    *out = nullptr;
    if (inputCount > kMaxElements) inputCount = kMaxElements;
    InputElementDesc elements[kMaxElements];
    const ShaderInput* fed[kMaxElements];
    int count = 0;
    if ((format & kFormatIdBit) != 0) {
        if (const VertexFormatInfo* info = FormatInfo(format)) {
            InputElementDesc local[kMaxElements];
            const InputElementDesc* descriptions = info->inputElements;
            const int available = ElementCountOf(*info);
            if (descriptions == nullptr) {
                DescribeElements(*info, local);
                descriptions = local;
            }
            for (int i = 0; i < inputCount; ++i) {
                for (int e = 0; e < available; ++e) {
                    if (descriptions[e].usage == inputs[i].usage && descriptions[e].semanticIndex == inputs[i].semanticIndex) {
                        elements[count] = descriptions[e];
                        fed[count++] = &inputs[i];
                        break;
                    }
                }
            }
        }
    } else {
        const FixedElement* fixed = nullptr;
        int fixedCount = 0;
        switch (format) {
        case 16: fixed = kLayout16; fixedCount = 2; break;
        case 24: fixed = kLayout24; fixedCount = 3; break;
        case 36: fixed = kLayout36; fixedCount = 4; break;
        default: break;
        }
        for (int i = 0; i < inputCount; ++i) {
            for (int e = 0; e < fixedCount; ++e) {
                if (fixed[e].usage == inputs[i].usage) {
                    elements[count] = InputElementDesc{fixed[e].usage, inputs[i].semanticIndex, fixed[e].format, fixed[e].offset};
                    fed[count++] = &inputs[i];
                    break;
                }
            }
        }
    }
    if (count == 0) return LayoutResult::NoElements;
    if (count < inputCount) return LayoutResult::Mismatch;
    InputLayoutD3D layout;
    for (int i = 0; i < count; ++i) {
        if (fed[i]->location < 0 || !AttributeFor(elements[i], *fed[i], &layout.attributes[i])) return LayoutResult::Mismatch;
    }
    layout.count = count;
    glGenVertexArrays(1, &layout.vertexArray);
    glBindVertexArray(layout.vertexArray);
    for (int i = 0; i < count; ++i) glEnableVertexAttribArray(layout.attributes[i].location);
    glBindVertexArray(0);
    *out = new InputLayoutD3D(layout);
    return LayoutResult::Made;
}

void ReleaseLayout(InputLayoutD3D* layout)
{
    if (layout == nullptr) return;
    if (Backend_HasDevice() && layout->vertexArray != 0) glDeleteVertexArrays(1, &layout->vertexArray);
    delete layout;
}

// Binds the layout's vertex array pointed at the buffer; the first vertex to draw comes back.
// Offsets that are whole vertices are drawn as a first vertex, so one set of pointers serves
// every fill of a ring buffer.
GLint BindLayout(InputLayoutD3D* layout, GLuint buffer, int32_t stride, int64_t byteOffset)
{
    int64_t base = 0, first = byteOffset / stride;
    if (byteOffset % stride != 0 || first > 0x7FFFFFFF) {
        base = byteOffset;
        first = 0;
    }
    glBindVertexArray(layout->vertexArray);
    if (layout->buffer != buffer || layout->stride != stride || layout->base != base || layout->epoch != g_bufferEpoch) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        for (int i = 0; i < layout->count; ++i) {
            const InputLayoutD3D::Attribute& a = layout->attributes[i];
            const void* at = reinterpret_cast<const void*>(static_cast<intptr_t>(base + a.offset));
            if (a.integer) glVertexAttribIPointer(a.location, a.size, a.type, stride, at);
            else glVertexAttribPointer(a.location, a.size, a.type, a.normalized, stride, at);
        }
        layout->buffer = buffer;
        layout->stride = stride;
        layout->base = base;
        layout->epoch = g_bufferEpoch;
    }
    return static_cast<GLint>(first);
}

GLenum Topology(int type)
{
    switch (type) {
    case kPrimLineList: return GL_LINES;
    case kPrimLineStrip: return GL_LINE_STRIP;
    case kPrimTriangleList: return GL_TRIANGLES;
    case kPrimTriangleStrip: return GL_TRIANGLE_STRIP;
    default: return GL_POINTS;
    }
}

// ---- the ring ----

void CreateBuffer(VertexBufferD3D* record, uint32_t format, int32_t stride, int vertexCount, uint32_t flags)
{
    record->Release();
    record->format = format;
    record->stride = stride;
    record->flags = flags;
    record->capacity = static_cast<int64_t>(stride < 0 ? 0 : stride) * (vertexCount < 0 ? 0 : vertexCount);
    record->used = 0;
    if (!Backend_HasDevice()) return;
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(record->capacity), nullptr,
                 (flags & kVertexBufferDynamic) != 0 ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    QV_CHECK_GL("GR_D3D_Device->CreateBuffer");
    record->buffer = buffer;
}

VertexBufferD3D* ChooseRingBuffer(int64_t bytes, int32_t stride)
{
    if (g_current != nullptr) {
        const int64_t rounded = (g_current->used + stride - 1) / stride * stride;
        if (rounded + bytes <= g_current->capacity) {
            g_current->used = rounded;
            return g_current;
        }
        // Round the ring from the buffer after the current one; a buffer drawn from in this
        // frame may still be read by the device, so only older ones are discarded and reused.
        VertexBufferD3D* start = g_current->next != nullptr ? g_current->next : g_ring;
        VertexBufferD3D* candidate = start;
        do {
            if (candidate->capacity >= bytes && candidate->lastFrame + 1 <= g_frame) {
                candidate->used = 0;
                return candidate;
            }
            candidate = candidate->next != nullptr ? candidate->next : g_ring;
        } while (candidate != start);
    }
    const int64_t size = bytes > kDynamicBufferSize ? bytes : kDynamicBufferSize;
    auto* created = new VertexBufferD3D;
    CreateBuffer(created, g_batch.format, stride, static_cast<int>(size / stride), kVertexBufferDynamic);
    if (g_ring == nullptr) {
        g_ring = created;
    } else {
        VertexBufferD3D* tail = g_ring;
        while (tail->next != nullptr) tail = tail->next;
        tail->next = created;
    }
    return created;
}

void CloseBatch()
{
    g_batch.type = -1;
    g_batch.count = 0;
    g_batch.mustBreak = true;
}

bool ScriptShaderCurrent()
{
    return g_GraphicsLayerHooks.hasCurrentShader != nullptr && g_GraphicsLayerHooks.hasCurrentShader();
}

void DrawBuffer(int primitiveType, int vertexCount, int64_t byteOffset, uint32_t format, uint32_t buffer, int32_t quads,
                GLuint indices, bool white);

// Whether every vertex of the 24-byte layout in the block has the colour 0xFFFFFFFF (opaque
// white): the texture's colour is then drawn as it is.
bool AllWhite(const uint8_t* block, int32_t count)
{
    uint32_t all = 0xFFFFFFFFu;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t colour;
        std::memcpy(&colour, block + static_cast<size_t>(i) * 24 + 8, sizeof colour);
        all &= colour;
    }
    return all == 0xFFFFFFFFu;
}

void ApplyDirtyStates()
{
    if (g_GraphicsLayerHooks.applyDirtyStates != nullptr) g_GraphicsLayerHooks.applyDirtyStates();
}

// The batch cannot take the request: flush it and open a new one.
[[gnu::noinline]] void* OpenBatch(int primitiveType, TextureD3D* texture, uint32_t format, int count)
{
    if (!Backend_HasDevice() || count <= 0) return nullptr;
    if (count > kMaxBatchVerts) {
        DebugConsole->Output("GR_D3D_AllocVerts: %d vertices are more than a batch takes at once (%d)\n", count, kMaxBatchVerts);
        return nullptr;
    }
    const int32_t old = g_batch.count;
    GR_D3D_Flush();
    g_anyDirty = g_GraphicsLayerHooks.anyDirty != nullptr ? g_GraphicsLayerHooks.anyDirty : &kZeroWord;
    const int32_t stride = StrideOf(format);
    if (stride <= 0) return nullptr;
    // A batch that grew out of its block asks for room for its old size again as well.
    const int32_t extra = (old + count > g_batch.capacity && old + count <= kMaxBatchVerts) ? old : 0;
    const size_t needed = static_cast<size_t>(extra + count) * static_cast<size_t>(stride);
    if (needed > g_batch.blockSize) {
        const size_t size = std::bit_ceil(needed);
        QV_FREE(g_batch.block);
        g_batch.block = static_cast<uint8_t*>(QV_ALLOC(size, false));
        g_batch.blockSize = size;
    }
    g_batch.type = primitiveType;
    g_batch.texture = texture;
    g_batch.format = format;
    g_batch.stride = stride;
    g_batch.mustBreak = primitiveType == kPrimLineStrip || primitiveType == kPrimTriangleStrip || primitiveType == kPrimTriangleFan;
    // The stride may differ from the last batch's, so the capacity is always taken afresh.
    g_batch.capacity = static_cast<int32_t>(g_batch.blockSize / static_cast<size_t>(stride));
    g_batch.count = count;
    return g_batch.block;
}

}  // namespace

// ---- the batch ----

void* GR_D3D_AllocVerts(int primitiveType, TextureD3D* texture, uint32_t format, int count)
{
    Batch& b = g_batch;
    const int32_t old = b.count;
    // A closed batch has type -1 and must break set, so it never takes the request here.
    if (primitiveType == b.type && texture == b.texture && format == b.format && *g_anyDirty == 0 && !b.mustBreak &&
        static_cast<uint32_t>(count) <= static_cast<uint32_t>(b.capacity - old)) {
        b.count = old + count;
        return b.block + static_cast<size_t>(old) * static_cast<size_t>(b.stride);
    }
    return OpenBatch(primitiveType, texture, format, count);
}

void GR_D3D_ReturnVerts(int count)
{
    if (count <= 0) return;
    g_batch.count = count > g_batch.count ? 0 : g_batch.count - count;
}

int GR_D3D_GetMaxBatchVerts() { return kMaxBatchVerts; }
int GR_D3D_GetDynamicBufferSize() { return kDynamicBufferSize; }
int GR_D3D_GetBatchVertexCount() { return g_batch.type == -1 ? 0 : g_batch.count; }
uint64_t GR_D3D_GetBatchFrame() { return g_frame; }
const VertexBufferD3D* GR_D3D_GetCurrentRingBuffer() { return g_current; }

int GR_D3D_GetRingBufferCount()
{
    int n = 0;
    for (VertexBufferD3D* b = g_ring; b != nullptr; b = b->next) ++n;
    return n;
}

void GR_D3D_Flush()
{
    if (g_batch.type == -1 || !Backend_HasDevice()) {
        ApplyDirtyStates();
        return;
    }
    const VMProfilerSection profile(ProfilerEngineSection::GraphicsFlush);
    int drawType = g_batch.type;
    int32_t drawCount = g_batch.count;
    const bool fan = drawType == kPrimTriangleFan;
    if (fan) {
        drawType = kPrimTriangleList;
        drawCount = g_batch.count < 3 ? 0 : (g_batch.count - 2) * 3;
    }
    const int32_t stride = g_batch.stride;
    const int64_t bytes = static_cast<int64_t>(stride) * drawCount;
    if (bytes == 0) {
        // An empty draw (a fan of fewer than three vertices) is still a draw call.
        ++DebugOverlay_DrawCalls;
    } else if (VertexBufferD3D* buffer = ChooseRingBuffer(bytes, stride); buffer->buffer != 0) {
        g_current = buffer;
        // A list of quads for the built-in shaders goes as four vertices a quad (what a script's
        // shader is given stays as written: it may tell the vertices apart).
        const GLuint indices = drawType == kPrimTriangleList && !fan && !ScriptShaderCurrent() && drawCount % 6 == 0
                                   ? QuadIndices_Buffer(drawCount / 6)
                                   : 0;
        glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
        // The first fill of a buffer in a frame discards it; later fills only append.
        const GLbitfield access =
            GL_MAP_WRITE_BIT | (buffer->used > 0 ? GL_MAP_UNSYNCHRONIZED_BIT : GL_MAP_INVALIDATE_BUFFER_BIT);
        buffer->lastFrame = g_frame;
        auto* mapped = static_cast<uint8_t*>(glMapBufferRange(GL_ARRAY_BUFFER, buffer->used, bytes, access));
        // A buffer that cannot be mapped (or whose storage was lost while mapped) skips the batch.
        bool written = false;
        int32_t quads = 0;
        if (mapped != nullptr) {
            if (indices != 0) quads = QuadIndices_Pack(g_batch.block, drawCount, stride, mapped);
            if (quads > 0) {
                // Written as four vertices a quad.
            } else if (fan) {
                const size_t size = static_cast<size_t>(stride);
                uint8_t* out = mapped;
                for (int32_t i = 1; i + 1 < g_batch.count; ++i) {
                    std::memcpy(out, g_batch.block, size);
                    std::memcpy(out + size, g_batch.block + static_cast<size_t>(i) * size, size * 2);
                    out += size * 3;
                }
            } else {
                std::memcpy(mapped, g_batch.block, static_cast<size_t>(bytes));
            }
            written = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
        }
        if (written) {
            GR_D3D_SetTexture(GR_D3D_GetBatchTextureStage(), g_batch.texture);
            const bool white = g_batch.format == 24 && AllWhite(g_batch.block, g_batch.count);
            DrawBuffer(drawType, drawCount, buffer->used, g_batch.format, buffer->buffer, quads, indices, white);
            const int64_t sent = quads > 0 ? static_cast<int64_t>(quads) * 4 * stride : bytes;
            buffer->used += sent;
            g_BackendSubmitCounts.uploadBytes += sent;
            ++DebugOverlay_DrawCalls;
        }
    }
    CloseBatch();
    // States changed while the batch was collected apply to what comes after it.
    ApplyDirtyStates();
}

void GR_D3D_EndBatchFrame()
{
    ++g_frame;
    // The present hands over the rest.
    g_unflushed = 0;
    CloseBatch();
}

void Batcher_ForgetTexture(TextureD3D* texture)
{
    if (g_batch.texture == texture) g_batch.texture = nullptr;
}

// ---- drawing from a buffer ----

namespace {

// Draws go to the device once a batch's worth has been given since the last hand-over, so that
// a renderer that starts only when flushed (a software one) works on the first ones while the
// next are written, rather than on all of them when the frame is presented.
void HandOver(int vertices)
{
    g_unflushed += vertices;
    if (g_unflushed < kHandOverVertices) return;
    glFlush();
    g_unflushed = 0;
}

// One draw from a buffer; with quads > 0 the buffer holds that many quads of four vertices,
// drawn through the shared quad indices.
void DrawBuffer(int primitiveType, int vertexCount, int64_t byteOffset, uint32_t format, uint32_t buffer, int32_t quads,
                GLuint indices, bool white)
{
    if (vertexCount <= 0 || byteOffset < 0 || !Backend_HasDevice()) return;
    const VertexFormatInfo* info = nullptr;
    int32_t stride = static_cast<int32_t>(format);
    if ((format & kFormatIdBit) != 0) {
        info = FormatInfo(format);
        stride = info != nullptr ? info->stride : 1;
    }
    GLuint program = BuiltinProgram(kUntextured);
    InputLayoutD3D* layout = g_builtins.strideLayouts[2];
    bool builtin = true;
    if (ScriptShaderCurrent()) {
        builtin = false;
        if (g_GraphicsLayerHooks.currentShaderRecord != nullptr && g_GraphicsLayerHooks.currentShaderRecord() != nullptr) {
            // The hook binds the script's programs and uniforms.
            program = 0;
            layout = g_GraphicsLayerHooks.bindCurrentShader != nullptr ? g_GraphicsLayerHooks.bindCurrentShader(format) : nullptr;
            // The built-in shaders get fresh matrices, constants and lights when next used.
            GR_D3D_SetStateDirty(0x1 | 0x1000 | 0x2000 | 0x4000);
        }
    } else if ((format & kFormatIdBit) != 0) {
        int pair = -1;
        if (info != nullptr) {
            switch (info->usageMask) {
            case 6: pair = kUntextured; break;
            case 22: pair = kTextured; break;
            case 30: pair = StateBlocks_LightingEnabled() ? kLit : kUnlit; break;
            default: break;
            }
        }
        if (info == nullptr) {
            layout = nullptr;
        } else if (pair >= 0) {
            program = BuiltinProgram(pair);
            layout = GR_D3D_GetInputLayout(format, &g_builtins.caches[pair], kPairInputs[pair].inputs, kPairInputs[pair].count);
        }
    } else {
        switch (format) {
        case 16: program = BuiltinProgram(kUntextured); layout = g_builtins.strideLayouts[0]; break;
        case 24: program = BuiltinProgram(kTextured, white); layout = g_builtins.strideLayouts[1]; break;
        case 36:
            program = BuiltinProgram(StateBlocks_LightingEnabled() ? kLit : kUnlit);
            layout = g_builtins.strideLayouts[2];
            break;
        default: break;
        }
    }
    if (layout == nullptr || (builtin && program == 0)) {
        DebugConsole->Output("Draw failed due to invalid input layout\n");
        return;
    }
    if (stride <= 0) return;
    const GLint first = BindLayout(layout, buffer, stride, byteOffset);
    if (program != 0) glUseProgram(program);
    // Direct3D settles a point or line that lies exactly on a pixel's edge or a diamond's corner
    // (a point at a whole coordinate, a line along a whole row) toward the pixel above and to the
    // left, this rasteriser does not always: points and lines are moved up and left by one
    // sub-pixel step (1/256), far less than any move that could change another pixel's choice.
    const bool thin = primitiveType == kPrimPointList || primitiveType == kPrimLineList || primitiveType == kPrimLineStrip;
    int viewX = 0, viewY = 0, viewW = 0, viewH = 0;
    if (thin) GR_D3D_GetViewport(&viewX, &viewY, &viewW, &viewH);
    StateBlocks_SetThinPrimitiveNudge(thin && viewW > 0 ? -2.0f / (256.0f * static_cast<float>(viewW)) : 0.0f,
                                      thin && viewH > 0 ? 2.0f / (256.0f * static_cast<float>(viewH)) : 0.0f);
    GR_D3D_ApplyStateBlocks(builtin);
    ++g_BackendSubmitCounts.draws;
    if (quads > 0) {
        // The element binding belongs to the layout's vertex array, bound above.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        glDrawElementsBaseVertex(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, nullptr, first);
        g_BackendSubmitCounts.vertices += static_cast<int64_t>(quads) * 4;
        g_BackendSubmitCounts.indices += static_cast<int64_t>(quads) * 6;
        HandOver(quads * 6);
        return;
    }
    glDrawArrays(Topology(primitiveType), first, vertexCount);
    g_BackendSubmitCounts.vertices += vertexCount;
    HandOver(vertexCount);
}

}  // namespace

void GR_D3D_DrawVertices(int primitiveType, int vertexCount, int64_t byteOffset, uint32_t format, uint32_t buffer)
{
    DrawBuffer(primitiveType, vertexCount, byteOffset, format, buffer, 0, 0, false);
}

bool GR_D3D_SubmitVertexBuffer(int primitiveType, int vertexCount, int64_t byteOffset, uint32_t format, TextureD3D* texture,
                               VertexBufferD3D* record)
{
    if (record == nullptr) return false;
    GR_D3D_Flush();
    GR_D3D_SetTexture(GR_D3D_GetBatchTextureStage(), texture);
    // The device never reads past the buffer: the count is cut to the vertices it holds.
    const int32_t stride = StrideOf(format);
    if (stride > 0 && byteOffset >= 0 && byteOffset < record->capacity && record->buffer != 0) {
        const int64_t fits = (record->capacity - byteOffset) / stride;
        const int count = vertexCount > fits ? static_cast<int>(fits) : vertexCount;
        GR_D3D_DrawVertices(primitiveType, count, byteOffset, format, record->buffer);
    }
    ++DebugOverlay_DrawCalls;
    return true;
}

bool GR_D3D_CanDrawFrozen(int primitiveType) { return primitiveType != kPrimTriangleFan; }
bool GR_D3D_IsFrozenBufferCurrent() { return true; }
bool GR_D3D_FormatHasPositionAndColour(uint32_t usageMask) { return (usageMask & 6u) == 6u; }

// ---- vertex buffers ----

bool VertexBufferD3D::Create(uint32_t vertexFormat, int vertexCount, uint32_t createFlags)
{
    CreateBuffer(this, vertexFormat, StrideOf(vertexFormat), vertexCount, createFlags);
    return true;
}

void VertexBufferD3D::UpdateData(const void* data, int64_t length)
{
    if (buffer == 0 || data == nullptr || length <= 0 || !Backend_HasDevice()) return;
    const int64_t bytes = length < capacity ? length : capacity;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
}

void VertexBufferD3D::Release()
{
    if (buffer != 0 && Backend_HasDevice()) {
        glDeleteBuffers(1, &buffer);
        ++g_bufferEpoch;
    }
    buffer = 0;
}

// ---- input layouts ----

const char* GR_D3D_UsageName(int usage) { return usage >= 0 && usage < kUsageCount ? kUsageNames[usage] : kUsageNames[0]; }

void GR_D3D_BuildInputLayout(VertexFormatInfo* format)
{
    if (format == nullptr) return;
    GR_D3D_FreeVertexData(format);
    const int count = ElementCountOf(*format);
    if (count == 0) return;
    auto* descriptions = static_cast<InputElementDesc*>(QV_ALLOC(sizeof(InputElementDesc) * static_cast<size_t>(count), true));
    DescribeElements(*format, descriptions);
    format->inputElements = descriptions;
}

void GR_D3D_FreeVertexData(VertexFormatInfo* format)
{
    if (format == nullptr) return;
    QV_FREE(format->inputElements);
    format->inputElements = nullptr;
}

InputLayoutD3D* GR_D3D_GetInputLayout(uint32_t format, InputLayoutCache* cache, const ShaderInput* inputs, int inputCount)
{
    if (cache == nullptr) return nullptr;
    if (cache->lastHit >= 0 && cache->lastHit < cache->count && cache->entries[cache->lastHit].format == format)
        return cache->entries[cache->lastHit].layout;
    for (int32_t i = 0; i < cache->count; ++i) {
        if (cache->entries[i].format == format) {
            cache->lastHit = i;
            return cache->entries[i].layout;
        }
    }
    InputLayoutD3D* layout = nullptr;
    if (Backend_HasDevice() && inputs != nullptr && inputCount > 0 &&
        MakeLayout(format, inputs, inputCount, &layout) == LayoutResult::Mismatch)
        DebugConsole->Output("Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    // Kept also when null, so that the failure is not tried (and reported) again.
    if (cache->count == cache->capacity) {
        const int32_t capacity = cache->capacity == 0 ? 4 : cache->capacity * 2;
        cache->entries = static_cast<InputLayoutCache::Entry*>(
            QV_REALLOC(cache->entries, sizeof(InputLayoutCache::Entry) * static_cast<size_t>(capacity)));
        cache->capacity = capacity;
    }
    cache->entries[cache->count] = InputLayoutCache::Entry{format, layout};
    cache->lastHit = cache->count++;
    return layout;
}

void GR_D3D_ReleaseInputLayoutCache(InputLayoutCache* cache)
{
    if (cache == nullptr) return;
    for (int32_t i = 0; i < cache->count; ++i) ReleaseLayout(cache->entries[i].layout);
    QV_FREE(cache->entries);
    *cache = InputLayoutCache{};
}

int GR_D3D_GetShaderInputs(GLuint program, ShaderInput* inputs, int maxInputs)
{
    if (program == 0 || inputs == nullptr || !Backend_HasDevice()) return 0;
    GLint active = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &active);
    int written = 0;
    for (GLint i = 0; i < active && written < maxInputs; ++i) {
        char name[96] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        if (std::strncmp(name, "gl_", 3) == 0) continue;
        ShaderInput input;
        input.location = glGetAttribLocation(program, name);
        switch (type) {
        case GL_INT: case GL_INT_VEC2: case GL_INT_VEC3: case GL_INT_VEC4:
        case GL_UNSIGNED_INT: case GL_UNSIGNED_INT_VEC2: case GL_UNSIGNED_INT_VEC3: case GL_UNSIGNED_INT_VEC4:
            input.integer = true;
            break;
        default: break;
        }
        if (std::strncmp(name, "in_", 3) == 0) {
            const char* semantic = name + 3;
            size_t letters = std::strlen(semantic);
            while (letters > 0 && semantic[letters - 1] >= '0' && semantic[letters - 1] <= '9') --letters;
            const char* digits = semantic + letters;
            if (std::strlen(digits) <= 2) {
                for (int usage = 1; usage < kUsageCount; ++usage) {
                    if (std::strlen(kUsageNames[usage]) == letters && strncasecmp(semantic, kUsageNames[usage], letters) == 0) {
                        input.usage = usage;
                        break;
                    }
                }
                // The names game shaders give their attributes (in_Colour, in_TextureCoord1).
                for (const UsageAlias& alias : kUsageAliases)
                    if (std::strlen(alias.name) == letters && strncasecmp(semantic, alias.name, letters) == 0) input.usage = alias.usage;
                if (input.usage != 0)
                    input.semanticIndex = *digits != '\0' ? static_cast<int32_t>(std::strtol(digits, nullptr, 10)) : 0;
            }
        }
        inputs[written++] = input;
    }
    return written;
}

// ---- built-in shaders, layouts and the ring ----

bool GR_D3D_CreateBuiltinShaders()
{
    GR_D3D_ShutdownVertexBuilder();
    if (!Backend_HasDevice()) return false;
    Builtins& b = g_builtins;
    for (int pair = 0; pair < kPairCount; ++pair) b.programs[pair][0] = MakePairProgram(pair, 0);
    // Each built-in layout is made for the shader that draws it.
    const struct {
        uint32_t stride;
        BuiltinPair pair;
    } strides[3] = {{16, kUntextured}, {24, kTextured}, {36, kUnlit}};
    for (int i = 0; i < 3; ++i) {
        const PairInputs& inputs = kPairInputs[strides[i].pair];
        if (MakeLayout(strides[i].stride, inputs.inputs, inputs.count, &b.strideLayouts[i]) != LayoutResult::Made)
            GR_D3D_CheckResult(kResultFail, "GR_D3D_Device->CreateInputLayout", __FILE__, __LINE__);
    }
    QV_CHECK_GL("GR_D3D_Device->CreateInputLayout");
    for (const GLuint* programs : b.programs)
        if (programs[0] == 0) return false;
    for (InputLayoutD3D* layout : b.strideLayouts)
        if (layout == nullptr) return false;
    return true;
}

void GR_D3D_ShutdownVertexBuilder()
{
    for (VertexBufferD3D* b = g_ring; b != nullptr;) {
        VertexBufferD3D* next = b->next;
        b->Release();
        delete b;
        b = next;
    }
    g_ring = nullptr;
    g_current = nullptr;
    Builtins& builtins = g_builtins;
    for (InputLayoutD3D*& layout : builtins.strideLayouts) {
        ReleaseLayout(layout);
        layout = nullptr;
    }
    for (GLuint* programs : builtins.programs) {
        for (int variant = 0; variant < kVariantCount; ++variant) {
            if (Backend_HasDevice() && programs[variant] != 0) glDeleteProgram(programs[variant]);
            programs[variant] = 0;
        }
    }
    for (InputLayoutCache& cache : builtins.caches) GR_D3D_ReleaseInputLayoutCache(&cache);
    // The batch cannot outlive the device it would be drawn on; its block starts afresh.
    CloseBatch();
    QV_FREE(g_batch.block);
    g_batch.block = nullptr;
    g_batch.blockSize = 0;
    g_batch.capacity = 0;
    g_batch.texture = nullptr;
    QuadIndices_Release();
    GR_D3D_OnVertexBuilderShutdown();
}

void GR_D3D_OnVertexBuilderShutdown() {}

bool Batcher_CreateBuiltinShaders() { return GR_D3D_CreateBuiltinShaders(); }
void Batcher_ReleaseDeviceObjects() { GR_D3D_ShutdownVertexBuilder(); }
