/*
 * Replaces the subsystems that start-up, the chunk walk and shut-down call, so that tests can
 * check the order of those calls without a window, a device or sound. Many fakes add their name to
 * the call list of one shared FakeWorld; the steps that can be made to fail also compare their
 * name with the one the test has chosen. Others do nothing or return a fixed value that suits an
 * idle game. Fakes_Reset clears both the record and the switches, so a test sets its switches
 * after the reset and reads the record before the next one. The functions carry the real names and
 * signatures, so they cannot be linked together with the real definitions.
 */
#include "startup/Fakes.h"

#include "support/ConsoleCapture.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>

#include "audio/Audio.h"
#include "builtins/Builtins.h"
#include "data/Buffers.h"
#include "data/DataStructures.h"
#include "data/FileBuiltins.h"
#include "data/Parameters.h"
#include "debug/Debugger.h"
#include "ext/Extensions.h"
#include "game/Commands.h"
#include "game/DebugGameServices.h"
#include "game/DebugOverlay.h"
#include "game/FrameStep.h"
#include "game/GameHeader.h"
#include "game/GameRun.h"
#include "game/MainLoop.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "game/RoomControlBuiltins.h"
#include "game/RunState.h"
#include "game/VMServices.h"
#include "game/GameBuiltinHooks.h"
#include "game/GameGraphicsServices.h"
#include "gfx/Graphics.h"
#include "input/Input.h"
#include "jsrt/ObjectRuntime.h"
#include "net/Network.h"
#include "object/Objects.h"
#include "physics/Physics.h"
#include "render/DeviceHooks.h"
#include "render/GraphicsHooks.h"
#include "render/RenderBackend.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "room/Rooms.h"
#include "sequence/SequencePlayback.h"
#include "sequence/Sequences.h"
#include "sprite/Background.h"
#include "sprite/Font.h"
#include "sprite/Sprites.h"
#include "sprite/Text.h"
#include "vm/CodeExecution.h"
#include "value/RValue.h"
#include "value/Collector.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/GameServices.h"
#include "vm/Constants.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptException.h"
#include "vm/ScriptTable.h"
#include "vm/VMStartup.h"

// The world is created on first use, so a fake may be called at any time, even while other globals
// are still being constructed.
FakeWorld& Fakes()
{
    static FakeWorld world;
    return world;
}

// Assigns into the same object, so a reference to the world stays valid, but the old call list is
// gone and switches such as failingStep and terminateAt return to their defaults.
void Fakes_Reset() { Fakes() = FakeWorld{}; }

namespace {

// The name goes into the list before the signal is raised, so the step at which the process is
// told to terminate is itself on record.
void Record(const char* name)
{
    Fakes().calls.emplace_back(name);
    // raise runs an installed handler on this thread and returns only after it, so the handler
    // acts in the middle of the faked step.
    if (Fakes().terminateAt == name) raise(SIGTERM);
}

// Gives 1 for success and 0 when the test named this step as the failing one. The call is recorded
// either way, so a failed step still shows up in the order. Fakes that return bool compare the
// result with 1.
int Step(const char* name)
{
    Record(name);
    return Fakes().failingStep == name ? 0 : 1;
}

// Puts console text into the same list as the calls, so a test can see between which two steps a
// line was written. The prefix tells the two consoles apart, as in "log:" and "out:".
struct PrefixConsole final : FormattingConsole {
    explicit PrefixConsole(const char* p) : prefix(p) {}
    void Take(const char* text) override { Fakes().calls.push_back(std::string(prefix) + text); }
    // Not owned; the two objects below pass string literals, which live as long as the program.
    const char* prefix;
};

// Both live at file scope, so the global console pointers stay good for as long as they are
// redirected here.
PrefixConsole g_verboseIntoCalls("log:");
PrefixConsole g_outputIntoCalls("out:");

}  // namespace

// The current consoles are saved in the initialiser list, before the body replaces them.
ConsoleIntoCalls::ConsoleIntoCalls() : m_verbose(VerboseConsole), m_output(OutputConsole)
{
    VerboseConsole = &g_verboseIntoCalls;
    OutputConsole = &g_outputIntoCalls;
}

