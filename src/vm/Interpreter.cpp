#include "vm/Interpreter.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/Timing.h"
#include "value/Arguments.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ValueError.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/ExceptionState.h"
#include "vm/FrameSwitch.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/InterpreterSupport.h"
#include "vm/KXQVLException.h"
#include "vm/PreparedLoop.h"
#include "vm/RuntimeError.h"
#include "vm/SourceLines.h"
#include "vm/StackLayout.h"
#include "vm/VMStack.h"

VMExecContext* VM_CurrentContext = nullptr;
int32_t VM_ArgCount = 0;
RValue* VM_Args = nullptr;
VMStackPoolType VMStackPool;
VMGameServices g_VMGameServices;
VMDebugHooks g_VMDebug;
VMExceptionState g_VMException;

namespace {
const HookTable kVMGameServices("VMGameServices", {
    QV_REQUIRED_HOOK(g_VMGameServices, debugLineTable),
    QV_REQUIRED_HOOK(g_VMGameServices, debugSourceText),
    QV_REQUIRED_HOOK(g_VMGameServices, stringTableEntry),
    QV_REQUIRED_HOOK(g_VMGameServices, processMessages),
    QV_REQUIRED_HOOK(g_VMGameServices, mainLoopRunning),
    QV_REQUIRED_HOOK(g_VMGameServices, stopAfterError),
    QV_REQUIRED_HOOK(g_VMGameServices, clearInput),
    QV_REQUIRED_HOOK(g_VMGameServices, exitProcess),
    QV_REQUIRED_HOOK(g_VMGameServices, globalInitialiser),
    QV_REQUIRED_HOOK(g_VMGameServices, eventName),
    QV_REQUIRED_HOOK(g_VMGameServices, timelineName),
    QV_REQUIRED_HOOK(g_VMGameServices, currentRoomName),
});
const HookTable kVMDebugHooks("VMDebugHooks", {
    QV_REQUIRED_HOOK(g_VMDebug, findBreakpoint),
    QV_REQUIRED_HOOK(g_VMDebug, evaluateCondition),
    QV_REQUIRED_HOOK(g_VMDebug, poll),
    QV_REQUIRED_HOOK(g_VMDebug, waitWhilePaused),
    QV_REQUIRED_HOOK(g_VMDebug, isConnected),
    QV_REQUIRED_HOOK(g_VMDebug, setErrorText),
    QV_REQUIRED_HOOK(g_VMDebug, restoreBreakpointWords),
    QV_REQUIRED_HOOK(g_VMDebug, restoreAllBreakpoints),
    QV_REQUIRED_HOOK(g_VMDebug, breakWordsPlanted),
    QV_OPTIONAL_HOOK(g_VMDebug, temporaryStringEntry, "set only while the debugger evaluates a watch expression"),
    QV_OPTIONAL_HOOK(g_VMDebug, profilerPush, "the profiler runs in games with the debugger on; its start installs them"),
    QV_OPTIONAL_HOOK(g_VMDebug, profilerPop, "the profiler runs in games with the debugger on; its start installs them"),
    QV_OPTIONAL_HOOK(g_VMDebug, profilerSetSuspended, "the profiler runs in games with the debugger on; its start installs them"),
});
const HookTable kVMExceptionState("VMExceptionState", {QV_REQUIRED_HOOK(g_VMException, throwValue)});
}  // namespace

void VM_ResetGameServices()
{
    g_VMGameServices = VMGameServices{};
    // The trace is among what was reset.
    VM_ForgetCallees();
}

void VM_SetTrace(bool on)
{
    g_VMGameServices.trace = on;
    VM_ForgetCallees();
}
void VM_ResetDebugHooks()
{
    g_VMDebug = VMDebugHooks{};
    // The debug server and the profiler are among what was reset.
    VM_ForgetCallees();
}

// A pending exception after an instruction: resume at the chosen handler of this run, or leave
// for the run that holds it.
bool VM_LandPending(VMExecContext* context, uint8_t** sp)
{
    if (g_VMException.handlerContext != context) return false;
    uint8_t* at = g_VMException.handlerStackPosition - 16;
    context->unwindUncertain = true;
    // With-blocks left by the exception free their arrays.
    VM_WithUnwind(context, g_VMException.handlerStackPosition);
    RValue copy;
    {
        GCOwnerScope noHolder(nullptr);
        RValue_Copy(&copy, &g_VMException.pendingValue);
    }
    Stack_SetValue(at, copy);
    g_VMException.pending = false;
    // The handler's code runs from a depth the walk did not see it start at.
    *sp = VM_GrowStack(at, context, context->pBuffer->m_maxStackDepth);
    return true;
}

