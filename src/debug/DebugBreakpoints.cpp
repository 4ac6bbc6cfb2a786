// The breakpoint table: break words planted in the loaded bytecode at the addresses the
// debugger chose, and taken out again whenever anyone needs to see the game's own code.
#include <cstring>

#include "debug/DebugState.h"
#include "debug/Debugger.h"
#include "platform/MemoryManager.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/Instruction.h"

namespace {

constexpr int kBreakpointCount = 256;
constexpr uint32_t kBreakWord = 0xFFFF0000u;

struct DebugBreakpoint {
    uint32_t savedWord = 0;
    uint8_t* address = nullptr;  // null: free
    uint32_t conditionSize = 0;
    uint8_t* condition = nullptr;
};

DebugBreakpoint g_table[kBreakpointCount];
// Whether the break words stand in the code now: taking them out or planting them twice must
// not save a break word as the code's own.
bool g_planted = false;

uint32_t Load(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void FreeEntry(DebugBreakpoint* entry)
{
    QV_FREE(entry->condition);
    *entry = DebugBreakpoint{};
}

DebugBreakpoint* Find(const uint8_t* address)
{
    for (DebugBreakpoint& entry : g_table)
        if (entry.address != nullptr && entry.address == address) return &entry;
    return nullptr;
}


// The address as a pointer into the bytecode of a loaded code object, at an instruction start;
// null for anything else (the debugger may send any number).
uint8_t* CodeAddress(uint64_t address)
{
    for (CCode* code = g_CodeList.head; code != nullptr; code = code->m_pNext) {
        const VMBuffer* buffer = code->m_pCode;
        if (buffer == nullptr || buffer->m_pBuffer == nullptr || buffer->m_size < 4) continue;
        const uintptr_t start = reinterpret_cast<uintptr_t>(buffer->m_pBuffer);
        if (address < start || address >= start + static_cast<uintptr_t>(buffer->m_size)) continue;
        const int32_t offset = static_cast<int32_t>(address - start);
        // Only instruction starts: a word in the middle of an operand is data.
        int32_t at = 0;
        while (at < offset) {
            uint32_t word = Load(buffer->m_pBuffer + at);
            if (g_planted) {
                if (const DebugBreakpoint* entry = Find(buffer->m_pBuffer + at)) word = entry->savedWord;
            }
            at += VM_InstructionSize(word);
        }
        if (at == offset && offset + 4 <= buffer->m_size) return const_cast<uint8_t*>(buffer->m_pBuffer) + offset;
    }
    return nullptr;
}

}  // namespace

bool Debug_IsCodeAddress(uint64_t address) { return CodeAddress(address) != nullptr; }

bool Debug_FindBreakpoint(const uint8_t* address, const uint8_t** condition, int32_t* length)
{
    const DebugBreakpoint* entry = Find(address);
    if (entry == nullptr) return false;
    *condition = entry->condition;
    *length = static_cast<int32_t>(entry->conditionSize);
    return true;
}

bool Debug_BreakWordsPlanted() { return g_planted; }

void Debug_ClearBreakpoints()
{
    Debug_TakeOutBreakpoints();
    for (DebugBreakpoint& entry : g_table) FreeEntry(&entry);
}

bool Debug_SetBreakpoint(uint64_t address, const uint8_t* condition, uint32_t conditionSize)
{
    uint8_t* at = CodeAddress(address);
    if (at == nullptr || Find(at) != nullptr) return false;
    for (DebugBreakpoint& entry : g_table) {
        if (entry.address != nullptr) continue;
        const bool planted = g_planted;
        Debug_TakeOutBreakpoints();
        entry.address = at;
        entry.savedWord = Load(at);
        if (condition != nullptr && conditionSize > 0) {
            entry.condition = static_cast<uint8_t*>(QV_ALLOC(conditionSize, false));
            std::memcpy(entry.condition, condition, conditionSize);
            entry.conditionSize = conditionSize;
        }
        if (planted) Debug_PlantBreakpoints();
        return true;
    }
    return false;
}

void Debug_RemoveBreakpoint(uint64_t address)
{
    for (DebugBreakpoint& entry : g_table) {
        if (entry.address == nullptr || reinterpret_cast<uintptr_t>(entry.address) != address) continue;
        if (g_planted) Store(entry.address, entry.savedWord);
        FreeEntry(&entry);
        return;
    }
}

void Debug_TakeOutBreakpoints()
{
    if (!g_planted) return;
    for (const DebugBreakpoint& entry : g_table)
        if (entry.address != nullptr) Store(entry.address, entry.savedWord);
    g_planted = false;
}

void Debug_PlantBreakpoints()
{
    if (g_planted || g_Debug.restartUnderWay) return;
    for (const DebugBreakpoint& entry : g_table)
        if (entry.address != nullptr) Store(entry.address, kBreakWord);
    g_planted = true;
}
