/*
 * Finds the game data file, reads it whole into one owned block and hands each non-empty chunk to
 * the reader registered for its tag. VantorLoadGame settles the path, then reads the options, the
 * debug information and the image; LoadGameData passes that image to Game_LoadChunks, which
 * empties the old tables before it walks the chunks. Kept lists point into the image instead of
 * copying it, so they hold only while the block lives. Damage is collected in one shared failure
 * flag that helps decide the load's result.
 */
#include "game/GameData.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "audio/Audio.h"
#include "data/Files.h"
#include "ext/Extensions.h"
#include "game/ChunkWalk.h"
#include "game/CodeChunks.h"
#include "game/Commands.h"
#include "game/DebugInfo.h"
#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/GraphicsStartup.h"
#include "game/Languages.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "game/TagManager.h"
#include "gfx/Graphics.h"
#include "input/Input.h"
#include "jsrt/ObjectRuntime.h"
#include "object/BuiltinVariables.h"
#include "object/Objects.h"
#include "platform/Console.h"
#include "platform/FileDialog.h"
#include "platform/FileSystem.h"
#include "platform/HookRegistry.h"
#include "platform/IniFile.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "room/Rooms.h"
#include "sequence/Sequences.h"
#include "sprite/Sprites.h"
#include "value/Arguments.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ObjectContainer.h"
#include "value/RValue.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/Constants.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptException.h"
#include "vm/ScriptTable.h"

namespace {

// The whole file in one block, released with QV_FREE by the next VantorLoadGame or by
// Game_FreeData.
uint8_t* g_image = nullptr;
int64_t g_imageSize = 0;
IniFile* g_optionsIni = nullptr;
uint8_t* g_debugImage = nullptr;
int64_t g_debugSize = 0;
GameDataList g_globalInitScripts;
GameDataList g_gameEndScripts;
GameDataList g_texturePageEntries;
// Stays set for the rest of the load: later chunks are still read, but the result is false.
bool g_loadFailed = false;
GameDataExitHandler g_exitHandler = nullptr;
// The slot's lambda looks at g_exitHandler when it is asked, so it reports the handler in force at
// that moment.
const HookTable kGameDataHooks("GameData", {HookSlot{"exitHandler", [] { return g_exitHandler != nullptr; },
                                                     "tests catch an escaping exception of the load; the unhandled-exception handler by default"}});

void FreeOptionsIni()
{
    delete g_optionsIni;
    g_optionsIni = nullptr;
}

void FreeDebugImage()
{
    // The information loaded from this block is dropped before the block itself goes.
    DebugInfo_Clear();
    QV_FREE(g_debugImage);
    g_debugImage = nullptr;
    g_debugSize = 0;
}

// "options.ini" beside the game file: parsed and kept, its virtual keys and settings read.
void ReadOptionsIni(const std::string& gameFile)
{
    VerboseConsole->Output("KXG Game launching. Game file: %s\n", gameFile.c_str());
    // A slash is looked for first, a backslash only when there is none. "/games/a/x.bin" gives
    // "/games/a/options.ini"; a bare "x.bin" names no folder, so no options are read.
    size_t cut = gameFile.rfind('/');
    if (cut == std::string::npos) cut = gameFile.rfind('\\');
    if (cut == std::string::npos) return;
    const std::string iniPath = gameFile.substr(0, cut) + "/options.ini";
    VerboseConsole->Output("Checking if INIFile exists at %s\n", iniPath.c_str());
    if (!File_FileExists(iniPath.c_str())) return;
    VerboseConsole->Output("INIFile %s Exists, loading....\n", iniPath.c_str());
    int64_t size = 0;
    uint8_t* text = LoadSave_ReadBundleFile(iniPath.c_str(), &size);
    FreeOptionsIni();
    g_optionsIni = new IniFile(iniPath.c_str(), false);
    // When the read gives null nothing is parsed, yet the object is kept and still handed to both
    // readers below.
    if (text != nullptr) g_optionsIni->ParseText(reinterpret_cast<const char*>(text));
    QV_FREE(text);
    IO_ReadVirtualButtons(g_optionsIni);
    Options_ReadIni(g_optionsIni);
}

uint8_t* ReadGameFile(const char* path, bool fromBundle, int64_t* size)
{
    return fromBundle ? LoadSave_ReadBundleFile(path, size) : LoadSave_ReadSaveFile(path, size);
}

// Why the system will not hand over the file's bytes (no permission, a folder, ...), or null
// when it would.
const char* UnreadableBecause(const char* path)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return std::strerror(errno);
    char byte;
    // Opening a folder for reading can succeed on POSIX systems and only the read then fails, so
    // one byte is tried as well. An empty file gives 0 here and counts as readable.
    const ssize_t got = read(fd, &byte, 1);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(fd);
    return got < 0 ? std::strerror(error) : nullptr;
}

