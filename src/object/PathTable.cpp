/*
 * Holds the paths in a global table, fills it from the path chunk and serves lookups and edits by
 * index. A path's index is its slot, so deletion empties the slot without moving the others, and
 * new paths go at the end. Path_Find does the range and empty-slot check that the other calls
 * build on. The table owns the path objects and the copies of their names, and PathTable_FreeAll
 * releases both.
 */
#include "object/PathTable.h"

#include <cstdio>
#include <cstring>

#include "object/Path.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"

namespace {

// The two arrays run in parallel and share one capacity. A slot below count with a null path is
// empty.
struct PathTable {
    CPath** paths = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
PathTable g_paths;

// New entries are set to null because loading and lookups take null to mean an empty slot. The
// capacity may also shrink, provided it still covers count.
void Reallocate(int32_t capacity)
{
    MemoryManager::ReAllocRef(g_paths.paths, sizeof(CPath*) * static_cast<size_t>(capacity), __FILE__, __LINE__);
    MemoryManager::ReAllocRef(g_paths.names, sizeof(char*) * static_cast<size_t>(capacity), __FILE__, __LINE__);
    for (int32_t i = g_paths.capacity; i < capacity; ++i) {
        g_paths.paths[i] = nullptr;
        g_paths.names[i] = nullptr;
    }
    g_paths.capacity = capacity;
}

// A new slot at the end named "__newpath<index>"; answers its index.
int32_t NewSlot(bool exactCapacity)
{
    const int32_t index = g_paths.count;
    const int32_t count = index + 1;
    if (exactCapacity) {
        Reallocate(count);
    } else if (g_paths.capacity < count) {
        int32_t capacity = g_paths.capacity * 3 / 2;
        // Growing by half gets a small table nowhere: a capacity of 0 stays 0, so the first path
        // makes it 0 + 11 = 11. After that 11 grows to 16, and 16 to 24.
        if (capacity < count) capacity = index + 11;
        Reallocate(capacity);
    }
    // The slot now counts but its path is still null; Path_Add and Path_Duplicate fill it in.
    g_paths.count = count;
    char name[256];
    std::snprintf(name, sizeof name, "__newpath%d", index);
    g_paths.names[index] = String_Duplicate(name);
    return index;
}

void FreeSlot(int32_t index)
{
    if (CPath* path = g_paths.paths[index]) {
        path->Clear();
        delete path;
    }
    QV_FREE(g_paths.names[index]);
    g_paths.paths[index] = nullptr;
    g_paths.names[index] = nullptr;
}

}  // namespace

void PathTable_Init() { PathTable_FreeAll(); }

bool Path_Draw(int32_t index, float x, float y, bool absolute)
{
    const CPath* path = Path_Find(index);
    if (path == nullptr) return false;
    path->DrawLines(x, y, absolute);
    return true;
}

bool PathTable_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    // The chunk's entries are offsets from the image's start, so the body is first located within
    // the image. The table is then read through the chunk's window and the records through the
    // whole image.
    const uintptr_t from = reinterpret_cast<uintptr_t>(image), at = reinterpret_cast<uintptr_t>(body);
    if (body == nullptr || image == nullptr || at < from) return false;
    DataReader file(image, imageSize);
    DataReader chunk = file.Window(static_cast<int64_t>(at - from), size);
    const uint32_t count = chunk.ReadCount(4);
    if (!chunk.Ok()) {
        DebugConsole->Output("The path chunk's table does not fit in the chunk\n");
        return false;
    }
    // The previous table goes only after the new count has proved readable.
    PathTable_FreeAll();
    if (count > 0) Reallocate(static_cast<int32_t>(count));
    // Set before the loop so that PathTable_FreeAll also reaches the paths of a load that stops
    // halfway; slots not yet read are null.
    g_paths.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = chunk.ReadU32();
        if (offset == 0) continue;  // an empty slot
        // The record's first word leads to the name. It is read here through its own window, and
        // CPath::Load skips it.
        DataReader nameWord = file.Window(offset, 4);
        const char* name = nameWord.ReadString();
        DataReader record = file.From(offset);
        auto* path = new CPath;
        if (!nameWord.Ok() || !path->Load(record)) {
            delete path;
            DebugConsole->Output("Path %u of the path chunk is damaged\n", i);
            // Paths read before the damaged one stay in the table.
            return false;
        }
        g_paths.paths[i] = path;
        g_paths.names[i] = String_Duplicate(name);
    }
    return true;
}

void PathTable_FreeAll()
{
    for (int32_t i = 0; i < g_paths.count; ++i) FreeSlot(i);
    QV_FREE(g_paths.paths);
    QV_FREE(g_paths.names);
    // Back to null arrays and zero counts, so the table can be filled or freed again.
    g_paths = PathTable{};
}

int32_t Path_Add()
{
    const int32_t index = NewSlot(false);
    g_paths.paths[index] = new CPath;
    return index;
}

int32_t Path_Duplicate(int32_t source)
{
    const CPath* from = Path_Find(source);
    if (from == nullptr) return -1;
    // Sized to fit exactly, which can also shrink it: with 3 slots used out of 11, the capacity
    // becomes 4. The copy gets a fresh "__newpath" name, not the source's.
    const int32_t index = NewSlot(true);
    auto* path = new CPath;
    // The table may have moved, but the path it held did not.
    path->Assign(from);
    g_paths.paths[index] = path;
    return index;
}

bool Path_Assign(int32_t target, int32_t source)
{
    const CPath* from = Path_Find(source);
    if (from == nullptr || target < 0 || target >= g_paths.count) return false;
    if (target == source) {
        VM_Error("ERROR: Can not assign a path to itself!");
        return false;
    }
    // An empty slot inside the table is revived with a new path. Its name is left alone, so after
    // a deletion Path_GetName answers an empty string.
    if (g_paths.paths[target] == nullptr) g_paths.paths[target] = new CPath;
    g_paths.paths[target]->Assign(from);
    return true;
}

bool Path_Delete(int32_t index)
{
    if (Path_Find(index) == nullptr) return false;
    FreeSlot(index);
    return true;
}

CPath* Path_Find(int32_t index) { return index >= 0 && index < g_paths.count ? g_paths.paths[index] : nullptr; }

bool Path_Exists(int32_t index) { return Path_Find(index) != nullptr; }

// The text belongs to the table and is gone once the slot is freed.
const char* Path_GetName(int32_t index)
{
    if (!Path_Exists(index)) return "<undefined>";
    const char* name = g_paths.names[index];
    return name != nullptr ? name : "";
}

// Counts empty slots too, so it bounds the indexes: 5 paths with one deleted still give 5, while
// Path_CountUsed gives 4.
int32_t Path_Count() { return g_paths.count; }

int32_t Path_CountUsed()
{
    int32_t used = 0;
    for (int32_t i = 0; i < g_paths.count; ++i)
        if (g_paths.paths[i] != nullptr) ++used;
    return used;
}

// Case matters, and when names repeat the lowest index wins.
int32_t Path_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_paths.count; ++i)
        if (g_paths.paths[i] != nullptr && g_paths.names[i] != nullptr && std::strcmp(g_paths.names[i], name) == 0) return i;
    return -1;
}
