/*
 * Decodes the header and keeps the code, string and variable tables that the rest of the game
 * relies on, in two passes. Game_ReadHeaderChunks runs first: it fills g_GameHeader, passes the
 * format switches to other modules and hands the code chunk and flags to the interpreter.
 * GameHeader_Read serves the full walk later and adds the room order, the id counters and the game
 * speed. Each pass decodes the header into a copy and stores it only when its reads stayed in
 * bounds.
 */
#include "game/GameHeader.h"

#include <cstring>

#include "game/ChunkWalk.h"
#include "game/DebugInfo.h"
#include "game/CodeChunks.h"
#include "game/CommandLine.h"
#include "game/GameData.h"
#include "game/ProcessServices.h"
#include "game/StartUp.h"
#include "jsrt/ObjectRuntime.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/TextRoutines.h"
#include "platform/Timing.h"
#include "render/RenderBackend.h"
#include "room/Rooms.h"
#include "value/VariableIds.h"
#include "vm/Code.h"
#include "vm/Constants.h"
#include "vm/GameServices.h"
#include "vm/RuntimeError.h"

GameHeader g_GameHeader;

namespace {

constexpr uint32_t kTagGEN7 = ChunkTag("GEN7");
constexpr uint32_t kTagGEN8 = ChunkTag("GEN8");
constexpr uint32_t kTagGENL = ChunkTag("GENL");
constexpr uint32_t kTagCODE = ChunkTag("CODE");
constexpr uint32_t kTagSTRG = ChunkTag("STRG");
constexpr uint32_t kTagVARI = ChunkTag("VARI");

// A header body's words, each read through the bounds-checked reader.
class HeaderWords {
public:
    HeaderWords(const DataReader& file, int64_t bodyOffset, int64_t size) : m_body(file.Window(bodyOffset, size)) {}
    // Indices count words from the body's start: with the body at file offset 100, word 15 is read
    // at 160.
    uint32_t Word(int64_t index) { return m_body.U32At(m_body.WindowStart() + 4 * index); }
    int32_t Int(int64_t index) { return static_cast<int32_t>(Word(index)); }
    // The low word comes first: words 1 and 2 in that order give 0x0000000200000001.
    uint64_t Pair(int64_t low) { return static_cast<uint64_t>(Word(low + 1)) << 32 | Word(low); }
    const char* String(int64_t index) { return m_body.String(Word(index)); }
    // A byte of word 0.
    uint8_t Byte(int shift) { return static_cast<uint8_t>(Word(0) >> (8 * shift)); }
    const uint8_t* Address(int64_t index) { return m_body.Bytes(m_body.WindowStart() + 4 * index, 4); }
    bool Ok() const { return m_body.Ok(); }
    // Lets a caller refuse a value that could be read but is impossible, through the same Ok()
    // test.
    void Fail() { m_body.Fail(); }

private:
    DataReader m_body;
};

// Both passes store the flags through here, so a windowed run stays windowed when the header is
// read again.
uint32_t StoredInfoFlags(uint32_t flags) { return g_CommandLine.inAWindow ? flags & ~kInfoFullscreen : flags; }

// The window size and info flags of a version-8 or later header.
void ReadWindow(HeaderWords& words, GameHeader& h)
{
    h.windowWidth = words.Int(15);
    h.windowHeight = words.Int(16);
    h.infoFlags = StoredInfoFlags(words.Word(17));
}

// The pre-pass's part of the header chunk.
void ReadHeaderPrePass(const DataReader& file, const Chunk& chunk)
{
    VerboseConsole->Output("Get Header Information\n");
    HeaderWords words(file, chunk.bodyOffset, chunk.size);
    // Read into a copy: a header too short for its version changes nothing.
    GameHeader h = g_GameHeader;
    h.body = file.Base() + chunk.bodyOffset;
    h.bodySize = chunk.size;
    // Word 0 packs several values: 0x00000F01 has a non-zero lowest byte, which disables the
    // debugger, and 15 in the next byte as the bytecode version.
    h.debuggerDisabled = words.Byte(0) != 0;
    h.bytecodeVersion = words.Byte(1);
    const int32_t version = h.bytecodeVersion;
    const char* config = words.String(2);
    h.configName = config != nullptr ? config : "Default";
    const char* name = words.String(10);
    h.displayName = name != nullptr ? name : "";
    h.gameId = words.Int(5);
    h.majorVersion = words.Int(11);
    if (version >= 8) {
        ReadWindow(words, h);
        // GameHeader_Read reads the window size again but leaves these two alone.
        h.firstWindowWidth = h.windowWidth;
        h.firstWindowHeight = h.windowHeight;
    }
    if (version >= 10) {
        const char* caption = words.String(25);
        if (caption != nullptr) h.windowCaption = caption;
    }
    if (version >= 11) h.words26to27 = words.Pair(26);
    // Headers before version 12 have no such words; all bits are set, so a test for a feature flag
    // succeeds.
    h.featureFlags = version >= 12 ? words.Pair(28) : ~uint64_t{0};
    if (version >= 13) h.steamAppId = words.Word(30);
    if (version >= 14) h.debuggerPort = words.Int(31);
    h.formatVersion = 800;
    // This and the next flag depend on different values: bytecode version 14 with major version 2
    // gives the older code format but the newer data format.
    h.newCodeFormat = version >= 15;
    h.newerFormat = h.majorVersion >= 2;
    if (!words.Ok()) {
        GameData_ReportDamage(chunk.name);
        return;
    }
    g_GameHeader = std::move(h);
    // Only turned on here: a header without the flag does not undo the command line's choice.
    if ((g_GameHeader.infoFlags & kInfoSteamGame) != 0) g_CommandLine.steam = true;
    // Passed on during the walk, because a variable chunk later in the same walk is read after it.
    Code_Variable_SetBytecodeVersion(version);
    Code_Constant_SetHeaderFlag(g_GameHeader.majorVersion);
    Console_SetNewerFormat(g_GameHeader.newerFormat);
    // Layer mode decides how the chunks that follow are read, and "#" is a line break only in
    // the older format.
    TextRoutines_SetNewerFormat(g_GameHeader.newerFormat);
    GR_D3D_SetLayerMode(g_GameHeader.newerFormat);
    // The save area is named after the display name just read; registrars that read files
    // reach it, so it is settled (and logged) before they run.
    Win32_GetSavePrefix();
    VerboseConsole->Output("InitQVLFunctions\n");
    InitQVLFunctions();
}

// A count word and a table of count u32 offsets after it, inside the chunk.
bool KeepTable(const DataReader& file, const Chunk& chunk, uint32_t* count, const uint8_t** table)
{
    DataReader body = file.Window(chunk.bodyOffset, chunk.size);
    const uint32_t n = body.ReadCount(4);
    // Both outputs are written only on success; after a refused count they stay 0 and null, as
    // GameHeader_ForgetImage set them.
    if (!body.Ok()) return false;
    *count = n;
    *table = file.Base() + body.Position();
    return true;
}

// A non-empty entry of the string table, for the interpreter.
bool StringTableText(int32_t index, const char** text, int32_t* length)
{
    int32_t n = 0;
    // Empty strings are refused here, although GameData_StringTableEntry accepts them. The local n
    // is needed because the caller may pass no length pointer.
    if (!GameData_StringTableEntry(index, text, &n) || n == 0) return false;
    if (length != nullptr) *length = n;
    return true;
}

// What the interpreter reads of the game: the code chunk its code objects are made from, the
// header's flags, the locals' slot count, the string table and the debug information.
void HandToInterpreter()
{
    const GameHeader& h = g_GameHeader;
    CodeChunkInfo code;
    // Without a code table an empty description is handed over, replacing that of an earlier
    // image.
    if (h.codeOffsets != nullptr) {
        code.image = h.image;
        code.imageSize = h.imageSize;
        // codeOffsets points just behind the count word, so the chunk's body starts four bytes
        // before it.
        code.body = h.codeOffsets - 4;
        code.bodySize = h.codeBodySize;
        code.bytecodeVersion = h.bytecodeVersion;
    }
    Code_SetCodeChunk(code);
    VMGameServices& vm = g_VMGameServices;
    // Flags and slot count are copied, so a later change to them needs another hand-over; the
    // functions below answer from what is loaded when they are called.
    vm.headerInfoFlags = h.infoFlags;
    vm.localsSlotCount = g_VariableCounts.localSlots;
    VM_SetTrace(g_CommandLine.trace);
    g_VMSwitches.instructionTrace = g_CommandLine.vmTrace;
    vm.debugLineTable = DebugInfo_GetLineTable;
    vm.debugSourceText = DebugInfo_GetSourceText;
    vm.stringTableEntry = StringTableText;
}

}  // namespace

