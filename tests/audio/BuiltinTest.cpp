// The audio built-ins as scripts see them: the registration order and argument counts of the
// group, every built-in's answer for good, stale and never-made ids, and the answers under
// "-noaudio".
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "audio/AudioGroup.h"
#include "support/ConsoleCapture.h"
#include "support/OggFixtures.h"
#include "support/WaveFixtures.h"

namespace {

// Pairs a script function's name with the argument count it is registered with.
struct Registered {
    const char* name;
    // The count is compared with what the registration reports. The no-audio test also uses it to
    // decide how many zeros to pass, so audio_play_sound, with 3, is called with {0, 0, 0}.
    int argc;
};
// Position carries meaning here: entry i is compared with the function registered at index i, so
// MCI_command must be at 0 and audio_listener_position at 1. A new built-in goes in at the place
// where it is registered, not at the end by habit, and the three uses of 96 in the registration
// test change with it. The no-audio test walks the same table, so a new entry is also expected to
// give "undefined" there unless it gets its own case.
const Registered kOrder[] = {
    {"MCI_command", 1}, {"audio_listener_position", 3}, {"audio_listener_velocity", 3},
    {"audio_listener_orientation", 6}, {"audio_emitter_position", 4}, {"audio_emitter_velocity", 4},
    {"audio_system", 0}, {"audio_emitter_create", 0}, {"audio_emitter_free", 1}, {"audio_play_sound", 3},
    {"audio_play_sound_on", 4}, {"audio_play_sound_at", 9}, {"audio_falloff_set_model", 1}, {"audio_stop_sound", 1},
    {"audio_pause_sound", 1}, {"audio_resume_sound", 1}, {"audio_pause_all", 0}, {"audio_resume_all", 0},
    {"audio_is_playing", 1}, {"audio_is_paused", 1}, {"audio_exists", 1}, {"audio_system_is_available", 0},
    {"audio_sound_is_playable", 1}, {"audio_master_gain", 1}, {"audio_emitter_exists", 1}, {"audio_get_type", 1},
    {"audio_emitter_gain", 2}, {"audio_emitter_pitch", 2}, {"audio_emitter_falloff", 4}, {"audio_channel_num", 1},
    {"audio_play_music", 2}, {"audio_stop_music", 0}, {"audio_pause_music", 0}, {"audio_resume_music", 0},
    {"audio_music_is_playing", 0}, {"audio_music_gain", 2}, {"audio_sound_gain", 3}, {"audio_sound_pitch", 2},
    {"audio_stop_all", 0}, {"audio_sound_length", 1}, {"audio_emitter_get_gain", 1}, {"audio_emitter_get_pitch", 1},
    {"audio_emitter_get_x", 1}, {"audio_emitter_get_y", 1}, {"audio_emitter_get_z", 1}, {"audio_emitter_get_vx", 1},
    {"audio_emitter_get_vy", 1}, {"audio_emitter_get_vz", 1}, {"audio_listener_set_position", 4},
    {"audio_listener_set_velocity", 4}, {"audio_listener_set_orientation", 7}, {"audio_listener_get_data", 1},
    {"audio_set_master_gain", 2}, {"audio_get_master_gain", 1}, {"audio_sound_get_gain", 1},
    {"audio_sound_get_pitch", 1}, {"audio_get_name", 1}, {"audio_sound_set_track_position", 2},
    {"audio_sound_get_track_position", 1}, {"audio_group_load", 1}, {"audio_group_unload", 1},
    {"audio_group_is_loaded", 1}, {"audio_group_load_progress", 1}, {"audio_group_name", 1},
    {"audio_group_stop_all", 1}, {"audio_group_set_gain", 3}, {"audio_create_buffer_sound", 6},
    {"audio_free_buffer_sound", 1}, {"audio_create_play_queue", 3}, {"audio_free_play_queue", 1},
    {"audio_queue_sound", 4}, {"audio_start_recording", 1}, {"audio_stop_recording", 1},
    {"audio_get_recorder_count", 0}, {"audio_get_recorder_info", 1}, {"audio_sound_get_listener_mask", 1},
    {"audio_sound_set_listener_mask", 2}, {"audio_emitter_get_listener_mask", 1}, {"audio_emitter_set_listener_mask", 2},
    {"audio_get_listener_mask", 0}, {"audio_set_listener_mask", 1}, {"audio_get_listener_info", 1},
    {"audio_get_listener_count", 0}, {"audio_create_sync_group", 1}, {"audio_destroy_sync_group", 1},
    {"audio_play_in_sync_group", 4}, {"audio_start_sync_group", 1}, {"audio_pause_sync_group", 1},
    {"audio_resume_sync_group", 1}, {"audio_stop_sync_group", 1}, {"audio_sync_group_get_track_pos", 1},
    {"audio_sync_group_debug", 1}, {"audio_sync_group_is_playing", 1}, {"audio_create_stream", 1},
    {"audio_destroy_stream", 1}, {"audio_debug", 1},
};

// One call and the outcome it gives ("real x", "string x", "undefined" or "error: ...").
struct Row {
    const char* name;
    // Holds numbers and nothing else, so built-ins that take a string, such as MCI_command, can't
    // be rows; the tests call them through CallText.
    std::vector<double> args;
    // An outcome that starts with "real " is compared as a number with a small tolerance, the
    // others character by character. "real 0.1" therefore need not match the printed digits, while
    // an error text must be exact.
    std::string outcome;
};

// StartGame3 sets the id counter to kAudioInstanceBase + 1, and the table test asserts that its
// first play really returns this value before it runs the rows.
constexpr double kStale = 400001;     // the first instance id, played and stopped before the rows
// Far above the counter, which starts at 400001 and moves on by the few sounds the tests play, so
// no play comes near it.
constexpr double kNever = 499999;     // an instance id never handed out
// The second emitter created gets index 1. The last row expects audio_emitter_create to return 1
// again, which shows that a freed slot is reused.
constexpr double kFreedEmitter = 1;   // created and freed before the rows
// The tests create emitters 0 and 1 and no higher index, so a row may use 40 as an index without
// an emitter behind it.
constexpr double kNeverEmitter = 40;  // beyond the emitter table

// The rows run in order on a game of a WAVE sound (0, "beep"), an Ogg sound (1) and a group
// table {"audiogroup_default", "extra"}; emitter 0 is live, emitter 1 freed.
const std::vector<Row>& Rows()
{
    // Later rows depend on the state earlier ones leave, so rows can't be sorted or moved freely.
    // Sound 0 reports gain 1 near the top but 0.5 once audio_group_set_gain has set group 0 to
    // 0.5. Freeing queue 200000 gives 0 before audio_create_play_queue has returned that id and 1
    // afterwards. Setting emitter 0 to gain -1 comes between setting 0.25 and reading 0.25 back,
    // so it proves that the negative gain was ignored. Master gain differs: -2 is followed by a
    // reading of 0.
    static const std::vector<Row> rows = {
        {"audio_system", {}, "real 1"},
        {"audio_system_is_available", {}, "real 1"},
        {"audio_get_type", {0}, "real 0"},
        {"audio_get_type", {1}, "real 0"},
        {"audio_get_type", {7}, "real -1"},
        {"audio_exists", {0}, "real 1"},
        {"audio_exists", {2}, "real 0"},
        {"audio_exists", {kStale}, "real 0"},
        {"audio_exists", {kNever}, "real 0"},
        {"audio_exists", {250000}, "real 1"},
        {"audio_exists", {350000}, "real 1"},
        {"audio_exists", {100000}, "real 0"},
        {"audio_sound_is_playable", {0}, "real 1"},
        {"audio_sound_is_playable", {kStale}, "real 0"},
        {"audio_sound_is_playable", {350000}, "real 1"},
        {"audio_get_name", {0}, "string beep"},
        {"audio_get_name", {kStale}, "string <undefined>"},
        {"audio_get_name", {kNever}, "string <undefined>"},
        {"audio_get_name", {-3}, "string <undefined>"},
        {"audio_is_playing", {kStale}, "real 0"},
        {"audio_is_playing", {kNever}, "real 0"},
        {"audio_is_paused", {kStale}, "real 0"},
        {"audio_sound_get_gain", {kStale}, "real 0"},
        {"audio_sound_get_gain", {0}, "real 1"},
        {"audio_sound_get_gain", {7}, "real 0"},
        {"audio_sound_get_pitch", {kStale}, "real 1"},
        {"audio_sound_get_pitch", {7}, "real 1"},
        {"audio_sound_length", {kStale}, "real -1"},
        {"audio_sound_length", {7}, "real -1"},
        {"audio_sound_length", {0}, "real 0.1"},
        {"audio_sound_get_track_position", {kStale}, "real 0"},
        {"audio_sound_get_track_position", {kNever}, "real 0"},
        {"audio_sound_get_listener_mask", {kStale}, "real 1"},
        {"audio_sound_get_listener_mask", {0}, "real 1"},
        {"audio_sound_set_listener_mask", {kStale, 4}, "undefined"},
        {"audio_stop_sound", {kNever}, "undefined"},
        {"audio_pause_sound", {kStale}, "undefined"},
        {"audio_resume_sound", {kStale}, "undefined"},
        {"audio_sound_gain", {kNever, 0.5, 0}, "undefined"},
        {"audio_sound_pitch", {kNever, 2}, "undefined"},
        {"audio_sound_set_track_position", {kNever, 1}, "undefined"},
        {"audio_pause_all", {}, "undefined"},
        {"audio_resume_all", {}, "undefined"},
        {"audio_stop_all", {}, "undefined"},
        {"audio_play_sound", {7, 1, 0}, "real 0"},
        // Emitters: live, freed and never made.
        {"audio_emitter_exists", {0}, "real 1"},
        {"audio_emitter_exists", {kFreedEmitter}, "real 0"},
        {"audio_emitter_exists", {kNeverEmitter}, "real 0"},
        {"audio_emitter_exists", {-1}, "real 0"},
        {"audio_emitter_get_gain", {kNeverEmitter}, "real 0"},
        {"audio_emitter_get_pitch", {kNeverEmitter}, "real 1"},
        {"audio_emitter_get_x", {kNeverEmitter}, "real 0"},
        {"audio_emitter_get_vz", {kNeverEmitter}, "real 0"},
        {"audio_emitter_get_listener_mask", {kNeverEmitter}, "real 1"},
        {"audio_emitter_position", {0, 1, 2, 3}, "undefined"},
        {"audio_emitter_velocity", {0, 4, 5, 6}, "undefined"},
        {"audio_emitter_get_x", {0}, "real 1"},
        {"audio_emitter_get_y", {0}, "real 2"},
        {"audio_emitter_get_z", {0}, "real 3"},
        {"audio_emitter_get_vx", {0}, "real 4"},
        {"audio_emitter_get_vy", {0}, "real 5"},
        {"audio_emitter_get_vz", {0}, "real 6"},
        {"audio_emitter_gain", {0, 0.25}, "undefined"},
        {"audio_emitter_gain", {0, -1}, "undefined"},
        {"audio_emitter_get_gain", {0}, "real 0.25"},
        {"audio_emitter_pitch", {0, 2}, "undefined"},
        {"audio_emitter_get_pitch", {0}, "real 2"},
        {"audio_emitter_falloff", {0, 10, 20, 2}, "undefined"},
        {"audio_emitter_set_listener_mask", {0, 6}, "undefined"},
        {"audio_emitter_get_listener_mask", {0}, "real 6"},
        {"audio_emitter_position", {kNeverEmitter, 1, 1, 1}, "undefined"},
        {"audio_emitter_free", {kNeverEmitter}, "undefined"},
        {"audio_play_sound_on", {kNeverEmitter, 0, 0, 1}, "real -1"},
        {"audio_play_sound_on", {-1, 0, 0, 1}, "real -1"},
        {"audio_play_sound_on", {0, 7, 0, 1}, "real 0"},
        {"audio_play_sound_at", {7, 0, 0, 0, 1, 2, 1, 0, 1}, "real 0"},
        {"audio_falloff_set_model", {4}, "undefined"},
        // The listener: index 0 only.
        {"audio_listener_position", {1, 2, 3}, "undefined"},
        {"audio_listener_velocity", {1, 2, 3}, "undefined"},
        {"audio_listener_orientation", {0, 0, 1, 0, 1, 0}, "undefined"},
        {"audio_listener_set_position", {1, 9, 9, 9}, "undefined"},
        {"audio_listener_set_velocity", {1, 9, 9, 9}, "undefined"},
        {"audio_listener_set_orientation", {1, 9, 9, 9, 9, 9, 9}, "undefined"},
        {"audio_listener_get_data", {1}, "real -1"},
        {"audio_get_listener_info", {1}, "real -1"},
        {"audio_get_listener_count", {}, "real 1"},
        {"audio_set_master_gain", {1, 0.5}, "undefined"},
        {"audio_get_master_gain", {0}, "real 1"},
        {"audio_get_master_gain", {1}, "real 0"},
        {"audio_master_gain", {-2}, "undefined"},
        {"audio_get_master_gain", {0}, "real 0"},
        {"audio_set_master_gain", {0, 0.75}, "undefined"},
        {"audio_get_master_gain", {0}, "real 0.75"},
        {"audio_get_listener_mask", {}, "real 1"},
        {"audio_set_listener_mask", {3}, "undefined"},
        {"audio_get_listener_mask", {}, "real 3"},
        {"audio_channel_num", {128}, "undefined"},
        // Groups.
        {"audio_group_load", {0}, "real 0"},
        {"audio_group_unload", {0}, "real 0"},
        {"audio_group_is_loaded", {0}, "real 1"},
        {"audio_group_load_progress", {0}, "real 100"},
        {"audio_group_name", {1}, "string extra"},
        {"audio_group_name", {5}, "string <undefined>"},
        {"audio_group_load", {5}, "real 0"},
        {"audio_group_is_loaded", {1}, "real 0"},
        {"audio_group_load_progress", {1}, "real 0"},
        {"audio_group_stop_all", {1}, "undefined"},
        {"audio_group_set_gain", {0, 0.5, 0}, "undefined"},
        {"audio_sound_get_gain", {0}, "real 0.5"},
        // Buffer sounds, queues and streams with ids that were never made.
        {"audio_free_buffer_sound", {100000}, "real 0"},
        {"audio_free_buffer_sound", {0}, "real 0"},
        {"audio_create_buffer_sound", {55, 4, 1000, 0, 0, 0}, "real -1"},
        {"audio_create_buffer_sound", {55, 9, 1000, 0, 0, 0},
         "error: audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)"},
        {"audio_free_play_queue", {200000}, "real 0"},
        {"audio_queue_sound", {200003, 0, 0, 0}, "real -1"},
        {"audio_create_play_queue", {4, 22050, 1}, "real 200000"},
        {"audio_free_play_queue", {200000}, "real 1"},
        {"audio_destroy_stream", {300000}, "real -1"},
        {"audio_destroy_stream", {5}, "real -1"},
        // Recording: device indices that name nothing; a slot never opened.
        {"audio_start_recording", {-1}, "real -1"},
        {"audio_get_recorder_info", {-1}, "real -1"},
        {"audio_stop_recording", {3}, "real -1"},
        // Sync groups.
        {"audio_sync_group_is_playing", {0}, "real 0"},
        {"audio_sync_group_get_track_pos", {0}, "real -1"},
        {"audio_play_in_sync_group", {0, 1, 0, 0}, "real -1"},
        {"audio_create_sync_group", {1}, "real 0"},
        {"audio_play_in_sync_group", {0, 0, 0, 0}, "real -1"},
        {"audio_play_in_sync_group", {0, 1, 0, 0}, "real 0"},
        {"audio_start_sync_group", {0}, "undefined"},
        {"audio_sync_group_is_playing", {0}, "real 1"},
        {"audio_pause_sync_group", {0}, "undefined"},
        {"audio_resume_sync_group", {0}, "undefined"},
        {"audio_stop_sync_group", {0}, "undefined"},
        {"audio_sync_group_is_playing", {0}, "real 0"},
        {"audio_destroy_sync_group", {0}, "undefined"},
        {"audio_sync_group_get_track_pos", {0}, "real -1"},
        {"audio_destroy_sync_group", {0}, "undefined"},
        {"audio_sync_group_debug", {-1}, "undefined"},
        {"audio_debug", {1}, "undefined"},
        // The music functions only log.
        {"audio_play_music", {0, 1}, "undefined"},
        {"audio_stop_music", {}, "undefined"},
        {"audio_pause_music", {}, "undefined"},
        {"audio_resume_music", {}, "undefined"},
        {"audio_music_is_playing", {}, "real 0"},
        {"audio_music_gain", {1, 0}, "undefined"},
        {"audio_emitter_create", {}, "real 1"},  // the freed slot again
    };
    // The vector is built on the first call and handed out by reference, so the rows can be walked
    // without a copy.
    return rows;
}

// Receives the value from the setDebugFlags hook. It starts at 0xFFFF, which no check expects, so
// a hook that was never called can't pass for the 16 or 32 the table test looks for. Each call
// overwrites the value, so a check sees just the latest one.
uint32_t g_debugFlags = 0xFFFF;

// The game is started by each test that needs it and not in a SetUp, because the registration test
// checks the function list without a game.
class Builtins : public AudioScriptTest {
protected:
    // Returns void because ASSERT_TRUE leaves the function with a plain return. A test calls this
    // first, before any play, so that the instance ids begin at the value the tables use.
    void StartGame3()
    {
        GameDataBuilder game;
        game.Header({});
        // Group 0 counts as loaded from the start, while the rows expect group 1, "extra", to
        // report not loaded with a progress of 0.
        game.AudioGroups({"audiogroup_default", "extra"});
        // A sound's id is its position in this list, so 0 and 1 exist and 2 is the first id past
        // the end. The audioIndex picks the matching entry of the audio data below, so the two
        // lists must stay in step.
        game.Sounds({{.name = "beep", .fileName = "beep.wav", .audioIndex = 0},
                     {.name = "song", .kind = 102, .fileName = "song.ogg", .audioIndex = 1}});
        // Both sounds have 4800 frames at 48000 Hz, and 4800 / 48000 is the 0.1 that the
        // audio_sound_length row expects. Changing the frame count means changing that row.
        game.AudioData({wave::Pcm16(1, 48000, wave::Sine(48000, 440, 0.5, 4800)),
                        ogg::Encode(1, 48000, ogg::Sine(1, 48000, 440, 0.5, 4800))});
        ASSERT_TRUE(StartGame(game));
        // Ids are never handed out twice in a process; the table's stale id is the first.
        g_Audio.nextInstanceId = kAudioInstanceBase + 1;
        // Stands in for the real hook so that a test can see which flags the debug built-ins pass
        // on. The lambda captures nothing, so the value goes to a variable at namespace scope.
        g_AudioHooks.setDebugFlags = [](uint32_t flags) { g_debugFlags = flags; };
    }
    // Calls a built-in that takes one string, which the number-only Call can't do. It assembles a
    // small script that pushes the text, converts it to a variable, calls the function with one
    // argument and returns its result. The text is placed between the quotes without escaping, so
    // it should hold no quote of its own.
    std::string CallText(const std::string& name, const std::string& text)
    {
        return Outcome(Code("push.s \"" + text + "\"\nconv.s.v\ncall.i " + name + " argc=1\nret.v\n"));
    }
};

}  // namespace

