#include "game/StartUp.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "audio/Audio.h"
#include "builtins/Builtins.h"
#include "data/Buffers.h"
#include "data/DataStructures.h"
#include "data/FileBuiltins.h"
#include "data/Files.h"
#include "debug/Debugger.h"
#include "ext/Extensions.h"
#include "jsrt/InternalBuiltins.h"
#include "game/CommandLine.h"
#include "game/Commands.h"
#include "game/DebugGameServices.h"
#include "game/FrameStep.h"
#include "game/GameData.h"
#include "game/GameBuiltinHooks.h"
#include "game/GameGraphicsServices.h"
#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/GameRun.h"
#include "game/GraphicsStartup.h"
#include "game/HighScore.h"
#include "game/HookInstallation.h"
#include "game/InputServices.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "game/RoomControlBuiltins.h"
#include "game/RunState.h"
#include "game/Splash.h"
#include "game/VMServices.h"
#include "game/VariableServices.h"
#include "game/Window.h"
#include "gfx/Graphics.h"
#include "input/Input.h"
#include "net/Network.h"
#include "game/AsyncServices.h"
#include "object/Objects.h"
#include "physics/Physics.h"
#include "platform/Checksum.h"
#include "platform/Console.h"
#include "platform/EmbeddedImage.h"
#include "platform/FileSystem.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Signals.h"
#include "platform/Timing.h"
#include "render/RenderBackend.h"
#include "room/Rooms.h"
#include "sequence/SequencePlayback.h"
#include "sequence/Sequences.h"
#include "sprite/Sprites.h"
#include "sprite/Text.h"
#include "value/BuiltinVariable.h"
#include "value/Collector.h"
#include "value/Instance.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/Constants.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptException.h"
#include "vm/ScriptTable.h"
#include "vm/VMStartup.h"

