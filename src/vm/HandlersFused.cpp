// Fused handlers for the sequences compiled code emits most: a local compared with a constant and
// branched on (and the branch back to such a test), a local changed by a constant (and stored), a
// local pushed with its conversion, a value on the stack changed by a constant (and stored). Each fast path needs its operands to be reals, tested once by kind, and
// gives bit for bit what the plain handlers give: the same double operations, a real result with
// clear flags. Anything else runs the first instruction's own handler and lets the loop go on
// with the next one, so errors keep their instruction's text and position.
#include <cstring>

#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/ObjectBase.h"
#include "value/VariableIds.h"
#include "vm/Code.h"
#include "vm/Comparison.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/VMStack.h"

namespace {

const VMFusedOp& FusedOf(const VMExecContext* context) { return context->pBuffer->m_pFused[context->nextIndex - 1]; }

// The cell of a local slot when it holds a real; null otherwise (the plain path decides then).
inline RValue* RealLocal(const VMExecContext* context, int32_t slot)
{
    KXObjectBase* locals = context->pLocals;
    if (locals == nullptr || locals->m_slotArray == nullptr || slot >= locals->m_nvars) return nullptr;
    RValue* cell = &locals->m_slotArray[slot];
    return (cell->kind & KIND_MASK) == VALUE_REAL ? cell : nullptr;
}

inline void SetReal(RValue* cell, double d)
{
    cell->val = d;
    cell->flags = 0;
    cell->kind = VALUE_REAL;
}

inline void GoOn(VMExecContext* context, const VMFusedOp& f)
{
    context->pc = f.nextPc;
    context->nextIndex = f.nextIndex;
}

template <uint32_t Slot>
inline double Arith(double a, double b)
{
    if constexpr (Slot == SLOT_ADD) return a + b;
    else if constexpr (Slot == SLOT_SUB) return a - b;
    else if constexpr (Slot == SLOT_MUL) return a * b;
    else return a / b;
}

// push.l.v L; push constant; set.<c>.v; bt/bf — and with Branches 2, a branch to that sequence
// (the loop's way back to its test).
template <int Branches>
QV_HANDLER(FusedCompareBranch)
{
    const VMFusedOp& f = FusedOf(context);
    const RValue* cell = RealLocal(context, f.local);
    if (cell == nullptr) return f.plain(word, sp, operand, context);
    for (int i = 0; i < Branches; ++i) VM_CountBranch();
    if (VM_CompareDecide(f.compare, VM_RealDifference(cell->val, f.constant), g_CompareEpsilon) == f.branchIfTrue) {
        context->pc = f.targetPc;
        context->nextIndex = f.targetIndex;
    } else {
        GoOn(context, f);
    }
    return sp;
}

// push.l.v L; push constant; <op>.<c>.v — the result pushed.
template <uint32_t Slot>
QV_HANDLER(FusedLocalArith)
{
    const VMFusedOp& f = FusedOf(context);
    const RValue* cell = RealLocal(context, f.local);
    if (cell == nullptr) return f.plain(word, sp, operand, context);
    const double r = Arith<Slot>(cell->val, f.constant);
    int64_t bits;
    std::memcpy(&bits, &r, 8);
    sp -= 16;
    Stack_SetValueParts(sp, bits, 0, VALUE_REAL);
    GoOn(context, f);
    return sp;
}

// push.l.v L; push constant; <op>.<c>.v; pop.v.v S local — the result stored.
template <uint32_t Slot>
QV_HANDLER(FusedLocalArithStore)
{
    const VMFusedOp& f = FusedOf(context);
    const RValue* cell = RealLocal(context, f.local);
    RValue* target = RealLocal(context, f.store);
    if (cell == nullptr || target == nullptr) return f.plain(word, sp, operand, context);
    SetReal(target, Arith<Slot>(cell->val, f.constant));
    GoOn(context, f);
    return sp;
}

// push.l.v L; conv.v.<t> — the local's number pushed as an int32, a bool or a double.
template <uint32_t Type>
QV_HANDLER(FusedLocalConv)
{
    const VMFusedOp& f = FusedOf(context);
    const RValue* cell = RealLocal(context, f.local);
    if (cell == nullptr) return f.plain(word, sp, operand, context);
    const double d = cell->val;
    if constexpr (Type == VMT_INT) {
        sp -= 4;
        Stack_SetInt32(sp, Numeric_TruncToInt32(d));
    } else if constexpr (Type == VMT_BOOL) {
        sp -= 4;
        Stack_SetInt32(sp, d > 0.5 ? 1 : 0);
    } else {
        sp -= 8;
        Stack_SetDouble(sp, d);
    }
    GoOn(context, f);
    return sp;
}

inline bool TopIsReal(const uint8_t* sp)
{
    uint32_t kind;
    std::memcpy(&kind, sp + 12, 4);
    return (kind & KIND_MASK) == VALUE_REAL;
}

// push constant; <op>.<c>.v — over the value on top.
template <uint32_t Slot>
QV_HANDLER(FusedArith)
{
    const VMFusedOp& f = FusedOf(context);
    if (!TopIsReal(sp)) return f.plain(word, sp, operand, context);
    const double r = Arith<Slot>(Stack_Double(sp), f.constant);
    int64_t bits;
    std::memcpy(&bits, &r, 8);
    Stack_SetValueParts(sp, bits, 0, VALUE_REAL);
    GoOn(context, f);
    return sp;
}

// push constant; <op>.<c>.v; pop.v.v S local.
template <uint32_t Slot>
QV_HANDLER(FusedArithStore)
{
    const VMFusedOp& f = FusedOf(context);
    RValue* target = RealLocal(context, f.store);
    if (target == nullptr || !TopIsReal(sp)) return f.plain(word, sp, operand, context);
    SetReal(target, Arith<Slot>(Stack_Double(sp), f.constant));
    GoOn(context, f);
    return sp + 16;
}

// The handler of a family for an arithmetic slot.
template <VMOpHandler Add, VMOpHandler Sub, VMOpHandler Mul, VMOpHandler Div>
VMOpHandler PickOp(uint32_t slot)
{
    switch (slot) {
    case SLOT_ADD: return Add;
    case SLOT_SUB: return Sub;
    case SLOT_MUL: return Mul;
    default: return Div;
    }
}

// A constant push: its value and the type the next instruction names it by.
bool ConstantOf(uint32_t word, const uint8_t* operand, double* value, uint32_t* type)
{
    const uint32_t slot = VM_Slot(word);
    if (slot == SLOT_PUSHIMMEDIATE) {
        *value = VM_Immediate(word);
        *type = VMT_INT;
        return true;
    }
    if (slot != SLOT_PUSH) return false;
    if (VM_Type1(word) == VMT_IMMEDIATE) {
        *value = VM_Immediate(word);
        *type = VMT_INT;
        return true;
    }
    // The operand must lie inside the instruction.
    if (!VM_HasOperand(word)) return false;
    switch (VM_Type1(word)) {
    case VMT_INT: *value = VM_ReadInt32(operand); *type = VMT_INT; return true;
    case VMT_DOUBLE: *value = VM_ReadDouble(operand); *type = VMT_DOUBLE; return true;
    default: return false;
    }
}

// The slot of a plain local push or pop operand (the id as the locals object indexes it).
int32_t SlotOf(const uint8_t* operand)
{
    const int32_t id = static_cast<int32_t>(VM_ReadWord(operand) & VARREF_ID_MASK);
    return id >= VARID_NAMED_BASE ? id - VARID_NAMED_BASE : id;
}

bool IsLocalPush(uint32_t word)
{
    return VM_Slot(word) == SLOT_PUSHLOCAL && VM_Type1(word) == VMT_VARIABLE && VM_HasOperand(word);
}

// A typed arithmetic instruction over a variable (left) and the constant (right).
bool IsArithOnConstant(uint32_t word, uint32_t constantType)
{
    const uint32_t slot = VM_Slot(word);
    return (slot == SLOT_ADD || slot == SLOT_SUB || slot == SLOT_MUL || slot == SLOT_DIV) && VM_Mode(word) == 0 &&
           VM_Type1(word) == constantType && VM_Type2(word) == VMT_VARIABLE;
}

// A typed conversion of a variable to an int32, a bool or a double.
bool IsPlainConv(uint32_t word)
{
    const uint32_t to = VM_Type2(word);
    return VM_Slot(word) == SLOT_CONV && (VM_Mode(word) & 3u) == 0 && VM_Type1(word) == VMT_VARIABLE &&
           (to == VMT_INT || to == VMT_BOOL || to == VMT_DOUBLE);
}

// pop.v.v into a local without an index, the target in the word.
bool IsLocalStore(uint32_t word, const uint8_t* operand)
{
    if (VM_Slot(word) != SLOT_POP || VM_Type1(word) != VMT_VARIABLE || VM_Type2(word) != VMT_VARIABLE ||
        VM_Immediate(word) != TARGET_LOCAL || !VM_HasOperand(word))
        return false;
    const uint32_t bits = VM_ReadWord(operand);
    return (bits & VARREF_NO_INDEX) != 0 && (bits & VARREF_TARGET_IN_WORD) != 0;
}

}  // namespace

