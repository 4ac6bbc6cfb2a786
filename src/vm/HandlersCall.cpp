// The call instruction and its specialised forms: built-in functions, scripts and extension
// functions by call index, and function and method values taken off the stack.
#include <cstdint>
#include <cstring>

#include "vm/BuiltinHooks.h"
#include "vm/ExtensionHooks.h"
#include "value/Arguments.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/ScriptRef.h"
#include "value/ValueError.h"
#include "vm/BuiltinTable.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/ExceptionState.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/ScriptTable.h"
#include "vm/VMStack.h"
#include "vm/VariableOperand.h"

namespace {

// The most arguments a call instruction passes: a function's "length" pads to at most this.
constexpr int32_t kMaxCallArguments = 0xFFFF;

// What a built-in call changes and must put back, also when a script exception passes through.
class BuiltinCallScope {
public:
    BuiltinCallScope(const char* name, int32_t index, VMExecContext* context)
        : m_owner(g_CurrentArrayOwner), m_name(name), m_gcOwner(nullptr), m_context(context)
    {
        VM_ProfilerPush(0, index);
    }
    ~BuiltinCallScope()
    {
        VM_CurrentContext = m_context;
        Code_TempStringReset();
        VM_ProfilerPop();
        g_CurrentArrayOwner = m_owner;
    }
    BuiltinCallScope(const BuiltinCallScope&) = delete;
    BuiltinCallScope& operator=(const BuiltinCallScope&) = delete;

private:
    int64_t m_owner;
    CurrentBuiltinNameScope m_name;
    GCOwnerScope m_gcOwner;
    VMExecContext* m_context;
};

// Runs call(args) over the argc values at sp. The values lie where the stack put them, which
// may be 4 bytes off an 8-byte boundary; then the callee gets an aligned copy, which goes back
// to the stack afterwards (also when an exception leaves), so what it changed is kept.
template <typename Call>
void WithAlignedArguments(uint8_t* sp, int32_t argc, Call&& call)
{
    if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0) {
        call(reinterpret_cast<RValue*>(sp));
        return;
    }
    RValue few[8];
    RValue* args = argc <= 8 ? few : static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(argc), false));
    std::memcpy(static_cast<void*>(args), sp, sizeof(RValue) * static_cast<size_t>(argc));
    struct Back {
        uint8_t* sp;
        RValue* args;
        RValue* few;
        int32_t argc;
        ~Back()
        {
            std::memcpy(sp, static_cast<void*>(args), sizeof(RValue) * static_cast<size_t>(argc));
            if (args != few) QV_FREE(args);
        }
    } back{sp, args, few, argc};
    call(args);
}

// A call that left a script exception pending (or threw one): its arguments and result are
// released, and the interpreter resumes at the chosen handler with its own stack position.
uint8_t* DropForPendingException(uint8_t* sp, int32_t argc, RValue* result)
{
    RValue_Release(result);
    for (int32_t i = 0; i < argc; ++i) {
        Stack_ReleaseSlot(sp + 16 * i, VMT_VARIABLE);
        Stack_SetValue(sp + 16 * i, Value_Undefined());
    }
    return sp;
}

// Runs the call; a script exception that leaves it (a runtime error) takes the call's arguments
// and result with it: nothing on the untyped stack could release them later.
template <typename Call>
void ReleasingArgumentsOnThrow(uint8_t* sp, int32_t argc, RValue* result, Call&& call)
{
    try {
        call();
    } catch (...) {
        DropForPendingException(sp, argc, result);
        throw;
    }
}

// Releases the argc arguments at sp and puts the result in their place: the stack pointer rises
// to the last argument's slot (with no arguments the result is pushed).
uint8_t* ReplaceArguments(uint8_t* sp, int32_t argc, const RValue& result)
{
    for (int32_t i = 0; i < argc; ++i) Stack_ReleaseSlot(sp + 16 * i, VMT_VARIABLE);
    uint8_t* const at = sp + 16 * argc - 16;
    Stack_SetValue(at, result);
    return at;
}

