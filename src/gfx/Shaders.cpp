// The shader table and the shader built-ins. A shader is applied lazily: selecting one marks
// it pending, and it is applied (the batch flushed, its built-in uniforms sent) at once or
// before the next uniform write, so that every batch is drawn with one shader and one set of
// uniform values.
#include "gfx/Shaders.h"

#include <cstring>

#include "gfx/BuiltinSupport.h"
#include "gfx/Graphics3D.h"
#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/Matrix.h"
#include "platform/MemoryManager.h"
#include "render/GraphicsHooks.h"
#include "render/RenderBackend.h"
#include "value/Array.h"
#include "vm/RuntimeError.h"

namespace {

// Owns both the array and the shaders in it. A shader's position here equals its index field,
// which is the number scripts use.
struct ShaderTable {
    Shader** items = nullptr;
    int32_t count = 0;
};
ShaderTable g_shaders;
// g_selected is what was asked for, g_applied is what batches are drawn with. They may differ
// while g_pending is set, until Shader_Apply makes them equal.
Shader* g_selected = nullptr;
Shader* g_applied = nullptr;
bool g_pending = false;

// Frees just what the loader allocated. The name, the blobs and the strings behind attributeNames
// point into the game data, which must therefore outlive the table.
void FreeShader(Shader* s)
{
    if (s == nullptr) return;
    QV_FREE(s->attributeNames);
    QV_FREE(s->errorText);
    delete s;
}

// The copy includes the terminator and comes from QV_ALLOC, because FreeShader releases errorText
// with QV_FREE.
char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(QV_ALLOC(n + 1, false));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// One record at its own offset (records need not be aligned). False when a field or an offset
// lies outside the game data; what was read stays in the record.
bool ReadRecord(const DataReader& file, int64_t offset, Shader* s)
{
    DataReader r = file.From(offset);
    const uint32_t nameOffset = r.ReadU32();
    const uint32_t typeWord = r.ReadU32();
    // The top bit is not part of the type; it says that an extended section follows the
    // attributes. 0x80000002 means type 2 with that section.
    s->type = static_cast<int32_t>(typeWord & 0x7FFFFFFFu);
    bool ok = r.Ok();
    if (nameOffset != 0) {
        const char* name = file.TextAt(nameOffset);
        if (name != nullptr) {
            s->name = name;
        } else {
            ok = false;
        }
    }
    // A bad offset clears ok but the loop goes on, since each word must be consumed for the
    // attribute count to be read from its right place.
    for (int i = 0; i < kShaderBlobCount; ++i) {
        const uint32_t at = r.ReadU32();
        if (at == 0 || !r.Ok()) continue;
        // Blobs 1 to 6 are texts; 7 and 8 bytecode behind its header.
        const bool text = i < 6;
        if (at >= static_cast<uint64_t>(file.BaseSize()) || (text && file.TextAt(at) == nullptr)) {
            ok = false;
            continue;
        }
        s->blobs[i] = file.Base() + at;
        // A bytecode blob has only its start checked here, so the bytes left up to the end of the
        // data are kept as its upper limit.
        s->blobSpace[i] = file.BaseSize() - at;
    }
    const uint32_t attributes = r.ReadCount(4);
    // Leaves before the allocation, so an unreadable count is not used as a size.
    if (!r.Ok()) return false;
    s->attributeNames = attributes > 0 ? static_cast<const char**>(QV_ALLOC(sizeof(const char*) * attributes, true)) : nullptr;
    s->attributeCount = static_cast<int32_t>(attributes);
    for (uint32_t i = 0; i < attributes; ++i) {
        const uint32_t at = r.ReadU32();
        // Offset 0 stands for an empty name. A bad offset also yields an empty name, so that no
        // entry is null, but it makes the record unsound.
        const char* name = at != 0 ? file.TextAt(at) : "";
        if (name == nullptr) {
            ok = false;
            name = "";
        }
        s->attributeNames[i] = name;
    }
    if ((typeWord & 0x80000000u) == 0) return ok && r.Ok();
    const uint32_t version = r.ReadU32();
    // The versions add up: version 2 reads these four offset and size pairs first and then the two
    // entries below.
    if (version >= 1) {
        for (int i = 0; i < 4; ++i) {
            const uint32_t at = r.ReadU32();
            const int32_t size = r.ReadI32();
            if (at == 0 || !r.Ok()) continue;
            if (size < 0 || !file.Contains(at, size)) {
                ok = false;
                continue;
            }
            s->extendedBlobs[i] = file.Base() + at;
            s->extendedSizes[i] = size;
        }
    }
    if (version >= 2) {
        for (int i = 4; i < 6; ++i) {
            const uint32_t at = r.ReadU32();
            // The fifth entry has one more word after its offset, which is read only to keep the
            // reader in step; the sixth has none.
            if (i == 4) r.ReadU32();
            if (at == 0 || !r.Ok()) continue;
            if (at >= static_cast<uint64_t>(file.BaseSize())) {
                ok = false;
                continue;
            }
            s->extendedBlobs[i] = file.Base() + at;
        }
    }
    return ok && r.Ok();
}

// Grows the array by one place per shader, so the array may move; the Shader objects themselves
// stay where they are.
void Append(Shader* s)
{
    g_shaders.items = static_cast<Shader**>(QV_REALLOC(g_shaders.items, sizeof(Shader*) * static_cast<size_t>(g_shaders.count + 1)));
    g_shaders.items[g_shaders.count++] = s;
}

// The record of the shader that draws, when it has a device program.
void* AppliedRecord() { return g_applied != nullptr ? GR_D3D_GetShaderRecord(g_applied->backendIndex) : nullptr; }

}  // namespace

