#include "game/GameData.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/Files.h"
#include "game/GameOptions.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "input/Input.h"
#include "object/Objects.h"
#include "platform/Console.h"
#include "platform/FileDialog.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

namespace {

uint8_t* g_image = nullptr;
int64_t g_imageSize = 0;
IniFile* g_optionsIni = nullptr;

void FreeOptionsIni()
{
    delete g_optionsIni;
    g_optionsIni = nullptr;
}

// "options.ini" beside the game file: parsed and kept, its virtual keys and settings read.
void ReadOptionsIni(const std::string& gameFile)
{
    VerboseConsole->Output("KXG Game launching. Game file: %s\n", gameFile.c_str());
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
    if (text != nullptr) g_optionsIni->ParseText(reinterpret_cast<const char*>(text));
    QV_FREE(text);
    IO_LoadVirtualKeys(g_optionsIni);
    Options_ReadIni(g_optionsIni);
}

}  // namespace

char* Game_OpenFileDialog() { return FileDialog_OpenFile("Open"); }

void VantorLoadGame()
{
    const char* given = Game_GetGameFile();
    VerboseConsole->Output("VantorLoadGame: %s\n", given != nullptr ? given : "");

    std::string resolved;
    bool fromBundle = true;
    if (given != nullptr && given[0] != '\0') {
        // The buffer holds the game folder and the game file together, as either path needs.
        const int size = static_cast<int>(std::strlen(Win32_GetGameDirectory()) + std::strlen(given) + 1);
        std::string path(static_cast<size_t>(size), '\0');
        fromBundle = File_ExistsInSandbox(given);
        if (fromBundle) {
            LoadSave_BundlePath(path.data(), size, given);
        } else {
            LoadSave_SavePath(path.data(), size, given);
        }
        resolved = path.c_str();
    } else {
        // Headless runs never ask: without a game file they end at once, without a message.
        if (Platform_IsHeadless()) std::exit(1);
        char* chosen = Game_OpenFileDialog();
        if (chosen == nullptr) std::exit(1);
        resolved = chosen;
        QV_FREE(chosen);
    }

    VerboseConsole->Output("VantorLoadGame() - %s\n", resolved.c_str());
    Game_SetGameFile(resolved.c_str());
    Win32_ResetGameDirectory();
    // not built yet: the built-in variables' working folder taken from the game file.
    ReadOptionsIni(resolved);
    // not built yet: the debug-information file beside the game file.

    VerboseConsole->Output("Reading File %s\n", resolved.c_str());
    MemoryManager::PushTag("WAD file");
    QV_FREE(g_image);
    g_image = fromBundle ? LoadSave_ReadBundleFile(resolved.c_str(), &g_imageSize)
                         : LoadSave_ReadSaveFile(resolved.c_str(), &g_imageSize);
    MemoryManager::PopTag();
    if (g_image != nullptr) {
        VerboseConsole->Output("Loaded File %s(%d)\n", resolved.c_str(), static_cast<int>(g_imageSize));
    } else {
        g_imageSize = 0;
        OutputConsole->Output("FAILED to load File %s\n", resolved.c_str());
    }
    if (g_image != nullptr && g_imageSize >= 4 &&
        (std::memcmp(g_image, "FORM", 4) == 0 || std::memcmp(g_image, "MROF", 4) == 0)) {
        VerboseConsole->Output("IFF wad found\n");
    }
    if (g_image == nullptr) {
        const std::string message = "Unable to find game!!: " + resolved;
        Base_ShowMessage(message.c_str());
        std::exit(1);
    }
}

bool LoadGameData()
{
    VerboseConsole->Output("LoadGameData()\n");
    return Game_LoadChunks(g_image, g_imageSize);
}

bool Game_LoadChunks(const uint8_t* image, int64_t)
{
    // not built yet: emptying the resource tables, the global object and the chunk walk with
    // its readers. Nothing is read, so no chunk can be unknown.
    return image != nullptr;
}

void Game_FreeData()
{
    Path_FreeAll();
    // not built yet: the timelines and the debug-information tables.
    QV_FREE(g_image);
    g_image = nullptr;
    g_imageSize = 0;
    FreeOptionsIni();
}

const uint8_t* GameData_Image() { return g_image; }
int64_t GameData_Size() { return g_imageSize; }
const IniFile* GameData_OptionsIni() { return g_optionsIni; }
