// The game window's own values, shared by its creation, its procedure and its routines.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Cursor;
struct SDL_Keysym;

constexpr int kCursorEntries = 15;
constexpr int kCursorArrow = 0;
constexpr int kCursorNone = 1;

struct GameWindow {
    SDL_Window* handle = nullptr;
    int32_t outerWidth = 640, outerHeight = 480;
    int32_t baseWidth = 800, baseHeight = 480;
    bool skipNextSize = true;  // the first size event after creation is the window appearing
    int32_t captureCount = 0;
    SDL_Cursor* cursors[kCursorEntries] = {};
    int currentCursor = kCursorNone;
    int32_t cursorValue = -1;
    int32_t minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
};
extern GameWindow g_Window;

// Shows the current cursor entry (none while the show-cursor option is off).
void Window_ApplyCursor();
// Gives SDL the size limits that are above 0.
void Window_ApplySizeLimits();
// The countdown after which the main loop applies a window change.
constexpr int32_t kWindowChangeFrames = 10;

// The key code of an SDL key (0 for a key without one).
int Window_KeyCode(const SDL_Keysym& key);
