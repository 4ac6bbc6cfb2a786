// What the input subsystem asks of the game window, its rooms and views, the game header, the
// files and the back end's batch: installed into the input's service tables by the game.
#pragma once

// Installs them (each pass, at the start of initialisation).
void Game_InstallInputServices();

// Installs the object side of the input events (the event lists, instances and the event).
void Game_InstallInputEventServices();
