// From a bytecode offset to a source line, for error reports, call stacks and the debugger.
#pragma once

#include <cstdint>

// One entry of a code object's line table: {bytecode offset, character position in the
// source text}. Tables come from the debug-information file and may lie unaligned.
struct __attribute__((packed)) CodeLineEntry {
    int32_t offset;
    int32_t position;
};
static_assert(sizeof(CodeLineEntry) == 8);

// The last entry whose bytecode offset is not above offset, in a table of lengthBytes / 8
// entries in ascending offset order; null when the table is null, empty, or its first entry
// already lies above offset.
const CodeLineEntry* CodeLineTable_Find(const void* table, int32_t lengthBytes, int32_t offset);

// The text of the source line holding the entry's character position (code points), at most
// 255 bytes, in a static buffer valid until the next call; "<unknown source line>" without an
// entry. A position past the end of the text means its last character.
const char* Code_SourceLineText(const CodeLineEntry* entry, const char* text);

// The 1-based line number of the entry's character position, honouring the first "#line "
// directive met on the way (the walk stops there). -1 without an entry or text. When outName is
// given it is set to null, or to a new copy (memory manager; the caller frees it) of the
// directive's name. Never reads past the text's terminating zero.
int32_t Code_LineNumberFromText(const CodeLineEntry* entry, const char* text, char** outName = nullptr);
