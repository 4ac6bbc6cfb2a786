// The game window.
#pragma once

union SDL_Event;

// Creates the game window with the header's size.
void Window_Create(int width, int height);
// Destroys the window when it exists and forgets it.
void Window_Destroy();
bool Window_Exists();
// Gives the window the keyboard focus.
void Window_SetFocus();
// One event of the message pump that is not the quit message.
void Window_HandleEvent(const SDL_Event* event);
// The window built-ins (part of the "Graphic.." group).
void Window_RegisterBuiltins();
