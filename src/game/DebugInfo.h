// The debug-information file written beside the game data by the authoring tool: per code
// entry its line-number table and source text, and the instance names, for the code objects and
// the debugger. Every lookup is bounded by the counts the file gives and by the file itself.
#pragma once

#include <cstdint>

// Walks the file's chunks and keeps the "DBGI", "SCPT" and "INST" tables. The image stays owned
// by the caller and must live until DebugInfo_Clear. A wrong form size reads nothing; a table
// that does not lie inside the file is not kept.
void DebugInfo_Load(const uint8_t* image, int64_t size);
// Empties every table (Game_FreeData).
void DebugInfo_Clear();
// The debug entry of a code entry ({u32 word count N, N words}) or null: none for an index
// beyond the code table, an entry number beyond the entry table, an offset of 0, or an entry
// whose words do not lie inside the file.
const uint8_t* DebugInfo_GetEntry(int32_t codeIndex);
// The entry's N words and their length in bytes; false when there is none.
bool DebugInfo_GetLineTable(int32_t codeIndex, const uint8_t** words, int32_t* lengthBytes);
// The code's source text through the "SCPT" table, or null (no table, an index beyond its
// count, an offset of 0, or a text that does not lie inside the file).
const char* DebugInfo_GetSourceText(int32_t codeIndex);
// The "INST" table: its count and the file offset of its records (0 when none).
int32_t DebugInfo_InstanceCount();
const uint8_t* DebugInfo_InstanceTable();
