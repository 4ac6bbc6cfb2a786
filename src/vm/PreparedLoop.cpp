// The prepared loop, threaded: each instruction's label comes from a table built once per code
// buffer from the ops preparation chose, and each hot label jumps straight to the next one. The
// hot paths take reals only, tested once by kind, and give bit for bit what the plain handlers
// give: the same double operations, a real result with clear flags, the same cells written.
// Anything else goes to the generic label, which writes pc and the index back into the context,
// runs the instruction's own handler and reads the context again, so an error keeps its
// instruction's text and position and a call, return or exception landing switches the frame.
#include "vm/PreparedLoop.h"

#include <cstddef>
#include <cstring>

#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/Array.h"
#include "value/BuiltinVariable.h"
#include "value/CellSlab.h"
#include "value/Instance.h"
#include "value/InstanceFloatStore.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/VariableAccess.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/Comparison.h"
#include "vm/ExceptionState.h"
#include "vm/FrameSwitch.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/VMStack.h"
#include "vm/VariableOperand.h"

namespace {

// The running code's local slots as the loop keeps them: none when it has no locals object or
// one that keeps its locals in its map (the plain handlers decide then).
struct LocalSlots {
    RValue* cells;
    int32_t count;
};
inline LocalSlots SlotsOf(KXObjectBase* locals)
{
    if (locals == nullptr || locals->m_slotArray == nullptr) return {nullptr, 0};
    return {locals->m_slotArray, locals->m_nvars};
}

// The cell of a local slot when it holds a real; null otherwise (the plain path decides then).
inline RValue* RealLocal(LocalSlots locals, int32_t slot)
{
    if (slot >= locals.count) return nullptr;
    RValue* cell = &locals.cells[slot];
    return (cell->kind & KIND_MASK) == VALUE_REAL ? cell : nullptr;
}

// Whether the cells all hold reals, tested at once.
template <typename... Cells>
inline bool AllReal(const Cells&... cells)
{
    static_assert(VALUE_REAL == 0);
    return ((cells.kind | ...) & KIND_MASK) == 0;
}

// The plain read of a variable by target and its write leave these cleared: the two flags and
// the padding after them, in one store of a constant.
inline void ClearAccessState()
{
    static_assert(offsetof(ArrayIndexErrorRecord, instanceNotFound) == 1 && offsetof(ArrayIndexErrorRecord, index) >= 4);
    const uint32_t clear = 0;
    std::memcpy(static_cast<void*>(&ArrayIndexError), &clear, 4);
}

// A declared argument of the running code when it holds a real.
inline const RValue* RealArgument(const VMExecContext* context, int32_t slot)
{
    if (slot >= context->argCount) return nullptr;
    const RValue* cell = &context->pArgs[slot];
    return (cell->kind & KIND_MASK) == VALUE_REAL ? cell : nullptr;
}

// What a fused sequence reads first: a local or an argument; reading an argument clears the
// access state as its plain read does.
inline const RValue* RealRead(const VMFusedOp& f, LocalSlots locals, const VMExecContext* context)
{
    // A local's read in line: a script's guard and its arithmetic on an argument have steps of
    // their own, and loops read their locals.
    if (f.argument) [[unlikely]]
        return RealArgument(context, f.local);
    return RealLocal(locals, f.local);
}
inline void AfterRead(const VMFusedOp& f)
{
    if (f.argument) ClearAccessState();
}

inline void SetReal(RValue* cell, double d)
{
    cell->val = d;
    cell->flags = 0;
    cell->kind = VALUE_REAL;
}

inline uint8_t* PushReal(uint8_t* sp, double d)
{
    int64_t bits;
    std::memcpy(&bits, &d, 8);
    sp -= 16;
    Stack_SetValueParts(sp, bits, 0, VALUE_REAL);
    return sp;
}

inline double Arith(uint32_t slot, double a, double b)
{
    // The step of a loop's counter, most often: its own path, without a jump away and back.
    if (slot == SLOT_ADD) [[likely]]
        return a + b;
    switch (slot) {
    case SLOT_ADD: return a + b;
    case SLOT_SUB: return a - b;
    case SLOT_MUL: return a * b;
    default: return a / b;
    }
}

// The cell at a byte offset among the locals' cells, as a chain names them.
inline const RValue& CellAt(const RValue* cells, int32_t offset)
{
    return *reinterpret_cast<const RValue*>(reinterpret_cast<const uint8_t*>(cells) + offset);
}
inline RValue& CellAt(RValue* cells, int32_t offset)
{
    return *reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(cells) + offset);
}

// Whether the locals a chain reads and stores into all hold reals, tested at once.
[[gnu::always_inline]] inline bool ChainLocalsReal(const VMArithChain& c, LocalSlots locals)
{
    if (c.checkedMax >= locals.count) return false;
    const RValue* cells = locals.cells;
    const uint32_t kinds = CellAt(cells, c.checked[0]).kind | CellAt(cells, c.checked[1]).kind |
                           CellAt(cells, c.checked[2]).kind | CellAt(cells, c.checked[3]).kind;
    static_assert(VALUE_REAL == 0 && kMaxChainLocals == 4);
    return (kinds & KIND_MASK) == 0;
}

