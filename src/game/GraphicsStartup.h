// Graphics start-up on the game window, and the texture chunk that hands the game's texture
// pages to the graphics layer.
#pragma once

#include <cstdint>

// "Init Graphics": the display mode the options ask for, the back end on the game window,
// the textures of backgrounds and sprites; false when the back end fails to start (start-up
// stops then).
bool Game_InitGraphics();

// The display mode of the options' codes: -1 for a value a code leaves as it is.
struct OptionsDisplayMode {
    int width = -1, height = -1, refreshRate = -1, bitsPerPixel = -1;
};
OptionsDisplayMode Game_DisplayModeOfCodes(int32_t resolution, int32_t refreshRate, int32_t colourDepth);

// The "TXTR" reader: one texture per page image; the texture page entries kept from "TPAG" and
// the texture groups get texture ids in place of page numbers. False (reported damaged) for a
// record that does not lie inside the file.
bool Texture_LoadChunk(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize);
// The texture id of each page of the last "TXTR" chunk (index = page number), and its count.
const int32_t* Texture_GetIdTable(int32_t* count);
void Texture_FreeIdTable();
