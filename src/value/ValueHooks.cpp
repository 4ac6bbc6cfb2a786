#include "value/ValueHooks.h"

#include <cmath>

#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ScriptRef.h"
#include "value/VariableAccess.h"

namespace {
// not built yet: the script object runtime's ToNumber (valueOf, then toString); a struct
// without it is not a number.
void DefaultStructToNumber(KXObjectBase*, RValue* result) { RValue_InitReal(result, std::nan("")); }

// The object's variable as a script reads it: own cells, prototypes, the running function's
// statics.
void DefaultGetVariable(KXObjectBase* object, const char* name, RValue* result)
{
    RValue_InitUnset(result);
    const int32_t id = KXObjectBase::FindVarId(name);
    if (id < 0) return;
    RValue read;
    RValue_InitUnset(&read);
    if (Variable_GetFromInstance(object, id, ARRAY_INDEX_NONE, &read, false, false)) {
        // The copy goes to a caller's temporary, not into an object.
        GCOwnerScope noHolder(nullptr);
        RValue_Copy(result, &read);
    }
    RValue_Release(&read);
}

// Function values with a built-in handler or a native routine are called here; script code
// needs the interpreter.
void DefaultCallFunction(KXObjectBase* function, KXObjectBase* self, int32_t argc, RValue* args, RValue* result)
{
    RValue_InitUndefined(result);
    if (function != nullptr && function->m_kind == OBJECT_KIND_SCRIPTREF) {
        // not built yet: script code of function values runs on the interpreter.
        ScriptRef_CallNative(static_cast<CScriptRef*>(function), self, argc, args, result);
    }
}

// not built yet: regular-expression objects come with the script object runtime; nothing
// makes a pattern before then.
void DefaultFreeRegExp(void*, void*) {}

// not built yet: the script object runtime's property hooks and the shared "[[Object]]"
// prototype; a plain struct is an extensible object of class "Object" until then.
void DefaultStructConstruct(KXObjectBase* object)
{
    object->m_flags |= OBJFLAG_EXTENSIBLE;
    object->m_class = "Object";
}

// not built yet: the struct text form of the script object runtime; the function answers
// undefined until then.
KXObjectBase* DefaultNewToStringFunction() { return ScriptRef_NewBuiltin(nullptr); }

KXObjectBase* NoObject() { return nullptr; }
bool NoName(const char*) { return false; }
KXObjectBase* NoAccessor(BuiltinVariableGetter, BuiltinVariableSetter) { return nullptr; }
// not built yet: the built-in function table answers here once it lands.
BuiltinHandler NoBuiltin(const char*) { return nullptr; }

constexpr ValueHooks kDefaults = {
    DefaultStructToNumber,
    DefaultGetVariable,
    DefaultCallFunction,
    DefaultFreeRegExp,
    DefaultStructConstruct,
    DefaultNewToStringFunction,
    NoObject,    // objectPrototype: not built yet (script object runtime)
    NoName,      // isBuiltinVariableName: not built yet (script object runtime)
    NoAccessor,  // createNativeAccessor: not built yet (script object runtime)
    NoBuiltin,
    NoObject,    // runningStatics: not built yet (interpreter)
    nullptr,
    nullptr,
    nullptr,
};
}  // namespace

ValueHooks g_ValueHooks = kDefaults;

void ValueHooks_Reset() { g_ValueHooks = kDefaults; }