// The debug-information file beside the game file, read the way the game file is read.
void ReadDebugInfo(const std::string& gameFile, bool fromBundle)
{
    FreeDebugImage();
    const std::string path = GameData_DebugInfoPath(gameFile);
    if (!File_FileExists(path.c_str())) return;
    g_debugImage = ReadGameFile(path.c_str(), fromBundle, &g_debugSize);
    if (g_debugImage == nullptr) {
        // Without an image the size must be 0 too, whatever the read stored in it.
        g_debugSize = 0;
        return;
    }
    DebugInfo_Load(g_debugImage, g_debugSize);
}

// ---- the chunk walk ----

struct ChunkContext {
    // What a reader gets for one chunk. The body lies inside the image, and both are passed so
    // that a reader can resolve file offsets that lead out of its own chunk.
    uint8_t* image;
    int64_t imageSize;
    uint8_t* body;
    int64_t size;
    // This and the chains are references, so a context must not outlive the callback that builds
    // it.
    const Chunk& chunk;
    const CodeChains& chains;  // where the function chains may write and how they run
};

using ChunkReader = bool (*)(const ChunkContext&);

// Keeps a chunk's count and u32 list.
bool KeepList(const ChunkContext& c, GameDataList* list)
{
    DataReader body = DataReader(c.image, c.imageSize).Window(c.body - c.image, c.size);
    const uint32_t count = body.ReadCount(4);
    // A refused count leaves the list as it was, which is empty after ForgetImageTables.
    if (!body.Ok()) return false;
    list->count = count;
    // Position() counts from the start of the file, not of the chunk. With the body at offset 1000
    // the count word takes 1000 to 1003 and the entries begin at image + 1004.
    list->items = c.image + body.Position();
    return true;
}

