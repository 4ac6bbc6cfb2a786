// What the general built-ins ask of the game layer above them: the header's flags, the options
// file beside the game data, the debug overlay's switches, the remote debugger's message list
// and the tag table.
//
// The built-ins sit below the game layer, so they reach it through
// g_BuiltinGameHooks, which the game fills when it starts; a member left null keeps the default
// of the call below, which does the least.
// The table lives in its .cpp, which registers each slot with the hook list.
#pragma once

#include <cstdint>

class IniFile;

struct BuiltinGameHooks {
    // ---- the game header ----
    // The major version is 2 or more: more built-ins are registered.
    bool (*newerMode)() = nullptr;
    // 700 for "GEN7" and "GENL" headers, 800 for "GEN8".
    int32_t (*dataFileVersion)() = nullptr;
    // "-steam" or header info flag 0x1000.
    bool (*steamMode)() = nullptr;
    // The header's info flags (0x8000 lets script_execute_ext call a method value).
    uint32_t (*infoFlags)() = nullptr;

    // ---- the debugger and the debug overlay ----
    // Whether texts go to the remote debugger's message list (the newer mode, and the header
    // does not keep them from the debugger).
    bool (*debuggerMessages)() = nullptr;
    void (*debugMessage)(int category, const char* text) = nullptr;
    void (*setDebugOverlay)(bool on) = nullptr;

    // ---- "options.ini" beside the game data ----
    const IniFile* (*optionsIni)() = nullptr;

    // ---- the tag table ----
    bool (*addTags)(int32_t index, int32_t type, const char* const* texts, int32_t count) = nullptr;
    bool (*removeTags)(int32_t index, int32_t type, const char* const* texts, int32_t count) = nullptr;
    bool (*clearTags)(int32_t index, int32_t type) = nullptr;
    bool (*hasTags)(int32_t index, int32_t type, const char* const* texts, int32_t count, bool all) = nullptr;
    // The asset's tags (count and texts owned by the table); false when it has no tag record.
    bool (*assetTags)(int32_t index, int32_t type, int32_t* count, const char* const** texts) = nullptr;
    // New arrays from the memory manager (the caller frees them; null when none).
    const char** (*assetNames)(const char* const* texts, int32_t count, int32_t* outCount) = nullptr;
    int32_t* (*assetIds)(const char* const* texts, int32_t type, int32_t count, int32_t* outCount) = nullptr;
};
extern BuiltinGameHooks g_BuiltinGameHooks;

inline void BuiltinGameHooks_Reset() { g_BuiltinGameHooks = BuiltinGameHooks{}; }

inline bool Game_NewerMode() { return g_BuiltinGameHooks.newerMode != nullptr && g_BuiltinGameHooks.newerMode(); }
inline int32_t Game_DataFileVersion()
{
    return g_BuiltinGameHooks.dataFileVersion != nullptr ? g_BuiltinGameHooks.dataFileVersion() : 800;
}
inline bool Game_SteamMode() { return g_BuiltinGameHooks.steamMode != nullptr && g_BuiltinGameHooks.steamMode(); }
inline uint32_t Game_InfoFlags() { return g_BuiltinGameHooks.infoFlags != nullptr ? g_BuiltinGameHooks.infoFlags() : 0; }
inline bool Game_DebuggerMessages()
{
    return g_BuiltinGameHooks.debuggerMessages != nullptr && g_BuiltinGameHooks.debuggerMessages();
}
inline void Game_DebugMessage(int category, const char* text)
{
    if (g_BuiltinGameHooks.debugMessage != nullptr) g_BuiltinGameHooks.debugMessage(category, text);
}
inline void Game_SetDebugOverlay(bool on)
{
    if (g_BuiltinGameHooks.setDebugOverlay != nullptr) g_BuiltinGameHooks.setDebugOverlay(on);
}
inline const IniFile* Game_OptionsIni() { return g_BuiltinGameHooks.optionsIni != nullptr ? g_BuiltinGameHooks.optionsIni() : nullptr; }
