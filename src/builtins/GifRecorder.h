// The GIF recorder: recordings of a fixed size that take surfaces as frames (reduced to 256
// colours by a fixed 3-3-2 palette or by the NeuQuant quantiser) and are encoded by giflib
// into a buffer, then written to a file or handed to the script.
#pragma once

#include <cstdint>

// The recording id, or -1 (no size, a size of 0 or less, or one whose pixel count overflows).
int32_t Gif_Open(int32_t width, int32_t height, bool hasBackground, uint32_t background);
// Quantisation: 0 the fixed palette, else the NeuQuant sample factor (1 to 30). 0 when the
// frame was added (or the read-back failed), -1 when nothing was done.
int32_t Gif_AddSurface(int32_t id, int32_t surface, int32_t delay, int32_t xOffset, int32_t yOffset, int32_t sampleFactor);
// 0, or -1 for an id without a recording.
int32_t Gif_Save(int32_t id, const char* name);
// The buffer holding the GIF, or -1.
int32_t Gif_SaveBuffer(int32_t id);
// Every recording dropped (shut-down and tests).
void Gif_FreeAll();

// The fixed palette's index of a colour.
int32_t Gif_FixedPaletteIndex(uint32_t red, uint32_t green, uint32_t blue);

// The quantiser on its own: pixels hold red in bits 0-7, green 8-15, blue 16-23. Fills the 256
// colours (red, green, blue per entry) and the index of each pixel. False (a runtime error
// raised) for a sample factor outside 1-30 or fewer than 503 pixels.
bool Gif_Quantise(const uint32_t* pixels, int32_t count, int32_t sampleFactor, uint8_t palette[256][3], uint8_t* indices);

// The Misc group's gif_* built-ins.
void Gif_RegisterBuiltins();
