// Input layouts: how the device feeds a vertex shader's inputs from the elements of a vertex
// layout. Each layout is a vertex array object whose attributes are named by semantic
// (in_POSITION0, in_TEXCOORD1, ...); layouts for script vertex formats are made once per
// (shader, format) pair and kept in a cache of the shader. Only the back end includes this.
#pragma once

#include <cstdint>

#include "render/GL.h"

// An input of a vertex shader: its semantic, the attribute location it was given, and whether
// the shader reads it as whole numbers (an ivec or uvec input).
struct ShaderInput {
    int32_t usage = 0;          // 1 position, 2 colour, 3 normal, 4 texcoord, ...; 0 unknown
    int32_t semanticIndex = 0;
    GLint location = -1;
    bool integer = false;
};

// Defined by the batcher; callers only hold pointers to it.
struct InputLayoutD3D;

// The layouts made for one vertex shader, by vertex format. A layout that could not be made
// is kept as null, so that the failure is reported once.
struct InputLayoutCache {
    struct Entry {
        uint32_t format;
        InputLayoutD3D* layout;
    };
    int32_t lastHit = -1;
    Entry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// The layout of the format (a built-in stride or a vertex-format id) for a shader with these
// inputs, made and cached on first use; null when the format cannot feed the shader.
InputLayoutD3D* GR_D3D_GetInputLayout(uint32_t format, InputLayoutCache* cache, const ShaderInput* inputs,
                                      int inputCount);
// Releases every layout of the cache and empties it.
void GR_D3D_ReleaseInputLayoutCache(InputLayoutCache* cache);
// The active inputs of a linked program, named in_<SEMANTIC><index> (the index may be left
// out for 0); other names get usage 0, which no element feeds. Returns how many were written.
int GR_D3D_GetShaderInputs(GLuint program, ShaderInput* inputs, int maxInputs);
