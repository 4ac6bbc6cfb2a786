// Conversion, branches, with-blocks and returns. Built: the typed conversions between the
// number types, bools and variables; the branches; ret and exit.
#include <cstdint>

#include "platform/Numeric.h"
#include "vm/CallFrame.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/VMStack.h"

namespace {

// A number of one of the typed conversions' source types, read from its slot.
struct Number {
    uint32_t type;  // d, f, i, l or b
    double d;
    float f;
    int64_t l;      // i, l and b
};

// The type that a variable source converts from; false after the source's error.
bool VariableSource(const RValue& v, uint32_t destination, Number* n, bool* undefinedToBool, VMExecContext* context)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: n->type = VMT_DOUBLE; n->d = v.val; return true;
    case VALUE_INT32: n->type = VMT_INT; n->l = v.v32; return true;
    case VALUE_INT64:
    case VALUE_OBJECT: n->type = VMT_LONG; n->l = v.v64; return true;
    case VALUE_STRING: n->type = VMT_STRING; return true;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        if (destination == VMT_BOOL) {
            *undefinedToBool = true;
            return true;
        }
        VM_FatalError(context, "DoConv :1: illegal undefined/null use");
        return false;
    case VALUE_ARRAY: VM_FatalError(context, "DoConv :1: illegal array use"); return false;
    case VALUE_PTR: VM_FatalError(context, "DoConv :1: illegal pointer use"); return false;
    case VALUE_UNSET: VM_FatalError(context, "DoConv :1: Could not find variable"); return false;
    default: VM_FatalError(context, "DoConv :1: Malformed variable"); return false;
    }
}

double ToDouble(const Number& n)
{
    switch (n.type) {
    case VMT_DOUBLE: return n.d;
    case VMT_FLOAT: return n.f;
    case VMT_BOOL: return n.l != 0 ? 1.0 : 0.0;
    default: return static_cast<double>(n.l);
    }
}

int64_t ToInt64(const Number& n)
{
    switch (n.type) {
    case VMT_DOUBLE: return Numeric_TruncToInt64(n.d);
    case VMT_FLOAT: return Numeric_TruncToInt64(n.f);
    case VMT_BOOL: return n.l != 0 ? 1 : 0;
    default: return n.l;
    }
}

int32_t ToInt32(const Number& n)
{
    switch (n.type) {
    case VMT_DOUBLE: return Numeric_TruncToInt32(n.d);
    case VMT_FLOAT: return Numeric_TruncToInt32(n.f);
    default: return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ToInt64(n))));
    }
}

bool ToBool(const Number& n)
{
    switch (n.type) {
    case VMT_DOUBLE: return n.d > 0.5;
    case VMT_FLOAT: return n.f > 0.5f;
    case VMT_BOOL: return n.l != 0;
    default: return n.l > 0;
    }
}

void CountBranch()
{
    if ((++g_BranchCounter & 4095u) == 0 && g_VMGameServices.processMessages != nullptr) g_VMGameServices.processMessages();
}

int32_t BranchTarget(uint32_t word, const uint8_t* operand, const VMExecContext* context)
{
    // The word's own offset: the operand pointer lies just after it.
    return static_cast<int32_t>(VM_BranchTarget(word, static_cast<int32_t>(operand - 4 - context->pBytecode)));
}

}  // namespace

