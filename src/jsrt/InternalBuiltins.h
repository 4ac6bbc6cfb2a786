// The operators that compiled game code reaches through built-ins with reserved names (typeof,
// new, delete, instanceof, object and array literals, function literals, for-in loops, try,
// catch, finally and throw, this, other and global), registered with a few test hooks.
#pragma once

#include <cstdint>

#include "value/RValue.h"

class CInstance;
class KXObjectBase;

// Adds the internal built-ins to the built-in function table, in their order (once, while the
// built-in groups are registered, before any code is prepared).
void JS_RegisterInternalBuiltins();

// A new "Array" object with room for the capacity and no elements (also stored in result).
KXObjectBase* JS_CreateArrayObject(RValue* result, int32_t capacity);
// The first instance a target number designates (-1 self, -2 other, -3 all, -5 the global
// object, 100000 and above an instance id, otherwise an object index), or null.
KXObjectBase* JS_GetFirstInstance(CInstance* self, CInstance* other, int32_t target);
// Copies every variable of the parent statics but the statics-ready one into the current
// statics, and makes them self's prototype.
void JS_CopyStatics(CInstance* self, KXObjectBase* current, KXObjectBase* parent);
