#include "vm/VMStartup.h"

// The interpreter's hooks are installed with every library's at Game_Init (VM_InstallHooks);
// its stacks and tables are made as the game data loads. The step stays as the start-up's mark.
void VM_Init() {}