// A chain's value: its steps run one after the other, each jumping straight to the next one's
// label, the chain's value and the term being made kept in registers (a function of its own, so
// that they stay there), in the order and grouping the stack code gives.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
[[gnu::noinline]] double RunChain(const VMChainStep* step, const RValue* cells)
{
    static void* const kSteps[kChainStepCount] = {
        &&load, &&loadConstant, &&add, &&sub, &&mul, &&div, &&addConstant, &&subConstant, &&mulConstant,
        &&divConstant, &&term, &&termConstant, &&termAdd, &&termSub, &&termMul, &&termDiv, &&termAddConstant,
        &&termSubConstant, &&termMulConstant, &&termDivConstant, &&addTerm, &&subTerm, &&mulTerm, &&divTerm,
        &&addLocalAdd, &&addLocalSub, &&addLocalMul, &&addLocalDiv, &&subLocalAdd, &&subLocalSub, &&subLocalMul,
        &&subLocalDiv, &&mulLocalAdd, &&mulLocalSub, &&mulLocalMul, &&mulLocalDiv, &&divLocalAdd, &&divLocalSub,
        &&divLocalMul, &&divLocalDiv, &&end,
    };
    static_assert(kChainEnd + 1 == kChainStepCount && kChainDivLocalDivConstant + 1 == kChainEnd);
    // Neither is read before it is set: preparation starts every chain with a load and every
    // term with a term step.
    double value;
    double part;
    goto* kSteps[step->kind];
#define QV_STEP(label, expression) \
    label:                         \
    expression;                    \
    ++step;                        \
    goto* kSteps[step->kind];
#define QV_LOCAL (CellAt(cells, step->offset).val)
    // The four operations of one kind of step, in the order of their kinds.
#define QV_OPS(add, sub, mul, div, into, operand)   \
    QV_STEP(add, into = into + (operand))           \
    QV_STEP(sub, into = into - (operand))           \
    QV_STEP(mul, into = into * (operand))           \
    QV_STEP(div, into = into / (operand))
    QV_STEP(load, value = QV_LOCAL)
    QV_STEP(loadConstant, value = step->constant)
    QV_OPS(add, sub, mul, div, value, QV_LOCAL)
    QV_OPS(addConstant, subConstant, mulConstant, divConstant, value, step->constant)
    QV_STEP(term, part = QV_LOCAL)
    QV_STEP(termConstant, part = step->constant)
    QV_OPS(termAdd, termSub, termMul, termDiv, part, QV_LOCAL)
    QV_OPS(termAddConstant, termSubConstant, termMulConstant, termDivConstant, part, step->constant)
    QV_OPS(addTerm, subTerm, mulTerm, divTerm, value, part)
    // The term of a local and a constant made and joined at once: the same two operations in
    // the same order as the three steps it stands for.
#define QV_LOCAL_TERMS(add, sub, mul, div, outer)                            \
    QV_STEP(add, value = value outer (QV_LOCAL + step->constant))            \
    QV_STEP(sub, value = value outer (QV_LOCAL - step->constant))            \
    QV_STEP(mul, value = value outer (QV_LOCAL * step->constant))            \
    QV_STEP(div, value = value outer (QV_LOCAL / step->constant))
    QV_LOCAL_TERMS(addLocalAdd, addLocalSub, addLocalMul, addLocalDiv, +)
    QV_LOCAL_TERMS(subLocalAdd, subLocalSub, subLocalMul, subLocalDiv, -)
    QV_LOCAL_TERMS(mulLocalAdd, mulLocalSub, mulLocalMul, mulLocalDiv, *)
    QV_LOCAL_TERMS(divLocalAdd, divLocalSub, divLocalMul, divLocalDiv, /)
#undef QV_LOCAL_TERMS
#undef QV_OPS
#undef QV_LOCAL
#undef QV_STEP
end:
    return value;
}
#pragma GCC diagnostic pop

// The cell of the local a push.l.v or pop names, when it holds a real; null when its id names
// none of the slots (as the plain handlers check it) or the cell holds anything else.
inline RValue* RealLocalOf(LocalSlots locals, const uint8_t* operand)
{
    int32_t id = static_cast<int32_t>(VM_ReadWord(operand) & VARREF_ID_MASK);
    if (id >= VARID_NAMED_BASE) id -= VARID_NAMED_BASE;
    return RealLocal(locals, id);
}

// Whether the window's messages are pumped within n more branches: the plain handlers count
// those, so the loop leaves such a round to them (n is at most a few).
inline bool BranchesPump(int32_t n) { return g_BranchesBeforePump <= n; }
// n branches counted that BranchesPump(n) found pump nothing.
inline void CountBranches(int32_t n) { g_BranchesBeforePump -= n; }

// The element index a real makes, truncated as its conversion to an index truncates it, when it
// lies in [0, bound); -1 otherwise (the plain path decides then).
inline int32_t IndexBelow(double d, int32_t bound)
{
    // One truncation to 64 bits covers every case: NaN and values beyond its range come back as
    // its minimum, and whatever lies outside the 32-bit range is not below the bound either.
    const int64_t i = Numeric_TruncToInt64(d);
    return static_cast<uint64_t>(i) < static_cast<uint64_t>(bound) ? static_cast<int32_t>(i) : -1;
}

// The element index a real makes, truncated as its conversion to an index truncates it, taken
// as unsigned: below a length or a room exactly when it lies in [0, that) (NaN and values beyond
// the 64-bit range truncate to its minimum, far above either).
inline uint64_t ElementIndexOf(double d) { return static_cast<uint64_t>(Numeric_TruncToInt64(d)); }
// An array's length and room are never negative.
inline bool IndexWithin(uint64_t i, int32_t bound) { return i < static_cast<uint32_t>(bound); }

// The element of the array in local f.second at the index f's first read gives, when it is a
// real in range; claims the array for the current owner and clears the access state as the plain
// read does. Null, with nothing changed: the plain read decides.
inline const RValue* RealElement(const VMFusedOp& f, LocalSlots locals, const VMExecContext* context)
{
    const RValue* at = RealRead(f, locals, context);
    if (at == nullptr || f.second >= locals.count) return nullptr;
    const RValue* cell = &locals.cells[f.second];
    if ((cell->kind & KIND_MASK) != VALUE_ARRAY || cell->pArray == nullptr) return nullptr;
    RefDynamicArrayOfRValue* array = cell->pArray;
    const int32_t i = IndexBelow(at->val, array->m_length);
    if (i < 0 || (array->m_Array[i].kind & KIND_MASK) != VALUE_REAL) return nullptr;
    Array_ClaimOwner(array);
    ClearAccessState();
    return &array->m_Array[i];
}

// The element store of a local array in place at the index the real index gives: a real value
// into a real element in range, or into the room already allocated past the end (zero bytes,
// read as real 0, as the plain store's growth would leave them), of an array the current owner
// may write without a copy. Claims the array and clears the index error as the plain store does.
// False: the plain store decides.
inline bool StoreRealElement(LocalSlots locals, int32_t slot, double index, const uint8_t* value)
{
    if (slot >= locals.count || !Stack_IsReal(value)) return false;
    RValue* cell = &locals.cells[slot];
    if ((cell->kind & KIND_MASK) != VALUE_ARRAY || cell->pArray == nullptr) return false;
    RefDynamicArrayOfRValue* a = cell->pArray;
    if ((a->m_Owner != g_CurrentArrayOwner && a->m_refCount != 1) || (a->m_arrayFlags & ARRAY_IMMUTABLE) != 0) return false;
    const int32_t at = IndexBelow(index, a->m_allocated);
    if (at < 0 || (at < a->m_length && (a->m_Array[at].kind & KIND_MASK) != VALUE_REAL)) return false;
    Array_ClaimOwner(a);
    ArrayIndexError.occurred = 0;
    if (at >= a->m_length) a->m_length = at + 1;
    std::memcpy(static_cast<void*>(&a->m_Array[at]), value, sizeof(RValue));
    return true;
}

