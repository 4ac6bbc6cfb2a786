#include "value/Arguments.h"

#include <cstdint>

#include "platform/MemoryManager.h"

const char* g_CurrentBuiltinName = "";

namespace {

// The arena is a chain of blocks; only the newest takes new texts. Growing starts a further
// block instead of moving the one in use, so earlier texts stay where they are until the reset.
struct ArenaBlock {
    ArenaBlock* previous;
    size_t capacity;
    // the bytes follow
    char* Bytes() { return reinterpret_cast<char*>(this + 1); }
};

constexpr size_t kArenaFirstCapacity = 1024;

ArenaBlock* g_block = nullptr;  // newest block
size_t g_used = 0;              // bytes handed out of the newest block

ArenaBlock* NewBlock(size_t capacity, ArenaBlock* previous)
{
    auto* block = static_cast<ArenaBlock*>(QV_ALLOC(sizeof(ArenaBlock) + capacity, false));
    block->previous = previous;
    block->capacity = capacity;
    return block;
}

}  // namespace

char* Code_TempStringAlloc(size_t size)
{
    // Far beyond any text a value can hold; refused before the growth arithmetic can overflow.
    if (size > (SIZE_MAX >> 2)) return nullptr;
    if (g_block == nullptr) g_block = NewBlock(size > kArenaFirstCapacity ? size + size / 2 : kArenaFirstCapacity, nullptr);
    if (size > g_block->capacity - g_used) {
        // The capacity a single growing block would reach: 3/2 of the old capacity or of the
        // request, and at least what is in use plus the request.
        size_t capacity = g_block->capacity + g_block->capacity / 2;
        if (size + size / 2 > capacity) capacity = size + size / 2;
        if (g_used + size > capacity) capacity = g_used + size;
        g_block = NewBlock(capacity, g_block);
        g_used = 0;
    }
    char* text = g_block->Bytes() + g_used;
    g_used += size;
    return text;
}

void Code_TempStringReset()
{
    // Only the newest (largest) block is kept, so the arena settles into one block again.
    if (g_block != nullptr) {
        for (ArenaBlock* old = g_block->previous; old != nullptr;) {
            ArenaBlock* next = old->previous;
            QV_FREE(old);
            old = next;
        }
        g_block->previous = nullptr;
    }
    g_used = 0;
}

size_t Code_TempStringCapacity() { return g_block != nullptr ? g_block->capacity - g_used : kArenaFirstCapacity; }
