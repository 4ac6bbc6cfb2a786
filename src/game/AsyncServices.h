// What the sound engine and the input subsystem ask of the asynchronous request list and the
// dialogs: installed into their hook tables by the game.
#pragma once

// Installs them (each pass, at the start of initialisation).
void Game_InstallAsyncServices();
