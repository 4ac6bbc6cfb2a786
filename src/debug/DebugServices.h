// What the debugger needs of the game above it (objects, rooms, instances, the main loop and
// the window). The game fills the table at start-up; every entry may stay null, and the
// debugger then answers as for a game that has none of it.
#pragma once

#include <cstdint>

class CInstance;
class DebugWriter;

struct DebugGameServices {
    // The main loop's paused-for-debugger flag: while it is set the loop skips the frame.
    bool* paused = nullptr;
    // The platform code of the running system.
    int32_t platformCode = 0;
    // The game data is of the newer format (breakpoint conditions, the fps list, messages).
    bool newerFormat = false;
    // The game header says that self values are structs.
    bool selfIsStruct = false;
    // Sections of the game-data answer: objects, room creation codes and timelines, each
    // written whole (counts included).
    void (*writeObjects)(DebugWriter* out) = nullptr;
    void (*writeCreationCodes)(DebugWriter* out) = nullptr;
    void (*writeTimelines)(DebugWriter* out) = nullptr;
    // The live instance of the id, or null.
    CInstance* (*findInstance)(int32_t id) = nullptr;
    // The instance record without its variables.
    void (*writeInstanceRecord)(DebugWriter* out, CInstance* instance) = nullptr;
    // u32 count, then per instance of the current room u32 id and u32 object index.
    void (*writeInstanceList)(DebugWriter* out) = nullptr;
    // The value of fps_real and the current fps.
    double (*fpsReal)() = nullptr;
    int32_t (*fps)() = nullptr;
    // The main loop's frame pacing on or off.
    void (*setFramePacing)(bool on) = nullptr;
    void (*bringWindowToFront)() = nullptr;
    // Restarts the game as game_restart does.
    void (*restartGame)() = nullptr;
    // The instance under the mouse when its left button went down since the last call: -1
    // over empty room space, -2 when the button did not go down.
    int32_t (*pickInstance)() = nullptr;
    // u32 count and each name of the game data's function table.
    void (*writeFunctionTable)(DebugWriter* out) = nullptr;
    // True once the player asked the program to end (the window was closed).
    bool (*quitting)() = nullptr;
    // The game file's path, for the profile report.
    const char* (*gameFile)() = nullptr;
    const char* platformName = "Linux";
    // The header's debugger port (0: the default).
    int32_t debuggerPort = 0;
    // The break state's graphics blocks, each written whole: the render state (u32 38, the
    // cache's 35 requested states, two graphics values and a flag) and the textures and
    // surfaces (s32 texture count, then the application surface and the surface ids).
    void (*writeRenderState)(DebugWriter* out) = nullptr;
    void (*writeTexturesAndSurfaces)(DebugWriter* out) = nullptr;
    // The pixels of a surface (texture false) or a texture, after the draw batch is flushed: a
    // new block of the memory manager of width x height x 4 bytes, the texture id of a surface
    // given back; null when there is no such image, it cannot be read or it would take more
    // than maxBytes.
    uint8_t* (*readImage)(int32_t id, bool texture, int64_t maxBytes, int32_t* textureId, int32_t* width, int32_t* height) = nullptr;
    // The instance of object 0 at (0, 0) that watches use as self and other while no script
    // runs; made on first use.
    CInstance* (*watchInstance)() = nullptr;
    // The debug-information file as loaded (null: none).
    const uint8_t* (*debugImage)() = nullptr;
    int64_t (*debugImageSize)() = nullptr;
};

extern DebugGameServices g_DebugServices;
