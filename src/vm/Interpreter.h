// The interpreter: one run of a code object (VM_Exec) with its execution context and its stack
// block, and the two loops that drive the instructions: the prepared loop, which calls the
// handler that preparation chose for each instruction, and the debug loop, which decodes each
// instruction through the handler table and serves the remote debugger.
#pragma once

#include <cstdint>

#include "platform/MemoryManager.h"
#include "value/RValue.h"
#include "vm/Instruction.h"

class CCode;
class CInstance;
class KXObjectBase;
class VMBuffer;
struct VMCallFrame;

// One active run. Script calls inside the run push frames onto its stack and switch these
// fields to the callee; a built-in that runs script code starts an inner run.
struct VMExecContext {
    VMExecContext* pInner = nullptr;
    VMExecContext* pOuter = nullptr;
    uint8_t* pStack = nullptr;         // the stack block; values grow down from its end
    int32_t stackSize = 0;
    int32_t callDepth = 0;             // script frames pushed by this run
    // pLocals to pBuffer lie in the order a call frame saves them (VMCallFrame), so that the
    // frame switch copies them as one block each way.
    KXObjectBase* pLocals = nullptr;   // of the code now running; may be null
    CInstance* pSelf = nullptr;
    CInstance* pOther = nullptr;
    CCode* pCode = nullptr;
    RValue* pArgs = nullptr;           // the arguments of the code now running, on the stack
    int32_t argCount = 0;
    int32_t localsBorrowed = 0;        // the locals object belongs to somebody else
    VMCallFrame* pFrame = nullptr;     // the innermost call frame record
    // The code's buffer: its bytes, length, handlers, next offsets and index map are read from
    // it (its name, line table and source text are the code's).
    VMBuffer* pBuffer = nullptr;
    int32_t pc = 0;                    // byte offset of the next instruction
    int32_t nextIndex = 0;             // handler index of the next instruction (prepared loop)
    int32_t currentPc = 0;             // byte offset of the instruction being executed
    // The stack position of the arguments of the built-in or native routine being called now.
    uint8_t* pCallArgs = nullptr;
    // The value a return at depth 0 left as the run's result (the top of the stack then).
    uint8_t* pResultSlot = nullptr;
    // The code was ended early (a failure while errors are captured): its frames are popped
    // without resuming the callers.
    bool ending = false;
    // An exception landed in a catch block of this run: its stack no longer has the layout the
    // code's instructions give, so nothing left on it is released by layout.
    bool unwindUncertain = false;
};

// The run now executing; null outside any run.
extern VMExecContext* VM_CurrentContext;
// The arguments outside any run: those a run started from there is given (Code_Execute).
// Inside a run the innermost context holds its code's arguments, which a script call and its
// return switch with the frame; VM_RunningArgs and VM_RunningArgCount read whichever applies.
extern int32_t VM_ArgCount;
extern RValue* VM_Args;
// The arguments of the code now running (the argument built-ins read them).
inline RValue* VM_RunningArgs() { return VM_CurrentContext != nullptr ? VM_CurrentContext->pArgs : VM_Args; }
inline int32_t VM_RunningArgCount() { return VM_CurrentContext != nullptr ? VM_CurrentContext->argCount : VM_ArgCount; }

// The pool of 32 KB stack blocks, carved from 1 MB pages that are never given back.
using VMStackPoolType = CBucket<32768, 1048576, false>;
extern VMStackPoolType VMStackPool;
constexpr int32_t kVMStackBlockSize = 32768;
// Runs nested in native routines called from runs (getters, conversions, callbacks) beyond this
// depth raise a runtime error instead of exhausting the native stack.
constexpr int32_t kVMRunNestingLimit = 256;
// Stacks grow in steps of this many bytes, and a script call leaves at least the headroom free
// below its callee's deepest point.
constexpr int32_t kVMStackGrowStep = 16384;
constexpr int32_t kVMStackHeadroom = 1024;
// A stack grows by at least half its size (so deep recursion copies it a few times, not once
// per step) and never past this bound: beyond it a call raises "Stack overflow" instead.
constexpr int64_t kVMStackLimit = int64_t{256} * 1024 * 1024;

// Runs the code with self and other and the argument values (copied bitwise: what the code
// assigns to its arguments goes back into them). result, when given, must hold a value; it
// receives the value the code leaves on top of its stack, and is left untouched when nothing is
// left there. A given locals object is used and never freed here; arguments object goes into
// slot 0 of the locals object under the function-declaration model. Failures leave as
// KXQVLException.
void VM_Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals, int32_t argc,
             RValue* args, KXObjectBase* argumentsObject);

// The loops run the context from its pc on an empty stack (the stack pointer at its frame)
// until the code ends, returning from every script call left; they copy the top value into
// result. The debug loop frees the context's locals object when asked
// and it is not borrowed; the prepared loop always does so.
void VM_RunDebugLoop(VMExecContext* context, RValue* result, int freeLocals);
void VM_RunPreparedLoop(VMExecContext* context, RValue* result);