bool ReadHeader(const ChunkContext& c) { return GameHeader_Read(c.body, c.size, c.image, c.imageSize); }
bool ReadOlderHeader(const ChunkContext& c)
{
    // Set before reading, because GameHeader_Read starts from a copy of g_GameHeader and so
    // carries the 700 over. The pre-pass stores 800 for whichever header tag it meets.
    g_GameHeader.formatVersion = 700;
    return ReadHeader(c);
}
bool KeepGlobalInitScripts(const ChunkContext& c) { return KeepList(c, &g_globalInitScripts); }
bool KeepGameEndScripts(const ChunkContext& c) { return KeepList(c, &g_gameEndScripts); }
bool KeepTexturePages(const ChunkContext& c) { return KeepList(c, &g_texturePageEntries); }
bool ReadFunctions(const ChunkContext& c) { return Function_LoadChunk(c.body, c.size, c.image, c.imageSize, c.chains); }
bool ReadCode(const ChunkContext& c) { return Code_LoadChunk(c.body, c.size, c.image, c.imageSize); }
bool ReadBackgrounds(const ChunkContext& c) { return Background_Load(c.body, c.size, c.image, c.imageSize); }
bool ReadSounds(const ChunkContext& c) { return Audio_Load(c.body, c.size, c.image, c.imageSize); }
bool SkipNineSlices(const ChunkContext&)
{
    DebugConsole->Output("Nine-slice resource type not handled yet\n");
    return true;
}
bool ReadLanguages(const ChunkContext& c) { return Language_Load(c.body, c.size, c.image, c.imageSize); }
bool Skip(const ChunkContext&) { return true; }
bool ReadPaths(const ChunkContext& c) { return Path_Load(c.body, c.size, c.image, c.imageSize); }
bool ReadEmbeddedImages(const ChunkContext& c)
{
    if (!Embi_Load(c.body, c.size, c.image, c.imageSize)) return false;
    // Runs only once the embedded images have loaded.
    Particles_FindShapeImages();
    return true;
}
bool ReadRooms(const ChunkContext& c) { return Room_LoadChunk(c.body, c.size, c.image, c.imageSize); }
bool ReadTextureGroups(const ChunkContext& c) { return TextureGroup_Load(c.body, c.size, c.image, c.imageSize); }
bool ReadTimeLines(const ChunkContext& c) { return TimeLine_Load(c.body, c.size, c.image, c.imageSize); }
bool ReadSequences(const ChunkContext& c) { return Sequence_LoadChunk(c.body, c.size, c.image, c.imageSize); }
bool ReadOptions(const ChunkContext& c)
{
    // A rejected layout is not a failure of the load; damage is reported by the reader.
    GameOptions(c.body, c.size, c.image, c.imageSize);
    return true;
}
bool ReadExtensions(const ChunkContext& c) { return Extension_LoadChunk(c.body, c.size, c.image, c.imageSize); }
bool ReadAudio(const ChunkContext& c) { return Audio_WAVs(c.body, c.size, c.image, c.imageSize, 0); }
bool ReadAudioGroups(const ChunkContext& c)
{
    // With audio groups switched off the chunk counts as read. The option holds its default until
    // the options chunk has been read, so the order of the two chunks in the file matters.
    return !g_GameOptions.audioGroups || AudioGroup_Load(c.body, c.size, c.image, c.imageSize);
}
bool ReadShaders(const ChunkContext& c) { return Shader_LoadChunk(c.body, c.size, c.image, c.imageSize); }
bool ReadTextures(const ChunkContext& c) { return Texture_LoadChunk(c.body, c.size, c.image, c.imageSize); }
bool ReadTags(const ChunkContext& c)
{
    // A wrong version is logged by the reader and does not stop the game.
    TagManager_Load(c.body, c.size, c.image, c.imageSize);
    return true;
}
bool ReadObjects(const ChunkContext& c) { return Object_LoadAll(c.body, c.size, c.image, c.imageSize); }
bool ReadFonts(const ChunkContext& c) { return Font_Load(c.body, c.size, c.image, c.imageSize); }
bool ReadScripts(const ChunkContext& c) { return Script_Load(c.body, c.size, c.image, c.imageSize); }
bool ReadSprites(const ChunkContext& c) { return Sprite_Load(c.body, c.size, c.image, c.imageSize); }
bool ReadAnimationCurves(const ChunkContext& c) { return AnimCurve_LoadChunk(c.body, c.size, c.image, c.imageSize); }

struct ChunkDispatch {
    uint32_t tag;
    ChunkReader read;
};

