// What the device and the display-mode code share; only those two files include it.
#pragma once

struct SDL_Window;

// The display the game window is on (0 without a window).
int Display_WindowDisplay();
// The size of the window's display (its desktop mode); false when it cannot be read.
bool Display_ScreenSize(int* width, int* height);
// Puts the window into full screen, exclusive in the mode chosen through the display-mode
// routines when there is one, or back into a window; false when the switch is refused.
bool Display_SetFullscreen(SDL_Window* window, bool on);
// The window is let go: a display mode chosen for it no longer holds.
void Display_ForgetChosenMode();
