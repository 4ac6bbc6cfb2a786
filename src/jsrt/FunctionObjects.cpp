// Function.prototype's toString, apply, call and bind, and the Function constructor, which
// builds nothing.
#include <cstdio>

#include "jsrt/BuiltinObjects.h"
#include "jsrt/Calls.h"
#include "jsrt/Conversions.h"
#include "jsrt/Exceptions.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/InternalBuiltins.h"
#include "jsrt/Properties.h"
#include "jsrt/ScopedValue.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/GC.h"
#include "value/ScriptRef.h"
#include "vm/Code.h"
#include "vm/ScriptTable.h"

// Set by JS_InitFunctionObjects and cleared by JS_ForgetPrototypes; while it is null,
// JS_FillGlobalObject leaves "Function" out of the global object.
KXObjectBase* g_JSFunctionConstructor = nullptr;

namespace {

constexpr uint32_t kMethodAttributes = RVF_WRITABLE | RVF_CONFIGURABLE;
// More values than any call can pass are refused instead of allocated.
constexpr int64_t kMaxApplyArguments = 65536;

// Gives null when the receiver is no object or no script reference, which the callers here turn
// into a TypeError. The kind is tested before the cast because m_kind is what tells a CScriptRef
// from other objects.
CScriptRef* SelfFunction(CInstance* self)
{
    KXObjectBase* object = JS_SelfObject(self);
    return object != nullptr && object->m_kind == OBJECT_KIND_SCRIPTREF ? static_cast<CScriptRef*>(object) : nullptr;
}

JS_METHOD(Empty) {}

void EmptyConstruct(RValue*, KXObjectBase*, CInstance*, int32_t, RValue*) {}

// The body stays empty in the text: a function with script code prints its name, as in "function
// f() {}", while one without prints the address of its routine.
JS_METHOD(FunctionToString)
{
    KXObjectBase* object = JS_SelfObject(self);
    CScriptRef* function = SelfFunction(self);
    if (function == nullptr || !JS_HasClass(object, "Function")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    char text[1024];
    CCode* code = function->m_callScript != nullptr ? function->m_callScript->GetCode() : nullptr;
    if (code != nullptr) {
        std::snprintf(text, sizeof text, "function %s() {}", code->m_pName != nullptr ? code->m_pName : "");
    } else {
        void* routine = function->m_callBuiltin != nullptr ? reinterpret_cast<void*>(function->m_callBuiltin)
                                                           : reinterpret_cast<void*>(function->m_callNative);
        std::snprintf(text, sizeof text, "function %p() {}", routine);
    }
    Result_Text(result, text);
}

// Gathers the arguments from an object with a numeric length by reading its properties "0", "1"
// and so on through JS_GetValue. A status of 2 from a read means an exception is pending, and the
// function is then not called.
JS_METHOD(Apply)
{
    CScriptRef* function = SelfFunction(self);
    if (function == nullptr) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    KXObjectBase* target = JS_ChooseThis(JS_Arg(argc, args, 0));
    const RValue* list = JS_Arg(argc, args, 1);
    if (list->Kind() == VALUE_UNDEFINED || list->Kind() == VALUE_NULL) {
        JS_CallFunctionObject(reinterpret_cast<CInstance*>(target), reinterpret_cast<CInstance*>(target), result, function, 0, nullptr);
        return;
    }
    KXObjectBase* source = JS_ObjectOf(list);
    if (source == nullptr) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    JSScopedValue length;
    if (JS_GetValue(source, &length.v, "length") == 2) return;
    // Other kinds of length are not converted: a string "3" leaves d at 0, and the function is
    // called with no arguments.
    double d = 0;
    if (length.v.Kind() == VALUE_REAL || length.v.Kind() == VALUE_BOOL) d = length.v.val;
    else if (length.v.Kind() == VALUE_INT32) d = length.v.v32;
    else if (length.v.Kind() == VALUE_INT64) d = static_cast<double>(length.v.v64);
    // A length that is no count (NaN, negative) passes nothing; one past any call's reach is
    // refused rather than allocated.
    const int64_t n = d > 0 ? Numeric_TruncToInt64(d) : 0;
    // The fraction is gone by now, so a length of 2.9 passes 2 values; 65536 is still accepted and
    // 65537 throws.
    if (n > kMaxApplyArguments) {
        JS_ThrowRangeError("Function.prototype.apply: too many arguments");
        return;
    }
    RValue* values = n > 0 ? static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(n), false)) : nullptr;
    int32_t read = 0;
    bool pending = false;
    for (; read < n; ++read) {
        // Makes the cell a valid value before JS_GetValue writes to it and before the release loop
        // can reach it.
        RValue_InitUndefined(&values[read]);
        char name[24];
        std::snprintf(name, sizeof name, "%d", read);
        if (JS_GetValue(source, &values[read], name) == 2) {
            pending = true;
            // Counts the cell whose read failed, since it was initialized too: a failure at index
            // 3 leaves read at 4, and cells 0 to 3 are released below.
            ++read;
            break;
        }
        // A hole in the list reaches the function as undefined, not as an unset value.
        if (values[read].Kind() == VALUE_UNSET) RValue_InitUndefined(&values[read]);
    }
    if (!pending)
        JS_CallFunctionObject(reinterpret_cast<CInstance*>(target), reinterpret_cast<CInstance*>(target), result, function,
                              static_cast<int32_t>(n), values);
    for (int32_t i = 0; i < read; ++i) RValue_Release(&values[i]);
    QV_FREE(values);
}