TEST_F(Builtins, TheGroupRegistersNinetySixFunctionsInItsOrder)
{
    // These two are ASSERTs because the loop below indexes the table and the registered functions
    // up to 95; a shorter list must end the test before that.
    ASSERT_EQ(std::size(kOrder), 96u);
    ASSERT_EQ(Code_Function_Count(), 96);
    for (int32_t i = 0; i < 96; ++i) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        // No entry of the table has a negative count, so a count that GetInfo left unset would
        // show up as a mismatch.
        int32_t argc = -2;
        Code_Function_GetInfo(i, &name, &handler, &argc);
        EXPECT_STREQ(name, kOrder[i].name) << i;
        EXPECT_EQ(argc, kOrder[i].argc) << name;
    }
}

TEST_F(Builtins, EveryBuiltinAnswersAsTheTableSays)
{
    // The set-up below has to match the constants the rows use: emitter 0 stays alive, emitter 1
    // is freed, and the first sound instance is played and stopped.
    StartGame3();
    // ASSERT and not EXPECT, since the emitter rows mean nothing if the indices differ from 0 and
    // 1.
    ASSERT_EQ(Real("audio_emitter_create", {}), 0.0);
    ASSERT_EQ(Real("audio_emitter_create", {}), kFreedEmitter);
    Call("audio_emitter_free", {kFreedEmitter});
    const int32_t first = Play(0);
    ASSERT_EQ(first, kStale);
    // The stop is followed by a few ticks, so the game has updated since then and the rows can
    // treat the id as one that no longer exists.
    Call("audio_stop_sound", {kStale});
    Tick();
    Tick();
    Tick();
    // Capturing starts after the set-up, so the text searched below comes from the rows and not
    // from starting the game.
    DebugConsoleCapture debug;
    for (const Row& row : Rows()) {
        std::string args;
        // Many rows share a function name, so the arguments go into the failure message to tell
        // which row failed.
        for (double a : row.args) args += " " + std::to_string(a);
        std::string outcome = Call(row.name, row.args);
        // Reals compared to the table's few digits.
        if (outcome.rfind("real ", 0) == 0 && row.outcome.rfind("real ", 0) == 0) {
            // The 5 skips "real ". Both sides must start with it to get here; if one is "real 0"
            // and the other "undefined", the text comparison below reports the difference.
            EXPECT_NEAR(std::strtod(outcome.c_str() + 5, nullptr), std::strtod(row.outcome.c_str() + 5, nullptr), 1e-6)
                << row.name << args;
        } else {
            EXPECT_EQ(outcome, row.outcome) << row.name << args;
        }
    }
    // The last debug row is audio_debug with 1, and this checks the value that the hook holds once
    // the rows are done.
    EXPECT_EQ(g_debugFlags, 16u);
    // The music functions give plain answers in the table, so this line in the log is what shows
    // that the call reported itself as deprecated.
    EXPECT_NE(debug.Text().find("audio_music_is_playing :: deprecated function\n"), std::string::npos);
    EXPECT_EQ(CallText("MCI_command", "nonsense"), "string ");
    EXPECT_EQ(CallText("audio_create_stream", "none.ogg"), "real -1");
    // The listener's and the new map's contents.
    const int32_t info = static_cast<int32_t>(Real("audio_get_listener_info", {0}));
    const PostedEvent listener = ReadEvent(info, 0);
    EXPECT_EQ(listener.values.at("name"), "string default");
    // Stays 1 although a row set the mask to 3 with audio_set_listener_mask, so this entry does
    // not follow that setting.
    EXPECT_EQ(listener.values.at("mask"), "real 1");
    EXPECT_EQ(listener.values.at("index"), "real 0");
    // Reads back what the listener rows stored: position and velocity (1, 2, 3), then orientation
    // (0, 0, 1, 0, 1, 0). That gives x = 1, vz = 3, lookat_z = 1 and up_y = 1. The rows that
    // passed 9s for listener 1 came later, so a 9 here would mean that they had reached listener
    // 0.
    const PostedEvent data = ReadEvent(static_cast<int32_t>(Real("audio_listener_get_data", {0})), 0);
    // Four vectors of three numbers each: position, velocity, look-at and up.
    EXPECT_EQ(data.values.size(), 12u);
    EXPECT_EQ(data.values.at("x"), "real 1");
    EXPECT_EQ(data.values.at("vz"), "real 3");
    EXPECT_EQ(data.values.at("lookat_z"), "real 1");
    EXPECT_EQ(data.values.at("up_y"), "real 1");
    // A second value, 32 after 16, shows that the argument decides the flags and that the check
    // above did not pass on a fixed number.
    Call("audio_sync_group_debug", {2});
    EXPECT_EQ(g_debugFlags, 32u);
}

