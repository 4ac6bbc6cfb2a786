// The script object runtime as the rest of the program starts and uses it. Its installer fills
// the hook tables the interpreter and the value layer left for it (conversions, comparisons,
// property reads and writes, throwing, calls of function objects, the property hooks of
// structs, regular expressions, the white space of numeric texts) and registers the
// collector's view of the exception state; the start-up runs it with every library's
// installer, before any code runs.
#pragma once

#include "jsrt/Calls.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/InternalBuiltins.h"
#include "jsrt/Properties.h"

class CInstance;
struct RValue;

// The object runtime's installer (again: harmless).
void JS_InstallHooks();
// The runtime installed again after JS_Stop (tests, a hand-over to another game).
inline void JS_Start() { JS_InstallHooks(); }
// Takes the runtime's routines out of the hook tables (tests, and a hand-over to another game).
void JS_Stop();

// The resource objects after the chunk walk (the game data loader's name for it).
inline void JS_CreateResourceObjects() { JS_CreateResourceObject(); }
