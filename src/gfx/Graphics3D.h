// The 3D group: matrices as scripts see them, the script matrix stack, the eight lights with
// the ambient colour and the lighting switch, and the gpu_ state built-ins.
#pragma once

#include <cstdint>

struct Matrix;

constexpr int kLightCount = 8;
constexpr int kMatrixStackSlots = 51;

// The light settings in the layout they are sent to game shaders: the vector arrays are
// consecutive blocks of eight four-float vectors.
struct LightTable {
    float enabled[kLightCount];
    int32_t type[kLightCount];      // 0 directional, 1 point
    bool lightingOn;
    float direction[kLightCount][4];
    float positionRange[kLightCount][4];
    float colour[kLightCount][4];
    uint32_t ambient;               // 0xAABBGGRR
};
const LightTable& GR3D_Lights();
// The process-wide start: lights off and zero, ambient white, the matrix stack at identity.
void GR3D_Reset();

// The matrix stack: its depth (0 to 50) and top slot.
int32_t GR3D_MatrixStackDepth();
const Matrix& GR3D_MatrixStackTop();

void GR3D_RegisterBuiltins();
