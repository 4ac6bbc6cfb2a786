// What the operand stack of a code holds before each of its instructions: which entries are
// whole values and string slots that own a reference, which are plain numbers, and where
// with-block frames lie. The stack itself carries no types, so code that leaves early (an exit
// or return inside an expression, a switch or a with-block) or an exception that leaves a run
// would drop the values still on it without releasing them. The layout is worked out from the
// instructions' effects the first time an early end needs it, and kept with the buffer.
#pragma once

#include <cstdint>

class VMBuffer;
struct VMExecContext;
struct VMStackLayout;

// The layout record of the buffer for code starting at startOffset, built on first use; null
// for a buffer that preparation refused.
const VMStackLayout* VM_StackLayoutOf(VMBuffer* buffer, int32_t startOffset);
void VM_FreeStackLayouts(VMBuffer* buffer);

// Cells of the layout record, one per 4 stack bytes from the bottom of the frame's stack up.
enum VMStackCell : uint8_t {
    kCellPlain = 'R',    // a number or anything that owns nothing
    kCellString = 'S',   // a string slot owning one reference
    kCellValue = 'V',    // the lowest 4 bytes of a whole value (the other 12 are kCellValueRest)
    kCellValueRest = 'v',
    kCellWith = 'W',     // one with-block frame, of the size its own words give
    kCellUnknown = 'U',  // 4 bytes of a kind the walk cannot tell: never released
};

// The layout before the instruction at the byte offset (or at the end of the code, its length)
// as a text of cells (bottom first), or null when no path from the start reaches it or its paths
// disagree.
const char* VM_StackLayoutAt(const VMStackLayout* layout, int32_t pc, int32_t* length);

// The code of the context's innermost frame ends early with sp as its stack pointer, before the
// instruction at its current pc: releases every value and string between sp and the frame
// except the top keepTop bytes (a return's own result). Nothing is released when the layout is
// not known or does not match the stack exactly.
void VM_ReleaseFrameStack(VMExecContext* context, uint8_t* sp, int32_t keepTop);
// The same before the instruction at pc, or at the end of the code when pc is its length (code
// that ran off its end).
void VM_ReleaseFrameStackAt(VMExecContext* context, uint8_t* sp, int32_t pc, int32_t keepTop);
// An exception leaves the innermost frame of the context, whose stack pointer is lost: releases
// the values beneath the operands of the instruction at pc (the failing one, or with suspended
// the call whose end is pc), stepping over with-block frames. With above, only what was pushed beyond that stack position goes
// (an exception caught by a try of the frame, which went on from there).
void VM_ReleaseFrameStackOnThrow(VMExecContext* context, int32_t pc, bool suspended, const uint8_t* above = nullptr);