QV_HANDLER(DoConv)
{
    // not built yet: the ECMAScript-style to-boolean and to-number conversions.
    if ((VM_Mode(word) & 3) != 0) return VM_NotBuiltYet(word, sp, context);
    const uint32_t source = VM_Type1(word);
    const uint32_t destination = VM_Type2(word);
    const int32_t width = VM_StackEntrySize(source);
    Number n{source, 0.0, 0.0f, 0};
    bool undefinedToBool = false;
    switch (source) {
    case VMT_DOUBLE: n.d = Stack_Double(sp); break;
    case VMT_FLOAT: n.f = Stack_Float(sp); break;
    case VMT_INT:
    case VMT_BOOL: n.l = Stack_Int32(sp); break;
    case VMT_LONG: n.l = Stack_Int64(sp); break;
    case VMT_STRING: break;
    case VMT_VARIABLE:
        if (!VariableSource(Stack_Value(sp), destination, &n, &undefinedToBool, context)) return sp;
        break;
    default:
        VM_FatalError(context, "DoConv :: Execution Error");
        return sp;
    }
    if (destination == VMT_STRING || (n.type == VMT_STRING && destination != VMT_VARIABLE)) {
        // not built yet: conversions from and to texts.
        return VM_NotBuiltYet(word, sp, context);
    }
    uint8_t* const end = sp + width;
    switch (destination) {
    case VMT_DOUBLE: Stack_SetDouble(end - 8, ToDouble(n)); return end - 8;
    case VMT_FLOAT: Stack_SetFloat(end - 4, n.type == VMT_LONG ? static_cast<float>(static_cast<double>(n.l)) : static_cast<float>(ToDouble(n))); return end - 4;
    case VMT_INT: Stack_SetInt32(end - 4, ToInt32(n)); return end - 4;
    case VMT_LONG: Stack_SetInt64(end - 8, ToInt64(n)); return end - 8;
    case VMT_BOOL: {
        const bool value = !undefinedToBool && ToBool(n);
        if (source == VMT_VARIABLE) {
            RValue v = Stack_Value(sp);
            RValue_Release(&v);
        }
        Stack_SetInt32(end - 4, value ? 1 : 0);
        return end - 4;
    }
    case VMT_VARIABLE: {
        RValue v;
        if (source == VMT_VARIABLE) {
            // A variable keeps its value, made one of the converted kinds.
            v = Stack_Value(sp);
            if (n.type == VMT_DOUBLE) RValue_InitReal(&v, n.d);
            else if (n.type == VMT_INT) RValue_InitReal(&v, static_cast<double>(n.l));
            else if (n.type == VMT_LONG) RValue_InitInt64(&v, n.l);
        } else {
            v = Stack_ToVariable(sp, source);
        }
        Stack_SetValue(end - 16, v);
        return end - 16;
    }
    default:
        VM_FatalError(context, "DoConv :: Execution Error");
        return sp;
    }
}

QV_HANDLER(DoBranch)
{
    CountBranch();
    VM_JumpTo(context, BranchTarget(word, operand, context));
    return sp;
}

QV_HANDLER(DoBranchTrue)
{
    CountBranch();
    const int32_t value = Stack_Int32(sp);
    if (value != 0) VM_JumpTo(context, BranchTarget(word, operand, context));
    return sp + 4;
}

QV_HANDLER(DoBranchFalse)
{
    CountBranch();
    const int32_t value = Stack_Int32(sp);
    if (value == 0) VM_JumpTo(context, BranchTarget(word, operand, context));
    return sp + 4;
}

QV_HANDLER(DoRet)
{
    const uint32_t type = VM_Type1(word);
    // Whatever the type, the result is a whole value: a caller's call takes 16 bytes.
    const RValue value = type == VMT_IMMEDIATE ? Value_Undefined() : Stack_ToVariable(sp, type);
    if (context->callDepth > 0) {
        uint8_t* at = VM_ReturnFromScript(context) - 16;
        Stack_SetValue(at, value);
        return at;
    }
    uint8_t* const at = sp + (type == VMT_IMMEDIATE ? 0 : VM_StackEntrySize(type)) - 16;
    Stack_SetValue(at, value);
    context->pResultSlot = at;
    context->pc = context->codeLength;
    return at;
}

QV_HANDLER(DoExit)
{
    if (context->callDepth > 0) {
        uint8_t* at = VM_ReturnFromScript(context) - 16;
        Stack_SetValue(at, Value_Undefined());
        return at;
    }
    context->pc = context->codeLength;
    return sp;
}

// not built yet: with-blocks.
QV_HANDLER(DoPushEnv) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoPopEnv) { return VM_NotBuiltYet(word, sp, context); }
