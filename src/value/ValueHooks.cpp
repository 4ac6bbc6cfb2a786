#include "value/ValueHooks.h"

#include <cmath>

namespace {
// not built yet: the script object runtime's ToNumber (valueOf, then toString); a struct
// without it is not a number.
void DefaultStructToNumber(KXObjectBase*, RValue* result) { RValue_InitReal(result, std::nan("")); }

void DefaultGetVariable(KXObjectBase*, const char*, RValue* result) { RValue_InitUnset(result); }

// not built yet: calls of function objects come with the script object runtime; until then a
// call returns undefined without running anything.
void DefaultCallFunction(KXObjectBase*, KXObjectBase*, int32_t, RValue*, RValue* result) { RValue_InitUndefined(result); }
}  // namespace

ValueHooks g_ValueHooks = {DefaultStructToNumber, DefaultGetVariable, DefaultCallFunction};

void ValueHooks_Reset() { g_ValueHooks = {DefaultStructToNumber, DefaultGetVariable, DefaultCallFunction}; }
