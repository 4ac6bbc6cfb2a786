// The built program with a game that has sounds, under SDL's dummy driver: the silent device
// takes over, the game's sounds load and are prepared while its mixer thread runs, and the
// program ends cleanly with that thread still mixing (the library stops it at exit).
// A game's room plays a sound from its creation code and asks in a later step whether it still
// plays. A game's room creation code loads an audio group from "audiogroup1.dat" beside the game
// and plays Ogg sounds on the decoding threads; damaged Ogg data and a damaged group file are
// refused with their messages while the game goes on.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "support/OggFixtures.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/WaveFixtures.h"

namespace {

void WriteGame(const std::string& path, bool engineOn)
{
    GameDataBuilder game;
    game.Header({});
    game.Options({.audioGroups = engineOn});
    game.Sounds({{.name = "beep", .fileName = "beep.wav", .volume = 0.8f}});
    game.AudioData({wave::Pcm16(1, 44100, wave::Sine(44100, 880, 0.5, 44100))});
    game.Write(path);
}

// The room's creation code plays sound 0 (looping or not) into global v; the one instance ends
// the game in its 30th step, half a second in, with exit code 5 + audio_is_playing(v).
void WritePlayingGame(const std::string& path, bool loop, int samples)
{
    AsmNames names;
    GameDataBuilder game;
    names.Function("game_end", 0);
    names.Function("audio_play_sound", 1);
    names.Function("audio_is_playing", 2);
    game.Header({.lastInstanceId = 100010, .windowWidth = 160, .windowHeight = 120, .roomOrder = {0}});
    game.Options({.audioGroups = true});
    game.Sounds({{.name = "beep", .fileName = "beep.wav", .volume = 0.8f}});
    game.AudioData({wave::Pcm16(1, 44100, wave::Sine(44100, 880, 0.5, static_cast<uint32_t>(samples)))});
    const int32_t play = game.Code({.name = "qvl_Room_rm_play_Create",
                                    .bytecode = Asm(std::string("push.i ") + (loop ? "1" : "0") +
                                                        "\nconv.i.v\npush.i 1\nconv.i.v\npush.i 0\nconv.i.v\n"
                                                        "call.i audio_play_sound argc=3\npop.v.v $v$ global\nexit.i\n",
                                                    names)});
    const int32_t create = game.Code({.name = "qvl_Object_waiter_Create_0", .bytecode = Asm("push.e 0\npop.v.i $n$ global\nexit.i\n", names)});
    const int32_t step = game.Code({.name = "qvl_Object_waiter_Step_0",
                                    .bytecode = Asm("push.v $n$ global\npush.e 1\nadd.i.v\npop.v.v $n$ global\n"
                                                    "push.v $n$ global\npush.e 30\nset.i.v ge\nbf done\n"
                                                    "push.v $v$ global\ncall.i audio_is_playing argc=1\npush.e 5\nadd.i.v\n"
                                                    "call.i game_end argc=1\npopz.v\ndone:\nexit.i\n",
                                                    names)});
    game.Objects({ObjectSpec{.name = "waiter", .events = {{0, 0, create}, {3, 0, step}}}});
    RoomSpec room{.name = "rm_play", .width = 160, .height = 120, .speed = 60, .creationCode = play};
    room.instances = {{.x = 10, .y = 10, .object = 0, .id = 100001}};
    game.Rooms({room});
    game.Functions({{"game_end", game.CallsTo(0)}, {"audio_play_sound", game.CallsTo(1)}, {"audio_is_playing", game.CallsTo(2)}});
    game.Variables({{"n", -5, 0, game.ReferencesTo(names.FindVariable("n"))}, {"v", -5, 1, game.ReferencesTo(names.FindVariable("v"))}},
                   {.globals = 2, .instances = 0, .locals = 0});
    game.Write(path);
}

const char kFallback[] = "Could not initialize audio output device.  Falling back to use dummy output.\n";

}  // namespace

TEST(ProgramAudio, AGameWithSoundsRunsOnTheSilentDeviceAndEndsCleanly)
{
    TempDir home, work;
    ProgramRun run(QV_PROGRAM_PATH, home.path());
    run.SetWorkingDirectory(work.path());
    WriteGame(work.file("game.win"), true);
    const std::string log = work.file("debug.log");
    for (int round = 0; round < 3; ++round) {
        const ProgramResult r = run.Run({"-game", work.file("game.win"), "-debugoutput", log});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(kFallback), std::string::npos) << r.out;
        const std::string trace = TempDir::Read(log);
        const size_t load = trace.find("Audio_Load()\n");
        EXPECT_NE(load, std::string::npos) << trace;
        EXPECT_NE(trace.find("Audio_WAVs()\n", load), std::string::npos) << trace;
        EXPECT_EQ(r.err.find("OpenAL error"), std::string::npos) << r.err;
    }
}