// The update at index through the same local that follows a float store, when the loop runs it
// with the store: its variable, the float it stores (the field as it stands changed by its
// constant, the access state cleared as its read leaves it), whether updates follow it and where
// the loop goes on after it. False, with nothing changed, for a variable whose field is not read
// in place or that has no float store: it takes its own step.
template <typename Index>
[[gnu::always_inline]] inline bool NextFloatUpdate(const VMFusedOp* fused, CInstance* instance, const BuiltinVariable*& variable, float& value,
                                                   bool& updatesOn, Index& index)
{
    const VMFusedOp& u = fused[index];
    const float* const field = FloatFieldOf(instance, *u.builtin);
    if (field == nullptr || u.builtin->floatStore == nullptr) return false;
    ClearAccessState();
    value = static_cast<float>(Arith(u.op, static_cast<double>(*field), u.constant));
    variable = u.builtin;
    updatesOn = u.updatesOn;
    index = u.nextIndex;
    return true;
}

// A float variable's store on the instance, then the updates through the same local that follow
// it (each a float field changed by its constant and stored), from index on while updatesOn: the
// stores run no code, so the local still names the instance and it is still active. Gives the
// index the loop goes on at: past the last one run, or at an update whose variable takes its own
// step. Out of the loop, so that the loop saves its registers once for all of them.
[[gnu::noinline]] int32_t StoreFloatsOn(CInstance* instance, const BuiltinVariable* variable, float value, const VMFusedOp* fused,
                                        int32_t index, bool updatesOn)
{
    StoreFloat(variable->floatStore, instance, value);
    while (updatesOn && NextFloatUpdate(fused, instance, variable, value, updatesOn, index)) variable->floatStore(instance, value);
    return index;
}

// The buffer's label table, built on its first run: the label of each instruction's op, and the
// end of the code after the last one.
void** LabelsOf(VMBuffer* buffer, void* const* byOp, void* endLabel)
{
    if (buffer->m_pLabels != nullptr) return buffer->m_pLabels;
    const int32_t count = buffer->m_instructionCount;
    auto** labels = static_cast<void**>(QV_ALLOC(sizeof(void*) * (static_cast<size_t>(count) + 1), false));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t op = buffer->m_pLoopOps != nullptr ? buffer->m_pLoopOps[i] : 0u;
        labels[i] = byOp[op < kLoopOpCount ? op : 0u];
    }
    labels[count] = endLabel;
    buffer->m_pLabels = labels;
    return labels;
}

}  // namespace

