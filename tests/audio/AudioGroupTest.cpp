// Audio groups: a builder game whose group 1 keeps its WAVE and Ogg sounds in "audiogroup1.dat"
// beside it; loading on the loader thread, the load event, playing, unloading after silence,
// and the files that are refused.
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "audio/AudioGroup.h"
#include "support/ConsoleCapture.h"
#include "support/GameFolderScope.h"
#include "support/OggFixtures.h"
#include "support/TempDir.h"
#include "support/WaveFixtures.h"

namespace {

const std::vector<int16_t> kSine = wave::Sine(48000, 440, 0.5, 4800);

class AudioGroups : public AudioScriptTest {
protected:
    void SetUp() override
    {
        AudioScriptTest::SetUp();
        RecordEvents();
    }
    void TearDown() override
    {
        Audio_Shutdown();
        AudioScriptTest::TearDown();
    }
    // Group 1 ("music") holds a WAVE sound and an Ogg sound (entries 0 and 1 of its file);
    // group 3 ("voices") one more WAVE sound; sound 0 is the game's own.
    void StartGroups()
    {
        GameDataBuilder game;
        game.Header({});
        game.AudioGroups({"audiogroup_default", "music", "empty", "voices"});
        game.Sounds({{.name = "own", .fileName = "own.wav"},
                     {.name = "tune", .fileName = "tune.wav", .group = 1, .audioIndex = 0},
                     {.name = "song", .kind = 102, .fileName = "song.ogg", .group = 1, .audioIndex = 1},
                     {.name = "line", .fileName = "line.wav", .group = 3, .audioIndex = 0}});
        game.AudioData({wave::Pcm16(1, 48000, kSine)});
        ASSERT_TRUE(StartGame(game));
    }
    void WriteGroupFile(int id, const std::vector<std::vector<uint8_t>>& entries)
    {
        AudioGroupFileBuilder file;
        file.AudioData(entries);
        file.Write(folder.file("audiogroup" + std::to_string(id) + ".dat"));
    }
    bool Group(const std::string& name, int id) { return Real(name, {double(id)}) == 1.0; }
    bool WaitLoaded(int id)
    {
        return WaitFor([&] {
            Tick();
            return Group("audio_group_is_loaded", id);
        });
    }

    TempDir folder;
    GameFolderScope scope{folder.path()};
};

}  // namespace

TEST_F(AudioGroups, AGroupLoadsOnItsThreadTellsTheScriptsAndItsSoundsPlay)
{
    WriteGroupFile(1, {wave::Pcm16(1, 48000, kSine), ogg::Encode(1, 48000, ogg::Sine(1, 48000, 220, 0.5, 24000))});
    StartGroups();
    DebugConsoleCapture debug;
    EXPECT_EQ(Call("audio_group_name", {1}), "string music");
    EXPECT_EQ(Call("audio_group_name", {9}), "string <undefined>");
    EXPECT_FALSE(Group("audio_group_is_loaded", 1));
    EXPECT_EQ(Real("audio_play_sound", {1, 1, 0}), -1.0);
    EXPECT_NE(debug.Text().find("tune: Audio Group 1 is not loaded\n"), std::string::npos);

    ASSERT_TRUE(Group("audio_group_load", 1));
    EXPECT_FALSE(Group("audio_group_load", 1));  // while loading
    EXPECT_NE(debug.Text().find("Audio group 1 -> Loading...\n"), std::string::npos);
    ASSERT_TRUE(WaitLoaded(1));
    EXPECT_FALSE(Group("audio_group_load", 1));  // loaded
    EXPECT_EQ(Real("audio_group_load_progress", {1}), 100.0);
    EXPECT_NE(debug.Text().find("Audio group 1 -> Loaded\n"), std::string::npos);
    ASSERT_EQ(PostedEvents().size(), 1u);
    EXPECT_EQ(PostedEvents()[0].event, 72);
    EXPECT_EQ(PostedEvents()[0].values["type"], "string audiogroup_load");
    EXPECT_EQ(PostedEvents()[0].values["group_id"], "real 1");

    // The WAVE sound points into the group file; the Ogg sound decodes on its thread.
    const int32_t tune = Play(1);
    ASSERT_GT(tune, kAudioInstanceBase);
    const std::vector<float> out = Mix(480);
    EXPECT_NEAR(out[2 * 100], kSine[100] / 32768.0f * 0.70710677f, 1e-6f);
    const int32_t song = Play(2, 1, true);
    ASSERT_GT(song, kAudioInstanceBase);
    EXPECT_TRUE(Audio_FindVoice(song)->oggVoice);

    // Unloading fades the group's sounds out; the data goes once none of them plays.
    ASSERT_TRUE(Group("audio_group_unload", 1));
    EXPECT_FALSE(Group("audio_group_unload", 1));
    EXPECT_EQ(Audio_FindVoice(tune), nullptr);  // stopping at once
    Tick();
    EXPECT_NE(debug.Text().find("Audio group 1 -> Unloading...\n"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] {
        Tick();
        return debug.Text().find("Audio group 1 -> Unloaded\n") != std::string::npos;
    }));
    EXPECT_EQ(Audio_GetSound(1)->libraryBuffer, -1);
    EXPECT_EQ(Audio_GetSound(2)->compressedData, nullptr);
    EXPECT_FALSE(Group("audio_group_is_loaded", 1));
    // And it loads again.
    ASSERT_TRUE(Group("audio_group_load", 1));
    ASSERT_TRUE(WaitLoaded(1));
    EXPECT_GT(Audio_GetSound(1)->libraryBuffer, 0);
}

