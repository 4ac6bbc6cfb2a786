// What the sprites serve the libraries below them: the value layer's questions about sprites and
// skeletons, the texture groups' atlas pages of skeletal sprites, and the skeleton kit's textures
// and files.
#pragma once

// Fills those slots (once, at start-up; the answers read the sprite table when asked).
void Sprite_InstallHooks();
