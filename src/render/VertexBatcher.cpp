// The vertex batcher: one CPU-side batch of vertices of one primitive type, texture and
// layout, flushed into a ring of dynamic vertex buffers reused across frames, and drawn with
// the built-in shaders (or the script's current shader).
#include <cstring>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "render/BackendInternal.h"
#include "render/GraphicsHooks.h"
#include "render/StateBlocks.h"

using namespace qvgl;

namespace {

constexpr int kMaxBatchVerts = 16384;
constexpr int kDynamicBufferSize = 589824;

// Fixed attribute locations of the built-in shaders, one per semantic.
constexpr GLuint kLocPosition = 0, kLocColour = 1, kLocTexcoord = 2, kLocNormal = 3;

struct VertexBufferD3D {
    VertexBufferD3D* next = nullptr;
    uint32_t flags = 0;  // 2 dynamic
    GLuint buffer = 0;
    uint32_t format = 0;
    int32_t stride = 0;
    int64_t used = 0;
    int64_t capacity = 0;
    uint64_t lastFrame = 0;
};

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

VertexBufferD3D* g_ring = nullptr;
VertexBufferD3D* g_current = nullptr;
uint64_t g_frame = 1;

enum BuiltinPair { kUntextured, kTextured, kUnlit, kLit, kPairCount };
GLuint g_programs[kPairCount] = {};
GLuint g_layouts[3] = {};  // vertex arrays of the 16, 24 and 36 byte layouts

constexpr uint64_t kZeroWord = 0;

const char* const kMatricesBlock = R"(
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
)";

// The 16 and 24-byte layouts: position and colour, with a texture coordinate when textured.
const char* const kVertexFlat = R"(
in vec3 in_POSITION0;
in vec4 in_COLOR0;
#ifdef TEXTURED
in vec2 in_TEXCOORD0;
#endif
out vec4 v_colour;
out vec2 v_texcoord;
out float v_fog;
void main() {
    vec4 p = vec4(in_POSITION0, 1.0);
    gl_Position = worldviewprojmat * p;
    v_colour = in_COLOR0;
#ifdef TEXTURED
    v_texcoord = in_TEXCOORD0;
#else
    v_texcoord = vec2(0.0);
#endif
    v_fog = fogenable != 0 ? ((worldviewmat * p).z - fogstart) * rcpfogrange : 0.0;
}
)";

const char* const kVertexLit = R"(
layout(std140) uniform LightingConstantBuffer {
    vec4 ambientcol;
    vec4 m_dirlights[16];
    vec4 m_pointlights[16];
};
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
out vec4 v_colour;
out vec2 v_texcoord;
out float v_fog;
void main() {
    vec4 p = vec4(in_POSITION0, 1.0);
    gl_Position = worldviewprojmat * p;
    vec4 colour = in_COLOR0;
#ifdef LIT
    if (lightingenable != 0) {
        vec3 n = normalize(mat3(worldmat) * in_NORMAL0);
        vec3 world = (worldmat * p).xyz;
        vec4 sum = vec4(0.0);
        for (int i = 0; i < 8; ++i) {
            sum += max(0.0, dot(-n, m_dirlights[i * 2].xyz)) * m_dirlights[i * 2 + 1];
            vec3 d = world - m_pointlights[i * 2].xyz;
            float len = length(d);
            if (len < m_pointlights[i * 2].w)
                sum += max(0.0, dot(-n, d / len)) * m_pointlights[i * 2 + 1];
        }
        colour.rgb = min(vec3(1.0), sum.rgb * colour.rgb + ambientcol.rgb);
    }
#endif
    v_colour = colour;
    v_texcoord = in_TEXCOORD0;
    v_fog = fogenable != 0 ? ((worldviewmat * p).z - fogstart) * rcpfogrange : 0.0;
}
)";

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
in vec4 v_colour;
in vec2 v_texcoord;
in float v_fog;
out vec4 o_colour;
void main() {
#ifdef TEXTURED
    vec4 c = texture(simpleTexture, v_texcoord) * v_colour;
#else
    vec4 c = v_colour;
#endif
    if (alphatestenable != 0 && alpharef >= c.a) discard;
    if (ps_fogenable != 0) c.rgb = c.rgb + clamp(v_fog, 0.0, 1.0) * (vec3(fogcolr, fogcolg, fogcolb) - c.rgb);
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
        return 0;
    }
    return shader;
}

GLuint BuildProgram(const char* vertexDefines, const char* vertexBody, const char* pixelDefines)
{
    const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexDefines, kMatricesBlock, vertexBody);
    const GLuint ps = CompileStage(GL_FRAGMENT_SHADER, pixelDefines, "", kPixel);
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

int StrideOf(uint32_t format)
{
    if ((format & 0x1000000u) == 0) return static_cast<int>(format);
    const VertexFormatInfo* info =
        g_GraphicsLayerHooks.vertexFormat != nullptr ? g_GraphicsLayerHooks.vertexFormat(format) : nullptr;
    if (info == nullptr) {
        DebugConsole->Output("Invalid vertex format: 0x%x\n", format);
        return 1;
    }
    return info->stride;
}

