// What the back end serves the platform layer below it: the preparation of the window for a
// dialog and the textures of the program's own pictures.
#pragma once

// Fills the platform layer's slots (once, at start-up; they check for a device when called).
void Render_InstallHooks();
