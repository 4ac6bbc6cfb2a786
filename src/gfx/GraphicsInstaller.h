// What the graphics layer serves the libraries below it: the back end's calls into the graphics
// layer (render states, shaders, vertex formats, textures, surfaces) and the binary buffers'
// reads of vertex buffers.
#pragma once

// Fills those slots (once, at start-up, before any device exists).
void Graphics_InstallHooks();
