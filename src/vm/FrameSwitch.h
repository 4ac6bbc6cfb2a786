// The frame switch of a script call and of its return, inline: the prepared loop makes the
// common call and return itself with these, and the plain call and return (CallFrame.cpp) are
// built on them, so both switch the context the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "value/Array.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/ExceptionState.h"
#include "vm/GameServices.h"
#include "vm/Interpreter.h"
#include "vm/ScriptTable.h"

// Looks at every instruction of the buffer once: whether none of them can reach the running
// code's locals object (VMBuffer::m_localsFree).
void VM_FindWhetherLocalsFree(VMBuffer* buffer);

// The block of the context that a frame saves and its return puts back, field for field.
constexpr size_t kVMSavedBlockSize = offsetof(VMExecContext, pBuffer) + sizeof(VMBuffer*) - offsetof(VMExecContext, pLocals);
static_assert(offsetof(VMCallFrame, savedBuffer) - offsetof(VMCallFrame, savedLocals) == kVMSavedBlockSize - sizeof(VMBuffer*) &&
                  offsetof(VMExecContext, pSelf) - offsetof(VMExecContext, pLocals) == offsetof(VMCallFrame, savedSelf) - offsetof(VMCallFrame, savedLocals) &&
                  offsetof(VMExecContext, pOther) - offsetof(VMExecContext, pLocals) == offsetof(VMCallFrame, savedOther) - offsetof(VMCallFrame, savedLocals) &&
                  offsetof(VMExecContext, pCode) - offsetof(VMExecContext, pLocals) == offsetof(VMCallFrame, savedCode) - offsetof(VMCallFrame, savedLocals) &&
                  offsetof(VMExecContext, pArgs) - offsetof(VMExecContext, pLocals) == offsetof(VMCallFrame, savedArgs) - offsetof(VMCallFrame, savedLocals) &&
                  offsetof(VMExecContext, argCount) - offsetof(VMExecContext, pLocals) == offsetof(VMCallFrame, savedArgCount) - offsetof(VMCallFrame, savedLocals) &&
                  offsetof(VMExecContext, localsBorrowed) - offsetof(VMExecContext, pLocals) ==
                      offsetof(VMCallFrame, savedLocalsBorrowed) - offsetof(VMCallFrame, savedLocals) &&
                  offsetof(VMExecContext, pFrame) - offsetof(VMExecContext, pLocals) == offsetof(VMCallFrame, previousFrame) - offsetof(VMCallFrame, savedLocals),
              "the frame saves the context's block pLocals to pBuffer in the context's order");

inline VMLocalsMode VM_LocalsModeOf(const CCode* code)
{
    if ((code->m_flags & CODE_FLAG_NO_LOCALS) != 0) return kLocalsNever;
    VMBuffer* const buffer = code->m_pCode;
    if (buffer->m_localsFree < 0) [[unlikely]] VM_FindWhetherLocalsFree(buffer);
    return buffer->m_localsFree == 1 ? kLocalsUnlessDebugged : kLocalsOwn;
}

inline VMCallee VM_CalleeOf(CCode* code)
{
    VMBuffer* const buffer = code->m_pCode;
    return {code,
            buffer,
            code->m_startOffset,
            buffer->m_pIndexMap[static_cast<uint32_t>(code->m_startOffset) / 4],
            code->m_numArguments,
            VM_LocalsModeOf(code),
            static_cast<int64_t>(sizeof(VMCallFrame)) + buffer->m_maxStackDepth + kVMStackHeadroom};
}

static_assert(sizeof(VMFrameHead) == offsetof(VMCallFrame, savedLocals) && offsetof(VMFrameHead, savedPc) == offsetof(VMCallFrame, savedPc) &&
                  offsetof(VMFrameHead, savedNextIndex) == offsetof(VMCallFrame, savedNextIndex) &&
                  offsetof(VMFrameHead, argumentBytes) == offsetof(VMCallFrame, argumentBytes),
              "a frame head is the frame's first bytes");

// The head of a frame whose caller resumes at resumePc, at callerIndex when that is known (else
// -1), above slots arguments moved down by shift bytes.
inline VMFrameHead VM_FrameHead(int32_t resumePc, int32_t callerIndex, int32_t slots, int32_t shift)
{
    return {VM_FRAME_TAG, resumePc, callerIndex, 16 * slots + shift};
}

