// A console that records its texts, and a scope that lets it stand in for DebugConsole.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Console.h"

struct RecordingConsole final : tagIConsole {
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
        text += buffer;
    }
    std::string text;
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
