// The path table: every path of the running game by path index, the game data's paths first,
// then those that scripts add, each with its name. Deleting a path leaves its slot empty, so
// indices never move; only Path_Assign fills an empty slot again.
#pragma once

#include <cstdint>

class CPath;

// The start-up's steps (object/Objects.h): an empty table, the "PATH" reader, freeing them all.
void PathTable_Init();
bool PathTable_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
void PathTable_FreeAll();

// A new empty path (closed, straight, precision 4) named "__newpath<index>" in a new slot at
// the end; answers its index.
int32_t Path_Add();
// A copy of the source in a new slot at the end; -1 when the source names no path.
int32_t Path_Duplicate(int32_t source);
// Copies the source path into the target slot (making a path there when it is empty). False
// for a source that names no path or a target outside the slots; assigning a path to itself
// raises "ERROR: Can not assign a path to itself!".
bool Path_Assign(int32_t target, int32_t source);
// Destroys the path and its name; false when the index names no path.
bool Path_Delete(int32_t index);
// draw_path for the graphics layer: the path as a line strip, drawn from (x, y) unless
// absolute; false when the index names no path.
bool Path_Draw(int32_t index, float x, float y, bool absolute);
// The path, or null when the index is outside the slots or its slot is empty.
CPath* Path_Find(int32_t index);
bool Path_Exists(int32_t index);
// The slot's name when it holds a path ("" for a path Path_Assign made without one), else
// "<undefined>".
const char* Path_GetName(int32_t index);
// Slots, empty ones included.
int32_t Path_Count();
// Slots that hold a path.
int32_t Path_CountUsed();
// The lowest index of a path with exactly this name (case-sensitive), or -1.
int32_t Path_FindByName(const char* name);