TEST(ProgramAudio, WithNoAudioNoDeviceOpensAndTheGameStillEndsCleanly)
{
    TempDir home, work;
    ProgramRun run(QV_PROGRAM_PATH, home.path());
    run.SetWorkingDirectory(work.path());
    WriteGame(work.file("game.win"), true);
    const ProgramResult r = run.Run({"-noaudio", "-game", work.file("game.win")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(kFallback), std::string::npos) << r.out;
}

TEST(ProgramAudio, ARoomPlaysASoundThatEndsOrLoopsOnAndTheGameEndsCleanly)
{
    TempDir home, work;
    ProgramRun run(QV_PROGRAM_PATH, home.path());
    run.SetWorkingDirectory(work.path());
    const struct {
        const char* what;
        bool loop;
        int samples;
        int exitCode;
    } cases[] = {
        {"a looping second still plays", true, 44100, 6},
        {"a twentieth of a second has ended", false, 2205, 5},
    };
    for (const auto& c : cases) {
        WritePlayingGame(work.file("game.win"), c.loop, c.samples);
        const ProgramResult r = run.Run({"-game", work.file("game.win")});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.err.find("OpenAL error"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    }
}

namespace {

// Room creation code: audio_group_load(1), audio_group_load(2), then plays the good Ogg sound
// (looping), the damaged one and the group's WAVE sound.
void WriteGroupGame(const std::string& folder)
{
    AsmNames names;
    const char* const builtins[] = {"audio_group_load", "audio_play_sound"};
    for (const char* name : builtins) names.Function(name);
    auto real = [](int v) { return "push.d " + std::to_string(v) + ".0\nconv.d.v\n"; };
    auto call = [](const char* name, int argc) {
        return std::string("call.i ") + name + " argc=" + std::to_string(argc) + "\npopz.v\n";
    };
    const std::string code = real(1) + call("audio_group_load", 1) + real(2) + call("audio_group_load", 1) +
                             real(1) + real(1) + real(0) + call("audio_play_sound", 3) +  // sound 0, looping
                             real(0) + real(1) + real(1) + call("audio_play_sound", 3) +  // sound 1
                             "exit.i\n";
    GameDataBuilder game;
    game.SeedStrings(names.Strings());
    game.Header({.roomOrder = {0}});
    game.Options({.audioGroups = true});
    game.Code({.name = "gml_RoomCC_rm_audio_Create", .bytecode = Asm(code, names)});
    std::vector<FunctionSpec> functions;
    for (const char* name : builtins) functions.push_back({name, game.CallsTo(names.FindFunction(name))});
    game.Functions(functions);
    game.Rooms({RoomSpec{.name = "rm_audio", .creationCode = 0}});
    game.AudioGroups({"audiogroup_default", "music", "broken"});
    game.Sounds({{.name = "song", .kind = 102, .fileName = "song.ogg", .audioIndex = 0},
                 {.name = "noise", .kind = 102, .fileName = "noise.ogg", .audioIndex = 1},
                 {.name = "tune", .fileName = "tune.wav", .group = 1, .audioIndex = 0},
                 {.name = "line", .fileName = "line.wav", .group = 2, .audioIndex = 0}});
    std::vector<uint8_t> noise(3000, 0x5A);
    game.AudioData({ogg::Encode(2, 44100, ogg::Sine(2, 44100, 330, 0.3, 44100)), noise});
    game.Write(folder + "/game.win");
    AudioGroupFileBuilder group;
    group.AudioData({wave::Pcm16(1, 44100, wave::Sine(44100, 440, 0.5, 4410))});
    group.Write(folder + "/audiogroup1.dat");
    TempDir::Write(folder + "/audiogroup2.dat", std::string("FORM\x08\0\0\0SOND\0\0\0\0", 16));
}

}  // namespace

TEST(ProgramAudio, RoomCodeLoadsAGroupAndPlaysOggWhileDamagedDataIsRefused)
{
    TempDir home, work;
    ProgramRun run(QV_PROGRAM_PATH, home.path());
    run.SetWorkingDirectory(work.path());
    // The room's frames are drawn by Mesa's software renderer; on one thread, its own workers
    // stay out of the thread checker's way.
    run.SetEnv("LP_NUM_THREADS", "0");
    WriteGroupGame(work.path());
    const std::string log = work.file("debug.log");
    const ProgramResult r = run.Run({"-game", work.file("game.win"), "-debugoutput", log}, [&](pid_t pid) {
        // The decoders report the damaged sound through the tick, some frames after the load:
        // the run goes on until the log holds all of it (a loaded machine takes its time).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto reported = [&] {
            const std::string text = TempDir::Read(log);
            return text.find("Audio group 1 -> Loaded\n") != std::string::npos &&
                   text.find("Format error loading audiogroup2.dat\n") != std::string::npos &&
                   text.find("ov_open_callbacks error") != std::string::npos;
        };
        while (std::chrono::steady_clock::now() < deadline && !reported()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, SIGTERM);
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string trace = TempDir::Read(log);
    EXPECT_NE(trace.find("Audio group 1 -> Loading...\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Audio group 1 -> Loaded\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Format error loading audiogroup2.dat\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("ov_open_callbacks error"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("OpenAL error"), std::string::npos) << trace;
}
