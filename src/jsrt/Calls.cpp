/*
 * Runs the function objects of the script runtime and makes the native ones. A call enters through
 * JS_Call or JS_CallFunctionObject, which settle the bound self and put bound arguments in front;
 * CallFunction then picks script code, a built-in handler or a native routine, and RunScript sets
 * up locals, padding and the arguments object before VM_Exec. Getters and setters go through
 * RunAccessor instead, with the holder as both self and other. Exceptions are reported through the
 * shared g_VMException, which Pending turns into status 2 after the callee has returned.
 */
#include "jsrt/Calls.h"

#include <cstring>

#include "jsrt/GlobalObject.h"
#include "jsrt/Properties.h"
#include "jsrt/ScopedValue.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ScriptRef.h"
#include "value/VariableIds.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/ExceptionState.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/ScriptTable.h"

namespace {

// A function's "length" pads its calls at most to this many arguments, as the call instruction's.
constexpr int64_t kMaxPaddedArguments = 0xFFFF;
// JS_CreateCppBuiltinFunction stores the routine's pointer under this name and RunAccessor looks
// it up again, so both must use the same text.
constexpr const char kCppBuiltinName[] = "[[Call_Cpp_Builtin]]";

CScriptRef* FunctionOf(KXObjectBase* object)
{
    return object != nullptr && object->m_kind == OBJECT_KIND_SCRIPTREF ? static_cast<CScriptRef*>(object) : nullptr;
}

// Reads the shared flag as it stands, so an exception that was already pending before the call is
// reported as well.
int32_t Pending() { return g_VMException.pending ? 2 : 0; }

// The function's own "length" as a count, or -1 when it has none that is a number.
int64_t OwnLength(KXObjectBase* function)
{
    // The name table is rebuilt for every game, so the id is not kept.
    const int32_t lengthId = Code_Variable_FindId("length");
    const RValue* cell = lengthId >= 0 ? function->FindOwnVar(lengthId) : nullptr;
    // -1 is below every argument count, so a function without a usable length gets no padding in
    // RunScript and no extra slots in JS_CreateArgumentsObject.
    if (cell == nullptr) return -1;
    switch (cell->Kind()) {
    case VALUE_REAL: return Numeric_TruncToInt64(cell->val);
    case VALUE_INT32: return cell->v32;
    case VALUE_INT64: return cell->v64;
    default: return -1;
    }
}

// The element store of a bound function's "[[BoundArgs]]" array when it holds any, else null.
KXObjectBase* BoundArgumentsOf(CScriptRef* function)
{
    // The bound arguments count only together with a bound self; without one the name lookup is
    // skipped.
    if (function->m_boundThis.Kind() != VALUE_OBJECT) return nullptr;
    const int32_t id = KXObjectBase::FindVarId("[[BoundArgs]]");
    const RValue* cell = id >= 0 ? function->FindOwnVar(id) : nullptr;
    if (cell == nullptr || cell->Kind() != VALUE_OBJECT) return nullptr;
    KXObjectBase* store = JS_ElementStoreOf(cell->pObj);
    // An empty array is treated like none, so the caller takes the direct path and builds no
    // joined argument array.
    return store != nullptr && JS_ElementCount(store) > 0 ? store : nullptr;
}

// A bound self wins over the one the caller passes. Only self is replaced; other stays the
// caller's.
KXObjectBase* CallSelfOf(CScriptRef* function, KXObjectBase* self)
{
    const RValue& bound = function->m_boundThis;
    return bound.Kind() == VALUE_OBJECT && bound.pObj != nullptr ? bound.pObj : self;
}

// What a script function's run leaves to be undone: its locals (unless the code keeps them)
// and a padded copy of the arguments.
struct ScriptCall {
    KXObjectBase* locals = nullptr;
    // Set for code that must find its locals again after the run; the destructor then leaves them
    // alone.
    bool keepLocals = false;
    RValue* padded = nullptr;
    RValue* callerArgs = nullptr;
    int32_t callerCount = 0;
    int32_t paddedCount = 0;
    // Set only after the push, so that the destructor never pops an entry this call did not make.
    bool profiled = false;