JS_METHOD(Call)
{
    CScriptRef* function = SelfFunction(self);
    if (function == nullptr) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    KXObjectBase* target = JS_ChooseThis(JS_Arg(argc, args, 0));
    // For call(t, a, b) argc is 3, so 2 values go on, starting at args + 1; with nothing after the
    // this value, the count is 0 and the array null.
    JS_CallFunctionObject(reinterpret_cast<CInstance*>(target), reinterpret_cast<CInstance*>(target), result, function,
                          argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
}

JS_METHOD(ThrowTypeErrorAccessor) { JS_ThrowTypeError("NoMessage"); }

// Makes a second script reference with the same routines, scope and hooks, then stores the bound
// this value and the leading arguments on it.
JS_METHOD(Bind)
{
    CScriptRef* function = SelfFunction(self);
    if (function == nullptr) {
        JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
        return;
    }
    auto* bound = static_cast<CScriptRef*>(KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_SCRIPTREF, false));
    JS_SetResultObject(result, bound);
    GCOwnerScope owner(bound);
    bound->m_callScript = function->m_callScript;
    bound->m_callBuiltin = function->m_callBuiltin;
    bound->m_callNative = function->m_callNative;
    RValue_Copy(&bound->m_scope, &function->m_scope);
    bound->m_pStatic = function->m_pStatic;
    bound->m_hasInstance = function->m_hasInstance;
    bound->m_construct = function->m_construct;
    bound->m_tag = function->m_tag;
    bound->m_class = function->m_class;
    bound->m_flags = function->m_flags;
    bound->m_prototype = function->m_prototype;
    bound->m_getOwnProperty = function->m_getOwnProperty;
    bound->m_deleteProperty = function->m_deleteProperty;
    bound->m_defineOwnProperty = function->m_defineOwnProperty;
    // The prototype and m_pStatic were stored by plain assignment, so the collector has to be told
    // of both here.
    GC_WriteBarrier(bound, bound->m_prototype);
    if (function->m_pStatic != nullptr) GC_WriteBarrier(bound, function->m_pStatic);
    // The properties are copied first; the two throwing accessors and the reduced length are then
    // put on top of the copy.
    bound->CopyMapFrom(function);
    for (const char* name : {"caller", "arguments"})
        bound->AddObject(name, JS_CreateFunctionAccessor(ThrowTypeErrorAccessor, ThrowTypeErrorAccessor), 0);
    const int32_t fixed = argc > 1 ? argc - 1 : 0;
    const int32_t lengthId = KXObjectBase::FindVarId("length");
    // The length drops by the number of bound arguments but not below 0: a function of length 3
    // bound with 2 values gets 1, with 5 values 0. The cell is rebuilt, so its flags are saved
    // before and put back after.
    if (RValue* length = lengthId >= 0 ? bound->FindOwnVar(lengthId) : nullptr; length != nullptr && length->Kind() != VALUE_UNSET) {
        JSScopedValue old;
        F_JS_ToInt32(&old.v, length);
        const double remaining = (old.v.Kind() == VALUE_REAL ? old.v.val : 0) - fixed;
        const uint32_t flags = length->flags;
        RValue_Release(length);
        RValue_InitReal(length, remaining > 0 ? remaining : 0);
        length->flags = flags;
    }
    const RValue thisValue = JS_ObjectValue(JS_ChooseThis(JS_Arg(argc, args, 0)));
    RValue_Copy(&bound->m_boundThis, &thisValue);
    GC_WriteBarrier(bound, thisValue.pObj);
    RValue list;
    RValue_InitUndefined(&list);
    KXObjectBase* array = JS_CreateArrayObject(&list, fixed);
    {
        GCOwnerScope arrayOwner(array);
        KXObjectBase* store = JS_ElementStoreOf(array);
        for (int32_t i = 0; i < fixed; ++i) JS_ArrayStore_SetElement(store, i, &args[1 + i]);
    }
    // With attributes 0 the list is neither writable, enumerable nor configurable. An array is
    // stored even when no arguments are bound.
    bound->AddRValue("[[BoundArgs]]", &list, 0);
    RValue_Release(&list);
}

}  // namespace

// Needs g_JSFunctionPrototype, so JS_InitPrototypes calls it after making that object.
void JS_InitFunctionObjects()
{
    KXObjectBase* prototype = g_JSFunctionPrototype;
    JS_AddMethod(prototype, "toString", FunctionToString, 0, kMethodAttributes);
    JS_AddMethod(prototype, "apply", Apply, 1, kMethodAttributes);
    JS_AddMethod(prototype, "call", Call, 1, kMethodAttributes);
    JS_AddMethod(prototype, "bind", Bind, 1, kMethodAttributes);
    CScriptRef* constructor = JS_MakeConstructor(Empty, EmptyConstruct, 0, prototype, kMethodAttributes);
    g_JSFunctionConstructor = constructor;
    prototype->AddObject("constructor", constructor, 0);
}