void SetAttributes(int layout, int64_t offset)
{
    const auto at = [offset](int64_t field) { return reinterpret_cast<const void*>(static_cast<intptr_t>(offset + field)); };
    switch (layout) {
    case 0:
        glVertexAttribPointer(kLocPosition, 3, GL_FLOAT, GL_FALSE, 16, at(0));
        glVertexAttribPointer(kLocColour, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, at(12));
        break;
    case 1:
        glVertexAttribPointer(kLocTexcoord, 2, GL_FLOAT, GL_FALSE, 24, at(0));
        glVertexAttribPointer(kLocColour, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, at(8));
        glVertexAttribPointer(kLocPosition, 3, GL_FLOAT, GL_FALSE, 24, at(12));
        break;
    default:
        glVertexAttribPointer(kLocPosition, 3, GL_FLOAT, GL_FALSE, 36, at(0));
        glVertexAttribPointer(kLocNormal, 3, GL_FLOAT, GL_FALSE, 36, at(12));
        glVertexAttribPointer(kLocColour, 4, GL_UNSIGNED_BYTE, GL_TRUE, 36, at(24));
        glVertexAttribPointer(kLocTexcoord, 2, GL_FLOAT, GL_FALSE, 36, at(28));
        break;
    }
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

// One draw from a vertex buffer with the built-in shaders chosen by the layout.
void DrawVertices(int type, int count, int64_t byteOffset, uint32_t format, GLuint buffer)
{
    if (count <= 0) return;
    int pair = kUntextured, layout = 2;
    bool builtin = true;
    if (g_GraphicsLayerHooks.hasCurrentShader != nullptr && g_GraphicsLayerHooks.hasCurrentShader()) {
        // not built yet: script shaders; the built-in shaders draw in their place.
        builtin = false;
    }
    switch (format) {
    case 16: pair = kUntextured; layout = 0; break;
    case 24: pair = kTextured; layout = 1; break;
    case 36: pair = StateBlocks_LightingEnabled() ? kLit : kUnlit; layout = 2; break;
    default: break;  // script vertex formats are not built yet: the defaults stand
    }
    const GLuint program = g_programs[pair];
    if (program == 0 || g_layouts[layout] == 0) {
        DebugConsole->Output("Draw failed due to invalid input layout\n");
        return;
    }
    glBindVertexArray(g_layouts[layout]);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    SetAttributes(layout, byteOffset);
    glUseProgram(program);
    GR_D3D_ApplyStateBlocks(builtin);
    glDrawArrays(Topology(type), 0, count);
}

VertexBufferD3D* CreateRingBuffer(int64_t bytes)
{
    auto* record = new VertexBufferD3D;
    record->flags = 2;
    record->format = g_batch.format;
    record->stride = g_batch.stride;
    record->capacity = bytes;
    glGenBuffers(1, &record->buffer);
    glBindBuffer(GL_ARRAY_BUFFER, record->buffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    QV_CHECK_GL("GR_D3D_Device->CreateBuffer");
    if (g_ring == nullptr) {
        g_ring = record;
    } else {
        VertexBufferD3D* tail = g_ring;
        while (tail->next != nullptr) tail = tail->next;
        tail->next = record;
    }
    return record;
}

VertexBufferD3D* ChooseRingBuffer(int64_t bytes, int32_t stride)
{
    if (g_current != nullptr) {
        const int64_t rounded = (g_current->used + stride - 1) / stride * stride;
        if (rounded + bytes <= g_current->capacity) {
            g_current->used = rounded;
            return g_current;
        }
        // Round the ring from the buffer after the current one, not reusing one drawn from in
        // this frame.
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
    VertexBufferD3D* created = CreateRingBuffer(bytes > kDynamicBufferSize ? bytes : kDynamicBufferSize);
    created->used = 0;
    return created;
}

void CloseBatch()
{
    g_batch.type = -1;
    g_batch.count = 0;
    g_batch.mustBreak = true;
}

void ApplyDirtyStates()
{
    if (g_GraphicsLayerHooks.applyDirtyStates != nullptr) g_GraphicsLayerHooks.applyDirtyStates();
}

}  // namespace

void* GR_D3D_AllocVerts(int primitiveType, TextureD3D* texture, uint32_t format, int count)
{
    if (!Backend_HasDevice() || count <= 0) return nullptr;
    const uint64_t anyDirty = *(g_GraphicsLayerHooks.anyDirty != nullptr ? g_GraphicsLayerHooks.anyDirty : &kZeroWord);
    const int32_t old = g_batch.count;
    if (g_batch.type == primitiveType && g_batch.texture == texture && g_batch.format == format && anyDirty == 0 &&
        !g_batch.mustBreak && old + count <= g_batch.capacity) {
        uint8_t* at = g_batch.block + static_cast<size_t>(old) * g_batch.stride;
        g_batch.count = old + count;
        return at;
    }
    GR_D3D_Flush();
    g_batch.type = primitiveType;
    g_batch.texture = texture;
    g_batch.format = format;
    g_batch.stride = StrideOf(format);
    g_batch.mustBreak = primitiveType == kPrimLineStrip || primitiveType == kPrimTriangleStrip || primitiveType == kPrimTriangleFan;
    const int32_t extra = (old + count > g_batch.capacity && old + count <= kMaxBatchVerts) ? old : 0;
    const size_t needed = static_cast<size_t>(extra + count) * static_cast<size_t>(g_batch.stride);
    if (needed > g_batch.blockSize) {
        size_t size = 1;
        while (size < needed) size <<= 1;
        QV_FREE(g_batch.block);
        g_batch.block = static_cast<uint8_t*>(QV_ALLOC(size, false));
        g_batch.blockSize = size;
    }
    g_batch.capacity = static_cast<int32_t>(g_batch.blockSize / static_cast<size_t>(g_batch.stride));
    g_batch.count = count;
    return g_batch.block;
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
    int drawType = g_batch.type;
    int32_t drawCount = g_batch.count;
    const bool fan = drawType == kPrimTriangleFan;
    if (fan) {
        drawType = kPrimTriangleList;
        drawCount = g_batch.count < 3 ? 0 : (g_batch.count - 2) * 3;
    }
    const int32_t stride = g_batch.stride;
    const int64_t bytes = static_cast<int64_t>(stride) * drawCount;
    if (drawCount > 0 && stride > 0) {
        VertexBufferD3D* buffer = ChooseRingBuffer(bytes, stride);
        g_current = buffer;
        glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
        const GLbitfield access =
            GL_MAP_WRITE_BIT | (buffer->used > 0 ? GL_MAP_UNSYNCHRONIZED_BIT : GL_MAP_INVALIDATE_BUFFER_BIT);
        buffer->lastFrame = g_frame;
        auto* mapped = static_cast<uint8_t*>(glMapBufferRange(GL_ARRAY_BUFFER, buffer->used, bytes, access));
        if (mapped != nullptr) {
            if (fan) {
                uint8_t* out = mapped;
                for (int32_t i = 1; i + 1 < g_batch.count; ++i) {
                    std::memcpy(out, g_batch.block, stride);
                    std::memcpy(out + stride, g_batch.block + static_cast<size_t>(i) * stride, static_cast<size_t>(stride) * 2);
                    out += static_cast<size_t>(stride) * 3;
                }
            } else {
                std::memcpy(mapped, g_batch.block, static_cast<size_t>(bytes));
            }
            glUnmapBuffer(GL_ARRAY_BUFFER);
            GR_D3D_SetTexture(GR_D3D_GetBatchTextureStage(), g_batch.texture);
            DrawVertices(drawType, drawCount, buffer->used, g_batch.format, buffer->buffer);
        }
        buffer->used += bytes;
        ++DebugOverlay_DrawCalls;
    }
    CloseBatch();
    ApplyDirtyStates();
}

void GR_D3D_EndBatchFrame()
{
    ++g_frame;
    CloseBatch();
}

void Batcher_ForgetTexture(TextureD3D* texture)
{
    if (g_batch.texture == texture) {
        g_batch.texture = nullptr;
        CloseBatch();
    }
}

bool Batcher_CreateBuiltinShaders()
{
    Batcher_ReleaseDeviceObjects();
    g_programs[kUntextured] = BuildProgram("", kVertexFlat, "");
    g_programs[kTextured] = BuildProgram("#define TEXTURED\n", kVertexFlat, "#define TEXTURED\n");
    g_programs[kUnlit] = BuildProgram("", kVertexLit, "#define TEXTURED\n");
    g_programs[kLit] = BuildProgram("#define LIT\n", kVertexLit, "#define TEXTURED\n");
    glGenVertexArrays(3, g_layouts);
    const GLuint locations[3][4] = {{kLocPosition, kLocColour, 99, 99},
                                    {kLocPosition, kLocColour, kLocTexcoord, 99},
                                    {kLocPosition, kLocColour, kLocTexcoord, kLocNormal}};
    for (int layout = 0; layout < 3; ++layout) {
        glBindVertexArray(g_layouts[layout]);
        for (GLuint location : locations[layout])
            if (location != 99) glEnableVertexAttribArray(location);
        // Attributes a layout lacks read the defaults: white and no texture coordinate.
        glVertexAttrib4f(kLocColour, 1, 1, 1, 1);
    }
    glBindVertexArray(0);
    QV_CHECK_GL("GR_D3D_Device->CreateInputLayout");
    for (GLuint program : g_programs)
        if (program == 0) return false;
    return true;
}

void Batcher_ReleaseDeviceObjects()
{
    const bool device = Backend_HasDevice();
    for (VertexBufferD3D* b = g_ring; b != nullptr;) {
        VertexBufferD3D* next = b->next;
        if (device && b->buffer != 0) glDeleteBuffers(1, &b->buffer);
        delete b;
        b = next;
    }
    g_ring = nullptr;
    g_current = nullptr;
    for (GLuint& program : g_programs) {
        if (device && program != 0) glDeleteProgram(program);
        program = 0;
    }
    if (device && g_layouts[0] != 0) glDeleteVertexArrays(3, g_layouts);
    for (GLuint& layout : g_layouts) layout = 0;
    CloseBatch();
}
