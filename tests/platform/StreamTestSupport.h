// Test helpers of the stream and INI tests: a temporary folder per test, whole-file helpers
// and a fake save area.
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
#include "support/ConsoleCapture.h"
#include "support/TempDir.h"

using TemporaryFolder = TempDir;

// Every test of the fixture gets a fresh folder.
class TemporaryFolderTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
};

inline void WriteFileBytes(const std::string& path, const std::string& bytes) { TempDir::Write(path, bytes); }
inline std::string ReadFileBytes(const std::string& path) { return TempDir::Read(path); }

// Save-area routines over two folders, "save" and "bundle", that log every call
// ("read save NAME", "read bundle NAME", "write save NAME"); installed while the object lives.
class FakeSaveArea {
public:
    // The routines are handed over as plain function pointers with no object behind them, so the
    // two folder paths and the log live in statics. One object at a time should exist: a second
    // would redirect the first one's paths and empty its log.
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
    // Passing null takes the fake routines out again. The statics keep their last values until the
    // next object is constructed.
    ~FakeSaveArea() { SaveArea_InstallFileRoutines(nullptr); }
    FakeSaveArea(const FakeSaveArea&) = delete;
    FakeSaveArea& operator=(const FakeSaveArea&) = delete;

    std::string Save(const std::string& name) const { return s_save + "/" + name; }
    std::string Bundle(const std::string& name) const { return s_bundle + "/" + name; }
    const std::vector<std::string>& Calls() const { return s_calls; }

private:
    // A missing name, or one that is a directory, gives null and leaves *length untouched.
    // Otherwise the caller receives a block from QV_ALLOC.
    static char* Read(const std::string& root, const char* name, int64_t* length)
    {
        std::string path = root + "/" + name;
        if (!std::filesystem::is_regular_file(path)) return nullptr;
        std::string bytes = ReadFileBytes(path);
        // The extra byte keeps the request above zero for an empty file and is not reported: a
        // 5-byte file asks for 6 bytes and sets *length to 5.
        auto* block = static_cast<char*>(QV_ALLOC(bytes.size() + 1, true));
        std::memcpy(block, bytes.data(), bytes.size());
        *length = static_cast<int64_t>(bytes.size());
        return block;
    }
    static char* ReadSave(const char* name, int64_t* length)
    {
        // Logged before the lookup, so a read that finds no file still appears in Calls().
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
        // Building the string from pointer and length keeps zero bytes inside the data; length
        // must not be negative.
        WriteFileBytes(s_save + "/" + name, std::string(static_cast<const char*>(bytes), static_cast<size_t>(length)));
        return true;
    }
    static inline std::string s_save, s_bundle;
    static inline std::vector<std::string> s_calls;
};
