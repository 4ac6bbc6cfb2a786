// Test helpers: a console that records its texts while it stands in for DebugConsole, and a
// temporary folder that is removed with everything in it, and whole-file helpers.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    // Appends, so the texts of several calls run together in order. The buffer cuts a single text
    // after 4095 characters.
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
    // The initialiser saves the old pointer before the body replaces it. Nested captures must end
    // in reverse order, which scopes give by themselves.
    DebugConsoleCapture() : m_saved(DebugConsole) { DebugConsole = &m_console; }
    ~DebugConsoleCapture() { DebugConsole = m_saved; }
    // A copy would put the saved pointer back a second time, so copying is ruled out.
    DebugConsoleCapture(const DebugConsoleCapture&) = delete;
    DebugConsoleCapture& operator=(const DebugConsoleCapture&) = delete;
    const std::string& Text() const { return m_console.text; }

private:
    RecordingConsole m_console;
    tagIConsole* m_saved;
};

// An empty m_path means that the folder could not be made; check Valid() before using Path().
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvtestXXXXXX").string();
        // mkdtemp writes the final name over the six X's, so pattern holds the real path
        // afterwards.
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        // The overload with an error code reports failures without throwing, which matters in a
        // destructor.
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    bool Valid() const { return !m_path.empty(); }
    // Only joins the names; no file is created.
    std::string Path(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Binary mode keeps line ends as given, and old content is replaced.
inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
