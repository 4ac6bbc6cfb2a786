// Script exceptions that escape every script try block: the game's own unhandled-exception
// handler, or the report that ends the game.
#pragma once

#include "vm/KXQVLException.h"

// Never returns. When exception_unhandled_handler holds a callable value, calls it with the
// global object as self and other and the exception's value as its argument, switches error
// capture on and ends the process with the handler's result as a 32-bit integer (0 when it does
// not convert). Otherwise shows the report as a fatal error (for an error struct the long
// message between two lines of 92 '#' and the stack lines below; for any other value its text)
// and ends the process with exit code 1.
void VM_HandleUnhandledException(const KXQVLException& exception);

// The value that exception_unhandled_handler installs: the real 0 (nothing callable) until set.
const RValue* VM_GetExceptionUnhandledHandler();
// Takes a copy of the value; its object (if any) is kept alive as a collector root, and the
// previous value's object stops being one.
void VM_SetExceptionUnhandledHandler(const RValue* handler);
