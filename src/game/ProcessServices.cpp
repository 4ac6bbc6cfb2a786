/*
 * Pumps SDL events on the recorded main thread and works out, on first use, three paths: the game
 * folder, the save prefix and the executable. Quit events and termination requests both end in the
 * same two run-state flags, which the frame loop sees through running. Each path lives in a
 * file-level string whose pointer is handed out, so a pointer obtained before a reset must not be
 * used after it. The game folder and save prefix derive from the current game file and header and
 * can be reset between passes; the executable path is kept for the process.
 */
#include "game/ProcessServices.h"

#include <SDL.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "debug/Debugger.h"
#include "game/CrashDump.h"
#include "game/GameHeader.h"
#include "game/ProcessEntry.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "input/Input.h"
#include "platform/Console.h"
#include "platform/Signals.h"

namespace {

// 0 is no thread's id, so until the main thread is recorded every caller is told it is not the
// main thread.
std::atomic<pid_t> g_mainThread{0};
std::string g_gameDirectory;
// A flag of its own, since an empty folder is a valid result and cannot mean "not computed yet".
bool g_gameDirectoryKnown = false;
std::string g_savePrefix;
std::string g_exePath;
bool g_exePathKnown = false;

bool EventsRunning() { return SDL_WasInit(SDL_INIT_EVENTS) != 0; }

// An XDG base folder: the variable when it holds an absolute path (a relative value is ignored,
// as the XDG base-directory rules ask), else the default under the home folder; empty without
// either.
std::string XdgFolder(const char* variable, const char* homeDefault)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + homeDefault;
}

}  // namespace

void Win32_RecordMainThread() { g_mainThread.store(gettid()); }

bool Win32_IsMainThread() { return g_mainThread.load() == gettid(); }

namespace {

void EndAsQuit()
{
    g_RunState.running = false;
    g_RunState.quitRequested = true;
}

}  // namespace

bool Win32_TakeTerminationRequest()
{
    if (!Signals_TerminationRequested()) return false;
    EndAsQuit();
    return true;
}

void Win32_ProcessMessages()
{
    // The order matters: other threads leave before they can touch the run state or poll SDL, and
    // a termination request is taken even when SDL's event subsystem is not running.
    if (!Win32_IsMainThread() || Win32_TakeTerminationRequest() || !EventsRunning()) return;
    const ProfilerScope profile(ProfilerEngineSection::ProcessMessages);
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            EndAsQuit();
            // Events queued behind the quit stay unread by this call.
            return;
        }
        Window_HandleEvent(&event);
    }
}

void Win32_PostQuit()
{
    if (!EventsRunning()) return;
    SDL_Event event{};
    event.type = SDL_QUIT;
    // SDL copies the event into its queue, so the local one may go out of scope.
    SDL_PushEvent(&event);
}

const char* Win32_GetGameDirectory()
{
    if (!g_gameDirectoryKnown) {
        const std::string file = Game_GetGameFile() != nullptr ? Game_GetGameFile() : "";
        size_t cut = file.rfind('/');
        // A backslash counts only when the path holds no "/" at all. "games/demo/data.win" gives
        // "games/demo/", and so does "games/demo\data.win" give "games/".
        if (cut == std::string::npos) cut = file.rfind('\\');
        // A file without a folder lies in the current folder: the empty prefix names it.
        g_gameDirectory = cut == std::string::npos ? std::string() : file.substr(0, cut) + "/";
        g_gameDirectoryKnown = true;
    }
    return g_gameDirectory.c_str();
}

void Win32_ResetGameDirectory()
{
    g_gameDirectory.clear();
    g_gameDirectoryKnown = false;
}

std::string Game_FolderNameFromDisplayName(const std::string& displayName)
{
    if (displayName.empty() || displayName == "." || displayName == "..") return kFallbackFolderName;
    std::string name = displayName;
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    return name;
}

const char* Win32_GetSavePrefix()
{
    // The empty string doubles as "not computed yet", so calls made before the header is read, or
    // without a home folder, try again next time.
    if (!g_savePrefix.empty() || g_GameHeader.displayName.empty()) return g_savePrefix.c_str();
    const bool roaming = (g_GameHeader.infoFlags & kInfoRoamingSaveFolder) != 0;
    const std::string base = roaming ? XdgFolder("XDG_CONFIG_HOME", "/.config") : XdgFolder("XDG_DATA_HOME", "/.local/share");
    if (base.empty()) return g_savePrefix.c_str();
    g_savePrefix = base + "/" + Game_FolderNameFromDisplayName(g_GameHeader.displayName) + "/";
    VerboseConsole->Output("SavePrePend = %s\n", g_savePrefix.c_str());
    CrashDump_SetSavePrefix(g_savePrefix.c_str());
    return g_savePrefix.c_str();
}

void Win32_ResetSavePrefix()
{
    g_savePrefix.clear();
    // The crash dump is told as well, or it would keep the prefix of the game that has ended.
    CrashDump_SetSavePrefix("");
}

const char* Win32_GetExePath()
{
    if (!g_exePathKnown) {
        std::string path(256, '\0');
        for (;;) {
            const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
            if (n < 0) {
                path.clear();
                break;
            }
            // readlink cuts a long path without an error and adds no terminator, so a completely
            // filled buffer may hold a cut path. 255 bytes fit the first buffer; 256 bytes lead to
            // a second read with 512.
            if (static_cast<size_t>(n) < path.size()) {
                path.resize(static_cast<size_t>(n));
                break;
            }
            path.resize(path.size() * 2);
        }
        g_exePath = path;
        // Set after a failure too: the empty path is then kept and the link is not read again.
        g_exePathKnown = true;
    }
    return g_exePath.c_str();
}

void Win32_InitCommonControls() { IO_ClearPendingPointerTable(); }

void Win32_ShutdownGdiplus() {}
