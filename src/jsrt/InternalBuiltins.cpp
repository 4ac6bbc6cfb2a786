/*
 * Implements the runtime functions that compiled script code calls by name, most of them spelled
 * like "@@new@@", and enters them in the function table through JS_RegisterInternalBuiltins. A
 * handler reads its arguments from args up to argc and leaves its answer in the result cell, in
 * many cases through SetResult, which first releases what the cell held. Errors are raised with
 * the JS_Throw functions or VM_Error, and the handler then ends without further work. The three
 * for-in handlers work as a set: the first makes an iterator, the second fetches keys from it and
 * the third frees it. Array and object literals, the array length accessor and the copying of
 * statics write straight into object cells, so they manage release, copy and write barriers
 * themselves.
 */
#include "jsrt/InternalBuiltins.h"

#include <cstring>

#include "jsrt/Calls.h"
#include "jsrt/Conversions.h"
#include "jsrt/Exceptions.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/ObjectRuntime.h"
#include "jsrt/Properties.h"
#include "jsrt/RuntimeText.h"
#include "jsrt/ScopedValue.h"
#include "platform/Console.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ScriptRef.h"
#include "value/VariableAccess.h"
#include "value/VariableIds.h"
#include "platform/Numeric.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterSupport.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptTable.h"
#include "vm/VMStack.h"

namespace {

// One fixed signature lets a handler stand in the registration table as a BuiltinHandler. The
// parameters are marked maybe_unused because many handlers read only some of them.
#define JS_BUILTIN(name) \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

// Reinterprets the pointer without adjusting it, so a null instance stays null; JS_CopyStatics
// relies on that for its test. NewQVLObject makes the opposite cast to pass a fresh object as
// self.
KXObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<KXObjectBase*>(instance); }

// An argument past the end and one of kind VALUE_UNSET both count as missing, while an explicit
// undefined does not. The count is tested first, so args is not read beyond argc.
bool Unset(int32_t argc, const RValue* args, int32_t i) { return i >= argc || args[i].Kind() == VALUE_UNSET; }

void SetResult(RValue* result, const RValue& value)
{
    // The old content is released before the new value is stored, so value must not be something
    // that only the result cell keeps alive.
    RValue_Release(result);
    *result = value;
}

// The text of an argument: its ToString, or its text form when that fails.
void ArgumentText(int32_t argc, RValue* args, int32_t i, StringBuffer* out)
{
    // A missing argument appends nothing, so "$PRINT" without arguments writes an empty line.
    if (i >= argc) return;
    RValue text;
    RValue_InitUndefined(&text);
    if (F_JS_ToString(&text, &args[i]) == 0 && text.Kind() == VALUE_STRING) {
        out->Append(RValue_GetStringPtr(&text));
    } else {
        ValueTextBuffer form;
        RValue_AppendText(&form, &args[i]);
        out->Append(form.Text());
    }
    RValue_Release(&text);
}

// The script's name as objects of its constructor show it: the stored name without its prefix
// (only a real prefix is taken off).
const char* DisplayName(const char* stored)
{
    // A script without a stored name yields an empty string, so callers need no null test of their
    // own.
    if (stored == nullptr) return "";
    // sizeof counts the terminating zero as well: a four-character prefix has size 5, and 4
    // characters are compared and skipped. The answer points into the stored name and is valid
    // only as long as that is.
    const size_t prefix = sizeof kScriptNamePrefix - 1;
    return std::strncmp(stored, kScriptNamePrefix, prefix) == 0 ? stored + prefix : stored;
}

// ---------------------------------------------------------------------------------------------
// Test hooks

JS_BUILTIN(Print)
{
    StringBuffer text;
    ArgumentText(argc, args, 0, &text);
    // The text goes in as an argument of "%s", so percent signs in a script's message are printed
    // and not read as format directives.
    DebugConsole->Output("%s\n", text.Text());
}

JS_BUILTIN(Fail)
{
    StringBuffer text;
    ArgumentText(argc, args, 0, &text);
    VM_Error("%s", text.Text());
}

// ---------------------------------------------------------------------------------------------
// Operators