// Maps tags to readers; the order of the entries has no effect on loading, since chunks are read
// in file order. A Skip entry still matters: without it the tag would be unknown and the load
// would return false. "STRG" and "VARI" are skipped because Game_ReadHeaderChunks has already
// taken what is needed from them.
constexpr ChunkDispatch kChunkTable[] = {
    {ChunkTag("GEN8"), ReadHeader},           {ChunkTag("GEN7"), ReadOlderHeader},
    {ChunkTag("GENL"), ReadOlderHeader},      {ChunkTag("GLOB"), KeepGlobalInitScripts},
    {ChunkTag("FUNC"), ReadFunctions},        {ChunkTag("BGND"), ReadBackgrounds},
    {ChunkTag("SOND"), ReadSounds},           {ChunkTag("CODE"), ReadCode},
    {ChunkTag("NINE"), SkipNineSlices},       {ChunkTag("TPAG"), KeepTexturePages},
    {ChunkTag("LANG"), ReadLanguages},        {ChunkTag("STRG"), Skip},
    {ChunkTag("VARI"), Skip},                 {ChunkTag("DAFL"), Skip},
    {ChunkTag("HELP"), Skip},                 {ChunkTag("RASP"), Skip},
    {ChunkTag("PSPS"), Skip},                 {ChunkTag("STAT"), Skip},
    {ChunkTag("PATH"), ReadPaths},            {ChunkTag("EMBI"), ReadEmbeddedImages},
    {ChunkTag("ROOM"), ReadRooms},            {ChunkTag("QVEN"), KeepGameEndScripts},
    {ChunkTag("TGIN"), ReadTextureGroups},    {ChunkTag("TMLN"), ReadTimeLines},
    {ChunkTag("SEQN"), ReadSequences},        {ChunkTag("OPTN"), ReadOptions},
    {ChunkTag("EXTN"), ReadExtensions},       {ChunkTag("AUDO"), ReadAudio},
    {ChunkTag("AGRP"), ReadAudioGroups},      {ChunkTag("SHDR"), ReadShaders},
    {ChunkTag("TXTR"), ReadTextures},         {ChunkTag("TAGS"), ReadTags},
    {ChunkTag("OBJT"), ReadObjects},          {ChunkTag("FONT"), ReadFonts},
    {ChunkTag("SCPT"), ReadScripts},          {ChunkTag("SPRT"), ReadSprites},
    {ChunkTag("ACRV"), ReadAnimationCurves},
};

// A plain linear search, made once for each non-empty chunk. Null means an unknown tag.
ChunkReader FindReader(uint32_t tag)
{
    for (const ChunkDispatch& entry : kChunkTable)
        if (entry.tag == tag) return entry.read;
    return nullptr;
}

// Everything that points into a previous image goes before a new walk.
void ForgetImageTables()
{
    // An empty list has count 0, so At() answers 0 for it instead of following a stale pointer.
    g_globalInitScripts = GameDataList{};
    g_gameEndScripts = GameDataList{};
    g_texturePageEntries = GameDataList{};
    Code_FreeEntries();
    Texture_FreeIdTable();
    TexturePages_ForgetImage();
    TagManager_Clear();
    Language_Clear();
}

void EmptyResourceTables()
{
    VerboseConsole->Output("initialise everything!\n");
    Sprite_Init();
    Background_Init();
    Path_FreeAll();
    Script_Init();
    Font_Init();
    TimeLine_Init();
    Object_InitTable();
    Room_Init();
    GameOptions_SetDefaults();
    // The flag comes from the header pre-pass, so Game_ReadHeaderChunks must have run before this.
    // Old cameras go first, or the new default camera would be destroyed with them.
    if (g_GameHeader.newerFormat) {
        CCameraManager::DestroyAll();
        Room_CreateDefaultCamera();
    }
}

// The global object, with a slot for every global and instance variable of the variable chunk.
void CreateGlobalObject()
{
    // The larger count wins: 120 globals and 300 instance variables give 300 slots. The counts are
    // reset in the header pre-pass, which therefore has to come first.
    const int32_t slots = g_VariableCounts.globals > g_VariableCounts.instances ? g_VariableCounts.globals
                                                                                : g_VariableCounts.instances;
    // Objects made from here on, during the load, go to the oldest generation. Each return of
    // Game_LoadChunks sets this back to 0; a new early return there must do the same.
    g_GC.allocationGeneration = kGCGenerations - 1;
    g_pGlobal = KXObjectBase_Alloc(slots, VALUE_UNSET, 0, false);
    // The global object gets its root before the collector's thread starts; otherwise a collection
    // could find it unreachable.
    GC_CreateRootContainer(g_pGlobal);
    if (GC_Enabled) {
        GC_InitGenerations();
        GC_StartThread();
    }
}

}  // namespace