void VM_ChooseFusedHandlers(VMBuffer* buffer, const int32_t* offsets, int32_t count)
{
    const uint8_t* code = buffer->m_pBuffer;
    auto wordAt = [&](int32_t i) { return VM_ReadWord(code + offsets[i]); };
    auto operandAt = [&](int32_t i) { return code + offsets[i] + 4; };
    auto indexAt = [&](int64_t offset) { return offset >= buffer->m_size ? count : buffer->m_pIndexMap[offset / 4]; };
    auto endOf = [&](int32_t i) { return i < count ? offsets[i] : buffer->m_size; };

    for (int32_t i = 0; i < count; ++i) {
        VMFusedOp f{};
        VMOpHandler handler = nullptr;
        int32_t length = 0;
        const uint32_t w0 = wordAt(i);
        double constant = 0;
        uint32_t type = 0;
        if (IsLocalPush(w0) && i + 2 < count && ConstantOf(wordAt(i + 1), operandAt(i + 1), &constant, &type)) {
            const uint32_t w2 = wordAt(i + 2);
            f.local = SlotOf(operandAt(i));
            if (VM_Slot(w2) == SLOT_SET && VM_Mode(w2) - 1u < 6u && VM_Type1(w2) == type && VM_Type2(w2) == VMT_VARIABLE &&
                i + 3 < count && (VM_Slot(wordAt(i + 3)) == SLOT_BRANCHTRUE || VM_Slot(wordAt(i + 3)) == SLOT_BRANCHFALSE)) {
                const uint32_t w3 = wordAt(i + 3);
                const int64_t target = VM_BranchTarget(w3, offsets[i + 3]);
                f.compare = VM_Mode(w2);
                f.branchIfTrue = VM_Slot(w3) == SLOT_BRANCHTRUE;
                f.targetPc = static_cast<int32_t>(target);
                f.targetIndex = indexAt(target);
                handler = FusedCompareBranch<1>;
                length = 4;
            } else if (IsArithOnConstant(w2, type)) {
                if (i + 3 < count && IsLocalStore(wordAt(i + 3), operandAt(i + 3))) {
                    f.store = SlotOf(operandAt(i + 3));
                    handler = PickOp<FusedLocalArithStore<SLOT_ADD>, FusedLocalArithStore<SLOT_SUB>,
                                     FusedLocalArithStore<SLOT_MUL>, FusedLocalArithStore<SLOT_DIV>>(VM_Slot(w2));
                    length = 4;
                } else {
                    handler = PickOp<FusedLocalArith<SLOT_ADD>, FusedLocalArith<SLOT_SUB>, FusedLocalArith<SLOT_MUL>,
                                     FusedLocalArith<SLOT_DIV>>(VM_Slot(w2));
                    length = 3;
                }
            }
        } else if (IsLocalPush(w0) && i + 1 < count && IsPlainConv(wordAt(i + 1))) {
            f.local = SlotOf(operandAt(i));
            switch (VM_Type2(wordAt(i + 1))) {
            case VMT_INT: handler = FusedLocalConv<VMT_INT>; break;
            case VMT_BOOL: handler = FusedLocalConv<VMT_BOOL>; break;
            default: handler = FusedLocalConv<VMT_DOUBLE>; break;
            }
            length = 2;
        } else if (i + 1 < count && ConstantOf(w0, operandAt(i), &constant, &type) && IsArithOnConstant(wordAt(i + 1), type)) {
            const uint32_t slot = VM_Slot(wordAt(i + 1));
            if (i + 2 < count && IsLocalStore(wordAt(i + 2), operandAt(i + 2))) {
                f.store = SlotOf(operandAt(i + 2));
                handler = PickOp<FusedArithStore<SLOT_ADD>, FusedArithStore<SLOT_SUB>, FusedArithStore<SLOT_MUL>,
                                 FusedArithStore<SLOT_DIV>>(slot);
                length = 3;
            } else {
                handler = PickOp<FusedArith<SLOT_ADD>, FusedArith<SLOT_SUB>, FusedArith<SLOT_MUL>, FusedArith<SLOT_DIV>>(slot);
                length = 2;
            }
        }
        if (handler == nullptr) continue;
        if (buffer->m_pFused == nullptr)
            buffer->m_pFused = static_cast<VMFusedOp*>(QV_ALLOC(sizeof(VMFusedOp) * (static_cast<size_t>(count) + 1), true));
        f.constant = constant;
        f.plain = buffer->m_pHandlers[i];
        f.nextIndex = i + length;
        f.nextPc = endOf(i + length);
        buffer->m_pFused[i] = f;
        buffer->m_pHandlers[i] = handler;
    }
    if (buffer->m_pFused == nullptr) return;
    // A branch to a fused test runs the test itself, sparing the loop one round.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t word = wordAt(i);
        if (VM_Slot(word) != SLOT_BRANCH) continue;
        const int32_t target = indexAt(VM_BranchTarget(word, offsets[i]));
        if (target >= count || buffer->m_pHandlers[target] != FusedCompareBranch<1>) continue;
        VMFusedOp f = buffer->m_pFused[target];
        f.plain = buffer->m_pHandlers[i];
        buffer->m_pFused[i] = f;
        buffer->m_pHandlers[i] = FusedCompareBranch<2>;
    }
}
