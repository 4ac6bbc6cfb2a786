#include "value/ValueHooks.h"

#include <cmath>

#include "value/GC.h"
#include "value/ObjectBase.h"

namespace {
// not built yet: the script object runtime's ToNumber (valueOf, then toString); a struct
// without it is not a number.
void DefaultStructToNumber(KXObjectBase*, RValue* result) { RValue_InitReal(result, std::nan("")); }

// not built yet: variable access by target (statics of function values, accessors); the own
// variables and then the prototypes' are looked at.
void DefaultGetVariable(KXObjectBase* object, const char* name, RValue* result)
{
    RValue_InitUnset(result);
    const int32_t id = KXObjectBase::FindVarId(name);
    if (id < 0) return;
    if (const RValue* cell = object->LookUp(id)) {
        // The copy goes to a caller's temporary, not into an object.
        GCOwnerScope noHolder(nullptr);
        RValue_Copy(result, cell);
    }
}

// not built yet: calls of function objects come with the script object runtime; until then a
// call returns undefined without running anything.
void DefaultCallFunction(KXObjectBase*, KXObjectBase*, int32_t, RValue*, RValue* result) { RValue_InitUndefined(result); }

// not built yet: regular-expression objects come with the script object runtime; nothing
// makes a pattern before then.
void DefaultFreeRegExp(void*, void*) {}

constexpr ValueHooks kDefaults = {DefaultStructToNumber, DefaultGetVariable, DefaultCallFunction, DefaultFreeRegExp};
}  // namespace

ValueHooks g_ValueHooks = kDefaults;

void ValueHooks_Reset() { g_ValueHooks = kDefaults; }
