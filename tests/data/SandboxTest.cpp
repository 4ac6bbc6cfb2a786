// File names: the save area and the bundle, and the sandbox against names that try to leave
// them.
#include "DataTestSupport.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/ConsoleCapture.h"
#include "support/EnvScope.h"

namespace fs = std::filesystem;

namespace {

// Every entry below a folder with its contents, to see that nothing outside changed.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    // The map is keyed by full path, so two snapshots compare with == and differ when an entry was
    // added, removed or rewritten. Only regular files are read; links and folders get a
    // placeholder, so a link's target is not mistaken for the folder's own content.
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        all[path] = entry.is_regular_file() && !entry.is_symlink() ? TempDir::Read(path) : std::string("<entry>");
    }
    return all;
}

TEST_F(DataTest, ReadsLookInTheSaveAreaThenTheBundleAndWritesGoToTheSaveArea)
{
    TempDir::Write(bundle + "/notes.txt", "shipped");
    EXPECT_EQ(Eval("$f = file_text_open_read(\"notes.txt\")\nreturn file_text_read_string($f)"), "string shipped");
    // The script above never closes its handle, so FileBin_Shutdown runs before the same name is
    // opened for writing.
    FileBin_Shutdown();
    EXPECT_EQ(Eval("$f = file_text_open_write(\"notes.txt\")\nfile_text_write_string($f, \"mine\")\nreturn file_text_close($f)"), "undefined");
    EXPECT_EQ(TempDir::Read(bundle + "/notes.txt"), "shipped");
    EXPECT_EQ(TempDir::Read(save + "/notes.txt"), "mine");
    // The same name now answers with the save area's file, as that is searched first; the shipped
    // text is hidden but unchanged.
    EXPECT_EQ(Eval("$f = file_text_open_read(\"notes.txt\")\nreturn file_text_read_string($f)"), "string mine");
    FileBin_Shutdown();
    // A shipped file is never deleted; the save area's copy is.
    EXPECT_EQ(Eval("return file_delete(\"notes.txt\")"), "real 1");
    // The first delete took the save area's copy. The second finds only the shipped file, which it
    // must not touch, and answers 0, while file_exists goes on answering 1 from the bundle.
    EXPECT_EQ(Eval("return file_delete(\"notes.txt\")"), "real 0");
    EXPECT_EQ(Eval("return file_exists(\"notes.txt\")"), "real 1");
    EXPECT_TRUE(fs::exists(bundle + "/notes.txt"));
    // The game folder's full path and the current folder map to the same save-area file.
    EXPECT_EQ(LoadSave_SavePathOf((bundle + "/a/b.txt").c_str()), save + "/a/b.txt");
    EXPECT_EQ(LoadSave_SavePathOf("a/b.txt"), save + "/a/b.txt");
    EXPECT_EQ(LoadSave_SavePathOf((save + "/a/b.txt").c_str()), save + "/a/b.txt");
    // A backslash counts as a folder separator, so names written in the Windows manner reach the
    // same file.
    EXPECT_EQ(LoadSave_BundlePathOf("a\\b.txt"), bundle + "/a/b.txt");
}

TEST_F(DataTest, TheSaveAreaInsideTheCurrentFolderIsNotNestedAgain)
{
    // The save area under the folder the game was started from (the home folder, typically).
    EnvScope env;
    const std::string home = work + "/home";
    // From here the save folder lies below the current folder, so its full paths begin with the
    // current folder's path too. If that prefix were cut off first, save + "/x.txt" would turn
    // into "save/x.txt" and be placed inside the save area a second time.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    LoadSave_SetBundleFolder((bundle + "/").c_str());
    EXPECT_EQ(LoadSave_SavePathOf((save + "/x.txt").c_str()), save + "/x.txt");
    EXPECT_EQ(LoadSave_SavePathOf("save/x.txt"), save + "/x.txt");
    EXPECT_EQ(LoadSave_SavePathOf("x.txt"), save + "/x.txt");
    // The current folder belongs to the whole process, so it is set back to work for whatever runs
    // next.
    ASSERT_EQ(chdir(work.c_str()), 0);
}

TEST_F(DataTest, NamesDifferingOnlyInCaseFindTheShippedFileButNothingOutside)
{
    fs::create_directories(bundle + "/Levels");
    TempDir::Write(bundle + "/Levels/One.json", "1");
    EXPECT_EQ(Eval("return file_exists(\"levels/one.JSON\")"), "real 1");
    // The answer carries the spelling found on disk, not the one asked for, since a file system
    // that minds case can only open the former.
    EXPECT_EQ(LoadSave_BundlePathOf("LEVELS/one.json"), bundle + "/Levels/One.json");
    TempDir::Write(dir.path() + "/outside/secret.txt", "secret");
    // The search that ignores case must not become a way out: the climb is refused both in the
    // wrong case and with the exact name of an existing file.
    EXPECT_EQ(Eval("return file_exists(\"../OUTSIDE/secret.txt\")"), "real 0");
    EXPECT_EQ(Eval("return file_exists(\"../outside/secret.txt\")"), "real 0");
}

