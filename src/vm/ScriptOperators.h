// The ECMAScript-style forms of the operators: both operands taken off the stack as whole
// values (right first), an unset one raised as a ReferenceError, the left operand converted
// before the right one through the object runtime's conversions (ObjectRuntimeHooks.h), a
// failed conversion raised as a TypeError, a pending exception ending the handler at once.
#pragma once

#include <cstdint>

struct VMExecContext;

namespace vmops {

enum class ScriptConversion : uint8_t { Number, Int32, Integer };

struct ScriptBinaryOp {
    const char* unsetLeft;   // ReferenceError texts
    const char* unsetRight;
    const char* failLeft;    // TypeError texts
    const char* failRight;
    ScriptConversion convertLeft;
    ScriptConversion convertRight;
    // The result from the two converted numbers (reals; an int64 is widened).
    double (*compute)(double left, double right, uint32_t word);
};

// Takes both operands and pushes the real result.
uint8_t* ScriptBinary(uint32_t word, uint8_t* sp, VMExecContext* context, const ScriptBinaryOp& op);
// add mode 1: to-primitive of both, then a concatenation when either is a string, else the sum.
uint8_t* ScriptAdd(uint32_t word, uint8_t* sp, VMExecContext* context);

// The unary forms on the top value of type 1.
enum class ScriptUnaryForm : uint8_t {
    Minus,       // neg mode 1
    Plus,        // neg mode 2
    LogicalNot,  // not mode 1: a bool slot
    BitwiseNot,  // not mode 2
    ToBoolean,   // conv mode bit 0: a bool slot
    ToNumber,    // conv mode bit 1
};
uint8_t* ScriptUnary(uint32_t word, uint8_t* sp, VMExecContext* context, ScriptUnaryForm form);

// The set kinds 7 to 15: relational comparisons, "in", abstract and strict equality; a bool slot.
uint8_t* ScriptCompare(uint32_t word, uint8_t* sp, VMExecContext* context);

}  // namespace vmops
