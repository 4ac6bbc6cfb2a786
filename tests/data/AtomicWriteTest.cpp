// Files rewritten whole (an INI file on close, buffer_save, a text file on close, the secure
// map files' writer) survive a writer killed in the middle of the write: the old file stays
// whole.
#include "DataTestSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

namespace {

struct Rewrite {
    const char* what;
    const char* file;
    std::string script;  // rewrites the file with more than 64 KB
};

// Runs the script in a child process whose file-size limit stops its writes at 64 KB: the
// system kills it with SIGXFSZ at the write.
int KilledAtTheWrite(DataTest& test, const std::string& script)
{
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL);
        test.Eval(script);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST_F(DataTest, AWriterKilledInTheMiddleLeavesTheOldFileWhole)
{
    const std::string big(100000, 'x');
    const std::vector<Rewrite> rewrites = {
        {"an INI file on close", "settings.ini", "ini_open(\"settings.ini\")\nini_write_string(\"s\", \"k\", \"" + big + "\")\nreturn ini_close()"},
        {"buffer_save", "data.bin", "$b = buffer_create(100000, buffer_grow, 1)\nbuffer_fill($b, 0, buffer_u8, 120, 100000)\nreturn buffer_save($b, \"data.bin\")"},
        {"a text file on close", "log.txt", "$f = file_text_open_write(\"log.txt\")\nfile_text_write_string($f, \"" + big + "\")\nreturn file_text_close($f)"},
        {"a binary file on close", "raw.bin", "$b = buffer_create(1, buffer_grow, 1)\n$f = file_bin_open(\"raw.bin\", 2)\nfile_bin_seek($f, 9000000)\nfile_bin_write_byte($f, 1)\nreturn file_bin_close($f)"},
    };
    for (const Rewrite& r : rewrites) {
        const std::string old = std::string("[s]\r\nk=\"old\"\r\n");
        TempDir::Write(save + "/" + r.file, old);
        EXPECT_EQ(KilledAtTheWrite(*this, r.script), SIGXFSZ) << r.what;
        EXPECT_EQ(TempDir::Read(save + "/" + r.file), old) << r.what;
    }
    // The routine every whole-file rewrite goes through, which the secure map files use too.
    TempDir::Write(save + "/map.dat", "old");
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string bytes(10000, 'y');
        LoadSave_WriteSaveFile("map.dat", bytes.data(), static_cast<int64_t>(bytes.size()), false);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(TempDir::Read(save + "/map.dat"), "old");
    // A completed write replaces the file and takes the killed writer's temporary file away.
    EXPECT_TRUE(std::filesystem::exists(save + "/map.dat.qvtmp"));
    EXPECT_TRUE(LoadSave_WriteSaveFile("map.dat", "new", 3, false));
    EXPECT_EQ(TempDir::Read(save + "/map.dat"), "new");
    EXPECT_FALSE(std::filesystem::exists(save + "/map.dat.qvtmp"));
}

}  // namespace