    // The undoing sits in the destructor so that it happens on every way out of RunScript,
    // including a C++ exception passing through.
    ~ScriptCall()
    {
        if (profiled) VM_ProfilerPop();
        if (padded != nullptr) {
            // What the code assigned to the given arguments goes back to the caller's values.
            if (callerCount > 0) std::memcpy(static_cast<void*>(callerArgs), padded, sizeof(RValue) * static_cast<size_t>(callerCount));
            // Only the padding is released. The given values were moved back bit by bit, so their
            // references belong to the caller again: with 1 argument and a length of 3, entry 0
            // goes back and entries 1 and 2 are released.
            for (int32_t i = callerCount; i < paddedCount; ++i) RValue_Release(&padded[i]);
            QV_FREE(padded);
        }
        // Locals that a function literal of the run captured live on in it.
        if (locals != nullptr && !keepLocals && (locals->m_flags & OBJFLAG_CAPTURED) == 0) VM_EndLocals(locals);
    }
};

// Runs the script function's code; accessors run without the "length" padding and the
// arguments object.
void RunScript(CScriptRef* function, CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* args, bool accessor)
{
    CCode* code = function->m_callScript->GetCode();
    // Nothing has been set up yet, so there is nothing to undo, and the result keeps what it held.
    if (code == nullptr) return;
    ScriptCall call;
    const int32_t slots = g_VMGameServices.localsSlotCount;
    // The locals get the larger of the code's own count and the game's slot count: 3 locals in a
    // game with 10 slots give 10.
    call.locals = VM_CreateLocals(code->m_numLocals > slots ? code->m_numLocals : slots);
    // An accessor run makes no arguments object, so that flag does not keep its locals.
    call.keepLocals = (code->m_flags & CODE_FLAG_KEEP_LOCALS) != 0 || (!accessor && (code->m_flags & CODE_FLAG_ARGUMENTS_OBJECT) != 0);
    const RValue& scope = function->m_scope;
    if (scope.Kind() == VALUE_OBJECT && scope.pObj != nullptr) {
        call.locals->m_pScopeLink = scope.pObj;
        // The link is stored directly into the object, so the collector has to be told of the new
        // reference.
        GC_WriteBarrier(call.locals, scope.pObj);
    }
    KXObjectBase* argumentsObject = nullptr;
    if (!accessor) {
        int64_t length = OwnLength(function);
        if (length > kMaxPaddedArguments) length = kMaxPaddedArguments;
        // Padding only ever adds: length 3 with 1 argument gives two undefined values, length 1
        // with 3 arguments leaves all three. A length of 100000 is cut to 65535 first.
        if (length > argc) {
            call.padded = static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(length), false));
            // A bitwise move that changes no reference counts. Until the destructor copies the
            // values back, the padded array stands in for the caller's.
            if (argc > 0) std::memcpy(static_cast<void*>(call.padded), args, sizeof(RValue) * static_cast<size_t>(argc));
            for (int64_t i = argc; i < length; ++i) RValue_InitUndefined(&call.padded[i]);
            call.callerArgs = args;
            call.callerCount = argc;
            call.paddedCount = static_cast<int32_t>(length);
            // From here on the arguments object and the code both see the padded array and its
            // count.
            args = call.padded;
            argc = call.paddedCount;
        }
        if ((code->m_flags & CODE_FLAG_ARGUMENTS_OBJECT) != 0) {
            RValue made;
            // JS_CreateArgumentsObject releases its result before storing into it, so the value
            // must be initialised first.
            RValue_InitUndefined(&made);
            argumentsObject = JS_CreateArgumentsObject(&made, function, argc, args, false);
        }
    }
    VM_ProfilerPush(1, code->m_index);
    call.profiled = true;
    VM_Exec(code, self, other, result, call.locals, argc, args, argumentsObject);
}