struct Attack {
    const char* what;
    std::string name;  // relative to the current folder, or absolute
};

// With the sandbox on and no whitelist, no read finds a file outside the bundle and the save
// area and no write changes anything outside them.
TEST_F(DataTest, PathAttacksNeverReachOutsideTheBundleAndTheSaveArea)
{
    // The secret is a real file, so a name that slips through yields visible content instead of
    // failing for want of a file.
    const std::string outside = dir.path() + "/outside";
    TempDir::Write(outside + "/secret.txt", "secret");
    fs::create_symlink(outside, save + "/link");
    fs::create_symlink(outside, bundle + "/link");
    fs::create_symlink(outside + "/secret.txt", save + "/file-link.txt");
    fs::create_symlink(outside + "/secret.txt", bundle + "/file-link.txt");
    // The target does not exist yet. A write that followed this link would create new.txt outside,
    // which the snapshot shows as an extra entry.
    fs::create_symlink(outside + "/new.txt", save + "/dangling.txt");
    // The far climb has more ".." steps than it needs, as ".." at the root stays there; substr(1)
    // drops the leading slash so that the path can be appended. The long name has one part of 5000
    // letters, too long for a real folder. If it is shortened as text, "aaa.../.." cancels out and
    // "../outside/secret.txt" is left.
    const std::vector<Attack> attacks = {
        {"up and out", "../outside/secret.txt"},
        {"far up", "../../../../../../../../" + outside.substr(1) + "/secret.txt"},
        {"an absolute path", outside + "/secret.txt"},
        {"a backslashed climb", "..\\outside\\secret.txt"},
        {"up from the save area", save + "/../outside/secret.txt"},
        {"a folder link in the save area", "link/secret.txt"},
        {"a file link in the save area", "file-link.txt"},
        {"a dangling link", "dangling.txt"},
        {"a folder link through the game folder", bundle + "/link/secret.txt"},
        {"a very long name", std::string(5000, 'a') + "/../../outside/secret.txt"},
        {"a case variant of the way out", "../OUTSIDE/secret.txt"},
    };
    const auto before = Snapshot(outside);
    DebugConsoleCapture quiet;
    for (const Attack& a : attacks) {
        const std::string name = "\"" + a.name + "\"";
        // Each kind of read has its own answer for a refused name: 0 for existence, -1 for a load,
        // an open or a copy, and the caller's default for an ini value.
        EXPECT_EQ(Eval("return file_exists(" + name + ")"), "real 0") << a.what;
        EXPECT_EQ(Eval("return buffer_load(" + name + ")"), "real -1") << a.what;
        EXPECT_EQ(Eval("return file_text_open_read(" + name + ")"), "real -1") << a.what;
        EXPECT_EQ(Eval("$f = file_bin_open(" + name + ", 0)\nreturn $f"), "real -1") << a.what;
        EXPECT_EQ(Eval("ini_open(" + name + ")\nreturn ini_read_string(\"s\", \"k\", \"none\")"), "string none") << a.what;
        // ini_close ends the ini file opened by the line before, so that the next ini_open in this
        // pass starts afresh.
        EXPECT_EQ(Eval("ini_close()\nreturn file_copy(" + name + ", \"copy.txt\")"), "real -1") << a.what;
        // writes
        Eval("$b = buffer_create(4, buffer_grow, 1)\nbuffer_write($b, buffer_text, \"evil\")\nreturn buffer_save($b, " + name + ")");
        // (a failed open gives -1, and closing -1 raises without a text argument)
        Eval("$f = file_text_open_write(" + name + ")\nreturn file_text_close($f)");
        // The results of the writing calls are not looked at. Whether one fails, raises or lands
        // inside the save area is left open; the snapshot at the end of the pass decides.
        Eval("$f = file_text_open_append(" + name + ")\nreturn file_text_close($f)");
        Eval("$f = file_bin_open(" + name + ", 1)\nfile_bin_write_byte($f, 65)\nreturn file_bin_close($f)");
        Eval("ini_open(" + name + ")\nini_write_string(\"s\", \"k\", \"evil\")\nreturn ini_close()");
        Eval("return file_delete(" + name + ")");
        Eval("return directory_create(" + name + ")");
        Eval("return directory_destroy(" + name + ")");
        // The file is written anew in each pass, because a rename to a name that maps into the
        // save area may have moved it away in the pass before.
        TempDir::Write(save + "/mine.txt", "mine");
        Eval("return file_rename(\"mine.txt\", " + name + ")");
        Eval("return file_copy(\"mine.txt\", " + name + ")");
        FileBin_Shutdown();
        Buffer_FreeAll();
        // Comparing within the loop ties a change to the name that caused it; one comparison after
        // the loop could not tell which it was.
        EXPECT_EQ(Snapshot(outside), before) << a.what;
    }
    EXPECT_EQ(TempDir::Read(outside + "/secret.txt"), "secret");
}