namespace {

bool g_started = false;
int32_t g_debugInstructionCount = 0;
// Runs active now, each nested in a native routine of the one before (getters, conversions,
// callbacks): each costs native stack, so their nesting is bounded.
int32_t g_runDepth = 0;

// The depth of all runs from the current one outwards, in frames.
int32_t StepDepth(const VMExecContext* context)
{
    int32_t depth = 0;
    for (const VMExecContext* c = context; c != nullptr; c = c->pOuter) depth += c->callDepth + 1;
    return depth;
}

// Whether stepping stops at the instruction at the context's current pc.
bool StepStops(const VMExecContext* context)
{
    const char* text = context->pCode->m_pSourceText;
    if (text == nullptr || text[0] == '\0') return false;
    const VMBuffer* lines = context->pCode->m_pLineTable;
    const CodeLineEntry* entry = lines != nullptr ? CodeLineTable_Find(lines->m_pBuffer, lines->m_size, context->currentPc) : nullptr;
    const int32_t line = Code_LineNumberFromText(entry, text);
    if (text == g_VMDebug.savedSourceText && line == g_VMDebug.savedLine) return false;
    const bool shallower = StepDepth(context) <= g_VMDebug.savedDepth;
    switch (g_VMDebug.stepMode) {
    case 0: return true;
    case 2: return shallower && text != g_VMDebug.savedSourceText;
    default: return shallower;
    }
}

// The debugger's share of one instruction of the debug loop: its poll, its stepping and its
// break request. Answers the word to run (the stepping break word when it stops).
uint32_t ServeDebugger(const VMExecContext* context, uint32_t word)
{
    if (g_VMGameServices.mainLoopRunning != nullptr && g_VMGameServices.mainLoopRunning() &&
        ++g_debugInstructionCount > 20000) {
        g_debugInstructionCount = 0;
        const int64_t elapsed = Timing_Time() - g_VMDebug.lastPollTime;
        if (elapsed > 500000 && g_VMDebug.poll != nullptr) g_VMDebug.poll(elapsed);
    }
    bool stop = g_VMDebug.stepMode >= 0 && StepStops(context);
    if (g_VMDebug.breakRequest) stop = true;
    if (!stop) return word;
    g_VMDebug.breakRequest = false;
    g_VMDebug.stepMode = -1;
    return VM_STEP_BREAK_WORD;
}

enum class LoopEnd { CodeEnd, OtherContext };

// Code that runs off its end, rather than returning or exiting, leaves what it pushed.
void ReleaseAtCodeEnd(VMExecContext* context, uint8_t* sp)
{
    if (context->pResultSlot == sp || sp == reinterpret_cast<uint8_t*>(context->pFrame)) return;
    VM_ReleaseFrameStackAt(context, sp, context->pBuffer->m_size, 0);
}

// Pops every script frame of a run that an exception (or a captured failure) ends, releasing what
// each frame's stack held beneath the instruction it stopped at.
void ReleaseFramesOnThrow(VMExecContext* context)
{
    VM_ReleaseFrameStackOnThrow(context, context->currentPc, false);
    while (context->callDepth > 0) {
        VM_ReturnFromScript(context);
        VM_ReleaseFrameStackOnThrow(context, context->pc, true);
    }
}

LoopEnd DebugInstructions(VMExecContext* context, uint8_t** stack)
{
    const VM_HandlerTable& table = VM_GetHandlerTable();
    uint8_t* sp = *stack;
    while (context->pc < context->pBuffer->m_size) {
        const int32_t pc = context->pc;
        context->currentPc = pc;
        const uint8_t* at = context->pBuffer->m_pBuffer + pc;
        uint32_t word = VM_ReadWord(at);
        context->pc = pc + 4;
        if (g_VMDebug.serverRunning) word = ServeDebugger(context, word);
        VM_CurrentContext = context;
        if (context->pBuffer->m_checkEveryInstruction && !VM_CheckStackStep(context, &sp, at)) [[unlikely]]
            continue;
        if (VM_HasOperand(word)) context->pc += VM_DataTypeSize(VM_Type1(word));
        sp = table[VM_Slot(word)](word, sp, at + 4, context);
        VM_CurrentContext = context;
        if (g_VMException.pending) [[unlikely]] {
            if (!VM_LandPending(context, &sp)) {
                *stack = sp;
                return LoopEnd::OtherContext;
            }
        }
    }
    *stack = sp;
    return LoopEnd::CodeEnd;
}

// Runs the context to its end: code ends return from their script calls (a script without a
// return answers real 0); an exception lands in a try block of the active frames or leaves.
template <bool Debug>
uint8_t* RunToEnd(VMExecContext* context)
{
    uint8_t* sp = reinterpret_cast<uint8_t*>(context->pFrame);
    for (;;) {
        LoopEnd end;
        try {
            end = Debug ? DebugInstructions(context, &sp)
                        : VM_RunPreparedInstructions(context, &sp) ? LoopEnd::CodeEnd : LoopEnd::OtherContext;
        } catch (KXQVLException& exception) {
            if (!VM_FindTryHandler() || g_VMException.throwValue == nullptr) throw;
            // The object runtime's throw chooses the handler.
            g_VMException.throwValue(&exception.value);
            RValue_Release(&exception.value);
            if (!g_VMException.pending) continue;
            if (!VM_LandPending(context, &sp)) return sp;
            continue;
        }
        if (end == LoopEnd::OtherContext) return sp;
        if (context->ending) {
            ReleaseFramesOnThrow(context);
            return sp;
        }
        ReleaseAtCodeEnd(context, sp);
        if (context->callDepth == 0) return sp;
        sp = VM_ReturnFromScript(context) - 16;
        Stack_SetValue(sp, Value_Real(0.0));
    }
}

void FinishRun(VMExecContext* context, uint8_t* sp, RValue* result, bool freeLocals)
{
    if (context->pResultSlot != nullptr && context->pResultSlot == sp) {
        RValue value = Stack_Value(sp);
        // Without a result value the returned value has nobody to own it.
        if (result != nullptr) {
            RValue_Release(result);
            *result = value;
        } else {
            RValue_Release(&value);
        }
    }
    if (freeLocals && context->localsBorrowed == 0 && context->pLocals != nullptr) {
        VM_EndLocals(context->pLocals);
        context->pLocals = nullptr;
    }
}

// Zeroes a small record with plain 8-byte stores, which the compiler writes as a few vector
// stores: the block clear it makes of a constructor or memset of this size is `rep stos`, whose
// start-up costs more than the record itself, at every run.
// The words alias whatever the record holds, as a memset's bytes do.
using RecordWord [[gnu::may_alias]] = uint64_t;
void ZeroRecord(void* record, size_t size)
{
    auto* word = static_cast<RecordWord*>(record);
#pragma GCC unroll 32
    for (size_t i = 0; i < size / 8; ++i) word[i] = 0;
}

// Frees a made block, which the pool does not own when it was grown or made larger.
void FreeStackBlock(uint8_t* block)
{
    if (!VMStackPool.Free(block)) QV_FREE(block);
}

}  // namespace

