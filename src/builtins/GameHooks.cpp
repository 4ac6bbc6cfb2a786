/*
 * Defines the single hook object that the header's inline calls read, and lists its fifteen slots,
 * as required hooks, in a constant table for the hook registry.
 */
#include "builtins/GameHooks.h"

#include "platform/HookRegistry.h"

BuiltinGameHooks g_BuiltinGameHooks;

namespace {

// The members are named one by one, so a slot added to the struct needs its own line here to be
// listed.
const HookTable kBuiltinGameHooks("BuiltinGameHooks", {
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, newerMode),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, dataFileVersion),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, steamMode),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, infoFlags),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, debuggerMessages),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, debugMessage),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, setDebugOverlay),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, optionsIni),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, addTags),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, removeTags),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, clearTags),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, hasTags),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, assetTags),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, assetNames),
    QV_REQUIRED_HOOK(g_BuiltinGameHooks, assetIds),
});

}  // namespace
