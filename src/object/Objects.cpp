#include "object/Objects.h"

#include <atomic>
#include <mutex>

#include "platform/Mutex.h"

// not built yet: object resources, events, instances, paths, grids, the two built-in
// variable groups and the game built-ins. No object, path or grid is ever loaded or made, so
// there is nothing to link, register or free.
void Object_InitTable() {}
bool Object_LoadAll(const uint8_t*, int64_t, const uint8_t*) { return true; }
int Object_Prepare() { return 1; }
void Object_FreeAll() {}
void Object_FreeEventLists() {}
void Path_InitTable() {}
bool Path_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
void Path_FreeAll() {}
void Grid_FreeAll() {}
void Variable_BuiltIn_Init() {}
void Game_RegisterBuiltins() {}

namespace {

std::atomic<Mutex*> g_stringReleaseMutex{nullptr};
std::once_flag g_stringReleaseOnce;

}  // namespace

void MemoryManagerMutex_Create()
{
    // Made once and kept for the life of the process: worker threads may still release
    // strings while a pass shuts down.
    std::call_once(g_stringReleaseOnce, [] { g_stringReleaseMutex.store(new Mutex("MemoryManagerMutex")); });
}

void MemoryManagerMutex_Lock()
{
    MemoryManagerMutex_Create();
    g_stringReleaseMutex.load()->Lock();
}

void MemoryManagerMutex_Unlock()
{
    Mutex* mutex = g_stringReleaseMutex.load();
    if (mutex != nullptr) mutex->Unlock();
}
