/*
 * Posts room and game changes, and unpacks archives. The room and game functions store a request
 * in RoomChangeCode, either a room index or one of the codes -100, -200 and -400, and the last
 * store wins. Ending the game first runs the game-end scripts, guarded by two flags that outlive
 * the call. Unpacking is separate: each entry is screened, read whole into memory and only then
 * handed to the save-file writer.
 */
#include "game/Commands.h"

#include <zip.h>

#include <cstring>
#include <string>

#include "data/Files.h"
#include "debug/Debugger.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/RunState.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "room/RoomTable.h"
#include "value/Instance.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "vm/Code.h"
#include "vm/CodeExecution.h"
#include "vm/RuntimeError.h"

namespace {

constexpr int32_t kStopAfterError = -400;
constexpr int kDebuggerMessageKind = 2;

bool g_gameEndUnderWay = false;
bool g_gameEndScriptsDone = false;

}  // namespace

void Command_RoomGoto(int32_t index)
{
    // Stored before the check; for a missing room -400 replaces it after the error, so the bad
    // index does not stay as the request.
    RoomChangeCode = index;
    g_RunState.transition_kind = 0;
    if (!Room_Exists(index)) {
        VM_Error("Unexisting room number: %d", index);
        RoomChangeCode = kStopAfterError;
    }
}

// Goes through the same existence check and transition reset as any other room request.
void Command_RoomRestart() { Command_RoomGoto(g_RunState.room); }

void Command_RoomGotoNext()
{
    if (g_RunState.room == Room_Last()) {
        VM_Error("Moving to next room after the last room.");
        RoomChangeCode = kStopAfterError;
        return;
    }
    Command_RoomGoto(Room_Next(g_RunState.room));
}

void Command_RoomGotoPrevious()
{
    if (g_RunState.room == Room_First()) {
        VM_Error("Moving to previous room before the first room.");
        RoomChangeCode = kStopAfterError;
        return;
    }
    Command_RoomGoto(Room_Previous(g_RunState.room));
}

void Command_GameRestart()
{
    RoomChangeCode = -200;
    if (g_GameHeader.newerFormat && !g_GameHeader.debuggerDisabled) Debug_AddMessage(kDebuggerMessageKind, "Game restarted");
}

void Command_GameEnd()
{
    // A restart the debugger ordered ends the game only to start it again.
    if (Debug_RestartUnderWay()) return;
    g_gameEndUnderWay = true;
    // Lowers the flag however the function is left, at its end or by an exception, and after -100
    // has been stored.
    struct Clear {
        ~Clear() { g_gameEndUnderWay = false; }
    } clear;
    if (!g_gameEndScriptsDone) {
        // Set before the loop, so a script that ends the game itself skips the scripts and goes
        // straight to -100 instead of recursing.
        g_gameEndScriptsDone = true;
        const GameDataList& scripts = GameData_GameEndScripts();
        for (uint32_t i = 0; i < scripts.count; ++i) {
            CCode code(static_cast<int32_t>(scripts.At(i)));
            RValue result;
            RValue_InitUndefined(&result);
            auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
            Code_ExecuteChecked(global, global, &code, &result, 0);
            RValue_Release(&result);
        }
    }
    // Stored after the scripts have run, so it overrides a room change one of them requested.
    RoomChangeCode = -100;
}

bool Command_GameEndUnderWay() { return g_gameEndUnderWay; }
void Command_ResetGameEnd() { g_gameEndScriptsDone = false; }

namespace {

// The longest path an entry is written to, as the unpacking has always allowed.
constexpr size_t kUnzipPathLimit = 1023;
// An entry claiming more than this is not unpacked: its size comes from the archive.
constexpr zip_uint64_t kUnzipEntryLimit = zip_uint64_t{1} << 30;

// A name that stays inside the destination folder: not absolute, no ".." part.
bool EntryStaysInside(const char* name)
{
    if (name[0] == '/' || name[0] == '\\') return false;
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            // Refuses a part of exactly two dots: a/../b fails at its second part, while a..b
            // passes. The terminator ends a part like a separator does, so a trailing .. is caught
            // too.
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == '\0') return true;
            part = p + 1;
        }
    }
}

// The entry's bytes written out; false when it could not be.
bool UnzipEntry(zip_t* zip, const char* name, zip_uint64_t size, const char* folder)
{
    const std::string path = std::string(folder) + "/" + name;
    // These refusals come before the entry is opened or memory is taken for it. The path limit
    // counts the folder and the slash as well.
    if (path.size() > kUnzipPathLimit || size > kUnzipEntryLimit || !EntryStaysInside(name)) return false;
    zip_file_t* file = zip_fopen(zip, name, ZIP_FL_NOCASE);
    if (file == nullptr) return false;
    auto* bytes = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size), false));
    zip_uint64_t have = 0;
    // A read may return less than asked: of 100 bytes, a first read of 60 logs the message and the
    // next asks for the remaining 40. An error or an early end stops the loop.
    while (have < size) {
        const zip_int64_t got = zip_fread(file, bytes + have, size - have);
        if (got <= 0) break;
        if (static_cast<zip_uint64_t>(got) < size - have) OutputConsole->Output("read underflow detected");
        have += static_cast<zip_uint64_t>(got);
    }
    zip_fclose(file);
    // An entry read only in part is not written, since have must reach size.
    const bool written = have == size && LoadSave_WriteSaveFile(path.c_str(), bytes, static_cast<int64_t>(size));
    QV_FREE(bytes);
    return written;
}

}  // namespace

int32_t Command_Unzip(const char* archive, const char* folder)
{
    int error = 0;
    zip_t* zip = archive != nullptr ? zip_open(archive, ZIP_RDONLY, &error) : nullptr;
    if (zip == nullptr) {
        DebugConsole->Output("Unable to open %s for decompression\n", archive != nullptr ? archive : "");
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(zip, ZIP_FL_UNCHANGED);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_UNCHANGED);
        zip_stat_t st;
        zip_stat_init(&st);
        if (name == nullptr || zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_UNCHANGED, &st) != 0) continue;
        // Folders have no data and are not written.
        if ((st.valid & ZIP_STAT_SIZE) == 0 || st.size == 0) continue;
        if (!UnzipEntry(zip, name, st.size, folder != nullptr ? folder : "")) DebugConsole->Output("UNZIP: Failed to write compressed file entry :o");
    }
    zip_close(zip);
    // The number of entries in the archive, with folders and failed entries included, not the
    // number of files written; clamped to fit the return type.
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}
