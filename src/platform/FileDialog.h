// The system's file dialogs, run as a separate program: "zenity" when it is on the PATH, else
// "kdialog". Without either program a dialog answers as cancelled.
#pragma once

// The first of the dialog programs found on the PATH ("zenity", then "kdialog"), as a new
// text from the memory manager holding its full path, or null when neither is there.
char* FileDialog_FindProgram();

// Asks the user for an existing file. Answers the chosen path as a new text from the memory
// manager (the caller frees it with QV_FREE), or null when the user cancelled, the dialog
// program failed, or there is no dialog program. Waits until the dialog is closed, or until a
// termination request closes it (then it answers as cancelled).
char* FileDialog_OpenFile(const char* title);
