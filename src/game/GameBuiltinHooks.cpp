/*
 * Fills the built-ins' hook table with function pointers, so that the general built-ins can ask
 * about the header, the command line, the debugger, tags and options without including game code.
 * Small adapters read the shared state at each call and so see values loaded after installation;
 * functions that already fit are stored directly.
 */
#include "game/GameBuiltinHooks.h"

#include "builtins/GameHooks.h"
#include "debug/Debugger.h"
#include "game/CommandLine.h"
#include "game/DebugOverlay.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/TagManager.h"

namespace {

bool NewerMode() { return g_GameHeader.newerFormat; }
int32_t DataFileVersion() { return g_GameHeader.formatVersion; }
// Either source is enough: the command line's switch or this bit of the header.
bool SteamMode() { return g_CommandLine.steam || (g_GameHeader.infoFlags & 0x1000u) != 0; }
uint32_t InfoFlags() { return g_GameHeader.infoFlags; }
bool DebuggerMessages() { return g_GameHeader.newerFormat && !g_GameHeader.debuggerDisabled; }
void DebugMessage(int category, const char* text) { Debug_AddMessage(category, "%s", text); }

void SetDebugOverlay(bool on)
{
    // Only bit 1 changes: switches 0x5 become 0x7 when turned on and 0x5 again when turned off.
    DebugOverlay_Switches = on ? DebugOverlay_Switches | 0x2u : DebugOverlay_Switches & ~0x2u;
}

bool AssetTags(int32_t index, int32_t type, int32_t* count, const char* const** texts)
{
    const TagList* list = TagManager_GetAssetTags(index, type);
    // Leaves count and texts unwritten, so callers must test the result first.
    if (list == nullptr) return false;
    *count = list->count;
    *texts = list->tags;
    return true;
}

}  // namespace

void Game_InstallBuiltinHooks()
{
    BuiltinGameHooks& h = g_BuiltinGameHooks;
    h.newerMode = NewerMode;
    h.dataFileVersion = DataFileVersion;
    h.steamMode = SteamMode;
    h.infoFlags = InfoFlags;
    h.debuggerMessages = DebuggerMessages;
    h.debugMessage = DebugMessage;
    h.setDebugOverlay = SetDebugOverlay;
    h.optionsIni = GameData_OptionsIni;
    h.addTags = TagManager_AddTags;
    h.removeTags = TagManager_RemoveTags;
    h.clearTags = TagManager_ClearTags;
    h.hasTags = TagManager_HasTags;
    h.assetTags = AssetTags;
    h.assetNames = TagManager_GetAssetNames;
    h.assetIds = TagManager_GetAssetIds;
}
