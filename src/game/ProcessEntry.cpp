#include "game/ProcessEntry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "debug/Debugger.h"
#include "game/CommandLine.h"
#include "game/CrashDump.h"
#include "game/GameRun.h"
#include "game/MainLoop.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "game/StartUp.h"
#include "game/Window.h"
#include "input/Input.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Signals.h"
#include "platform/Timing.h"
#include "value/Collector.h"
#include "vm/ScriptException.h"

int32_t g_ExitCode = 0;
bool g_RestartPass = false;

namespace {

std::optional<std::string> g_gameFile;
std::vector<std::string> g_commandLine;

std::string FolderOf(const std::string& path)
{
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// "data.win" beside the program, when it opens for reading.
void TakeDefaultGameFile()
{
    const std::string candidate = FolderOf(Win32_GetExePath()) + "data.win";
    if (FILE* file = std::fopen(candidate.c_str(), "rb")) {
        std::fclose(file);
        Game_SetGameFile(candidate.c_str());
    }
}

// Lexically, as the system's full-path routine does: no link is followed, the file need not
// exist.
void MakeGameFileAbsolute()
{
    if (!g_gameFile) return;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(*g_gameFile, error);
    if (!error) g_gameFile = absolute.lexically_normal().string();
}

// The "@" files belong to the game's bundle: they are looked for beside the game data file,
// else beside the program, and never in an unrelated current folder.
void UnflattenBundleFiles()
{
    const std::string folder = g_gameFile ? FolderOf(*g_gameFile) : FolderOf(Win32_GetExePath());
    if (!folder.empty()) Win32_UnflattenFiles(folder.c_str());
}

bool IsRealFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct AtFileSearch {
    std::vector<std::string> names;
};

void CollectAtFile(void* user, const char* name, uint32_t attributes)
{
    constexpr uint32_t kSkipped = kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem | kFileAttributeDirectory;
    if ((attributes & kSkipped) == 0 && std::strchr(name, '@') != nullptr)
        static_cast<AtFileSearch*>(user)->names.emplace_back(name);
}

// One pass: initialisation, start-up, frame loop, game end, shut-down, hand-over, reset.
void RunPass()
{
    g_RestartPass = false;
    TakeDefaultGameFile();
    Game_ParseCommandLineTokens(g_commandLine);
    if (g_CommandLine.minidump) CrashDump_Install(g_CommandLine.fullMinidump, g_CommandLine.minidumpDir.c_str());
    MakeGameFileAbsolute();
    static bool unflattened = false;
    if (!unflattened) {
        unflattened = true;
        UnflattenBundleFiles();
    }
    if (!Game_Init()) {
        g_ExitCode = 0;
        g_RestartPass = false;
        return;
    }
    Game_StartUp();
    // A request that came during start-up ends the game before its first frame.
    Win32_TakeTerminationRequest();
    Window_SetFocus();
    if (!Platform_IsHeadless()) {
        while (g_RunState.running) {
            IO_CopyPendingPointerTable();
            MainLoop_Frame();
            Win32_ProcessMessages();
        }
    }
    if (!g_RunState.running) Run_GameEnd();
    try {
        IO_Shutdown();
        if (!g_CommandLine.profileDumpFile.empty()) Profiler_End();
    } catch (const KXQVLException& exception) {
        VM_HandleUnhandledException(exception);
    }
    Win32_PostQuit();
    Game_Shutdown();
    Game_HandOver();
    Run_FreeGlobals();
}

}  // namespace

const char* Game_GetGameFile() { return g_gameFile ? g_gameFile->c_str() : nullptr; }

void Game_SetGameFile(const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        g_gameFile.reset();
    } else {
        g_gameFile = path;
    }
}

const std::vector<std::string>& Game_GetCommandLine() { return g_commandLine; }
void Game_SetCommandLine(std::vector<std::string> tokens) { g_commandLine = std::move(tokens); }

bool Win32_MoveAtFile(const char* folder, const char* name)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = name;; ++p) {
        if (*p == '@' || *p == '\0') {
            parts.push_back(part);
            part.clear();
            if (*p == '\0') break;
        } else {
            part.push_back(*p);
        }
    }
    if (parts.size() < 2) return false;
    // A part that names no folder or climbs out of it, or that the file routines would split
    // again at a backslash, keeps the file where it is.
    for (const std::string& p : parts)
        if (p.empty() || p == "." || p == ".." || p.find('\\') != std::string::npos) return false;

    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    std::string target = base;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        target += parts[i];
        File_CreateDirectoryOne(target.c_str());
        // Only a folder of its own, never a link to somewhere else, receives the file.
        if (!IsRealFolder(target)) return false;
        target += '/';
    }
    target += parts.back();
    return File_Rename((base + name).c_str(), target.c_str());
}

int Win32_UnflattenFiles(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0') return 0;
    std::string mask = folder;
    if (mask.back() != '/') mask += '/';
    mask += "*.*";
    AtFileSearch search;
    File_FindMatches(mask.c_str(), CollectAtFile, &search);
    int moved = 0;
    for (const std::string& name : search.names)
        if (Win32_MoveAtFile(folder, name.c_str())) ++moved;
    return moved;
}

int QV_Main(int argc, char** argv)
{
    // First, before anything starts SDL.
    Signals_Install();
    // Already done by the global allocator when it is in use; a second call changes nothing.
    MemoryManager_Startup();
    MessageBox_InstallFatalHook();
    g_ExitCode = 0;
    Win32_RecordMainThread();
    Timing_SetMessagePump(Win32_ProcessMessages);
    std::vector<std::string> tokens;
    for (int i = 0; i < argc; ++i) tokens.emplace_back(argv[i] != nullptr ? argv[i] : "");
    Game_SetCommandLine(std::move(tokens));
    // A termination request ends the process after its pass, whatever "-exit" asked for.
    do {
        RunPass();
    } while (g_RestartPass && !Signals_TerminationRequested());
    // The collector's thread ends with the last pass: nothing of ours runs beside the exit
    // handlers, which then see one thread.
    GC_StopThread();
    return g_ExitCode;
}