JS_BUILTIN(TypeOf)
{
    const char* name = "undefined";
    const RValue* v = argc > 0 ? &args[0] : nullptr;
    // A call without arguments is treated like undefined. Null answers "object", as in JavaScript,
    // and a kind not listed here, such as an iterator value, answers "[[unknown]]" without raising
    // an error.
    switch (v != nullptr ? v->Kind() : VALUE_UNDEFINED) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: name = "number"; break;
    case VALUE_STRING: name = "string"; break;
    case VALUE_UNDEFINED:
    case VALUE_UNSET: name = "undefined"; break;
    case VALUE_OBJECT: name = JS_IsFunctionObject(v->pObj) ? "function" : "object"; break;
    case VALUE_NULL: name = "object"; break;
    case VALUE_BOOL: name = "boolean"; break;
    default: name = "[[unknown]]"; break;
    }
    RValue_SetString(result, name);
}

JS_BUILTIN(New)
{
    // args[0] is the function and the rest are the constructor's own arguments: "new F(1, 2)"
    // arrives with argc 3, and the construct hook sees argc 2 starting at args[1].
    if (argc >= 1 && args[0].Kind() == VALUE_OBJECT && args[0].pObj != nullptr) {
        KXObjectBase* function = args[0].pObj;
        if (!JS_IsFunctionObject(function)) {
            JS_ThrowTypeError("Trying to construct something that isn't a function");
            return;
        }
        // Being a function object is not enough: construction goes through this hook, and a
        // function whose hook is null is refused with a TypeError.
        ConstructHook construct = static_cast<CScriptRef*>(function)->m_construct;
        if (construct == nullptr) {
            JS_ThrowTypeError("Trying to construct something that does not have a constructor");
            return;
        }
        GCOwnerScope owner(function);
        construct(result, function, other, argc - 1, args + 1);
        return;
    }
    // Reached when args[0] is missing, is not an object or holds a null object pointer. Only the
    // missing case is a ReferenceError.
    if (Unset(argc, args, 0)) JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    else JS_ThrowTypeError("Trying to construct something which isn't an object");
}

JS_BUILTIN(Delete)
{
    if (argc > 0) RValue_Release(&args[0]);
    SetResult(result, Value_Undefined());
}

JS_BUILTIN(ScriptRef)
{
    // Call indices from kCallIndexScriptBase upward name scripts, so base + 5 means script 5. When
    // no script is found the result cell stays as it came.
    const int32_t index = argc > 0 ? RValue_ToInt32(&args[0]) : -1;
    CScript* script = index >= kCallIndexScriptBase ? Script_Find(index - kCallIndexScriptBase) : nullptr;
    if (script == nullptr) return;
    // Allocated directly because the object must be of the script reference kind; its prototype,
    // class and hooks are therefore filled in by hand below.
    auto* function = static_cast<CScriptRef*>(KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_SCRIPTREF, false));
    function->m_prototype = g_JSFunctionPrototype;
    // A pointer stored straight into an object must be reported to the collector, here and for
    // m_scope below, or the collector could miss the new reference.
    GC_WriteBarrier(function, g_JSFunctionPrototype);
    function->m_class = "Function";
    JS_SetDefaultHooks(function);
    function->m_hasInstance = JS_DefaultHasInstance;
    function->m_construct = JS_ConstructScriptFunction;
    function->m_callScript = script;
    if (VMExecContext* context = VM_CurrentContext; context != nullptr && context->pLocals != nullptr) {
        // The function keeps the frame's locals: nobody frees them when the frame ends.
        context->localsBorrowed = 1;
        // The captured locals become the function's scope, which lets the function reach the
        // variables of the frame that made it. Without a current context or locals no scope is set
        // here.
        context->pLocals->m_flags |= OBJFLAG_CAPTURED;
        function->m_scope = JS_ObjectValue(context->pLocals);
        GC_WriteBarrier(function, context->pLocals);
    }
    // The result refers to the function before the prototype object below is allocated.
    SetResult(result, JS_ObjectValue(function));
    CCode* code = script->GetCode();
    // "length" is the number of arguments the script's code declares, or 0 for a script without
    // code. It is added with none of the attribute flags.
    function->AddReal("length", code != nullptr ? code->m_numArguments : 0, 0);
    // Function and prototype refer to each other: F.prototype.constructor is F again. "new" and
    // "instanceof" depend on such a prototype in JavaScript.
    KXObjectBase* prototype = JS_NewObject(g_JSObjectPrototype, "FunctionPrototype");
    prototype->AddObject("constructor", function, RVF_WRITABLE | RVF_CONFIGURABLE);
    function->AddObject("prototype", prototype, RVF_WRITABLE | RVF_CONFIGURABLE);
}

