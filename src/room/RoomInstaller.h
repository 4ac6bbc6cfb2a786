// What the rooms serve the libraries below them (the value layer, the objects, the graphics
// layer, the sprites' particle systems and skeletons, the input side).
#pragma once

// Fills those slots (once, at start-up; the answers read the live room when asked).
void Room_InstallHooks();
