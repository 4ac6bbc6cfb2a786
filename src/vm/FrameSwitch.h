// The frame switch of a script call and of its return, inline: the prepared loop makes the
// common call and return itself with these, and the plain call and return (CallFrame.cpp) are
// built on them, so both switch the context the same way.
#pragma once

#include <cstdint>

#include "value/Array.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/ExceptionState.h"
#include "vm/GameServices.h"
#include "vm/Interpreter.h"
#include "vm/ScriptTable.h"

inline uint8_t* VM_BlockEnd(const VMExecContext* context) { return context->pStack + context->stackSize; }

// The context runs the code's buffer from pc on, at that instruction index when it is known.
inline void VM_EnterBuffer(VMExecContext* context, CCode* code, int32_t pc, int32_t index = -1)
{
    VMBuffer* const buffer = code->m_pCode;
    context->pc = pc;
    context->pCode = code;
    context->pBuffer = buffer;
    context->pBytecode = buffer->m_pBuffer;
    context->codeLength = buffer->m_size;
    context->pHandlers = buffer->m_pHandlers;
    context->pNextPc = buffer->m_pNextPc;
    context->pIndexMap = buffer->m_pIndexMap;
    context->nextIndex = index >= 0 ? index : buffer->m_pIndexMap[static_cast<uint32_t>(pc) / 4];
}

// Looks at every instruction of the buffer once: whether none of them can reach the running
// code's locals object (VMBuffer::m_localsFree).
void VM_FindWhetherLocalsFree(VMBuffer* buffer);

// Whether a script call may run the code without a locals object: nothing it runs could see
// one, and no debugger looks at the frames.
inline bool VM_RunsWithoutLocals(VMBuffer* buffer)
{
    if (buffer->m_localsFree < 0) [[unlikely]] VM_FindWhetherLocalsFree(buffer);
    return buffer->m_localsFree == 1 && !g_VMDebug.serverRunning;
}

// Pushes the frame below the callee's slots arguments at args (aligned, shift bytes below where
// the caller left them) and switches the context to the callee; context->pc is where the caller
// resumes, at callerIndex when that is known (else -1). Answers the callee's stack pointer.
[[gnu::always_inline]] inline uint8_t* VM_PushScriptFrame(CCode* code, int32_t slots, uint8_t* args, int32_t shift, VMExecContext* context,
                                   KXObjectBase* locals, int32_t callerIndex)
{
    VM_Args = reinterpret_cast<RValue*>(args);
    auto* frame = reinterpret_cast<VMCallFrame*>(args - sizeof(VMCallFrame));
    uint8_t* const end = VM_BlockEnd(context);
    frame->tag = VM_FRAME_TAG;
    frame->savedPc = context->pc;
    frame->savedArgCount = VM_ArgCount;
    frame->previousFrame = context->pFrame != nullptr ? static_cast<int32_t>(end - reinterpret_cast<uint8_t*>(context->pFrame)) : -1;
    frame->savedArgs = static_cast<int32_t>(end - reinterpret_cast<uint8_t*>(context->pArgs));
    frame->savedLocalsBorrowed = context->localsBorrowed;
    frame->argumentShift = shift;
    frame->savedNextIndex = callerIndex;
    frame->savedSelf = context->pSelf;
    frame->savedOther = context->pOther;
    frame->savedCode = context->pCode;
    frame->savedLocals = context->pLocals;
    frame->tryRecord = nullptr;

    VM_EnterBuffer(context, code, code->m_startOffset);
    // Until the callee's first instruction runs, a failure belongs to its start.
    context->currentPc = code->m_startOffset;
    context->pFrame = frame;
    context->pArgs = VM_Args;
    context->argCount = slots;
    VM_ArgCount = slots;
    g_CurrentArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(context->pSelf));

    if ((code->m_flags & CODE_FLAG_NO_LOCALS) != 0 || (locals == nullptr && VM_RunsWithoutLocals(code->m_pCode))) {
        context->pLocals = nullptr;
        context->localsBorrowed = 1;
    } else if (locals != nullptr) {
        context->pLocals = locals;
        context->localsBorrowed = 1;
    } else {
        // Local indices are shared by all code: a code entry's own count does not bound them.
        const int32_t count = g_VMGameServices.localsSlotCount;
        context->pLocals = VM_CreateLocals(code->m_numLocals > count ? code->m_numLocals : count);
        context->localsBorrowed = 0;
    }

    ++context->callDepth;
    VM_ProfilerPush(1, code->m_index);
    return reinterpret_cast<uint8_t*>(frame);
}

