// Preparation's choice of how the prepared loop runs each instruction. Fused sequences are the
// ones compiled code emits most: a local or an argument compared with a constant and branched on
// (and the branch back to such a test), changed by a constant (and stored into a local, and then
// tested on the way back to the loop's test), pushed with its conversion, or used as the index of
// a local array's element read or written; two locals combined (and stored), or one combined with
// another changed by a constant or with an element read so (and stored); longer arithmetic over
// locals and constants (and stored); a value on the stack changed by a constant or a local (and
// stored); a variable of self changed by a constant. Their operands are decoded here once into
// the buffer's side tables. Frequent single instructions (pushes and pops of locals, arguments
// and constants, arithmetic and comparisons of variables, branches) get a hot form of their own;
// everything else runs its own handler.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/MemoryManager.h"
#include "value/VariableAccess.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/Handlers.h"
#include "vm/PreparedLoop.h"
#include "vm/VariableOperand.h"

namespace {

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
    int32_t target = 0, id = 0;
    if (VM_Slot(word) != (push ? SLOT_PUSH : SLOT_POP) || !VM_PlainVariableRef(word, operand, &target, &id)) return false;
    // Ids below the limit are built-in variables, read and written through their routines.
    return target == TARGET_SELF && id >= VARID_BUILTIN_LIMIT;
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

// pop.v.v into an element of a local, the index on the stack above the value.
bool IsIndexedLocalStore(uint32_t word, const uint8_t* operand, int32_t* slot)
{
    if (VM_Slot(word) != SLOT_POP || VM_Type1(word) != VMT_VARIABLE || VM_Type2(word) != VMT_VARIABLE ||
        VM_Immediate(word) != TARGET_LOCAL || !VM_HasOperand(word))
        return false;
    const uint32_t bits = VM_ReadWord(operand);
    if ((bits & VARREF_NO_INDEX) != 0 || (bits & VARREF_TARGET_IN_WORD) == 0) return false;
    *slot = StoreSlotOf(operand);
    return true;
}

// A local slot's byte offset among the locals' cells, as a chain names it.
int32_t CellOffset(int32_t slot) { return slot * static_cast<int32_t>(sizeof(RValue)); }

// The longest arithmetic chain that starts at an instruction: pushes of locals and constants and
// the arithmetic over them, ending in a store to a local or with the result left on the stack.
// The stack code's values are followed at preparation: operands, terms (two operands combined)
// and, at the bottom, the chain's value; an operation the steps cannot hold there ends the
// chain. Every operation has a variable on one side at least, so that with reals in the locals
// each gives a real as its plain handler does. Answers the instructions it takes (0: none of two
// operations or more) and whether the last one stores.
class ChainReader {
public:
    int32_t Read(const uint8_t* code, const int32_t* offsets, int32_t from, int32_t count)
    {
        int32_t taken = 0;
        int32_t operations = 0;
        for (int32_t k = from; k < count; ++k) {
            const uint8_t* at = code + offsets[k];
            const uint32_t word = VM_ReadWord(at);
            if (IsLocalStore(word, at + 4)) {
                if (m_depth != 1 || operations < 2 || !Check(StoreSlotOf(at + 4))) break;
                m_store = StoreSlotOf(at + 4);
                return Finish(k + 1 - from);
            }
            if (!Step(word, at + 4)) break;
            if (IsArithOnAny(word) && ++operations >= 2 && m_depth == 1) {
                // The chain so far, with its result pushed, is the end kept if nothing longer is.
                m_kept = m_chain;
                m_keptChecked = m_checked;
                m_keptSteps = m_steps;
                taken = k + 1 - from;
            }
        }
        m_chain = m_kept;
        m_checked = m_keptChecked;
        m_steps = m_keptSteps;
        m_store = -1;
        return Finish(taken);
    }
    const VMArithChain& Chain() const { return m_chain; }
    int32_t Store() const { return m_store; }

private:
    struct Operand {
        double constant;
        int32_t local;  // -1: the constant
    };
    enum Kind : uint8_t { kOperand, kTerm, kValue };
    struct Entry {
        Kind kind;
        uint32_t type;  // the type the instructions name it by
        Operand first, second;
        uint8_t op;     // of a term: how its operands combine
    };

