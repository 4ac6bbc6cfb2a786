// The modal system message box, titled with the game window's caption. A box is shown by a
// process of its own (this program started again in its box mode), so that a termination
// request (platform/Signals.h) can end the wait: the box is then closed and the call answers as
// when no box could be shown.
#pragma once

#include <string>

// The answer of a box closed with its OK button (also the answer when no box can be shown).
constexpr int kMessageBoxOK = 1;

// Shows the UTF-8 text in a message box with an OK button, titled with the caption set by
// MessageBox_SetCaption, and waits until it is closed. In headless mode, or when no display
// is available, the text goes to standard error instead and the answer is OK at once; the
// same happens to a box closed by a termination request.
int Base_ShowMessage(const char* text);
// The same with an explicit title (the fatal-error boxes of the platform layer).
int Base_ShowMessageTitled(const char* text, const char* title);

// A modal box with buttons of its own, for dialogs that offer more than OK. Answers the id of
// the button chosen, or -1 when no box can be shown (headless mode, no display, a box that fails
// to open, or one closed by a termination request): the caller then goes on as without a dialog.
struct MessageBoxButton {
    int id;
    const char* text;
};
int MessageBox_ShowButtons(const char* text, const char* title, const MessageBoxButton* buttons, int count);
// Whether a box could be shown now: not headless, and a display to show it on.
bool MessageBox_CanShow();
// Puts the UTF-8 text on the system clipboard as plain text; false when there is no clipboard
// to put it on.
bool MessageBox_SetClipboardText(const char* text);

// The window layer keeps the message-box title in step with the window's caption (the game's
// display name unless the game changed it). Null means an empty caption.
void MessageBox_SetCaption(const char* caption);
// The caption boxes are titled with now (a copy).
std::string MessageBox_GetCaption();

// Installed by the render back end (its GR_D3D_PrepareForDialog): runs before any modal box
// is shown, to release the mouse grab. Null removes it.
using MessageBoxPrepareHook = void (*)();
void MessageBox_SetPrepareForDialogHook(MessageBoxPrepareHook hook);

// Lets the memory manager show its "Out of Memory!" box through this module.
void MessageBox_InstallFatalHook();