// The code a script index last led to (VM_EnterScript), by index modulo their count.
constexpr uint32_t kVMCallTargets = 64;
extern CCode* g_VMCallTargets[kVMCallTargets];

// The common case of a script call by table index, made without the plain handler: a script
// whose code is prepared, given at least its declared arguments at an aligned sp, with room for
// its frame and depth, no trace. Answers the callee's stack pointer, or null with nothing
// changed (the plain call decides then). context->pc and nextIndex are where the caller resumes.
[[gnu::always_inline]] inline uint8_t* VM_EnterScript(int32_t scriptIndex, int32_t argc, uint8_t* sp, VMExecContext* context)
{
    // The code the index last led to is taken, and checked against what the table gives: equal,
    // as it mostly is, the processor goes on into the callee's buffer without waiting for the
    // table, the script and the code in turn.
    CCode*& seen = g_VMCallTargets[static_cast<uint32_t>(scriptIndex) % kVMCallTargets];
    CScript* const script = Script_Find(scriptIndex);
    CCode* code = seen;
    if (script == nullptr || script->m_pCode != code) [[unlikely]] {
        code = script != nullptr ? script->GetCode() : nullptr;
        seen = code;
    }
    VMBuffer* const buffer = code != nullptr ? code->m_pCode : nullptr;
    if (buffer == nullptr || !buffer->IsPrepared() || buffer->m_damaged || g_VMGameServices.trace) return nullptr;
    if (argc < code->m_numArguments || (reinterpret_cast<uintptr_t>(sp) & 7) != 0) return nullptr;
    if (sp - context->pStack < static_cast<int64_t>(sizeof(VMCallFrame)) + buffer->m_maxStackDepth + kVMStackHeadroom) return nullptr;
    return VM_PushScriptFrame(code, argc, sp, 0, context, nullptr, context->nextIndex);
}

// Pops the innermost frame, releasing the callee's arguments and locals; answers the caller's
// stack pointer with the arguments removed (VM_ReturnFromScript).
[[gnu::always_inline]] inline uint8_t* VM_PopScriptFrame(VMExecContext* context)
{
    VM_ProfilerPop();
    VMCallFrame* frame = context->pFrame;
    if (frame->tag != VM_FRAME_TAG) [[unlikely]] VM_CorruptFrame(frame);
    --context->callDepth;
    uint8_t* above = reinterpret_cast<uint8_t*>(frame + 1);
    if (frame->savedCode == nullptr) [[unlikely]] return above;

    RValue* const calleeArgs = context->pArgs;
    const int32_t calleeArgCount = context->argCount;
    if (context->localsBorrowed == 0 && context->pLocals != nullptr) VM_EndLocals(context->pLocals);
    if (frame->tryRecord != nullptr) [[unlikely]] {
        VM_DeleteTryRecords(frame->tryRecord);
        frame->tryRecord = nullptr;
    }

    uint8_t* const end = VM_BlockEnd(context);
    VM_EnterBuffer(context, frame->savedCode, frame->savedPc, frame->savedNextIndex);
    context->pSelf = frame->savedSelf;
    context->pOther = frame->savedOther;
    context->pFrame = frame->previousFrame >= 0 ? reinterpret_cast<VMCallFrame*>(end - frame->previousFrame) : nullptr;
    context->pLocals = frame->savedLocals;
    context->localsBorrowed = frame->savedLocalsBorrowed;
    // The arguments' slots are left behind: a real among them holds nothing to release, nor
    // anything the collector's scan of the stack would take for a reference.
    for (int32_t i = 0; i < calleeArgCount; ++i)
        if ((calleeArgs[i].kind & KIND_MASK) != VALUE_REAL) RValue_Release(&calleeArgs[i]);

    VM_Args = reinterpret_cast<RValue*>(end - frame->savedArgs);
    VM_ArgCount = frame->savedArgCount;
    context->pArgs = VM_Args;
    context->argCount = frame->savedArgCount;
    g_CurrentArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(context->pSelf));
    return above + 16 * static_cast<size_t>(calleeArgCount) + frame->argumentShift;
}