    static bool IsArithOnAny(uint32_t word)
    {
        const uint32_t slot = VM_Slot(word);
        return (slot == SLOT_ADD || slot == SLOT_SUB || slot == SLOT_MUL || slot == SLOT_DIV) && VM_Mode(word) == 0;
    }
    // The operation's place among the four: add, sub, mul, div.
    static int32_t OpIndex(uint8_t op) { return op == SLOT_ADD ? 0 : op == SLOT_SUB ? 1 : op == SLOT_MUL ? 2 : 3; }
    // The step's kind among four by the operation, a local operand before a constant one.
    static uint8_t Kind4(VMChainStepKind add, uint8_t op, bool constant)
    {
        return static_cast<uint8_t>(add + OpIndex(op) + (constant ? 4 : 0));
    }

    // Adds a local to those checked; false when the chain would check too many.
    bool Check(int32_t slot)
    {
        for (int32_t k = 0; k < m_checked; ++k)
            if (m_chain.checked[k] == CellOffset(slot)) return true;
        if (m_checked == kMaxChainLocals) return false;
        m_chain.checked[m_checked++] = CellOffset(slot);
        if (slot > m_chain.checkedMax) m_chain.checkedMax = slot;
        return true;
    }

    int32_t Finish(int32_t taken)
    {
        for (int32_t k = m_checked; k < kMaxChainLocals; ++k) m_chain.checked[k] = m_chain.checked[0];
        m_chain.steps[m_steps].kind = kChainEnd;
        return taken;
    }

    void Emit(uint8_t kind, const Operand& o)
    {
        m_chain.steps[m_steps].kind = kind;
        m_chain.steps[m_steps].offset = o.local < 0 ? 0 : CellOffset(o.local);
        m_chain.steps[m_steps].constant = o.constant;
        ++m_steps;
    }
    // The entry made the chain's value (at the bottom), or joined to it by op.
    bool Join(const Entry& e, bool first, uint8_t op)
    {
        // Room for the three steps of a term and the end.
        if (m_steps + 4 > kMaxChainSteps) return false;
        if (first) {
            Emit(e.first.local < 0 ? kChainLoadConstant : kChainLoad, e.first);
            if (e.kind == kTerm) Emit(Kind4(kChainAdd, e.op, e.second.local < 0), e.second);
        } else if (e.kind == kOperand) {
            Emit(Kind4(kChainAdd, op, e.first.local < 0), e.first);
        } else if (e.first.local >= 0 && e.second.local < 0) {
            // local op' constant, joined by op: one step.
            Emit(static_cast<uint8_t>(kChainAddLocalAddConstant + 4 * OpIndex(op) + OpIndex(e.op)),
                 Operand{e.second.constant, e.first.local});
        } else {
            Emit(e.first.local < 0 ? kChainTermConstant : kChainTerm, e.first);
            Emit(Kind4(kChainTermAdd, e.op, e.second.local < 0), e.second);
            Emit(Kind4(kChainAddTerm, op, false), Operand{0, 0});
        }
        return true;
    }

    bool Push(const Entry& e)
    {
        if (m_depth == 3) return false;
        m_stack[m_depth++] = e;
        return true;
    }