uint8_t* CallBuiltin(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* context)
{
    const BuiltinFunctionEntry* entry = Code_Function_Entry(index);
    if (entry == nullptr) {
        VM_FatalError(context, "call to non-existent function %d\n", index);
        return sp;
    }
    RValue result;
    RValue_InitUndefined(&result);
    {
        BuiltinCallScope scope(entry->name, index, context);
        context->pCallArgs = sp;
        ReleasingArgumentsOnThrow(sp, argc, &result, [&] {
            WithAlignedArguments(sp, argc, [&](RValue* args) { entry->handler(&result, context->pSelf, context->pOther, argc, args); });
        });
    }
    if (g_VMException.pending) return DropForPendingException(sp, argc, &result);
    return ReplaceArguments(sp, argc, result);
}

uint8_t* CallScriptByIndex(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* context)
{
    return VM_CallScript(Script_Find(index - kCallIndexScriptBase), argc, sp, context, nullptr, nullptr);
}

uint8_t* CallExtension(int32_t index, int32_t argc, uint8_t* sp)
{
    RValue result;
    RValue_InitUndefined(&result);
    WithAlignedArguments(sp, argc,
                         [&](RValue* args) { Extension_CallFunction(index - kCallIndexExtensionBase, argc, args, &result); });
    return ReplaceArguments(sp, argc, result);
}

// The arguments of a call of a function value: where they lie and how many there are. Bound
// arguments and "length" padding add slots below them, so that their last slot stays where the
// caller's last argument lay.
struct CallArguments {
    uint8_t* at;
    int32_t count;
    uint8_t* lowest;  // the lowest stack byte in use
    VMExecContext* context;

    // Room for bytes more below the arguments; growing the stack moves every pointer into it.
    void Reserve(int64_t bytes)
    {
        uint8_t* const wanted = at - bytes;
        if (wanted >= lowest) return;
        uint8_t* const moved = VM_GrowStack(lowest, context, lowest - wanted);
        at += moved - lowest;
        lowest = moved;
        if (at < lowest) lowest = at;
    }
    void Lower(int32_t slots)
    {
        Reserve(16 * static_cast<int64_t>(slots));
        at -= 16 * static_cast<int64_t>(slots);
        if (at < lowest) lowest = at;
    }
};

// The object under the property name of the function value, or null.
KXObjectBase* OwnObjectProperty(KXObjectBase* function, const char* name)
{
    const int32_t id = KXObjectBase::FindVarId(name);
    const RValue* cell = id >= 0 ? function->FindOwnVar(id) : nullptr;
    return cell != nullptr && (cell->kind & KIND_MASK) == VALUE_OBJECT ? cell->pObj : nullptr;
}

// Self of a call of the function value: its bound self, whose bound arguments then go in front
// of the call's own; else the value beneath the callee (an object, or an instance target).
CInstance* ChooseSelf(CScriptRef* function, const RValue& selfValue, CallArguments& call)
{
    VMExecContext* context = call.context;
    const RValue& bound = function->m_boundThis;
    if ((bound.kind & KIND_MASK) == VALUE_OBJECT && bound.pObj != nullptr) {
        KXObjectBase* boundArguments = OwnObjectProperty(function, "[[BoundArgs]]");
        // An array object keeps its elements in the store of its second slot.
        if (boundArguments != nullptr && boundArguments->m_class != nullptr && std::strcmp(boundArguments->m_class, "Array") == 0)
            boundArguments = boundArguments->m_slotArray != nullptr && boundArguments->m_capacity > 1 &&
                                     (boundArguments->m_slotArray[1].kind & KIND_MASK) == VALUE_OBJECT
                                 ? boundArguments->m_slotArray[1].pObj
                                 : nullptr;
        if (boundArguments != nullptr && boundArguments->m_slotArray != nullptr && boundArguments->m_nvars > 0) {
            const int32_t n = boundArguments->m_nvars;
            call.Lower(n);
            GCOwnerScope noHolder(nullptr);
            for (int32_t i = 0; i < n; ++i) {
                RValue copy;
                RValue_Copy(&copy, &boundArguments->m_slotArray[i]);
                Stack_SetValue(call.at + 16 * i, copy);
            }
            call.count += n;
        }
        return reinterpret_cast<CInstance*>(bound.pObj);
    }
    const uint32_t kind = selfValue.kind & KIND_MASK;
    if (kind == VALUE_OBJECT || kind == VALUE_PTR) return reinterpret_cast<CInstance*>(VM_ObjectOfValue(&selfValue));
    const int32_t number = VM_TargetNumberOf(&selfValue);
    KXObjectBase* object = VM_GetFirstInstance(context->pSelf, context->pOther, number);
    if (object == nullptr) Value_RaiseError("Unable to get object for index %d\n", number);
    return reinterpret_cast<CInstance*>(object);
}

