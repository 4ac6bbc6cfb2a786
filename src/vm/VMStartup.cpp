#include "vm/VMStartup.h"

// not built yet: the interpreter has no state of its own to prepare yet.
void VM_Init() {}
