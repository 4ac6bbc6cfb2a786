// Test helpers: a console that records its texts while it stands in for DebugConsole, and a
// temporary folder that is removed with everything in it, and whole-file helpers for the
// file readers of the stream and INI tests.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Stream.h"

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

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvtestXXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    bool Valid() const { return !m_path.empty(); }
    std::string Path(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Every test of the fixture gets a fresh folder.
class TemporaryFolderTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
};

inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Save-area routines over two folders, "save" and "bundle", that log every call
// ("read save NAME", "read bundle NAME", "write save NAME"); installed while the object lives.
class FakeSaveArea {
public:
    explicit FakeSaveArea(const TemporaryFolder& folder)
    {
        s_save = folder.Path("save");
        s_bundle = folder.Path("bundle");
        std::filesystem::create_directories(s_save);
        std::filesystem::create_directories(s_bundle);
        s_calls.clear();
        const SaveAreaFileRoutines routines = {ReadSave, ReadBundle, WriteSave};
        SaveArea_InstallFileRoutines(&routines);
    }
    ~FakeSaveArea() { SaveArea_InstallFileRoutines(nullptr); }
    FakeSaveArea(const FakeSaveArea&) = delete;
    FakeSaveArea& operator=(const FakeSaveArea&) = delete;

    std::string Save(const std::string& name) const { return s_save + "/" + name; }
    std::string Bundle(const std::string& name) const { return s_bundle + "/" + name; }
    const std::vector<std::string>& Calls() const { return s_calls; }

private:
    static char* Read(const std::string& root, const char* name, int64_t* length)
    {
        std::string path = root + "/" + name;
        if (!std::filesystem::is_regular_file(path)) return nullptr;
        std::string bytes = ReadFileBytes(path);
        auto* block = static_cast<char*>(QV_ALLOC(bytes.size() + 1, true));
        std::memcpy(block, bytes.data(), bytes.size());
        *length = static_cast<int64_t>(bytes.size());
        return block;
    }
    static char* ReadSave(const char* name, int64_t* length)
    {
        s_calls.push_back(std::string("read save ") + name);
        return Read(s_save, name, length);
    }
    static char* ReadBundle(const char* name, int64_t* length)
    {
        s_calls.push_back(std::string("read bundle ") + name);
        return Read(s_bundle, name, length);
    }
    static bool WriteSave(const char* name, const void* bytes, int64_t length)
    {
        s_calls.push_back(std::string("write save ") + name);
        WriteFileBytes(s_save + "/" + name, std::string(static_cast<const char*>(bytes), static_cast<size_t>(length)));
        return true;
    }
    static inline std::string s_save, s_bundle;
    static inline std::vector<std::string> s_calls;
};