void Shader_FreeAll()
{
    for (int32_t i = 0; i < g_shaders.count; ++i) FreeShader(g_shaders.items[i]);
    QV_FREE(g_shaders.items);
    g_shaders = ShaderTable{};
    // Both pointers lead into the shaders just deleted and must not survive them.
    g_selected = g_applied = nullptr;
    g_pending = false;
    GR_D3D_FreeShaderRecords();
}

// Replaces the whole table and returns true on every path; a shader that can't be used is marked
// through its errorText instead. Missing data, or a body that lies before the image, leaves the
// table empty.
bool Shader_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    Shader_FreeAll();
    if (body == nullptr || image == nullptr || body < image) return true;
    const DataReader file(image, imageSize);
    // The window bounds the reading of the offset list, while the offsets themselves count from
    // the start of the image, which is why records are read through file.
    DataReader chunk = file.Window(body - image, size);
    const uint32_t count = chunk.ReadCount(4);
    for (uint32_t i = 0; i < count && chunk.Ok(); ++i) {
        const uint32_t offset = chunk.ReadU32();
        // A zero offset makes no entry: offsets A, 0, B give the indices 0 and 1.
        if (offset == 0 || !chunk.Ok()) continue;
        auto* s = new Shader();
        s->index = g_shaders.count;
        const bool sound = ReadRecord(file, offset, s);
        // Appended even when unsound, so that a broken shader keeps its index and the ones after
        // it are not renumbered.
        Append(s);
        // An unsound record never reaches the back end. If the setup has left its own error text,
        // that text is kept and the general one is not written.
        if (!sound || !GR_D3D_SetupShader(s)) {
            if (s->errorText == nullptr) {
                DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name);
                s->errorText = CopyText("Invalid shader");
                s->backendIndex = -1;
            }
        }
    }
    return true;
}

Shader* Shader_Get(int32_t index) { return index >= 0 && index < g_shaders.count ? g_shaders.items[index] : nullptr; }
bool Shader_Exists(int32_t index) { return Shader_Get(index) != nullptr; }
int32_t Shader_Count() { return g_shaders.count; }

const char* Shader_Name(int32_t index)
{
    const Shader* s = Shader_Get(index);
    return s != nullptr ? s->name : "<undefined>";
}

// Compares case-sensitively and gives the first match, or -1 for no match or a null name.
int32_t Shader_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_shaders.count; ++i)
        if (std::strcmp(g_shaders.items[i]->name, name) == 0) return i;
    return -1;
}

// Neither flushes nor sends anything. Selecting the applied shader again cancels a pending change:
// with A applied, selecting B and then A leaves nothing to do.
void Shader_Select(Shader* shader)
{
    g_selected = shader;
    g_pending = g_selected != g_applied;
}

Shader* Shader_Selected() { return g_selected; }
Shader* Shader_Applied() { return g_applied; }
bool Shader_HasDeviceShader() { return AppliedRecord() != nullptr; }

