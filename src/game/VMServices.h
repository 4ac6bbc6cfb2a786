// What the interpreter and the object subsystem ask of the game, the input, the debugger and the
// window: installed into their service hooks by the game, which sits above all of them.
#pragma once

// Installs them (each pass, at the start of initialisation), together with the interpreter's
// side of the value layer's hooks.
void Game_InstallVMServices();
