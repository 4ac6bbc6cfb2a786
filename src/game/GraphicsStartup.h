// Graphics start-up on the game window.
#pragma once

// "Init Graphics": false when the back end fails to start (start-up stops then).
bool Game_InitGraphics();