void Shader_Apply()
{
    // Must come before g_applied changes, because the back end asks for the current shader through
    // the hooks below, and vertices already batched belong to the old one.
    GR_D3D_Flush();
    g_pending = false;
    g_applied = g_selected;
    // A failed shader raises its text; with errors captured, drawing goes on with the
    // built-in shaders.
    if (g_applied != nullptr && g_applied->errorText != nullptr) GR_D3D_ReportShaderError(g_applied);
    // Covers both no shader at all and a shader without a device program; neither has uniforms to
    // fill, and the batch texture goes back to stage 0.
    if (AppliedRecord() == nullptr) {
        GR_D3D_SetBatchTextureStage(0);
        return;
    }
    const Shader& s = *g_applied;
    Matrix matrices[5];
    for (int i = 0; i < 5; ++i) GR_D3D_GetMatrix(i, &matrices[i]);
    // Passes the five matrices as one run of floats, so Matrix must hold nothing but its elements.
    GR_D3D_SetUniformMatrix(s.matrices, 5, &matrices[0].m[0][0]);
    GR_D3D_SetBatchTextureStage(s.baseTexture);
    const LightTable& lights = GR3D_Lights();
    float ambient[4];
    // Takes the lowest byte first: 0xFF804020 gives about 0.125, 0.251, 0.502 and 1.0.
    for (int i = 0; i < 4; ++i) ambient[i] = static_cast<float>((lights.ambient >> (8 * i)) & 0xFFu) / 255.0f;
    GR_D3D_SetUniformF(s.ambientColour, 4, ambient[0], ambient[1], ambient[2], ambient[3]);
    GR_D3D_SetUniformFArray(s.lightsDirection, 32, &lights.direction[0][0]);
    float colours[kLightCount][4];
    // A light whose enabled value is 0 is sent as black, as no separate flag per light goes to the
    // shader. The call below reads 32 floats, so kLightCount must not be less than 8.
    for (int l = 0; l < kLightCount; ++l)
        for (int c = 0; c < 4; ++c) colours[l][c] = lights.colour[l][c] * lights.enabled[l];
    GR_D3D_SetUniformFArray(s.lightsColour, 32, &colours[0][0]);
    GR_D3D_SetUniformFArray(s.lightsPosRange, 32, &lights.positionRange[0][0]);
    GR_D3D_SetUniformI4(s.lightingEnabled, 1, lights.lightingOn ? 1 : 0, 0, 0, 0);
}

namespace {

// The pending test stands outside the comparison, so a shader that Shader_Select has only marked
// is applied here even when it is chosen again. Choosing the one already applied costs nothing
// unless flushFirst is set.
void Choose(Shader* record, bool flushFirst)
{
    if (flushFirst) GR_D3D_Flush();
    if (record != g_selected) {
        g_selected = record;
        g_pending = record != g_applied;
    }
    if (g_pending) Shader_Apply();
}

// Before a uniform write: the values land in the shader that draws next.
void PrepareUniformWrite()
{
    // Vertices batched so far must be drawn with the old uniform values, so they go out before the
    // write.
    GR_D3D_Flush();
    if (g_pending) Shader_Apply();
}

}  // namespace

// -1 returns to drawing without a script shader. Any other index without a shader raises an error
// and leaves the selection as it was.
void Shader_Set(int32_t index)
{
    if (index != -1 && !Shader_Exists(index)) {
        VM_Error("Illegal shader handle");
        return;
    }
    Choose(index == -1 ? nullptr : Shader_Get(index), false);
}

void Shader_Reset() { Choose(nullptr, true); }

// Tries the value as a texture id first, then -1 as none, then as a page-entry handle. A null
// result has two meanings: with keep false there is no texture, with keep true the entry exists
// but its texture does not, and the caller should leave its binding alone.
TextureD3D* Shader_ResolveTexture(int64_t value, bool* keep)
{
    *keep = false;
    const int64_t count = GR_Texture_Count();
    if (value >= 0 && value < count) return GR_Texture_GetGRTexture(static_cast<int32_t>(value));
    if (value == -1) return nullptr;
    const TPageEntry* entry = TPE_FromHandle(value);
    if (entry == nullptr) return nullptr;  // not an entry: no texture
    TextureD3D* texture = GR_Texture_GetGRTexture(entry->texture);
    if (texture == nullptr) *keep = true;
    return texture;
}

// ---- hooks of the back end ----

namespace {

bool HasCurrentShader() { return AppliedRecord() != nullptr; }
void* CurrentShaderRecord() { return AppliedRecord(); }
InputLayoutD3D* BindCurrentShader(uint32_t format) { return GR_D3D_BindShaderForDraw(AppliedRecord(), format); }

// Exchanges only the applied shader and returns the former one, so the caller can put it back.
// Selection and pending flag stay, and nothing is flushed.
void* SwapCurrentShader(void* shader)
{
    Shader* previous = g_applied;
    g_applied = static_cast<Shader*>(shader);
    return previous;
}

// Sends a fresh set of five matrices to the applied shader without the rest of Shader_Apply;
// without a shader it does nothing.
void SetShaderMatrices(const float* matrices)
{
    if (g_applied != nullptr) GR_D3D_SetUniformMatrix(g_applied->matrices, 5, matrices);
}

}  // namespace

