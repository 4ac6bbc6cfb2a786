// Compiled game shaders and their uniforms. A game shader's texts are GLSL 1.20 (or GLSL ES)
// written for older contexts; they are translated just enough for the 3.3 core compiler, and
// the linked program is read back for the uniforms, samplers and vertex inputs that a shader
// blob's reflection would have listed. Uniform values live in memory per stage and are sent
// to the program when they changed, before a draw.
#include <cstdio>
#include <cstring>

#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "render/BackendInternal.h"
#include "render/GraphicsHooks.h"
#include "render/ShaderD3D.h"
#include "render/ShaderRecord.h"
#include "vm/RuntimeError.h"

using namespace qvgl;

namespace {

// Turns a game shader's texts into a linked GL program and keeps its uniform values between draws.
// GR_D3D_SetupShader picks a pair of texts and has GR_D3D_CreateShaderRecord translate, compile,
// link and reflect them into a record, whose place in the shared table becomes the shader's
// back-end index. Look-ups go through that index, so it has to be set before they can find
// anything. Uniform setters write into the memory of the current record and mark its stage
// changed; GR_D3D_BindShaderForDraw then binds the program and sends the changed stages. Releasing
// device objects keeps the texts and the value memory, from which re-creation builds the programs
// again.
struct RecordTable {
    ShaderD3D** records = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
// Owns its records. They are only appended, and the table is emptied as a whole, so an index
// handed out stays valid until GR_D3D_FreeShaderRecords.
RecordTable g_table;

constexpr int32_t kMaxInputs = 32;
// The Direct3D shader blob header: 13 words, the bytecode's size at word 6 and offset at 12.
constexpr int64_t kBlobHeaderSize = 52;

// Takes exactly length bytes and adds the terminator itself, so the source need not be terminated;
// LoneText relies on this. The caller owns the copy.
char* CopyText(const char* text, size_t length)
{
    auto* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* CopyText(const char* text) { return CopyText(text, std::strlen(text)); }

// ---- translation ----

bool IdentifierChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// One identifier and what replaces it. The translator compares whole identifiers by length and
// content, so the entry texture2D leaves texture2DLod to its own entry.
struct Rename {
    const char* from;
    const char* to;
};
// In a vertex text a varying leaves the stage, so it becomes out; the pixel table turns the same
// word into in.
const Rename kVertexRenames[] = {{"attribute", "in"},          {"varying", "out"},
                                 {"texture2D", "texture"},     {"texture2DLod", "textureLod"},
                                 {"texture2DProj", "textureProj"}, {"textureCube", "texture"},
                                 {"textureCubeLod", "textureLod"}};
// gl_FragColor becomes element 0 of the array that gl_FragData also maps to, so both ways of
// writing a colour end in the one output the translator declares.
const Rename kPixelRenames[] = {{"varying", "in"},
                                {"texture2D", "texture"},
                                {"texture2DLod", "textureLod"},
                                {"texture2DLodEXT", "textureLod"},
                                {"texture2DProj", "textureProj"},
                                {"textureCube", "texture"},
                                {"textureCubeLod", "textureLod"},
                                {"gl_FragColor", "qv_FragData[0]"},
                                {"gl_FragData", "qv_FragData"}};

// A growable text.
struct Text {
    // Null until the first Append. The translator hands this block to its caller, so the struct
    // does not free it.
    char* data = nullptr;
    // length leaves out the terminator, capacity counts it.
    size_t length = 0, capacity = 0;
    void Append(const char* s, size_t n)
    {
        // The extra 1 keeps room for the terminator. With 250 characters held and 300 to add, 551
        // bytes are needed: a capacity of 256 doubles to 512, then to 1024.
        if (length + n + 1 > capacity) {
            size_t grown = capacity == 0 ? 256 : capacity * 2;
            while (grown < length + n + 1) grown *= 2;
            data = static_cast<char*>(QV_REALLOC(data, grown));
            capacity = grown;
        }
        std::memcpy(data + length, s, n);
        length += n;
        data[length] = '\0';
    }
    void Append(const char* s) { Append(s, std::strlen(s)); }
};

// True when the line starting at p is the preprocessor directive (after blanks).
bool IsDirective(const char* p, const char* directive)
{
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '#') return false;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    const size_t n = std::strlen(directive);
    // The character after the word must end it, so "#  version 120" matches version while
    // "#versions" does not. Reading p[n] is in bounds because the n characters before it have just
    // matched.
    return std::strncmp(p, directive, n) == 0 && !IdentifierChar(p[n]);
}

// True when the identifier occurs as a whole word in the text.
bool ContainsIdentifier(const char* text, const char* identifier, size_t length)
{
    if (text == nullptr || length == 0) return false;
    // Each search restarts one character further on, so a hit inside a longer word does not end
    // it: in "uTimer uTime" the first uTime is rejected for the r behind it and the second is
    // accepted.
    for (const char* p = std::strstr(text, identifier); p != nullptr; p = std::strstr(p + 1, identifier)) {
        if (std::strncmp(p, identifier, length) != 0) continue;
        // Testing p > text first keeps p[-1] from reading before the start of the text.
        const bool before = p > text && IdentifierChar(p[-1]);
        if (!before && !IdentifierChar(p[length])) return true;
    }
    return false;
}

}  // namespace

// Copies the text in one pass, token by token, swapping whole identifiers by the stage's table.
// Comments are not recognised, so words inside them are swapped too. The result belongs to the
// caller.
char* Shaders_TranslateSource(const char* text, bool pixel)
{
    const Rename* renames = pixel ? kPixelRenames : kVertexRenames;
    const size_t renameCount = pixel ? sizeof kPixelRenames / sizeof kPixelRenames[0] : sizeof kVertexRenames / sizeof kVertexRenames[0];
    Text out;
    // GLSL wants #version ahead of everything but blanks and comments, so this goes in before any
    // of the game's text.
    out.Append("#version 330 core\n");
    // The pixel output goes after the last #extension line, which must precede declarations.
    const char* declarationAfter = nullptr;
    if (pixel) {
        // Walks line by line and keeps the last match, because the output declaration has to
        // follow every #extension line and not just the first.
        for (const char* line = text; line != nullptr && *line != '\0';) {
            if (IsDirective(line, "extension")) declarationAfter = line;
            const char* end = std::strchr(line, '\n');
            line = end != nullptr ? end + 1 : nullptr;
        }
        // Without an #extension line the declaration can stand directly under the version line.
        if (declarationAfter == nullptr) out.Append("out vec4 qv_FragData[4];\n");
    }
    // True at the start of the text and after each newline, which is where a directive may begin.
    // IsDirective skips leading blanks itself, so the test on a line's first character is enough.
    bool lineStart = true;
    for (const char* p = text; *p != '\0';) {
        if (lineStart && IsDirective(p, "version")) {
            // The game's own version line gives way to ours; the line stays so numbers match.
            while (*p != '\0' && *p != '\n') ++p;
            // The scan stopped on the newline, which the next round copies; only the directive's
            // own characters are dropped.
            continue;
        }
        // Comparing pointers works because both passes walk the same text and both look at the
        // start of a line. The line is copied as it stands, without renames.
        if (lineStart && p == declarationAfter) {
            const char* end = std::strchr(p, '\n');
            const size_t n = end != nullptr ? static_cast<size_t>(end - p + 1) : std::strlen(p);
            out.Append(p, n);
            // An #extension line that ends the text has no newline of its own; without this one
            // the declaration would run on in the directive.
            if (end == nullptr) out.Append("\n");
            out.Append("out vec4 qv_FragData[4];\n");
            // lineStart stays true, since p now stands at the start of the next line, which may be
            // a directive as well.
            p += n;
            continue;
        }
        if (IdentifierChar(*p) && !(*p >= '0' && *p <= '9')) {
            const char* start = p;
            while (IdentifierChar(*p)) ++p;
            const size_t n = static_cast<size_t>(p - start);
            const char* replacement = nullptr;
            // The names in each table differ from one another, so at most one entry can match and
            // the loop needs no early exit.
            for (size_t i = 0; i < renameCount; ++i)
                if (std::strlen(renames[i].from) == n && std::strncmp(renames[i].from, start, n) == 0) replacement = renames[i].to;
            if (replacement != nullptr) {
                out.Append(replacement);
            } else {
                out.Append(start, n);
            }
            lineStart = false;
            continue;
        }
        if (IdentifierChar(*p)) {
            // A number: its digits and letters stay together.
            const char* start = p;
            while (IdentifierChar(*p) || *p == '.') ++p;
            // Taking the whole number at once keeps the letters in 1e5 or 2.0f from being read as
            // the start of an identifier.
            out.Append(start, static_cast<size_t>(p - start));
            lineStart = false;
            continue;
        }
        // Blanks, operators and newlines pass through one character at a time; a newline alone
        // sets lineStart again.
        lineStart = *p == '\n';
        out.Append(p, 1);
        ++p;
    }
    if (out.data == nullptr) out.Append("");
    return out.data;
}

namespace {

// ---- compiling ----

char* InfoLog(GLuint object, bool program)
{
    GLint length = 0;
    if (program) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    // An empty log still comes back as an allocated text, so callers free the result the same way
    // in both cases.
    if (length <= 0) return CopyText("");
    auto* log = static_cast<char*>(QV_ALLOC(static_cast<size_t>(length) + 1, true));
    if (program) {
        glGetProgramInfoLog(object, length, nullptr, log);
    } else {
        glGetShaderInfoLog(object, length, nullptr, log);
    }
    return log;
}

// Gives 0 on failure. The log is written only when the compiler refuses the text; if no shader
// object can be made, *log keeps the value the caller gave it.
GLuint Compile(GLenum stage, const char* text, char** log)
{
    const GLuint shader = glCreateShader(stage);
    if (shader == 0) return 0;
    // The null length array makes GL read up to the terminator, so the text must have one.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        if (log != nullptr) *log = InfoLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// ---- reflection ----

struct UniformType {
    GLenum type;
    int32_t classCode, columns, rows, elementType;
};
// Booleans are kept and sent as integers, which GL accepts for them. A type without a row here,
// such as an unsigned integer or a non-square matrix, gets no uniform entry in Reflect.
const UniformType kUniformTypes[] = {
    {GL_FLOAT, kUniformScalar, 1, 1, kUniformFloats},
    {GL_FLOAT_VEC2, kUniformVector, 2, 1, kUniformFloats},
    {GL_FLOAT_VEC3, kUniformVector, 3, 1, kUniformFloats},
    {GL_FLOAT_VEC4, kUniformVector, 4, 1, kUniformFloats},
    {GL_INT, kUniformScalar, 1, 1, kUniformInts},
    {GL_INT_VEC2, kUniformVector, 2, 1, kUniformInts},
    {GL_INT_VEC3, kUniformVector, 3, 1, kUniformInts},
    {GL_INT_VEC4, kUniformVector, 4, 1, kUniformInts},
    {GL_BOOL, kUniformScalar, 1, 1, kUniformInts},
    {GL_BOOL_VEC2, kUniformVector, 2, 1, kUniformInts},
    {GL_BOOL_VEC3, kUniformVector, 3, 1, kUniformInts},
    {GL_BOOL_VEC4, kUniformVector, 4, 1, kUniformInts},
    {GL_FLOAT_MAT2, kUniformMatrixColumns, 2, 2, kUniformFloats},
    {GL_FLOAT_MAT3, kUniformMatrixColumns, 3, 3, kUniformFloats},
    {GL_FLOAT_MAT4, kUniformMatrixColumns, 4, 4, kUniformFloats},
};

// Uniforms of these types get a texture stage instead of value memory. Another sampler type has no
// row in kUniformTypes either, so Reflect passes over it.
bool IsSamplerType(GLenum type)
{
    switch (type) {
    case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_1D_SHADOW: case GL_SAMPLER_2D_ARRAY:
        return true;
    default: return false;
    }
}

// The size in memory of a uniform: registers of 16 bytes, the last element of an array of
// scalars or short vectors only as long as its values.
int32_t UniformSize(const ShaderUniform& u)
{
    const int32_t count = u.elements > 0 ? u.elements : 1;
    // Each matrix column fills a register, the last one too: a mat3 takes 3 * 16 = 48 bytes, an
    // array of two mat4 takes 128.
    if (u.classCode == kUniformMatrixColumns) return u.columns * 16 * count;
    // float[3] takes 2 * 16 + 4 = 36 bytes, a lone vec3 takes 12.
    return (count - 1) * 16 + u.columns * 4;
}

// The name's base identifier: up to the first '[' or '.'.
size_t BaseLength(const char* name)
{
    // "lights[2].pos" gives 6, the length of "lights", which is the word the shader text declares.
    size_t n = 0;
    while (name[n] != '\0' && name[n] != '[' && name[n] != '.') ++n;
    return n;
}

// Which stage's texts mention the name: the vertex stage when the vertex text does.
int32_t StageOf(const ShaderD3D& r, const char* name)
{
    char base[128];
    size_t n = BaseLength(name);
    if (n >= sizeof base) n = sizeof base - 1;
    std::memcpy(base, name, n);
    base[n] = '\0';
    // A name found in both texts counts as a vertex uniform. The linked program has one location
    // for it, so keeping and sending its value once serves both stages.
    return ContainsIdentifier(r.vertexText, base, n) ? 0 : 1;
}

// Frees what reflection made, but not the constant buffers, so the values outlive it. Zeroing
// pointers and counts allows repeated calls and makes uniform writes fail until the next Reflect.
void FreeArrays(ShaderD3D* r)
{
    for (int32_t i = 0; i < r->samplerCount; ++i) QV_FREE(r->samplers[i].name);
    for (int32_t i = 0; i < r->uniformCount; ++i) QV_FREE(r->uniforms[i].name);
    QV_FREE(r->samplers);
    QV_FREE(r->uniforms);
    QV_FREE(r->inputs);
    r->samplers = nullptr;
    r->uniforms = nullptr;
    r->inputs = nullptr;
    r->samplerCount = r->uniformCount = r->inputCount = 0;
}

// Builds the sampler, uniform and input arrays of the linked program, in the same order each
// time (vertex uniforms first, then pixel ones), and the two stages' memory: blocks already
// there keep their values when the sizes agree. Sampler units are set here, after the link:
// qv_BaseTexture reads stage 0, the others the stages after it in the program's order.
void Reflect(ShaderD3D* r)
{
    // A rebuilt record may still hold the arrays of its former program.
    FreeArrays(r);
    GLint active = 0;
    glGetProgramiv(r->program, GL_ACTIVE_UNIFORMS, &active);
    if (active < 0) active = 0;
    // The active count includes samplers and built-ins, so it is an upper bound for either array.
    ShaderUniform* found = active > 0 ? static_cast<ShaderUniform*>(QV_ALLOC(sizeof(ShaderUniform) * static_cast<size_t>(active), true)) : nullptr;
    // The 256 places here and the 64 of samplerLocations are the limits that the checks in the
    // loop below keep.
    int32_t foundStages[256] = {};
    int32_t uniformCount = 0;
    r->samplers = active > 0 ? static_cast<ShaderSampler*>(QV_ALLOC(sizeof(ShaderSampler) * static_cast<size_t>(active), true)) : nullptr;
    GLint samplerLocations[64];
    bool hasBase = false;
    for (GLint i = 0; i < active; ++i) {
        char name[256] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(r->program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        // Built-in uniforms have no location a program can write to.
        if (std::strncmp(name, "gl_", 3) == 0) continue;
        GLuint index = static_cast<GLuint>(i);
        GLint block = -1;
        glGetActiveUniformsiv(r->program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
        // Members of a uniform block have no location of their own and cannot be set by glUniform
        // calls.
        if (block != -1) continue;
        const GLint location = glGetUniformLocation(r->program, name);
        bool array = false;
        // GL reports an array as its first element. "bones[0]" is stored as "bones", the name
        // look-ups ask for; "lights[0].pos" keeps its index because the suffix is not at the end.
        if (length >= 3 && std::strcmp(name + length - 3, "[0]") == 0) {
            name[length - 3] = '\0';
            array = true;
        }
        if (IsSamplerType(type)) {
            if (r->samplerCount < 64) {
                ShaderSampler& s = r->samplers[r->samplerCount];
                s.name = CopyText(name);
                s.stage = StageOf(*r, name);
                if (std::strcmp(name, "qv_BaseTexture") == 0) hasBase = true;
                samplerLocations[r->samplerCount++] = location;
            }
            continue;
        }
        const UniformType* t = nullptr;
        for (const UniformType& candidate : kUniformTypes)
            if (candidate.type == type) t = &candidate;
        if (t == nullptr || location < 0 || uniformCount >= 256) continue;  // a kind not sent, or too many
        ShaderUniform& u = found[uniformCount];
        u.name = CopyText(name);
        u.classCode = t->classCode;
        u.columns = t->columns;
        u.rows = t->rows;
        u.elementType = t->elementType;
        // 0 marks a plain uniform, while an array of one element gets 1.
        u.elements = array ? size : 0;
        u.location = location;
        u.size = UniformSize(u);
        foundStages[uniformCount] = StageOf(*r, name);
        ++uniformCount;
    }
    // Units: the base texture first.
    int32_t next = hasBase ? 1 : 0;
    // glUniform1i writes to the bound program, so it has to be bound before the units are set.
    // Build unbinds it afterwards.
    glUseProgram(r->program);
    for (int32_t i = 0; i < r->samplerCount; ++i) {
        ShaderSampler& s = r->samplers[i];
        // If the program lists a, qv_BaseTexture and b in that order, they get units 1, 0 and 2:
        // next starts at 1 when the base texture is present.
        s.bindPoint = std::strcmp(s.name, "qv_BaseTexture") == 0 ? 0 : next++;
        if (samplerLocations[i] >= 0) glUniform1i(samplerLocations[i], s.bindPoint);
    }

    // Vertex uniforms first, each stage's laid out register by register.
    r->uniforms = uniformCount > 0 ? static_cast<ShaderUniform*>(QV_ALLOC(sizeof(ShaderUniform) * static_cast<size_t>(uniformCount), true)) : nullptr;
    int32_t sizes[2] = {0, 0};
    for (int32_t stage = 0; stage < 2; ++stage) {
        for (int32_t i = 0; i < uniformCount; ++i) {
            if (foundStages[i] != stage) continue;
            ShaderUniform u = found[i];
            u.buffer = stage;
            u.offset = sizes[stage];
            // Rounds each size up to whole registers so that the next uniform starts on one. A
            // float, a vec3 and a mat4 land at 0, 16 and 32, and the stage takes 96 bytes.
            sizes[stage] += (u.size + 15) / 16 * 16;
            r->uniforms[r->uniformCount++] = u;
        }
    }
    // Only the array goes: the name pointers were copied into the record's uniforms, which own
    // them now.
    QV_FREE(found);
    // Made once per record and kept through device resets, because these blocks carry the values.
    if (r->buffers == nullptr) {
        r->buffers = static_cast<ShaderConstantBuffer*>(QV_ALLOC(sizeof(ShaderConstantBuffer) * 2, true));
        r->bufferCount = 2;
    }
    for (int32_t stage = 0; stage < 2; ++stage) {
        ShaderConstantBuffer& b = r->buffers[stage];
        b.slot = 0;
        b.stage = stage;
        // An equal size means the rebuilt program has the same room, so the old values stay.
        // Otherwise the block is replaced by a zero-filled one, or by none when the stage has no
        // uniforms.
        if (b.memory == nullptr || b.size != sizes[stage]) {
            QV_FREE(b.memory);
            b.memory = sizes[stage] > 0 ? static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(sizes[stage]), true)) : nullptr;
            b.size = sizes[stage];
        }
        // A newly linked program holds none of the values kept in memory, so both stages must be
        // sent before its first draw.
        b.dirty = 1;
    }
    for (int32_t i = 0; i < r->uniformCount; ++i) {
        ShaderUniform& u = r->uniforms[i];
        // Set last, because the blocks above may just have been replaced and older pointers would
        // lead into freed memory.
        u.data = r->buffers[u.buffer].memory + u.offset;
    }
    r->inputs = static_cast<ShaderInput*>(QV_ALLOC(sizeof(ShaderInput) * kMaxInputs, true));
    r->inputCount = GR_D3D_GetShaderInputs(r->program, r->inputs, kMaxInputs);
}

void ReleaseDeviceObjects(ShaderD3D* r)
{
    // GL names can be deleted only while the context exists. Without it they are just forgotten
    // below.
    if (Backend_HasDevice()) {
        if (r->program != 0) glDeleteProgram(r->program);
        if (r->vertexShader != 0) glDeleteShader(r->vertexShader);
        if (r->pixelShader != 0) glDeleteShader(r->pixelShader);
    }
    // A program of 0 is what makes GR_D3D_BindShaderForDraw and GR_D3D_ApplyShaderConstants turn
    // the record away.
    r->program = r->vertexShader = r->pixelShader = 0;
    GR_D3D_ReleaseInputLayoutCache(&r->layouts);
}

// Compiles the record's kept texts; -1 when the vertex text fails, -2 the pixel text or the
// link. Reflects the program on success.
int32_t Build(ShaderD3D* r, char** log)
{
    r->vertexShader = Compile(GL_VERTEX_SHADER, r->vertexText, log);
    // Nothing needs releasing here, since Compile deletes a shader it could not compile.
    if (r->vertexShader == 0) return -1;
    r->pixelShader = Compile(GL_FRAGMENT_SHADER, r->pixelText, log);
    if (r->pixelShader == 0) {
        // Deletes the vertex shader that did compile.
        ReleaseDeviceObjects(r);
        return -2;
    }
    r->program = glCreateProgram();
    glAttachShader(r->program, r->vertexShader);
    glAttachShader(r->program, r->pixelShader);
    // Locations take effect at the link, so they are bound before it. Attribute i gets location i,
    // for the first 16 at most; gl_ names are reserved and GL refuses to bind them.
    for (int32_t i = 0; i < r->attributeCount && i < 16; ++i)
        if (r->attributeNames[i] != nullptr && std::strncmp(r->attributeNames[i], "gl_", 3) != 0)
            glBindAttribLocation(r->program, static_cast<GLuint>(i), r->attributeNames[i]);
    // Starts the output array at colour number 0, so its four elements go to draw buffers 0 to 3.
    // Like the attribute locations, this counts only when set before the link.
    glBindFragDataLocation(r->program, 0, "qv_FragData");
    glLinkProgram(r->program);
    GLint ok = 0;
    glGetProgramiv(r->program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        // The log is read before the release, which deletes the program it belongs to.
        if (log != nullptr) *log = InfoLog(r->program, true);
        ReleaseDeviceObjects(r);
        return -2;
    }
    Reflect(r);
    glUseProgram(0);
    return 0;
}

// Accepts a record at any stage of building. The attribute names are left alone because they
// belong to the game's Shader.
void FreeRecord(ShaderD3D* r)
{
    if (r == nullptr) return;
    ReleaseDeviceObjects(r);
    FreeArrays(r);
    for (int32_t i = 0; i < r->bufferCount; ++i) QV_FREE(r->buffers[i].memory);
    QV_FREE(r->buffers);
    QV_FREE(r->vertexText);
    QV_FREE(r->pixelText);
    delete r;
}

ShaderD3D* CurrentRecord()
{
    // The graphics layer supplies this hook. Until it does, there is no current shader and uniform
    // writes answer false.
    if (g_GraphicsLayerHooks.currentShaderRecord == nullptr) return nullptr;
    return static_cast<ShaderD3D*>(g_GraphicsLayerHooks.currentShaderRecord());
}

bool SetCurrent(int32_t uniform, const void* data, int32_t bytes)
{
    // A handle of -1 stands for a uniform the shader does not declare, so writing to it does
    // nothing and answers false.
    if (uniform < 0) return false;
    ShaderD3D* r = CurrentRecord();
    if (r == nullptr || uniform >= r->uniformCount) return false;
    return GR_D3D_SetUniformData(r, uniform, data, bytes);
}

// The text a lone blob holds (the authoring tool's report where the other failed), bounded by
// the game data.
char* LoneText(const Shader* shader, int blob)
{
    const char* text = reinterpret_cast<const char*>(shader->blobs[blob]);
    const int64_t space = shader->blobSpace[blob];
    // The search stops at the end of the game data, even when the blob has no terminator.
    const void* end = space > 0 ? std::memchr(text, 0, static_cast<size_t>(space)) : nullptr;
    // Without a terminator the text is everything up to the end of the data; with no space at all
    // it is empty.
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : static_cast<size_t>(space > 0 ? space : 0);
    return CopyText(text, length);
}

// The 52-byte header of a Direct3D shader blob: its counts and list offsets, then the size
// and offset of the bytecode. Only the bytecode's place is read here.
struct ShaderBlob {
    uint32_t words[13];
    uint32_t BytecodeSize() const { return words[6]; }
    uint32_t BytecodeOffset() const { return words[12]; }
};

// A Direct3D blob whose header and bytecode lie inside the game data.
bool BlobFits(const Shader* shader, int blob)
{
    const uint8_t* p = shader->blobs[blob];
    const int64_t space = shader->blobSpace[blob];
    if (p == nullptr || space < kBlobHeaderSize) return false;
    ShaderBlob header;
    for (int i = 0; i < 13; ++i) header.words[i] = DataReader::Load32(p + i * 4);
    // Held as 64-bit values so that the comparisons below cannot wrap, whatever the two 32-bit
    // words contain.
    const int64_t size = header.BytecodeSize(), offset = header.BytecodeOffset();
    // offset <= space is tested before the subtraction, which therefore never goes below 0. With
    // 1000 bytes of space and an offset of 52, a size of 948 just fits and 949 does not.
    return offset >= kBlobHeaderSize && size > 0 && offset <= space && size <= space - offset;
}

// Takes ownership of text and frees the one it replaces, so callers must pass an allocated copy
// and never a literal.
void SetError(Shader* shader, char* text, int32_t stage)
{
    QV_FREE(shader->errorText);
    shader->errorText = text;
    shader->errorStage = stage;
    shader->backendIndex = -1;
}

char* JoinError(const char* first, const char* log)
{
    const size_t a = std::strlen(first), b = log != nullptr ? std::strlen(log) : 0;
    // The 2 extra bytes are for the newline and the terminator. An empty log adds no newline, and
    // the log itself stays the caller's to free.
    auto* text = static_cast<char*>(QV_ALLOC(a + b + 2, false));
    std::memcpy(text, first, a);
    size_t n = a;
    if (b > 0) {
        text[n++] = '\n';
        std::memcpy(text + n, log, b);
        n += b;
    }
    text[n] = '\0';
    return text;
}

}  // namespace

// ---- records ----

ShaderD3D* Shaders_Record(int32_t index) { return index >= 0 && index < g_table.count ? g_table.records[index] : nullptr; }
void* GR_D3D_GetShaderRecord(int32_t index) { return Shaders_Record(index); }
int32_t GR_D3D_GetShaderRecordCount() { return g_table.count; }

// Also answers -3, with no log, when a text is missing or there is no device. Only a record that
// was built enters the table, so a failure uses up no index.
int32_t GR_D3D_CreateShaderRecord(const Shader* shader, const char* vertexText, const char* pixelText, char** log)
{
    // Cleared first, so that the caller can free the log whatever the result.
    if (log != nullptr) *log = nullptr;
    if (vertexText == nullptr || pixelText == nullptr || !Backend_HasDevice()) return -3;
    auto* r = new ShaderD3D();
    r->type = shader != nullptr ? shader->type : 0;
    if (shader != nullptr) {
        r->attributeCount = shader->attributeCount;
        // Borrowed and not copied: Build reads the names again at each re-creation, so the
        // shader's array has to live as long as the record.
        r->attributeNames = shader->attributeNames;
    }
    r->vertexText = Shaders_TranslateSource(vertexText, false);
    r->pixelText = Shaders_TranslateSource(pixelText, true);
    const int32_t result = Build(r, log);
    if (result < 0) {
        FreeRecord(r);
        return result;
    }
    if (g_table.count == g_table.capacity) {
        // Grows from 8 to 16 to 32 and so on. The records are held by pointer, so moving the table
        // does not move them.
        const int32_t capacity = g_table.capacity == 0 ? 8 : g_table.capacity * 2;
        g_table.records = static_cast<ShaderD3D**>(QV_REALLOC(g_table.records, sizeof(ShaderD3D*) * static_cast<size_t>(capacity)));
        g_table.capacity = capacity;
    }
    g_table.records[g_table.count] = r;
    return g_table.count++;
}

bool GR_D3D_SetupShader(Shader* shader)
{
    if (shader == nullptr) return false;
    shader->backendIndex = -1;
    int vertex = kShaderBlobGlslVertex, pixel = kShaderBlobGlslPixel;
    // One GLSL 1.20 text is enough to choose that pair, even when both ES texts are there. The ES
    // pair comes next, and the Direct3D blobs count only when none of the four texts exists.
    if (shader->blobs[vertex] == nullptr && shader->blobs[pixel] == nullptr) {
        vertex = kShaderBlobEsVertex;
        pixel = kShaderBlobEsPixel;
    }
    const bool texts = shader->blobs[vertex] != nullptr || shader->blobs[pixel] != nullptr;
    if (!texts) {
        vertex = kShaderBlobD3DVertex;
        pixel = kShaderBlobD3DPixel;
    }
    const uint8_t* v = shader->blobs[vertex];
    const uint8_t* p = shader->blobs[pixel];
    if (v != nullptr && p != nullptr) {
        if (!texts) {
            // Direct3D bytecode: the device here cannot take it.
            if (!BlobFits(shader, vertex) || !BlobFits(shader, pixel)) return false;
            SetError(shader, CopyText("Vertex shader not compatible with this device"), 0);
            return false;
        }
        char* log = nullptr;
        const int32_t result = GR_D3D_CreateShaderRecord(shader, reinterpret_cast<const char*>(v), reinterpret_cast<const char*>(p), &log);
        // -1 and -2 name the stage at fault. A result of -3 sets no error text, and the shader
        // simply stays unusable.
        if (result == -1) {
            SetError(shader, JoinError("Vertex shader not compatible with this device", log), 0);
        } else if (result == -2) {
            SetError(shader, JoinError("Pixel shader not compatible with this device", log), 1);
        }
        QV_FREE(log);
        if (result < 0) return false;
        // Must come before the look-ups below, which reach the record through this index.
        shader->backendIndex = result;
        // This handle is a texture stage, while the ones after it are indices into the record's
        // uniforms.
        shader->baseTexture = GR_D3D_GetShaderSampler(shader, "qv_BaseTexture");
        shader->matrices = GR_D3D_GetShaderUniform(shader, "qv_Matrices");
        shader->lightsDirection = GR_D3D_GetShaderUniform(shader, "qv_Lights_Direction");
        shader->lightsPosRange = GR_D3D_GetShaderUniform(shader, "qv_Lights_PosRange");
        shader->lightsColour = GR_D3D_GetShaderUniform(shader, "qv_Lights_Colour");
        shader->ambientColour = GR_D3D_GetShaderUniform(shader, "qv_AmbientColour");
        shader->lightingEnabled = GR_D3D_GetShaderUniform(shader, "qv_LightingEnabled");
        return true;
    }
    // Only one blob of the pair is present: its content is taken as the error text for its stage.
    if (v != nullptr) {
        SetError(shader, LoneText(shader, vertex), 0);
    } else if (p != nullptr) {
        SetError(shader, LoneText(shader, pixel), 1);
    }
    return false;
}

// Records keep their places, texts and value memory. Until re-creation their uniform count is 0,
// so look-ups find nothing and writes answer false.
void GR_D3D_ReleaseShaders()
{
    for (int32_t i = 0; i < g_table.count; ++i) {
        ShaderD3D* r = g_table.records[i];
        ReleaseDeviceObjects(r);
        FreeArrays(r);
    }
}

void GR_D3D_RecreateShaders()
{
    if (!Backend_HasDevice()) return;
    for (int32_t i = 0; i < g_table.count; ++i) {
        ShaderD3D* r = g_table.records[i];
        ReleaseDeviceObjects(r);
        // No log is kept here. A record that fails to build stays in the table with program 0, so
        // the indices of the others do not shift.
        Build(r, nullptr);
    }
}

// Indices still held by shaders find no record afterwards, until new records take those places.
void GR_D3D_FreeShaderRecords()
{
    for (int32_t i = 0; i < g_table.count; ++i) FreeRecord(g_table.records[i]);
    QV_FREE(g_table.records);
    g_table = RecordTable{};
}

void Shaders_ReleaseDeviceObjects() { GR_D3D_ReleaseShaders(); }
void Shaders_RecreateDeviceObjects() { GR_D3D_RecreateShaders(); }

// ---- look-ups ----

int32_t GR_D3D_GetShaderUniform(const Shader* shader, const char* name)
{
    if (shader == nullptr || name == nullptr) return -1;
    const ShaderD3D* r = Shaders_Record(shader->backendIndex);
    if (r == nullptr) return -1;
    for (int32_t i = 0; i < r->uniformCount; ++i) {
        const char* u = r->uniforms[i].name;
        // A uniform declared as _Time is found as Time too. The first match in reflection order
        // wins.
        if (std::strcmp(u, name) == 0 || (u[0] == '_' && std::strcmp(u + 1, name) == 0)) return i;
    }
    return -1;
}

int32_t GR_D3D_GetShaderSampler(const Shader* shader, const char* name)
{
    if (shader == nullptr || name == nullptr) return -1;
    const ShaderD3D* r = Shaders_Record(shader->backendIndex);
    if (r == nullptr) return -1;
    for (int32_t i = 0; i < r->samplerCount; ++i) {
        const char* s = r->samplers[i].name;
        // The 9 is the length of "sampler__". The answer is the unit set at the link, not the
        // position in the list.
        if (std::strcmp(s, name) == 0 || (std::strncmp(s, "sampler__", 9) == 0 && std::strcmp(s + 9, name) == 0))
            return r->samplers[i].bindPoint;
    }
    return -1;
}

// ---- uniform values ----

bool GR_D3D_SetUniformData(ShaderD3D* record, int32_t uniform, const void* data, int32_t n)
{
    if (record == nullptr || uniform < 0 || uniform >= record->uniformCount || data == nullptr || n <= 0) return false;
    ShaderUniform& u = record->uniforms[uniform];
    const auto* source = static_cast<const uint8_t*>(data);
    // Arrays of scalars and of two- or three-part vectors arrive packed and are spread over
    // registers. Four-part vectors fill their registers, so the plain copy at the end serves them.
    if (u.columns != 4 && u.elements != 0 && u.rows == 1) {
        // Each element sits in a register of its own.
        const int32_t e = u.columns * 4;
        // Whole elements given. For float[3], 8 bytes make k = 2 and fill offsets 0 and 16.
        const int32_t k = n / e;
        if (k < 1) {
            OutputConsole->Output("Trying to set too little data for shader uniform %s...\n", u.name);
            return false;
        }
        // The bytes that k spread elements span, in 64 bits because k * 16 can pass the 32-bit
        // range. For float[3], of size 36, four elements would need 52 and are refused whole, with
        // nothing written.
        if (static_cast<int64_t>(k) * 16 - 16 + e > u.size) {
            OutputConsole->Output("Trying to set too much data for shader uniform %s...\n", u.name);
            return false;
        }
        for (int32_t i = 0; i < k; ++i) std::memcpy(u.data + i * 16, source + i * e, static_cast<size_t>(e));
        // What is left over goes into the next register, as far as the uniform reaches.
        const int32_t rest = n - k * e, room = u.size - k * 16;
        // For vec3[3], of size 44, 16 bytes make one element and a rest of 4, which goes to offset
        // 16. After all three elements room is 44 - 48 = -4, so nothing more is copied.
        if (rest > 0 && room > 0) std::memcpy(u.data + k * 16, source + k * e, static_cast<size_t>(rest < room ? rest : room));
    } else if (record->type == 1 && u.columns == 4 && u.rows == 4 && u.classCode == kUniformStruct) {
        const int32_t fit = u.size / 64, given = n / 64;
        const int32_t count = given < fit ? given : fit;
        for (int32_t m = 0; m < count; ++m) {
            float in[16], out[16];
            std::memcpy(in, source + m * 64, 64);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) out[r * 4 + c] = in[c * 4 + r];
            std::memcpy(u.data + m * 64, out, 64);
        }
    } else {
        // Bytes go in as they are, with no conversion between floats and integers, and anything
        // beyond the uniform's size is dropped: four floats written to a lone vec3 store three.
        std::memcpy(u.data, source, static_cast<size_t>(n < u.size ? n : u.size));
    }
    // Marks the whole stage, so the next draw sends all of its uniforms and not just this one.
    record->buffers[u.buffer].dirty = 1;
    return true;
}

bool GR_D3D_SetUniformF(int32_t uniform, int n, float x, float y, float z, float w)
{
    if (n < 1) return false;
    const float values[4] = {x, y, z, w};
    // Counts above 4 are cut to the four values there are; n = 2 passes 8 bytes.
    return SetCurrent(uniform, values, (n > 4 ? 4 : n) * 4);
}

bool GR_D3D_SetUniformI(int32_t uniform, int n, int32_t x, int32_t y, int32_t z, int32_t w)
{
    if (n < 1) return false;
    const int32_t values[4] = {x, y, z, w};
    return SetCurrent(uniform, values, (n > 4 ? 4 : n) * 4);
}

bool GR_D3D_SetUniformI4(int32_t uniform, int n, int32_t x, int32_t y, int32_t z, int32_t w)
{
    return GR_D3D_SetUniformI(uniform, n, x, y, z, w);
}

bool GR_D3D_SetUniformFArray(int32_t uniform, int n, const float* values)
{
    // Keeps n * 4 at 2^30 or less, which fits the 32-bit byte count.
    if (n < 1 || n > (1 << 28)) return false;
    return SetCurrent(uniform, values, n * 4);
}

bool GR_D3D_SetUniformIArray(int32_t uniform, int n, const int32_t* values)
{
    if (n < 1 || n > (1 << 28)) return false;
    return SetCurrent(uniform, values, n * 4);
}

bool GR_D3D_SetUniformMatrix(int32_t uniform, int n, const float* matrices)
{
    // A matrix is 64 bytes, so this lower limit keeps the product within the same 2^30.
    if (n < 1 || n > (1 << 24)) return false;
    return SetCurrent(uniform, matrices, n * 64);
}

// The record's program must already be bound, because glUniform calls write to the current one.
void GR_D3D_ApplyShaderConstants(ShaderD3D* record)
{
    if (record == nullptr || record->program == 0) return;
    for (int32_t b = 0; b < record->bufferCount; ++b) {
        ShaderConstantBuffer& buffer = record->buffers[b];
        if (buffer.dirty == 0) continue;
        buffer.dirty = 0;
        for (int32_t i = 0; i < record->uniformCount; ++i) {
            const ShaderUniform& u = record->uniforms[i];
            if (u.buffer != b || u.location < 0) continue;
            const int32_t count = u.elements > 0 ? u.elements : 1;
            if (u.classCode == kUniformMatrixColumns) {
                if (u.columns == 4) {
                    // The columns of a mat4 leave no gaps between registers, so the memory can be
                    // sent directly. GL_FALSE says that it already lies column by column.
                    glUniformMatrix4fv(u.location, count, GL_FALSE, reinterpret_cast<const GLfloat*>(u.data));
                    continue;
                }
                // Each column sits in a register; GL takes them packed.
                float packed[9 * 64];
                // Bounded by the room in packed, which holds 64 matrices of 9 floats. For a mat3
                // array, column 0 of matrix 1 moves from byte 48 of the memory to float 9 of
                // packed.
                const int32_t n = count < 64 ? count : 64;
                for (int32_t m = 0; m < n; ++m)
                    for (int32_t c = 0; c < u.columns; ++c)
                        std::memcpy(packed + (m * u.columns + c) * u.rows, u.data + (m * u.columns + c) * 16,
                                    static_cast<size_t>(u.rows) * 4);
                if (u.columns == 3) {
                    glUniformMatrix3fv(u.location, n, GL_FALSE, packed);
                } else {
                    glUniformMatrix2fv(u.location, n, GL_FALSE, packed);
                }
                continue;
            }
            // Scalars and vectors: arrays come out of their registers packed.
            const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(u.columns) * 4;
            uint8_t local[1024];
            // Up to 1024 bytes, or 256 values, are packed on the stack; a longer array takes a
            // block that is freed after sending.
            uint8_t* packed = bytes <= sizeof local ? local : static_cast<uint8_t*>(QV_ALLOC(bytes, false));
            // Undoes the spreading done by GR_D3D_SetUniformData: the values of float[3] at
            // offsets 0, 16 and 32 become 12 packed bytes.
            if (u.elements > 0 && u.columns != 4) {
                for (int32_t e = 0; e < count; ++e)
                    std::memcpy(packed + static_cast<size_t>(e) * u.columns * 4, u.data + e * 16, static_cast<size_t>(u.columns) * 4);
            } else {
                std::memcpy(packed, u.data, bytes);
            }
            if (u.elementType == kUniformInts) {
                const auto* v = reinterpret_cast<const GLint*>(packed);
                switch (u.columns) {
                case 1: glUniform1iv(u.location, count, v); break;
                case 2: glUniform2iv(u.location, count, v); break;
                case 3: glUniform3iv(u.location, count, v); break;
                default: glUniform4iv(u.location, count, v); break;
                }
            } else {
                const auto* v = reinterpret_cast<const GLfloat*>(packed);
                switch (u.columns) {
                case 1: glUniform1fv(u.location, count, v); break;
                case 2: glUniform2fv(u.location, count, v); break;
                case 3: glUniform3fv(u.location, count, v); break;
                default: glUniform4fv(u.location, count, v); break;
                }
            }
            if (packed != local) QV_FREE(packed);
        }
    }
}

InputLayoutD3D* GR_D3D_BindShaderForDraw(void* record, uint32_t format)
{
    auto* r = static_cast<ShaderD3D*>(record);
    if (r == nullptr || r->program == 0 || !Backend_HasDevice()) return nullptr;
    // Bound before the constants are sent, since they go to the current program, and left bound
    // for the draw that follows.
    glUseProgram(r->program);
    GR_D3D_ApplyShaderConstants(r);
    return GR_D3D_GetInputLayout(format, &r->layouts, r->inputs, r->inputCount);
}

// ---- errors ----

void GR_D3D_ReportShaderError(const Shader* shader)
{
    if (shader == nullptr || shader->errorText == nullptr) return;
    // The report names the shader; what ran before is what runs again once it is raised.
    struct Restore {
        // Saved when the object is made and put back by its destructor, whether the raise below
        // returns or leaves by an exception.
        VMRunningCode saved = g_VMRunningCode;
        ~Restore() { g_VMRunningCode = saved; }
    } restore;
    // Set before the raise, so that the report it produces can name the shader and its stage.
    VM_ShaderErrorContext(shader->name, shader->errorStage == 1);
    VM_RaiseText(shader->errorText);
}