void Chunk_LogProcess(const Chunk& chunk)
{
    // "%d" takes an int, so the size is narrowed, for the log alone.
    VerboseConsole->Output("Process Chunk: %s   %d\n", chunk.name, static_cast<int>(chunk.size));
}

uint32_t GameDataList::At(uint32_t i) const
{
    // An index past the end gives 0 and items is not touched, which also covers an empty list with
    // its null pointer. Index 3 reads the four bytes at items + 12; the index is widened first so
    // that the multiplication cannot wrap at 32 bits.
    return i < count ? DataReader::Load32(items + 4 * static_cast<int64_t>(i)) : 0;
}

const GameDataList& GameData_GlobalInitScripts() { return g_globalInitScripts; }
const GameDataList& GameData_GameEndScripts() { return g_gameEndScripts; }
const GameDataList& GameData_TexturePageEntries() { return g_texturePageEntries; }

void GameData_ReportDamage(const char* tag)
{
    DebugConsole->Output("Chunk %s is damaged\n", tag);
    g_loadFailed = true;
}
void GameData_FailLoad() { g_loadFailed = true; }
bool GameData_LoadFailed() { return g_loadFailed; }
void GameData_ClearFailure() { g_loadFailed = false; }

void GameData_SetExitHandler(GameDataExitHandler handler) { g_exitHandler = handler; }

void GameData_LoadError(const char* format, const char* name)
{
    char text[1024];
    // Longer text is cut to 1023 characters and the terminator.
    std::snprintf(text, sizeof text, format, name);
    // Set before the error is raised, so the load is already marked as failed when an installed
    // handler returns.
    g_loadFailed = true;
    try {
        // The text is passed as an argument, so a percent sign inside the name is not taken for a
        // format directive.
        VM_Error("%s", text);
    } catch (const KXQVLException& exception) {
        // Nothing can catch a load error: it is reported as unhandled, which ends the process
        // with code 1. An installed handler decides instead; the text is still logged.
        if (g_exitHandler == nullptr) VM_HandleUnhandledException(exception);
        OutputConsole->Output("ERROR!!! :: %s\n", text);
    }
    // With a handler, control goes back to the reader that called; the walk continues and
    // Game_LoadChunks answers false at its end.
    if (g_exitHandler != nullptr) {
        g_exitHandler(1);
        return;
    }
    // Keeps the promised exit code even when nothing above has ended the process.
    std::exit(1);
}

std::string GameData_DebugInfoPath(const std::string& gameFile)
{
    const size_t separator = gameFile.find_last_of("/\\");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = gameFile.rfind('.');
    // A dot counts only inside the file name. In "/a.b/game" the dot is at 2 and the name starts
    // at 5, so the extension is appended: "/a.b/game.kxdebug". "/a.b/game.bin" has its last dot
    // after the name's start and gives the same path by replacement.
    if (dot != std::string::npos && dot >= nameStart) return gameFile.substr(0, dot) + ".kxdebug";
    return gameFile + ".kxdebug";
}

char* Game_OpenFileDialog() { return FileDialog_OpenFile("Open"); }

