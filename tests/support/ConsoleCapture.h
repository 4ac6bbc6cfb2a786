// Consoles that record their texts, and scopes that let one stand in for a console.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Console.h"

// Formats each text and hands it to Take.
struct FormattingConsole : tagIConsole {
    void Output(const char* format, ...) override QV_PRINTF(2, 3)
    {
        va_list args;
        va_start(args, format);
        OutputV(format, args);
        va_end(args);
    }
    void OutputV(const char* format, va_list args) override
    {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        Take(buffer);
    }
    virtual void Take(const char* text) = 0;
};

struct RecordingConsole final : FormattingConsole {
    void Take(const char* t) override { text += t; }
    std::string text;
};

// Swaps one console (VerboseConsole, OutputConsole) for a recording console for the lifetime
// of the object.
class ConsoleCapture {
public:
    explicit ConsoleCapture(tagIConsole*& slot) : m_slot(&slot), m_saved(slot) { *m_slot = &m_console; }
    ~ConsoleCapture() { *m_slot = m_saved; }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    const std::string& Text() const { return m_console.text; }

private:
    RecordingConsole m_console;
    tagIConsole** m_slot;
    tagIConsole* m_saved;
};

// Swaps DebugConsole for a recording console for the lifetime of the object.
class DebugConsoleCapture {
public:
    DebugConsoleCapture() : m_saved(DebugConsole) { DebugConsole = &m_console; }
    ~DebugConsoleCapture() { DebugConsole = m_saved; }
    DebugConsoleCapture(const DebugConsoleCapture&) = delete;
    DebugConsoleCapture& operator=(const DebugConsoleCapture&) = delete;
    const std::string& Text() const { return m_console.text; }

private:
    RecordingConsole m_console;
    tagIConsole* m_saved;
};
