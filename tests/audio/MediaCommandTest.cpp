// Media-control commands over MP3 files decoded by mpg123, played on the library's sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AudioTestSupport.h"
#include "audio/AudioHooks.h"
#include "audio/AudioInstaller.h"
#include "audio/Wave.h"
#include "data/Files.h"
#include "support/TempDir.h"

namespace {

// MPEG-1 layer III frames of silence: 128 kbit/s, 44100 Hz, mono, 417 bytes each with zero side
// information and no main data; each decodes to 1152 samples.
std::string SilentMp3(int frames)
{
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\xC0';
    std::string bytes;
    for (int i = 0; i < frames; ++i) bytes += frame;
    return bytes;
}

class MediaCommands : public LibraryTest {
protected:
    void TearDown() override
    {
        MCI_CloseAll();
        LibraryTest::TearDown();
    }
    std::string Send(const std::string& command) { return MCI_command(command.c_str()); }
    TempDir folder;
};

}  // namespace

TEST_F(MediaCommands, AnMp3FileOpensPlaysPausesAndEnds)
{
    TempDir::Write(folder.file("tune.mp3"), SilentMp3(40));
    EXPECT_GT(std::strtol(Send("open \"" + folder.file("tune.mp3") + "\" type mpegvideo alias tune").c_str(), nullptr, 10), 0);
    const long length = std::strtol(Send("status tune length").c_str(), nullptr, 10);
    EXPECT_NEAR(length, 40 * 1152 * 1000 / 44100, 2 * 27);  // within a frame or two of what mpg123 keeps
    EXPECT_EQ(Send("status tune mode"), "stopped");
    EXPECT_EQ(Send("status TUNE ready"), "true");  // names compare without case
    Send("play tune");
    EXPECT_EQ(Send("status tune mode"), "playing");
    Mix(4800);
    EXPECT_NEAR(std::strtol(Send("status tune position").c_str(), nullptr, 10), 100, 2);  // a tenth of a second
    Send("pause tune");
    EXPECT_EQ(Send("status tune mode"), "paused");
    Send("resume tune");
    EXPECT_EQ(Send("status tune mode"), "playing");
    Send("stop tune");
    EXPECT_EQ(Send("status tune mode"), "stopped");
    Send("seek tune to start");
    EXPECT_EQ(Send("status tune position"), "0");
    Send("setaudio tune volume to 500");
    Send("play tune repeat");
    for (int i = 0; i < 10; ++i) Mix(9600);  // two seconds: past the end, looping
    EXPECT_EQ(Send("status tune mode"), "playing");
    Send("play tune");  // not looping any more: it runs out
    for (int i = 0; i < 10; ++i) Mix(9600);
    EXPECT_EQ(Send("status tune mode"), "stopped");
    Send("close tune");
    EXPECT_EQ(Send("status tune mode"), "");
}

TEST_F(MediaCommands, UnknownCommandsNamesAndFilesAnswerNothing)
{
    TempDir::Write(folder.file("text.mp3"), "this is not an MP3 file at all");
    TempDir::Write(folder.file("mark"), "");
    const std::string cases[] = {
        "",
        "   ",
        "frobnicate everything",
        "play nothing",
        "status nothing mode",
        "open",
        "open \"" + folder.file("missing.mp3") + "\" alias m",
        "open \"" + folder.file("text.mp3") + "\" alias t",
        // Text that a shell would run is only ever a name here.
        "open \"$(rm " + folder.file("mark") + ")\" alias x",
        "play x; rm " + folder.file("mark"),
    };
    for (const std::string& c : cases) EXPECT_EQ(Send(c), "") << c;
    EXPECT_TRUE(TempDir::Read(folder.file("mark")).empty());
    EXPECT_EQ(std::system(("test -e " + folder.file("mark")).c_str()), 0);
    // Two files keep their own names and ids.
    TempDir::Write(folder.file("a.mp3"), SilentMp3(8));
    const long a = std::strtol(Send("open " + folder.file("a.mp3") + " alias a").c_str(), nullptr, 10);
    EXPECT_GT(a, 0);
    EXPECT_EQ(Send("open " + folder.file("a.mp3") + " alias a"), "");  // the name is taken
    EXPECT_EQ(std::strtol(Send("open " + folder.file("a.mp3") + " alias b").c_str(), nullptr, 10), a + 1);
    Send("close all");
    EXPECT_EQ(Send("status a mode"), "");
}

TEST_F(MediaCommands, ANameIsOpenedFromTheGameFolderAndAPathTheSandboxRefusesIsNot)
{
    // The sound engine's installer maps names as every file of the game is mapped: a plain name
    // to the game's folder (not the working directory), a path elsewhere refused.
    TempDir elsewhere;
    TempDir::Write(folder.file("tune.mp3"), SilentMp3(8));
    TempDir::Write(elsewhere.file("tune.mp3"), SilentMp3(8));
    LoadSave_SetBundleFolder((folder.path() + "/").c_str());
    Audio_InstallHooks();
    EXPECT_GT(std::strtol(Send("open tune.mp3 alias tune").c_str(), nullptr, 10), 0);
    EXPECT_GT(std::strtol(Send("status tune length").c_str(), nullptr, 10), 0);
    EXPECT_EQ(Send("open \"" + elsewhere.file("tune.mp3") + "\" alias far"), "");
    EXPECT_EQ(Send("status far mode"), "");
    AudioHooks_Reset();
    LoadSave_SetBundleFolder("");
}
