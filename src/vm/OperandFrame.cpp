/*
 * The error exits of two-operand instructions copy the text to be quoted, release the operands,
 * then raise, so no message reads a string already released.
 */
#include "vm/OperandFrame.h"

#include <string>

#include "value/ValueError.h"

namespace vmops {

uint8_t* FailOperands(uint8_t* sp, uint32_t word, const Operand& right, const Operand& left, const char* text,
                      VMExecContext* context)
{
    const std::string copy = text;
    ReleaseSlots(sp, word, right);
    VM_FatalError(context, "%s", copy.c_str());
    // Steps past both slots: a double on top of a string gives sp + 8 + 4.
    return sp + right.width + left.width;
}

uint8_t* FailStringOperand(uint8_t* sp, uint32_t word, const Operand& right, const Operand& left,
                           const Operand& failing, const char* stringError, VMExecContext* context)
{
    const std::string quoted = TextOf(failing.s);
    // Goes by the slot types in word, not the effective types, so a right string already converted
    // to a real is still released.
    ReleaseSlots(sp, word, right);
    Value_RaiseError("unable to convert string \"%s\" to float", quoted.c_str());
    VM_FatalError(context, "%s", stringError);
    return sp + right.width + left.width;
}

void ReportAfterRelease(const char* format, const RefString* quoted, const Operand& a, const Operand& b)
{
    const std::string text = TextOf(quoted);
    ReleaseStrings(a, b);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    Value_RaiseError(format, text.c_str());
#pragma GCC diagnostic pop
}

}  // namespace vmops
