// zip_unzip's unpacking: archives written with libzip in the test, unpacked into the save area
// (every entry counted, folders and climbing names not written), and archives that cannot be
// opened.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/Files.h"
#include "game/Commands.h"
#include "platform/Console.h"
#include "support/ConsoleCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Writes real archives into one temporary folder and unpacks them into a second one that plays the
// save area. The fixture installs services whose prefix is that second folder, so
// LoadSave_SavePathOf and LoadSave_Unzip work inside it. The tests then compare the returned
// count, the files on disk and the debug text. An entry here is a name with its bytes, and a
// trailing slash in the name makes WriteZip add a folder and ignore the data.
struct Entry {
    std::string name;
    std::string data;  // a name ending in "/" is a folder
};

void WriteZip(const std::string& path, const std::vector<Entry>& entries)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const Entry& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            ASSERT_GE(zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close.
        // The entries must therefore live until then, which the caller's vector does.
        zip_source_t* source = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
        ASSERT_GE(zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

std::string ReadFile(const fs::path& path)
{
    // A file that is missing reads as an empty string, so a comparison with real contents also
    // proves that the file exists.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UnzipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(save.Valid());
        s_prefix = save.path() + "/";
        // The prefix callback captures nothing and so needs a static string; the table is static
        // too, so the pointer handed over stays valid after SetUp returns.
        static constexpr LoadSaveServices kServices = {[] { return s_prefix.c_str(); }, nullptr, Command_Unzip};
        LoadSave_SetServices(&kServices);
    }
    void TearDown() override { LoadSave_SetServices(nullptr); }

    TempDir save;
    TempDir elsewhere;
    static inline std::string s_prefix;
};

}  // namespace

TEST_F(UnzipTest, EveryEntryCountsFilesAreWrittenFoldersAndClimbingNamesAreNot)
{
    const std::string archive = elsewhere.path() + "/pack.zip";
    // The explicit length 3 keeps the zero byte inside the data. The count of 4 below takes in the
    // folder and the climbing name, although just two files are written.
    WriteZip(archive, {{"levels/", ""}, {"levels/one.txt", "first"}, {"two.bin", std::string("a\0b", 3)}, {"../escape.txt", "no"}});
    DebugConsoleCapture debug;
    const std::string folder = LoadSave_SavePathOf("out");
    EXPECT_EQ(LoadSave_Unzip(archive.c_str(), folder.c_str()), 4);
    EXPECT_EQ(ReadFile(fs::path(save.path()) / "out/levels/one.txt"), "first");
    EXPECT_EQ(ReadFile(fs::path(save.path()) / "out/two.bin"), std::string("a\0b", 3));
    // From "out", the climbing name would lead to the save folder itself; it must neither land
    // there nor be shortened into "out".
    EXPECT_FALSE(fs::exists(fs::path(save.path()) / "escape.txt"));
    EXPECT_FALSE(fs::exists(fs::path(save.path()) / "out/escape.txt"));
    EXPECT_NE(debug.Text().find("UNZIP: Failed to write compressed file entry :o"), std::string::npos);
}

TEST_F(UnzipTest, AnArchiveThatCannotBeOpenedGivesNothing)
{
    const std::string missing = elsewhere.path() + "/missing.zip";
    const std::string damaged = elsewhere.path() + "/damaged.zip";
    // Begins with a zip entry's signature but has no central directory, so opening fails even
    // though the file exists.
    std::ofstream(damaged) << "PK\x03\x04 not really a zip archive";
    for (const std::string& archive : {missing, damaged}) {
        DebugConsoleCapture debug;
        EXPECT_EQ(LoadSave_Unzip(archive.c_str(), LoadSave_SavePathOf("out").c_str()), 0);
        EXPECT_EQ(debug.Text(), "Unable to open " + archive + " for decompression\n");
    }
    // The target folder is not created for an archive that fails to open.
    EXPECT_FALSE(fs::exists(fs::path(save.path()) / "out"));
}
