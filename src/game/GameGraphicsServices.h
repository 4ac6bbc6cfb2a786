// What the graphics layer asks of the game, room drawing, the debugger and the window: installed
// into the graphics layer's service table by the game, which sits above all of them.
#pragma once

// Installs them (each pass, at the start of initialisation).
void Game_InstallGraphicsServices();
// Fills what particle effects ask of the game: the current room's speed and the measured frame
// rate (the room library fills the layer members).
void Game_InstallParticleHooks();