bool VM_RunPreparedInstructions(VMExecContext* context, uint8_t** stack)
{
    static void* const kByOp[kLoopOpCount] = {
        &&generic, &&pushLocal, &&pushArgument, &&pushImmediate, &&pushInt, &&pushDouble, &&popLocal,
        &&add, &&sub, &&mul, &&div, &&compare, &&branch, &&branchTrue, &&branchFalse,
        &&compareBranch, &&compareBranch2, &&readArith, &&readArithStore, &&readArithStoreThenTest, &&readConvInt, &&readConvBool,
        &&readConvDouble, &&twoLocals, &&twoLocalsStore, &&localWithReadArith, &&readIndexedLocal,
        &&storeIndexedLocal, &&localWithElement, &&localWithElementStore, &&selfArithStore, &&topArith, &&topArithStore,
        &&localToElement, &&callScript, &&returnValue, &&chain, &&chainStore, &&chainStoreThenTest, &&stepAndTest,
        &&topLocalArith, &&topLocalArithStore, &&localBuiltinRead, &&localBuiltinWrite, &&ownBuiltinRead,
        &&chainStoreThenStep, &&countUp, &&chainStoreThenCountUp, &&localBuiltinUpdate, &&ownBuiltinTest, &&argumentArith,
        &&checkedStep, &&addReturn, &&argumentReturn, &&argumentTest, &&argumentArithCall, &&addBuiltinWrite,
        &&localArithStore, &&arithReturn,
    };

    uint8_t* sp = *stack;
    if (context->pc >= context->pBuffer->m_size) return true;
    context->nextIndex = context->pBuffer->m_pIndexMap[context->pc / 4];

    // What the loop keeps in registers; read again from the context after every handler call.
    // pc and index are pointer-wide, so that they index without a widening at every dispatch; the
    // code's size is read where a handler may have moved pc anywhere, and its index map where a
    // plain branch needs it (the common ones are fused), rather than held in registers the hot
    // labels want.
    const uint8_t* code;
    const int32_t* nextPc;
    const VMFusedOp* fused;
    void** labels;
    LocalSlots locals;
    intptr_t pc;
    intptr_t index;
    // The handler the loop calls next, with its instruction's word and operand.
    VMOpHandler handler;
    uint32_t word;
    const uint8_t* operand;
    // The variable whose float store the loop runs next, on its instance with its float (one call
    // for all the labels that store the rest, as for the handlers).
    const BuiltinVariable* store;
    CInstance* storeOn;
    float stored;
    // Whether updates through the same local follow the store (run in its call, on storeOn).
    bool updatesOn;
    // The result of arithmetic that a return takes at once.
    double returned;

#define QV_RELOAD()                                                     \
    do {                                                                \
        VMBuffer* const buffer_ = context->pBuffer;                     \
        code = buffer_->m_pBuffer;                                      \
        nextPc = buffer_->m_pNextPc;                                    \
        locals = SlotsOf(context->pLocals);                             \
        fused = buffer_->m_pFused;                                      \
        labels = LabelsOf(buffer_, kByOp, &&codeEnd);                   \
        pc = context->pc;                                               \
        index = context->nextIndex;                                     \
    } while (0)
    // Back in the buffer whose state the loop holds, after a call or a return switched the frame:
    // only the locals, pc and index are read again.
#define QV_RESUME_IN_BUFFER()                  \
    do {                                       \
        locals = SlotsOf(context->pLocals);    \
        pc = context->pc;                      \
        index = context->nextIndex;            \
        goto* labels[index];                   \
    } while (0)
    // On to the instruction that follows, or to an index and offset.
#define QV_NEXT()                  \
    do {                           \
        pc = nextPc[index];        \
        ++index;                   \
        goto* labels[index];       \
    } while (0)
#define QV_GOTO(toIndex, toPc)     \
    do {                           \
        index = (toIndex);         \
        pc = (toPc);               \
        goto* labels[index];       \
    } while (0)
    // Preparation checked that a branch leads to an instruction or to the end of the code, whose
    // index is the one past the last instruction.
#define QV_JUMP(target)                                      \
    do {                                                     \
        const int32_t to_ = static_cast<int32_t>(target);   \
        QV_GOTO(context->pBuffer->m_pIndexMap[to_ / 4], to_); \
    } while (0)
    // The fused sequence's end.
#define QV_AFTER(f) QV_GOTO((f).nextIndex, (f).nextPc)

    QV_RELOAD();
    goto* labels[index];

generic: {
    const uint8_t* at = code + pc;
    context->pc = nextPc[index];
    context->nextIndex = index + 1;
    context->currentPc = pc;
    handler = context->pBuffer->m_pHandlers[index];
    word = VM_ReadWord(at);
    operand = at + 4;
}
    // The one call of a handler, which the fused pairs that end in one share (a call of its own
    // in each would cost every other label registers).
callHandler:
    sp = handler(word, sp, operand, context);
    // After a handler: an exception it left pending lands, and the loop takes up whatever state
    // the handler left.
    if (g_VMException.pending) [[unlikely]] {
        // A copy, so that the stack pointer itself never needs an address and stays in a register.
        uint8_t* landed = sp;
        const bool here = VM_LandPending(context, &landed);
        sp = landed;
        if (!here) {
            *stack = sp;
            return false;
        }
        if (context->pc < context->pBuffer->m_size) context->nextIndex = context->pBuffer->m_pIndexMap[context->pc / 4];
    }
    QV_RELOAD();
    if (pc >= context->pBuffer->m_size) goto codeEnd;
    goto* labels[index];

pushLocal: {
    const RValue* cell = RealLocalOf(locals, code + pc + 4);
    if (cell == nullptr) goto generic;
    sp -= 16;
    std::memcpy(sp, cell, 16);
    QV_NEXT();
}

pushArgument: {
    const RValue* cell = RealArgument(context, static_cast<int32_t>(VM_ReadWord(code + pc + 4) & 0xFF));
    if (cell == nullptr) goto generic;
    ClearAccessState();
    sp -= 16;
    std::memcpy(sp, cell, 16);
    QV_NEXT();
}

pushImmediate:
    sp -= 4;
    Stack_SetInt32(sp, VM_Immediate(VM_ReadWord(code + pc)));
    QV_NEXT();

pushInt:
    sp -= 4;
    std::memcpy(sp, code + pc + 4, 4);
    QV_NEXT();

pushDouble:
    sp -= 8;
    std::memcpy(sp, code + pc + 4, 8);
    QV_NEXT();

popLocal: {
    RValue* cell = RealLocalOf(locals, code + pc + 4);
    if (cell == nullptr || !Stack_IsReal(sp)) goto generic;
    std::memcpy(static_cast<void*>(cell), sp, 16);
    sp += 16;
    QV_NEXT();
}

#define QV_ARITH(label, expression)                                     \
    label : {                                                           \
        if (!Stack_IsReal(sp) || !Stack_IsReal(sp + 16)) goto generic;  \
        const double b = Stack_Double(sp);                              \
        const double a = Stack_Double(sp + 16);                         \
        sp = PushReal(sp + 32, expression);                             \
        QV_NEXT();                                                      \
    }
    QV_ARITH(add, a + b)
    QV_ARITH(sub, a - b)
    QV_ARITH(mul, a * b)
    QV_ARITH(div, a / b)
#undef QV_ARITH

compare: {
    if (!Stack_IsReal(sp) || !Stack_IsReal(sp + 16)) goto generic;
    const double b = Stack_Double(sp);
    const double a = Stack_Double(sp + 16);
    sp += 28;
    Stack_SetInt32(sp, VM_CompareDecide(VM_Mode(VM_ReadWord(code + pc)), VM_RealDifference(a, b), g_CompareEpsilon) ? 1 : 0);
    QV_NEXT();
}

branch:
    if (BranchesPump(1)) goto generic;
    CountBranches(1);
    QV_JUMP(VM_BranchTarget(VM_ReadWord(code + pc), pc));

branchTrue:
branchFalse: {
    if (BranchesPump(1)) goto generic;
    CountBranches(1);
    const uint32_t word = VM_ReadWord(code + pc);
    const bool taken = (Stack_Int32(sp) != 0) == (VM_Slot(word) == SLOT_BRANCHTRUE);
    sp += 4;
    if (taken) QV_JUMP(VM_BranchTarget(word, pc));
    QV_NEXT();
}

// The branch of a fused test of value against the op's constant: the constant is finite
// (preparation leaves an infinite one to the plain path), so the difference is the plain one.
#define QV_DECIDE_AND_GO(f, value)                                                                       \
    do {                                                                                                 \
        if (VM_CompareDecide((f).compare, (value) - (f).constant, g_CompareEpsilon) == (f).branchIfTrue) \
            QV_GOTO((f).targetIndex, (f).targetPc);                                                      \
        QV_AFTER(f);                                                                                     \
    } while (0)
// The test of a local, of an argument (a script's guard, which asks not which it reads), or with
// two branches counted the branch to a test of either and the test.
#define QV_COMPARE_BRANCH(label, branches, read, after)              \
    label : {                                                        \
        const VMFusedOp& f = fused[index];                           \
        const RValue* cell = read;                                   \
        if (cell == nullptr || BranchesPump(branches)) goto generic; \
        after;                                                       \
        CountBranches(branches);                                     \
        QV_DECIDE_AND_GO(f, cell->val);                              \
    }
    QV_COMPARE_BRANCH(compareBranch, 1, RealLocal(locals, f.local), (void)0)
    QV_COMPARE_BRANCH(argumentTest, 1, RealArgument(context, f.local), ClearAccessState())
    QV_COMPARE_BRANCH(compareBranch2, 2, RealRead(f, locals, context), AfterRead(f))
#undef QV_COMPARE_BRANCH

// Of a local and of an argument apart: a script's body reads its arguments, and neither asks
// which it reads.
readArith: {
    const VMFusedOp& f = fused[index];
    const RValue* cell = RealLocal(locals, f.local);
    if (cell == nullptr) goto generic;
    sp = PushReal(sp, Arith(f.op, cell->val, f.constant));
    QV_AFTER(f);
}

// The same with the call that takes the value next: on to the call without a dispatch.
#define QV_ARGUMENT_ARITH(label, onward)                           \
    label : {                                                      \
        const VMFusedOp& f = fused[index];                         \
        const RValue* cell = RealArgument(context, f.local);       \
        if (cell == nullptr) goto generic;                         \
        ClearAccessState();                                        \
        sp = PushReal(sp, Arith(f.op, cell->val, f.constant));     \
        index = f.nextIndex;                                       \
        pc = f.nextPc;                                             \
        onward;                                                    \
    }
    QV_ARGUMENT_ARITH(argumentArith, goto* labels[index])
    QV_ARGUMENT_ARITH(argumentArithCall, goto callScript)
#undef QV_ARGUMENT_ARITH

// At the branch back to a fused test, just after a store of value into local slot: the test of
// that local decides with the value in hand; the test of any other goes its own way.
#define QV_TEST_STORED(slot, value)                                                                       \
    do {                                                                                                 \
        const VMFusedOp& t_ = fused[index];                                                              \
        if (t_.argument || t_.local != (slot) || BranchesPump(2)) goto compareBranch2;                  \
        CountBranches(2);                                                                               \
        if (VM_CompareDecide(t_.compare, VM_RealDifference((value), t_.constant), g_CompareEpsilon) ==   \
            t_.branchIfTrue)                                                                             \
            QV_GOTO(t_.targetIndex, t_.targetPc);                                                        \
        QV_AFTER(t_);                                                                                    \
    } while (0)

// A fused sequence's result stored, then on past the sequence.
#define QV_STORE_THEN(target, value, onward) \
    do {                                     \
        SetReal((target), (value));          \
        index = f.nextIndex;                 \
        pc = f.nextPc;                       \
        onward;                              \
    } while (0)

// The result stored; or, where preparation saw the branch back to the loop's test follow, on to
// that test without a dispatch. A local's read has a label of its own, as the arithmetic's.
#define QV_READ_ARITH_STORE(label, read, afterRead, onward)             \
    label : {                                                           \
        const VMFusedOp& f = fused[index];                              \
        const RValue* cell = read;                                      \
        RValue* target = RealLocal(locals, f.store);                    \
        if (cell == nullptr || target == nullptr) goto generic;         \
        afterRead;                                                      \
        const double value = Arith(f.op, cell->val, f.constant);        \
        QV_STORE_THEN(target, value, onward);                           \
    }
    QV_READ_ARITH_STORE(readArithStore, RealRead(f, locals, context), AfterRead(f), goto* labels[index])
    QV_READ_ARITH_STORE(localArithStore, RealLocal(locals, f.local), (void)0, goto* labels[index])
    QV_READ_ARITH_STORE(readArithStoreThenTest, RealRead(f, locals, context), AfterRead(f), QV_TEST_STORED(f.store, value))
#undef QV_READ_ARITH_STORE

// The number pushed as an int32, a bool or a double.
#define QV_READ_CONV(label, bytes, put)                                 \
    label : {                                                           \
        const VMFusedOp& f = fused[index];                              \
        const RValue* cell = RealRead(f, locals, context);              \
        if (cell == nullptr) goto generic;                              \
        AfterRead(f);                                                   \
        sp -= (bytes);                                                  \
        put;                                                            \
        QV_AFTER(f);                                                    \
    }
    QV_READ_CONV(readConvInt, 4, Stack_SetInt32(sp, Numeric_TruncToInt32(cell->val)))
    QV_READ_CONV(readConvBool, 4, Stack_SetInt32(sp, cell->val > 0.5 ? 1 : 0))
    QV_READ_CONV(readConvDouble, 8, Stack_SetDouble(sp, cell->val))
#undef QV_READ_CONV

twoLocals: {
    const VMFusedOp& f = fused[index];
    const RValue* a = RealLocal(locals, f.local);
    const RValue* b = RealLocal(locals, f.second);
    if (a == nullptr || b == nullptr) goto generic;
    sp = PushReal(sp, Arith(f.op, a->val, b->val));
    QV_AFTER(f);
}

twoLocalsStore: {
    const VMFusedOp& f = fused[index];
    const RValue* a = RealLocal(locals, f.local);
    const RValue* b = RealLocal(locals, f.second);
    RValue* target = RealLocal(locals, f.store);
    if (a == nullptr || b == nullptr || target == nullptr) goto generic;
    SetReal(target, Arith(f.op, a->val, b->val));
    QV_AFTER(f);
}

localWithReadArith: {
    const VMFusedOp& f = fused[index];
    const RValue* a = RealLocal(locals, f.local);
    const RValue* b = RealLocal(locals, f.second);
    if (a == nullptr || b == nullptr) goto generic;
    sp = PushReal(sp, Arith(f.op, a->val, Arith(f.op2, b->val, f.constant)));
    QV_AFTER(f);
}

// Only a real element in range is read here: the plain read claims the array for the current
// owner and copies the element, as this does.
readIndexedLocal: {
    const VMFusedOp& f = fused[index];
    const RValue* element = RealElement(f, locals, context);
    if (element == nullptr) goto generic;
    sp -= 16;
    std::memcpy(sp, element, 16);
    QV_AFTER(f);
}

// The local beneath, the element on top: A op element.
localWithElement: {
    const VMFusedOp& f = fused[index];
    const RValue* a = RealLocal(locals, f.third);
    const RValue* element = a != nullptr ? RealElement(f, locals, context) : nullptr;
    if (element == nullptr) goto generic;
    sp = PushReal(sp, Arith(f.op, a->val, element->val));
    QV_AFTER(f);
}

// With every local among the slots (an index read from a local), one test of the three reals'
// kinds; the same checks as below otherwise, which read an argument's index.
localWithElementStore: {
    const VMFusedOp& f = fused[index];
    if (f.highestSlot < locals.count) [[likely]] {
        RValue* const cells = locals.cells;
        RValue& target = CellAt(cells, f.storeCell);
        const RValue& a = CellAt(cells, f.thirdCell);
        const RValue& at = CellAt(cells, f.localCell);
        const RValue& held = CellAt(cells, f.secondCell);
        if (!AllReal(a, target, at) || (held.kind & KIND_MASK) != VALUE_ARRAY || held.pArray == nullptr) goto generic;
        RefDynamicArrayOfRValue* array = held.pArray;
        const uint64_t i = ElementIndexOf(at.val);
        if (!IndexWithin(i, array->m_length) || (array->m_Array[i].kind & KIND_MASK) != VALUE_REAL) goto generic;
        Array_ClaimOwner(array);
        ClearAccessState();
        SetReal(&target, Arith(f.op, a.val, array->m_Array[i].val));
        QV_AFTER(f);
    }
    const RValue* a = RealLocal(locals, f.third);
    RValue* target = RealLocal(locals, f.store);
    const RValue* element = a != nullptr && target != nullptr ? RealElement(f, locals, context) : nullptr;
    if (element == nullptr) goto generic;
    SetReal(target, Arith(f.op, a->val, element->val));
    QV_AFTER(f);
}

storeIndexedLocal: {
    const VMFusedOp& f = fused[index];
    const RValue* at = RealRead(f, locals, context);
    if (at == nullptr || !StoreRealElement(locals, f.store, at->val, sp)) goto generic;
    AfterRead(f);
    sp += 16;
    QV_AFTER(f);
}

// A local's value stored as its push and the store would: the same bytes the push copies. With
// every local among the slots (an index read from a local) and an array the current owner made or
// claimed, the store's checks in line; otherwise those of StoreRealElement, which read an
// argument's index and take another owner's array that the value alone holds.
localToElement: {
    const VMFusedOp& f = fused[index];
    if (f.highestSlot < locals.count) [[likely]] {
        RValue* const cells = locals.cells;
        const RValue& value = CellAt(cells, f.thirdCell);
        const RValue& at = CellAt(cells, f.localCell);
        const RValue& held = CellAt(cells, f.storeCell);
        if (!AllReal(value, at) || (held.kind & KIND_MASK) != VALUE_ARRAY || held.pArray == nullptr) goto generic;
        RefDynamicArrayOfRValue* a = held.pArray;
        if (a->m_Owner != g_CurrentArrayOwner || (a->m_arrayFlags & ARRAY_IMMUTABLE) != 0) [[unlikely]]
            goto localToElementChecked;
        const uint64_t i = ElementIndexOf(at.val);
        if (IndexWithin(i, a->m_length)) {
            if ((a->m_Array[i].kind & KIND_MASK) != VALUE_REAL) goto generic;
        } else {
            // The room past the length holds zero bytes, a real 0 with nothing to release.
            if (!IndexWithin(i, a->m_allocated)) goto generic;
            a->m_length = static_cast<int32_t>(i) + 1;
        }
        ArrayIndexError.occurred = 0;
        std::memcpy(static_cast<void*>(&a->m_Array[i]), &value, sizeof(RValue));
        QV_AFTER(f);
    }
localToElementChecked:
    const RValue* value = RealLocal(locals, f.third);
    const RValue* at = value != nullptr ? RealRead(f, locals, context) : nullptr;
    if (at == nullptr || !StoreRealElement(locals, f.store, at->val, reinterpret_cast<const uint8_t*>(value)))
        goto generic;
    AfterRead(f);
    QV_AFTER(f);
}

// The variable's own cell of self is the one both the plain read and the write find. The cell
// found last is kept with its self while no cell may have gone (see g_VariableCellEpoch); an object
// with a slot array finds its variables without a hash look-up and is never kept.
selfArithStore: {
    const VMFusedOp& f = fused[index];
    KXObjectBase* const self = context->pSelf;
    RValue* cell = f.cell;
    const uint64_t epoch = g_VariableCellEpoch.load(std::memory_order_relaxed);
    if (self != f.cellOwner || f.cellEpoch != epoch || self->m_slotArray != nullptr) [[unlikely]] {
        cell = self != nullptr ? self->FindOwnVar(f.local) : nullptr;
        if (cell == nullptr) goto generic;
        // Buffers are per code and run on the main thread only: the site's cache is its own.
        VMFusedOp& site = const_cast<VMFusedOp&>(f);
        site.cellOwner = self;
        site.cellEpoch = epoch;
        site.cell = cell;
    }
    if ((cell->kind & KIND_MASK) != VALUE_REAL) goto generic;
    SetReal(cell, Arith(f.op, cell->val, f.constant));
    ClearAccessState();
    QV_AFTER(f);
}

// The result takes the operand's place; the other operand is the constant, or a local that holds
// a real.
#define QV_TOP_ARITH(label, storeLabel, other, otherReal)                \
    label : {                                                            \
        const VMFusedOp& f = fused[index];                               \
        if (!(otherReal) || !Stack_IsReal(sp)) goto generic;             \
        sp = PushReal(sp + 16, Arith(f.op, Stack_Double(sp), (other)));  \
        QV_AFTER(f);                                                     \
    }                                                                    \
    storeLabel : {                                                       \
        const VMFusedOp& f = fused[index];                               \
        RValue* target = RealLocal(locals, f.store);                     \
        if (target == nullptr || !(otherReal) || !Stack_IsReal(sp)) goto generic; \
        SetReal(target, Arith(f.op, Stack_Double(sp), (other)));         \
        sp += 16;                                                        \
        QV_AFTER(f);                                                     \
    }
    QV_TOP_ARITH(topArith, topArithStore, f.constant, true)
    QV_TOP_ARITH(topLocalArith, topLocalArithStore, locals.cells[f.local].val, RealLocal(locals, f.local) != nullptr)
#undef QV_TOP_ARITH

// Nothing is written before the locals are known to hold reals: otherwise the plain path runs
// the whole sequence.
chain: {
    const VMFusedOp& f = fused[index];
    if (!ChainLocalsReal(*f.chain, locals)) goto generic;
    sp = PushReal(sp, RunChain(f.chain->steps, locals.cells));
    QV_AFTER(f);
}

#define QV_CHAIN_STORE(label, onward)                                   \
    label : {                                                           \
        const VMFusedOp& f = fused[index];                              \
        if (!ChainLocalsReal(*f.chain, locals)) goto generic;           \
        const double value = RunChain(f.chain->steps, locals.cells);    \
        QV_STORE_THEN(&locals.cells[f.store], value, onward);           \
    }
    QV_CHAIN_STORE(chainStore, goto* labels[index])
    QV_CHAIN_STORE(chainStoreThenTest, QV_TEST_STORED(f.store, value))
#undef QV_CHAIN_STORE

// A loop's counter stepped, and the loop's test of it, with no state changed before the checks;
// f holds the step and the test, cell the counter. countUp: the step adds and the loop goes on
// while the counter lies below a finite bound, so that neither the operation nor the comparison
// nor the branch's sense is asked for.
#define QV_STEP_AND_TEST(f, cell, countUp)                                                                       \
    do {                                                                                                         \
        const double value_ = (countUp) ? (cell)->val + (f).constant : Arith((f).op, (cell)->val, (f).constant); \
        SetReal((cell), value_);                                                                                 \
        CountBranches(2);                                                                                        \
        /* With a finite bound the difference is value - bound, the exact negation of bound - value, so that it  \
           lies below -e exactly when bound - value lies above e (NaN in neither). */                            \
        if ((countUp) ? !((f).bound - value_ > g_CompareEpsilon)                                                 \
                      : VM_CompareDecide((f).compare, VM_RealDifference(value_, (f).bound), g_CompareEpsilon) == \
                            (f).branchIfTrue)                                                                    \
            QV_GOTO((f).targetIndex, (f).targetPc);                                                              \
        QV_AFTER(f);                                                                                             \
    } while (0)
#define QV_STEP_LABEL(label, countUp)                         \
    label : {                                                 \
        const VMFusedOp& f = fused[index];                    \
        RValue* cell = RealLocal(locals, f.local);            \
        if (cell == nullptr || BranchesPump(2)) goto generic; \
        QV_STEP_AND_TEST(f, cell, countUp);                   \
    }
    QV_STEP_LABEL(stepAndTest, false)
    QV_STEP_LABEL(countUp, true)
#undef QV_STEP_LABEL

// A chain stored, then the loop's step and test that follow it (the step's own op at index
// f.second, offset f.third, for a pump that falls due). The chain's check covers the counter
// (preparation put it among the locals checked), which is then a real in range.
#define QV_CHAIN_THEN_STEP(label, countUp)                                       \
    label : {                                                                    \
        const VMFusedOp& f = fused[index];                                       \
        if (!ChainLocalsReal(*f.chain, locals)) goto generic;                    \
        SetReal(&locals.cells[f.store], RunChain(f.chain->steps, locals.cells)); \
        RValue* cell = &locals.cells[f.local];                                   \
        if (BranchesPump(2)) QV_GOTO(f.second, f.third);                         \
        QV_STEP_AND_TEST(f, cell, countUp);                                      \
    }
    QV_CHAIN_THEN_STEP(chainStoreThenStep, false)
    QV_CHAIN_THEN_STEP(chainStoreThenCountUp, true)
#undef QV_CHAIN_THEN_STEP
#undef QV_STEP_AND_TEST

#undef QV_TEST_STORED
#undef QV_STORE_THEN

// A script called by index, and a return of a whole value from a script call: the frame is pushed
// or popped here and the loop goes on in the callee's or the caller's code. What the common case
// does not cover (see VM_EnterScript; values left beneath the returned one) takes the plain
// handler.
callScript: {
    VMBuffer* const caller = context->pBuffer;
    KXObjectBase* calleeLocals;
    const VMCallSite& site = fused[index].call;
    uint8_t* entered = VM_EnterScript(site, caller, static_cast<int32_t>(index), static_cast<int32_t>(pc), sp, context, &calleeLocals);
    if (entered == nullptr) goto generic;
    sp = entered;
    // The callee's start is an instruction or the end of its code (preparation checked it), and
    // its index leads to the one or the other. A callee in the caller's buffer finds the buffer's
    // state in the registers, and its locals are the ones the switch chose (a callee without
    // any goes on with no read of them, and where it starts is taken from the site the switch
    // went by rather than read back from the context just written).
    if (calleeLocals == nullptr) [[likely]] {
        if (site.callee.buffer == caller) [[likely]] {
            locals = {nullptr, 0};
            pc = site.callee.startOffset;
            index = site.callee.startIndex;
            goto* labels[index];
        }
    } else if (context->pBuffer == caller) {
        locals = SlotsOf(calleeLocals);
        pc = context->pc;
        index = context->nextIndex;
        goto* labels[index];
    }
    QV_RELOAD();
    goto* labels[index];
}

// The caller resumes after its call instruction: at an instruction or at the end of its code.
// A caller in the callee's buffer finds the buffer's state in the registers: only its locals,
// pc and index are read. The label table tells the buffers apart (code entries sharing their
// bytecode have buffers of their own), and a table chosen again meanwhile is read again.
#define QV_RESUME_CALLER()                                          \
    do {                                                            \
        if (context->pBuffer->m_pLabels == labels) [[likely]] {     \
            /* A caller without a locals object goes on without     \
               looking for slots. */                                \
            if (context->pLocals == nullptr) [[likely]] {           \
                locals = {nullptr, 0};                              \
                pc = context->pc;                                   \
                index = context->nextIndex;                         \
                goto* labels[index];                                \
            }                                                       \
            QV_RESUME_IN_BUFFER();                                  \
        }                                                           \
        QV_RELOAD();                                                \
        goto* labels[index];                                        \
    } while (0)

returnValue: {
    // The run's base frame (the only one without a caller's code, at call depth 0) ends the run:
    // the plain return decides.
    const VMCallFrame* const frame = context->pFrame;
    if (sp + 16 != reinterpret_cast<const uint8_t*>(frame) || frame->savedCode == nullptr) goto generic;
    context->currentPc = pc;
    // The value stays where it is, below the frame, while the pop releases the callee's
    // arguments and locals (nothing they run uses this stack block), and is read after it, so
    // that it is held across no call. Moved in the parts it was most likely written in: one wide
    // read of narrower writes just made would wait for them to reach the cache.
    const uint8_t* const value = sp;
    sp = VM_PopScriptFrame<true>(context) - 16;
    int64_t payload;
    uint32_t flags, kind;
    std::memcpy(&payload, value, 8);
    std::memcpy(&flags, value + 8, 4);
    std::memcpy(&kind, value + 12, 4);
    Stack_SetValueParts(sp, payload, flags, kind);
    QV_RESUME_CALLER();
}

// Two reals combined and the result returned: it goes to the caller's stack without passing
// through the callee's, held in a register across a pop that calls nothing. Whatever the return's
// own label would not take in line, and a pop that calls something, the operation leaves on the
// stack for the return. A sum, the commonest, goes straight on without a look at its operation;
// the others join it with their result.
addReturn:
    if (!Stack_IsReal(sp) || !Stack_IsReal(sp + 16)) goto generic;
    returned = Stack_Double(sp + 16) + Stack_Double(sp);
returnResult: {
    const VMCallFrame* const frame = context->pFrame;
    if (sp + 32 != reinterpret_cast<const uint8_t*>(frame) || frame->savedCode == nullptr || !VM_PopCallsNothing(context, frame))
        [[unlikely]] {
        sp = PushReal(sp + 32, returned);
        QV_NEXT();
    }
    context->currentPc = nextPc[index];
    sp = PushReal(VM_PopScriptFrame<true, true>(context), returned);
    QV_RESUME_CALLER();
}
arithReturn:
    if (!Stack_IsReal(sp) || !Stack_IsReal(sp + 16)) goto generic;
    returned = Arith(VM_Slot(VM_ReadWord(code + pc)), Stack_Double(sp + 16), Stack_Double(sp));
    goto returnResult;
// A real argument returned at once: read before the pop, which releases nothing of a real and
// may put the value where the argument stood, and written after it. The pop here calls nothing,
// so the value stays in registers; the return's own label takes the other pops.
argumentReturn: {
    const RValue* const cell = RealArgument(context, static_cast<int32_t>(VM_ReadWord(code + pc + 4) & 0xFF));
    if (cell == nullptr) goto generic;
    ClearAccessState();
    const VMCallFrame* const frame = context->pFrame;
    if (sp != reinterpret_cast<const uint8_t*>(frame) || frame->savedCode == nullptr || !VM_PopCallsNothing(context, frame)) [[unlikely]] {
        sp -= 16;
        std::memcpy(sp, cell, 16);
        QV_NEXT();
    }
    int64_t payload, rest;
    std::memcpy(&payload, cell, 8);
    std::memcpy(&rest, reinterpret_cast<const uint8_t*>(cell) + 8, 8);
    context->currentPc = nextPc[index];
    sp = VM_PopScriptFrame<true, true>(context) - 16;
    std::memcpy(sp, &payload, 8);
    std::memcpy(sp + 8, &rest, 8);
    QV_RESUME_CALLER();
}
#undef QV_RESUME_CALLER

// A built-in variable of the instance a local names: the local's push and the variable's handler
// at once (one dispatch fewer); a float field read as it stands takes no call at all.
#define QV_LOCAL_BUILTIN(label, pair, inPlace)                                       \
    label : {                                                                        \
        const VMFusedOp& f = fused[index];                                           \
        const RValue* cell = RealLocal(locals, f.local);                             \
        if (cell == nullptr) goto generic;                                           \
        inPlace;                                                                     \
        context->pc = f.nextPc;                                                      \
        context->nextIndex = f.nextIndex;                                            \
        context->currentPc = f.targetPc;                                             \
        handler = pair;                                                              \
        word = static_cast<uint32_t>(f.local);                                       \
        operand = code + f.targetPc;                                                 \
        goto callHandler;                                                            \
    }
    // Reads through the same local one after the other take the instance the first one found;
    // one that is no field read as it stands takes its own step.
    QV_LOCAL_BUILTIN(localBuiltinRead, VM_PushLocalThenBuiltin, {
        CInstance* const instance = VM_ActiveInstanceAt(reinterpret_cast<const uint8_t*>(cell));
        if (instance != nullptr) {
            if (const float* field = FloatFieldOf(instance, *f.builtin)) {
                // Each read leaves the access state clear: once for all of them.
                ClearAccessState();
                // The loop goes on after the last read taken here: where it goes is set once.
                const VMFusedOp* read = &f;
                for (;;) {
                    sp = PushReal(sp, static_cast<double>(*field));
                    if (!read->readsOn) break;
                    const VMFusedOp* const next = &fused[read->nextIndex];
                    field = FloatFieldOf(instance, *next->builtin);
                    if (field == nullptr) break;
                    read = next;
                }
                index = read->nextIndex;
                pc = read->nextPc;
                goto* labels[index];
            }
        }
    })
    // A real for a float variable: only the setter's work on its float, called on the instance
    // found here.
    QV_LOCAL_BUILTIN(localBuiltinWrite, VM_PopLocalThenBuiltin, {
        CInstance* const instance = VM_ActiveInstanceAt(reinterpret_cast<const uint8_t*>(cell));
        if (FloatStoreFor(instance, *f.builtin, sp) != nullptr) {
            store = f.builtin;
            storeOn = instance;
            stored = static_cast<float>(Stack_Double(sp));
            updatesOn = f.updatesOn;
            sp += 16;
            index = f.nextIndex;
            goto storeFloat;
        }
    })
#undef QV_LOCAL_BUILTIN

// Two reals added and their sum written at once, as the write's own label would write it;
// whatever that label would not take in line, the add leaves on the stack for it.
addBuiltinWrite: {
    if (!Stack_IsReal(sp) || !Stack_IsReal(sp + 16)) goto generic;
    const VMFusedOp& f = fused[index];
    const RValue* cell = RealLocal(locals, f.local);
    CInstance* const instance = cell != nullptr ? VM_ActiveInstanceAt(reinterpret_cast<const uint8_t*>(cell)) : nullptr;
    if (instance == nullptr || f.builtin->floatStore == nullptr) goto generic;
    store = f.builtin;
    storeOn = instance;
    stored = static_cast<float>(Stack_Double(sp + 16) + Stack_Double(sp));
    updatesOn = f.updatesOn;
    sp += 32;
    index = f.nextIndex;
    goto storeFloat;
}

// A float variable of the instance a local names, changed by the constant and written back: the
// read's push, the arithmetic and the write's store of what it gives, with the access state as
// the read and the write leave it. Nothing is changed before all is known to hold; otherwise the
// instructions run one by one.
localBuiltinUpdate: {
    const VMFusedOp& f = fused[index];
    const RValue* cell = RealLocal(locals, f.local);
    if (cell == nullptr) goto generic;
    CInstance* const instance = VM_ActiveInstanceAt(reinterpret_cast<const uint8_t*>(cell));
    if (instance == nullptr) goto generic;
    const float* const field = FloatFieldOf(instance, *f.builtin);
    if (field == nullptr || f.builtin->floatStore == nullptr) goto generic;
    ClearAccessState();
    store = f.builtin;
    storeOn = instance;
    stored = static_cast<float>(Arith(f.op, static_cast<double>(*field), f.constant));
    updatesOn = f.updatesOn;
    index = f.nextIndex;
    goto storeFloat;
}

// The stores run no code and cannot fail, so the loop's state stands after them; the updates
// that follow through the same local run after them, and the loop goes on after the last. The
// stores whose work is known run here, and one report of the move stands for all of them: they
// are all on one instance, and the collision upkeep only lists it as moved (a second report
// leaves the lists as the first did). The first store that only its call runs takes the one
// call, with the updates after it, once the moves before it are reported.
storeFloat: {
    // The write clears the flag, and each update's read all of the access state.
    ArrayIndexError.occurred = 0;
    bool moved = false;
    for (;;) {
        if (!Instance_StoreKnownFloat(*store, storeOn, stored, moved)) break;
        if (updatesOn && NextFloatUpdate(fused, storeOn, store, stored, updatesOn, index)) continue;
        if (moved) Collision_MarkMoved(storeOn);
        pc = nextPc[index - 1];
        goto* labels[index];
    }
    if (moved) Collision_MarkMoved(storeOn);
    index = StoreFloatsOn(storeOn, store, stored, fused, static_cast<int32_t>(index), updatesOn);
    pc = nextPc[index - 1];
    goto* labels[index];
}

// Self's or other's float field read as it stands; every other case takes the read's handler.
ownBuiltinRead: {
    const VMFusedOp& f = fused[index];
    CInstance* const instance = VM_OwnInstance(context, f.op != 0 ? TARGET_OTHER : TARGET_SELF);
    if (instance != nullptr) {
        if (const float* field = FloatFieldOf(instance, *f.builtin)) {
            ClearAccessState();
            sp = PushReal(sp, static_cast<double>(*field));
            QV_AFTER(f);
        }
    }
    goto generic;
}

// The same read that a test against a finite constant and its branch follow: the field is
// compared as it stands, the branch counted, and nothing pushed.
ownBuiltinTest: {
    const VMFusedOp& f = fused[index];
    CInstance* const instance = VM_OwnInstance(context, f.op != 0 ? TARGET_OTHER : TARGET_SELF);
    if (instance != nullptr && !BranchesPump(1)) {
        if (const float* field = FloatFieldOf(instance, *f.builtin)) {
            ClearAccessState();
            CountBranches(1);
            QV_DECIDE_AND_GO(f, static_cast<double>(*field));
        }
    }
    goto generic;
}

checkedStep: {
    context->currentPc = pc;
    // Through a copy, as at the landing of an exception: sp itself never has its address taken.
    uint8_t* checked = sp;
    const bool go = VM_CheckStackStep(context, &checked, code + pc);
    sp = checked;
    if (go) goto generic;
}
    // The check's error ended the code.
    QV_RELOAD();
    if (pc >= context->pBuffer->m_size) goto codeEnd;
    goto* labels[index];

codeEnd:
    context->pc = pc;
    context->nextIndex = index;
    *stack = sp;
    return true;

#undef QV_RELOAD
#undef QV_RESUME_IN_BUFFER
#undef QV_NEXT
#undef QV_GOTO
#undef QV_JUMP
#undef QV_AFTER
#undef QV_DECIDE_AND_GO
}
