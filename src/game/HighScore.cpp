#include "game/HighScore.h"

// not built yet: the table and its file; nothing is read, changed or written.
void HighScore_Clear() {}
void HighScore_Load() {}
void HighScore_SaveIfChanged() {}
void HighScore_RegisterBuiltins() {}