// Tries the three forms in a fixed order: script, built-in handler, native routine. A function
// with none of them leaves the result untouched and returns just the pending status.
int32_t CallFunction(CInstance* self, CInstance* other, RValue* result, CScriptRef* function, int32_t argc, RValue* args)
{
    // A null array makes the count meaningless, so it becomes 0 before anything indexes the
    // arguments.
    if (argc < 0 || args == nullptr) argc = 0;
    if (function->m_callScript != nullptr) {
        RunScript(function, self, other, result, argc, args, false);
    } else if (function->m_callBuiltin != nullptr) {
        GCOwnerScope owner(reinterpret_cast<KXObjectBase*>(self));
        function->m_callBuiltin(result, self, other, argc, args);
    } else if (function->m_callNative != nullptr) {
        GCOwnerScope owner(reinterpret_cast<KXObjectBase*>(self));
        RValue* few[16];
        // Up to 16 pointers fit on the stack; a 17th argument moves the whole list to the heap.
        // The pointers lead to the caller's own values, so what the routine writes through them is
        // seen there.
        RValue** pointers = argc <= 16 ? few : static_cast<RValue**>(QV_ALLOC(sizeof(RValue*) * static_cast<size_t>(argc), false));
        for (int32_t i = 0; i < argc; ++i) pointers[i] = &args[i];
        struct Free {
            RValue** p;
            RValue** few;
            ~Free()
            {
                // Only a heap list may be freed; for 16 or fewer arguments p is the stack array
                // itself.
                if (p != few) QV_FREE(p);
            }
        } free{pointers, few};
        function->m_callNative(self, other, result, argc, pointers);
    }
    return Pending();
}

// One side of an accessor: the function in the slot, or null when the value holds no accessor
// or the slot is empty.
KXObjectBase* AccessorSide(const RValue* accessor, int32_t slot, bool* isAccessor)
{
    // The two null answers differ through isAccessor: the getter path needs to know whether the
    // value was an accessor at all, while the setter path does nothing in either case.
    KXObjectBase* pair = JS_AccessorOf(accessor);
    *isAccessor = pair != nullptr;
    return pair != nullptr ? JS_AccessorFunction(pair, slot) : nullptr;
}

// Runs one side of an accessor with the holder as self and other.
void RunAccessor(KXObjectBase* holder, CScriptRef* function, RValue* result, int32_t argc, RValue* arg)
{
    auto* self = reinterpret_cast<CInstance*>(holder);
    // Bound self and bound arguments are not consulted here; the holder is always self.
    if (function->m_callScript != nullptr) {
        GCOwnerScope owner(holder);
        RunScript(function, self, self, result, argc, arg, true);
        return;
    }
    if (function->m_callBuiltin != nullptr) {
        function->m_callBuiltin(result, self, self, argc, arg);
        return;
    }
    const int32_t id = Code_Variable_FindId(kCppBuiltinName);
    const RValue* routine = id >= 0 ? function->FindOwnVar(id) : nullptr;
    // Without a routine the result stays as the caller prepared it, which for JS_CallGetter is
    // undefined.
    if (routine == nullptr || routine->Kind() != VALUE_PTR || routine->ptr == nullptr) return;
    auto native = reinterpret_cast<JSNativeAccessor>(routine->ptr);
    // One routine type serves both directions: a getter call has argc 0 and receives the result to
    // fill, a setter call receives the value to store.
    native(self, INT32_MIN, argc == 0 ? result : arg);
}