// A function whose "length" exceeds the argument count receives undefined for the rest.
void PadToLength(CScriptRef* function, CallArguments& call)
{
    const int32_t id = KXObjectBase::FindVarId("length");
    const RValue* cell = id >= 0 ? function->LookUp(id) : nullptr;
    if (cell == nullptr) return;
    const uint32_t kind = cell->kind & KIND_MASK;
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64) return;
    const int64_t length = kind == VALUE_REAL ? Numeric_TruncToInt64(cell->val) : kind == VALUE_INT32 ? cell->v32 : cell->v64;
    const int32_t slots = length > kMaxCallArguments ? kMaxCallArguments : static_cast<int32_t>(length);
    if (slots <= call.count) return;
    const int32_t count = call.count;
    call.Lower(slots - count);
    std::memmove(call.at, call.at + 16 * static_cast<int64_t>(slots - count), 16 * static_cast<size_t>(count));
    for (int32_t i = count; i < slots; ++i) Stack_SetValue(call.at + 16 * i, Value_Undefined());
    call.count = slots;
}

uint8_t* CallFunctionScript(CScriptRef* function, CInstance* self, CallArguments& call)
{
    VMExecContext* context = call.context;
    CScript* script = function->m_callScript;
    CCode* code = script->GetCode();
    KXObjectBase* locals = nullptr;
    if (code != nullptr && (code->m_flags & CODE_FLAG_NO_LOCALS) == 0) {
        const int32_t count = g_VMGameServices.localsSlotCount;
        locals = VM_CreateLocals(code->m_numLocals > count ? code->m_numLocals : count);
        const RValue& scope = function->m_scope;
        if ((scope.kind & KIND_MASK) == VALUE_OBJECT && scope.pObj != nullptr) {
            locals->m_pScopeLink = scope.pObj;
            GC_WriteBarrier(locals, scope.pObj);
        }
    }
    PadToLength(function, call);
    KXObjectBase* arguments = nullptr;
    if (code != nullptr && (code->m_flags & CODE_FLAG_ARGUMENTS_OBJECT) != 0)
        arguments = VM_CreateArgumentsObject(function, call.count, reinterpret_cast<RValue*>(call.at));
    const int32_t depth = context->callDepth;
    uint8_t* const sp = VM_CallScript(script, call.count, call.at, context, locals, arguments);
    if (context->callDepth > depth) {
        // The callee owns the locals made for it unless its code keeps them.
        if (locals != nullptr && (code->m_flags & CODE_FLAG_KEEP_LOCALS) == 0) context->localsBorrowed = 0;
        context->pSelf = self;
        g_CurrentArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(self));
    }
    return sp;
}

uint8_t* CallFunctionNative(CScriptRef* function, CInstance* self, CallArguments& call)
{
    VMExecContext* context = call.context;
    RValue result;
    RValue_InitUndefined(&result);
    {
        GCOwnerScope noHolder(nullptr);
        const int32_t argc = call.count;
        context->pCallArgs = call.at;
        ReleasingArgumentsOnThrow(call.at, argc, &result, [&] {
            WithAlignedArguments(call.at, argc, [&](RValue* args) {
                if (function->m_callBuiltin != nullptr)
                    function->m_callBuiltin(&result, self, context->pOther, argc, args);
                else
                    ScriptRef_CallNative(function, reinterpret_cast<KXObjectBase*>(self), argc, args, &result);
            });
        });
    }
    VM_CurrentContext = context;
    if (g_VMException.pending) return DropForPendingException(call.at, call.count, &result);
    return ReplaceArguments(call.at, call.count, result);
}

// A call that could not be made while errors are captured: the code ends here.
uint8_t* Abandon(uint8_t* sp, VMExecContext* context)
{
    VM_EndCode(context);
    return sp;
}

