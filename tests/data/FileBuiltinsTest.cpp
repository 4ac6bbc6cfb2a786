// The file_bin and file_text built-ins, the INI built-ins and the file-system built-ins.
#include "DataTestSupport.h"

#include <sys/stat.h>

#include "support/ConsoleCapture.h"

namespace fs = std::filesystem;

namespace {

// Eval answers with the result's type word and its text, so "string ab\r\n" also shows that a line
// read by file_text_readln keeps its line end. Each case opens the file afresh and so starts from
// the first byte.
TEST_F(DataTest, TextFilesReadLinesStringsAndReals)
{
    // The last line has no line end on purpose: reading it must give "cd" alone.
    TempDir::Write(save + "/ab.txt", "ab\r\ncd");
    // The script reads past the end before returning $a, which shows that later reads leave an
    // earlier result unchanged.
    EXPECT_EQ(Eval("$f = file_text_open_read(\"ab.txt\")\n$a = file_text_readln($f)\n$b = file_text_readln($f)\n$c = file_text_readln($f)\nreturn $a"), "string ab\r\n");
    // The script leaves $f open. Despite its name, FileBin_Shutdown covers text files too; the
    // late.txt case in the next test depends on that.
    FileBin_Shutdown();
    EXPECT_EQ(Eval("$f = file_text_open_read(\"ab.txt\")\nfile_text_readln($f)\nreturn file_text_readln($f)"), "string cd");
    FileBin_Shutdown();
    // A third read of a two-line file gives an empty string and raises no error.
    EXPECT_EQ(Eval("$f = file_text_open_read(\"ab.txt\")\nfile_text_readln($f)\nfile_text_readln($f)\nreturn file_text_readln($f)"), "string ");
    FileBin_Shutdown();
    EXPECT_EQ(Eval("$f = file_text_open_read(\"ab.txt\")\nreturn file_text_read_string($f)"), "string ab");
    FileBin_Shutdown();
    // file_text_read_string stops in front of the line end without consuming it, so the position
    // is at the end of a line and file_text_eoln gives 1.
    EXPECT_EQ(Eval("$f = file_text_open_read(\"ab.txt\")\nfile_text_read_string($f)\nreturn file_text_eoln($f)"), "real 1");
    FileBin_Shutdown();
    // The UTF-8 signature is skipped.
    TempDir::Write(save + "/bom.txt", "\xEF\xBB\xBFhi");
    EXPECT_EQ(Eval("$f = file_text_open_read(\"bom.txt\")\nreturn file_text_read_string($f)"), "string hi");
    FileBin_Shutdown();
    // A text opened from a string.
    EXPECT_EQ(Eval("$f = file_text_open_from_string(\" 2.5e1x\")\nreturn file_text_read_real($f)"), "real 25");
    // The number read above skips the leading space, takes 2.5e1 as 25 and stops at the x.
    FileBin_Shutdown();
}

TEST_F(DataTest, TextFilesWriteLineEndsAndRealsAsTheirTextForms)
{
    // file_text_writeln puts out "\r\n", and file_text_write_real adds a space after the number,
    // which keeps it apart from whatever is written next.
    EXPECT_EQ(Eval("$f = file_text_open_write(\"out.txt\")\nfile_text_write_string($f, \"a\")\nfile_text_writeln($f)\nfile_text_write_real($f, 1.5)\nreturn file_text_close($f)"), "undefined");
    EXPECT_EQ(TempDir::Read(save + "/out.txt"), "a\r\n1.5 ");
    // Reading the real stops right after 1.5, so the separating space is still there and becomes
    // the string that follows.
    EXPECT_EQ(Eval("$f = file_text_open_read(\"out.txt\")\nfile_text_readln($f)\n$r = file_text_read_real($f)\nreturn file_text_read_string($f)"), "string  ");
    FileBin_Shutdown();
    // Appending to a shipped file writes a copy in the save area.
    TempDir::Write(bundle + "/log.txt", "one");
    EXPECT_EQ(Eval("$f = file_text_open_append(\"log.txt\")\nfile_text_write_string($f, \"two\")\nreturn file_text_close($f)"), "undefined");
    EXPECT_EQ(TempDir::Read(save + "/log.txt"), "onetwo");
    EXPECT_EQ(TempDir::Read(bundle + "/log.txt"), "one");
    // A file still open at shut-down is written back.
    Eval("$f = file_text_open_write(\"late.txt\")\nreturn file_text_write_string($f, \"kept\")");
    FileBin_Shutdown();
    EXPECT_EQ(TempDir::Read(save + "/late.txt"), "kept");
}

// This one calls the LoadSave functions directly, looking at the bytes in memory first and on disk
// after the close.
TEST_F(DataTest, LineFeedsBecomeCarriageReturnAndLineFeed)
{
    Buffer_Standard* contents = nullptr;
    LoadSaveFile* file = LoadSaveFile_Open((save + "/lf.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    // The buffer is reached through the open file, so it is examined before LoadSave_FClose.
    contents = static_cast<Buffer_Standard*>(file->contents);
    // Six characters go in and 7 is returned: the lone "\n" gains a "\r", while the existing
    // "\r\n" is not doubled. The result counts the bytes after conversion.
    EXPECT_EQ(LoadSave_FPuts(file, "a\nb\r\nc"), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(contents->m_pData), 7), "a\r\nb\r\nc");
    EXPECT_EQ(LoadSave_FPuts(file, "\n"), 2);
    // The result is 9, the 7 and 2 bytes written so far, and not the 0 that C's fseek gives on
    // success.
    EXPECT_EQ(LoadSave_FSeek(file, -5, 2), 9);
    LoadSave_FClose(file);
    // Moving the position does not shorten what is saved: all 9 bytes reach the disk.
    EXPECT_EQ(TempDir::Read(save + "/lf.txt"), "a\r\nb\r\nc\r\n");
}

TEST_F(DataTest, BinaryFilesReadWriteAndAreWrittenBackOnClose)
{
    EXPECT_EQ(Eval("$f = file_bin_open(\"b.bin\", 1)\nreturn file_bin_close($f)"), "undefined");
    EXPECT_TRUE(fs::exists(save + "/b.bin"));
    EXPECT_EQ(TempDir::Read(save + "/b.bin"), "");
    TempDir::Write(save + "/b.bin", "0123456789");
    // Positions count from 0, so position 3 holds the character '3', whose code is 51.
    EXPECT_EQ(Eval("$f = file_bin_open(\"b.bin\", 0)\nfile_bin_seek($f, 3)\nreturn file_bin_read_byte($f)"), "real 51");
    FileBin_Shutdown();
    // In mode 0 a write raises nothing but changes nothing either: the size stays 10 and the file
    // on disk keeps its bytes.
    EXPECT_EQ(Eval("$f = file_bin_open(\"b.bin\", 0)\nfile_bin_write_byte($f, 65)\nreturn file_bin_size($f)"), "real 10");
    FileBin_Shutdown();
    EXPECT_EQ(TempDir::Read(save + "/b.bin"), "0123456789");
    // The bytes are at 0 to 9. Seeking to 10 is accepted, and it is the read there that raises.
    EXPECT_EQ(Eval("$f = file_bin_open(\"b.bin\", 0)\nfile_bin_seek($f, 10)\nreturn file_bin_read_byte($f)"), "error: Error reading byte.");
    FileBin_Shutdown();
    EXPECT_EQ(Eval("$f = file_bin_open(\"b.bin\", 1)\nreturn file_bin_read_byte($f)"), "error: Error reading byte.");
    FileBin_Shutdown();
    // Moving to the end before writing keeps every byte and adds the new one.
    TempDir::Write(save + "/b.bin", "0123456789");
    EXPECT_EQ(Eval("$f = file_bin_open(\"b.bin\", 2)\nfile_bin_seek($f, 10)\nfile_bin_write_byte($f, 65)\nreturn file_bin_close($f)"), "undefined");
    EXPECT_EQ(TempDir::Read(save + "/b.bin"), "0123456789A");
    // file_bin_rewrite drops the 11 bytes already there, so the single byte 66 ('B') is the whole
    // file after the close.
    EXPECT_EQ(Eval("$f = file_bin_open(\"b.bin\", 2)\nfile_bin_rewrite($f)\nfile_bin_write_byte($f, 66)\nreturn file_bin_close($f)"), "undefined");
    EXPECT_EQ(TempDir::Read(save + "/b.bin"), "B");
    EXPECT_EQ(Eval("return file_bin_close(3)"), "error: Trying to close unopened file.");
    EXPECT_EQ(Eval("return file_bin_position(3)"), "error: File is not opened.");
}

TEST_F(DataTest, ThirtyOneFilesOfEachKindAreOpenAtMost)
{
    TempDir::Write(save + "/f.txt", "x");
    std::string script;
    // Both kinds are opened in the same loop, so reaching 31 of each shows that they are counted
    // separately. No shutdown follows, because the later scripts need these files still open.
    for (int i = 0; i < 31; ++i) script += "file_text_open_read(\"f.txt\")\nfile_bin_open(\"f.txt\", 0)\n";
    // (the calls that raise take numbers: a call that raises keeps its text arguments)
    EXPECT_EQ(Eval(script + "return file_text_open_read(1)"), "error: Cannot open another file (maximum exceeded).");
    EXPECT_EQ(Eval("return file_bin_open(1, 0)"), "error: Cannot open another file (maximum exceeded).");
    // Closing number 5 twice is quiet both times. Only numbers outside 1 to 31, here 32 and 0,
    // raise.
    EXPECT_EQ(Eval("return file_text_close(5)"), "undefined");
    EXPECT_EQ(Eval("return file_text_close(5)"), "undefined");
    EXPECT_EQ(Eval("return file_text_close(32)"), "error: Trying to close text file that has not been opened.");
    EXPECT_EQ(Eval("return file_text_close(0)"), "error: Trying to close text file that has not been opened.");
    // Number 5 was closed above, so it cannot be read. Number 6 is still open, but for reading, so
    // writing to it raises.
    EXPECT_EQ(Eval("return file_text_readln(5)"), "error: File is not opened for reading.");
    EXPECT_EQ(Eval("return file_text_writeln(6)"), "error: File not opened for writing.");
}

TEST_F(DataTest, IniFilesReadDefaultsWriteRealsAndAreWrittenOnClose)
{
    // A default given as a number comes back as text: 5 stays "5", while 2.5 gets two decimals,
    // "2.50". A written real is stored with six, as the next case shows.
    EXPECT_EQ(Eval("ini_open_from_string(\"\")\nreturn ini_read_string(\"s\", \"k\", 5)"), "string 5");
    EXPECT_EQ(Eval("ini_open_from_string(\"\")\nreturn ini_read_string(\"s\", \"k\", 2.5)"), "string 2.50");
    EXPECT_EQ(Eval("ini_open_from_string(\"[s]\")\nini_write_real(\"s\", \"k\", 1.5)\nreturn ini_read_string(\"s\", \"k\", 0)"), "string 1.500000");
    // Only the leading number of the stored text counts, so "7.25x" reads as 7.25.
    EXPECT_EQ(Eval("ini_open_from_string(\"[s]\")\nini_write_string(\"s\", \"k\", \"7.25x\")\nreturn ini_read_real(\"s\", \"k\", 0)"), "real 7.25");
    // The largest reals are written whole (over 300 digits).
    EXPECT_EQ(Eval("ini_open_from_string(\"[s]\")\nini_write_real(\"s\", \"k\", 1e300)\nreturn ini_read_real(\"s\", \"k\", 0)"), "real 1.0000000000000001e+300");
    EXPECT_EQ(Eval("ini_open_from_string(\"[s]\")\nini_write_string(\"s\", \"k\", \"v\")\nreturn ini_close()"), "string [s]\r\nk=\"v\"\r\n");
    // The INI file stays open from one script to the next, so the close below returns and saves
    // what was written here. The cfg folder does not have to exist beforehand.
    Eval("ini_open(\"cfg/new.ini\")\nini_write_string(\"a\", \"x\", \"1\")\nini_write_string(\"b\", \"y\", \"2\")\nreturn ini_key_exists(\"a\", \"x\")");
    // Section b was written after a but comes first in the text, so the expected order is not the
    // order of the calls.
    EXPECT_EQ(Eval("return ini_close()"), "string [b]\r\ny=\"2\"\r\n[a]\r\nx=\"1\"\r\n");
    EXPECT_EQ(TempDir::Read(save + "/cfg/new.ini"), "[b]\r\ny=\"2\"\r\n[a]\r\nx=\"1\"\r\n");
    EXPECT_EQ(Eval("ini_open(\"cfg/new.ini\")\nini_section_delete(\"a\")\nreturn ini_section_exists(\"a\")"), "real 0");
    EXPECT_EQ(Eval("return ini_close()"), "string [b]\r\ny=\"2\"\r\n");
    // Closing with nothing open gives an empty string, unlike the reads and writes below, which
    // raise. Those take numbers for names because a raising call keeps its text arguments.
    EXPECT_EQ(Eval("return ini_close()"), "string ");
    EXPECT_EQ(Eval("return ini_key_exists(1, 2)"), "error: Trying to read from undefined INI file");
    EXPECT_EQ(Eval("return ini_write_real(1, 2, 1)"), "error: Trying to write to undefined INI file");
    EXPECT_EQ(Eval("return ini_section_delete(1)"), "error: Trying to change undefined INI file");
    EXPECT_EQ(Eval("return ini_read_real(1, 2, 4)"), "error: Trying to read from undefined INI file");
}

TEST_F(DataTest, FileSystemBuiltinsSeeBothPlacesAndChangeOnlyTheSaveArea)
{
    // both.txt is in both places with different contents and ship.dat only in the bundle, so the
    // results tell which place was used.
    TempDir::Write(bundle + "/both.txt", "b");
    TempDir::Write(save + "/both.txt", "s");
    TempDir::Write(bundle + "/ship.dat", "b");
    fs::create_directories(save + "/sub");
    EXPECT_EQ(Eval("return file_find_first(\"*.txt\", 0)"), "string both.txt");
    // The name found in both places is listed once.
    EXPECT_EQ(Eval("return file_find_next()"), "string ");
    EXPECT_EQ(Eval("file_find_first(\"*\", 0)\nreturn file_find_next()"), "string ship.dat");
    // With fa_directory the second name is the folder sub; without it, it was ship.dat.
    EXPECT_EQ(Eval("file_find_first(\"*\", fa_directory)\nreturn file_find_next()"), "string sub");
    EXPECT_EQ(Eval("file_find_close()\nreturn file_find_next()"), "string ");
    EXPECT_EQ(Eval("return directory_create(\"made/deep\")"), "real 1");
    EXPECT_TRUE(fs::is_directory(save + "/made/deep"));
    EXPECT_EQ(Eval("return directory_exists(\"made\")"), "real 1");
    // The folder goes together with the folder deep inside it.
    Eval("return directory_destroy(\"made\")");
    EXPECT_FALSE(fs::exists(save + "/made"));
    // Success is 0 here and failure -1, whereas file_rename gives 1 for success. The missing
    // copies folder is created on the way.
    EXPECT_EQ(Eval("return file_copy(\"ship.dat\", \"copies/ship.dat\")"), "real 0");
    EXPECT_EQ(TempDir::Read(save + "/copies/ship.dat"), "b");
    DebugConsoleCapture capture;
    EXPECT_EQ(Eval("return file_copy(\"none.dat\", \"x.dat\")"), "real -1");
    EXPECT_NE(capture.Text().find("Unable to open source file none.dat\n"), std::string::npos);
    // A rename never replaces a file that is there.
    EXPECT_EQ(Eval("return file_rename(\"copies/ship.dat\", \"both.txt\")"), "real 0");
    EXPECT_EQ(Eval("return file_rename(\"copies/ship.dat\", \"moved.dat\")"), "real 1");
    // ship.dat exists only in the bundle, and the result is undefined, not the 0 of a refused
    // rename.
    EXPECT_EQ(Eval("return file_rename(\"ship.dat\", \"moved2.dat\")"), "undefined");
    chmod((save + "/moved.dat").c_str(), 0444);
    // The read-only bit, whatever the second argument (the archive bit marks every file).
    EXPECT_EQ(Eval("return file_attributes(\"moved.dat\", 99)"), Eval("return file_attributes(\"moved.dat\", 0)"));
    // 33 is the read-only bit, 1, plus the archive bit, 32. A missing file has neither and gives
    // 0.
    EXPECT_EQ(Eval("return file_attributes(\"moved.dat\", 0)"), "real 33");
    EXPECT_EQ(Eval("return file_attributes(\"none.dat\", 0)"), "real 0");
}

TEST_F(DataTest, LoadCsvReadsTheSaveAreaThenTheBundle)
{
    TempDir::Write(bundle + "/table.csv", "a,b\r\nc,d\r\n");
    EXPECT_EQ(Eval("$g = load_csv(\"table.csv\")\nreturn ds_grid_get($g, 1, 1)"), "string d");
    TempDir::Write(save + "/table.csv", "x\r\n");
    // The bundle's table is two columns wide, so a width of 1 proves that the save area's copy was
    // read.
    EXPECT_EQ(Eval("$g = load_csv(\"table.csv\")\nreturn ds_grid_width($g)"), "real 1");
    EXPECT_EQ(Eval("return load_csv(\"../outside.csv\")"), "real -1");
}

TEST_F(DataTest, FileNamesAreTakenApart)
{
    // A new extension replaces the old one from its dot onwards and is used as given, so "a.txt"
    // with "bin" becomes "abin"; a dot is supplied only when the name had no extension.
    // filename_path keeps the last separator and filename_dir drops it.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return filename_change_ext(\"a.txt\", \".bin\")", "string a.bin"},
        {"return filename_change_ext(\"a\", \"bin\")", "string a.bin"},
        {"return filename_change_ext(\"a\", \".bin\")", "string a.bin"},
        {"return filename_change_ext(\"a.txt\", \"bin\")", "string abin"},
        {"return filename_path(\"C:\\x\\y.txt\")", "string C:\\x\\"},
        {"return filename_dir(\"C:\\x\\y.txt\")", "string C:\\x"},
        {"return filename_name(\"C:\\x\\y.txt\")", "string y.txt"},
        {"return filename_drive(\"C:\\x\\y.txt\")", "string C:"},
        {"return filename_ext(\"C:\\x\\y.txt\")", "string .txt"},
        {"return filename_name(1)", "string "},
        {"return filename_path(1)", "error: null string passed to filename_path"},
        {"return filename_dir(1)", "error: null string passed to filename_dir"},
        {"return parameter_string(-1)", "string "},
        {"return load_csv(1)", "error: load_csv - parameter should be a filename"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.script), c.expected) << c.script;
    // A bare name takes the folder of where it is found.
    TempDir::Write(bundle + "/here.txt", "");
    EXPECT_EQ(Eval("return filename_path(\"here.txt\")"), "string " + bundle + "/");
    EXPECT_EQ(Eval("return filename_dir(\"here.txt\")"), "string " + bundle);
    EXPECT_EQ(Eval("return filename_path(\"nowhere.txt\")"), "string ");
}

}  // namespace
