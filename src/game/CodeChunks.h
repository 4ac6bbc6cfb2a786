// The code, function and variable chunks: the code entries the interpreter builds its code
// objects from, the old-format opcode translation, and the patching of function and variable
// references through the chains the "FUNC" and "VARI" chunks give.
#pragma once

#include <cstdint>
#include <vector>

// One entry of the "CODE" chunk, checked against the file: the name and the whole bytecode lie
// inside it.
struct CodeEntry {
    const char* name;
    const uint8_t* bytecode;   // a child entry: its parent's bytecode start
    uint32_t length;           // bytes (a child entry: its parent's whole length)
    uint16_t localsCount;      // new format only
    uint16_t argumentWord;     // new format: argument count in the low 13 bits, 3 flag bits above
    uint32_t parentOffset;     // new format: where a child entry's code starts in the bytecode
};

struct CodeEntryTable {
    CodeEntry* entries = nullptr;
    int32_t count = 0;
};
// The entries of the last "CODE" chunk read by Code_LoadChunk, in chunk order (the code index).
extern CodeEntryTable g_CodeEntries;
// Forgets them, and the function table below.
void Code_FreeEntries();

// The game data's function table: the name of each record of the last "FUNC" chunk read, in
// chunk order (the debugger lists them); the names lie in the image.
const std::vector<const char*>& Function_ChunkNames();

// Reference operands keep their top 5 bits; the low 27 receive the index.
constexpr uint32_t kReferenceKeptBits = 0xF8000000u;
constexpr uint32_t kReferenceIndexBits = 0x07FFFFFFu;

// Counts of the "VARI" chunk (new format; 0 in the older one). The locals slot count is one
// past the largest local-variable index defined: local indices come from one space shared by
// all codes, so the third count word is no bound for them.
struct VariableChunkCounts {
    int32_t globals = 0;
    int32_t instances = 0;
    int32_t locals = 0;
    int32_t localSlots = 0;
};
extern VariableChunkCounts g_VariableCounts;

// The "CODE" reader: keeps the entries; in the older format translates each entry's bytecode
// in place. False (and the chunk reported damaged) when an entry or its bytecode does not lie
// inside the file.
bool Code_LoadChunk(uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize);
// Rewrites older-format instruction words into the current numbering, over length bytes.
void Code_TranslateOldOpcodes(uint8_t* bytecode, int64_t length);
// The current opcode of an older-format opcode (bits 24-28 of the word).
uint8_t Code_TranslateOldOpcode(uint32_t oldOpcode);
// Where the occurrences of a new-format function chain point. Files that carry a "SEQN",
// "TAGS" or "ACRV" chunk point at the reference word itself; the files of the generation
// before point at the instruction (a call, or a push of a function value), whose operand holds
// the reference word: the link to the next occurrence's instruction, or the last one's name.
// The bytecode version does not tell the two apart; the chunks do.
enum class FunctionChainLayout : uint8_t { kAtReference, kAtInstruction };

// What the chains of a file may write and how its function chains run: the body of its code
// chunk (the last "CODE" chunk, the one the code entries come from; empty without one), as
// file offsets, and the layout its chunk tags give.
struct CodeChains {
    int64_t codeStart = 0;
    int64_t codeSize = 0;
    FunctionChainLayout functions = FunctionChainLayout::kAtInstruction;
};
// Read off the file's chunks (as far as they can be walked).
CodeChains Code_FindChains(const uint8_t* image, int64_t size);

// The "FUNC" reader: resolves each function name and writes its index at every place of its
// chain, then reads the code-locals section (new format). True unless the load failed; a chain
// that leaves the code chunk, reaches a place twice or whose first occurrence does not fit the
// layout is damage.
bool Function_LoadChunk(uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize, const CodeChains& chains);
// The "VARI" reader of the header pre-pass: defines the variables and patches their chains
// (each inside the code chunk, no place twice). False for a new-format chunk shorter than 32
// bytes (the tables are reset to 0, 0, 0) and when the load failed.
bool VARI_Load(uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize, const CodeChains& chains);
// The code-locals section of "FUNC" into the interpreter's table of local names.
bool Code_LoadLocals(const uint8_t* section, int64_t size, const uint8_t* image, int64_t imageSize);

