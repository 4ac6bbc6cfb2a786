// The graphics group of built-ins: its registration, family by family, and the helpers its
// built-ins share with other groups.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;

// Graphics_RegisterBuiltins (gfx/Graphics.h) registers the families in this order: display
// (the window family is registered by the game layer), screen and pixel reads, draw colour and
// colours, clearing and shapes, primitives, surfaces.
void Graphics_RegisterDisplayBuiltins();
void Graphics_RegisterScreenBuiltins();
void Graphics_RegisterDrawStateBuiltins();
void Graphics_RegisterColourBuiltins();
void Graphics_RegisterShapeBuiltins();
void Graphics_RegisterPrimitiveBuiltins();
void Graphics_RegisterSurfaceBuiltins();

// ---- helpers ----

// Graphics_ReturnRealArray (gfx/Graphics.h): result becomes a new array of n reals.

// One element of a mixed array: the text when it is not null, else the real.
struct GraphicsMixedValue {
    double real;
    const char* text;
};
void Graphics_ReturnMixedArray(RValue* result, int n, const GraphicsMixedValue* values);
// The text form of the value in a new block of the memory manager (its length plus the
// terminator), which the caller frees; initialSize is the room first allocated for it.
char* Graphics_ValueToText(const RValue* value, size_t initialSize);
// Byte 3 of every 4-byte pixel becomes 0xFF.
void Graphics_SetOpaque(uint8_t* pixels, int width, int height);
