// Process entry: one or more passes of start-up, frame loop and shut-down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs the program; answers the process exit code.
int QV_Main(int argc, char** argv);

// The exit code QV_Main answers: 0 at start, set by the game-end paths.
extern int32_t g_ExitCode;
// Set by the hand-over when another pass is to run; cleared at the start of every pass.
extern bool g_RestartPass;

// The game data file: "data.win" beside the program, "-game", or the file dialog's choice;
// absolute before the start-up. Null when there is none.
const char* Game_GetGameFile();
void Game_SetGameFile(const char* path);

// The command line of the current pass, as tokens: the program's arguments at first, the
// hand-over's tokens on later passes.
const std::vector<std::string>& Game_GetCommandLine();
void Game_SetCommandLine(std::vector<std::string> tokens);

// Moves the files of folder whose names hold "@" into the sub-folders the name describes
// ("@" standing for a folder separator), creating the folders from the outermost inwards.
// Read-only, hidden and system files and folders stay; so does every file with an empty, "."
// or ".." part or a backslash in its name, and a file whose target exists (never replaced).
// Answers the number of files moved.
int Win32_UnflattenFiles(const char* folder);
// One file of that folder; true when it was moved.
bool Win32_MoveAtFile(const char* folder, const char* name);
