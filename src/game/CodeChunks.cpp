#include "game/CodeChunks.h"

#include <cstring>
#include <vector>

#include "game/ChunkWalk.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/Instruction.h"

CodeEntryTable g_CodeEntries;
VariableChunkCounts g_VariableCounts;

namespace {

// Opcodes of the older numbering (bits 24-28) in the current one; 17 to 22 all compare.
constexpr uint8_t kOldOpcodes[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                     20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
constexpr uint32_t kOpcodeBits = 0x1F000000u;
constexpr uint8_t kOpcodeCompare = 21;
constexpr int32_t kArgumentsIndex = 10000000;
constexpr int32_t kFunctionRecordSize = 12;
constexpr int32_t kVariableRecordSize = 20;
constexpr int32_t kOldVariableRecordSize = 12;

uint32_t LoadWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
void StoreWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// Low bits of a link as a signed distance.
int64_t SignedLow(uint32_t word, int bits)
{
    const uint32_t mask = (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    const uint32_t low = word & mask;
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int64_t>(static_cast<int32_t>((low ^ sign) - sign));
}

// Writes an index into every reference of one chain. Each place is the word at position +
// wordOffset; the link to the next place is read from that word before it is written. The
// last place's word holds no link, so the position is never followed past the n-th place.
// Every place lies inside the code chunk's body, and no byte of it is written twice in one
// chunk's chains: a link of 0, or one that leads back, would otherwise patch a place again
// (and a chain of billions of places would never end). The marks cost one bit per byte of
// the code chunk, made when the first chain is patched.
class ChainPatcher {
public:
    ChainPatcher(uint8_t* image, const CodeChains& chains)
        : m_image(image), m_start(chains.codeStart), m_end(chains.codeStart + chains.codeSize)
    {
    }

    // The word at a file offset, when all four bytes lie inside the code chunk.
    bool WordAt(int64_t at, uint32_t* word) const
    {
        if (at < m_start || at > m_end - 4) return false;
        *word = LoadWord(m_image + at);
        return true;
    }

    template <typename Link>
    bool Patch(uint32_t first, uint32_t count, int64_t wordOffset, int32_t index, Link link)
    {
        if (count == 0) return true;
        // No chain has more places than the code chunk has words.
        if (count > (m_end - m_start) / 4) return false;
        if (m_marks.empty()) m_marks.assign(static_cast<size_t>((m_end - m_start + 63) / 64), 0);
        int64_t position = first;
        const uint32_t value = static_cast<uint32_t>(index) & kReferenceIndexBits;
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t at = position + wordOffset;
            uint32_t old = 0;
            if (!WordAt(at, &old) || !Mark(at - m_start)) return false;
            StoreWord(m_image + at, (old & kReferenceKeptBits) | value);
            position += link(old);
        }
        return true;
    }

private:
    // Marks the four bytes of a place; false when one of them was marked before.
    bool Mark(int64_t offset)
    {
        for (int64_t b = offset; b < offset + 4; ++b)
            if ((m_marks[static_cast<size_t>(b >> 6)] >> (b & 63) & 1u) != 0) return false;
        for (int64_t b = offset; b < offset + 4; ++b) m_marks[static_cast<size_t>(b >> 6)] |= uint64_t{1} << (b & 63);
        return true;
    }

    uint8_t* m_image;
    int64_t m_start;
    int64_t m_end;
    std::vector<uint64_t> m_marks;
};

// The instructions a function chain of the older layout passes through: a call, or a push
// whose 4-byte operand carries the function index (a function value).
bool CarriesFunctionReference(uint32_t word)
{
    const uint8_t opcode = VM_Opcode(word);
    const bool callOrPush = opcode == OP_CALL || opcode == OP_PUSH || opcode == OP_PUSHL || opcode == OP_PUSHG || opcode == OP_PUSHB;
    return callOrPush && VM_OperandSize(word) == 4;
}

// The word at a chain's first occurrence shows which layout the chain was written in: an
// instruction that carries a reference in the older one, anything else (the reference word
// itself) in the newer one. A chain of the other layout is read as garbage, so it is refused.
bool FirstOccurrenceFits(const ChainPatcher& patcher, uint32_t first, FunctionChainLayout layout)
{
    uint32_t word = 0;
    if (!patcher.WordAt(first, &word)) return false;
    return CarriesFunctionReference(word) == (layout == FunctionChainLayout::kAtInstruction);
}

int64_t FunctionLink(uint32_t old) { return static_cast<int64_t>(static_cast<int32_t>(old)); }
int64_t VariableLink(uint32_t old) { return SignedLow(old, 28); }
int64_t OldVariableLink(uint32_t old) { return SignedLow(old, 29); }

bool Damaged(const char* tag)
{
    GameData_ReportDamage(tag);
    return false;
}

int32_t ResolveFunction(const char* name)
{
    int32_t index = -1;
    if (name == nullptr || !Code_Function_Find(name, &index)) {
        GameData_LoadError("Error on load\nUnable to find function %s\n", name != nullptr ? name : "");
        return -1;
    }
    return index;
}

void UnknownVariable(const char* name)
{
    GameData_LoadError("Error on load\nUnable to find variable %s\n", name != nullptr ? name : "");
}

bool ObjectRuntimeOn() { return (g_GameHeader.infoFlags & kInfoObjectRuntime) != 0; }

bool IsArguments(const char* name) { return name != nullptr && std::strcmp(name, "arguments") == 0; }

std::vector<const char*> g_functionTable;

}  // namespace

void Code_FreeEntries()
{
    QV_FREE(g_CodeEntries.entries);
    g_CodeEntries = CodeEntryTable{};
    g_functionTable.clear();
}

const std::vector<const char*>& Function_ChunkNames() { return g_functionTable; }

CodeChains Code_FindChains(const uint8_t* image, int64_t size)
{
    CodeChains chains;
    if (image == nullptr || !Chunk_FormSizeMatches(image, size)) return chains;
    bool laterChunks = false;
    Chunk_Walk(image, size, [&](const Chunk& chunk) {
        if (chunk.tag == ChunkTag("CODE")) {
            chains.codeStart = chunk.bodyOffset;
            chains.codeSize = chunk.size;
        }
        if (chunk.tag == ChunkTag("SEQN") || chunk.tag == ChunkTag("TAGS") || chunk.tag == ChunkTag("ACRV"))
            laterChunks = true;
    });
    chains.functions = laterChunks ? FunctionChainLayout::kAtReference : FunctionChainLayout::kAtInstruction;
    return chains;
}

uint8_t Code_TranslateOldOpcode(uint32_t oldOpcode) { return kOldOpcodes[oldOpcode & 0x1F]; }

void Code_TranslateOldOpcodes(uint8_t* bytecode, int64_t length)
{
    int64_t position = 0;
    while (position <= length - 4) {
        const uint32_t word = LoadWord(bytecode + position);
        const uint8_t opcode = Code_TranslateOldOpcode(word >> 24);
        uint32_t translated = (word & ~kOpcodeBits) | (static_cast<uint32_t>(opcode) << 24);
        if (opcode == kOpcodeCompare) {
            const uint32_t kind = ((word >> 24) - 16) & 0xFF;
            translated = (translated & ~0x0000FF00u) | (kind << 8);
        }
        StoreWord(bytecode + position, translated);
        position += VM_InstructionSize(word);
    }
}

bool Code_LoadChunk(uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize)
{
    Code_FreeEntries();
    DataReader file(image, imageSize);
    DataReader chunk = file.Window(body - image, size);
    const uint32_t count = chunk.ReadCount(4);
    if (!chunk.Ok()) return Damaged("CODE");
    g_CodeEntries.entries = static_cast<CodeEntry*>(QV_ALLOC(sizeof(CodeEntry) * (count > 0 ? count : 1), true));
    const bool newFormat = g_GameHeader.newCodeFormat;
    for (uint32_t i = 0; i < count; ++i) {
        DataReader entry = file.From(chunk.ReadU32());
        CodeEntry e{};
        e.name = entry.ReadString();
        e.length = entry.ReadU32();
        int64_t start = entry.Position();
        if (newFormat) {
            e.localsCount = entry.ReadU16();
            e.argumentWord = entry.ReadU16();
            const int64_t field = entry.Position();
            start = field + entry.ReadI32();
            e.parentOffset = entry.ReadU32();
            if (e.parentOffset > e.length) entry.Fail();
        }
        // The bytecode lies inside the chunk that carries it.
        const uint8_t* code = chunk.Bytes(start, e.length);
        if (!entry.Ok() || code == nullptr || start < chunk.WindowStart() ||
            start + e.length > chunk.WindowEnd())
            return Damaged("CODE");
        e.bytecode = code;
        g_CodeEntries.entries[g_CodeEntries.count++] = e;
        if (!newFormat) Code_TranslateOldOpcodes(image + start, e.length);
    }
    return true;
}

bool Function_LoadChunk(uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize, const CodeChains& chains)
{
    DataReader file(image, imageSize);
    DataReader chunk = file.Window(body - image, size);
    ChainPatcher patcher(image, chains);
    g_functionTable.clear();
    if (g_GameHeader.newCodeFormat) {
        // The older layout reads the reference word in the operand after the instruction.
        const int64_t wordOffset = chains.functions == FunctionChainLayout::kAtInstruction ? 4 : 0;
        const uint32_t functions = chunk.ReadCount(kFunctionRecordSize);
        for (uint32_t i = 0; i < functions && chunk.Ok(); ++i) {
            const char* name = chunk.ReadString();
            const uint32_t occurrences = chunk.ReadU32();
            const uint32_t first = chunk.ReadU32();
            if (!chunk.Ok()) break;
            const int32_t index = ResolveFunction(name);
            if (index < 0) return false;
            g_functionTable.push_back(name);
            if (occurrences > 0 && !FirstOccurrenceFits(patcher, first, chains.functions)) return Damaged("FUNC");
            if (!patcher.Patch(first, occurrences, wordOffset, index, FunctionLink)) return Damaged("FUNC");
        }
        if (!chunk.Ok()) return Damaged("FUNC");
        const int64_t section = chunk.Position();
        if (!Code_LoadLocals(image + section, chunk.WindowEnd() - section, image, imageSize)) return Damaged("FUNC");
        return true;
    }
    // Older format: records fill the body; zero bytes after them are padding.
    while (chunk.Remaining() >= kFunctionRecordSize) {
        const uint32_t nameOffset = chunk.ReadU32();
        const uint32_t occurrences = chunk.ReadU32();
        const uint32_t first = chunk.ReadU32();
        if (nameOffset == 0 && occurrences == 0 && first == 0) continue;
        const char* name = chunk.String(nameOffset);
        if (!chunk.Ok()) return Damaged("FUNC");
        const int32_t index = ResolveFunction(name);
        if (index < 0) return false;
        g_functionTable.push_back(name);
        if (!patcher.Patch(first, occurrences, 4, index, FunctionLink)) return Damaged("FUNC");
    }
    return true;
}

bool Code_LoadLocals(const uint8_t* section, int64_t size, const uint8_t* image, int64_t imageSize)
{
    return Code_Variable_LoadLocals(section, size, image, imageSize);
}

bool VARI_Load(uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize, const CodeChains& chains)
{
    g_VariableCounts = VariableChunkCounts{};
    DataReader file(image, imageSize);
    DataReader chunk = file.Window(body - image, size);
    ChainPatcher patcher(image, chains);
    if (!chunk.Ok()) return Damaged("VARI");

    if (!g_GameHeader.newCodeFormat) {
        Code_Variable_Init(0, 0);
        while (chunk.Remaining() >= kOldVariableRecordSize) {
            const uint32_t nameOffset = chunk.ReadU32();
            const uint32_t occurrences = chunk.ReadU32();
            const uint32_t first = chunk.ReadU32();
            if (nameOffset == 0 && occurrences == 0 && first == 0) continue;
            const char* name = chunk.String(nameOffset);
            if (!chunk.Ok()) return Damaged("VARI");
            const int32_t id = Code_Variable_FindOrAddGlobal(name);
            if (id < 0) {
                UnknownVariable(name);
                return false;
            }
            if (!patcher.Patch(first, occurrences, 4, id, OldVariableLink)) return Damaged("VARI");
        }
        return true;
    }

    if (size < 32) {
        Code_Variable_Init(0, 0);
        return false;
    }
    const int32_t globals = chunk.ReadI32();
    int32_t instances = chunk.ReadI32();
    const int32_t locals = chunk.ReadI32();
    if (globals < 0 || instances < 0 || locals < 0) return Damaged("VARI");
    if (instances == 0) instances = 2;
    g_VariableCounts.globals = globals;
    g_VariableCounts.instances = instances;
    g_VariableCounts.locals = locals;
    Code_Variable_Init(globals, instances);
    VerboseConsole->Output("got %d global variables\n", globals);
    VerboseConsole->Output("got %d instance variables\n", instances);
    VerboseConsole->Output("got %d local variables\n", locals);

    const bool objectRuntime = ObjectRuntimeOn();
    if (objectRuntime) Code_Variable_Define("arguments", VARKIND_SELF, kArgumentsIndex);
    while (chunk.Remaining() >= kVariableRecordSize) {
        const uint32_t nameOffset = chunk.ReadU32();
        if (nameOffset == 0) break;
        const char* name = chunk.String(nameOffset);
        int32_t kind = chunk.ReadI32();
        int32_t index = chunk.ReadI32();
        const uint32_t occurrences = chunk.ReadU32();
        const uint32_t first = chunk.ReadU32();
        if (!chunk.Ok()) return Damaged("VARI");
        if (index == VARKIND_BUILTIN) {
            kind = VARKIND_BUILTIN;
            if (objectRuntime && IsArguments(name)) {
                kind = VARKIND_SELF;
                index = kArgumentsIndex;
            }
        }
        if (kind == VARKIND_GLOBAL && index >= 0 && index < globals) Code_Variable_SetGameGlobal(index, name);
        if (kind == VARKIND_LOCAL && index >= 0 && index >= g_VariableCounts.localSlots)
            g_VariableCounts.localSlots = index + 1;
        const int32_t id = Code_Variable_Define(name, kind, index);
        if (id < 0) {
            UnknownVariable(name);
            return false;
        }
        if (!patcher.Patch(first, occurrences, 4, id, VariableLink)) return Damaged("VARI");
    }
    return true;
}
