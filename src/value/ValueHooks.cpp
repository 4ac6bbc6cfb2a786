#include "value/ValueHooks.h"

#include <cmath>

#include "platform/HookRegistry.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ScriptRef.h"
#include "value/VariableAccess.h"

namespace {
// The defaults do the least that keeps values working before the interpreter and the object
// runtime install their routines (their installers run at start-up) and in tests of the value
// layer alone.

// Without the object runtime's ToNumber (valueOf, then toString) a struct is not a number.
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
    if (function != nullptr && function->m_kind == OBJECT_KIND_SCRIPTREF)
        ScriptRef_CallNative(static_cast<CScriptRef*>(function), self, argc, args, result);
}

// Only the object runtime makes regular-expression patterns.
void DefaultFreeRegExp(void*, void*) {}

// Without the object runtime's property hooks and its shared "[[Object]]" prototype a plain
// struct is an extensible object of class "Object".
void DefaultStructConstruct(KXObjectBase* object)
{
    object->m_flags |= OBJFLAG_EXTENSIBLE;
    object->m_class = "Object";
}

// Without the object runtime's struct text form the function answers undefined.
KXObjectBase* DefaultNewToStringFunction() { return ScriptRef_NewBuiltin(nullptr); }

KXObjectBase* NoPrototype() { return nullptr; }
bool NoName(const char*) { return false; }
KXObjectBase* NoAccessor(BuiltinVariableGetter, BuiltinVariableSetter) { return nullptr; }
BuiltinHandler NoBuiltin(const char*) { return nullptr; }
KXObjectBase* NoStatics() { return nullptr; }

constexpr ValueHooks kDefaults = {
    DefaultStructToNumber,
    DefaultGetVariable,
    DefaultCallFunction,
    DefaultFreeRegExp,
    DefaultStructConstruct,
    DefaultNewToStringFunction,
    NoPrototype,
    NoName,
    NoAccessor,
    NoBuiltin,
    NoStatics,
    nullptr,
    nullptr,
    nullptr,
};
}  // namespace

ValueHooks g_ValueHooks = kDefaults;

namespace {
const HookTable kValueHooks("ValueHooks", {
    QV_REQUIRED_HOOK_OVER(g_ValueHooks, structToNumber, DefaultStructToNumber),
    QV_OPTIONAL_HOOK(g_ValueHooks, getVariable,
                     "the value layer's own read by name is the real one: own cells, prototypes, the running function's statics"),
    QV_REQUIRED_HOOK_OVER(g_ValueHooks, callFunction, DefaultCallFunction),
    QV_REQUIRED_HOOK_OVER(g_ValueHooks, freeRegExp, DefaultFreeRegExp),
    QV_REQUIRED_HOOK_OVER(g_ValueHooks, structConstruct, DefaultStructConstruct),
    QV_REQUIRED_HOOK_OVER(g_ValueHooks, newToStringFunction, DefaultNewToStringFunction),
    QV_REQUIRED_HOOK_OVER(g_ValueHooks, objectPrototype, NoPrototype),
    QV_REQUIRED_HOOK_OVER(g_ValueHooks, isBuiltinVariableName, NoName),
    QV_REQUIRED_HOOK_OVER(g_ValueHooks, createNativeAccessor, NoAccessor),
    QV_REQUIRED_HOOK_OVER(g_ValueHooks, findBuiltinFunction, NoBuiltin),
    QV_REQUIRED_HOOK_OVER(g_ValueHooks, runningStatics, NoStatics),
    QV_REQUIRED_HOOK(g_ValueHooks, defaultGetOwnProperty),
    QV_REQUIRED_HOOK(g_ValueHooks, defaultDeleteProperty),
    QV_REQUIRED_HOOK(g_ValueHooks, defaultDefineOwnProperty),
});
}  // namespace

void ValueHooks_Reset() { g_ValueHooks = kDefaults; }
