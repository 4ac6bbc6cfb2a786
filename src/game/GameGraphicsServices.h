// What the graphics layer asks of the game, room drawing, the debugger and the window: installed
// into the graphics layer's service table by the game, which sits above all of them.
#pragma once

// Installs them (each pass, at the start of initialisation).
void Game_InstallGraphicsServices();
// Fills what particle effects and skeletons ask of the game: the measured frame rate and the
// instances' events (the room library fills the layer members and the room speed).
void Game_InstallParticleHooks();
// Fills what sprites, fonts and text ask of the game: the debug overlay's frame counter and
// timing bars, the script call stack, the game's default draw colour and the profiler.
void Game_InstallSpriteHooks();
