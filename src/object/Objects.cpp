#include "object/Objects.h"

#include <atomic>
#include <mutex>

#include "object/EventLists.h"
#include "object/ObjectResource.h"
#include "platform/Mutex.h"

// The start-up's entry points into the object subsystem; each hands over to the module that
// does the work.
void Object_InitTable() { ObjectTable_Init(); }
bool Object_LoadAll(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    return ObjectTable_Load(body, size, image, imageSize);
}
int Object_Prepare()
{
    Object_LogCount();
    return ObjectTable_Link();
}
void Object_FreeAll() { ObjectTable_Free(); }
void Object_FreeEventLists() { ObjectEventLists_Free(); }

// not built yet: paths, grids and the game built-ins. No path or grid is ever loaded or made,
// so there is nothing to register or free.
void Path_InitTable() {}
bool Path_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
void Path_FreeAll() {}
void Grid_FreeAll() {}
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
