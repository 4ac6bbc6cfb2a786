// The bitwise and unary instructions.
#include "vm/Handlers.h"

// not built yet: and, or, xor, neg, not, shl and shr.
QV_HANDLER(DoAnd) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoOr) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoXor) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoNeg) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoNot) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoShl) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoShr) { return VM_NotBuiltYet(word, sp, context); }
