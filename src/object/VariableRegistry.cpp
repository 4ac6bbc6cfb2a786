// The registration of the built-in variables: the per-instance group first (its ids are fixed
// by compiled code), then the game-wide group, each as the runs of its variables in order, and
// the registry's list of names and folder texts.
#include <cstdio>
#include <cstring>

#include "data/Files.h"
#include "object/BuiltinVariables.h"
#include "object/Objects.h"
#include "object/VariableHooks.h"
#include "object/VariableSupport.h"
#include "platform/MemoryManager.h"

namespace {

constexpr int32_t kNameMapCapacity = 128;

void Register(const BuiltinVariableRun& run)
{
    for (int32_t i = 0; i < run.count; ++i) {
        const BuiltinVariableEntry& entry = run.entries[i];
        Variable_BuiltIn_Add(entry.name, entry.getter, entry.setter, entry.floatField, entry.floatStore, entry.floatStoreKind);
    }
}

// The separator a folder text ends in on this system.
constexpr char kSeparator = '/';

}  // namespace

void Variable_BuiltIn_Init()
{
    Variable_BuiltIn_Clear();
    CHashMap<const char*, int32_t>& map = Variable_BuiltIn_Map();
    map.capacity = kNameMapCapacity;
    map.Init();
    Variable_BuiltIn_RegisterInstance();
    Variable_BuiltIn_RegisterGlobal();
}

void Variable_BuiltIn_RegisterInstance()
{
    for (const BuiltinVariableRun& run : {Variables_InstanceMotion(), Variables_InstanceAlarm(), Variables_InstanceState(),
                                          Variables_InstanceImage(), Variables_InstancePath(), Variables_EventMaps(),
                                          Variables_InstancePhysics(), Variables_Display(), Variables_InstanceLayer()})
        Register(run);
}

void Variable_BuiltIn_RegisterGlobal()
{
    Variable_BuiltIn_BeginGlobalGroup();
    for (const BuiltinVariableRun& run : {Variables_Arguments(), Variables_RoomOrder(), Variables_GameIdentity(),
                                          Variables_RoomSettings(), Variables_InputAndTime(), Variables_AppSurface(),
                                          Variables_FontPages()})
        Register(run);
    // The platform services add theirs last (os_type ... browser_height), in this group.
    if (g_VariableHooks.registerPlatformVariables != nullptr) g_VariableHooks.registerPlatformVariables();
}

void Variable_BuiltIn_Dump()
{
    FILE* file = LoadSave_WFOpen("vnames.txt", "w");
    if (file == nullptr) return;
    for (int32_t id = 0; id < Variable_BuiltIn_Count(); ++id) {
        const BuiltinVariable& slot = g_BuiltinVariables[id];
        std::fprintf(file, slot.writable ? "%s\n" : "%s*\n", slot.name);
    }
    LoadSave_FClose(file);
}

void Variable_BuiltIn_SetDirectory(RValue* result, const char* text)
{
    if (text == nullptr) text = "";
    const size_t length = std::strlen(text);
    const bool ends = length > 0 && (text[length - 1] == '/' || text[length - 1] == '\\');
    char* folder = static_cast<char*>(QV_ALLOC(length + 2, false));
    std::memcpy(folder, text, length);
    folder[length] = kSeparator;
    folder[ends ? length : length + 1] = '\0';
    RValue_InitString(result, folder);
    QV_FREE(folder);
}
