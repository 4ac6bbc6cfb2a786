#include "vm/BuiltinTable.h"

#include <cstring>

#include "platform/HashMap.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "vm/BuiltinHooks.h"
#include "vm/ExtensionHooks.h"

BuiltinFunctionTable Code_FunctionTable;

namespace {

constexpr int32_t kGrowStep = 500;
constexpr int32_t kInitialMapCapacity = 4096;

// Name -> index of the first entry with that name. Scripts, the debugger and variable reads
// that fall back to a function name look names up at run time; a scan of ~2,500 entries per
// lookup would be too slow there. Made with the first entry, deleted by Code_Function_Free.
using NameMap = CHashMap<const char*, int32_t>;
NameMap* g_functionByName = nullptr;

// The script table (Script_FindByName) installs its lookup as it is made; before that no
// script shadows a built-in.
int32_t NoScriptNamed(const char*) { return -1; }
// The extension layer's installer gives the packages' lookup; without it there are no
// extension functions.
int32_t NoExtensionFunctionNamed(const char*) { return -1; }

FunctionNameLookup g_scriptLookup = NoScriptNamed;
FunctionNameLookup g_extensionLookup = NoExtensionFunctionNamed;

const HookTable kFunctionLookups("Code_Function", {
    HookSlot{"scriptLookup", [] { return g_scriptLookup != NoScriptNamed; }, nullptr},
});
// The tables of BuiltinHooks.h and ExtensionHooks.h, which the call instruction reads.
const HookTable kBuiltinServices("BuiltinServices", {QV_REQUIRED_HOOK(g_BuiltinServices, method)});
const HookTable kExtensionServices("ExtensionServices", {QV_REQUIRED_HOOK(g_ExtensionServices, callFunction)});

char* CopyName(const char* name)
{
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(copy, name, length + 1);
    return copy;
}

int32_t FindBuiltin(const char* name)
{
    if (g_functionByName == nullptr) return -1;
    const int32_t* index = g_functionByName->Find(name);
    return index != nullptr ? *index : -1;
}

}  // namespace

void Code_Function_Add(const char* name, BuiltinHandler handler, int argc)
{
    if (name == nullptr) name = "";
    BuiltinFunctionTable& table = Code_FunctionTable;
    if (table.count >= table.capacity) {
        const int32_t capacity = table.capacity + kGrowStep;
        table.entries = static_cast<BuiltinFunctionEntry*>(
            QV_REALLOC(table.entries, sizeof(BuiltinFunctionEntry) * static_cast<size_t>(capacity)));
        table.capacity = capacity;
    }
    const int32_t index = table.count;
    BuiltinFunctionEntry& entry = table.entries[index];
    entry.name = CopyName(name);
    entry.handler = handler;
    entry.argumentCount = argc;
    table.count = index + 1;
    // The first registration of a name is the one lookups find; "" is never looked up.
    if (entry.name[0] == '\0') return;
    if (g_functionByName == nullptr) g_functionByName = new NameMap(kInitialMapCapacity);
    if (!g_functionByName->Contains(entry.name)) g_functionByName->Insert(entry.name, index);
}

void Code_Function_Replace(const char* name, BuiltinHandler handler)
{
    if (name == nullptr || name[0] == '\0') return;
    const int32_t index = FindBuiltin(name);
    if (index >= 0) Code_FunctionTable.entries[index].handler = handler;
}

bool Code_Function_Find(const char* name, int32_t* index)
{
    int32_t found = -1;
    if (name != nullptr && name[0] != '\0') {
        int32_t at = g_scriptLookup(name);
        if (at >= 0) {
            found = kCallIndexScriptBase + at;
        } else if ((at = g_extensionLookup(name)) >= 0) {
            found = kCallIndexExtensionBase + at;
        } else {
            found = FindBuiltin(name);
        }
    }
    if (index != nullptr) *index = found;
    return found >= 0;
}

void Code_Function_GetInfo(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argc)
{
    const BuiltinFunctionEntry* entry = Code_Function_Entry(index);
    if (entry == nullptr) return;
    if (name != nullptr) *name = entry->name;
    if (handler != nullptr) *handler = entry->handler;
    if (argc != nullptr) *argc = entry->argumentCount;
}

int32_t Code_Function_Count() { return Code_FunctionTable.count; }

void Code_Function_Free()
{
    BuiltinFunctionTable& table = Code_FunctionTable;
    delete g_functionByName;
    g_functionByName = nullptr;
    for (int32_t i = 0; i < table.count; ++i) QV_FREE(table.entries[i].name);
    QV_FREE(table.entries);
    table.entries = nullptr;
    table.count = 0;
    table.capacity = 0;
}

void Code_Function_SetScriptLookup(FunctionNameLookup lookup)
{
    g_scriptLookup = lookup != nullptr ? lookup : NoScriptNamed;
}

void Code_Function_SetExtensionLookup(FunctionNameLookup lookup)
{
    g_extensionLookup = lookup != nullptr ? lookup : NoExtensionFunctionNamed;
}
