#include "game/Window.h"

// not built yet: the window, its events and its built-ins. No window is ever made, so there
// is nothing to focus, destroy or dispatch to.
void Window_Create(int, int) {}
void Window_Destroy() {}
bool Window_Exists() { return false; }
void Window_SetFocus() {}
void Window_HandleEvent(const SDL_Event*) {}
void Window_RegisterBuiltins() {}
