// Call frames and script calls. A script called from bytecode does not start a new run: its
// arguments stay where the caller pushed them, a frame record below them saves the caller's
// state, and the context switches to the callee. The frames of a run form a chain through its
// stack block by address; growing the stack (which moves everything into a larger block,
// keeping each byte's distance from the end) moves the chain's addresses with it.
#pragma once

#include <cstdint>

#include "vm/ExceptionState.h"

class CCode;
class CInstance;
class CScript;
class KXObjectBase;
class VMBuffer;
struct RValue;
struct VMExecContext;

constexpr uint32_t VM_FRAME_TAG = 0xAABBCCDDu;

// Only what a call changes and the callee's code cannot give back is saved, and the caller's
// buffer so that a return goes on without looking through the code; its line table, source text
// and name come from its code. The saved context fields lie in the order VMExecContext keeps them
// (pLocals to pBuffer), so that the switch moves them in wide loads and stores each way.
struct VMCallFrame {
    uint32_t tag;
    int32_t savedPc;
    // The caller's instruction index at savedPc, taken when the call was made (-1 in a frame
    // whose savedCode is null: nothing resumes there).
    int32_t savedNextIndex;
    // The callee's argument slots and the bytes they were moved down by to align them (0 or
    // 4): the caller's stack pointer after the return lies this many bytes above the frame.
    int32_t argumentBytes;
    KXObjectBase* savedLocals;
    CInstance* savedSelf;
    CInstance* savedOther;
    CCode* savedCode;            // null in the base frame that VM_Exec writes
    RValue* savedArgs;           // the caller's arguments
    int32_t savedArgCount;
    int32_t savedLocalsBorrowed;
    VMCallFrame* previousFrame;  // null in the base frame
    VMBuffer* savedBuffer;       // savedCode's, so that the return need not look through the code
    VMTryRecord* tryRecord;
};
static_assert(sizeof(VMCallFrame) % 8 == 0, "frames keep the arguments above them aligned");

// Calls the script with the argument values on the stack at sp (the first on top); answers the
// callee's stack pointer (below its frame), or for a script without runnable code the stack
// pointer after its undefined result.
uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExecContext* context, KXObjectBase* locals,
                       KXObjectBase* argumentsObject);
// Pops the innermost frame, releasing the callee's arguments and locals; answers the caller's
// stack pointer with the arguments removed.
uint8_t* VM_ReturnFromScript(VMExecContext* context);
// Moves the whole stack into a larger block when fewer than needed + 1024 bytes remain below sp
// (in steps of 16 KB); answers sp, moved when the block was replaced.
uint8_t* VM_GrowStack(uint8_t* sp, VMExecContext* context, int64_t needed = 0);
// The check that an instruction of code whose depth preparation could not decide runs behind:
// the instruction at `at` must find what it takes off above the frame (else the runtime error
// "Stack underflow: the code takes more off the stack than it put on"), and the stack grows for
// what it pushes. False when the instruction must not run (the error ended the code).
bool VM_CheckStackStep(VMExecContext* context, uint8_t** sp, const uint8_t* at);
// A locals object with the slot count (no slot array yet).
KXObjectBase* VM_CreateLocals(int32_t slotCount);
// Under the function-declaration model slot 0 of a locals object holds the arguments object.
void VM_StoreArgumentsObject(KXObjectBase* locals, KXObjectBase* argumentsObject);
// Frees a locals object at once, out of the collector's remembered sets.
void VM_FreeLocals(KXObjectBase* locals);
// Ends the life of a locals object that its call made and nobody else holds: it is kept for
// the next call when still plain, and freed otherwise.
void VM_EndLocals(KXObjectBase* locals);
// How many ended locals objects wait for a call.
int32_t VM_SpareLocalsCount();
// True when a try record of some active frame of some context has a catch or finally part.
bool VM_FindTryHandler();
// The collector's roots in the active runs (a collection while code runs): every run's self,
// other, locals and arguments and those its frames and try records saved, and whatever object
// or array a stack slot may hold. Stack slots carry no types, so each 16 bytes at every 4-byte
// position that read as an object, accessor or array value of a live object count.
void VM_MarkActiveRuns();
// What every call site learnt (VMCallSite) counts while this is what it was then; it starts at 1,
// so that a zeroed site never counts. Moved by VM_ForgetCallees wherever what a site learnt from
// can change: an entry of the script table, a script's code, a code's buffer, the trace, the debug
// server and the profiler, and the freeing of a code or buffer (another may come to have its
// address).
extern uint64_t g_VMCalleeEpoch;
inline void VM_ForgetCallees() { ++g_VMCalleeEpoch; }
// Releases count (at least 1) argument values at args that are not reals.
void VM_ReleaseArguments(RValue* args, int32_t count);
// A frame whose tag is wrong means a corrupted stack: the program stops.
[[noreturn]] void VM_CorruptFrame(const VMCallFrame* frame);