    bool Step(uint32_t word, const uint8_t* operand)
    {
        Entry e{};
        e.kind = kOperand;
        e.first.local = -1;
        bool argument = false;
        if (ReadSource(word, operand, &e.first.local, &argument)) {
            if (argument || m_depth == 3 || !Check(e.first.local)) return false;
            e.type = VMT_VARIABLE;
            return Push(e);
        }
        if (ConstantOf(word, operand, &e.first.constant, &e.type)) return Push(e);
        if (!IsArithOnAny(word) || m_depth < 2) return false;
        Entry& below = m_stack[m_depth - 2];
        const Entry& top = m_stack[m_depth - 1];
        if (VM_Type1(word) != top.type || VM_Type2(word) != below.type ||
            (top.type != VMT_VARIABLE && below.type != VMT_VARIABLE) || top.kind == kValue)
            return false;
        const uint8_t op = static_cast<uint8_t>(VM_Slot(word));
        if (below.kind == kOperand && top.kind == kOperand) {
            below.kind = kTerm;
            below.second = top.first;
            below.op = op;
        } else {
            // Only the bottom entry holds the chain's value; what lies there first starts it.
            if (m_depth != 2) return false;
            if (below.kind != kValue) {
                if (m_steps != 0 || !Join(below, true, 0)) return false;
                below.kind = kValue;
            }
            if (!Join(top, false, op)) return false;
        }
        below.type = VMT_VARIABLE;
        --m_depth;
        // A term alone at the bottom is the chain's value so far.
        if (m_depth == 1 && below.kind == kTerm) {
            if (m_steps != 0 || !Join(below, true, 0)) return false;
            below.kind = kValue;
        }
        return true;
    }

    Entry m_stack[3];
    int32_t m_depth = 0;
    int32_t m_checked = 0;
    int32_t m_steps = 0;
    int32_t m_keptChecked = 0;
    int32_t m_keptSteps = 0;
    VMArithChain m_chain{};
    VMArithChain m_kept{};
    int32_t m_store = -1;
};

// Whether the chain's check covers the local, adding it to the locals checked where there is room
// (those past the chain's own repeat the first).
bool ChainChecksLocal(VMArithChain& chain, int32_t slot)
{
    const int32_t offset = CellOffset(slot);
    int32_t distinct = 1;
    for (int32_t k = 0; k < kMaxChainLocals; ++k) {
        if (chain.checked[k] == offset) return true;
        if (k > 0 && chain.checked[k] != chain.checked[0]) ++distinct;
    }
    if (distinct == kMaxChainLocals) return false;
    chain.checked[distinct] = offset;
    if (slot > chain.checkedMax) chain.checkedMax = slot;
    return true;
}

// The hot form of an instruction that no fused sequence starts at.
VMLoopOp HotOpOf(uint32_t word, const uint8_t* operand)
{
    const uint32_t slot = VM_Slot(word);
    int32_t read = 0;
    bool argument = false;
    switch (slot) {
    case SLOT_PUSHLOCAL:
        return ReadSource(word, operand, &read, &argument) ? kLoopPushLocal : kLoopGeneric;
    case SLOT_PUSHIMMEDIATE:
        return kLoopPushImmediate;
    case SLOT_PUSH:
        switch (VM_Type1(word)) {
        case VMT_IMMEDIATE: return kLoopPushImmediate;
        case VMT_INT: return VM_HasOperand(word) ? kLoopPushInt : kLoopGeneric;
        case VMT_DOUBLE: return VM_HasOperand(word) ? kLoopPushDouble : kLoopGeneric;
        default: return ReadSource(word, operand, &read, &argument) && argument ? kLoopPushArgument : kLoopGeneric;
        }
    case SLOT_POP:
        return IsLocalStore(word, operand) ? kLoopPopLocal : kLoopGeneric;
    case SLOT_ADD:
    case SLOT_SUB:
    case SLOT_MUL:
    case SLOT_DIV:
        if (!IsArithOnVariables(word)) return kLoopGeneric;
        return slot == SLOT_ADD ? kLoopAdd : slot == SLOT_SUB ? kLoopSub : slot == SLOT_MUL ? kLoopMul : kLoopDiv;
    case SLOT_SET:
        return VM_Mode(word) - 1u < 6u && VM_Type1(word) == VMT_VARIABLE && VM_Type2(word) == VMT_VARIABLE ? kLoopCompare
                                                                                                             : kLoopGeneric;
    case SLOT_BRANCH: return kLoopBranch;
    case SLOT_BRANCHTRUE: return kLoopBranchTrue;
    case SLOT_BRANCHFALSE: return kLoopBranchFalse;
    case SLOT_CALL:
        return VM_Type1(word) == VMT_INT && VM_HasOperand(word) && VM_IsScriptCallIndex(VM_ReadInt32(operand)) ? kLoopCallScript
                                                                                                              : kLoopGeneric;
    case SLOT_RET: return VM_Type1(word) == VMT_VARIABLE ? kLoopReturn : kLoopGeneric;
    default: return kLoopGeneric;
    }
}

}  // namespace

