// The system's file dialogs, run as a separate program: "zenity" when it is on the PATH, else
// "kdialog". Without either program a dialog answers as cancelled. Every text (filter, file
// name, folder, caption) reaches the program as an argument of its own, never through a shell.
#pragma once

#include <string>
#include <vector>

// The first of the dialog programs found on the PATH ("zenity", then "kdialog"), as a new
// text from the memory manager holding its full path, or null when neither is there.
char* FileDialog_FindProgram();

// The system's open-file and save-file dialogs. filter is the game's list of description and
// pattern pairs, each '|' ending a piece ("Text files|*.txt;*.log|All files|*.*"); name is the
// file name the dialog starts with, folder where it starts, caption its title (each may be
// null or empty). Answer the chosen path as a new text from the memory manager (the caller
// frees it with QV_FREE), or null when the user cancelled, the dialog program failed, or there
// is no dialog program. The open dialog takes only a file that exists; the save dialog asks
// before it overwrites one, and gives a chosen name without an extension the filter's first
// one. Both wait until the dialog is closed, or until a termination request closes it (then
// they answer as cancelled).
char* Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* caption);
char* Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* caption);

// Dialog_GetOpenFileName with a caption alone.
char* FileDialog_OpenFile(const char* title);

// The filter's description and pattern pairs; a description without its pattern is dropped.
struct FileFilterPair {
    std::string description;
    std::vector<std::string> patterns;  // split at ';', blanks around each trimmed
};
std::vector<FileFilterPair> FileDialog_FilterPairs(const char* filter);
// The save dialog's default extension: the text after the first '.' that follows the first
// '|', up to the end of that pattern ("" when there is none, or when it is a wildcard).
std::string FileDialog_DefaultExtension(const char* filter);
