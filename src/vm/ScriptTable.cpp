#include "vm/ScriptTable.h"

#include "platform/MemoryManager.h"

namespace {
CScript** g_scripts = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;
}  // namespace

CScript* Script_Find(int32_t index) { return index >= 0 && index < g_count ? g_scripts[index] : nullptr; }

int32_t Script_GetCount() { return g_count; }

int32_t Script_Add(CScript* script)
{
    if (g_count == g_capacity) {
        g_capacity = g_capacity == 0 ? 16 : g_capacity * 2;
        MemoryManager::ReAllocRef(g_scripts, sizeof(CScript*) * static_cast<size_t>(g_capacity), __FILE__, __LINE__);
    }
    g_scripts[g_count] = script;
    return g_count++;
}

void Script_ClearTable()
{
    for (int32_t i = 0; i < g_count; ++i) delete g_scripts[i];
    QV_FREE(g_scripts);
    g_scripts = nullptr;
    g_count = g_capacity = 0;
}