void GameHeader_Reset() { g_GameHeader = GameHeader{}; }

void GameHeader_ForgetImage()
{
    GameHeader& h = g_GameHeader;
    h.image = nullptr;
    h.imageSize = 0;
    h.body = nullptr;
    h.bodySize = 0;
    h.gameSpeedWord = nullptr;
    h.codeOffsets = h.stringOffsets = h.variablesBody = nullptr;
    h.codeCount = h.stringCount = h.variablesWords = h.codeBodySize = 0;
    // The interpreter was given pointers of its own into the image, so it has to be handed an
    // empty chunk as well.
    Code_SetCodeChunk(CodeChunkInfo{});
}

RoomOrderPosition GameHeader_RoomOrderPosition(int32_t version)
{
    // The room order follows the last field, so each added field moves it. Versions 8 and 9 have
    // the count in word 25; version 10 puts the caption there and moves it to 26, 11 and 12 add
    // two words each (28, 30), 13 and 14 one each (31, 32).
    if (version <= 7) return {9, 10};
    if (version <= 9) return {25, 26};
    if (version == 10) return {26, 27};
    if (version == 11) return {28, 29};
    if (version == 12) return {30, 31};
    if (version == 13) return {31, 32};
    return {32, 33};
}

void Game_ReadHeaderChunks(uint8_t* image, int64_t size)
{
    // Cleared here and not in Game_LoadChunks, so damage found in this pass still fails the load
    // that follows.
    GameData_ClearFailure();
    GameHeader& h = g_GameHeader;
    GameHeader_ForgetImage();
    h.codePresent = false;
    g_VariableCounts = VariableChunkCounts{};
    h.image = image;
    h.imageSize = image != nullptr && size > 0 ? size : 0;
    // Returns without reporting; Game_LoadChunks makes the same size test and fails the load
    // there.
    if (image == nullptr || !Chunk_FormSizeMatches(image, size)) return;
    const DataReader file(image, size);
    // The variable chains may write only into the code chunk, which can come after them.
    const CodeChains chains = Code_FindChains(image, size);
    const bool walked = Chunk_Walk(image, size, [&](const Chunk& chunk) {
        if (chunk.size == 0) return;
        switch (chunk.tag) {
        case kTagGEN7:
        case kTagGEN8:
        case kTagGENL: ReadHeaderPrePass(file, chunk); break;
        case kTagCODE:
            VerboseConsole->Output("Code_Load()\n");
            g_GameHeader.codePresent = true;
            if (!KeepTable(file, chunk, &g_GameHeader.codeCount, &g_GameHeader.codeOffsets))
                GameData_ReportDamage(chunk.name);
            g_GameHeader.codeBodySize = chunk.size;
            break;
        case kTagSTRG:
            VerboseConsole->Output("ID_STRG\n");
            if (!KeepTable(file, chunk, &g_GameHeader.stringCount, &g_GameHeader.stringOffsets))
                GameData_ReportDamage(chunk.name);
            break;
        case kTagVARI:
            VerboseConsole->Output("VARI_Load()\n");
            // Has to happen in this pass, since the global object is sized from the variable
            // counts before the full walk begins.
            VARI_Load(image + chunk.bodyOffset, chunk.size, image, size, chains);
            g_GameHeader.variablesBody = image + chunk.bodyOffset;
            g_GameHeader.variablesWords = chunk.size / 4;
            break;
        default: break;
        }
    });
    if (!walked) GameData_ReportDamage("FORM");
    // Comes after the walk, because the header, code and variable chunks it draws on may stand in
    // any order.
    HandToInterpreter();
}

