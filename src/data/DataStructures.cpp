#include "data/DataStructures.h"

#include "platform/Mutex.h"
#include "vm/RuntimeError.h"

// not built yet: the data structures. No structure is ever made, so ids name nothing, there
// is nothing to free, and the lock guards nothing yet but is a real lock already.
int32_t async_load = -1;

namespace {

Mutex& DsMutex()
{
    static Mutex mutex("DsMutex");
    return mutex;
}

}  // namespace

void DS_SetReleaseMode(bool) {}
void DS_RegisterBuiltins() {}
void DS_Shutdown() {}
void DsMutex_Lock() { DsMutex().Lock(); }
void DsMutex_Unlock() { DsMutex().Unlock(); }
int32_t DsMap_CreateWithPairs(int, const char* const*, const double*, const char* const*) { return -1; }

CDS_List* DsList_Get(int32_t)
{
    VM_Error("Data structure with index does not exist.");
    return nullptr;
}

CDS_Grid** DS_GetGridTable(int32_t* count)
{
    if (count != nullptr) *count = 0;
    return nullptr;
}
