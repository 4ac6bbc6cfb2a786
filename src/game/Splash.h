// The splash screen shown during start-up.
#pragma once

// "Splash!": shows the splash when there is one (never headless).
void Game_Splash();
// The splash built-ins (part of the "Interaction.." group).
void Splash_RegisterBuiltins();