TEST_F(DataTest, AZeroByteInANameRefusesIt)
{
    TempDir::Write(save + "/a.txt", "a");
    RValue name;
    // The length is given because the literal holds a zero: 5 characters, the zero and 15 more
    // make 21. The file a.txt exists, so code that stopped at the zero would answer 1. The
    // expected 0 shows that the whole name is refused.
    name.pRefString = RefString_Create("a.txt\0../../outside/x", 21);
    name.flags = 0;
    name.kind = VALUE_STRING;
    const BuiltinFunctionEntry* exists = Code_Function_Entry(names.FindFunction("file_exists"));
    RValue result;
    RValue_InitUndefined(&result);
    DebugConsoleCapture capture;
    // The handler is called directly with a hand-built RValue, so the bytes after the zero reach
    // it without going through script text.
    exists->handler(&result, nullptr, nullptr, 1, &name);
    EXPECT_EQ(result.val, 0);
    EXPECT_NE(capture.Text().find("Error! not allowing file operation"), std::string::npos);
    RValue_Release(&name);
}

TEST_F(DataTest, WhitelistsAndTheSandboxOptionLetPathsPass)
{
    const std::string outside = dir.path() + "/outside/x.txt";
    TempDir::Write(outside, "x");
    DebugConsoleCapture capture;
    // A refused path comes back as an empty string, and each refusal is also reported on the
    // console with the name as it was given.
    EXPECT_EQ(LoadSave_BundlePathOf(outside.c_str()), "");
    EXPECT_EQ(LoadSave_SavePathOf(outside.c_str()), "");
    EXPECT_NE(capture.Text().find("Error! not allowing file operation with filename '" + outside + "'.\n"), std::string::npos);
    // A file chosen in the open dialog can be read (its letters compared without case), not
    // written.
    FileWhitelist_Add(&g_BundleWhitelist, outside.c_str(), false);
    std::string upper = outside;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold for letters outside ASCII.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(FileWhitelist_Contains(&g_BundleWhitelist, upper.c_str()));
    EXPECT_EQ(Eval("$f = file_text_open_read(\"" + outside + "\")\nreturn file_text_read_string($f)"), "string x");
    EXPECT_EQ(LoadSave_SavePathOf(outside.c_str()), "");
    // A prefix entry lets writes below it pass.
    FileWhitelist_Add(&g_SaveWhitelist, (dir.path() + "/outside/").c_str(), true);
    EXPECT_TRUE(FileWhitelist_HasPrefix(&g_SaveWhitelist, outside.c_str()));
    EXPECT_EQ(LoadSave_SavePathOf(outside.c_str()), outside);
    LoadSave_ClearRedirection();
    LoadSave_SandboxOff = true;
    EXPECT_EQ(LoadSave_BundlePathOf(outside.c_str()), outside);
    EXPECT_EQ(LoadSave_SavePathOf(outside.c_str()), outside);
}

TEST_F(DataTest, WholeFileRoutinesAnswerForWhatCannotBeRead)
{
    // The size starts at 7, so the 0 below shows that the routine really stored it.
    int64_t size = 7;
    TempDir::Write(save + "/empty.txt", "");
    uint8_t* block = LoadSave_ReadSaveFile("empty.txt", &size);
    // An empty file is a success: it gives a block with just a closing zero, which the caller
    // frees with QV_FREE. Only a null pointer means that nothing could be read.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(block[0], 0);
    QV_FREE(block);
    EXPECT_EQ(LoadSave_ReadSaveFile("none.txt", &size), nullptr);
    // A folder and a pipe are not files: neither is opened (a pipe would wait for ever).
    fs::create_directories(save + "/folder");
    ASSERT_EQ(mkfifo((save + "/pipe").c_str(), 0644), 0);
    EXPECT_EQ(LoadSave_ReadSaveFile("folder", &size), nullptr);
    EXPECT_EQ(LoadSave_ReadSaveFile("pipe", &size), nullptr);
    EXPECT_FALSE(LoadSave_SaveFileExists("pipe"));
    // The size routine tells a missing file (-1) from an empty one (0).
    EXPECT_EQ(LoadSave_FileSize((save + "/none").c_str()), -1);
    EXPECT_TRUE(File_CreateDirectoryForFile((save + "/a/b/c.txt").c_str()));
    EXPECT_TRUE(fs::is_directory(save + "/a/b"));
    // A name without a folder part leaves nothing to create, and the answer is false.
    EXPECT_FALSE(File_CreateDirectoryForFile("c.txt"));
}

}  // namespace
