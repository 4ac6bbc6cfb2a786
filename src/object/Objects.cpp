#include "object/Objects.h"

#include <atomic>
#include <mutex>

#include "object/Collision.h"
#include "object/EventLists.h"
#include "object/GameBuiltins.h"
#include "object/Grid.h"
#include "object/ObjectResource.h"
#include "object/PathTable.h"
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
void Object_FreeEventLists()
{
    ObjectEventLists_Free();
    Collision_Free();
    GameBuiltins_Free();
}

void Path_InitTable() { PathTable_Init(); }
bool Path_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    return PathTable_Load(body, size, image, imageSize);
}
void Path_FreeAll() { PathTable_FreeAll(); }
void Grid_FreeAll() { GridTable_FreeAll(); }
void Game_RegisterBuiltins() { GameBuiltins_Register(); }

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
