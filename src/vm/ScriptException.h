// Script exceptions that escape every script handler.
#pragma once

#include "value/RValue.h"

// What a script throws (throw, or a runtime error turned into an exception); carries the
// thrown value.
struct KXQVLException {
    RValue value;
};

// For an exception nobody caught: runs the game's exception_unhandled_handler when one is
// set, else writes the report and ends the program.
void VM_HandleUnhandledException(const KXQVLException& exception);
