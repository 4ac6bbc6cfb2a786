// Services of the process entry that the rest of the program asks for: the message pump, the
// game folder, the save-area prefix and the program's path.
#pragma once

#include <string>

// Records the calling thread as the main thread (the process entry does it first).
void Win32_RecordMainThread();
bool Win32_IsMainThread();

// Pumps the main thread's events; returns at once on any other thread. The quit event clears
// the run state, sets the quit-requested flag and ends the pumping; so does a termination
// request (SIGTERM, SIGINT), before any event is read.
void Win32_ProcessMessages();
// When a termination request has come, ends the game as the quit event does and answers true.
bool Win32_TakeTerminationRequest();
// Posts the quit event to the game window's queue.
void Win32_PostQuit();

// The folder of the game data file with a trailing "/" (computed on first use and kept until
// Win32_ResetGameDirectory); empty when the game file names no folder.
const char* Win32_GetGameDirectory();
void Win32_ResetGameDirectory();

// The per-user save folder with a trailing "/": $XDG_DATA_HOME (default ~/.local/share), or
// $XDG_CONFIG_HOME (default ~/.config) when the header asks for the roaming folder, then the
// game's display name made a folder name. Computed on first use, logged as
// "SavePrePend = %s\n" and kept; empty while there is no display name or no home folder. The
// folder is not created here.
const char* Win32_GetSavePrefix();
void Win32_ResetSavePrefix();

// The full path of the running program (from /proc/self/exe), computed once.
const char* Win32_GetExePath();

// Start-up and shut-down of the window system's extras: clears the pending pointer table;
// there is no image library to start or stop.
void Win32_InitCommonControls();
void Win32_ShutdownGdiplus();

// The display name as one folder name: "/", "\" and NUL become "_"; an empty name, "." and
// ".." become kFallbackFolderName.
constexpr const char* kFallbackFolderName = "game";
std::string Game_FolderNameFromDisplayName(const std::string& displayName);