void VantorLoadGame()
{
    const char* given = Game_GetGameFile();
    VerboseConsole->Output("VantorLoadGame: %s\n", given != nullptr ? given : "");
    // The folder and the services are set first, because the path building and the file reads
    // below go through that layer.
    LoadSave_SetBundleFolder(Win32_GetGameDirectory());
    // Static storage, so the address handed over stays valid after this function returns.
    static constexpr LoadSaveServices kFileServices = {Win32_GetSavePrefix, Game_GetGameFile, Command_Unzip};
    LoadSave_SetServices(&kFileServices);

    std::string resolved;
    bool fromBundle = true;
    if (given != nullptr && given[0] != '\0') {
        // The buffer holds the game folder and the game file together, as either path needs.
        const int size = static_cast<int>(std::strlen(Win32_GetGameDirectory()) + std::strlen(given) + 1);
        // A folder of 3 characters and a file name of 5 give 9 bytes, the last one for the
        // terminator.
        std::string path(static_cast<size_t>(size), '\0');
        // A file found in the sandbox is taken from the bundle, any other from the save area. The
        // answer is kept because it also picks the read function for the image and the debug
        // information.
        fromBundle = File_ExistsInSandbox(given);
        if (fromBundle) {
            LoadSave_BundlePath(path.data(), size, given);
        } else {
            LoadSave_SavePath(path.data(), size, given);
        }
        // Copied through c_str(), which stops at the terminator; copying the string itself would
        // keep the zero padding behind the path.
        resolved = path.c_str();
    } else {
        // Headless runs never ask: without a game file they end at once, without a message.
        if (Platform_IsHeadless()) std::exit(1);
        // A file chosen here leaves fromBundle true, so it is read with the bundle reader.
        char* chosen = Game_OpenFileDialog();
        if (chosen == nullptr) std::exit(1);
        resolved = chosen;
        QV_FREE(chosen);
    }

    VerboseConsole->Output("VantorLoadGame() - %s\n", resolved.c_str());
    Game_SetGameFile(resolved.c_str());
    Win32_ResetGameDirectory();
    Variable_BuiltIn_InitWorkingDirectory(resolved.c_str());
    ReadOptionsIni(resolved);
    ReadDebugInfo(resolved, fromBundle);

    VerboseConsole->Output("Reading File %s\n", resolved.c_str());
    MemoryManager::PushTag("WAD file");
    // The previous image is released before the new one is read, so two whole files are not held
    // at once.
    QV_FREE(g_image);
    g_image = ReadGameFile(resolved.c_str(), fromBundle, &g_imageSize);
    MemoryManager::PopTag();
    if (g_image != nullptr) {
        VerboseConsole->Output("Loaded File %s(%d)\n", resolved.c_str(), static_cast<int>(g_imageSize));
    } else {
        g_imageSize = 0;
        OutputConsole->Output("FAILED to load File %s\n", resolved.c_str());
        // A file that is there but cannot be read says why, or the player looks for a missing one.
        if (const char* reason = UnreadableBecause(resolved.c_str())) OutputConsole->Output("%s: %s\n", resolved.c_str(), reason);
    }
    // Only the log line depends on this; a file with neither tag goes on to the walk's own checks.
    // The size test keeps the four-byte comparisons inside the block.
    if (g_image != nullptr && g_imageSize >= 4 &&
        (std::memcmp(g_image, "FORM", 4) == 0 || std::memcmp(g_image, "MROF", 4) == 0)) {
        VerboseConsole->Output("IFF wad found\n");
    }
    // Ends the process, so a return from this function means that the image is loaded.
    if (g_image == nullptr) {
        char message[1024];
        std::snprintf(message, sizeof message, "Unable to find game!!: %s", resolved.c_str());
        Base_ShowMessage(message);
        std::exit(1);
    }
}

bool LoadGameData()
{
    VerboseConsole->Output("LoadGameData()\n");
    return Game_LoadChunks(g_image, g_imageSize);
}

