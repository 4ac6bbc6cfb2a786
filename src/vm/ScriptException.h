// Script exceptions that escape every script handler.
#pragma once

#include "vm/KXQVLException.h"

// For an exception nobody caught: runs the game's exception_unhandled_handler when one is
// set, else writes the report and ends the program.
void VM_HandleUnhandledException(const KXQVLException& exception);