void Shader_InstallBackendHooks(GraphicsLayerHooks* hooks)
{
    hooks->hasCurrentShader = HasCurrentShader;
    hooks->currentShaderRecord = CurrentShaderRecord;
    hooks->bindCurrentShader = BindCurrentShader;
    hooks->swapCurrentShader = SwapCurrentShader;
    hooks->setShaderMatrices = SetShaderMatrices;
}

// ---- built-ins ----

namespace {

// The shader of the first argument, or null after "Illegal shader handle".
Shader* ShaderArg(RValue* args, int32_t argc)
{
    Shader* s = Shader_Get(Arg_GetInt32(args, argc, 0));
    if (s == nullptr) VM_Error("Illegal shader handle");
    return s;
}

void F_ShaderSet(QV_BUILTIN_PARAMS) { Shader_Set(ARG_INT(0)); }
void F_ShaderReset(QV_BUILTIN_PARAMS) { Shader_Reset(); }

void F_ShaderGetName(QV_BUILTIN_PARAMS)
{
    const int32_t index = ARG_INT(0);
    const Shader* s = Shader_Get(index);
    if (s == nullptr) {
        VM_Error("Illegal shader index %d", index);
        return;
    }
    // The old value of result is released first, since the initialisation overwrites it.
    RValue_Release(result);
    RValue_InitString(result, s->name);
}

// Reports the selected shader, which may still be waiting to be applied, or -1 for none.
void F_ShaderCurrent(QV_BUILTIN_PARAMS) { Result_Real(result, g_selected != nullptr ? g_selected->index : -1); }

template <bool Sampler>
void F_ShaderLookup(QV_BUILTIN_PARAMS)
{
    // Set before the handle check, so that a bad handle also gives -1.
    Result_Real(result, -1);
    const Shader* s = ShaderArg(args, argc);
    if (s == nullptr) return;
    const char* name = ARG_TEXT(1);
    Result_Real(result, Sampler ? GR_D3D_GetShaderSampler(s, name) : GR_D3D_GetShaderUniform(s, name));
}

template <bool Floats>
void F_ShaderSetUniform(QV_BUILTIN_PARAMS)
{
    PrepareUniformWrite();
    const int32_t handle = ARG_INT(0);
    // Values past the fourth are ignored, and places without an argument stay 0. With six
    // arguments, the handle and five values, n is 4.
    const int n = argc - 1 > 4 ? 4 : argc - 1;
    if (Floats) {
        float v[4] = {0, 0, 0, 0};
        for (int i = 0; i < n; ++i) v[i] = ARG_FLOAT(i + 1);
        GR_D3D_SetUniformF(handle, n, v[0], v[1], v[2], v[3]);
    } else {
        int32_t v[4] = {0, 0, 0, 0};
        for (int i = 0; i < n; ++i) v[i] = ARG_INT(i + 1);
        GR_D3D_SetUniformI(handle, n, v[0], v[1], v[2], v[3]);
    }
}

// The array of the second argument after the checks every array setter makes; null after an
// error.
RefDynamicArrayOfRValue* ArrayArg(RValue* args, int32_t argc, int32_t least)
{
    if (argc < 2 || (args[1].kind & KIND_MASK) != VALUE_ARRAY || args[1].pArray == nullptr) {
        VM_Error("Illegal argument type");
        return nullptr;
    }
    // A wrong argument type has returned by now without touching the batch; a wrong length,
    // checked below, is found only after the flush.
    PrepareUniformWrite();
    RefDynamicArrayOfRValue* array = args[1].pArray;
    if (array->m_length < least || array->m_length == 0) {
        VM_Error("Illegal array count");
        return nullptr;
    }
    return array;
}

// Kinds: 0 floats, 1 integers, 2 whole matrices.
template <int Kind>
void F_ShaderSetUniformArray(QV_BUILTIN_PARAMS)
{
    RefDynamicArrayOfRValue* array = ArrayArg(args, argc, Kind == 2 ? 16 : 1);
    if (array == nullptr) return;
    // Rounds down to whole matrices of 16: 40 elements give 32, so two matrices are sent and eight
    // elements are dropped.
    const int32_t length = Kind == 2 ? array->m_length / 16 * 16 : array->m_length;
    // Scripts set arrays between draws: the common sizes need no allocation.
    // An element of a refused kind raises, so a larger block is freed on the way out.
    struct Values {
        // Floats and integers are both four bytes and share this storage as raw words. For up to
        // 256 of them data points into the object itself, so it must not be copied.
        uint32_t local[256];
        uint32_t* data;
        explicit Values(int32_t n)
            : data(n <= 256 ? local : static_cast<uint32_t*>(QV_ALLOC(sizeof(uint32_t) * static_cast<size_t>(n), false))) {}
        ~Values()
        {
            if (data != local) QV_FREE(data);
        }
    } block(length);
    uint32_t* values = block.data;
    for (int32_t i = 0; i < length; ++i) {
        if (Kind == 1) {
            // The array is passed as if it were an argument list, so its elements convert by the
            // same rules as direct arguments.
            const int32_t v = Arg_GetInt32(array->m_Array, array->m_length, i);
            std::memcpy(&values[i], &v, 4);
        } else {
            const float v = Arg_GetFloat(array->m_Array, array->m_length, i);
            std::memcpy(&values[i], &v, 4);
        }
    }
    const int32_t handle = ARG_INT(0);
    if (Kind == 0) GR_D3D_SetUniformFArray(handle, length, reinterpret_cast<const float*>(values));
    if (Kind == 1) GR_D3D_SetUniformIArray(handle, length, reinterpret_cast<const int32_t*>(values));
    if (Kind == 2) GR_D3D_SetUniformMatrix(handle, length / 16, reinterpret_cast<const float*>(values));
}

// The matrix sent is the current world matrix; the only argument read is the uniform handle.
void F_ShaderSetUniformMatrix(QV_BUILTIN_PARAMS)
{
    PrepareUniformWrite();
    Matrix world;
    GR_D3D_GetMatrix(kMatrixWorld, &world);
    GR_D3D_SetUniformMatrix(ARG_INT(0), 1, &world.m[0][0]);
}

void F_ShaderIsCompiled(QV_BUILTIN_PARAMS)
{
    Result_Real(result, 0);
    const Shader* s = ShaderArg(args, argc);
    // A shader counts as compiled when loading left no error text, so one marked "Invalid shader"
    // gives 0, as does a bad handle.
    if (s != nullptr) Result_Real(result, s->errorText == nullptr ? 1 : 0);
}

void F_ShadersAreSupported(QV_BUILTIN_PARAMS) { Result_Real(result, 1); }

void F_TextureSetStage(QV_BUILTIN_PARAMS)
{
    // Vertices already batched must be drawn with the texture the stage held until now.
    GR_D3D_Flush();
    const int32_t stage = ARG_INT(0);
    bool keep = false;
    TextureD3D* texture = Shader_ResolveTexture(Arg_GetPtrOrInt(args, argc, 1), &keep);
    if (!keep) GR_D3D_SetTexture(stage, texture);
}

// One texel as a fraction of the texture: a width of 256 gives 1 / 256 = 0.00390625. No texture,
// or a size of 0, gives 1.0 and avoids a division by zero.
template <bool Width>
void F_TextureTexelSize(QV_BUILTIN_PARAMS)
{
    bool keep = false;
    const TextureD3D* texture = Shader_ResolveTexture(Arg_GetPtrOrInt(args, argc, 0), &keep);
    const int32_t size = texture == nullptr ? 0 : (Width ? texture->width : texture->height);
    Result_Real(result, size > 0 ? 1.0 / static_cast<double>(size) : 1.0);
}

// Each row holds the script name, the function and the argument count. The two uniform setters
// that take a varying number of values have -1 there.
const GraphicsBuiltin kShaderBuiltins[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_get_name", F_ShaderGetName, 1},
    {"shader_reset", F_ShaderReset, 1},
    {"shader_current", F_ShaderCurrent, 0},
    {"shader_get_uniform", F_ShaderLookup<false>, 2},
    {"shader_get_sampler_index", F_ShaderLookup<true>, 2},
    {"shader_set_uniform_i", F_ShaderSetUniform<false>, -1},
    {"shader_set_uniform_i_array", F_ShaderSetUniformArray<1>, 2},
    {"shader_set_uniform_f", F_ShaderSetUniform<true>, -1},
    {"shader_set_uniform_f_array", F_ShaderSetUniformArray<0>, 2},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformArray<2>, 2},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TextureTexelSize<true>, 1},
    {"texture_get_texel_height", F_TextureTexelSize<false>, 1},
};

}  // namespace

void Shader_RegisterBuiltins() { Graphics_AddBuiltins(kShaderBuiltins); }