TEST_F(AudioGroups, GroupZeroIsAlwaysLoadedAndBadRequestsAreRefused)
{
    StartGroups();
    struct Case {
        const char* name;
        int group;
        double expected;
    };
    const Case cases[] = {
        {"audio_group_load", 0, 0},          {"audio_group_unload", 0, 0},  {"audio_group_is_loaded", 0, 1},
        {"audio_group_load_progress", 0, 100}, {"audio_group_load", -1, 0},   {"audio_group_load", 4, 0},
        {"audio_group_load", 2, 0},          // a group without sounds
        {"audio_group_load_progress", 1, 0}, {"audio_group_load_progress", 7, 0}, {"audio_group_is_loaded", 7, 0},
        {"audio_group_unload", 1, 0},        {"audio_group_load", 1, 0},    // no file
    };
    DebugConsoleCapture debug;
    for (const Case& c : cases) EXPECT_EQ(Real(c.name, {double(c.group)}), c.expected) << c.name << " " << c.group;
    EXPECT_NE(debug.Text().find("Failed to load audiogroup1.dat\n"), std::string::npos);
    // Group 0's sounds play; a group's gain reaches every sound of the group.
    EXPECT_GT(Play(0), kAudioInstanceBase);
    Call("audio_group_set_gain", {1, 0.25, 0});
    EXPECT_EQ(Audio_GetSound(1)->gain, 0.25f);
    EXPECT_EQ(Audio_GetSound(2)->gain, 0.25f);
    EXPECT_EQ(Audio_GetSound(0)->gain, 1.0f);
    Call("audio_group_stop_all", {0});
    EXPECT_EQ(Real("audio_is_playing", {0}), 0.0);
}

TEST_F(AudioGroups, GroupFilesThatAreNotAudioFilesAreRefused)
{
    StartGroups();
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> notAudo = {'F', 'O', 'R', 'M', 8, 0, 0, 0, 'S', 'O', 'N', 'D', 0, 0, 0, 0};
    std::vector<uint8_t> emptyAudo = {'F', 'O', 'R', 'M', 8, 0, 0, 0, 'A', 'U', 'D', 'O', 0, 0, 0, 0};
    // An AUDO chunk whose size runs past the file, and one whose entry points outside it.
    std::vector<uint8_t> longAudo = {'F', 'O', 'R', 'M', 8, 0, 0, 0, 'A', 'U', 'D', 'O', 0xFF, 0, 0, 0, 1, 0, 0, 0};
    std::vector<uint8_t> wildEntry = {'F', 'O', 'R', 'M', 16, 0, 0, 0, 'A', 'U', 'D', 'O', 8, 0, 0, 0,
                                      1, 0, 0, 0, 0xF0, 0xFF, 0, 0};
    const Case cases[] = {{"first chunk not AUDO", notAudo},
                          {"AUDO of size 0", emptyAudo},
                          {"AUDO past the end", longAudo},
                          {"entry outside the file", wildEntry},
                          {"eight bytes", {'F', 'O', 'R', 'M', 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::Write(folder.file("audiogroup3.dat"), std::string(c.bytes.begin(), c.bytes.end()));
        DebugConsoleCapture debug;
        EXPECT_FALSE(Group("audio_group_load", 3));
        EXPECT_NE(debug.Text().find("Format error loading audiogroup3.dat\n"), std::string::npos) << debug.Text();
        EXPECT_FALSE(Group("audio_group_is_loaded", 3));
        EXPECT_EQ(Audio_GetSound(3)->audioEntry, nullptr);
    }
}
