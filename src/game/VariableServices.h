// What the built-in variables read and write of the game, the input and the window: installed
// into the object subsystem's variable hooks by the game, which sits above them.
#pragma once

// Installs them (each pass, at the start of initialisation, before the registry is filled).
void Game_InstallVariableServices();
