// Game shaders on the device: the shader records the graphics layer loads from the game data,
// their compiled programs, uniform and sampler look-ups by name, uniform values kept in memory
// per stage and sent before a draw, and re-creation after a device reset.
//
// A game shader carries its sources as texts (GLSL 1.20, or GLSL ES when those are absent),
// which are compiled on the GL 3.3 core context with a small translation; Direct3D bytecode
// cannot run here.
#pragma once

#include <cstdint>

struct InputLayoutD3D;

// Shader blobs 1 to 8 of a record: 1-2 GLSL ES texts, 3-4 GLSL 1.20 texts, 5-6 further texts,
// 7-8 Direct3D bytecode behind its 52-byte header.
constexpr int kShaderBlobCount = 8;
constexpr int kShaderBlobEsVertex = 0, kShaderBlobEsPixel = 1, kShaderBlobGlslVertex = 2, kShaderBlobGlslPixel = 3;
constexpr int kShaderBlobD3DVertex = 6, kShaderBlobD3DPixel = 7;

// One game shader (owned by the graphics layer's shader table).
struct Shader {
    int32_t index = -1;
    const char* name = "";             // inside the game data
    int32_t type = 0;                  // the type word without bit 31
    const uint8_t* blobs[kShaderBlobCount] = {};
    const uint8_t* extendedBlobs[6] = {};
    int32_t extendedSizes[4] = {};
    char* errorText = nullptr;         // owned; null when the shader set up correctly
    int32_t errorStage = 0;            // 0 vertex, 1 pixel
    int32_t attributeCount = 0;
    const char** attributeNames = nullptr;  // owned array of texts inside the game data
    int32_t backendIndex = -1;
    // Handles of the built-in uniforms, -1 where the shader does not declare them.
    int32_t baseTexture = -1;          // the stage of the sampler qv_BaseTexture
    int32_t matrices = -1;
    int32_t lightsDirection = -1;
    int32_t lightsPosRange = -1;
    int32_t lightsColour = -1;
    int32_t ambientColour = -1;
    int32_t lightingEnabled = -1;
    // Bytes of the game data from each blob to its end: no read of a blob goes further.
    int64_t blobSpace[kShaderBlobCount] = {};
};

// Creates the device shader of the record: true when the shader can be used. Otherwise the
// error text and stage are set (the compiler's report after the device's text, or the text of
// a lone blob), or nothing when the record has no source at all; the index stays -1.
bool GR_D3D_SetupShader(Shader* shader);
// Compiles and links the two texts (as they are in the game data) into a new record; its
// back-end index, or -1 (vertex text refused), -2 (pixel text or the link refused). The
// compiler's report goes to *log when given (a new text the caller frees).
int32_t GR_D3D_CreateShaderRecord(const Shader* shader, const char* vertexText, const char* pixelText, char** log);
// The index of a uniform of the shader's record (by name or "_" + name), or -1.
int32_t GR_D3D_GetShaderUniform(const Shader* shader, const char* name);
// The bind point (texture stage) of a sampler (by name or "sampler__" + name), or -1.
int32_t GR_D3D_GetShaderSampler(const Shader* shader, const char* name);

// Uniform writes into the current shader (the graphics layer's applied one); false and
// nothing written without one, or for a uniform index it does not have.
bool GR_D3D_SetUniformF(int32_t uniform, int n, float x, float y, float z, float w);
bool GR_D3D_SetUniformI(int32_t uniform, int n, int32_t x, int32_t y, int32_t z, int32_t w);
bool GR_D3D_SetUniformI4(int32_t uniform, int n, int32_t x, int32_t y, int32_t z, int32_t w);
bool GR_D3D_SetUniformFArray(int32_t uniform, int n, const float* values);
bool GR_D3D_SetUniformIArray(int32_t uniform, int n, const int32_t* values);
bool GR_D3D_SetUniformMatrix(int32_t uniform, int n, const float* matrices);

// Raises the shader's error text as a runtime error, naming the shader and its stage in the
// report; nothing when it has none.
void GR_D3D_ReportShaderError(const Shader* shader);

// Device objects of every record go (values in memory stay) and come back from the kept texts.
void GR_D3D_ReleaseShaders();
void GR_D3D_RecreateShaders();
// Frees every record (a new shader chunk replaces the game's shaders).
void GR_D3D_FreeShaderRecords();
int32_t GR_D3D_GetShaderRecordCount();

// For a draw with the shader whose record this is (void*: the graphics layer holds it as an
// opaque pointer): binds its program, sends its changed uniforms and answers the input layout
// for the format (null when the format cannot feed it).
InputLayoutD3D* GR_D3D_BindShaderForDraw(void* record, uint32_t format);
// The record of a back-end index, or null.
void* GR_D3D_GetShaderRecord(int32_t index);
