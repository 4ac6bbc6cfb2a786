// What the interpreter asks of the game, the input, the debugger and the window: installed into
// the interpreter's service hooks by the game, which sits above all of them.
#pragma once

// Installs them (each pass, at the start of initialisation), together with the interpreter's
// side of the value layer's hooks.
void Game_InstallVMServices();