// A new function object over a built-in handler: prototype Function.prototype, class
// "Function", the default hooks.
CScriptRef* NewFunctionObject(BuiltinHandler handler, int32_t length)
{
    auto* function = static_cast<CScriptRef*>(KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_SCRIPTREF, false));
    function->m_prototype = g_JSFunctionPrototype;
    GC_WriteBarrier(function, g_JSFunctionPrototype);
    function->m_class = "Function";
    function->m_callBuiltin = handler;
    // Attributes of 0 make "length" neither writable nor configurable.
    function->AddReal("length", length, 0);
    return function;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int32_t JS_Call(CInstance* self, RValue* result, const RValue* function, int32_t argc, RValue* args)
{
    // Status 1 marks a value that is no function, apart from 2 for a pending exception.
    // JS_CallFunctionObject returns 0 for a non-function, so this check has to come first.
    if (!RValue_IsFunctionObject(function)) return 1;
    return JS_CallFunctionObject(self, self, result, function->pObj, argc, args);
}

int32_t JS_CallFunctionObject(CInstance* self, CInstance* other, RValue* result, KXObjectBase* object, int32_t argc, RValue* args)
{
    CScriptRef* function = FunctionOf(object);
    if (function == nullptr) return 0;
    auto* callSelf = reinterpret_cast<CInstance*>(CallSelfOf(function, reinterpret_cast<KXObjectBase*>(self)));
    // A bound function's fixed arguments go in front of the call's own.
    KXObjectBase* fixed = BoundArgumentsOf(function);
    if (fixed == nullptr) return CallFunction(callSelf, other, result, function, argc, args);
    // The count must be corrected here as well, because it goes into the total and CallFunction
    // would see only the joined array.
    if (argc < 0 || args == nullptr) argc = 0;
    const int32_t n = JS_ElementCount(fixed);
    // With 2 bound arguments and 3 given ones the total is 5: entries 0 and 1 are the bound ones,
    // 2 to 4 the caller's.
    const int32_t total = n + argc;
    auto* all = static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(total), false));
    {
        // The copies go into a temporary array that no object holds, hence the null owner.
        GCOwnerScope noHolder(nullptr);
        for (int32_t i = 0; i < n; ++i) RValue_Copy(&all[i], &fixed->m_slotArray[i]);
    }
    if (argc > 0) std::memcpy(static_cast<void*>(all + n), args, sizeof(RValue) * static_cast<size_t>(argc));
    struct Free {
        RValue* all;
        int32_t n;
        ~Free()
        {
            // Only the first n entries are copies with references of their own; the rest were
            // moved from the caller and go back to it.
            for (int32_t i = 0; i < n; ++i) RValue_Release(&all[i]);
            QV_FREE(all);
        }
    } release{all, n};
    // If RunScript pads this array again, its cleanup has written the values back by the time the
    // call returns, so the copy below hands on their final state.
    const int32_t status = CallFunction(callSelf, other, result, function, total, all);
    // What the code did to the caller's own arguments goes back to them.
    if (argc > 0) std::memcpy(static_cast<void*>(args), all + n, sizeof(RValue) * static_cast<size_t>(argc));
    return status;
}

// Skips the bound self and the bound arguments. JS_ConstructScriptFunction relies on this to keep
// the new object as self.
int32_t JS_CallFunctionObjectWithSelf(CInstance* self, CInstance* other, RValue* result, KXObjectBase* object, int32_t argc,
                                      RValue* args)
{
    CScriptRef* function = FunctionOf(object);
    return function != nullptr ? CallFunction(self, other, result, function, argc, args) : 0;
}

int32_t JS_CallGetter(KXObjectBase* holder, RValue* result, const RValue* accessor)
{
    bool isAccessor = false;
    KXObjectBase* getter = AccessorSide(accessor, 0, &isAccessor);
    if (!isAccessor) return 0;
    // Cleared before the getter is looked at, so an accessor without a getter reads as undefined,
    // while a value that is no accessor leaves the result alone.
    RValue_Release(result);
    RValue_InitUndefined(result);
    if (getter == nullptr) return 0;
    RunAccessor(holder, static_cast<CScriptRef*>(getter), result, 0, nullptr);
    return Pending();
}