JS_BUILTIN(InstanceOf)
{
    // The operands arrive reversed: for "x instanceof F", args[0] is F and args[1] is x.
    if (Unset(argc, args, 1)) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (Unset(argc, args, 0)) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // The answer is set to false before the right side is examined, so the error exits below and
    // the null object leave a proper bool behind.
    RValue answer;
    RValue_InitBool(&answer, false);
    SetResult(result, answer);
    const RValue& rhs = args[0];
    if (rhs.Kind() != VALUE_OBJECT) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    // A null object pointer on the right side answers false without an error, unlike a value that
    // is no object at all.
    if (rhs.pObj == nullptr) return;
    if (!JS_IsFunctionObject(rhs.pObj)) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    HasInstanceHook hook = static_cast<CScriptRef*>(rhs.pObj)->m_hasInstance;
    if (hook == nullptr) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The hook answers in three ways: 1 for an instance, 2 when the left side is not an object,
    // and anything else leaves the false set above. For 1 only the number inside the existing bool
    // is changed.
    const int32_t found = hook(rhs.pObj, &args[1]);
    if (found == 2) JS_ThrowTypeError("Left-hand side of instanceof is not an object");
    else if (found == 1) result->val = 1.0;
}

JS_BUILTIN(This) { SetResult(result, JS_ObjectValue(AsObject(self))); }
JS_BUILTIN(Other) { SetResult(result, JS_ObjectValue(AsObject(other))); }
JS_BUILTIN(Global) { SetResult(result, JS_ObjectValue(g_pGlobal)); }
JS_BUILTIN(GlobalScope) { SetResult(result, JS_ObjectValue(JS_GlobalScope())); }
JS_BUILTIN(NullObject) { SetResult(result, JS_ObjectValue(nullptr)); }

JS_BUILTIN(Null)
{
    // This value has its own kind, VALUE_NULL, whereas NullObject answers a VALUE_OBJECT whose
    // pointer is null. Code that tests the kind, such as ForInIterator, tells the two apart.
    RValue null;
    null.v64 = 0;
    null.flags = 0;
    null.kind = VALUE_NULL;
    SetResult(result, null);
}

JS_BUILTIN(GetInstance)
{
    // Without an argument the search target is TARGET_NOONE.
    const int32_t target = argc > 0 ? RValue_ToInt32(&args[0]) : TARGET_NOONE;
    SetResult(result, JS_ObjectValue(JS_GetFirstInstance(self, other, target)));
}

// ---------------------------------------------------------------------------------------------
// Literals

JS_BUILTIN(NewQVLArray)
{
    RefDynamicArrayOfRValue* array = Array_MakeEmptyInCell(AsObject(self), result);
    // The array gets its full size once, before the elements are stored. If that fails, no element
    // is stored.
    if (!Array_Resize(array, argc)) return;
    GCOwnerScope owner(AsObject(self));
    for (int32_t i = 0; i < argc; ++i) Array_SetElement(result, &args[i], self, i);
}

JS_BUILTIN(NewArray)
{
    // The loop below writes slots without a bounds check, so the capacity must be at least argc: 3
    // elements get a capacity of 8, 12 elements get 12.
    KXObjectBase* array = JS_CreateArrayObject(result, argc > 8 ? argc : 8);
    KXObjectBase* store = JS_ElementStoreOf(array);
    GCOwnerScope owner(store);
    for (int32_t i = 0; i < argc; ++i) {
        RValue_Copy(&store->m_slotArray[i], &args[i]);
        // The element takes the default attributes, whatever flags the argument carried.
        store->m_slotArray[i].flags = RVF_DEFAULT;
    }
    // Slots written directly do not change the count, so it is set here; ArrayLengthSetter keeps
    // the same field.
    store->m_nvars = argc;
}

