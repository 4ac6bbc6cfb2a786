// The script object runtime as the rest of the program starts and uses it. JS_Start fills the
// hook tables the interpreter and the value layer left for it (conversions, comparisons,
// property reads and writes, throwing, calls of function objects, the property hooks of
// structs, the white space of numeric texts) and registers the collector's view of the
// exception state; the internal built-ins' registration starts it, so it is in place before
// any code runs.
#pragma once

#include "jsrt/Calls.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/InternalBuiltins.h"
#include "jsrt/Properties.h"

class CInstance;
struct RValue;

// Installs the runtime (again: harmless).
void JS_Start();
// Takes the runtime's routines out of the hook tables (tests, and a hand-over to another game).
void JS_Stop();

// The resource objects after the chunk walk (the game data loader's name for it).
inline void JS_CreateResourceObjects() { JS_CreateResourceObject(); }