void VM_StoreArgumentsObject(KXObjectBase* locals, KXObjectBase* argumentsObject)
{
    if (locals == nullptr || locals->m_nvars < 1) return;
    GCOwnerScope owner(locals);
    if (locals->m_slotArray == nullptr) {
        const int32_t slots = locals->m_nvars;
        locals->m_slotArray = static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(slots), true));
        for (int32_t i = 0; i < slots; ++i) locals->m_slotArray[i].kind = locals->m_rvalueInitType;
        locals->m_capacity = slots;
    }
    RValue* slot = &locals->m_slotArray[0];
    RValue_Release(slot);
    slot->pObj = argumentsObject;
    slot->flags = 5;
    slot->kind = VALUE_OBJECT;
    if (argumentsObject != nullptr) GC_WriteBarrier(locals, argumentsObject);
}

void VM_RunDebugLoop(VMExecContext* context, RValue* result, int freeLocals)
{
    uint8_t* sp = RunToEnd<true>(context);
    FinishRun(context, sp, result, freeLocals != 0);
}

void VM_RunPreparedLoop(VMExecContext* context, RValue* result)
{
    uint8_t* sp = RunToEnd<false>(context);
    FinishRun(context, sp, result, true);
}

void VM_Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals, int32_t argc,
             RValue* args, KXObjectBase* argumentsObject)
{
    if (!g_started) {
        VMStackPool.Reset();
        g_started = true;
    }
    if (code == nullptr) return;
    if (g_VMGameServices.trace) DebugConsole->Output("script = %s\n", code->m_pName != nullptr ? code->m_pName : "");
    VMBuffer* buffer = code->m_pCode;
    // Code without bytecode runs nothing; bytecode that preparation refused is an error, or the
    // program would go on as if the code had run.
    if (buffer == nullptr) return;
    if (!buffer->Prepare(code->m_startOffset, code->m_pName)) {
        VM_RaiseRefusedCode(nullptr, code->m_pName);
        return;
    }
    if (argc < 0 || args == nullptr) argc = 0;
    if (g_runDepth >= kVMRunNestingLimit) {
        VM_Error("Script runs nested too deeply (%d) - check for infinite recursion", g_runDepth);
        return;
    }

    // The block holds the arguments, the base frame and the code's deepest point; code that
    // needs more than 32 KB gets a larger block of its own.
    const int32_t slots = argc > code->m_numArguments ? argc : code->m_numArguments;
    const int64_t need = 16 + 16 * static_cast<int64_t>(slots) + static_cast<int64_t>(sizeof(VMCallFrame)) +
                         buffer->m_maxStackDepth + kVMStackHeadroom;
    if (need > INT32_MAX - kVMStackGrowStep) {
        Value_RaiseError("Memory allocation failed: Attempting to allocate %llu bytes\n", static_cast<unsigned long long>(need));
        return;
    }
    // Every member of a context starts at zero (Interpreter.h): cleared as bytes, it is one.
    static_assert(std::is_aggregate_v<VMExecContext> && std::is_trivially_destructible_v<VMExecContext> &&
                  sizeof(VMExecContext) % 8 == 0 && sizeof(VMCallFrame) % 8 == 0);
    alignas(VMExecContext) unsigned char contextBytes[sizeof(VMExecContext)];
    ZeroRecord(contextBytes, sizeof contextBytes);
    VMExecContext& context = *std::launder(reinterpret_cast<VMExecContext*>(contextBytes));
    if (need <= kVMStackBlockSize) {
        context.pStack = static_cast<uint8_t*>(VMStackPool.Alloc(false));
        context.stackSize = kVMStackBlockSize;
    } else {
        context.stackSize = static_cast<int32_t>(kVMStackBlockSize + (need - kVMStackBlockSize + kVMStackGrowStep - 1) /
                                                                       kVMStackGrowStep * kVMStackGrowStep);
        context.pStack = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(context.stackSize), true));
    }
    uint8_t* const top = context.pStack + context.stackSize;
    auto* argArea = reinterpret_cast<RValue*>(top - 16 - 16 * static_cast<int64_t>(slots));
    if (argc > 0) std::memcpy(static_cast<void*>(argArea), args, sizeof(RValue) * static_cast<size_t>(argc));
    for (int32_t i = argc; i < slots; ++i) RValue_InitUndefined(&argArea[i]);

    const int64_t savedOwner = g_CurrentArrayOwner;
    g_CurrentArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(self));

    auto* frame = reinterpret_cast<VMCallFrame*>(reinterpret_cast<uint8_t*>(argArea) - sizeof(VMCallFrame));
    ZeroRecord(frame, sizeof *frame);
    frame->tag = VM_FRAME_TAG;

    context.pSelf = self;
    context.pOther = other;
    context.pCode = code;
    context.pBuffer = buffer;
    context.pc = code->m_startOffset;
    context.pFrame = frame;
    context.pArgs = argArea;
    context.argCount = slots;
    context.pOuter = VM_CurrentContext;
    if (VM_CurrentContext != nullptr) VM_CurrentContext->pInner = &context;
    VM_CurrentContext = &context;

    if (locals != nullptr) {
        context.pLocals = locals;
        context.localsBorrowed = 1;
    } else if (argumentsObject == nullptr && !g_VMDebug.serverRunning && VM_LocalsModeOf(code) == kLocalsUnlessDebugged) {
        // Nothing the code runs can reach a locals object: as a script call of such code, it
        // runs without one (made and emptied unseen otherwise) while no debugger shows it.
        context.pLocals = nullptr;
        context.localsBorrowed = 1;
    } else {
        context.pLocals = VM_CreateLocals(g_VMGameServices.localsSlotCount);
        context.localsBorrowed = 0;
    }
    if (VM_DeclarationModel()) VM_StoreArgumentsObject(context.pLocals, argumentsObject);
    ++g_runDepth;

    // Puts back what the run changed; also when a script exception leaves it.
    auto finish = [&]() {
        --g_runDepth;
        VM_WithUnwind(&context, nullptr);
        if (VMTryRecord* records = context.pFrame->tryRecord) {
            VM_DeleteTryRecords(records);
            context.pFrame->tryRecord = nullptr;
        }
        if (context.pOuter != nullptr) context.pOuter->pInner = nullptr;
        VM_CurrentContext = context.pOuter;
        // The base frame's arguments, where the stack's growth may have moved them.
        if (argc > 0) std::memcpy(static_cast<void*>(args), context.pArgs, sizeof(RValue) * static_cast<size_t>(argc));
        for (int32_t i = argc; i < slots; ++i) RValue_Release(&context.pArgs[i]);
        Code_TempStringReset();
        if (context.localsBorrowed == 0 && context.pLocals != nullptr) VM_EndLocals(context.pLocals);
        context.pLocals = nullptr;
        FreeStackBlock(context.pStack);
        g_CurrentArrayOwner = savedOwner;
    };
    try {
        if (g_VMDebug.serverRunning) VM_RunDebugLoop(&context, result, 0);
        else VM_RunPreparedLoop(&context, result);
    } catch (...) {
        ReleaseFramesOnThrow(&context);
        finish();
        throw;
    }
    finish();
}
