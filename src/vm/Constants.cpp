#include "vm/Constants.h"

// not built yet: the constant table. The game options' constants are not read yet, so every
// name is valid and there is nothing to free.
void Code_Constant_Init() {}
int Code_Constant_Prepare() { return 1; }
void Code_Constant_Free() {}
