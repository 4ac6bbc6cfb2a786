#include "game/Splash.h"

// not built yet: the splash image and its built-ins; no splash is ever shown.
void Game_Splash() {}
void Splash_RegisterBuiltins() {}
