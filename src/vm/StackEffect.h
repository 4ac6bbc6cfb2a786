// What one instruction does to the depth of the stack, for the depth walk of code preparation
// and for the instruction that a breakpoint runs in place. Every handler keeps within the
// effect given here for its slot; handlers that push amounts known only at run time (bound
// arguments and argument padding of method calls) grow the stack themselves (VM_GrowStack).
#pragma once

#include <cstdint>

struct VMStackEffect {
    int32_t need;  // bytes that must lie on the stack (above the stack pointer) before it runs
    int32_t pop;   // bytes it takes off at least
    int32_t push;  // bytes it puts on at most
};

// The with-block frame that pushenv leaves on the stack takes at most this many bytes.
constexpr int32_t VM_WITH_FRAME_MAX_BYTES = 48;

// Width that push leaves for a constant of the type (types 7 and 15 leave 4 bytes: a string
// handle, an int32).
inline constexpr uint8_t kVMPushWidth[16] = {8, 4, 4, 8, 4, 16, 4, 4, 0, 0, 0, 0, 0, 0, 0, 4};

// The effect of the instruction that starts with word; operand points at its extra operand
// (read only when bit 30 is set). A push or pop whose target comes off the stack takes that
// 4-byte target, and also the value (-9) or the two values (-10) it names when stackTarget says
// which of them was pushed there; any other stackTarget takes the 4 bytes alone.
VMStackEffect VM_InstructionStackEffect(uint32_t word, const uint8_t* operand, int32_t stackTarget = 0);

// Where the target of a push or pop that takes it off the stack lies, in bytes from the top
// before the instruction runs; -1 for an instruction that does not take one.
int32_t VM_StackTargetPosition(uint32_t word, const uint8_t* operand);
