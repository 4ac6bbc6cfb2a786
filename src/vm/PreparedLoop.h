// The prepared loop: one function whose frequent instructions and fused sequences run in place,
// with pc, the instruction index and the stack pointer in locals, dispatching through a table of
// label addresses per code buffer. Every other instruction, and every hot one whose operands are
// not what its fast path takes, runs its own handler with the context written back first and
// read again after, so errors, calls, returns and exception landings behave as the handler makes
// them.
#pragma once

#include <cstdint>

class VMBuffer;
struct VMExecContext;

// What preparation chose for each instruction of a buffer (VMBuffer::m_pLoopOps).
enum VMLoopOp : uint8_t {
    kLoopGeneric = 0,       // the instruction's own handler
    kLoopPushLocal,         // push.l.v of a real
    kLoopPushArgument,      // push.v of a real argument of the code's own scope
    kLoopPushImmediate,     // push.e, pushi
    kLoopPushInt,           // push.i
    kLoopPushDouble,        // push.d
    kLoopPopLocal,          // pop.v.v of a real into a local holding a real
    kLoopAdd,               // add/sub/mul/div .v.v of two reals
    kLoopSub,
    kLoopMul,
    kLoopDiv,
    kLoopCompare,           // set.v.v of two reals
    kLoopBranch,
    kLoopBranchTrue,
    kLoopBranchFalse,
    // Fused sequences, their operands in VMBuffer::m_pFused.
    kFusedCompareBranch,    // read; push constant; set.<c>.v; bt/bf
    kFusedCompareBranch2,   // b to such a test
    kFusedReadArith,        // read; push constant; <op>.<c>.v
    kFusedReadArithStore,   // ... ; pop.v.v S local
    kFusedReadArithStoreThenTest,  // ... ; b to a fused test (a loop's step and its way back)
    kFusedReadConvInt,      // read; conv.v.i
    kFusedReadConvBool,     // read; conv.v.b
    kFusedReadConvDouble,   // read; conv.v.d
    kFusedTwoLocals,        // push.l.v A; push.l.v B; <op>.v.v
    kFusedTwoLocalsStore,   // ... ; pop.v.v S local
    kFusedLocalWithReadArith,  // push.l.v A; push.l.v B; push K; <inner>.<c>.v; <outer>.v.v
    kFusedReadIndexedLocal,    // read I; conv.v.i; push.v A local index
    kFusedStoreIndexedLocal,   // read I; conv.v.i; pop.v.v A local index
    kFusedLocalWithElement,       // push.l.v A; read I; conv.v.i; push.v E local index; <op>.v.v
    kFusedLocalWithElementStore,  // ... ; pop.v.v S local
    kFusedSelfArithStore,      // push.v X self; push K; <op>.<c>.v; pop.v.v X self
    kFusedTopArith,            // push K; <op>.<c>.v
    kFusedTopArithStore,       // ... ; pop.v.v S local
    kFusedLocalToElement,      // push.l.v V; read I; conv.v.i; pop.v.v A local index
    kLoopCallScript,           // call.i of a script by table index
    kLoopReturn,               // ret.v
    kFusedChain,               // pushes of locals and constants and two or more arithmetic ops over them
    kFusedChainStore,          // ... ; pop.v.v S local
    kFusedChainStoreThenTest,  // ... ; b to a fused test
    kFusedStepAndTest,         // push.l.v X; push K; <op>.<c>.v; pop.v.v X local; b to a fused test of X
    kFusedTopLocalArith,       // push.l.v A; <op>.v.v (the value beneath combined with A)
    kFusedTopLocalArithStore,  // ... ; pop.v.v S local
    kFusedLocalBuiltinRead,    // push.l.v O; push.v V stacktop (V built-in: VM_PushStackTopBuiltin)
    kFusedLocalBuiltinWrite,   // push.l.v O; pop.v.v V stacktop (VM_PopStackTopBuiltin)
    kFusedOwnBuiltinRead,      // push.v V self/other (V built-in: VM_PushOwnBuiltin)
    kFusedChainStoreThenStep,  // a chain stored, then a loop's kFusedStepAndTest
    // A counter's step that adds and a test that goes on into the loop's body while the counter
    // lies below a finite bound (the common loop): kFusedStepAndTest, and after a chain stored.
    kFusedCountUp,
    kFusedChainStoreThenCountUp,
    kFusedLocalBuiltinUpdate,  // push.l.v O; push.v V stacktop; push K; <op>.<c>.v; push.l.v O; pop.v.v V stacktop
    kFusedOwnBuiltinTest,      // push.v V self/other; push K; set.<c>.v; bt/bf (VM_PushOwnBuiltinTest), K finite
    kFusedArgumentArith,       // kFusedReadArith of an argument
    kLoopCheckedStep,          // the stack checked, then the instruction's own handler
    kFusedAddReturn,           // add.v.v of two reals; ret.v
    kFusedArgumentReturn,      // push.v of a real argument; ret.v
    kFusedArgumentTest,        // kFusedCompareBranch of an argument
    kFusedArgumentArithCall,   // kFusedArgumentArith; call.i of a script by table index
    kFusedAddBuiltinWrite,     // add.v.v of two reals; kFusedLocalBuiltinWrite of the sum
    kFusedLocalArithStore,     // kFusedReadArithStore of a local
    kFusedArithReturn,         // sub/mul/div .v.v of two reals; ret.v
    kLoopOpCount
};

// Runs the context's instructions from its pc until its code ends (true) or a pending exception
// leaves for another run (false); *stack is the stack pointer in and out.
bool VM_RunPreparedInstructions(VMExecContext* context, uint8_t** stack);

// Lands a pending exception in a try block of this run (true), or answers false when it belongs
// to an outer run. Defined with the loops' driver.
bool VM_LandPending(VMExecContext* context, uint8_t** sp);
