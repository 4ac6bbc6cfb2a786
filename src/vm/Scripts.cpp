#include "vm/Scripts.h"

// not built yet: the script table. No script is ever loaded, so there is nothing to compile
// or free and preparation succeeds.
void Script_Init() {}
bool Script_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
int Script_Prepare() { return 1; }
void Script_Free() {}
