// The code listing: one human-readable line per instruction (address, offset, bytes, mnemonic
// with type suffixes, operand), and the name lookups it prints through.
#pragma once

#include <cstdint>

#include "platform/Console.h"
#include "platform/TextBuffer.h"

// Names the listing prints belong to neighbours of the instruction set; each is an installable
// lookup, so the listing works before those tables exist and tests can answer for them.
struct VMListingNames {
    // The variable's name (Code_Variable_GetName's contract); null counts as unknown.
    const char* (*variableName)(const char* codeName, int32_t accessKind, int32_t id);
    // A built-in function's name by call index, null when there is none.
    const char* (*functionName)(int32_t index);
    // Text of an entry of the game data's string table, null when there is none.
    const char* (*stringText)(int32_t index);
    // Text of an entry of the debugger's temporary string table, null when there is none.
    const char* (*debugStringText)(int32_t index);
};
void VM_SetListingNames(const VMListingNames& names);
const VMListingNames& VM_GetListingNames();
// Back to the defaults.
void VM_ResetListingNames();

// Formats into a 4096-byte scratch text and appends the result to the line.
void VM_ListingAppend(TextBuffer* line, const char* format, ...) QV_PRINTF(2, 3);

// Formats the listing line of the instruction at offset into line (cleared first; a null line
// uses a scratch text), writes it to the console as plain text (none when console is null) and
// answers the offset of the next instruction. Nothing past length is read: an instruction or
// operand cut off by the end is listed with what there is and the answer is length. An offset
// outside the code answers length and lists nothing. codeName serves the variable-name
// lookup of locals and may be null.
int32_t VM_DisassembleInstruction(TextBuffer* line, const uint8_t* bytecode, int32_t length, int32_t offset,
                                  tagIConsole* console, const char* codeName = nullptr);

// Lists a whole code buffer from offset 0 while the offset is below its length.
void VM_DisassembleCode(const char* name, const uint8_t* bytecode, int32_t length, tagIConsole* console);
