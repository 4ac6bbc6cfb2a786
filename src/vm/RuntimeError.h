// Runtime errors raised by scripts and by the engine on their behalf: the error report (message,
// a header naming what was running, the position, the stack trace of all active code) thrown as
// a script exception, the capture switch for callers that only want to know whether something
// fails, and the showing of an error that ends the game with its "Code Error" dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Console.h"


// Raises a runtime error with a printf-style text (cut to 1023 bytes). Throws KXQVLException
// carrying the error struct; while errors are captured it only sets the error flag and returns.
void VM_Error(const char* format, ...) QV_PRINTF(1, 2);
// Raises an outside text (a decoder's message) as a runtime error: the text is an argument of
// the report, never its format.
void VM_RaiseText(const char* text);
// VM_FatalError (Handlers.h), the interpreter's own failures, reports the same way; while
// errors are captured it ends the running code instead.

// The switches that debug_event sets, beside the bad-references switch (VariableOperand.h): the
// interpreter's instruction trace, which "-vmtrace" sets too and nothing reads, and the error
// dialog's break-on-error switch, which nothing turns off.
struct VMSwitches {
    bool instructionTrace = false;
    bool breakOnError = false;
};
extern VMSwitches g_VMSwitches;

// Makes the value layer's errors (Value_RaiseError) take the same road: the report, thrown.
void VM_InstallErrorHandler();

// One line per active run and nested script call, innermost first, each naming the code and its
// line: the "callstack" of error objects. A new text (memory manager) the caller frees.
char* VM_GetCallStackText();
// The same runs and calls for debug_get_callstack, innermost first, at most limit of them: each
// the code's name, a colon and its line ("name" alone for code without line information).
std::vector<std::string> VM_GetCallStackEntries(int32_t limit);
// Builds the error report of the message for the code running now and throws it.
[[noreturn]] void Code_ReportError(const char* message);
// Shows an error that ends the game: the dialog (unless headless or "-noerrors"), the input
// state cleared, the last error text, "ERROR!!! :: %s\n" on OutputConsole (unless captured),
// the error-occurred flag, and the stop: room-change code -400 and the quit message. Only the
// first such error is shown.
void Code_ShowError(const char* text);
// The "Code Error" dialog; true when the user chose Abort. Without a dialog to show (no display)
// the text goes to standard error and the answer is Abort, or Ignore for an ignorable error;
// a box given up for a termination request answers Abort.
bool Code_ErrorDialog(const char* text, bool ignorable);
// The dialog box itself: 1 Abort, 0 Ignore, -1 when no box could be shown.
int ErrorDialog_Show();
// The dialog's buttons, by the ids of its controls.
constexpr int kErrorDialogAbort = 3;
constexpr int kErrorDialogIgnore = 4;
constexpr int kErrorDialogCopy = 1063;
constexpr int kErrorDialogClear = 1064;
constexpr int kErrorDialogContinue = -2;
// What a button does: Abort ends the dialog with 1, Ignore with 0; Copy puts the text on the
// clipboard and Clear drops it (the box then shows " "), both answering kErrorDialogContinue
// (the box is shown again).
int ErrorDialog_Proc(int button);
// The dialog's text now (null after Clear).
const char* ErrorDialog_Text();
// The message-box calls the dialog makes (the platform layer's by default; tests put fakes in).
struct MessageBoxButton;
struct ErrorDialogBox {
    bool (*canShow)();
    int (*showButtons)(const char* text, const char* title, const MessageBoxButton* buttons, int count);
    bool (*setClipboardText)(const char* text);
};
extern ErrorDialogBox g_ErrorDialogBox;
void ErrorDialog_ResetBox();
// The dialog text that Code_ErrorDialog builds from a report: a line of 43 '_' framed by CR LF,
// then each line of the text ended by CR LF (a CR or LF ends a line; one directly after it is
// part of the same line end), TABs as 7 spaces. A new text (memory manager) the caller frees.
char* ErrorDialog_BuildText(const char* text);

// The capture switch and the error flag (the value layer's, so that errors raised below the
// interpreter obey the same switch). Every error sets the flag, captured or not.
bool VM_ErrorCapture();
void VM_SetErrorCapture(bool capture);
bool VM_ErrorFlag();
void VM_ClearErrorFlag();

// The fatal-shown flag: set by the first fatal error shown (later ones are not shown); the
// hand-over to the next pass clears it.
extern bool VM_ErrorAbort;
// The show-errors switch: on at start, cleared by "-noerrors" (the game options set it again).
extern bool VM_ShowErrors;

// The values behind the built-in variables error_last and error_occurred. The text is "" until
// an error was shown.
const char* Code_GetLastErrorText();
void Code_SetLastErrorText(const char* text);
bool Code_GetErrorOccurred();
void Code_SetErrorOccurred(bool occurred);
// Back to the start: no error shown, no last text (tests and a hand-over).
void Code_ResetErrorState();

// What is running, as the event dispatch, the room start, the timeline moments and the shader
// error report keep it; the error header names it.
constexpr int32_t kRunningShader = -1;          // a shader compilation
constexpr int32_t kRunningRoomCreation = -2;    // a room's creation code
constexpr int32_t kRunningTimeline = 100000;    // a timeline moment
struct VMRunningCode {
    int32_t kind = 0;          // an event type, or one of the three above
    int32_t subType = 0;       // the event's sub-type, or the timeline step
    int32_t index = -1;        // the object's index, or the timeline's
    const char* shaderName = nullptr;
    bool fragmentShader = false;
};
extern VMRunningCode g_VMRunningCode;
// A shader that failed is what runs: the report names it and its stage.
void VM_ShaderErrorContext(const char* shaderName, bool fragmentShader);

// The error header for the message (at most 32767 bytes) by the running-code record and the
// action number. A new text (memory manager) the caller frees.
char* Code_ErrorHeader(const char* message, int32_t actionNumber);

// A console that collects its texts in memory: the unhandled path and the long message build
// their texts in it. Each piece is formatted into 16384 bytes (longer ones are cut).
class TErrStreamConsole final : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    void Output(const char* format, ...) override QV_PRINTF(2, 3);
    void OutputV(const char* format, va_list args) override;
    const char* Text() const { return m_text; }
    int32_t Capacity() const { return m_capacity; }
    // Hands the text over (memory manager; the caller frees it); the console is empty after.
    char* TakeText();

private:
    int32_t m_capacity;
    int32_t m_length = 0;
    char* m_text;
};
