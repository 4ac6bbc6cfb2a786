// The order in which the program comes up and goes down within one pass of the process entry.
#pragma once

// Initialisation before the game data is read; always true (a script exception raised here
// goes to the unhandled-exception report).
bool Game_Init();
// The logged start-up steps up to "Do The Work"; stops early when the graphics cannot start,
// leaving the run state as it is. When the graphics or "Do The Work" fail, the exit code
// becomes 1. A termination request that came before "Do The Work" stops it there, with no game
// loaded.
void Game_StartUp();
// Registers every built-in group, logging "<group>.." before each and "Fini\n" at the end.
void InitQVLFunctions();
// Loads, prepares and starts the game; true when it was started.
bool Game_DoTheWork();
// Prepares the loaded game step by step; a failing step shows its message and answers false.
bool PrepareGame();
// Ends every subsystem in the shut-down order.
void Game_Shutdown();
// After the shut-down: when "-exit" named a game data file, rebuilds the command line as
// -game and that file and asks for another pass.
void Game_HandOver();
// The engine's error hook: raises the text as a runtime error.
void Game_ReportError(const char* text);
// The release-mode flag (on from start-up until qvl_release_mode turns it off) and the
// checked or unchecked handlers of the grid and vertex built-ins that follow it.
void Game_SetReleaseMode(bool on);
bool Game_GetReleaseMode();
// True on the main thread: the start-up marks it, worker threads never are.
bool Game_OnMainThread();
