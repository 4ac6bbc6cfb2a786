#include "value/ValueHooks.h"

#include <cmath>

#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ScriptRef.h"

namespace {
// not built yet: the script object runtime's ToNumber (valueOf, then toString); a struct
// without it is not a number.
void DefaultStructToNumber(KXObjectBase*, RValue* result) { RValue_InitReal(result, std::nan("")); }

// not built yet: variable access by target (statics of function values, built-in
// variables); the own variables and then the prototypes' are looked at.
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
