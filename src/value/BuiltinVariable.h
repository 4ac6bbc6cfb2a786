// The registry of built-in variables: named getter/setter pairs whose slot index is the
// variable id. Header only, so that the value library can resolve names and ids through it
// without linking to the object subsystem, which registers the real variables at start-up.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/HashMap.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "value/RValue.h"
#include "value/VariableIds.h"

class CInstance;

// The array index of an access without brackets.
constexpr int32_t kBuiltinNoArrayIndex = INT32_MIN;  // 0x80000000

// Both take (instance or null, array index or kBuiltinNoArrayIndex, value) and answer success.
using BuiltinVariableGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* result);
using BuiltinVariableSetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* value);

// A float field of the instance that a getter reads as it stands, as a real.
using BuiltinFloatField = float CInstance::*;
// What a float variable's setter does with the float its value converts to, on an instance: the
// interpreter hands a real's float straight to it.
using BuiltinFloatStore = void (*)(CInstance* instance, float value);
// Which work a float variable's store is, when the interpreter knows it and runs it in line
// (the setters are made of the same routines, see value/InstanceFloatStore.h); call: only the
// store itself knows. None: the variable has no float store.
enum BuiltinFloatStoreKind : uint8_t {
    kFloatStoreNone,
    kFloatStoreCall,
    kFloatStoreField,        // the float field the getter reads, stored as it stands
    kFloatStoreX,            // CInstance::SetX
    kFloatStoreY,            // CInstance::SetY
    kFloatStoreImageAngle,   // CInstance::SetImageAngle
    kFloatStoreImageXScale,  // CInstance::SetImageXScale
    kFloatStoreImageYScale,  // CInstance::SetImageYScale
};

// A line of its own, so that an entry is found by a shift of its id.
struct alignas(64) BuiltinVariable {
    char* name;                    // owned copy
    BuiltinVariableGetter getter;  // never null for a registered variable
    BuiltinVariableSetter setter;  // null for a read-only variable
    bool writable;                 // a setter was given
    // The field the getter reads and does no more with, when it is one: the interpreter reads
    // it in place of calling the getter on an instance. Null otherwise.
    BuiltinFloatField floatField;
    // The setter's whole work on an instance given the float, when it is that; null otherwise.
    BuiltinFloatStore floatStore;
    // What floatStore does, as far as the interpreter runs it in line; none exactly when
    // floatStore is null.
    BuiltinFloatStoreKind floatStoreKind;
};

constexpr int32_t kBuiltinVariableSlots = 500;

inline BuiltinVariable g_BuiltinVariables[kBuiltinVariableSlots] = {};
inline int32_t g_BuiltinVariableCount = 0;
// Ids below this are per-instance variables, the rest up to 9999 game-wide ones.
inline int32_t g_BuiltinInstanceVariableCount = 0;
// Name -> slot index; the keys are the slots' own name copies.
inline CHashMap<const char*, int32_t>* g_BuiltinVariableMap = nullptr;

inline CHashMap<const char*, int32_t>& Variable_BuiltIn_Map()
{
    if (g_BuiltinVariableMap == nullptr) g_BuiltinVariableMap = new CHashMap<const char*, int32_t>(128);
    return *g_BuiltinVariableMap;
}

inline int32_t Variable_BuiltIn_Count() { return g_BuiltinVariableCount; }

// The slot of any id that is no slot's: empty.
inline const BuiltinVariable g_NoBuiltinVariable{};
// The slot an id names, or an empty one for an id past the slots. A slot past the count is empty
// (Add fills the one at the count, Clear empties them all), so what the slot holds is what the id
// names whenever it is read, however the registry changes meanwhile.
inline const BuiltinVariable* Variable_BuiltIn_Slot(int32_t id)
{
    return id >= 0 && id < kBuiltinVariableSlots ? &g_BuiltinVariables[id] : &g_NoBuiltinVariable;
}
inline int32_t Variable_BuiltIn_InstanceCount() { return g_BuiltinInstanceVariableCount; }

// Called by the registrar between the per-instance and the game-wide group.
inline void Variable_BuiltIn_BeginGlobalGroup() { g_BuiltinInstanceVariableCount = g_BuiltinVariableCount; }

// Registers one variable at the next slot. An equal name registered earlier keeps its slot,
// but lookups by name find the later one.
inline void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                                 BuiltinFloatField floatField = nullptr, BuiltinFloatStore floatStore = nullptr,
                                 BuiltinFloatStoreKind floatStoreKind = kFloatStoreCall)
{
    if (g_BuiltinVariableCount >= kBuiltinVariableSlots) {
        Base_ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    if (name == nullptr) name = "";
    auto& map = Variable_BuiltIn_Map();
    BuiltinVariable& slot = g_BuiltinVariables[g_BuiltinVariableCount];
    if (slot.name != nullptr) {
        // The map must not keep a key that points at the text about to be freed.
        const int32_t at = map.FindSlot(slot.name);
        if (at >= 0 && map.elements[at].key == slot.name) map.DeleteSlot(at);
        QV_FREE(slot.name);
        slot.name = nullptr;
    }
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(copy, name, length + 1);
    if (setter == nullptr) floatStore = nullptr;
    // A kind run in line stands for the store only with the field the getter reads.
    if (floatStore == nullptr)
        floatStoreKind = kFloatStoreNone;
    else if (floatStoreKind == kFloatStoreNone || floatField == nullptr)
        floatStoreKind = kFloatStoreCall;
    slot = BuiltinVariable{copy, getter, setter, setter != nullptr, floatField, floatStore, floatStoreKind};
    map.Insert(copy, g_BuiltinVariableCount);
    ++g_BuiltinVariableCount;
}

// Slot index of the name, -1 when it is not registered.
inline int32_t Variable_BuiltIn_Find(const char* name)
{
    if (name == nullptr || g_BuiltinVariableMap == nullptr) return -1;
    const int32_t* id = g_BuiltinVariableMap->Find(name);
    return id != nullptr ? *id : -1;
}

inline const char* Variable_BuiltIn_GetName(int32_t id)
{
    if (id < 0 || id >= g_BuiltinVariableCount) return "<unknown built-in variable>";
    return g_BuiltinVariables[id].name;
}

// Reads the variable: the result becomes unset, then the getter answers. An id that names no
// registered variable answers false with the result left unset.
inline bool Variable_BuiltIn_Get(CInstance* self, int32_t id, int32_t arrayIndex, RValue* result)
{
    RValue_InitUnset(result);
    if (id < 0 || id >= g_BuiltinVariableCount || g_BuiltinVariables[id].getter == nullptr) return false;
    return g_BuiltinVariables[id].getter(self, arrayIndex, result);
}

// Empties every slot and the name map (whose keys are the freed names).
inline void Variable_BuiltIn_Clear()
{
    if (g_BuiltinVariableMap != nullptr) g_BuiltinVariableMap->Clear();
    for (BuiltinVariable& slot : g_BuiltinVariables) {
        QV_FREE(slot.name);
        slot = BuiltinVariable{};
    }
    g_BuiltinVariableCount = 0;
    g_BuiltinInstanceVariableCount = 0;
}

// Shut-down: empties the registry and drops the per-id table that flags global variables.
inline void Variable_BuiltIn_Free()
{
    Variable_BuiltIn_Clear();
    Code_Variable_FreeGlobalFlags();
}
