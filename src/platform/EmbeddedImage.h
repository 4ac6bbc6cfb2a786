// The images built into the program (particle shapes, the debug overlay's font picture, the
// splash screen) and the table that registers them.
//
// Table layout (little-endian): count (u32) at 0; for entry i, its size in bytes (u32) at
// 4 + 8 i and its offset from the table's start (u32) at 8 + 8 i; the entries follow.
// An entry is a "RAW " image ("RAW ", width, height, format word 0 for 32-bit pixels, each
// u32, then width x height pixels of 4 bytes R, G, B, A) or a PNG file.
#pragma once

#include <cstdint>

// Entries of the program's own table: 0-14 "RAW " 64 x 64 (1-14 are the particle shapes
// pixel, disk, square, line, star, circle, ring, sphere, flare, spark, explosion, cloud,
// smoke, snowflake), 15 "RAW " 256 x 128 (the debug font), 16 PNG 64 x 64 (a soft disc),
// 17 PNG 1920 x 1080 (the splash screen).
constexpr int kEmbeddedImageCount = 18;

// The program's own table, built on first use and kept for the life of the process.
const void* EmbeddedImage_BuiltinTable();

// Registers a table (null forgets it) and sums its entry sizes. Called once at
// initialisation; the table must stay valid while it is registered.
void EmbeddedImage_SetTable(const void* table);
// Entries of the registered table; 0 without one.
int EmbeddedImage_Count();
// The bytes of entry index and their number, or null for an index outside the table.
const uint8_t* EmbeddedImage_GetEntry(int index, uint32_t* size);
// True when pointer lies in [table start, table start + sum of the entry sizes).
bool EmbeddedImage_Contains(const void* pointer);

// The back end's loader of images in memory, GR_D3D_CreateTextureFromFileData ("RAW " or PNG
// bytes -> a new texture, or null). The render back end installs it when it starts; null
// removes it.
using EmbeddedImageTextureLoader = void* (*)(const void* data, uint32_t size);
void EmbeddedImage_SetTextureLoader(EmbeddedImageTextureLoader loader);
// A texture made from entry index through the installed loader; null for an index outside
// the table or while no loader is installed.
void* EmbeddedImage_CreateTexture(int index);

// The debug font picture (entry 15) holds the characters kDebugFontFirst to kDebugFontLast
// in cells of 16 x 16 pixels, 16 per row, starting with the first character at the top left.
// Each glyph is white on transparent, 10 x 14 pixels at (1, 1) inside its cell.
constexpr int kDebugFontFirst = 32;
constexpr int kDebugFontLast = 136;
// The glyph record {u, v, width, height} in pixels of the picture: the cell's corner, the
// advance (12) and the height (15). False (and zeros) for a character outside the font.
bool EmbeddedImage_DebugFontGlyph(int code, uint8_t glyph[4]);
