// The back end's record of a compiled game shader; only the back end and its tests include this.
#pragma once

#include <cstdint>

#include "render/InputLayout.h"

// Uniform classes as the reflection reports them: a GL matrix is stored column by column.
constexpr int32_t kUniformScalar = 0, kUniformVector = 1, kUniformMatrixRows = 2, kUniformMatrixColumns = 3;
constexpr int32_t kUniformObject = 4, kUniformStruct = 5;
// The element type GL reads a uniform as.
constexpr int32_t kUniformFloats = 0, kUniformInts = 1;

// The uniform values of one stage in memory: every uniform starts on a 16-byte register and
// each element of an array of scalars or short vectors takes a register of its own.
struct ShaderConstantBuffer {
    int32_t slot = 0;
    int32_t size = 0;
    int32_t stage = 0;             // 0 vertex, 1 pixel
    uint8_t* memory = nullptr;     // size bytes, zero-filled
    uint8_t dirty = 0;
};

struct ShaderSampler {
    char* name = nullptr;
    int32_t bindPoint = 0;         // the texture stage (the unit the sampler reads)
    int32_t stage = 0;
};

struct ShaderUniform {
    char* name = nullptr;
    uint8_t* data = nullptr;       // inside its constant buffer's memory
    int32_t buffer = 0;
    int32_t offset = 0;
    int32_t size = 0;
    int32_t classCode = 0;
    int32_t columns = 1;
    int32_t rows = 1;
    int32_t elements = 0;          // 0: not an array
    GLint location = -1;
    int32_t elementType = kUniformFloats;
};

struct ShaderD3D {
    GLuint vertexShader = 0;
    GLuint pixelShader = 0;
    GLuint program = 0;
    int32_t type = 0;              // the game shader's type (1: matrices of class 5 are transposed)
    // The translated texts, kept so that a device reset can build the programs again.
    char* vertexText = nullptr;
    char* pixelText = nullptr;
    // Attribute names bound to locations 0, 1, ... in order (texts inside the game data).
    int32_t attributeCount = 0;
    const char** attributeNames = nullptr;
    int32_t bufferCount = 0;
    ShaderConstantBuffer* buffers = nullptr;
    int32_t samplerCount = 0;
    ShaderSampler* samplers = nullptr;
    int32_t uniformCount = 0;
    ShaderUniform* uniforms = nullptr;
    int32_t inputCount = 0;
    ShaderInput* inputs = nullptr;
    InputLayoutCache layouts;
};

ShaderD3D* Shaders_Record(int32_t index);
// Writes n bytes of data into uniform u of the record by the packing rules; false when the
// index is out of range or the data was refused.
bool GR_D3D_SetUniformData(ShaderD3D* record, int32_t uniform, const void* data, int32_t n);
// Sends the uniforms of every changed constant buffer to the bound program.
void GR_D3D_ApplyShaderConstants(ShaderD3D* record);
// The game text as the GL 3.3 core compiler takes it (a new text, memory manager).
char* Shaders_TranslateSource(const char* text, bool pixel);