bool Game_LoadChunks(uint8_t* image, int64_t size)
{
    // The tables are emptied before the image is looked at, so a load that fails below leaves no
    // entries of an earlier game behind.
    ForgetImageTables();
    EmptyResourceTables();
    CreateGlobalObject();
    if (image == nullptr) {
        g_GC.allocationGeneration = 0;
        return false;
    }
    // A size that does not match cannot be walked safely: the load fails rather than starting
    // the game on empty tables.
    if (!Chunk_FormSizeMatches(image, size)) {
        DebugConsole->Output("The game data's form size does not match its file size\n");
        g_GC.allocationGeneration = 0;
        return false;
    }
    // Known before the walk: the chunks that tell the function chains' layout can follow them.
    const CodeChains chains = Code_FindChains(image, size);
    // An unknown tag is remembered instead of stopping the walk: the chunks after it are still
    // read, and the load returns false at the end.
    bool known = true;
    const bool walked = Chunk_Walk(image, size, [&](const Chunk& chunk) {
        Chunk_LogProcess(chunk);
        // Labels what the reader allocates with the chunk's name; the PopTag at the end of the
        // callback must be reached, so no return may come between them.
        MemoryManager::PushTag(chunk.name);
        // An empty chunk is logged but not looked up, so it does not fail the load even when its
        // tag is unknown.
        if (chunk.size != 0) {
            const ChunkReader read = FindReader(chunk.tag);
            if (read == nullptr) {
                DebugConsole->Output("unknown Chunk %s:%d\n", chunk.name, static_cast<int32_t>(chunk.tag));
                known = false;
            } else {
                const ChunkContext context{image, size, image + chunk.bodyOffset, chunk.size, chunk, chains};
                // A reader that reported its own damage has already set the failure flag, so its
                // false result is not reported a second time.
                if (!read(context) && !g_loadFailed) GameData_ReportDamage(chunk.name);
            }
        }
        MemoryManager::PopTag();
    });
    if (!walked) GameData_ReportDamage("FORM");
    // Waits for the end of the walk, when rooms and sequences have both been read in whatever
    // order the file holds them. After a failure it is left out, as the tables may be incomplete.
    if (walked && !g_loadFailed && !Sequence_AddRoomSequences()) GameData_ReportDamage("ROOM");
    // Needs the filled resource tables, and runs before the generation goes back to 0, so these
    // objects are made in the oldest generation too.
    if ((g_GameHeader.infoFlags & kInfoObjectRuntime) != 0) JS_CreateResourceObjects();
    g_GC.allocationGeneration = 0;
    return known && !g_loadFailed;
}

void Game_FreeData()
{
    Path_FreeAll();
    TimeLine_Init();
    // Everything that points into the image is forgotten before the block is freed; in the other
    // order those pointers would dangle in between.
    ForgetImageTables();
    GameHeader_ForgetImage();
    QV_FREE(g_image);
    g_image = nullptr;
    g_imageSize = 0;
    FreeDebugImage();
    FreeOptionsIni();
    g_loadFailed = false;
}

uint8_t* GameData_Image() { return g_image; }
int64_t GameData_Size() { return g_imageSize; }
bool GameData_Contains(const void* address)
{
    const uint8_t* p = static_cast<const uint8_t*>(address);
    // The end is exclusive: an image of 100 bytes contains offsets 0 to 99. Without an image the
    // answer is false for any address.
    return g_image != nullptr && p >= g_image && p < g_image + g_imageSize;
}
const IniFile* GameData_OptionsIni() { return g_optionsIni; }
const uint8_t* GameData_DebugImage() { return g_debugImage; }
int64_t GameData_DebugSize() { return g_debugSize; }

void GameData_ForgetLoad()
{
    // Leaves the image, "options.ini" and the three kept chunk lists alone; Game_FreeData releases
    // those.
    TagManager_Clear();
    Language_Clear();
    DebugInfo_Clear();
    Code_FreeEntries();
    Texture_FreeIdTable();
    GameHeader_Reset();
    GameOptions_Reset();
    Code_Constant_ClearOptionNames();
    Code_Variable_Free();
    Code_Function_Free();
    Code_TempStringFree();
    GC_FreeAllObjects();
    GameData_ClearFailure();
}
