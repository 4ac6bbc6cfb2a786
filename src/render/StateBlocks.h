// What the files of the back end share of the device state blocks.
#pragma once

// True when the driver offers anisotropic filtering.
bool StateBlocks_AnisotropySupported();
// The lights' uniform data: the ambient colour (4 floats), then 8 directional and 8 point
// light entries of 8 floats each.
void StateBlocks_FillLights(float* data);
// Render state 21 as the block holds it: the 36-byte layout draws with the lit shader.
bool StateBlocks_LightingEnabled();
