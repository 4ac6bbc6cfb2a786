// The buffers' view of surfaces (buffer_get_surface, buffer_set_surface): the graphics layer
// reads and writes a surface's pixels for them.
#pragma once

// Fills the buffers' surface hooks; the graphics layer's installer calls it.
void Graphics_InstallSurfaceBufferHooks();
