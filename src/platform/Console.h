// The three consoles that carry every log text of the run time.
#pragma once

#include <cstdarg>

#define QV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

struct tagIConsole {
    constexpr tagIConsole() = default;
    virtual ~tagIConsole() = default;
    // Answers true in both consoles; nothing calls it.
    virtual bool Query(int a, int b);
    // printf-style output; texts carry their own line ends.
    virtual void Output(const char* format, ...) QV_PRINTF(2, 3) = 0;
    virtual void OutputV(const char* format, va_list args) = 0;
};

// Discards everything.
struct DummyConsole final : tagIConsole {
    constexpr DummyConsole() = default;
    void Output(const char* format, ...) override QV_PRINTF(2, 3);
    void OutputV(const char* format, va_list args) override;
};

// Writes to standard output, the log file of its kind, and the optional copies.
struct TConsole final : tagIConsole {
    constexpr explicit TConsole(bool debug) : isDebug(debug) {}
    void Output(const char* format, ...) override QV_PRINTF(2, 3);
    void OutputV(const char* format, va_list args) override;
    bool isDebug;  // true: appends to the "-debugoutput" file, false: to the "-output" file
};

// Engine diagnostics.
extern tagIConsole* DebugConsole;
// show_debug_message and warnings for the game's author.
extern tagIConsole* OutputConsole;
// The start-up trace: discarded unless "-debugoutput" is given.
extern tagIConsole* VerboseConsole;

// A text longer than this is cut (except on standard output for game data of the older format).
constexpr int kConsoleTextMax = 4095;

// Process-wide switches, set once during start-up before any other thread runs.
// "-debugoutput <file>": the debug log file; VerboseConsole then behaves as DebugConsole.
void Console_SetDebugLogFile(const char* fileName);
// "-output <file>": the output log file.
void Console_SetOutputLogFile(const char* fileName);
// "-outputdebugstring": every text also goes to the system debugger output (standard error here).
void Console_SetSystemDebugger(bool on);
// On when the debug server was opened and the game data is of the older format.
void Console_SetDebuggerCopy(bool on);
// Installed by the remote debugger: receives a copy of each console text.
using ConsoleCopyHook = void (*)(const char* text);
void Console_SetDebuggerCopyHook(ConsoleCopyHook hook);
// The game header's newer-format flag: texts are cut and their line ends normalised.
void Console_SetNewerFormat(bool on);

// Puts every switch back as at process start (used by tests and by a game restart).
void Console_ResetSwitches();

// Turns CR LF and LF CR pairs into one LF; lone CR and LF stay. Answers the new length.
int Console_NormaliseLineEnds(const char* in, int length, char* out);
