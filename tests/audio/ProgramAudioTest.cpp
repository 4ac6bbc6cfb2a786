// The built program with a game that has sounds, under SDL's dummy driver: the silent device
// takes over, the game's sounds load and are prepared while its mixer thread runs, and the
// program ends cleanly with that thread still mixing (the library stops it at exit).
//
// A game cannot play a sound from a script here yet: the global initialisers run before the
// audio start-up, and no room or object code runs after it; in-process tests play builder games'
// sounds from bytecode instead (EngineTest.cpp).
#include <gtest/gtest.h>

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