JS_BUILTIN(NewObject)
{
    KXObjectBase* object = JS_NewOrdinaryObject();
    SetResult(result, JS_ObjectValue(object));
    GCOwnerScope owner(object);
    // Names and values come in pairs; an unpaired last name has no value to take.
    for (int32_t i = 0; i + 1 < argc; i += 2) {
        RValue name;
        RValue_InitUndefined(&name);
        // A name that cannot be converted to a string is skipped together with its value, and the
        // remaining pairs are still added.
        if (F_JS_ToString(&name, &args[i]) == 0 && name.Kind() == VALUE_STRING) {
            if (RValue* cell = object->GetVarRefByName(RValue_GetStringPtr(&name))) {
                // The cell may already hold a value when a name occurs twice, so it is released
                // first. Arguments "a", 1, "a", 2 leave a as 2.
                RValue_Release(cell);
                RValue_Copy(cell, &args[i + 1]);
                cell->flags = RVF_DEFAULT;
            }
        }
        RValue_Release(&name);
    }
}

// The constructor a struct literal names: a function value, or for a script index the global
// variable named after the script (made as an unbound method value when it is missing).
bool ConstructorOf(int32_t argc, RValue* args, RValue* constructor)
{
    // The value handed out is a plain copy that the caller uses without releasing it.
    if (argc >= 1 && args[0].Kind() == VALUE_OBJECT && args[0].pObj != nullptr) {
        *constructor = args[0];
        return true;
    }
    if (Unset(argc, args, 0)) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return false;
    }
    *constructor = args[0];
    const int32_t index = Arg_GetInt32(args, argc, 0);
    CScript* script = index >= kCallIndexScriptBase ? Script_Find(index - kCallIndexScriptBase) : nullptr;
    // Only a missing argument makes this function fail. Here the constructor may still be the bare
    // argument, such as a number; NewQVLObject rejects that with its own function test.
    if (script == nullptr || g_pGlobal == nullptr) return true;
    const char* name = DisplayName(script->m_pName);
    // A negative id means that no variable of this name is known, so there is nothing to look up
    // on the global object.
    const int32_t id = Code_Variable_FindId(name);
    const RValue* global = id >= 0 ? g_pGlobal->FindOwnVar(id) : nullptr;
    if (global != nullptr && global->Kind() != VALUE_UNSET) {
        *constructor = *global;
        return true;
    }
    RValue method;
    RValue_InitUndefined(&method);
    if (Method_FromCallIndex(&method, index, nullptr)) {
        // Stored under the script's display name, the method is found by the lookup above when the
        // next literal names the same script.
        g_pGlobal->AddRValue(name, &method, 0);
        *constructor = method;
    }
    return true;
}

JS_BUILTIN(NewQVLObject)
{
    KXObjectBase* made = JS_NewOrdinaryObject();
    // Set before the constructor is resolved, so each error exit below leaves the new object as
    // the result.
    SetResult(result, JS_ObjectValue(made));
    RValue constructor;
    if (!ConstructorOf(argc, args, &constructor)) return;
    if (!RValue_IsFunctionObject(&constructor)) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    auto* function = static_cast<CScriptRef*>(constructor.pObj);
    // The constructor's statics replace Object.prototype as the prototype, so the object finds
    // static members through its prototype chain.
    made->m_prototype = JS_FunctionStatics(function);
    GC_WriteBarrier(made, made->m_prototype);
    // m_class points into the script's stored name, or to an empty literal, so that name must
    // outlive the object.
    if (function->m_callScript != nullptr) made->m_class = DisplayName(function->m_callScript->m_pName);
    if ((function->m_flags & OBJFLAG_CONSTRUCTOR) == 0) {
        VM_Error("target function for 'new' must be a constructor");
        return;
    }
    // Takes whatever the constructor returns, so that the result cell keeps the new object.
    JSScopedValue discarded;
    GCOwnerScope owner(made);
    // The new object is the constructor's self even when the method value is bound elsewhere;
    // the method value itself is left as it is.
    JS_CallFunctionObjectWithSelf(reinterpret_cast<CInstance*>(made), self, &discarded.v, function, argc > 0 ? argc - 1 : 0,
                                  argc > 0 ? args + 1 : nullptr);
}

