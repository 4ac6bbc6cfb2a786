/*
 * Carries script exceptions from the throw to a handler. JS_Throw stores the value in the one
 * pending slot of g_VMException, and JS_UnwindToHandler walks the contexts from the inside out
 * until a try record gives it a place to jump to, or else reports the value as unhandled. Try
 * records form a list on each call frame, pushed by JS_TryHook and popped by JS_TryUnhook;
 * JS_FinishCatch and JS_FinishFinally end the handling. The error throwers build an object and
 * take the same path. Native code is not unwound by a throw: it has to ask JS_ExceptionPending and
 * leave by itself.
 */
#include "jsrt/Exceptions.h"

#include "jsrt/Conversions.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/Properties.h"
#include "jsrt/RuntimeText.h"
#include "jsrt/ScopedValue.h"
#include "platform/MemoryManager.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "vm/BuiltinTable.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/ExceptionState.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptException.h"
#include "vm/ScriptTable.h"
#include "vm/StackLayout.h"

namespace {

uint8_t* BlockEnd(const VMExecContext* context) { return context->pStack + context->stackSize; }

// The frame record of the running code, or null when there is none to hang try records on.
VMCallFrame* CurrentFrame(VMExecContext* context)
{
    if (context == nullptr || context->pFrame == nullptr) return nullptr;
    // The tag is checked before a caller follows the frame's tryRecord, which in an overwritten
    // frame could point anywhere.
    if (context->pFrame->tag != VM_FRAME_TAG) VM_CorruptFrame(context->pFrame);
    return context->pFrame;
}

// A handler target of the running code: a byte offset of an instruction, else -1 (a target
// that is none must not send the interpreter outside the code).
int32_t CheckedTarget(const VMExecContext* context, int32_t target)
{
    const VMBuffer* buffer = context->pBuffer;
    // Instructions start at multiples of 4, so 6 is refused. An offset equal to m_size, the end of
    // the code, is accepted, and the index map is not read for it.
    if (target < 0 || target > buffer->m_size || (target & 3) != 0) return -1;
    if (target < buffer->m_size && buffer->m_pIndexMap[target / 4] < 0) return -1;
    return target;
}

void ReleasePending()
{
    RValue_Release(&g_VMException.pendingValue);
    RValue_InitUndefined(&g_VMException.pendingValue);
}

// The text of the pending value for the report of an exception nobody catches: its ToString,
// or its text form when it has none.
void ReportUnhandled()
{
    JSScopedValue value;
    value.v = g_VMException.pendingValue;
    // The value is moved out of the slot first: its ToString can run script that throws, and
    // JS_Throw would then release a value still in use here.
    RValue_InitUndefined(&g_VMException.pendingValue);
    JSScopedValue text;
    StringBuffer shown;
    if (F_JS_ToString(&text.v, &value.v) == 0 && text.v.Kind() == VALUE_STRING) {
        shown.Append(RValue_GetStringPtr(&text.v));
    } else {
        ValueTextBuffer form;
        RValue_AppendText(&form, &value.v);
        shown.Append(form.Text());
    }
    JSScopedValue callstack;
    if (value.v.Kind() == VALUE_OBJECT && value.v.pObj != nullptr) JS_GetValue(value.v.pObj, &callstack.v, "callstack");
    const char* stack = callstack.v.Kind() == VALUE_STRING ? RValue_GetStringPtr(&callstack.v) : nullptr;
    VM_Error("Unable to find a handler for exception %s\n%s\n", shown.Text(), stack != nullptr ? stack : "NO CALLSTACK");
}

void ThrowErrorOfKind(int32_t kind, const char* message)
{
    JSScopedValue text;
    RValue_SetString(&text.v, message != nullptr ? message : "");
    JSScopedValue error;
    JS_CreateErrorObject(JS_ErrorName(kind), g_JSErrorPrototypes[kind], &error.v, 1, &text.v);
    JS_Throw(&error.v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void JS_Throw(const RValue* value)
{
    // The copy is taken before the old pending value is released, since value may point at that
    // very slot or at something only it keeps alive.
    RValue copy;
    {
        GCOwnerScope noHolder(nullptr);
        RValue_Copy(&copy, value);
    }
    ReleasePending();
    g_VMException.pendingValue = copy;
    g_VMException.thrown = true;
    JS_UnwindToHandler();
}

void JS_UnwindToHandler()
{
    // Example: g calls f inside a try, and f throws. The frame of f has no record that handles, so
    // its stack is released and it is returned from; the frame of g has one, so its stack is cut
    // back to the depth of the try and the code goes on at the catch.
    for (VMExecContext* context = VM_CurrentContext; context != nullptr; context = context->pOuter) {
        // Each frame the exception leaves releases what its stack held beneath the instruction
        // it stopped at: the failing one in the innermost frame, a call in the others.
        int32_t pc = context->currentPc;
        bool suspended = false;
        // A frame whose innermost try has neither a catch nor a finally part is crossed like one
        // without a try.
        while (context->callDepth > 0 && CurrentFrame(context) != nullptr && !VM_TryRecordHandles(context->pFrame->tryRecord)) {
            // The release has to come before the return, which takes away the frame it works on.
            // From the second round on, pc is the place where the calling frame was suspended.
            VM_ReleaseFrameStackOnThrow(context, pc, suspended);
            VM_ReturnFromScript(context);
            pc = context->pc;
            suspended = true;
        }
        VMCallFrame* frame = CurrentFrame(context);
        g_VMException.pending = true;
        const VMTryRecord* record = frame != nullptr ? frame->tryRecord : nullptr;
        // A catch part goes before a finally part: targets 40 and 80 lead to 40, targets -1 and 80
        // lead to 80.
        const int32_t target = !VM_TryRecordHandles(record) ? -1 : record->catchTarget != -1 ? record->catchTarget : record->finallyTarget;
        if (target == -1) {
            // The run is left as well; nothing of its stack is released twice.
            if (frame != nullptr) VM_ReleaseFrameStackOnThrow(context, pc, suspended);
            context->unwindUncertain = true;
            continue;
        }
        g_VMException.handlerContext = context;
        g_VMException.handlerStackPosition = BlockEnd(context) - record->stackFromEnd;
        // The catch goes on from the depth the try had: what was pushed beyond it goes.
        VM_ReleaseFrameStackOnThrow(context, pc, suspended, g_VMException.handlerStackPosition);
        VM_JumpTo(context, target);
        return;
    }
    // The flags are cleared before the report, because its ToString may run script, and a flag
    // still set would look like a failure of that script.
    g_VMException.pending = false;
    g_VMException.thrown = false;
    g_VMException.handlerContext = nullptr;
    ReportUnhandled();
}

bool JS_ExceptionPending() { return g_VMException.pending; }

// The slot may hold the only reference to the thrown value once the frames are released, so the
// collector has to see it as a root.
void JS_MarkExceptionState() { GC_MarkRootValue(&g_VMException.pendingValue); }

void JS_ResetExceptionState()
{
    ReleasePending();
    g_VMException.thrown = false;
    g_VMException.pending = false;
    g_VMException.handlerContext = nullptr;
    g_VMException.handlerStackPosition = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Try statements

void JS_TryHook(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    VMExecContext* context = VM_CurrentContext;
    VMCallFrame* frame = CurrentFrame(context);
    if (frame == nullptr || context->pCallArgs == nullptr) return;
    // The depth kept leaves out the hook's own arguments: with two of them starting 160 bytes
    // before the block's end, 160 - 2 * 16 = 128 is stored. JS_UnwindToHandler subtracts it from
    // the end again.
    VMTryRecord* record = VM_NewTryRecord();
    // New records go to the head of the list, so the innermost try is the one the unwinding looks
    // at.
    record->previous = frame->tryRecord;
    record->savedSelf = context->pSelf;
    record->savedOther = context->pOther;
    // Kept from the block's end, like the frames: a stack that grows inside the try moves it.
    record->stackFromEnd = static_cast<int32_t>(BlockEnd(context) - (context->pCallArgs + 16 * static_cast<int64_t>(argc)));
    record->catchTarget = CheckedTarget(context, argc > 0 ? RValue_ToInt32(&args[0]) : -1);
    record->finallyTarget = CheckedTarget(context, argc > 1 ? RValue_ToInt32(&args[1]) : -1);
    frame->tryRecord = record;
    // A handler that preparation did not see this hook name is entered at a depth it never
    // checked: from now on the code checks its stack at every instruction.
    VMBuffer* buffer = context->pBuffer;
    for (const int32_t target : {record->catchTarget, record->finallyTarget}) {
        if (target != -1 && !buffer->KnowsHandlerTarget(target)) buffer->CheckEveryInstruction();
    }
}

void JS_TryUnhook(RValue*, CInstance*, CInstance*, int32_t, RValue*)
{
    VMExecContext* context = VM_CurrentContext;
    VMCallFrame* frame = CurrentFrame(context);
    VMTryRecord* record = frame != nullptr ? frame->tryRecord : nullptr;
    if (record == nullptr) return;
    // A throw can leave the code with another self and other than the try began with, so both are
    // put back from the record before it is freed.
    context->pSelf = record->savedSelf;
    context->pOther = record->savedOther;
    frame->tryRecord = record->previous;
    VM_FreeTryRecord(record);
}

void JS_ThrowBuiltin(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue undefined;
    RValue_InitUndefined(&undefined);
    JS_Throw(argc > 0 ? &args[0] : &undefined);
}

void JS_FinishCatch(RValue*, CInstance*, CInstance*, int32_t, RValue*)
{
    // With thrown cleared, a JS_FinishFinally that follows finds nothing to pass on.
    g_VMException.thrown = false;
    g_VMException.handlerContext = nullptr;
    ReleasePending();
}

void JS_FinishFinally(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    // A thrown flag still set means that no catch ended the exception, so the search goes on
    // outwards. The record of this try has to be off the frame by then, or the same finally would
    // be found again.
    if (!g_VMException.thrown) return;
    JS_UnwindToHandler();
    RValue_Release(result);
    GCOwnerScope noHolder(nullptr);
    RValue_Copy(result, &g_VMException.pendingValue);
}

void JS_ExceptionUnhandledHandler(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue handler;
    RValue_InitUndefined(&handler);
    // This is a borrowed view of the argument and is not released; made, below, is owned and is.
    if (argc > 0) handler = args[0];
    const uint32_t kind = handler.Kind();
    RValue made;
    RValue_InitUndefined(&made);
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) {
        const int32_t index = RValue_ToInt32(&handler);
        const bool builtin = index >= 0 && index < Code_Function_Count();
        const bool script = index > kCallIndexScriptBase - 1 && Script_Find(index - kCallIndexScriptBase) != nullptr;
        if (!(builtin || script) || !Method_FromCallIndex(&made, index, nullptr)) {
            VM_Error("attempting to call invalid function with script index %d", index);
            return;
        }
        VM_SetExceptionUnhandledHandler(&made);
        RValue_Release(&made);
        return;
    }
    if (!JS_IsCallable(&handler)) {
        VM_Error("argument needs to be callable");
        return;
    }
    VM_SetExceptionUnhandledHandler(&handler);
}

// ---------------------------------------------------------------------------------------------
// Error objects

const char* JS_ErrorName(int32_t kind)
{
    static const char* const kNames[JS_ERROR_KIND_COUNT] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                                            "SyntaxError", "TypeError", "URIError"};
    return kind >= 0 && kind < JS_ERROR_KIND_COUNT ? kNames[kind] : "Error";
}

void JS_CreateErrorObject(const char* name, KXObjectBase* prototype, RValue* result, int32_t argc, RValue* args)
{
    RValue message;
    RValue_InitUndefined(&message);
    // The argument is converted before result is released, so it may lie in result itself. A
    // message that cannot be converted becomes the empty text.
    if (argc > 0 && args != nullptr && F_JS_ToString(&message, &args[0]) != 0) RValue_Release(&message);
    KXObjectBase* error = JS_NewObject(prototype, "Error");
    RValue_Release(result);
    *result = JS_ObjectValue(error);
    GCOwnerScope owner(error);
    if (message.Kind() != VALUE_STRING) RValue_SetString(&message, "");
    error->AddRValue("message", &message, 0);
    RValue_Release(&message);
    RValue text;
    RValue_InitString(&text, name != nullptr ? name : "");
    error->AddRValue("name", &text, 0);
    // The stack is taken when the error is made, not when it is thrown; ReportUnhandled prints it
    // later. The buffer belongs to this function, which frees it once the string is set.
    char* stack = VM_GetCallStackText();
    RValue_SetString(&text, stack != nullptr ? stack : "");
    QV_FREE(stack);
    error->AddRValue("callstack", &text, 0);
    RValue_Release(&text);
    KXObjectBase* constructorHolder = JS_NewObject(g_JSObjectPrototype, "Object");
    constructorHolder->AddObject("constructor", error, RVF_WRITABLE | RVF_CONFIGURABLE);
    const RValue holder = JS_ObjectValue(constructorHolder);
    JS_SetInternalSlot(error, 0, &holder, RVF_WRITABLE | RVF_CONFIGURABLE);
}

void JS_ThrowRangeError(const char* message) { ThrowErrorOfKind(JS_ERROR_RANGE, message); }
void JS_ThrowReferenceError(const char* message) { ThrowErrorOfKind(JS_ERROR_REFERENCE, message); }
void JS_ThrowSyntaxError(const char* message) { ThrowErrorOfKind(JS_ERROR_SYNTAX, message); }

void JS_ThrowTypeError(const char* message)
{
    // Without the declaration model a type error goes to VM_Error instead of becoming a script
    // exception. The message is passed as an argument of "%s", so percent signs in it are not read
    // as formats.
    if (!VM_DeclarationModel()) {
        VM_Error("%s", message != nullptr ? message : "");
        return;
    }
    ThrowErrorOfKind(JS_ERROR_TYPE, message);
}
