// Reading and writing variables of targets: itself, the other instance, all instances, the
// instances of an object, one instance by id, a struct, the global object and the global scope
// chain; built-in variables go to the registry's getters and setters.
#pragma once

#include <cstdint>

#include "value/Array.h"
#include "value/RValue.h"

class KXObjectBase;
class CInstance;
class CObjectResource;

// Instance targets these operations resolve themselves (self, other and the other special
// targets are resolved by the interpreter first).
constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;
constexpr int32_t TARGET_GLOBAL = -5;
constexpr int32_t TARGET_FIRST_INSTANCE_ID = 100000;

// Set when a target resolves to no instance; cleared at the start of each Variable_GetByTarget.
// With the array index error record it tells the callers which error text to raise.
inline constexpr bool& g_InstanceNotFound = ArrayIndexError.instanceNotFound;
// The object whose cell is being read or written, for the length of one cell access.
extern KXObjectBase* g_pHoldingObject;

// One variable of one object into result (released first); false when no value was produced.
// Built-in ids go to the registry (on instances, and for game-wide variables on any object);
// other ids are looked up in the object, its prototypes and the running function's statics;
// with write intent a missing variable becomes a new empty array of the object.
bool Variable_GetFromInstance(KXObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result, bool forWrite, bool grow);
// The first instance the target names (-3 all, 0 to 99999 an object index with its
// descendants and the pending lists, 100000 and above an id), then Variable_GetFromInstance.
// A target that names no instance sets g_InstanceNotFound and produces no value.
bool Variable_GetByTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool forWrite, bool grow);

// Writes one variable of one object. A read-only built-in variable raises "unable to set built
// in variable %s\n"; false when nothing was written.
bool Variable_SetOnInstance(KXObjectBase* object, int32_t id, int32_t arrayIndex, const RValue* value);
// Writes the variable of every active instance the target names; a target that names none
// raises "Unable to find any instance for object index '%d'" (with the object's name for an
// object index). True when something was written.
bool Variable_SetByTarget(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value);

// A global variable. An unset one whose name is a built-in function's reads as a new method
// value of that function.
bool Variable_GetGlobal(int32_t index, int32_t arrayIndex, RValue* result, bool forWrite, bool grow);
// The variable keeps its attribute flags; one written for the first time gets flags 7.
void Variable_SetGlobal(int32_t index, int32_t arrayIndex, const RValue* value);

// The global scope chain (the global object, then each scope link): the first scope whose cell
// for the id is set; accessors there run their getter or setter.
bool Variable_GetFromScopeChain(int32_t id, int32_t arrayIndex, RValue* result);
void Variable_SetInScopeChain(int32_t id, int32_t arrayIndex, const RValue* value);
// False when the variable found is not configurable; true otherwise, also when none has it.
bool Variable_DeleteFromScopeChain(int32_t id, int32_t arrayIndex);

// The target's display name in "Variable %s.%s(%d, %d) cannot be resolved.": the object name of
// an instance, "accessor", "function", "struct" or a class name; "<unknown_object>" (setting
// g_InstanceNotFound) when the target resolves to nothing that has a name.
const char* Code_Variable_TargetName(CInstance* self, CInstance* other, int32_t target);

// Appends every active instance of the object and its descendants, then every active instance of
// the pending lists whose object index is exactly the object's, to a with list.
void Instance_GatherForWith(CObjectResource* object, void (*append)(CInstance* instance, void* context), void* context);
