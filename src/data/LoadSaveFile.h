// An open file held whole in a grow buffer: read from the bundle or the save area when it is
// opened, written back to the save area as a whole when a file opened for writing is closed.
// The stdio-like routines over it serve the file built-ins, the game save and load, the secure
// map files and the PNG writer.
#pragma once

#include <cstdint>

class IBuffer;

struct LoadSaveFile {
    IBuffer* contents;  // owned; its position is the file position
    bool textMode;      // a leading UTF-8 signature is skipped when the file is opened
    char* path;         // where a file to be written back goes (owned), or null
    int32_t writeFlag;  // 1: written back on closing
};

// Opens by an fopen-style mode: "r" read, "w" write, "a" append (read and write, position at
// the end), "+" written back on closing, "t" text. The file is read from the bundle, else the
// save area. Null when nothing was read and nothing is to be written (or the name is empty).
LoadSaveFile* LoadSaveFile_Open(const char* name, const char* mode);
// A file over a copy of the bytes, read only (nothing is written back).
LoadSaveFile* LoadSaveFile_FromBytes(const void* bytes, int32_t length);
// Writes a file opened for writing back (through the save area's whole-file writer), then
// frees it. Null is ignored.
void LoadSave_FClose(LoadSaveFile* file);
int32_t LoadSave_FRead(void* destination, int32_t elementSize, int32_t count, LoadSaveFile* file);
int32_t LoadSave_FWrite(const void* bytes, int32_t elementSize, int32_t count, LoadSaveFile* file);
// Bases 0 start, 1 relative, 2 end (the offset counts back, clamped to the size); answers the
// position.
int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int32_t base);
int32_t LoadSave_FTell(LoadSaveFile* file);
int32_t LoadSave_FSize(LoadSaveFile* file);
bool LoadSave_FEof(LoadSaveFile* file);
bool LoadSave_FEoln(LoadSaveFile* file);
// The byte at the position (advancing), or 0xFF at the end (the position still moves on).
int32_t LoadSave_FGetC(LoadSaveFile* file);
// Writes the text with every line feed that does not follow a carriage return written as
// carriage return and line feed; answers the bytes written.
int32_t LoadSave_FPuts(LoadSaveFile* file, const char* text);
// Skips white space and reads the longest number (as strtod in the C locale); answers the
// characters used (0 and the real 0 when there is no number).
int32_t LoadSave_FReadReal(LoadSaveFile* file, double* out);