JS_BUILTIN(NewProperty)
{
    KXObjectBase* accessor = JS_NewAccessorObject();
    SetResult(result, JS_ObjectValue(accessor));
    // An argument that is missing or holds neither an object nor an accessor gives a null
    // function.
    auto objectOf = [&](int32_t i) -> KXObjectBase* {
        return i < argc && (args[i].Kind() == VALUE_OBJECT || args[i].Kind() == VALUE_ACCESSOR) ? args[i].pObj : nullptr;
    };
    // The order is crossed: accessor slot 0 takes args[1] and slot 1 takes args[0].
    JS_SetAccessorFunction(accessor, 0, objectOf(1));
    JS_SetAccessorFunction(accessor, 1, objectOf(0));
}

// The variable id under which the interpreter's set-statics step marks statics as ready.
constexpr int32_t kStaticsReadyId = -1;

JS_BUILTIN(CopyStatic)
{
    int32_t index = argc > 0 ? RValue_ToInt32(&args[0]) : -1;
    // Both forms of index are accepted: base + 7 and plain 7 mean script 7.
    if (index >= kCallIndexScriptBase) index -= kCallIndexScriptBase;
    CScript* parentScript = Script_Find(index);
    KXObjectBase* parent = parentScript != nullptr && parentScript->GetCode() != nullptr ? VM_CodeStatics(parentScript->GetCode()) : nullptr;
    VMExecContext* context = VM_CurrentContext;
    // The receiving statics belong to the code now running, not to anything passed in, so this
    // must be called from the child constructor's own code.
    KXObjectBase* current = context != nullptr && context->pCode != nullptr ? VM_CodeStatics(context->pCode) : nullptr;
    if (parent == nullptr || current == nullptr) return;
    // Statics already marked as ready are left alone. Copying again would overwrite values changed
    // since with those of the parent.
    const RValue* ready = current->FindOwnVar(kStaticsReadyId);
    if (ready != nullptr && ready->Kind() != VALUE_UNSET) return;
    JS_CopyStatics(self, current, parent);
}

// ---------------------------------------------------------------------------------------------
// For-in loops: the loop holds an iterator value (kind 14) over a property iterator.

JS_PropertyIterator* IteratorOf(const RValue* value) { return static_cast<JS_PropertyIterator*>(value->ptr); }