bool GameHeader_Read(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    const DataReader file(image, imageSize);
    HeaderWords words(file, body - image, size);
    // Starts from the pre-pass's result, so fields not read here, such as the format flags, carry
    // over.
    GameHeader h = g_GameHeader;
    h.body = body;
    h.bodySize = static_cast<uint32_t>(size);
    h.bytecodeVersion = words.Byte(1);
    const int32_t version = h.bytecodeVersion;
    h.gameId = words.Int(5);
    for (int i = 0; i < 4; ++i) h.gameIdWords[i] = words.Word(6 + i);
    h.lastInstanceId = words.Int(3);
    h.lastTileId = words.Int(4);
    if (version >= 8) {
        ReadWindow(words, h);
        h.word18 = words.Word(18);
        for (int i = 0; i < 4; ++i) h.words19to22[i] = words.Word(19 + i);
        for (int i = 0; i < 2; ++i) h.words23to24[i] = words.Word(23 + i);
    }

    const RoomOrderPosition at = GameHeader_RoomOrderPosition(version);
    const uint32_t count = words.Word(at.countWord);
    // Every index is a word of the body: a count beyond it cannot be real.
    if (static_cast<int64_t>(count) > size / 4) words.Fail();
    // Tested before the assignment below, so a damaged count cannot ask for a huge allocation.
    if (!words.Ok()) return false;
    h.roomOrder.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) h.roomOrder[i] = words.Int(at.firstWord + i);
    h.gameSpeedWord = nullptr;
    h.gameSpeed = 0.0;
    if (version >= 14 && h.newerFormat) {
        // The speed lies ten words behind the room order: version 14 with 5 rooms starts the order
        // at word 33, so the speed is word 48.
        const int64_t speedWord = static_cast<int64_t>(at.firstWord) + count + 10;
        const uint32_t bits = words.Word(speedWord);
        float speed;
        // Takes the word's bits as a float; a cast of the number would convert its value instead.
        std::memcpy(&speed, &bits, 4);
        h.gameSpeedWord = words.Address(speedWord);
        h.gameSpeed = speed;
    }
    // Covers the room indices and the speed, which were read after the first test.
    if (!words.Ok()) return false;
    g_GameHeader = std::move(h);

    const GameHeader& kept = g_GameHeader;
    // Effects outside the header start only after the last check, so a refused header changes
    // neither the counters nor the room order.
    Room_SetInstanceIdCounter(kept.lastInstanceId);
    Room_SetTileIdCounter(kept.lastTileId);
    Room_LoadOrder(kept.roomOrder.data(), static_cast<int32_t>(count));
    if ((kept.infoFlags & kInfoObjectRuntime) != 0) JS_InitPrototypes();
    if (kept.gameSpeedWord != nullptr) g_FrameTimer.SetFPS(kept.gameSpeed);
    return true;
}

bool GameData_StringTableEntry(int32_t index, const char** text, int32_t* length)
{
    const GameHeader& h = g_GameHeader;
    const uint8_t* image = h.image;
    const int64_t size = h.imageSize;
    if (image == nullptr || h.stringOffsets == nullptr || index < 0 || static_cast<uint32_t>(index) >= h.stringCount)
        return false;
    // The table points at each string's length word, with the text right after it.
    const int64_t offset = DataReader::Load32(h.stringOffsets + 4 * static_cast<int64_t>(index));
    // Offset 0 means no string, and the length word itself must still fit before the end of the
    // image.
    if (offset == 0 || offset > size - 4) return false;
    const int64_t n = DataReader::Load32(image + offset);
    // Text and terminator must both fit. With size 100 and offset 90 the text starts at 94, so n
    // may be 5 at most, with its zero at 99. The range is tested first, which keeps the read of
    // the terminator inside the image.
    if (n >= size - offset - 4 || image[offset + 4 + n] != 0) return false;
    if (text != nullptr) *text = reinterpret_cast<const char*>(image + offset + 4);
    if (length != nullptr) *length = static_cast<int32_t>(n);
    return true;
}