int32_t JS_CallSetter(KXObjectBase* holder, const RValue* value, const RValue* accessor)
{
    bool isAccessor = false;
    KXObjectBase* setter = AccessorSide(accessor, 1, &isAccessor);
    if (setter == nullptr) return 0;
    JSScopedValue argument;
    {
        GCOwnerScope noHolder(nullptr);
        // The setter works on its own copy, since its code may assign to the parameter and the
        // caller's value is const.
        RValue_Copy(&argument.v, value);
    }
    JSScopedValue discarded;
    RunAccessor(holder, static_cast<CScriptRef*>(setter), &discarded.v, 1, &argument.v);
    return Pending();
}

KXObjectBase* JS_CreateArgumentsObject(RValue* result, KXObjectBase* callee, int32_t argc, RValue* args, bool strict)
{
    if (argc < 0 || args == nullptr) argc = 0;
    KXObjectBase* arguments = JS_NewOrdinaryObject();
    RValue_Release(result);
    *result = JS_ObjectValue(arguments);
    arguments->m_getOwnProperty = JS_Arguments_GetOwnProperty;
    arguments->m_class = "Arguments";
    GCOwnerScope owner(arguments);
    arguments->AddReal("length", argc, RVF_WRITABLE | RVF_CONFIGURABLE);
    int64_t count = callee != nullptr ? OwnLength(callee) : -1;
    if (count > kMaxPaddedArguments) count = kMaxPaddedArguments;
    // The store has room for the larger of the two counts, while "length" keeps argc: 1 argument
    // for a callee of length 3 gives "length" 1 and three slots, the last two undefined.
    if (count < argc) count = argc;
    KXObjectBase* store = JS_NewElementStore(static_cast<int32_t>(count));
    const RValue storeValue = JS_ObjectValue(store);
    JS_SetInternalSlot(arguments, 1, &storeValue, RVF_WRITABLE | RVF_CONFIGURABLE);
    {
        GCOwnerScope storeOwner(store);
        for (int32_t i = 0; i < argc; ++i) {
            RValue_Copy(&store->m_slotArray[i], &args[i]);
            // The copy may carry the attributes of the value it came from; an element starts with
            // the default ones.
            store->m_slotArray[i].flags = RVF_DEFAULT;
        }
        for (int64_t i = argc; i < count; ++i) RValue_InitUndefined(&store->m_slotArray[i]);
        store->m_nvars = static_cast<int32_t>(count);
    }
    if (!strict && callee != nullptr) {
        RValue descriptor = JS_ObjectValue(callee);
        // The flags of the value serve as the property's attributes, so "callee" is writable and
        // configurable but not enumerable.
        descriptor.flags = RVF_WRITABLE | RVF_CONFIGURABLE;
        JS_DefineOwnProperty(arguments, "callee", &descriptor, false);
    }
    return arguments;
}

KXObjectBase* JS_CreateNativeFunction(BuiltinHandler handler, int32_t length, bool constructible)
{
    CScriptRef* function = NewFunctionObject(handler, length);
    JS_SetDefaultHooks(function);
    function->m_hasInstance = JS_DefaultHasInstance;
    // A null construct hook is what marks the function as not constructible.
    function->m_construct = constructible ? JS_ConstructObject : nullptr;
    return function;
}

KXObjectBase* JS_CreateCppBuiltinFunction(JSNativeAccessor routine, int32_t length)
{
    auto* function = static_cast<CScriptRef*>(KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_SCRIPTREF, false));
    // No script or handler is set on this object, which is how RunAccessor comes to look for the
    // routine under this name.
    function->AddPtr(kCppBuiltinName, reinterpret_cast<void*>(routine), 0);
    function->m_hasInstance = JS_DefaultHasInstance;
    function->m_construct = JS_ConstructObject;
    function->AddReal("length", length, 0);
    return function;
}