// call.v: the callee on top, the value that names self beneath it, then the arguments.
uint8_t* CallValue(uint32_t word, uint8_t* sp, VMExecContext* context)
{
    VMTakenValue callee(Stack_Value(sp));
    VMTakenValue selfValue(Stack_Value(sp + 16));
    CallArguments call{sp + 32, static_cast<int32_t>(VM_ImmediateUnsigned(word)), sp, context};

    const uint32_t kind = callee.value.kind & KIND_MASK;
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) {
        // A call index becomes the method value of that function.
        const int32_t n = VM_TargetNumberOf(&callee.value);
        const bool builtin = n >= 0 && n < Code_Function_Count();
        const bool script = n > kCallIndexScriptBase - 1 && Script_Find(n - kCallIndexScriptBase) != nullptr;
        RValue made;
        RValue_InitUndefined(&made);
        if (builtin || script) {
            RValue args[2];
            RValue_InitUndefined(&args[0]);
            RValue_InitReal(&args[1], n);
            method(&made, context->pSelf, context->pOther, 2, args);
        }
        if (!RValue_IsFunctionObject(&made)) {
            RValue_Release(&made);
            Value_RaiseError("attempting to call invalid function with script index %d", n);
            return Abandon(sp, context);
        }
        callee.value = made;
    }

    switch (callee.value.kind & KIND_MASK) {
    case VALUE_OBJECT: {
        KXObjectBase* object = callee.value.pObj;
        CScriptRef* function =
            object != nullptr && object->m_kind == OBJECT_KIND_SCRIPTREF ? static_cast<CScriptRef*>(object) : nullptr;
        const bool native = function != nullptr && (function->m_callBuiltin != nullptr || function->m_callNative != nullptr);
        if (function == nullptr || (function->m_callScript == nullptr && !native)) {
            VM_ThrowTypeError("Invalid callv target #1");
            return Abandon(sp, context);
        }
        CInstance* self = ChooseSelf(function, selfValue.value, call);
        if (function->m_callScript != nullptr) return CallFunctionScript(function, self, call);
        return CallFunctionNative(function, self, call);
    }
    case VALUE_UNSET:
        VM_ThrowReferenceError("Invalid callv target");
        return Abandon(sp, context);
    default:
        if (g_VMBadRefsIgnore) {
            // Only the callee is taken off the stack.
            RValue_InitUndefined(&selfValue.value);
            return sp + 16;
        }
        VM_ThrowTypeError("Invalid callv target #2");
        return Abandon(sp, context);
    }
}

}  // namespace

QV_HANDLER(DoCall)
{
    const int32_t argc = static_cast<int32_t>(VM_ImmediateUnsigned(word));
    const uint32_t type = VM_Type1(word);
    if (type == VMT_VARIABLE) return CallValue(word, sp, context);
    if (type != VMT_INT || !VM_HasOperand(word)) {
        VM_FatalError(context, "DoCall :: Execution Engine type error");
        return sp;
    }
    const int32_t index = VM_ReadInt32(operand);
    if (index < kCallIndexScriptBase) return CallBuiltin(index, argc, sp, context);
    if (index == kCallIndexScriptFromArgument) {
        // The first argument names the script; the others are its arguments.
        RValue first = argc > 0 ? Stack_Value(sp) : Value_Undefined();
        const int32_t script = Arg_GetInt32Full(&first, argc > 0 ? 1 : 0, 0);
        if (argc == 0) {
            // The getter has reported the missing argument; nothing can be called.
            VM_EndCode(context);
            return sp;
        }
        RValue_Release(&first);
        return CallScriptByIndex(script, argc - 1, sp + 16, context);
    }
    if (index > kCallIndexExtensionBase) return CallExtension(index, argc, sp);
    // 500000 itself is script 400000.
    return CallScriptByIndex(index, argc, sp, context);
}

QV_HANDLER(VM_CallBuiltinDirect)
{
    return CallBuiltin(VM_ReadInt32(operand), static_cast<int32_t>(VM_ImmediateUnsigned(word)), sp, context);
}

QV_HANDLER(VM_CallScriptDirect)
{
    return CallScriptByIndex(VM_ReadInt32(operand), static_cast<int32_t>(VM_ImmediateUnsigned(word)), sp, context);
}