TEST_F(Builtins, UnderNoAudioOnlyThreeAnswer)
{
    StartGame3();
    // Set after the game has started, so the built-ins are switched off while sounds and groups
    // are already in place.
    Audio_Disabled = true;
    DebugConsoleCapture debug;
    for (const Registered& r : kOrder) {
        const std::string name = r.name;
        // These two take a string, so they are called with CallText after the loop.
        if (name == "MCI_command" || name == "audio_create_stream") continue;
        // "undefined" is the general answer, and the three lines below name the exceptions. Note
        // that audio_system_is_available still says 1 while audio is disabled.
        std::string expected = "undefined";
        if (name == "audio_system_is_available") expected = "real 1";
        if (name == "audio_stop_recording") expected = "real -1";
        if (name == "audio_sound_is_playable") expected = "real 0";
        EXPECT_EQ(Call(name, std::vector<double>(static_cast<size_t>(r.argc), 0.0)), expected) << name;
    }
    EXPECT_EQ(CallText("audio_create_stream", "x.ogg"), "undefined");
    EXPECT_EQ(CallText("MCI_command", "status"), "string ");
    // The flag is global and would silence the tests that run after this one. The checks above are
    // EXPECTs, which carry on after a failure, so this line is still reached.
    Audio_Disabled = false;
}

TEST_F(Builtins, ExistsAndIsPlayableAgreeOnEveryKindOfId)
{
    StartGame3();
    // As the first play after StartGame3 this gets id 400001, so the literal 400001 in the list
    // below names the same live instance.
    const int32_t playing = Play(0);
    for (const double id : {0.0, 1.0, 2.0, 100000.0, 250000.0, 350000.0, 400001.0, double(playing), -1.0, 499999.0}) {
        const std::string exists = Call("audio_exists", {id});
        EXPECT_EQ(Call("audio_sound_is_playable", {id}), exists) << id;
        // Sounds 0 and 1 and the playing instance exist. 250000 and 350000 also answer 1 although
        // this test creates no queue or stream, while 100000 answers 0 without a buffer sound
        // behind it.
        EXPECT_EQ(exists, (id == 0 || id == 1 || id == 250000 || id == 350000 || id == playing) ? "real 1" : "real 0") << id;
    }
}