namespace {

bool g_releaseMode = true;
thread_local bool t_mainThread = false;

void ReportOutOfMemory(const char* text, int) { Game_ReportError(text); }

// A start-up that stops before the game runs is a failed run: the pass still shuts down as
// usual, and the process then ends with exit code 1.
void StartUpFailed() { g_ExitCode = 1; }

// Runs a start-up or shut-down sequence; a script exception that escapes it is reported.
template <typename Steps>
void Guarded(Steps steps)
{
    try {
        steps();
    } catch (const KXQVLException& exception) {
        VM_HandleUnhandledException(exception);
    }
}

// The debug server, unless the header disables the debugger.
void StartDebugServer()
{
    if (g_GameHeader.debuggerDisabled) return;
    if (!g_CommandLine.debug) {
        g_NewDebugger = true;
    } else if (!g_NewDebugger && !g_GameHeader.newerFormat) {
        return;
    }
    if (Debug_ServerExists()) return;
    OutputConsole->Output("Start debug server\n");
    if (Debug_CreateServer()) {
        if (!g_GameHeader.newerFormat) Console_SetDebuggerCopy(true);
        Debug_SetDebuggerHost(g_IniOptions.debuggerHost.c_str(), g_IniOptions.debuggerPort);
        DebuggerCreateIPSocket();
        Debug_SetServerRunning(true);
        // Only a game started for debugging holds still until its debugger has come: any other
        // run just listens, at no cost while nobody connects.
        if (g_CommandLine.debug) Debug_SetWaitingForFirstConnection(true);
    } else {
        OutputConsole->Output("[DbgServer]Failed\n");
        Debug_DestroyServer();
    }
}

void ReportSpineErrors()
{
    const int count = Spine_ErrorCount();
    if (count <= 0) return;
    const char* last = Spine_LastError();
    VM_Error("Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further errors", count,
             last != nullptr ? last : "");
}

using Registrar = void (*)();
struct BuiltinGroup {
    const char* logText;  // null: a further registrar of the group above
    Registrar registrar;  // null: the group registers nothing
};

void NoRegistrar() {}

// The game group: the object subsystem's built-ins, then the room and game control ones.
void RegisterGameGroup()
{
    Game_RegisterBuiltins();
    RoomControl_RegisterBuiltins();
}

constexpr BuiltinGroup kBuiltinGroups[] = {
    {"HighScore..", HighScore_Load},  // the table is read here; the group has no registrar
    {"Game..", RegisterGameGroup},
    {"Math..", Math_RegisterBuiltins},
    {"Graphic..", Graphics_RegisterBuiltins},
    {nullptr, Sprite_RegisterBuiltins},
    {nullptr, Window_RegisterBuiltins},
    {"Action..", NoRegistrar},
    {"File..", File_RegisterBuiltins},
    {"Resource..", Resource_RegisterBuiltins},
    {"Interaction..", IO_RegisterBuiltins},
    {"3D..", GR3D_RegisterBuiltins},
    {"Particle..", Particle_RegisterBuiltins},
    {"Misc..", Misc_RegisterBuiltins},
    {"DS..", DS_RegisterBuiltins},
    {"Sound..", Audio_RegisterBuiltins},
    {"Physics..", Physics_RegisterBuiltins},
    {"Gamepad..", Gamepad_RegisterBuiltins},
    {"Buffers..", Buffer_RegisterBuiltins},
    {nullptr, VertexBuffer_RegisterBuiltins},
    {"Networking..", Network_RegisterBuiltins},
    {nullptr, Http_RegisterBuiltins},
    {nullptr, BufferAsync_RegisterBuiltins},
    {"Shaders..", Shader_RegisterBuiltins},
    {nullptr, VertexFormat_RegisterBuiltins},
    {nullptr, Steam_RegisterBuiltins},  // also starts the Steam service
    {nullptr, PushNotification_RegisterBuiltins},
    {"Palvex..", OS_RegisterBuiltins},
    {nullptr, JS_RegisterInternalBuiltins},  // the object runtime's, with the platform group
    {nullptr, Layer_RegisterBuiltins},
    {nullptr, Sequence_RegisterLayerBuiltins},
};

// A preparation step: its log text (null: none), the step and its message on failure (null:
// its result is not tested).
struct PrepareStep {
    const char* logText;
    int (*run)();
    const char* failure;
};

int StartAudio()
{
    // The options chunk's audio bit turns the sound engine on.
    Audio_Enabled = g_GameOptions.audioGroups;
    Audio_Init();
    return 1;
}

int StartAudioGroups()
{
    AudioGroup_Start();
    return 1;
}

int PushRenderStates()
{
    RenderStateManager::Push();
    return 1;
}

constexpr PrepareStep kPrepareSteps[] = {
    {"Extension_Prepare() \n", Extension_Prepare, "Failed to prepare extension packages."},
    {"Code_Constant_Prepare() \n", Code_Constant_Prepare, "Failed to define the constants."},
    {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
    {"TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines."},
    {"Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects."},
    {"Room_Prepare() \n", Room_Prepare, nullptr},
    {nullptr, StartAudio, nullptr},
    {nullptr, Sequence_Prepare, "Failed to prepare Sequences"},
    {nullptr, StartAudioGroups, nullptr},
    {"InitGraphics() \n", PushRenderStates, nullptr},
};

}  // namespace

bool Game_OnMainThread() { return t_mainThread; }

void Game_ReportError(const char* text) { VM_Error("%s", text); }

void Game_SetReleaseMode(bool on)
{
    g_releaseMode = on;
    DS_SetReleaseMode(on);
    Graphics_SetReleaseMode(on);
}

bool Game_GetReleaseMode() { return g_releaseMode; }

bool Game_Init()
{
    Guarded([] {
        Game_InstallHooks();
        MemoryManager_OutOfMemoryCallback = ReportOutOfMemory;
        EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
        Timing_Init();
        CRC32_InitTable();
        Win32_InitCommonControls();
        File_InitTempDirectory();
        GR_SetCirclePrecision(24);
        Code_Constant_Init();
        GR_InitPrimitiveState();
        Effect_Reset();
        Run_InitGlobals();
        Variable_BuiltIn_Init();
        Path_InitTable();
        HighScore_Clear();
        Run_ClearPendingLists();
        Command_ResetGameEnd();
        Camera_RegisterBuiltins();
        Win32_ProcessMessages();
    });
    return true;
}

void InitQVLFunctions()
{
    for (const BuiltinGroup& group : kBuiltinGroups) {
        if (group.logText != nullptr) VerboseConsole->Output("%s", group.logText);
        group.registrar();
    }
    VerboseConsole->Output("Fini\n");
}

void Game_StartUp()
{
    Guarded([] {
        VerboseConsole->Output("Create Error Form\n");
        // The error form has no contents of its own; the error dialog makes its box.
        MemoryManager_EnablePools();
        MemoryManagerMutex_Create();
        t_mainThread = true;
        VantorLoadGame();
        VerboseConsole->Output("Get Resolution\n");
        Game_ReadHeaderChunks(GameData_Image(), GameData_Size());
        VerboseConsole->Output("Create Window\n");
        Window_Create(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
        // A window nobody can see would leave the player waiting with nothing and no reason.
        if (!Platform_IsHeadless() && Window_NoDisplay()) {
            static constexpr char kNoDisplay[] = "no display found; set DISPLAY, or use -headless to run without a window";
            std::fprintf(stderr, "%s\n", kNoDisplay);
            DebugConsole->Output("%s\n", kNoDisplay);
            StartUpFailed();
            return;
        }
        VerboseConsole->Output("Init Graphics\n");
        if (!Game_InitGraphics()) {
            StartUpFailed();
            return;
        }
        VerboseConsole->Output("IO Init\n");
        IO_Init();
        VerboseConsole->Output("Process Messages\n");
        Win32_ProcessMessages();
        VerboseConsole->Output("Splash!\n");
        Game_Splash();
        VerboseConsole->Output("Start Frame\n");
        Start_Frame();
        VerboseConsole->Output("Part Create Textures\n");
        Particle_CreateTextures();
        VerboseConsole->Output("Debug Init Remote Interface\n");
        Game_TellDebuggerTheHeader();
        Debug_InitRemoteInterface();
        VerboseConsole->Output("VM Init\n");
        VM_Init();
        StartDebugServer();
        VerboseConsole->Output("Create Load Form\n");
        // A player who asked to quit while the program came up gets no game loaded or started.
        if (Signals_TerminationRequested()) return;
        VerboseConsole->Output("Do The Work\n");
        if (!Game_DoTheWork()) StartUpFailed();
        ReportSpineErrors();
        Game_CheckHooks();
    });
}

bool Game_DoTheWork()
{
    std::srand(static_cast<unsigned>(static_cast<uint32_t>(std::time(nullptr))));
    CRC32_InitTable();
    if (!LoadGameData()) {
        DebugConsole->Output("Failed to load the game\n");
        return false;
    }
    Code_Variable_InitGlobalFlags();
    VerboseConsole->Output("PrepareGame()\n");
    if (!PrepareGame()) return false;
    VerboseConsole->Output("Run_Start\n");
    Run_Start();
    Audio_PostSystemStatus();
    return true;
}

bool PrepareGame()
{
    Run_Prepare();
    for (const PrepareStep& step : kPrepareSteps) {
        if (step.logText != nullptr) VerboseConsole->Output("%s", step.logText);
        if (step.run() != 1 && step.failure != nullptr) {
            Base_ShowMessage(step.failure);
            return false;
        }
    }
    VerboseConsole->Output("Finished PrepareGame() \n");
    return true;
}

void Game_Shutdown()
{
    Guarded([] {
        Gesture_Shutdown();
        Achievements_Shutdown();
        Socket_FreeAll();
        Steam_Shutdown();
        Sequence_Shutdown();
        HighScore_SaveIfChanged();
        Code_Constant_Free();
        Code_Function_Free();
        Grid_FreeAll();
        Room_Shutdown();
        Instance_DeleteAll();
        Run_FreeCarryList();
        Object_FreeEventLists();
        Object_FreeAll();
        Effect_Shutdown();
        Sprite_Shutdown();
        VertexFormat_Shutdown();
        GR_D3D_Shutdown();
        Background_Shutdown();
        Texture_Shutdown();
        Script_Free();
        Variable_BuiltIn_Free();
        Font_Shutdown();
        GR_Text_Shutdown();
        Dialog_Shutdown();
        Async_Shutdown();
        FileBin_Shutdown();
        Sequence_Shutdown();
        // The decoders, group loaders and the mixer read the sounds inside the game data: the
        // audio ends before the data goes.
        Audio_Shutdown();
        Game_FreeData();
        Profiler_Shutdown();
        Graphics_Shutdown();
        Window_Destroy();
        Win32_ShutdownGdiplus();
        Buffer_Shutdown();
        GC_Shutdown();
        DS_Shutdown();
        GC_CollectNow();
        GC_Reset();
    });
}

void Game_HandOver()
{
    if (g_CommandLine.exitFile.empty()) return;
    VM_ErrorAbort = false;
    // Built as tokens, not as a text to split again: quotes and blanks in the name survive.
    Game_SetCommandLine({"-game", g_CommandLine.exitFile});
    LoadSave_ClearRedirection();
    g_RestartPass = true;
    g_CommandLine.exitFile.clear();
    Win32_ResetSavePrefix();
    g_GameHeader.displayName.clear();
}
