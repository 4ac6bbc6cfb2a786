#include "vm/StackEffect.h"

#include "vm/Handlers.h"
#include "vm/Instruction.h"

namespace {

// Stack bytes that a variable reference takes besides the value: the array index, the target
// taken off the stack, and the values of the stack-top and element targets.
int32_t ReferencePops(uint32_t word, const uint8_t* operand, bool push, int32_t stackTarget)
{
    int32_t target = VM_Immediate(word);
    int32_t bytes = 0;
    if (VM_HasOperand(word)) {
        const VMVariableRef ref{VM_ReadWord(operand)};
        if (push ? ref.PushTakesIndex() : ref.PopTakesIndex()) bytes += 4;
        if (!ref.TargetInWord()) {
            // The target comes off the stack: 4 bytes, and the values it names when the caller
            // knows what was pushed there (a biased target is an instance id, never -9 or -10).
            bytes += 4;
            target = ref.TargetPlus() ? 0 : stackTarget;
        } else {
            target = ref.Target(word);
        }
    }
    if (target == TARGET_STACKTOP) bytes += 16;
    if (target == TARGET_ELEMENT) bytes += 32;
    return bytes;
}

}  // namespace

VMStackEffect VM_InstructionStackEffect(uint32_t word, const uint8_t* operand, int32_t stackTarget)
{
    const uint32_t t1 = VM_Type1(word);
    const uint32_t t2 = VM_Type2(word);
    const int32_t w1 = VM_StackEntrySize(t1);
    const int32_t w2 = VM_StackEntrySize(t2);
    switch (VM_Slot(word)) {
    case SLOT_PUSH: {
        if (t1 != VMT_VARIABLE) return {0, 0, kVMPushWidth[t1]};
        const int32_t pops = ReferencePops(word, operand, true, stackTarget);
        return {pops, pops, 16};
    }
    case SLOT_PUSHLOCAL:
    case SLOT_PUSHGLOBAL:
    case SLOT_PUSHBUILTIN:
        return {0, 0, 16};
    case SLOT_PUSHIMMEDIATE:
        return {0, 0, 4};
    case SLOT_POP: {
        if (t1 == VMT_IMMEDIATE) {
            // Slot move: the top value of type 2's width goes beneath the 4k bytes under it (k
            // above 0 only), then the stack pointer moves by 4m bytes.
            const int32_t k = static_cast<int8_t>(word & 0xFF);
            const int32_t m = static_cast<int8_t>((word >> 8) & 0xFF);
            const int32_t reach = k > 0 && w2 > 0 ? 4 * k + w2 : 0;
            const int32_t pop = m > 0 ? 4 * m : 0;
            return {reach > pop ? reach : pop, pop, m < 0 ? -4 * m : 0};
        }
        if (t1 != VMT_INT && t1 != VMT_VARIABLE) return {0, 0, 0};
        const int32_t pops = w2 + ReferencePops(word, operand, false, stackTarget);
        // A delete leaves its bool result.
        return {pops, pops, t2 == VMT_DELETE ? 16 : 0};
    }
    case SLOT_DUP: {
        if (w1 == 0) return {0, 0, 0};
        const uint32_t low = word & 0xFFFF;
        if ((word & WORD_UNSIGNED_FLAG) != 0) {
            const int32_t slots = static_cast<int32_t>((low & 0x7FF) + ((low >> 11) & 0xF));
            return {slots * w1, 0, 0};
        }
        const int32_t bytes = static_cast<int32_t>((low & 0x7FFF) + 1) * w1;
        return {bytes, 0, bytes};
    }
    // The result widths are exact: a loop whose body converts a variable to an int32 must
    // not seem to grow the stack on every round.
    case SLOT_CONV:
        return {w1, w1, VM_ConvResultWidth(word)};
    case SLOT_NEG:
    case SLOT_NOT:
        return {w1, w1, VM_BitwiseResultWidth(word)};
    case SLOT_MUL:
    case SLOT_DIV:
    case SLOT_REM:
    case SLOT_MOD:
    case SLOT_ADD:
    case SLOT_SUB:
        return {w1 + w2, w1 + w2, VM_ArithmeticResultWidth(word)};
    case SLOT_AND:
    case SLOT_OR:
    case SLOT_XOR:
    case SLOT_SHL:
    case SLOT_SHR:
        return {w1 + w2, w1 + w2, VM_BitwiseResultWidth(word)};
    case SLOT_SET:
        return {w1 + w2, w1 + w2, 4};
    case SLOT_BRANCH:
        return {0, 0, 0};
    case SLOT_BRANCHTRUE:
    case SLOT_BRANCHFALSE:
        return {4, 4, 0};
    case SLOT_CALL: {
        const int32_t argc = static_cast<int32_t>(VM_ImmediateUnsigned(word));
        if (t1 == VMT_VARIABLE) return {32 + 16 * argc, 32 + 16 * argc, 16};
        if (t1 == VMT_INT) return {16 * argc, 16 * argc, 16};
        return {0, 0, 0};
    }
    case SLOT_PUSHENV: {
        const int32_t pops = (word & WORD_STRUCT_FLAG) != 0 ? 16 : 4;
        return {pops, pops, VM_WITH_FRAME_MAX_BYTES};
    }
    case SLOT_POPENV:
        // Leaving the block drops its frame (the branch back to the body keeps it: the walk
        // treats that edge on its own).
        return {VM_WITH_FRAME_MAX_BYTES, VM_WITH_FRAME_MAX_BYTES, 0};
    case SLOT_RET:
        // At depth 0 the value stays as the run's result, made a whole value in place.
        return {w1, w1, 16};
    case SLOT_EXIT:
        return {0, 0, 0};
    case SLOT_POPNULL:
    case SLOT_BREAK:
        if (word >= 0xFF000000u) {
            switch (VM_Immediate(word)) {
            case BREAK_CHKINDEX: return {4, 0, 0};
            case BREAK_PUSHAF: return {20, 20, 16};
            case BREAK_POPAF: return {36, 36, 0};
            case BREAK_PUSHAC: return {20, 20, 16};
            case BREAK_SETOWNER: return {4, 4, 0};
            case BREAK_ISSTATICOK: return {0, 0, 4};
            default: return {0, 0, 0};
            }
        }
        return {w1, w1, 0};
    default:
        return {0, 0, 0};
    }
}

int32_t VM_StackTargetPosition(uint32_t word, const uint8_t* operand)
{
    if (!VM_HasOperand(word)) return -1;
    const uint32_t slot = VM_Slot(word);
    const uint32_t t1 = VM_Type1(word);
    const VMVariableRef ref{VM_ReadWord(operand)};
    if (slot == SLOT_PUSH && t1 == VMT_VARIABLE) {
        if (ref.TargetInWord()) return -1;
        return ref.PushTakesIndex() ? 4 : 0;
    }
    if (slot == SLOT_POP && (t1 == VMT_INT || t1 == VMT_VARIABLE)) {
        if (ref.TargetInWord()) return -1;
        // With type 1 = i the value lies on top of the reference; with v beneath it.
        const int32_t value = t1 == VMT_INT ? VM_StackEntrySize(VM_Type2(word)) : 0;
        return value + (ref.PopTakesIndex() ? 4 : 0);
    }
    return -1;
}
