#include "game/Window.h"

// not built yet: the window, its events and its built-ins. No window is ever made, so there
// is nothing to focus, destroy or dispatch to.
void Window_Create(int, int) {}
void Window_Destroy() {}
bool Window_Exists() { return false; }
void Window_SetFocus() {}
void Window_HandleEvent(const SDL_Event*) {}
void Window_RegisterBuiltins() {}

namespace {
uint32_t g_windowColour = 0xFF000000u;
}

void Window_SetColour(uint32_t colour) { g_windowColour = (colour & 0x00FFFFFFu) | 0xFF000000u; }
uint32_t Window_GetColour() { return g_windowColour & 0x00FFFFFFu; }