// Puts back what was there at construction. If two of these overlap, they must be destroyed in
// reverse order, or an outdated pointer is restored.
ConsoleIntoCalls::~ConsoleIntoCalls()
{
    VerboseConsole = m_verbose;
    OutputConsole = m_output;
}

// The interpreter's, the graphics layer's and the general built-ins' service hooks are not this test's business;
// nothing is installed.
void Game_InstallHooks() {}  // the hook tables are not looked at here
void Game_CheckHooks() {}
void Game_InstallVMServices() {}
void Game_InstallGraphicsServices() {}
void Game_InstallBuiltinHooks() {}
void Game_InstallParticleHooks() {}

// Defines a function without arguments or result that only records itself. The text comes from the
// macro argument, so the recorded name cannot drift from the function's name. Functions with
// another signature are written out by hand.
#define FAKE(name) \
    void name() { Record(#name); }

// ---- values and interpreter ----
bool GC_Enabled = true;
// Fakes_Reset does not touch these plain globals. A test that changes one has to put it back
// itself, as the chunk walk's fixture does with GC_Enabled.
bool Code_ExecutionEnabled = true;
bool VM_ErrorAbort = false;
bool VM_ShowErrors = true;
FAKE(GC_CollectNow)
FAKE(GC_Shutdown)
FAKE(GC_Reset)
FAKE(GC_StartThread)
FAKE(GC_StopThread)
// Freeing every object (GC_FreeAllObjects) first drops the collector's unfinished work.
void GC_DropPendingWork() {}
// The object runtime's start-up steps (header chunk, after the walk) are not this test's business.
void JS_InitPrototypes() {}
void JS_CreateResourceObject() {}
void JS_RegisterInternalBuiltins() {}
FAKE(Code_Constant_Init)
FAKE(Code_Constant_Free)
FAKE(Code_Function_Free)
FAKE(Script_Free)
FAKE(VM_Init)
int Code_Constant_Prepare() { return Step("Code_Constant_Prepare"); }
// Goes through Step, so a test can make the preparation fail here and check what start-up still
// does afterwards.
int Script_Prepare() { return Step("Script_Prepare"); }
FAKE(Script_Init)
bool Script_Load(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("Script_Load") == 1; }
// No function is ever found, which fits Code_Function_Add dropping what it is given. The index is
// set to -1 only when the caller passed a place for it.
bool Code_Function_Find(const char*, int32_t* index)
{
    if (index != nullptr) *index = -1;
    return false;
}
void Code_SetCodeChunk(const CodeChunkInfo&) {}
void Code_Function_Add(const char*, BuiltinHandler, int) {}
VMGameServices g_VMGameServices;
// Not recorded as a call: the setting is stored in the services structure, where it can be read
// back, and it outlives Fakes_Reset.
void VM_SetTrace(bool on) { g_VMGameServices.trace = on; }
VMSwitches g_VMSwitches;
void Code_Constant_ClearOptionNames() {}
void Code_Constant_AddOptionName(const char*) {}
void Code_Constant_SetHeaderFlag(int32_t) {}
void Code_Constant_SetPlatformRegistrar(ConstantRegistrar) {}

// Keeps the finished message, so a test can compare the text the user would see. The name goes
// into the call list and the text into a separate list of errors.
void VM_Error(const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut to 4095 characters and is still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Record("VM_Error");
    Fakes().errors.emplace_back(text);
}

// Only the fact of the call is kept; the exception itself is not looked at.
void VM_HandleUnhandledException(const KXQVLException&) { Record("VM_HandleUnhandledException"); }

// ---- data ----
FAKE(File_RegisterBuiltins)
FAKE(FileBin_Shutdown)
FAKE(DS_RegisterBuiltins)
FAKE(DS_Shutdown)
FAKE(Buffer_RegisterBuiltins)
FAKE(Buffer_Shutdown)
void DS_SetReleaseMode(bool) { Record("DS_SetReleaseMode"); }

// ---- objects and rooms ----
FAKE(Game_RegisterBuiltins)
FAKE(Grid_FreeAll)
FAKE(MemoryManagerMutex_Create)
FAKE(Object_FreeAll)
FAKE(Object_FreeEventLists)
FAKE(Path_FreeAll)
FAKE(Path_InitTable)
FAKE(Variable_BuiltIn_Init)
int Object_Prepare() { return Step("Object_Prepare"); }
FAKE(Object_InitTable)
bool Object_LoadAll(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("Object_LoadAll") == 1; }
bool Path_Load(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("Path_Load") == 1; }
FAKE(AppSurface_Reset)
FAKE(Camera_RegisterBuiltins)
FAKE(Layer_RegisterBuiltins)
FAKE(Room_Shutdown)
int Room_Prepare() { return Step("Room_Prepare"); }
FAKE(Room_Init)
FAKE(Room_CreateDefaultCamera)
void CCameraManager::DestroyAll() { Record("CCameraManager::DestroyAll"); }
ApplicationSurfaceState g_ApplicationSurface;
bool Room_LoadChunk(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("Room_LoadChunk") == 1; }
void Room_LoadOrder(const int32_t*, int32_t) { Record("Room_LoadOrder"); }
void Room_SetInstanceIdCounter(int32_t) {}
void Room_SetTileIdCounter(int32_t) {}
// What the room variables reach of the room table and the layers: no room is ever run.
int32_t Room_First() { return -1; }
// -1 stands for no room, the same answer as for the first one.
int32_t Room_Last() { return -1; }
char* Room_CopyText(const char*) { return nullptr; }
void Layer_RemoveInstance(CRoom*, CInstance*, bool) {}
CLayer* Layer_GetFromId(CRoom*, int32_t) { return nullptr; }
void Layer_AddInstanceToLayer(CRoom*, CLayer*, CInstance*) {}
int32_t view_current = 0;

// ---- graphics and the back end ----
FAKE(GR3D_RegisterBuiltins)
FAKE(GR_InitPrimitiveState)
FAKE(Graphics_RegisterBuiltins)
FAKE(Graphics_Shutdown)
FAKE(Shader_RegisterBuiltins)
bool Start_Frame()
{
    // The attempt to begin a frame is recorded, and the answer is then false every time.
    Record("Start_Frame");
    return false;
}
FAKE(Texture_Shutdown)
FAKE(VertexBuffer_RegisterBuiltins)
GraphicsLayerHooks g_GraphicsLayerHooks;
FAKE(VertexFormat_RegisterBuiltins)
FAKE(VertexFormat_Shutdown)
FAKE(GR_D3D_Shutdown)
FAKE(GR_D3D_OnGameStart)
FAKE(GR_D3D_PrepareWindowAttributes)
uint32_t GR_D3D_WindowCreationFlags() { return 0; }
void GR_D3D_SetLayerMode(bool) {}
// Succeeds every time and does not pass through Step, so naming it as the failing step has no
// effect.
bool GR_D3D_Init(SDL_Window*, int, int, uint32_t)
{
    Record("GR_D3D_Init");
    return true;
}
void GR_D3D_Clear(uint32_t, float, uint32_t, uint32_t) {}
bool End_Frame(bool)
{
    Record("End_Frame");
    return true;
}
// The argument becomes part of the entry, for example "GR_SetCirclePrecision(24)". Because the
// entry is added directly and not through Record, terminateAt does not act on it.
void GR_SetCirclePrecision(int precision) { Fakes().calls.push_back("GR_SetCirclePrecision(" + std::to_string(precision) + ")"); }
void Graphics_SetReleaseMode(bool) { Record("Graphics_SetReleaseMode"); }
void RenderStateManager::Push() { Record("RenderStateManager::Push"); }
bool Embi_Load(const uint8_t*, int64_t, uint8_t*, int64_t) { return Step("Embi_Load") == 1; }
bool TextureGroup_Load(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("TextureGroup_Load") == 1; }
void TexturePages_ForgetImage() {}
bool Shader_LoadChunk(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("Shader_LoadChunk") == 1; }
// Hands out ids from 40 upwards, far enough from small page numbers that a test can tell a
// replaced number from an untouched one. The pointer and size are kept without copying the bytes,
// so the test must keep its image alive while it looks at them.
int32_t GR_Texture_CreateFromPageData(const void* data, int32_t size, bool)
{
    Record("GR_Texture_CreateFromPageData");
    Fakes().textures.emplace_back(data, size);
    // The entry has already been added, so the size is one more than its index: the first texture
    // gets 40 + 1 - 1 = 40 and the second 41. After a reset the numbering starts at 40 again.
    return 40 + static_cast<int32_t>(Fakes().textures.size()) - 1;
}
void GR_Texture_SetDeviceExtra(int32_t, uint32_t) {}
void TextureGroup_MapTextures(const int32_t* ids, int32_t count)
{
    Record("TextureGroup_MapTextures");
    // Copies the ids, so the list stays readable after the caller's table has gone.
    Fakes().resolvedGroupIds.assign(ids, ids + count);
}
void GR_Draw_SetColour(uint32_t) {}
// What the window, the splash and the main loop draw with.
DeviceGameHooks g_DeviceGameHooks;
bool Graphics_ResetDisplay() { return true; }
void Graphics_ApplyWindowRect() {}
void Graphics_SetTextureInterpolation(bool) {}
bool Graphics_GetTextureInterpolation() { return false; }
TextureD3D* GR_D3D_CreateTextureFromFileData(const void*, uint32_t, TextureInfo*, bool) { return nullptr; }
bool GR_D3D_FreeTexture(TextureD3D*) { return true; }
void* GR_D3D_AllocVerts(int, TextureD3D*, uint32_t, int) { return nullptr; }
void GR_D3D_Flush() {}
void GR_D3D_SetMatrix(int, const Matrix*) {}
void GR_D3D_AttachWindow(SDL_Window*) {}
// Records all four arguments in order, so 640 by 480 at 60 with 32 bits reads
// "GR_D3D_ChangeDisplayMode(640,480,60,32)". The change is reported as successful.
bool GR_D3D_ChangeDisplayMode(int width, int height, int frequency, int bitsPerPixel)
{
    Fakes().calls.push_back("GR_D3D_ChangeDisplayMode(" + std::to_string(width) + "," + std::to_string(height) + "," +
                            std::to_string(frequency) + "," + std::to_string(bitsPerPixel) + ")");
    return true;
}

// ---- sprites, audio, input, sequences ----
FAKE(Background_Shutdown)
FAKE(Effect_Reset)
FAKE(Effect_Shutdown)
FAKE(Font_Shutdown)
FAKE(Particle_CreateTextures)
FAKE(Particle_RegisterBuiltins)
FAKE(Sprite_Shutdown)
FAKE(Sprite_Init)
FAKE(Background_Init)
FAKE(Font_Init)
FAKE(Particles_FindShapeImages)
FAKE(Background_InitTextures)
FAKE(Sprite_InitTextures)
FAKE(Sprite_RegisterBuiltins)
FAKE(GR_Text_Shutdown)
FAKE(GR_Text_Reset)
void GR_Text_Draw(float, float, char*, int32_t, int32_t) {}
int32_t GR_Text_Width(char*, int32_t) { return 0; }
bool Sprite_Load(const uint8_t*, int64_t, uint8_t*, int64_t) { return Step("Sprite_Load") == 1; }
bool Background_Load(const uint8_t*, int64_t, uint8_t*, int64_t) { return Step("Background_Load") == 1; }
// What the background_width and background_height variables read: no background is loaded.
bool Background_Exists(int32_t) { return false; }
// Null agrees with Background_Exists, which denies every index.
CBackground* Background_Data(int32_t) { return nullptr; }
bool Font_Load(const uint8_t*, int64_t, uint8_t*, int64_t) { return Step("Font_Load") == 1; }
// font_texture_page_size reads and writes the fonts' page size.
void Font_SetTexturePageSize(int32_t) {}
// A fixed size, whatever was set before.
int32_t Font_GetTexturePageSize() { return 1024; }
// The count and the message come from the world, so a test can pretend that errors have occurred.
// The message pointer holds only until that string is changed or the fakes are reset.
int Spine_ErrorCount() { return Fakes().spineErrors; }
const char* Spine_LastError() { return Fakes().spineLast.c_str(); }

// IO_Init below reads this flag for its snapshot, which is how a test sees whether sound was
// switched off. Fakes_Reset leaves it alone.
bool Audio_Disabled = false;
bool Audio_Enabled = false;
void Audio_Tick() {}
FAKE(Audio_PostSystemStatus)
FAKE(Audio_RegisterBuiltins)
FAKE(Audio_Shutdown)
void Audio_StopAll(bool) { Record("Audio_StopAll"); }
// Can be made to fail through failingStep, as can AudioGroup_Start and the chunk readers below it.
bool Audio_Init() { return Step("Audio_Init") == 1; }
bool AudioGroup_Start() { return Step("AudioGroup_Start") == 1; }
bool Audio_Load(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("Audio_Load") == 1; }
bool Audio_WAVs(const uint8_t*, int64_t, const uint8_t*, int64_t, int) { return Step("Audio_WAVs") == 1; }
bool AudioGroup_Load(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("AudioGroup_Load") == 1; }

bool DirectInput_Disabled = false;
FAKE(Gamepad_RegisterBuiltins)
FAKE(Gesture_Shutdown)
FAKE(IO_ClearPendingPointerTable)
FAKE(IO_CopyPendingPointerTable)
FAKE(IO_Shutdown)
void IO_StartStep() {}
FAKE(IO_RegisterBuiltins)
void IO_ReadVirtualButtons(const IniFile*) { Record("IO_ReadVirtualButtons"); }
void IO_SetRecordPlayback(bool, bool, const char*) {}
// The window's reports and the loop's input calls, recorded with their arguments.
namespace {
// Builds an entry of the form name(a,b,c) from any number of numeric arguments.
template <typename... Args>
void RecordWith(const char* name, Args... args)
{
    std::string call = std::string(name) + "(";
    // Empty for the first argument and a comma from then on. The fold runs left to right, so a
    // button 1 at 20, 30 gives "IO_MouseDownEvent(1,20,30)"; with no arguments only the brackets
    // remain.
    const char* separator = "";
    ((call += separator + std::to_string(args), separator = ","), ...);
    Fakes().calls.push_back(call + ")");
}
}  // namespace
// The repeat flag is written as 1 or 0, after the key and the modifiers.
void IO_KeyDownEvent(int key, int modifiers, bool repeat) { RecordWith("IO_KeyDownEvent", key, modifiers, repeat ? 1 : 0); }
void IO_KeyUpEvent(int key, int modifiers) { RecordWith("IO_KeyUpEvent", key, modifiers); }
void IO_CharEvent(uint32_t character) { RecordWith("IO_CharEvent", character); }
void IO_MouseDownEvent(int button, int x, int y) { RecordWith("IO_MouseDownEvent", button, x, y); }
void IO_MouseUpEvent(int button, int x, int y) { RecordWith("IO_MouseUpEvent", button, x, y); }
FAKE(IO_WheelDownEvent)
FAKE(IO_WheelUpEvent)
void IO_MouseMoveEvent(int x, int y) { RecordWith("IO_MouseMoveEvent", x, y); }
int IO_GetWindowMouseX(int) { return 0; }
int IO_GetWindowMouseY(int) { return 0; }
void IO_DrawVirtualKeys() {}
// The keyboard and mouse state the built-in variables read and write.
int IO_GetKey() { return 0; }
void IO_SetKey(int) {}
int IO_GetLastKey() { return 0; }
void IO_SetLastKey(int) {}
int IO_GetLastChar() { return 0; }
void IO_SetLastChar(int) {}
// An empty string and not null, so the caller can read it as text straight away.
const char* IO_GetKeyboardString() { return ""; }
void IO_SetKeyboardString(const char*) {}
int IO_GetMouseButton(int) { return 0; }
int IO_GetMouseLastButton(int) { return 0; }
void IO_SetMouseButton(int, int) {}
void IO_SetMouseLastButton(int, int) {}
void Game_InstallInputEventServices() {}
FAKE(IO_ClearKeyboard)
void IO_ClearMouse(int device) { RecordWith("IO_ClearMouse", device); }
void DirectInput_CreatePadSlots() {}
int DirectInput_Init() { return -1; }
FAKE(DirectInput_Rescan)
FAKE(XInput_Update)
FAKE(Joystick_Poll)
FAKE(PauseEvent_Register)
void Gamepad_SendDiscoveredEvents() {}

// Start-up can run more than once in a process, and this step is used to check that each pass
// begins afresh. It takes a snapshot of the state it finds and then changes some of it, so
// anything carried over shows up in the next snapshot.
void IO_Init()
{
    // Comes first, so a termination requested at this step is raised before the snapshot is taken.
    Record("IO_Init");
    // What the pass looks like once its start-up is under way.
    const char* file = Game_GetGameFile();
    // May be null, as may the game file; the snapshot then shows "-" in its place.
    const char* first = Parameter_Get(0);
    // One line of name=value pairs for each pass, so a test can compare a whole pass with a single
    // string. Sound reads "off" when Audio_Disabled is set, and a missing health caption is also
    // shown as "-".
    Fakes().ioInitSnapshots.push_back(std::string("game=") + (file ? file : "-") + " p0=" + (first ? first : "-") +
                                      " audio=" + (Audio_Disabled ? "off" : "on") +
                                      " health=" + (g_RunState.caption_health ? g_RunState.caption_health->Get() : "-") +
                                      " score=" + std::to_string(g_RunState.score) + " name=" +
                                      g_GameHeader.displayName + " prefix=" + Win32_GetSavePrefix());
    // What a game would change while it runs; the next pass must not see it.
    g_RunState.score = 9;
    // If the header were not read anew, the next snapshot would show name=First; likewise a score
    // left alone would show 9.
    g_GameHeader.displayName = "First";
    Win32_GetSavePrefix();
}

FAKE(Sequence_Shutdown)
int Sequence_Prepare() { return Step("Sequence_Prepare"); }
int TimeLine_Prepare() { return Step("TimeLine_Prepare"); }
FAKE(TimeLine_Init)
bool TimeLine_Load(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("TimeLine_Load") == 1; }
bool Sequence_LoadChunk(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("Sequence_LoadChunk") == 1; }
bool AnimCurve_LoadChunk(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("AnimCurve_LoadChunk") == 1; }
// Sequence playback reaches rooms and layers, which this binary fakes: it does nothing here.
void Sequence_RegisterLayerBuiltins() {}
bool SequenceElement_Init(CRoom*, CLayerSequenceElement*) { return false; }
void SequenceElement_Deinit(CRoom*, CLayerSequenceElement*) {}
void SequenceManager_UpdateRoom(CRoom*, double) {}
bool Sequence_AddRoomSequences() { return true; }
void SequenceManager_PerformEvent(CRoom*, int32_t, int32_t) {}

// ---- built-ins, physics, network, extensions ----
FAKE(Math_RegisterBuiltins)
FAKE(Misc_RegisterBuiltins)
FAKE(Resource_RegisterBuiltins)
const char* Asset_GetName(int32_t, int32_t) { return nullptr; }
std::tm Date_GetCurrentTime()
{
    // All fields start at zero, which already means January and midnight.
    std::tm parts{};
    parts.tm_mday = 1;
    // Years count from 1900, so 70 is 1970; its first of January was a Thursday, day 4 counted
    // from Sunday. A fixed date keeps the results the same on every run.
    parts.tm_year = 70;
    parts.tm_wday = 4;
    return parts;
}
FAKE(Physics_InstallAssertHandler)
FAKE(Physics_RegisterBuiltins)
void PhysicsWorldUpdate(CPhysicsWorld*, int, bool) { Record("PhysicsWorldUpdate"); }
bool Network_DebugOutput = false;
FAKE(Dialog_Shutdown)
FAKE(Network_RegisterBuiltins)
FAKE(Socket_FreeAll)
FAKE(Http_RegisterBuiltins)
FAKE(BufferAsync_RegisterBuiltins)
FAKE(Async_Shutdown)
void Game_InstallAsyncServices() {}  // the hook tables are not looked at here
bool External_Disabled = false;
FAKE(Achievements_Shutdown)
FAKE(OS_RegisterBuiltins)
FAKE(OS_RegisterVariables)
FAKE(OS_RegisterConstants)
FAKE(PushNotification_RegisterBuiltins)
FAKE(Steam_RegisterBuiltins)
FAKE(Steam_Shutdown)
int Extension_Prepare() { return Step("Extension_Prepare"); }
bool Extension_LoadChunk(const uint8_t*, int64_t, const uint8_t*, int64_t) { return Step("Extension_LoadChunk") == 1; }

// ---- debugger ----
bool Debug_CreateServer()
{
    Record("Debug_CreateServer");
    // Set even when serverOpens makes the call report failure: a server that could not open still
    // exists until it is destroyed, so a test can check that it is cleaned up.
    Fakes().serverExists = true;
    return Fakes().serverOpens;
}
void Debug_DestroyServer()
{
    Record("Debug_DestroyServer");
    Fakes().serverExists = false;
}
// Follows the two functions above, so the answer depends on the order in which they were called.
bool Debug_ServerExists() { return Fakes().serverExists; }
void Debug_SetServerRunning(bool) { Record("Debug_SetServerRunning"); }
FAKE(DebuggerCreateIPSocket)
FAKE(Debug_InitRemoteInterface)
FAKE(Profiler_End)
void Debug_Poll() {}
// Not recorded, so timing marks do not clutter the order of steps that the tests compare.
void Profiler::Push(int, int) {}
void Profiler::Pop() {}
FAKE(Profiler_Shutdown)
FAKE(Game_InstallDebugServices)
void Game_TellDebuggerTheHeader() {}
void Debug_SetDebuggerHost(const char*, int) {}
void Debug_SetWaitingForFirstConnection(bool) {}
bool Debug_WaitingForFirstConnection() { return false; }
void Debug_RearmAfterRestart() {}
void Profiler::Init(const char*, int) {}
void Profiler::BeginFrame() {}
void Profiler::EndFrame() {}
void Profiler::BeginStep() {}
void Profiler::EndStep() {}

// ---- the game's frame loop, its rooms and the overlay ----
// Game start and the frame step reach every subsystem's live state; this test is about the
// order of start-up and shut-down, so the game run does only what starts the loop.
void Run_Prepare() {}
void Run_Start()
{
    // Set before the loop begins, so the game already counts as running when MainLoop_Begin is
    // called.
    g_RunState.running = true;
    MainLoop_Begin();
}
void Run_StartGame() {}
void Run_GameEnd() {}
void SwitchRoom(int32_t) {}
void Room_End(bool) {}
void Room_Start(int32_t, bool) {}
void Run_FreeCarryList() {}
int64_t delta_time = 0;
void DoAStep() {}
void UpdateActiveLists() {}
void Run_ClearPendingLists() {}
void FrameStep_InstallServices() {}
void FrameStep_SetClock(int64_t (*)()) {}
void FrameStep_SetWindowActiveQuery(bool (*)()) {}
void FrameStep_ResetStepStart(int64_t) {}
void Command_RoomGoto(int32_t) {}
void Command_RoomRestart() {}
void Command_RoomGotoNext() {}
void Command_RoomGotoPrevious() {}
void Command_GameRestart() {}
void Command_GameEnd() {}
// Ending the game is never under way, since Command_GameEnd does nothing here.
bool Command_GameEndUnderWay() { return false; }
void Command_ResetGameEnd() {}
int32_t Command_Unzip(const char*, const char*) { return 0; }
void RoomControl_RegisterBuiltins() {}
uint32_t DebugOverlay_Switches = 0;
void DebugOverlay_Init() {}
void DebugOverlay_BeginFrame() {}
void DebugOverlay_Draw() {}
void DebugOverlay_Shutdown() {}
void DebugOverlay_InstallHooks() {}
void DebugOverlay_BeginTiming(uint32_t, const char*) {}
void DebugOverlay_EndTiming() {}
int DebugOverlay_BarCount() { return 0; }
// Null goes with the count of 0 above: a loop over the bars makes no pass and never reads through
// it.
const OverlayBar* DebugOverlay_Bars() { return nullptr; }
float DebugOverlay_FpsReal() { return 0.0f; }
int64_t DebugOverlay_FrameCount() { return 0; }
void DebugOverlay_FillRect(float, float, float, float, uint32_t) {}
float DebugOverlay_DrawText(float, float, float, float, uint32_t, const char*, int) { return 0.0f; }
float DebugOverlay_TextWidth(const char*, int) { return 0.0f; }
// The extra arguments are never read, so no argument list has to be opened for them. A width of 0
// is returned whatever the text.
float DebugOverlay_Printf(float, float, uint32_t, uint32_t, const char*, ...) { return 0.0f; }
void DebugOverlay_PrintCentred(float, uint32_t, uint32_t, const char*, ...) {}
float DebugOverlay_PrintPlain(float, float, uint32_t, const char*, ...) { return 0.0f; }
void DebugOverlay_PrintCentredPlain(float, float, uint32_t, const char*, ...) {}
void DebugOverlay_Begin() {}
void DebugOverlay_End() {}
void DebugOverlay_Press(int, int, int, int) {}
