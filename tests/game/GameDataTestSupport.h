// A fixture that loads games made by the test-game builder the way start-up does (the header
// pre-pass, then the chunk walk) and puts every value the load touches back afterwards.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/Files.h"
#include "ext/Steam.h"
#include "game/CodeChunks.h"
#include "game/CommandLine.h"
#include "game/DebugInfo.h"
#include "game/DebugOverlay.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/GameRun.h"
#include "game/GraphicsStartup.h"
#include "game/Languages.h"
#include "game/ProcessEntry.h"
#include "game/TagManager.h"
#include "gfx/GraphicsInstaller.h"
#include "object/Objects.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/Signals.h"
#include "platform/Timing.h"
#include "render/RenderInstaller.h"
#include "room/RoomInstaller.h"
#include "room/RoomTable.h"
#include "sequence/SequenceInstaller.h"
#include "sprite/SpriteInstaller.h"
#include "support/ConsoleCapture.h"
#include "support/EventQueue.h"
#include "support/GameDataBuilder.h"
#include "support/TempDir.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/ObjectBase.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/Constants.h"
#include "vm/GameServices.h"
#include "vm/RuntimeError.h"

class GameDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLoad();
        // What the program's start-up installs before it loads a game.
        Render_InstallHooks();
        Graphics_InstallHooks();
        Room_InstallHooks();
        Sprite_InstallHooks();
        Sequence_InstallHooks();
        Object_InstallHooks();
    }
    void TearDown() override { ResetLoad(); }

    static void ResetLoad()
    {
        // Rooms and their instances point into the loaded data and at the objects.
        Room_FreeAll();
        Run_FreeCarryList();
        Instance_DeleteAll();
        Game_FreeData();
        Object_FreeAll();
        GameData_ForgetLoad();
        g_pGlobal = nullptr;
        g_CommandLine = CommandLineOptions{};
        DebugOverlay_Switches = 0;
        VM_ShowErrors = true;
        Platform_SetHeadless(false);
        Timing_SetSleepMargin(10);
        g_FrameTimer.SetFPS(0);
        Console_ResetSwitches();
        GameData_SetExitHandler(nullptr);
        VM_ResetGameServices();
        Game_SetGameFile(nullptr);
        // A load makes the game file's folder the game's own and installs its file services.
        LoadSave_SetBundleFolder("");
        LoadSave_SetServices(nullptr);
        // A header with a Steam id starts the layer (and a failed start is remembered).
        Steam_Reset();
        // A run stopped by an error posts a quit; one that nobody took would end the next run.
        Signals_ClearTerminationRequest();
        EventQueue_Flush();
    }

    // The pre-pass and the chunk walk over the built bytes; true when the walk succeeded.
    bool Load(GameDataBuilder& game)
    {
        image = game.Build();
        return LoadImage();
    }
    bool LoadImage()
    {
        Game_ReadHeaderChunks(image.data(), static_cast<int64_t>(image.size()));
        return Game_LoadChunks(image.data(), static_cast<int64_t>(image.size()));
    }
    uint32_t WordAt(size_t offset) const
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | image[offset + i];
        return v;
    }
    // The file offset of a chunk's body in the built image (its first chunk with the tag).
    size_t BodyOf(const std::string& tag) const
    {
        for (size_t at = 8; at + 8 <= image.size();) {
            const size_t size = WordAt(at + 4);
            if (std::string(reinterpret_cast<const char*>(&image[at]), 4) == tag) return at + 8;
            at += 8 + size;
        }
        ADD_FAILURE() << "no chunk " << tag;
        return 0;
    }

    std::vector<uint8_t> image;
};

// The exit handler of tests: the load error returns and fails the load.
inline int g_LoadExitCode = -1;
inline void RecordLoadExit(int code) { g_LoadExitCode = code; }