KXObjectBase* JS_CreateNativeAccessor(JSNativeAccessor getter, JSNativeAccessor setter)
{
    KXObjectBase* accessor = JS_NewAccessorObject();
    // Slot 0 is the getter and slot 1 the setter, as JS_CallGetter and JS_CallSetter read them. A
    // null routine leaves its slot unfilled.
    if (getter != nullptr) JS_SetAccessorFunction(accessor, 0, JS_CreateCppBuiltinFunction(getter, 0));
    if (setter != nullptr) JS_SetAccessorFunction(accessor, 1, JS_CreateCppBuiltinFunction(setter, 1));
    return accessor;
}

KXObjectBase* JS_CreateFunctionAccessor(BuiltinHandler getter, BuiltinHandler setter)
{
    KXObjectBase* accessor = JS_NewAccessorObject();
    if (getter != nullptr) JS_SetAccessorFunction(accessor, 0, NewFunctionObject(getter, 0));
    if (setter != nullptr) JS_SetAccessorFunction(accessor, 1, NewFunctionObject(setter, 0));
    return accessor;
}

void JS_ConstructObject(RValue* result, KXObjectBase*, CInstance*, int32_t, RValue*)
{
    RValue_Release(result);
    *result = JS_ObjectValue(JS_NewOrdinaryObject());
}

void JS_ConstructScriptFunction(RValue* result, KXObjectBase* function, CInstance* other, int32_t argc, RValue* args)
{
    KXObjectBase* made = JS_NewOrdinaryObject();
    RValue_Release(result);
    *result = JS_ObjectValue(made);
    CScriptRef* script = FunctionOf(function);
    if (script == nullptr) return;
    // Linked before the code runs, so the constructor can already use inherited methods. Objects
    // made earlier keep the prototype they were given.
    made->m_prototype = JS_FunctionPrototypeObject(function);
    GC_WriteBarrier(made, made->m_prototype);
    if (script->m_callScript == nullptr) return;
    // What the constructor's code returns does not replace the new object.
    JSScopedValue discarded;
    JS_CallFunctionObjectWithSelf(reinterpret_cast<CInstance*>(made), other, &discarded.v, function, argc, args);
}

int32_t JS_DefaultHasInstance(KXObjectBase* function, const RValue* value)
{
    if (value->Kind() != VALUE_OBJECT || value->pObj == nullptr) return 0;
    KXObjectBase* prototype = JS_FunctionPrototypeObject(function);
    if (prototype == nullptr) return 2;
    int32_t steps = 0;
    // The walk starts at the value's prototype, so an object does not count as its own instance.
    // The step limit ends the loop should the chain form a cycle.
    for (const KXObjectBase* p = value->pObj->m_prototype; p != nullptr && steps <= kPrototypeChainLimit; p = p->m_prototype, ++steps)
        if (p == prototype) return 1;
    return 0;
}

KXObjectBase* JS_FunctionPrototypeObject(KXObjectBase* function)
{
    if (function == nullptr) return nullptr;
    const int32_t id = Code_Variable_FindId("prototype");
    // Only the function's own property counts; one inherited through its prototype chain is not
    // found.
    const RValue* cell = id >= 0 ? function->FindOwnVar(id) : nullptr;
    return cell != nullptr && cell->Kind() == VALUE_OBJECT ? cell->pObj : nullptr;
}

KXObjectBase* JS_FunctionStatics(KXObjectBase* object)
{
    CScriptRef* function = FunctionOf(object);
    if (function == nullptr) return nullptr;
    // The statics are fetched from the code on first use and kept in the function; a function
    // without script code returns whatever is stored, possibly null.
    if (function->m_pStatic == nullptr && function->m_callScript != nullptr) {
        function->m_pStatic = VM_CodeStatics(function->m_callScript->GetCode());
        GC_WriteBarrier(function, function->m_pStatic);
    }
    return function->m_pStatic;
}
