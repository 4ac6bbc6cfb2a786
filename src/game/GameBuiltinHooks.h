// What the general built-ins ask of the game: installed into their hook table by the game,
// which sits above them.
#pragma once

// Installs them (each pass, at the start of initialisation).
void Game_InstallBuiltinHooks();
