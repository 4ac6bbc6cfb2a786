#include "ext/Extensions.h"

// not built yet: Steam. The library is never loaded, so there is nothing to start, step or end.
void Steam_RegisterBuiltins() {}
void Steam_Update() {}
void Steam_Shutdown() {}
