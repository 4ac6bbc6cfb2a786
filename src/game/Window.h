// The game window.
#pragma once

#include <cstdint>

union SDL_Event;
struct SDL_Window;

// Creates the game window with the header's size.
void Window_Create(int width, int height);
// Destroys the window when it exists and forgets it.
void Window_Destroy();
bool Window_Exists();
// The SDL window, or null before creation and after shut-down.
SDL_Window* Window_GetHandle();
// The caption: an owned copy, set on the window.
void Window_SetCaption(const char* caption);
const char* Window_GetCaption();
// Gives the window the keyboard focus.
void Window_SetFocus();
// One event of the message pump that is not the quit message.
void Window_HandleEvent(const SDL_Event* event);
// The window colour (0xBBGGRR): stored with alpha 0xFF, only the low 24 bits of the value
// kept; opaque black until the options chunk or a script sets it. The getter answers the low
// 24 bits.
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
// The window built-ins (part of the "Graphic.." group).
void Window_RegisterBuiltins();
