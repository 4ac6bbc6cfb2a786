/*
 * Formats each log text and hands it to standard output, a log file, standard error and a hook, as
 * the switches say. Output only wraps its arguments for OutputV, where all the routing happens.
 * Callers go through three global pointers; the verbose one starts at a console that discards and
 * moves to a real one once a debug log file is named. A file name counts only when its flag is
 * set, and the flag is set after the name.
 */
#include "platform/Console.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Constant initialisation makes the consoles usable even from constructors of static objects in
// other source files.
constinit DummyConsole g_dummyConsole;
constinit TConsole g_debugConsole(true);
constinit TConsole g_outputConsole(false);
constinit TConsole g_verboseConsole(true);

// Switches are written during start-up and read by every Output; atomics keep the reads
// well defined when later threads log.
std::atomic<bool> g_systemDebugger{false};
std::atomic<bool> g_debuggerCopy{false};
std::atomic<bool> g_newerFormat{false};
std::atomic<ConsoleCopyHook> g_copyHook{nullptr};

// The file names live in fixed storage so that setting them never allocates.
char g_debugLogFile[4096];
char g_outputLogFile[4096];
std::atomic<bool> g_hasDebugLog{false};
std::atomic<bool> g_hasOutputLog{false};

void CopyName(char* dst, const char* src)
{
    // strncpy writes no terminator when the name has 4095 characters or more, so the last byte is
    // set by hand and a longer name is cut.
    std::strncpy(dst, src, 4095);
    dst[4095] = '\0';
}

void AppendToFile(const char* path, const char* text, size_t length)
{
    // Opened for every text so that the log stays complete if the process dies.
    FILE* f = std::fopen(path, "a+");
    if (f == nullptr) return;  // skipped for this output; the other destinations are still served
    std::fwrite(text, 1, length, f);
    std::fclose(f);
}

}  // namespace

tagIConsole* DebugConsole = &g_debugConsole;
tagIConsole* OutputConsole = &g_outputConsole;
tagIConsole* VerboseConsole = &g_dummyConsole;

bool tagIConsole::Query(int, int) { return true; }

void DummyConsole::Output(const char*, ...) {}
void DummyConsole::OutputV(const char*, va_list) {}

void TConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

// Needs room for length bytes in out and writes no terminator. A pair is consumed as a unit from
// the left: LF CR LF becomes two LFs, the first two characters being the pair.
int Console_NormaliseLineEnds(const char* in, int length, char* out)
{
    int o = 0;
    for (int i = 0; i < length; ++i) {
        const char c = in[i];
        if ((c == '\r' && i + 1 < length && in[i + 1] == '\n') || (c == '\n' && i + 1 < length && in[i + 1] == '\r')) {
            out[o++] = '\n';
            ++i;
        } else {
            out[o++] = c;
        }
    }
    return o;
}

void TConsole::OutputV(const char* format, va_list args)
{
    if (format == nullptr) return;
    const bool newer = g_newerFormat.load(std::memory_order_relaxed);

    va_list stdoutArgs;
    if (!newer) {
        // Older game data: standard output gets the text as formatted, without a length limit.
        va_copy(stdoutArgs, args);
        // vfprintf uses up its argument list, so it gets a copy and the original stays good for
        // vsnprintf below.
        std::vfprintf(stdout, format, stdoutArgs);
        va_end(stdoutArgs);
    }

    char buffer[kConsoleTextMax + 1];
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) length = 0;
    // vsnprintf answers the length the whole text would have had. A text of 5000 characters
    // answers 5000 while the buffer holds 4095, and the writes below must not go past those.
    if (length > kConsoleTextMax) length = kConsoleTextMax;

    if (g_debuggerCopy.load(std::memory_order_relaxed)) {
        // The pointer is loaded once, so the null test and the call see the same hook.
        if (ConsoleCopyHook hook = g_copyHook.load(std::memory_order_acquire)) hook(buffer);
    }
    if (g_systemDebugger.load(std::memory_order_relaxed)) {
        std::fwrite(buffer, 1, static_cast<size_t>(length), stderr);
    }
    if (isDebug) {
        if (g_hasDebugLog.load(std::memory_order_acquire)) AppendToFile(g_debugLogFile, buffer, static_cast<size_t>(length));
    } else {
        if (g_hasOutputLog.load(std::memory_order_acquire)) AppendToFile(g_outputLogFile, buffer, static_cast<size_t>(length));
    }
    // The newer format reaches standard output only here, already cut; the older one was written
    // at the top.
    if (newer) {
        char normalised[kConsoleTextMax + 1];
        const int n = Console_NormaliseLineEnds(buffer, length, normalised);
        std::fwrite(normalised, 1, static_cast<size_t>(n), stdout);
    }
    std::fflush(stdout);
}

void Console_SetDebugLogFile(const char* fileName)
{
    if (fileName == nullptr) return;
    CopyName(g_debugLogFile, fileName);
    // The release store pairs with the acquire load in OutputV: a thread that sees the flag also
    // sees the complete name.
    g_hasDebugLog.store(true, std::memory_order_release);
    // This pointer is not atomic, so the call belongs before other threads log.
    VerboseConsole = &g_verboseConsole;
}

void Console_SetOutputLogFile(const char* fileName)
{
    if (fileName == nullptr) return;
    CopyName(g_outputLogFile, fileName);
    g_hasOutputLog.store(true, std::memory_order_release);
}

void Console_SetSystemDebugger(bool on) { g_systemDebugger.store(on); }
void Console_SetDebuggerCopy(bool on) { g_debuggerCopy.store(on); }
void Console_SetDebuggerCopyHook(ConsoleCopyHook hook) { g_copyHook.store(hook); }
void Console_SetNewerFormat(bool on) { g_newerFormat.store(on); }

void Console_ResetSwitches()
{
    g_systemDebugger = false;
    g_debuggerCopy = false;
    g_newerFormat = false;
    g_copyHook = nullptr;
    g_hasDebugLog = false;
    g_hasOutputLog = false;
    g_debugLogFile[0] = '\0';
    g_outputLogFile[0] = '\0';
    // The other two console pointers are never moved here, so only this one needs putting back.
    VerboseConsole = &g_dummyConsole;
}
