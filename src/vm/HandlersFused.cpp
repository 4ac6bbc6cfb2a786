// Fused handlers for the sequences compiled code emits most: a local or an argument compared with
// a constant and branched on (and the branch back to such a test), changed by a constant (and
// stored into a local), pushed with its conversion, or used as the index of a local array's
// element; two locals combined (and stored), or one combined with another changed by a constant;
// a value on the stack changed by a constant
// (and stored); a variable of self changed by a constant. Each fast path needs its operands to be
// reals, tested once by kind, and gives bit for bit what the plain handlers give: the same double
// operations, a real result with clear flags. Anything else runs the first instruction's own
// handler and lets the loop go on with the next one, so errors keep their instruction's text and
// position.
#include <cstring>

#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/Array.h"
#include "value/Instance.h"
#include "value/ObjectBase.h"
#include "value/VariableAccess.h"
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

// The plain read of a variable by target and its write leave these cleared.
inline void ClearAccessState()
{
    g_InstanceNotFound = false;
    ArrayIndexError.occurred = 0;
}

// What a fused sequence reads: a local (push.l.v) or a declared argument of the running code
// (push.v of an argument of its own scope), when it holds a real.
template <bool Argument>
inline const RValue* RealRead(const VMExecContext* context, int32_t slot)
{
    if constexpr (Argument) {
        if (slot >= context->argCount) return nullptr;
        const RValue* cell = &context->pArgs[slot];
        return (cell->kind & KIND_MASK) == VALUE_REAL ? cell : nullptr;
    } else {
        return RealLocal(context, slot);
    }
}
template <bool Argument>
inline void AfterRead()
{
    if constexpr (Argument) ClearAccessState();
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

inline bool TopIsReal(const uint8_t* sp)
{
    uint32_t kind;
    std::memcpy(&kind, sp + 12, 4);
    return (kind & KIND_MASK) == VALUE_REAL;
}

// read; push constant; set.<c>.v; bt/bf — and with Branches 2, a branch to that sequence (the
// loop's way back to its test).
template <int Branches, bool Argument>
struct CompareBranch {
    static QV_HANDLER(Run)
    {
        const VMFusedOp& f = FusedOf(context);
        const RValue* cell = RealRead<Argument>(context, f.local);
        if (cell == nullptr) return f.plain(word, sp, operand, context);
        AfterRead<Argument>();
        for (int i = 0; i < Branches; ++i) VM_CountBranch();
        if (VM_CompareDecide(f.compare, VM_RealDifference(cell->val, f.constant), g_CompareEpsilon) == f.branchIfTrue) {
            context->pc = f.targetPc;
            context->nextIndex = f.targetIndex;
        } else {
            GoOn(context, f);
        }
        return sp;
    }
};

// read; push constant; <op>.<c>.v — the result pushed.
template <uint32_t Slot, bool Argument>
struct ReadArith {
    static QV_HANDLER(Run)
    {
        const VMFusedOp& f = FusedOf(context);
        const RValue* cell = RealRead<Argument>(context, f.local);
        if (cell == nullptr) return f.plain(word, sp, operand, context);
        AfterRead<Argument>();
        sp = PushReal(sp, Arith<Slot>(cell->val, f.constant));
        GoOn(context, f);
        return sp;
    }
};

// read; push constant; <op>.<c>.v; pop.v.v S local — the result stored.
template <uint32_t Slot, bool Argument>
struct ReadArithStore {
    static QV_HANDLER(Run)
    {
        const VMFusedOp& f = FusedOf(context);
        const RValue* cell = RealRead<Argument>(context, f.local);
        RValue* target = RealLocal(context, f.store);
        if (cell == nullptr || target == nullptr) return f.plain(word, sp, operand, context);
        AfterRead<Argument>();
        SetReal(target, Arith<Slot>(cell->val, f.constant));
        GoOn(context, f);
        return sp;
    }
};

// read; conv.v.<t> — the number pushed as an int32, a bool or a double.
template <uint32_t Type, bool Argument>
struct ReadConv {
    static QV_HANDLER(Run)
    {
        const VMFusedOp& f = FusedOf(context);
        const RValue* cell = RealRead<Argument>(context, f.local);
        if (cell == nullptr) return f.plain(word, sp, operand, context);
        AfterRead<Argument>();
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
};

// push.l.v A; push.l.v B; <op>.v.v — A op B pushed, or with Store, stored into a local.
template <uint32_t Slot, bool Store>
struct TwoLocals {
    static QV_HANDLER(Run)
    {
        const VMFusedOp& f = FusedOf(context);
        const RValue* a = RealLocal(context, f.local);
        const RValue* b = RealLocal(context, f.second);
        RValue* target = Store ? RealLocal(context, f.store) : nullptr;
        if (a == nullptr || b == nullptr || (Store && target == nullptr)) return f.plain(word, sp, operand, context);
        const double result = Arith<Slot>(a->val, b->val);
        GoOn(context, f);
        if constexpr (Store) {
            SetReal(target, result);
            return sp;
        } else {
            return PushReal(sp, result);
        }
    }
};

// push.l.v A; push.l.v B; push constant; <inner>.<c>.v; <outer>.v.v — A outer (B inner K).
template <uint32_t Outer, uint32_t Inner>
struct LocalWithReadArith {
    static QV_HANDLER(Run)
    {
        const VMFusedOp& f = FusedOf(context);
        const RValue* a = RealLocal(context, f.local);
        const RValue* b = RealLocal(context, f.second);
        if (a == nullptr || b == nullptr) return f.plain(word, sp, operand, context);
        sp = PushReal(sp, Arith<Outer>(a->val, Arith<Inner>(b->val, f.constant)));
        GoOn(context, f);
        return sp;
    }
};

// read I; conv.v.i; push.v A local index — an element of the array a local holds, read at a
// number converted to an index. Only a real element in range is read here: the plain read claims
// the array for the current owner and copies the element, as this does.
template <bool Argument>
struct ReadIndexedLocal {
    static QV_HANDLER(Run)
    {
        const VMFusedOp& f = FusedOf(context);
        const RValue* index = RealRead<Argument>(context, f.local);
        const KXObjectBase* locals = context->pLocals;
        if (index == nullptr || locals == nullptr || locals->m_slotArray == nullptr || f.second >= locals->m_nvars)
            return f.plain(word, sp, operand, context);
        const RValue* cell = &locals->m_slotArray[f.second];
        RefDynamicArrayOfRValue* array = (cell->kind & KIND_MASK) == VALUE_ARRAY ? cell->pArray : nullptr;
        const int32_t at = Numeric_TruncToInt32(index->val);
        if (array == nullptr || at < 0 || at >= array->m_length || (array->m_Array[at].kind & KIND_MASK) != VALUE_REAL)
            return f.plain(word, sp, operand, context);
        Array_ClaimOwner(array);
        ClearAccessState();
        sp -= 16;
        Stack_SetCopy(sp, &array->m_Array[at]);
        GoOn(context, f);
        return sp;
    }
};

// push.v X self; push constant; <op>.<c>.v; pop.v.v X self — a variable of self changed in
// place. The variable's own cell of self is the one both the read and the write find.
template <uint32_t Slot, bool>
struct SelfArithStore {
    static QV_HANDLER(Run)
    {
        const VMFusedOp& f = FusedOf(context);
        RValue* cell = context->pSelf != nullptr ? context->pSelf->FindOwnVar(f.local) : nullptr;
        if (cell == nullptr || (cell->kind & KIND_MASK) != VALUE_REAL) return f.plain(word, sp, operand, context);
        SetReal(cell, Arith<Slot>(cell->val, f.constant));
        ClearAccessState();
        GoOn(context, f);
        return sp;
    }
};

// push constant; <op>.<c>.v — over the value on top.
template <uint32_t Slot, bool>
struct TopArith {
    static QV_HANDLER(Run)
    {
        const VMFusedOp& f = FusedOf(context);
        if (!TopIsReal(sp)) return f.plain(word, sp, operand, context);
        // The result takes the operand's place.
        sp = PushReal(sp + 16, Arith<Slot>(Stack_Double(sp), f.constant));
        GoOn(context, f);
        return sp;
    }
};

// push constant; <op>.<c>.v; pop.v.v S local.
template <uint32_t Slot, bool>
struct TopArithStore {
    static QV_HANDLER(Run)
    {
        const VMFusedOp& f = FusedOf(context);
        RValue* target = RealLocal(context, f.store);
        if (target == nullptr || !TopIsReal(sp)) return f.plain(word, sp, operand, context);
        SetReal(target, Arith<Slot>(Stack_Double(sp), f.constant));
        GoOn(context, f);
        return sp + 16;
    }
};

// The handler of a family for an arithmetic slot and a source.
template <template <uint32_t, bool> class Family, bool Argument>
VMOpHandler ForSlot(uint32_t slot)
{
    switch (slot) {
    case SLOT_ADD: return Family<SLOT_ADD, Argument>::Run;
    case SLOT_SUB: return Family<SLOT_SUB, Argument>::Run;
    case SLOT_MUL: return Family<SLOT_MUL, Argument>::Run;
    default: return Family<SLOT_DIV, Argument>::Run;
    }
}
template <template <uint32_t, bool> class Family>
VMOpHandler ForSlot(uint32_t slot, bool argument)
{
    return argument ? ForSlot<Family, true>(slot) : ForSlot<Family, false>(slot);
}

template <uint32_t Outer>
VMOpHandler LocalWithReadArithFor(uint32_t inner)
{
    switch (inner) {
    case SLOT_ADD: return LocalWithReadArith<Outer, SLOT_ADD>::Run;
    case SLOT_SUB: return LocalWithReadArith<Outer, SLOT_SUB>::Run;
    case SLOT_MUL: return LocalWithReadArith<Outer, SLOT_MUL>::Run;
    default: return LocalWithReadArith<Outer, SLOT_DIV>::Run;
    }
}
VMOpHandler LocalWithReadArithFor(uint32_t outer, uint32_t inner)
{
    switch (outer) {
    case SLOT_ADD: return LocalWithReadArithFor<SLOT_ADD>(inner);
    case SLOT_SUB: return LocalWithReadArithFor<SLOT_SUB>(inner);
    case SLOT_MUL: return LocalWithReadArithFor<SLOT_MUL>(inner);
    default: return LocalWithReadArithFor<SLOT_DIV>(inner);
    }
}

// A constant push: its value and the type the next instruction names it by.
bool ConstantOf(uint32_t word, const uint8_t* operand, double* value, uint32_t* type)
{
    const uint32_t slot = VM_Slot(word);
    if (slot == SLOT_PUSHIMMEDIATE || (slot == SLOT_PUSH && VM_Type1(word) == VMT_IMMEDIATE)) {
        *value = VM_Immediate(word);
        *type = VMT_INT;
        return true;
    }
    // The operand must lie inside the instruction.
    if (slot != SLOT_PUSH || !VM_HasOperand(word)) return false;
    switch (VM_Type1(word)) {
    case VMT_INT: *value = VM_ReadInt32(operand); *type = VMT_INT; return true;
    case VMT_DOUBLE: *value = VM_ReadDouble(operand); *type = VMT_DOUBLE; return true;
    default: return false;
    }
}

// A push the fused sequences read from: of a local (its slot as the locals object indexes it),
// or of a declared argument of the code's own scope (its number).
bool ReadSource(uint32_t word, const uint8_t* operand, int32_t* slot, bool* argument)
{
    if (!VM_HasOperand(word) || VM_Type1(word) != VMT_VARIABLE) return false;
    const VMVariableRef ref{VM_ReadWord(operand)};
    const int32_t id = ref.Id();
    if (VM_Slot(word) == SLOT_PUSHLOCAL) {
        *slot = id >= VARID_NAMED_BASE ? id - VARID_NAMED_BASE : id;
        *argument = false;
        return true;
    }
    if (VM_Slot(word) != SLOT_PUSH || !ref.TargetInWord() || ref.Target(word) != TARGET_OUTER_ARGUMENT ||
        ref.PushTakesIndex() || ((id >> 8) & 0xFF) != 0)
        return false;
    *slot = id & 0xFF;
    *argument = true;
    return true;
}

// A typed arithmetic instruction over a variable (left) and the constant (right).
bool IsArithOnConstant(uint32_t word, uint32_t constantType)
{
    const uint32_t slot = VM_Slot(word);
    return (slot == SLOT_ADD || slot == SLOT_SUB || slot == SLOT_MUL || slot == SLOT_DIV) && VM_Mode(word) == 0 &&
           VM_Type1(word) == constantType && VM_Type2(word) == VMT_VARIABLE;
}

// A arithmetic instruction over two variables.
bool IsArithOnVariables(uint32_t word)
{
    const uint32_t slot = VM_Slot(word);
    return (slot == SLOT_ADD || slot == SLOT_SUB || slot == SLOT_MUL || slot == SLOT_DIV) && VM_Mode(word) == 0 &&
           VM_Type1(word) == VMT_VARIABLE && VM_Type2(word) == VMT_VARIABLE;
}

// A variable of self named in the word, without an index: a push (reading) or a pop.
bool IsSelfVariable(uint32_t word, const uint8_t* operand, bool push)
{
    if (!VM_HasOperand(word) || VM_Type1(word) != VMT_VARIABLE) return false;
    if (push ? VM_Slot(word) != SLOT_PUSH : VM_Slot(word) != SLOT_POP || VM_Type2(word) != VMT_VARIABLE) return false;
    const VMVariableRef ref{VM_ReadWord(operand)};
    const bool index = push ? ref.PushTakesIndex() : ref.PopTakesIndex();
    // Ids below the limit are built-in variables, read and written through their routines.
    return ref.TargetInWord() && ref.Target(word) == TARGET_SELF && !index && ref.Id() >= VARID_BUILTIN_LIMIT;
}

// push.v of a local's element, the index on the stack, for reading only.
bool IsIndexedLocalRead(uint32_t word, const uint8_t* operand, int32_t* slot)
{
    if (VM_Slot(word) != SLOT_PUSH || !VM_HasOperand(word) || VM_Type1(word) != VMT_VARIABLE) return false;
    const VMVariableRef ref{VM_ReadWord(operand)};
    if (!ref.TargetInWord() || ref.Target(word) != TARGET_LOCAL || !ref.PushTakesIndex() || ref.WriteFlag()) return false;
    const int32_t id = ref.Id();
    *slot = id >= VARID_NAMED_BASE ? id - VARID_NAMED_BASE : id;
    return true;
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

int32_t StoreSlotOf(const uint8_t* operand)
{
    const int32_t id = static_cast<int32_t>(VM_ReadWord(operand) & VARREF_ID_MASK);
    return id >= VARID_NAMED_BASE ? id - VARID_NAMED_BASE : id;
}

bool IsFusedTest(VMOpHandler handler)
{
    return handler == CompareBranch<1, false>::Run || handler == CompareBranch<1, true>::Run;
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
        bool argument = false;
        bool secondArgument = false;
        if (i + 2 < count && ReadSource(w0, operandAt(i), &f.local, &argument) &&
            ConstantOf(wordAt(i + 1), operandAt(i + 1), &constant, &type)) {
            const uint32_t w2 = wordAt(i + 2);
            if (VM_Slot(w2) == SLOT_SET && VM_Mode(w2) - 1u < 6u && VM_Type1(w2) == type && VM_Type2(w2) == VMT_VARIABLE &&
                i + 3 < count && (VM_Slot(wordAt(i + 3)) == SLOT_BRANCHTRUE || VM_Slot(wordAt(i + 3)) == SLOT_BRANCHFALSE)) {
                const uint32_t w3 = wordAt(i + 3);
                const int64_t target = VM_BranchTarget(w3, offsets[i + 3]);
                f.compare = VM_Mode(w2);
                f.branchIfTrue = VM_Slot(w3) == SLOT_BRANCHTRUE;
                f.targetPc = static_cast<int32_t>(target);
                f.targetIndex = indexAt(target);
                handler = argument ? CompareBranch<1, true>::Run : CompareBranch<1, false>::Run;
                length = 4;
            } else if (IsArithOnConstant(w2, type)) {
                if (i + 3 < count && IsLocalStore(wordAt(i + 3), operandAt(i + 3))) {
                    f.store = StoreSlotOf(operandAt(i + 3));
                    handler = ForSlot<ReadArithStore>(VM_Slot(w2), argument);
                    length = 4;
                } else {
                    handler = ForSlot<ReadArith>(VM_Slot(w2), argument);
                    length = 3;
                }
            }
        } else if (i + 2 < count && ReadSource(w0, operandAt(i), &f.local, &argument) && IsPlainConv(wordAt(i + 1)) &&
                   VM_Type2(wordAt(i + 1)) == VMT_INT && IsIndexedLocalRead(wordAt(i + 2), operandAt(i + 2), &f.second)) {
            handler = argument ? ReadIndexedLocal<true>::Run : ReadIndexedLocal<false>::Run;
            length = 3;
        } else if (i + 1 < count && ReadSource(w0, operandAt(i), &f.local, &argument) && IsPlainConv(wordAt(i + 1))) {
            const uint32_t to = VM_Type2(wordAt(i + 1));
            if (to == VMT_INT) handler = argument ? ReadConv<VMT_INT, true>::Run : ReadConv<VMT_INT, false>::Run;
            else if (to == VMT_BOOL) handler = argument ? ReadConv<VMT_BOOL, true>::Run : ReadConv<VMT_BOOL, false>::Run;
            else handler = argument ? ReadConv<VMT_DOUBLE, true>::Run : ReadConv<VMT_DOUBLE, false>::Run;
            length = 2;
        } else if (i + 3 < count && IsSelfVariable(w0, operandAt(i), true) &&
                   ConstantOf(wordAt(i + 1), operandAt(i + 1), &constant, &type) && IsArithOnConstant(wordAt(i + 2), type) &&
                   IsSelfVariable(wordAt(i + 3), operandAt(i + 3), false) &&
                   (VM_ReadWord(operandAt(i + 3)) & VARREF_ID_MASK) == (VM_ReadWord(operandAt(i)) & VARREF_ID_MASK)) {
            f.local = static_cast<int32_t>(VM_ReadWord(operandAt(i)) & VARREF_ID_MASK);
            handler = ForSlot<SelfArithStore, false>(VM_Slot(wordAt(i + 2)));
            length = 4;
        } else if (i + 1 < count && ConstantOf(w0, operandAt(i), &constant, &type) && IsArithOnConstant(wordAt(i + 1), type)) {
            const uint32_t slot = VM_Slot(wordAt(i + 1));
            if (i + 2 < count && IsLocalStore(wordAt(i + 2), operandAt(i + 2))) {
                f.store = StoreSlotOf(operandAt(i + 2));
                handler = ForSlot<TopArithStore, false>(slot);
                length = 3;
            } else {
                handler = ForSlot<TopArith, false>(slot);
                length = 2;
            }
        } else if (i + 2 < count && ReadSource(w0, operandAt(i), &f.local, &argument) && !argument &&
                   ReadSource(wordAt(i + 1), operandAt(i + 1), &f.second, &secondArgument) && !secondArgument) {
            const uint32_t w2 = wordAt(i + 2);
            if (IsArithOnVariables(w2)) {
                if (i + 3 < count && IsLocalStore(wordAt(i + 3), operandAt(i + 3))) {
                    f.store = StoreSlotOf(operandAt(i + 3));
                    handler = ForSlot<TwoLocals, true>(VM_Slot(w2));
                    length = 4;
                } else {
                    handler = ForSlot<TwoLocals, false>(VM_Slot(w2));
                    length = 3;
                }
            } else if (i + 4 < count && ConstantOf(w2, operandAt(i + 2), &constant, &type) &&
                       IsArithOnConstant(wordAt(i + 3), type) && IsArithOnVariables(wordAt(i + 4))) {
                handler = LocalWithReadArithFor(VM_Slot(wordAt(i + 4)), VM_Slot(wordAt(i + 3)));
                length = 5;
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
        if (target >= count || !IsFusedTest(buffer->m_pHandlers[target])) continue;
        const bool argument = buffer->m_pHandlers[target] == CompareBranch<1, true>::Run;
        VMFusedOp f = buffer->m_pFused[target];
        f.plain = buffer->m_pHandlers[i];
        buffer->m_pFused[i] = f;
        buffer->m_pHandlers[i] = argument ? CompareBranch<2, true>::Run : CompareBranch<2, false>::Run;
    }
}
