/*
 * Defines the two shared records, starting with their in-class defaults.
 */
#include "render/WindowState.h"

GameWindowState g_GameWindowState;
FramePacing g_FramePacing;
