// The CSV reader behind load_csv: a comma-separated text file becomes a new grid whose cells hold
// the fields as strings, one row per line and one column per field of the first line. The
// grids belong to the data-structure layer, which installs the routines that make and fill
// them (CSV_SetGridTarget); until then no grid can be made and every load answers -1.
#pragma once

#include <cstddef>
#include <cstdint>

// How the reader reaches the grids of the layer above.
struct CsvGridTarget {
    // A new grid of width x height cells; its id, or -1.
    int32_t (*create)(int32_t width, int32_t height) = nullptr;
    // The grid of an id, or null.
    void* (*get)(int32_t id) = nullptr;
    // Stores a copy of length bytes of text as a string in the cell; a cell outside the grid
    // is left alone.
    void (*setCell)(void* grid, int32_t column, int32_t row, const char* text, size_t length) = nullptr;
    // Destroys the grid of an id and empties its slot.
    void (*destroy)(int32_t id) = nullptr;
};
// Installs the routines (null: none, so that no grid can be made).
void CSV_SetGridTarget(const CsvGridTarget* target);

// The file read whole from the save area, else from the game folder, as a new grid: its id, or
// -1 for a missing or empty file, a first line without a field, or a grid larger than the text
// could fill (more than 64 cells per byte of text, beyond a million cells).
int32_t Support_LoadCSV(const char* fileName);
// The same for a zero-terminated text in memory, which is cut into lines in place; the name is
// only for the diagnostic.
int32_t CSV_LoadText(char* text, const char* name);

// Lines of a text: a CR, an LF or a CR LF ends a line; an LF after another line end is an
// empty line; a final CR or CR LF adds nothing, a final LF an empty last line. 0 for an empty
// text.
int32_t CSV_CountLines(const char* text);
// The starts of up to lineCount lines, the line ends in the text overwritten with zero bytes;
// a new array from the memory manager (the caller frees it). Some empty lines that the count
// takes are skipped here: *splitCount receives the number of lines found, never more than
// lineCount.
char** CSV_SplitLines(char* text, int32_t lineCount, int32_t* splitCount);
// 1 plus the commas of the line outside quoted fields; 0 for a null line.
int32_t CSV_CountFields(const char* line);
// Parses each line into its row of the grid (fields beyond the grid's width are dropped);
// false when the id names no grid.
bool CSV_FillGrid(char* const* lines, int32_t lineCount, int32_t gridId);
// Stores a copy of the text as a string in the cell; nothing for a null grid or text.
void CSV_SetCell(void* grid, int32_t column, int32_t row, const char* text, size_t length);