// Pushes the frame below the callee's slots arguments at args (aligned, head.argumentBytes - 16 *
// slots bytes below where the caller left them) and switches the context to the callee; the
// caller resumes where the head says. Answers the callee's stack pointer; the callee's
// locals object (null when it runs without) goes to calleeLocals, so that the loop need not read
// back what was just stored. kLearnt: the callee comes from a call site (VM_LearnCallSite), whose
// locals mode already says whether a debugger asks for locals and which is learnt only while the
// profiler is off; no locals are given then.
template <bool kLearnt = false>
[[gnu::always_inline]] inline uint8_t* VM_PushFrame(const VMCallee& callee, const VMFrameHead& head, int32_t slots, uint8_t* args,
                                                    VMExecContext* context, KXObjectBase* locals, KXObjectBase** calleeLocals)
{
    // The caller's state, saved whole: the context's block pLocals to pBuffer as it stands.
    auto* frame = reinterpret_cast<VMCallFrame*>(args - sizeof(VMCallFrame));
    std::memcpy(static_cast<void*>(frame), &head, sizeof head);
    std::memcpy(static_cast<void*>(&frame->savedLocals), &context->pLocals, kVMSavedBlockSize);
    frame->tryRecord = nullptr;
    CInstance* const self = context->pSelf;

    auto* const calleeArgs = reinterpret_cast<RValue*>(args);
    context->pc = callee.startOffset;
    context->pCode = callee.code;
    context->pBuffer = callee.buffer;
    context->nextIndex = callee.startIndex;
    // Until the callee's first instruction runs, a failure belongs to its start.
    context->currentPc = callee.startOffset;
    context->pFrame = frame;
    context->pArgs = calleeArgs;
    context->argCount = slots;
    g_CurrentArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(self));

    ++context->callDepth;
    if (!kLearnt) VM_ProfilerPush(1, callee.code->m_index);

    // Without given locals the callee goes without when its mode lies above what a debugger
    // asks for: kLocalsNever always, kLocalsUnlessDebugged while no debugger looks.
    static_assert(kLocalsOwn == 0 && kLocalsUnlessDebugged == 1 && kLocalsNever == 2);
    const bool none = kLearnt || locals != nullptr ? callee.localsMode == kLocalsNever
                                                   : callee.localsMode > static_cast<int32_t>(g_VMDebug.serverRunning);
    // The common case of the loop's calls, straight on.
    if (none) [[likely]] {
        context->pLocals = nullptr;
        context->localsBorrowed = 1;
        *calleeLocals = nullptr;
    } else if (locals != nullptr) {
        context->pLocals = locals;
        context->localsBorrowed = 1;
        *calleeLocals = locals;
    } else {
        // Local indices are shared by all code: a code entry's own count does not bound them.
        const int32_t count = g_VMGameServices.localsSlotCount;
        KXObjectBase* const made = VM_CreateLocals(callee.code->m_numLocals > count ? callee.code->m_numLocals : count);
        context->pLocals = made;
        context->localsBorrowed = 0;
        *calleeLocals = made;
    }
    return reinterpret_cast<uint8_t*>(frame);
}

// The plain call's push (VM_CallScript), the code prepared.
inline uint8_t* VM_PushScriptFrame(CCode* code, int32_t slots, uint8_t* args, int32_t shift, VMExecContext* context, KXObjectBase* locals,
                                   int32_t callerIndex)
{
    KXObjectBase* calleeLocals;
    return VM_PushFrame(VM_CalleeOf(code), VM_FrameHead(context->pc, callerIndex, slots, shift), slots, args, context, locals, &calleeLocals);
}

// Learns what the script call by table index at pc, instruction index, of the buffer leads to
// into its VMCallSite: a script whose code is prepared and sound, given at least its declared
// arguments. False (the site forgotten) otherwise: the plain call decides.
bool VM_LearnCallSite(VMBuffer* buffer, int32_t index, int32_t pc);
// Whether a call site that counts names this code or buffer (tests).
bool VM_RemembersCallee(const void* codeOrBuffer);