void VM_ChooseLoopOps(VMBuffer* buffer, const int32_t* offsets, int32_t count)
{
    const uint8_t* code = buffer->m_pBuffer;
    auto wordAt = [&](int32_t i) { return VM_ReadWord(code + offsets[i]); };
    auto operandAt = [&](int32_t i) { return code + offsets[i] + 4; };
    auto indexAt = [&](int64_t offset) { return offset >= buffer->m_size ? count : buffer->m_pIndexMap[offset / 4]; };
    auto endOf = [&](int32_t i) { return i < count ? offsets[i] : buffer->m_size; };
    auto slotOf = [&](int32_t i) { return static_cast<uint8_t>(VM_Slot(wordAt(i))); };
    // The comparison kind of the set.<c>.v at set and the bt/bf after it, with where it leads.
    auto takeTest = [&](VMFusedOp& f, int32_t set) {
        const uint32_t branch = wordAt(set + 1);
        const int64_t target = VM_BranchTarget(branch, offsets[set + 1]);
        f.compare = VM_Mode(wordAt(set));
        f.branchIfTrue = VM_Slot(branch) == SLOT_BRANCHTRUE;
        f.targetPc = static_cast<int32_t>(target);
        f.targetIndex = indexAt(target);
    };

    auto MakeFusedTable = [&] {
        if (buffer->m_pFused == nullptr)
            buffer->m_pFused = static_cast<VMFusedOp*>(QV_ALLOC(sizeof(VMFusedOp) * (static_cast<size_t>(count) + 1), true));
    };
    uint8_t* ops = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(count) + 1, true));
    buffer->m_pLoopOps = ops;
    std::vector<VMArithChain> chains;
    for (int32_t i = 0; i < count; ++i) {
        VMFusedOp f{};
        VMLoopOp op = kLoopGeneric;
        int32_t length = 0;
        const uint32_t w0 = wordAt(i);
        double constant = 0;
        uint32_t type = 0;
        bool secondArgument = false;
        if (i + 2 < count && ReadSource(w0, operandAt(i), &f.local, &f.argument) &&
            ConstantOf(wordAt(i + 1), operandAt(i + 1), &constant, &type)) {
            const uint32_t w2 = wordAt(i + 2);
            // Against a finite constant the difference is the plain subtraction (see
            // VM_RealDifference): the fused test takes that, an infinite one is left to the plain path.
            if (VM_Slot(w2) == SLOT_SET && VM_Mode(w2) - 1u < 6u && VM_Type1(w2) == type && VM_Type2(w2) == VMT_VARIABLE &&
                std::isfinite(constant) && i + 3 < count && (VM_Slot(wordAt(i + 3)) == SLOT_BRANCHTRUE || VM_Slot(wordAt(i + 3)) == SLOT_BRANCHFALSE)) {
                takeTest(f, i + 2);
                op = kFusedCompareBranch;
                length = 4;
            } else if (IsArithOnConstant(w2, type)) {
                f.op = slotOf(i + 2);
                if (i + 3 < count && IsLocalStore(wordAt(i + 3), operandAt(i + 3))) {
                    f.store = StoreSlotOf(operandAt(i + 3));
                    op = kFusedReadArithStore;
                    length = 4;
                } else {
                    op = f.argument ? kFusedArgumentArith : kFusedReadArith;
                    length = 3;
                }
            }
        } else if (i + 2 < count && ReadSource(w0, operandAt(i), &f.local, &f.argument) && IsPlainConv(wordAt(i + 1)) &&
                   VM_Type2(wordAt(i + 1)) == VMT_INT && IsIndexedLocalRead(wordAt(i + 2), operandAt(i + 2), &f.second)) {
            op = kFusedReadIndexedLocal;
            length = 3;
        } else if (i + 4 < count && ReadSource(w0, operandAt(i), &f.third, &secondArgument) && !secondArgument &&
                   ReadSource(wordAt(i + 1), operandAt(i + 1), &f.local, &f.argument) && IsPlainConv(wordAt(i + 2)) &&
                   VM_Type2(wordAt(i + 2)) == VMT_INT && IsIndexedLocalRead(wordAt(i + 3), operandAt(i + 3), &f.second) &&
                   IsArithOnVariables(wordAt(i + 4))) {
            f.op = slotOf(i + 4);
            if (i + 5 < count && IsLocalStore(wordAt(i + 5), operandAt(i + 5))) {
                f.store = StoreSlotOf(operandAt(i + 5));
                op = kFusedLocalWithElementStore;
                length = 6;
            } else {
                op = kFusedLocalWithElement;
                length = 5;
            }
        } else if (i + 3 < count && ReadSource(w0, operandAt(i), &f.third, &secondArgument) && !secondArgument &&
                   ReadSource(wordAt(i + 1), operandAt(i + 1), &f.local, &f.argument) && IsPlainConv(wordAt(i + 2)) &&
                   VM_Type2(wordAt(i + 2)) == VMT_INT && IsIndexedLocalStore(wordAt(i + 3), operandAt(i + 3), &f.store)) {
            op = kFusedLocalToElement;
            length = 4;
        } else if (i + 2 < count && ReadSource(w0, operandAt(i), &f.local, &f.argument) && IsPlainConv(wordAt(i + 1)) &&
                   VM_Type2(wordAt(i + 1)) == VMT_INT && IsIndexedLocalStore(wordAt(i + 2), operandAt(i + 2), &f.store)) {
            op = kFusedStoreIndexedLocal;
            length = 3;
        } else if (i + 1 < count && VM_Slot(w0) == SLOT_PUSHLOCAL && ReadSource(w0, operandAt(i), &f.local, &f.argument) &&
                   !f.argument &&
                   (buffer->m_pHandlers[i + 1] == VM_PushStackTopBuiltin || buffer->m_pHandlers[i + 1] == VM_PopStackTopBuiltin)) {
            // The instance a local names, and one of its built-in variables read or written.
            const auto idAt = [&](int32_t at) { return static_cast<int32_t>(VM_ReadWord(operandAt(at)) & VARREF_ID_MASK); };
            f.second = idAt(i + 1);
            f.targetPc = offsets[i + 1];
            f.builtin = Variable_BuiltIn_Slot(f.second);
            op = buffer->m_pHandlers[i + 1] == VM_PushStackTopBuiltin ? kFusedLocalBuiltinRead : kFusedLocalBuiltinWrite;
            length = 2;
            // Or read, changed by a constant and written back through the same local.
            int32_t again = -1;
            bool againArgument = true;
            if (op == kFusedLocalBuiltinRead && i + 5 < count && ConstantOf(wordAt(i + 2), operandAt(i + 2), &constant, &type) &&
                IsArithOnConstant(wordAt(i + 3), type) && VM_Slot(wordAt(i + 4)) == SLOT_PUSHLOCAL &&
                ReadSource(wordAt(i + 4), operandAt(i + 4), &again, &againArgument) && !againArgument && again == f.local &&
                buffer->m_pHandlers[i + 5] == VM_PopStackTopBuiltin && idAt(i + 5) == f.second) {
                f.op = slotOf(i + 3);
                op = kFusedLocalBuiltinUpdate;
                length = 6;
            }
        } else if (buffer->m_pHandlers[i] == VM_PushOwnBuiltin || buffer->m_pHandlers[i] == VM_PushOwnBuiltinTest) {
            // Self's or other's built-in variable (a field read as it stands takes no call), and
            // the test against a finite constant that follows it with its branch.
            const VMVariableRef ref{VM_ReadWord(operandAt(i))};
            f.second = ref.Id();
            f.op = ref.Target(w0) == TARGET_OTHER ? 1 : 0;
            f.builtin = Variable_BuiltIn_Slot(f.second);
            op = kFusedOwnBuiltinRead;
            length = 1;
            if (buffer->m_pHandlers[i] == VM_PushOwnBuiltinTest && i + 3 < count &&
                ConstantOf(wordAt(i + 1), operandAt(i + 1), &constant, &type) && std::isfinite(constant)) {
                // The handler's choice checked the test's form (VM_IsConstantTest).
                takeTest(f, i + 2);
                op = kFusedOwnBuiltinTest;
                length = 4;
            } else {
                constant = 0;
            }
        } else if (i + 1 < count && ReadSource(w0, operandAt(i), &f.local, &f.argument) && IsPlainConv(wordAt(i + 1))) {
            const uint32_t to = VM_Type2(wordAt(i + 1));
            op = to == VMT_INT ? kFusedReadConvInt : to == VMT_BOOL ? kFusedReadConvBool : kFusedReadConvDouble;
            length = 2;
        } else if (i + 3 < count && IsSelfVariable(w0, operandAt(i), true) &&
                   ConstantOf(wordAt(i + 1), operandAt(i + 1), &constant, &type) && IsArithOnConstant(wordAt(i + 2), type) &&
                   IsSelfVariable(wordAt(i + 3), operandAt(i + 3), false) &&
                   (VM_ReadWord(operandAt(i + 3)) & VARREF_ID_MASK) == (VM_ReadWord(operandAt(i)) & VARREF_ID_MASK)) {
            f.local = static_cast<int32_t>(VM_ReadWord(operandAt(i)) & VARREF_ID_MASK);
            f.op = slotOf(i + 2);
            op = kFusedSelfArithStore;
            length = 4;
        } else if (i + 1 < count &&
                   ((ConstantOf(w0, operandAt(i), &constant, &type) && IsArithOnConstant(wordAt(i + 1), type)) ||
                    (ReadSource(w0, operandAt(i), &f.local, &f.argument) && !f.argument && IsArithOnVariables(wordAt(i + 1))))) {
            // The value on the stack combined with a constant or a local.
            const bool local = VM_Slot(w0) == SLOT_PUSHLOCAL;
            f.op = slotOf(i + 1);
            if (i + 2 < count && IsLocalStore(wordAt(i + 2), operandAt(i + 2))) {
                f.store = StoreSlotOf(operandAt(i + 2));
                op = local ? kFusedTopLocalArithStore : kFusedTopArithStore;
                length = 3;
            } else {
                op = local ? kFusedTopLocalArith : kFusedTopArith;
                length = 2;
            }
        } else if (i + 2 < count && ReadSource(w0, operandAt(i), &f.local, &f.argument) && !f.argument &&
                   ReadSource(wordAt(i + 1), operandAt(i + 1), &f.second, &secondArgument) && !secondArgument) {
            const uint32_t w2 = wordAt(i + 2);
            if (IsArithOnVariables(w2)) {
                f.op = slotOf(i + 2);
                if (i + 3 < count && IsLocalStore(wordAt(i + 3), operandAt(i + 3))) {
                    f.store = StoreSlotOf(operandAt(i + 3));
                    op = kFusedTwoLocalsStore;
                    length = 4;
                } else {
                    op = kFusedTwoLocals;
                    length = 3;
                }
            } else if (i + 4 < count && ConstantOf(w2, operandAt(i + 2), &constant, &type) &&
                       IsArithOnConstant(wordAt(i + 3), type) && IsArithOnVariables(wordAt(i + 4))) {
                f.op = slotOf(i + 4);
                f.op2 = slotOf(i + 3);
                op = kFusedLocalWithReadArith;
                length = 5;
            }
        }
        // A chain of two arithmetic operations or more takes the place of a shorter sequence.
        ChainReader reader;
        const int32_t chainLength = reader.Read(code, offsets, i, count);
        if (chainLength > length) {
            f = VMFusedOp{};
            // Its place in the chain table until the table is made.
            f.local = static_cast<int32_t>(chains.size());
            chains.push_back(reader.Chain());
            f.store = reader.Store();
            op = f.store >= 0 ? kFusedChainStore : kFusedChain;
            length = chainLength;
            constant = 0;
        }
        if (op == kLoopGeneric) {
            ops[i] = HotOpOf(w0, operandAt(i));
            continue;
        }
        MakeFusedTable();
        // x - c is x + (-c) bit for bit unless c is a NaN, whose sign the negation would flip: as
        // an add the step takes the loop's first arithmetic path.
        if (!std::isnan(constant)) {
            const bool right = op == kFusedReadArith || op == kFusedArgumentArith || op == kFusedReadArithStore || op == kFusedSelfArithStore ||
                               op == kFusedTopArith || op == kFusedTopArithStore || op == kFusedLocalBuiltinUpdate;
            uint8_t* const constantOp = right ? &f.op : op == kFusedLocalWithReadArith ? &f.op2 : nullptr;
            if (constantOp != nullptr && *constantOp == SLOT_SUB) {
                *constantOp = SLOT_ADD;
                constant = -constant;
            }
        }
        f.constant = constant;
        // The loop finds an element sequence's locals among the slots with one test, and their
        // cells by offset; an index read from an argument takes the path that reads either.
        if (op == kFusedLocalWithElementStore || op == kFusedLocalToElement) {
            f.highestSlot = f.argument ? INT32_MAX : std::max({f.local, f.second, f.store, f.third});
            f.thirdCell = CellOffset(f.third);
            f.localCell = CellOffset(f.local);
            f.secondCell = CellOffset(f.second);
            f.storeCell = CellOffset(f.store);
        }
        f.nextIndex = i + length;
        f.nextPc = endOf(i + length);
        buffer->m_pFused[i] = f;
        ops[i] = op;
    }
    if (!chains.empty()) {
        buffer->m_pChains = static_cast<VMArithChain*>(QV_ALLOC(sizeof(VMArithChain) * chains.size(), false));
        std::memcpy(static_cast<void*>(buffer->m_pChains), chains.data(), sizeof(VMArithChain) * chains.size());
        for (int32_t i = 0; i < count; ++i) {
            if (ops[i] == kFusedChain || ops[i] == kFusedChainStore) buffer->m_pFused[i].chain = &buffer->m_pChains[buffer->m_pFused[i].local];
        }
    }
    // A result of arithmetic or an argument returned at once goes to the caller's stack without
    // a round through the loop; a sum, the commonest, without looking at which operation it is.
    for (int32_t i = 0; i + 1 < count; ++i) {
        if (ops[i + 1] != kLoopReturn) continue;
        if (ops[i] == kLoopAdd) ops[i] = kFusedAddReturn;
        if (ops[i] == kLoopSub || ops[i] == kLoopMul || ops[i] == kLoopDiv) ops[i] = kFusedArithReturn;
        if (ops[i] == kLoopPushArgument) ops[i] = kFusedArgumentReturn;
    }
    // A script call by index keeps what it leads to at its instruction (VMCallSite), zeroed:
    // nothing learnt.
    if (std::find(ops, ops + count, static_cast<uint8_t>(kLoopCallScript)) != ops + count) MakeFusedTable();
    if (buffer->m_pFused == nullptr) return;
    // A branch to a fused test runs the test itself, sparing the loop one round.
    for (int32_t i = 0; i < count; ++i) {
        if (VM_Slot(wordAt(i)) != SLOT_BRANCH) continue;
        const int32_t target = indexAt(VM_BranchTarget(wordAt(i), offsets[i]));
        if (target >= count || ops[target] != kFusedCompareBranch) continue;
        buffer->m_pFused[i] = buffer->m_pFused[target];
        ops[i] = kFusedCompareBranch2;
    }
    // A local changed and stored just before such a branch goes on to it without a dispatch; a
    // local that is changed, stored and tested, all of it at once.
    for (int32_t i = 0; i < count; ++i) {
        VMFusedOp& f = buffer->m_pFused[i];
        if ((ops[i] != kFusedReadArithStore && ops[i] != kFusedChainStore) || f.nextIndex >= count ||
            ops[f.nextIndex] != kFusedCompareBranch2)
            continue;
        const VMFusedOp& test = buffer->m_pFused[f.nextIndex];
        if (ops[i] == kFusedChainStore) {
            ops[i] = kFusedChainStoreThenTest;
        } else if (f.argument || f.local != f.store || test.argument || test.local != f.store) {
            ops[i] = kFusedReadArithStoreThenTest;
        } else {
            f.bound = test.constant;
            f.compare = test.compare;
            f.branchIfTrue = test.branchIfTrue;
            f.targetIndex = test.targetIndex;
            f.targetPc = test.targetPc;
            f.nextIndex = test.nextIndex;
            f.nextPc = test.nextPc;
            const bool countUp = f.op == SLOT_ADD && test.compare == CMP_LT && !test.branchIfTrue && std::isfinite(test.constant);
            ops[i] = countUp ? kFusedCountUp : kFusedStepAndTest;
        }
    }
    // A chain stored just before such a step goes on into it: the step's fields join the chain's
    // (whose local, constant and test fields it does not use), with where the step stands.
    for (int32_t i = 0; i < count; ++i) {
        VMFusedOp& f = buffer->m_pFused[i];
        if (ops[i] != kFusedChainStore || f.nextIndex >= count ||
            (ops[f.nextIndex] != kFusedStepAndTest && ops[f.nextIndex] != kFusedCountUp))
            continue;
        const bool countUp = ops[f.nextIndex] == kFusedCountUp;
        const VMFusedOp step = buffer->m_pFused[f.nextIndex];
        VMArithChain* const chain = f.chain;
        // The counter joins the locals the chain checks, so that the step tests nothing of its
        // own; without room among them the two stay apart.
        if (!ChainChecksLocal(*chain, step.local)) continue;
        const int32_t store = f.store;
        const int32_t stepIndex = f.nextIndex;
        const int32_t stepPc = f.nextPc;
        f = step;
        f.chain = chain;
        f.store = store;
        f.second = stepIndex;
        f.third = stepPc;
        ops[i] = countUp ? kFusedChainStoreThenCountUp : kFusedChainStoreThenStep;
    }
    // A read through a local that a read through the same local follows: the instance the first
    // finds serves the next one (nothing between them can change the local or the instance).
    for (int32_t i = 0; i < count; ++i) {
        VMFusedOp& f = buffer->m_pFused[i];
        if (ops[i] == kFusedLocalBuiltinRead && f.nextIndex < count && ops[f.nextIndex] == kFusedLocalBuiltinRead &&
            buffer->m_pFused[f.nextIndex].local == f.local)
            f.readsOn = true;
    }
    // Likewise a write or an update that an update through the same local follows: a float's
    // store runs no code, so the instance the first found is the one the next finds.
    for (int32_t i = 0; i < count; ++i) {
        VMFusedOp& f = buffer->m_pFused[i];
        if ((ops[i] == kFusedLocalBuiltinWrite || ops[i] == kFusedLocalBuiltinUpdate) && f.nextIndex < count &&
            ops[f.nextIndex] == kFusedLocalBuiltinUpdate && buffer->m_pFused[f.nextIndex].local == f.local)
            f.updatesOn = true;
    }
    // A local changed and stored that nothing of the above took on.
    for (int32_t i = 0; i < count; ++i) {
        if (ops[i] == kFusedReadArithStore && !buffer->m_pFused[i].argument) ops[i] = kFusedLocalArithStore;
    }
    // A sum written through a local at once: the write's fields serve the add.
    for (int32_t i = 0; i + 1 < count; ++i) {
        if (ops[i] != kLoopAdd || ops[i + 1] != kFusedLocalBuiltinWrite) continue;
        buffer->m_pFused[i] = buffer->m_pFused[i + 1];
        ops[i] = kFusedAddBuiltinWrite;
    }
    // A test of an argument (a script's guard) reads it without asking which it reads; a branch
    // to it has taken its fields already.
    for (int32_t i = 0; i < count; ++i)
        if (ops[i] == kFusedCompareBranch && buffer->m_pFused[i].argument) ops[i] = kFusedArgumentTest;
    // An argument changed by a constant and handed to a script call (a script's recursion) goes
    // on into the call without a dispatch.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t next = buffer->m_pFused[i].nextIndex;
        if (ops[i] == kFusedArgumentArith && next < count && ops[next] == kLoopCallScript) ops[i] = kFusedArgumentArithCall;
    }
}
