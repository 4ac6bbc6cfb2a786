// The opcode handlers and what they share: the handler table, the specialised handlers that
// preparation chooses, and the error paths of the interpreter's own failures.
#pragma once

#include <cstdint>

#include "platform/Console.h"
#include "value/ObjectBase.h"
#include "value/VariableIds.h"
#include "vm/GameServices.h"
#include "vm/Instruction.h"

class CCode;
class VMBuffer;
class KXObjectBase;
struct RValue;
struct VMExecContext;

#define QV_HANDLER(name)                                                                                   \
    uint8_t* name([[maybe_unused]] uint32_t word, [[maybe_unused]] uint8_t* sp,                            \
                  [[maybe_unused]] const uint8_t* operand, [[maybe_unused]] VMExecContext* context)

// The general handlers, by slot.
QV_HANDLER(DoPush);
QV_HANDLER(DoPushLocal);
QV_HANDLER(DoPushGlobal);
QV_HANDLER(DoPushBuiltin);
QV_HANDLER(DoPushImmediate);
QV_HANDLER(DoPop);
QV_HANDLER(DoDup);
QV_HANDLER(DoConv);
QV_HANDLER(DoMul);
QV_HANDLER(DoDiv);
QV_HANDLER(DoRem);
QV_HANDLER(DoMod);
QV_HANDLER(DoAdd);
QV_HANDLER(DoSub);
QV_HANDLER(DoAnd);
QV_HANDLER(DoOr);
QV_HANDLER(DoXor);
QV_HANDLER(DoNeg);
QV_HANDLER(DoNot);
QV_HANDLER(DoShl);
QV_HANDLER(DoShr);
QV_HANDLER(DoSet);
QV_HANDLER(DoBranch);
QV_HANDLER(DoBranchTrue);
QV_HANDLER(DoBranchFalse);
QV_HANDLER(DoCall);
QV_HANDLER(DoPushEnv);
QV_HANDLER(DoPopEnv);
QV_HANDLER(DoRet);
QV_HANDLER(DoExit);
QV_HANDLER(DoPopNull);

// The specialised handlers: a call with a built-in index, a call of a script by index, the
// conversion of an int32 to a variable, a pop of a variable into a local, and push.v and pop.v.v
// of a built-in variable through a stack-top target (VM_IsStackTopBuiltin) or of self or other
// (VM_IsOwnBuiltin).
QV_HANDLER(VM_CallBuiltinDirect);
QV_HANDLER(VM_CallScriptDirect);
QV_HANDLER(VM_ConvIntToVar);
QV_HANDLER(VM_PopToLocal);
QV_HANDLER(VM_PushStackTopBuiltin);
QV_HANDLER(VM_PopStackTopBuiltin);
QV_HANDLER(VM_PushOwnBuiltin);
QV_HANDLER(VM_PopOwnBuiltin);

// The prepared loop's pairs push.l.v O; push.v V stacktop and push.l.v O; pop.v.v V stacktop,
// where the second is one of the two handlers above: the word is O's slot (a real, which the loop
// checked), the operand is the second instruction. O pushed, then that handler.
QV_HANDLER(VM_PushLocalThenBuiltin);
QV_HANDLER(VM_PopLocalThenBuiltin);

// push.v or pop.v.v of a built-in variable (an id below VARID_BUILTIN_LIMIT), without an index,
// of the instance or object that the value on the stack names (the target in the word). Its
// handlers call the variable's getter or setter on the instance directly when the value is a
// real naming an active instance by its id, with the plain handler's effects and errors, and
// leave every other case to the plain handler.
bool VM_IsStackTopBuiltin(uint32_t word, const uint8_t* operand);
// The same of self's or other's built-in variable (the target -1 or -2 in the word): its handlers
// call the getter or setter directly when that one is an instance, whatever its state, as the
// plain handlers reach it.
bool VM_IsOwnBuiltin(uint32_t word, const uint8_t* operand);
// Such a read of self's or other's variable that the three instructions after it compare with a
// number constant and branch on (push.i or push.d, set.i.v or set.d.v of kinds 1-6, bt or bf,
// VM_IsConstantTest): when the read gives a real its handler makes the test and the jump too,
// and leaves the rest to the instructions after it otherwise.
QV_HANDLER(VM_PushOwnBuiltinTest);
bool VM_IsConstantTest(const uint8_t* push, const uint8_t* set, const uint8_t* branch);

const VM_HandlerTable& VM_GetHandlerTable();

// Preparation's choice of how the prepared loop runs each instruction (offsets: each one's byte
// offset): a fused sequence that runs a whole common sequence at once when its operands are
// reals, a frequent instruction run in place, or the instruction's own handler. A fused sequence
// or hot instruction whose operands are not reals runs just its first instruction's own handler,
// so the rest go one by one as they would unfused. Fills the buffer's op and side tables.
void VM_ChooseLoopOps(VMBuffer* buffer, const int32_t* offsets, int32_t count);