JS_BUILTIN(ForInIterator)
{
    SetResult(result, Value_Undefined());
    if (argc < 1) return;
    const uint32_t kind = args[0].Kind();
    // These subjects get no iterator. The result stays undefined, which ForInIteratorDelete
    // accepts without an error.
    if (kind == VALUE_UNDEFINED || kind == VALUE_NULL || kind == VALUE_UNSET) return;
    RValue subject;
    RValue_InitUndefined(&subject);
    if (F_JS_ToObject(&subject, &args[0]) != 0) {
        RValue_Release(&subject);
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    // The iterator is allocated with new and belongs to the value in the result cell until
    // ForInIteratorDelete frees it. It visits enumerable properties, and the next line extends the
    // walk to inherited ones.
    auto* iterator = new JS_PropertyIterator(subject.pObj, RVF_ENUMERABLE);
    iterator->walkPrototypes = true;
    RValue_Release(&subject);
    result->ptr = iterator;
    result->flags = 0;
    result->kind = VALUE_ITERATOR;
}

constexpr const char kStackInbalance[] =
    "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";

JS_BUILTIN(ForInIteratorGetNext)
{
    if (argc < 1 || args[0].Kind() != VALUE_ITERATOR) {
        VM_Error("%s", kStackInbalance);
        return;
    }
    RValue key;
    RValue_InitUndefined(&key);
    // Undefined is the answer once no key is left. The key is released and initialised again, so
    // nothing from a failed step reaches the result.
    if (JS_PropertyIterator* iterator = IteratorOf(&args[0]); iterator == nullptr || !iterator->Next(&key)) {
        RValue_Release(&key);
        RValue_InitUndefined(&key);
    }
    SetResult(result, key);
}

JS_BUILTIN(ForInIteratorDelete)
{
    // Undefined is accepted because a loop over null or undefined never had an iterator, and
    // because a cell already cleaned up below holds it too.
    if (argc < 1 || args[0].Kind() == VALUE_UNDEFINED) return;
    if (args[0].Kind() != VALUE_ITERATOR) {
        VM_Error("%s", kStackInbalance);
        return;
    }
    delete IteratorOf(&args[0]);
    // Clearing the cell keeps a second call on it from deleting the same iterator again.
    RValue_InitUndefined(&args[0]);
}

// ---------------------------------------------------------------------------------------------
// The length accessor of "Array" objects

JS_BUILTIN(ArrayLengthGetter)
{
    KXObjectBase* array = AsObject(self);
    // A self that is not an "Array" object has no element store and reports length 0.
    KXObjectBase* store = JS_IsArrayObject(array) ? JS_ElementStoreOf(array) : nullptr;
    RValue length;
    RValue_InitReal(&length, store != nullptr ? JS_ElementCount(store) : 0);
    SetResult(result, length);
}

JS_BUILTIN(ArrayLengthSetter)
{
    KXObjectBase* array = AsObject(self);
    KXObjectBase* store = JS_IsArrayObject(array) ? JS_ElementStoreOf(array) : nullptr;
    if (store == nullptr || argc < 1) return;
    RValue number;
    RValue_InitUndefined(&number);
    // The conversion may give an int64 or a real, which lie in different fields of the value;
    // hence the choice on the next line. The number is used only after the status has been
    // checked.
    const int32_t status = F_JS_ToNumber(&number, &args[0], false);
    const double d = number.Kind() == VALUE_INT64 ? static_cast<double>(number.v64) : number.val;
    RValue_Release(&number);
    if (status != 0) return;
    // The fraction is dropped and the low 32 bits are kept: 3.7 becomes 3, and 4294967298 becomes
    // 2.
    const int64_t n = static_cast<int64_t>(static_cast<uint32_t>(Numeric_TruncToInt64(d)));
    // Clears up to the capacity, not just to the old length, so no stale value remains behind the
    // new end. With capacity 8, going from length 5 to 2 resets slots 2 to 7.
    for (int64_t i = n; i < store->m_capacity; ++i) {
        RValue_Release(&store->m_slotArray[i]);
        RValue_InitUnset(&store->m_slotArray[i]);
    }
    // If the store cannot grow, the length stays as it was.
    if (n > store->m_capacity && !JS_ElementStoreReserve(store, n)) return;
    // m_nvars still holds the old length here. Growing from 2 to 4 turns slots 2 and 3 from unset
    // into undefined.
    for (int64_t i = store->m_nvars; i < n; ++i)
        if (store->m_slotArray[i].Kind() == VALUE_UNSET) RValue_InitUndefined(&store->m_slotArray[i]);
    store->m_nvars = static_cast<int32_t>(n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

KXObjectBase* JS_CreateArrayObject(RValue* result, int32_t capacity)
{
    KXObjectBase* array = JS_NewObject(g_JSArrayPrototype, "Array");
    SetResult(result, JS_ObjectValue(array));
    // These two hooks replace the defaults that JS_NewObject installed, so own properties of
    // arrays are looked up and defined by the array versions.
    array->m_getOwnProperty = JS_Array_GetOwnProperty;
    array->m_defineOwnProperty = JS_Array_DefineOwnProperty;
    // "length" is an accessor, not a stored number, so reading it counts the store and assigning
    // to it trims or extends the store.
    array->AddObject("length", JS_CreateFunctionAccessor(ArrayLengthGetter, ArrayLengthSetter), RVF_WRITABLE | RVF_CONFIGURABLE);
    // Internal slot 0 takes this helper object, whose "constructor" is the array itself. Slot 1
    // takes the element store.
    KXObjectBase* holder = JS_NewObject(g_JSObjectPrototype, "Object");
    holder->AddObject("constructor", array, RVF_WRITABLE | RVF_CONFIGURABLE);
    const RValue holderValue = JS_ObjectValue(holder);
    JS_SetInternalSlot(array, 0, &holderValue, RVF_WRITABLE | RVF_CONFIGURABLE);
    const RValue store = JS_ObjectValue(JS_NewElementStore(capacity));
    JS_SetInternalSlot(array, 1, &store, RVF_WRITABLE | RVF_CONFIGURABLE);
    return array;
}

KXObjectBase* JS_GetFirstInstance(CInstance* self, CInstance* other, int32_t target)
{
    return VM_GetFirstInstance(self, other, target);
}

void JS_CopyStatics(CInstance* self, KXObjectBase* current, KXObjectBase* parent)
{
    if (parent->m_propertyMap != nullptr) {
        GCOwnerScope owner(current);
        for (const auto& entry : *parent->m_propertyMap) {
            // The mark must not be inherited: with it, the current statics would look ready and
            // CopyStatic would return early.
            if (entry.key == kStaticsReadyId) continue;
            RValue* cell = current->GetVarRef(entry.key);
            // When both sides share a cell, for instance because current and parent are the same
            // object, releasing it would destroy the value about to be copied.
            if (cell == entry.value) continue;
            RValue_Release(cell);
            RValue_Copy(cell, entry.value);
        }
    }
    // Runs even when the parent has no properties to copy, so a self that exists always ends up
    // with the current statics as its prototype.
    if (KXObjectBase* object = AsObject(self)) {
        object->m_prototype = current;
        GC_WriteBarrier(object, current);
    }
}

void JS_RegisterInternalBuiltins()
{
    // count is the argument count given at registration, not a limit the handlers go by:
    // "@@NewObject@@" is entered with 0, yet its handler reads as many pairs as argc covers.
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int32_t count;
    };
    // Several names may share one handler, as the four error names do with Fail.
    static const Entry kEntries[] = {
        {"$PRINT", Print, 1},
        {"$FAIL", Fail, 1},
        {"$ERROR", Fail, 1},
        {"ERROR", Fail, 1},
        {"testFailed", Fail, 1},
        {"@@typeof@@", TypeOf, 1},
        {"@@new@@", New, 1},
        {"@@delete@@", Delete, 1},
        {"@@try_hook@@", JS_TryHook, 2},
        {"@@try_unhook@@", JS_TryUnhook, 0},
        {"exception_unhandled_handler", JS_ExceptionUnhandledHandler, 1},
        {"@@throw@@", JS_ThrowBuiltin, 1},
        {"@@finish_catch@@", JS_FinishCatch, 0},
        {"@@finish_finally@@", JS_FinishFinally, 0},
        {"@@script_ref@@", ScriptRef, 0},
        {"@@instanceof@@", InstanceOf, 2},
        {"@@This@@", This, 0},
        {"@@Null@@", Null, 0},
        {"@@NullObject@@", NullObject, 0},
        {"@@Other@@", Other, 0},
        {"@@Global@@", Global, 0},
        {"@@GetInstance@@", GetInstance, 1},
        {"@@GlobalScope@@", GlobalScope, 0},
        {"@@NewQVLArray@@", NewQVLArray, 0},
        {"@@NewArray@@", NewArray, 0},
        {"@@NewObject@@", NewObject, 0},
        {"@@NewQVLObject@@", NewQVLObject, 0},
        {"@@NewProperty@@", NewProperty, 0},
        {"@@CopyStatic@@", CopyStatic, 1},
        {"@@ForInIterator@@", ForInIterator, 0},
        {"@@ForInIteratorGetNext@@", ForInIteratorGetNext, 0},
        {"@@ForInIteratorDelete@@", ForInIteratorDelete, 0},
    };
    for (const Entry& e : kEntries) Code_Function_Add(e.name, e.handler, e.count);
}
