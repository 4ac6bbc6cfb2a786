/*
 * Connects the JS object runtime to the interpreter and the value layer by storing routine
 * pointers in their global hook tables. Small adapters stand where a hook's shape differs from the
 * runtime routine's, for instance turning a result RValue into a plain number or bool.
 * JS_InstallHooks fills the tables and registers the collector callbacks. JS_Stop drops the
 * exception state, clears the tables, puts back the slots that must outlive the runtime and
 * finally forgets the prototypes.
 */
#include "jsrt/ObjectRuntime.h"

#include "jsrt/BuiltinObjects.h"
#include "jsrt/Comparison.h"
#include "jsrt/Conversions.h"
#include "jsrt/Exceptions.h"
#include "jsrt/RuntimeText.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/StringToNumber.h"
#include "value/ValueHooks.h"
#include "vm/ExceptionState.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/ScriptTable.h"

namespace {

void GetValue(KXObjectBase* object, RValue* result, const char* name) { JS_GetValue(object, result, name); }

// The answer has three values: -1 when the comparison gives undefined (an operand is NaN), 1 for
// true, 0 for false. It is written whatever the status is.
int32_t RelationalCompare(const RValue* left, const RValue* right, bool leftFirst, int32_t* answer)
{
    RValue result;
    const int32_t status = JS_RelationalCompare(&result, left, right, leftFirst);
    *answer = result.Kind() == VALUE_UNDEFINED ? -1 : (result.val == 1.0 ? 1 : 0);
    return status;
}

int32_t AbstractEquals(const RValue* left, const RValue* right, bool* equal)
{
    RValue result;
    const int32_t status = JS_AbstractEquals(&result, left, right);
    *equal = result.val == 1.0;
    return status;
}

KXObjectBase* CreateArgumentsObject(KXObjectBase* callee, int32_t argc, RValue* args, bool strict)
{
    RValue made;
    RValue_InitUndefined(&made);
    return JS_CreateArgumentsObject(&made, callee, argc, args, strict);
}

// The result starts as undefined without a release, so the caller's cell must not hold a value
// that still needs releasing. The same object is passed for both instance arguments.
void CallFunction(KXObjectBase* function, KXObjectBase* self, int32_t argc, RValue* args, RValue* result)
{
    RValue_InitUndefined(result);
    auto* instance = reinterpret_cast<CInstance*>(self);
    JS_CallFunctionObject(instance, instance, result, function, argc, args);
}

// This hook has no status to return, so a failed conversion shows up as NaN; whatever the
// conversion left in the result is released first.
void StructToNumber(KXObjectBase* object, RValue* result)
{
    const RValue value = JS_ObjectValue(object);
    RValue_InitReal(result, 0.0);
    if (F_JS_ToNumber(result, &value, false) != 0) {
        RValue_Release(result);
        RValue_InitReal(result, std::nan(""));
    }
}

// The "resource" object names scripts by their stored names.
int32_t ScriptCount() { return Script_GetCount(); }
// The script is looked up first, so an index without a script gives null instead of asking for its
// name.
const char* ScriptName(int32_t index) { return Script_Find(index) != nullptr ? Script_GetFullName(index) : nullptr; }

KXObjectBase* NewToStringFunction() { return JS_CreateNativeFunction(JS_StructToString, 0, false); }
// Read at call time, so the hook follows the global when the prototypes are created or forgotten
// later.
KXObjectBase* ObjectPrototype() { return g_JSObjectPrototype; }
KXObjectBase* CreateNativeAccessor(BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    return JS_CreateNativeAccessor(getter, setter);
}

}  // namespace

void JS_InstallHooks()
{
    VMObjectRuntimeHooks& vm = g_VMObjectRuntime;
    vm.getValue = GetValue;
    vm.putValue = JS_PutValue;
    vm.arrayGetElement = JS_Array_GetElement;
    vm.callSetter = [](KXObjectBase* holder, const RValue* value, const RValue* accessor) { JS_CallSetter(holder, value, accessor); };
    vm.toString = F_JS_ToString;
    vm.toPrimitive = F_JS_ToPrimitive;
    vm.toNumber = F_JS_ToNumber;
    vm.toInt32 = F_JS_ToInt32;
    vm.toInteger = F_JS_ToInteger;
    vm.toBoolean = JS_ToBoolean;
    vm.relationalCompare = RelationalCompare;
    vm.abstractEquals = AbstractEquals;
    vm.strictEquals = JS_StrictEquals;
    vm.createArgumentsObject = CreateArgumentsObject;
    vm.throwReferenceError = JS_ThrowReferenceError;
    vm.throwTypeError = JS_ThrowTypeError;
    // The value layer's calls of function objects (accessors, toString, dispose, callbacks)
    // go through the interpreter's call, which hands them to this one: bound arguments, the
    // captured scope and the arguments object.
    vm.callFunction = CallFunction;
    // This slot lies outside g_VMObjectRuntime, which is why JS_Stop clears it separately.
    g_VMException.throwValue = JS_Throw;

    ValueHooks& value = g_ValueHooks;
    value.structToNumber = StructToNumber;
    value.freeRegExp = JS_FreeRegExp;
    value.structConstruct = JS_StructConstruct;
    value.newToStringFunction = NewToStringFunction;
    value.objectPrototype = ObjectPrototype;
    value.isBuiltinVariableName = JS_IsBuiltinVariableName;
    value.createNativeAccessor = CreateNativeAccessor;
    value.defaultGetOwnProperty = JS_DefaultGetOwnProperty;
    value.defaultDeleteProperty = JS_DefaultDeleteProperty;
    value.defaultDefineOwnProperty = JS_DefaultDefineOwnProperty;
    // Numeric texts of the built-ins' arguments skip the same white space as the runtime's own.
    Value_SetWhiteSpaceTest(JS_IsWhiteSpace);

    // The table holds functions, not a count, so scripts added after the installation are seen
    // too.
    JS_SetAssetTable(JS_ASSET_SCRIPT, JSAssetTable{ScriptCount, ScriptName});

    GC_RegisterRootMarker(JS_MarkExceptionState);
    GC_RegisterForgetRoutine(JS_ForgetPrototypes);
}

void JS_Stop()
{
    // Goes first, while the hooks and the root marker are still in place.
    JS_ResetExceptionState();
    VM_ResetObjectRuntimeHooks();
    g_VMException.throwValue = nullptr;
    // Copied by value because the reset wipes the table. JS_InstallHooks does not set
    // callFunction, getVariable, findBuiltinFunction or runningStatics, so a later JS_Start could
    // not bring them back.
    const ValueHooks kept = g_ValueHooks;
    ValueHooks_Reset();
    // The interpreter's slots stay; objects still alive free their compiled patterns when they
    // go, after this.
    g_ValueHooks.callFunction = kept.callFunction;
    g_ValueHooks.getVariable = kept.getVariable;
    g_ValueHooks.findBuiltinFunction = kept.findBuiltinFunction;
    g_ValueHooks.runningStatics = kept.runningStatics;
    g_ValueHooks.freeRegExp = kept.freeRegExp;
    Value_SetWhiteSpaceTest(nullptr);
    GC_UnregisterRootMarker(JS_MarkExceptionState);
    JS_ForgetPrototypes();
}