// The break instruction's sub-operations; the break slot passes 1 as reexecute.
uint8_t* VM_Break(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* context, int reexecute);

// The interpreter's own failures: raised as a runtime error; while errors are captured the
// running code ends instead (it stops at the next fetch).
void VM_FatalError(VMExecContext* context, const char* format, ...) QV_PRINTF(2, 3);
// Ends the running code at the next fetch.
void VM_EndCode(VMExecContext* context);
// Code that preparation refused, called: a fatal error naming it (without a run, context is null).
void VM_RaiseRefusedCode(VMExecContext* context, const char* codeName);
// A script-mode form run without the object runtime installed: a fatal error naming it.
uint8_t* VM_NeedsObjectRuntime(uint32_t word, uint8_t* sp, VMExecContext* context);
// The object runtime's ReferenceError and TypeError objects; without the object runtime their
// texts are raised as runtime errors.
void VM_ThrowReferenceError(const char* text);
void VM_ThrowTypeError(const char* text);

// Sets pc and the next handler index to a byte offset of the running code.
void VM_JumpTo(VMExecContext* context, int32_t offset);

// Local variables: an id names a slot of the locals object when it is below its slot count, or
// when it is 100000 plus a number below it (the ids the game data gives locals).
inline bool VM_LocalIdValid(const KXObjectBase* locals, int32_t id)
{
    if (locals == nullptr) return false;
    const int32_t slots = locals->m_nvars;
    return (id >= 0 && id < slots) || (id >= VARID_NAMED_BASE && id - VARID_NAMED_BASE < slots);
}
// The cell of a valid local id, or null when none was made yet. A locals object with its slot
// array is indexed directly; a borrowed or given one without it keeps its locals in the map.
inline RValue* VM_FindLocalCell(KXObjectBase* locals, int32_t id)
{
    if (locals->m_slotArray != nullptr) return &locals->m_slotArray[id >= VARID_NAMED_BASE ? id - VARID_NAMED_BASE : id];
    return locals->FindOwnVar(id);
}
// As VM_FindLocalCell, making the map's cell when absent.
inline RValue* VM_LocalCellRef(KXObjectBase* locals, int32_t id)
{
    if (locals->m_slotArray != nullptr) return &locals->m_slotArray[id >= VARID_NAMED_BASE ? id - VARID_NAMED_BASE : id];
    return locals->GetVarRef(id);
}
// The name of a local of the running code, for error texts.
const char* VM_LocalName(const VMExecContext* context, int32_t id);
// Stores a value into a local of the running code, or into an element of the array it holds
// (index VM_ARRAY_INDEX_NONE: the local itself). Takes over what the value owns. A failure (an
// id that names no slot, an index out of range) is raised as pop's execution error.
void VM_StoreLocal(VMExecContext* context, int32_t id, RValue* value, int32_t index);

// The bytes of the result slot that an operator instruction leaves, for the depth walk of
// preparation.
// Arithmetic and bitwise instructions, neg and not, and conv.
int32_t VM_ArithmeticResultWidth(uint32_t word);
int32_t VM_BitwiseResultWidth(uint32_t word);
int32_t VM_ConvResultWidth(uint32_t word);
// An arithmetic instruction whose typed operand pair has no operation: it raises its execution
// error whenever it runs, so nothing after it on its path runs from it.
bool VM_ArithmeticAlwaysRaises(uint32_t word);
// Whether the typed form leaves a string slot (a concatenation or a repetition).
bool VM_ArithmeticResultIsString(uint32_t word);

// With-blocks: frees the with arrays of the run's frames that lie below sp (deeper; null: all of
// them), for an exception that unwinds past them or a run that ends. The count of live ones.
void VM_WithUnwind(VMExecContext* context, const uint8_t* sp);
int32_t VM_WithArrayCount();
// The size in bytes of the with-block frame whose top word lies at at, read from its own words
// within the stack that ends at base; -1 when they form no frame there.
int32_t VM_WithFrameSize(const uint8_t* at, const uint8_t* base);
// The same for the frame whose last byte lies just below end, within the stack from limit up;
// -1 when the words there form no frame.
int32_t VM_WithFrameSizeBelow(const uint8_t* end, const uint8_t* limit);

// The statics object of a code object, made on first use; null without code.
KXObjectBase* VM_CodeStatics(CCode* code);

// The comparison epsilon of the typed comparisons (math_set_epsilon sets it).
extern double g_CompareEpsilon;
// The window's messages are pumped at every 4096th branch instruction executed: this many
// branches are left before the next pump (counting down, so that the loop's test and step of it
// are one comparison and one subtraction in memory).
constexpr int32_t kBranchesBetweenPumps = 4096;
extern int32_t g_BranchesBeforePump;
inline void VM_CountBranch()
{
    if (--g_BranchesBeforePump == 0) [[unlikely]] {
        g_BranchesBeforePump = kBranchesBetweenPumps;
        if (g_VMGameServices.processMessages != nullptr) g_VMGameServices.processMessages();
    }
}
