// The built program with a game that has sounds, under SDL's dummy driver: the silent device
// takes over, the game's sounds load and are prepared while its mixer thread runs, and the
// program ends cleanly with that thread still mixing (the library stops it at exit).
// A game's room plays a sound from its creation code and asks in a later step whether it still
// plays.
#include <gtest/gtest.h>

#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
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