// The common case of a script call by table index, made without the plain handler: the callee
// the call site learnt, still counting (never while a trace is on), at an aligned sp with room
// for its frame and depth. Answers the callee's stack pointer, or null with nothing changed (the plain call
// decides then). The caller resumes where the site's frame head says: after the call. The
// callee's locals object (null when it runs without) goes to calleeLocals.
[[gnu::always_inline]] inline uint8_t* VM_EnterScript(const VMCallSite& site, VMBuffer* buffer, int32_t index, int32_t pc, uint8_t* sp,
                                                      VMExecContext* context, KXObjectBase** calleeLocals)
{
    // One comparison stands for the script table, the script, its code, the code's buffer, the
    // trace, the debug server and the profiler: every change to any of them moves the epoch.
    if (site.epoch != g_VMCalleeEpoch) [[unlikely]] {
        if (!VM_LearnCallSite(buffer, index, pc)) return nullptr;
    }
    // The alignment and the room in one test: the stack block starts at a multiple of 8, as every
    // allocation does, and the site's room is one, so what is left below the room has sp's
    // alignment, and it is negative when the room is not there (a block below 2 GB leaves no bit
    // from 31 up in what is there).
    const auto left = static_cast<uint64_t>((sp - context->pStack) - site.callee.room);
    if ((left & ~uint64_t{0x7FFFFFF8}) != 0) return nullptr;
    return VM_PushFrame<true>(site.callee, site.head, site.head.argumentBytes >> 4, sp, context, nullptr, calleeLocals);
}

// Whether the pop of the innermost frame, one a call pushed, calls nothing: no profiler to tell,
// no locals object of the callee's own to end, no try record, at most two arguments and those
// reals. A value returned across such a pop may stay in registers.
[[gnu::always_inline]] inline bool VM_PopCallsNothing(const VMExecContext* context, const VMCallFrame* frame)
{
    if (g_VMDebug.profilerEnabled || (context->localsBorrowed == 0 && context->pLocals != nullptr) || frame->tryRecord != nullptr)
        return false;
    const RValue* const args = context->pArgs;
    switch (context->argCount) {
    case 0: return true;
    case 1: return (args[0].kind & KIND_MASK) == VALUE_REAL;
    case 2: return (args[0].kind & KIND_MASK) == VALUE_REAL && (args[1].kind & KIND_MASK) == VALUE_REAL;
    default: return false;
    }
}

// Pops the innermost frame, releasing the callee's arguments and locals; answers the caller's
// stack pointer with the arguments removed (VM_ReturnFromScript). kScriptFrame: the caller knows
// the frame is one a call pushed (the run's call depth is above 0), not the run's base frame.
// kQuiet: VM_PopCallsNothing held for it, so nothing is told or released.
template <bool kScriptFrame = false, bool kQuiet = false>
[[gnu::always_inline]] inline uint8_t* VM_PopScriptFrame(VMExecContext* context)
{
    static_assert(!kQuiet || kScriptFrame);
    if (!kQuiet) VM_ProfilerPop();
    VMCallFrame* frame = context->pFrame;
    if (frame->tag != VM_FRAME_TAG) [[unlikely]] VM_CorruptFrame(frame);
    --context->callDepth;
    uint8_t* above = reinterpret_cast<uint8_t*>(frame + 1);
    if (!kScriptFrame && frame->savedCode == nullptr) [[unlikely]] return above;

    [[maybe_unused]] RValue* const calleeArgs = context->pArgs;
    [[maybe_unused]] const int32_t calleeArgCount = context->argCount;
    if constexpr (!kQuiet) {
        if (context->localsBorrowed == 0 && context->pLocals != nullptr) VM_EndLocals(context->pLocals);
        if (frame->tryRecord != nullptr) [[unlikely]] {
            VM_DeleteTryRecords(frame->tryRecord);
            frame->tryRecord = nullptr;
        }
    }

    context->pc = frame->savedPc;
    context->nextIndex = frame->savedNextIndex;
    // The context's block pLocals to pBuffer, as the call saved it.
    std::memcpy(&context->pLocals, static_cast<const void*>(&frame->savedLocals), kVMSavedBlockSize);
    // The arguments' slots are left behind: a real among them holds nothing to release, nor
    // anything the collector's scan of the stack would take for a reference.
    // The first two are tested in line (the commonest counts), the rest by a loop out of line.
    if constexpr (!kQuiet) {
        if (calleeArgCount == 1) [[likely]] {
            if ((calleeArgs[0].kind & KIND_MASK) != VALUE_REAL) RValue_Release(&calleeArgs[0]);
        } else if (calleeArgCount > 1) {
            if ((calleeArgs[0].kind & KIND_MASK) != VALUE_REAL) RValue_Release(&calleeArgs[0]);
            if ((calleeArgs[1].kind & KIND_MASK) != VALUE_REAL) RValue_Release(&calleeArgs[1]);
            if (calleeArgCount > 2) VM_ReleaseArguments(calleeArgs + 2, calleeArgCount - 2);
        }
    }

    // Read from the frame after the releases, which leave it as it was: nothing is held across them.
    g_CurrentArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(frame->savedSelf));
    return above + frame->argumentBytes;
}
