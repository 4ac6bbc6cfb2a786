/*
 * Turns the options chunk and the ini file into the settings the game reads from g_GameOptions,
 * g_IniOptions and g_CommandLine. The chunk comes in two binary layouts, told apart by the sign of
 * its first word; both fill the same structure and are followed by the same kind of constant list.
 * Chunk values are gathered in a local copy and published once the whole chunk has parsed, then
 * passed on to the window, drawing state, timer and constant table. The ini readers write straight
 * to the globals and leave a value alone when its key is absent.
 */
#include "game/GameOptions.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "data/Files.h"
#include "game/CommandLine.h"
#include "game/DebugOverlay.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/Window.h"
#include "gfx/Graphics.h"
#include "physics/Physics.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/IniFile.h"
#include "platform/Timing.h"
#include "vm/Constants.h"
#include "vm/RuntimeError.h"

GameOptionsValues g_GameOptions;
IniOptions g_IniOptions;
bool g_NewDebugger = false;

namespace {

constexpr int32_t kNewLayoutVersion = 2;
// Byte offset of the constant list from the chunk's start. The fields before it add up to it: 4
// for the marker word, 4 for the version, 8 for the flags, seven words (28), 8 skipped, then the
// image offset and the alpha (8), 60 in all.
constexpr int64_t kNewLayoutConstants = 60;
// 35 words of 4 bytes, counting the three that ReadOldLayout skips: 35 * 4 = 140.
constexpr int64_t kOldLayoutConstants = 140;

// Option flag bits of the new layout.
enum : uint32_t {
    kOptFullscreen = 0x1,
    kOptInterpolate = 0x2,
    kOptAudioGroups = 0x4,
    kOptBorderless = 0x8,
    kOptShowCursor = 0x10,
    kOptSizeable = 0x20,
    kOptStayOnTop = 0x40,
    kOptChangeDisplayMode = 0x80,
    kOptNoButtons = 0x100,
    kOptAltEnter = 0x200,
    // Shifted left by 0 to 4 for keyOptions[0] to [4], so it takes 0x400 to 0x4000 and the next
    // option starts at 0x8000.
    kOptKeyFirst = 0x400,  // five bits from here
    kOptFreezeInactive = 0x8000,
    kOptProgressBar = 0x10000,
    kOptImage1 = 0x20000,
    kOptImage2 = 0x40000,
    kOptFurther = 0x100000,
    kOptAbortOnError = 0x200000,
    kOptMissingVariables = 0x400000,
    kOptFurtherV5 = 0x800000,
    kOptFurtherFlag1 = 0x1000000,
    kOptFurtherFlag2 = 0x2000000,
    kOptSandboxOff = 0x10000000,
};

// atoi's reading of a value, 0 for none.
int32_t AtoI(const char* text) { return text != nullptr ? static_cast<int32_t>(std::atoi(text)) : 0; }

// The constant list: the two special names act at once and are dropped; the rest are copied
// in order. False when a pair does not lie inside the file.
bool ReadConstants(DataReader& r, GameOptionsValues& o, std::optional<int32_t>* sleepMargin)
{
    const uint32_t count = r.ReadCount(8);
    std::vector<const char*> names, values;
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        names.push_back(r.ReadString());
        values.push_back(r.ReadString());
    }
    // Past this point the loop has run its full count, so names[i] and values[i] exist for each i
    // below; a failed read would have left them shorter.
    if (!r.Ok()) return false;
    o.constantNames.clear();
    o.constantValues.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = names[i] != nullptr ? names[i] : "";
        const char* value = values[i] != nullptr ? values[i] : "";
        if (std::strcmp(name, "@@SleepMargin") == 0) {
            *sleepMargin = AtoI(value);
        } else if (std::strcmp(name, "@@DrawColour") == 0) {
            // Base 0 lets the text choose its radix: "0xFF" and "255" both give 255, while "010"
            // gives 8. Text without a number gives 0.
            const uint32_t colour = static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
            o.drawColour = colour;
            o.savedDrawColour = colour;
        } else {
            o.constantNames.emplace_back(name);
            o.constantValues.emplace_back(value);
            // The version pair stays in the constant list as well; these are extra copies as
            // numbers. A game without them keeps the earlier values.
            if (std::strcmp(name, "VersionMajor") == 0) o.versionMajor = AtoI(value);
            if (std::strcmp(name, "VersionMinor") == 0) o.versionMinor = AtoI(value);
        }
    }
    return true;
}

const uint8_t* LoadingImage(DataReader& r, uint32_t offset)
{
    if (offset == 0) return nullptr;
    return r.Bytes(offset, 1);
}

// Answers the flag word.
uint32_t ReadNewLayout(DataReader& r, GameOptionsValues& o)
{
    const uint32_t flags = static_cast<uint32_t>(r.ReadU64());  // only the low half has meaning
    o.fullscreen = (flags & kOptFullscreen) != 0;
    o.interpolate = (flags & kOptInterpolate) != 0;
    o.audioGroups = (flags & kOptAudioGroups) != 0;
    o.borderless = (flags & kOptBorderless) != 0;
    o.showCursor = (flags & kOptShowCursor) != 0;
    o.sizeable = (flags & kOptSizeable) != 0;
    o.stayOnTop = (flags & kOptStayOnTop) != 0;
    o.changeDisplayMode = (flags & kOptChangeDisplayMode) != 0;
    o.noButtons = (flags & kOptNoButtons) != 0;
    o.altEnterFullscreen = (flags & kOptAltEnter) != 0;
    for (int k = 0; k < 5; ++k) o.keyOptions[k] = (flags & (kOptKeyFirst << k)) != 0;
    o.freezeWhileInactive = (flags & kOptFreezeInactive) != 0;
    o.progressBar = (flags & kOptProgressBar) != 0;
    o.imageOption1 = (flags & kOptImage1) != 0;
    o.imageOption2 = (flags & kOptImage2) != 0;
    o.furtherOption = (flags & kOptFurther) != 0;
    o.abortOnError = (flags & kOptAbortOnError) != 0;
    o.missingVariablesReadAsError = (flags & kOptMissingVariables) != 0;
    // Below version 5 the field keeps the value it had before the chunk, since o began as a copy
    // of g_GameOptions.
    if (g_GameHeader.bytecodeVersion >= 5) o.furtherOptionV5 = (flags & kOptFurtherV5) != 0;
    o.furtherFlags[0] = (flags & kOptFurtherFlag1) != 0;
    o.furtherFlags[1] = (flags & kOptFurtherFlag2) != 0;
    o.scale = r.ReadI32();
    o.windowColour = r.ReadU32();
    o.colourDepthCode = r.ReadI32();
    o.resolutionCode = r.ReadI32();
    o.refreshRateCode = r.ReadI32();
    o.synchronisation = r.ReadI32();
    o.priority = r.ReadI32();
    r.Skip(8);
    o.loadingImage = LoadingImage(r, r.ReadU32());
    o.alpha = r.ReadI32();
    return flags;
}

// Reads one word per option, in file order, with a nonzero word taken as on for the switches.
// Nothing but the order identifies a field, so a read cannot be moved, dropped or added without
// shifting those behind it.
void ReadOldLayout(DataReader& r, GameOptionsValues& o)
{
    auto flag = [&r] { return r.ReadU32() != 0; };
    o.fullscreen = flag();
    o.interpolate = flag();
    o.audioGroups = flag();
    o.borderless = flag();
    o.showCursor = flag();
    o.scale = r.ReadI32();
    o.sizeable = flag();
    o.stayOnTop = flag();
    o.windowColour = r.ReadU32();
    o.changeDisplayMode = flag();
    o.colourDepthCode = r.ReadI32();
    o.resolutionCode = r.ReadI32();
    o.refreshRateCode = r.ReadI32();
    o.noButtons = flag();
    o.synchronisation = r.ReadI32();
    o.altEnterFullscreen = flag();
    for (bool& key : o.keyOptions) key = flag();
    o.priority = r.ReadI32();
    o.freezeWhileInactive = flag();
    // This layout has no words for these two, so they are cleared instead of carrying over from an
    // earlier load.
    o.furtherFlags[0] = o.furtherFlags[1] = false;
    o.progressBar = flag();
    r.Skip(8);
    o.loadingImage = LoadingImage(r, r.ReadU32());
    o.imageOption1 = flag();
    o.alpha = r.ReadI32();
    o.imageOption2 = flag();
    r.Skip(4);
    o.furtherOption = flag();
    o.abortOnError = flag();
    o.missingVariablesReadAsError = flag();
    const bool v5 = flag();
    if (g_GameHeader.bytecodeVersion >= 5) o.furtherOptionV5 = v5;
}

// "True" and "False" as themselves, any other text as a number.
bool IniBoolean(const char* text)
{
    // Case matters: "True" is on, while "true" falls through to the number reading, where atoi
    // gives 0 and so off. "1" and "-1" are both on.
    if (std::strcmp(text, "True") == 0) return true;
    if (std::strcmp(text, "False") == 0) return false;
    return AtoI(text) != 0;
}

// An absent key leaves the flag as it was, so its current value serves as the default.
void ReadOrientation(const IniFile* ini, const char* key, bool* flag)
{
    const char* value = ini->ReadString("DEFAULT", key, nullptr);
    if (value != nullptr) *flag = IniBoolean(value);
}

}  // namespace

// Assigns field by field instead of copying d whole, because some values survive from one chunk
// walk to the next. The draw colours and furtherOptionV5 are not assigned either and so carry over
// too. A new field is reset only if it is added here.
void GameOptions_SetDefaults()
{
    GameOptionsValues& o = g_GameOptions;
    const GameOptionsValues d;
    // Kept across the defaults: the audio-group switch, the further flags and the versions.
    o.fullscreen = d.fullscreen;
    o.interpolate = d.interpolate;
    o.borderless = d.borderless;
    o.showCursor = d.showCursor;
    o.scale = d.scale;
    o.sizeable = d.sizeable;
    o.stayOnTop = d.stayOnTop;
    o.windowColour = d.windowColour;
    o.changeDisplayMode = d.changeDisplayMode;
    o.colourDepthCode = d.colourDepthCode;
    o.resolutionCode = d.resolutionCode;
    o.refreshRateCode = d.refreshRateCode;
    o.noButtons = d.noButtons;
    o.freezeWhileInactive = d.freezeWhileInactive;
    o.synchronisation = d.synchronisation;
    o.altEnterFullscreen = d.altEnterFullscreen;
    for (bool& key : o.keyOptions) key = true;
    o.priority = d.priority;
    o.progressBar = d.progressBar;
    o.loadingImage = nullptr;
    o.imageOption1 = d.imageOption1;
    o.alpha = d.alpha;
    o.imageOption2 = d.imageOption2;
    o.furtherOption = d.furtherOption;
    o.abortOnError = d.abortOnError;
    o.missingVariablesReadAsError = d.missingVariablesReadAsError;
    o.constantNames.clear();
    o.constantValues.clear();
    VM_ShowErrors = true;
    Code_Constant_ClearOptionNames();
}

void GameOptions_Reset()
{
    g_GameOptions = GameOptionsValues{};
    g_IniOptions = IniOptions{};
    g_NewDebugger = false;
}

bool GameOptions(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    DataReader r = DataReader(image, imageSize).Window(body - image, size);
    // Work goes on in a copy: the returns for a wrong version or a damaged chunk leave
    // g_GameOptions as it was, and fields the layout does not set keep their present values.
    GameOptionsValues o = g_GameOptions;
    bool sandboxOff = LoadSave_SandboxOff;
    // A negative first word marks the new layout. In the old one that word is already the
    // fullscreen flag, so the cursor goes back to the start to read it again.
    if (r.ReadI32() < 0) {
        const int32_t version = r.ReadI32();
        // A version word that could not be read is not taken for a wrong version; it falls through
        // to the damage report below.
        if (r.Ok() && version != kNewLayoutVersion) return false;
        const uint32_t flags = ReadNewLayout(r, o);
        sandboxOff = (flags & kOptSandboxOff) != 0;
        r.Seek(r.WindowStart() + kNewLayoutConstants);
    } else {
        r.Seek(r.WindowStart());
        ReadOldLayout(r, o);
        r.Seek(r.WindowStart() + kOldLayoutConstants);
    }
    // Empty means the chunk names no margin, which leaves the one already set in place; a stored 0
    // is a real setting.
    std::optional<int32_t> sleepMargin;
    if (!r.Ok() || !ReadConstants(r, o, &sleepMargin)) {
        GameData_ReportDamage("OPTN");
        return false;
    }
    if (g_CommandLine.inAWindow) o.fullscreen = false;
    g_GameOptions = std::move(o);
    LoadSave_SandboxOff = sandboxOff;
    // A negative margin would lengthen every frame; none is the least there can be.
    if (sleepMargin) Timing_SetSleepMargin(*sleepMargin > 0 ? *sleepMargin : 0);
    Window_SetColour(g_GameOptions.windowColour);
    GR_Draw_SetColour(g_GameOptions.drawColour);
    // Cleared first, otherwise names from an earlier chunk would stay registered beside the new
    // ones.
    Code_Constant_ClearOptionNames();
    for (const std::string& name : g_GameOptions.constantNames) Code_Constant_AddOptionName(name.c_str());
    return true;
}

// Each setting is skipped when the matching command-line switch was given, so the command line
// takes precedence over the file.
void Options_ReadWindowsIni(const IniFile* ini)
{
    if (ini == nullptr) return;
    if (!g_CommandLine.vertexBufferMethodGiven) {
        const char* method = ini->ReadString("Windows", "VertexBufferMethod", nullptr);
        if (method != nullptr) {
            // 0: one shared buffer; 1: neither flag; 2: no buffers. Other values change nothing.
            const int32_t m = AtoI(method);
            if (m >= 0 && m <= 2) {
                g_IniOptions.singleVertexBuffer = m == 0;
                g_IniOptions.noVertexBuffer = m == 2;
            }
        }
    }
    if (!g_CommandLine.manualVSync) {
        const char* sync = ini->ReadString("Windows", "AlternateSyncMethod", nullptr);
        if (sync != nullptr) g_IniOptions.manualVSync = AtoI(sync) != 0;
    }
    if (!g_CommandLine.sleepMarginGiven) {
        const char* margin = ini->ReadString("Windows", "SleepMargin", nullptr);
        if (margin != nullptr) {
            const int32_t ms = AtoI(margin);
            Timing_SetSleepMargin(ms > 0 ? ms : 0);
        }
    }
}

// A null ini changes nothing. Debug and Trace overwrite what g_CommandLine holds when their keys
// are present: "Debug=0" switches off a debug flag that was already set.
void Options_ReadIni(const IniFile* ini)
{
    if (ini == nullptr) return;
    Options_ReadWindowsIni(ini);
    ReadOrientation(ini, "OrientLandscape", &g_IniOptions.orientLandscape);
    ReadOrientation(ini, "OrientLandscapeFlipped", &g_IniOptions.orientLandscapeFlipped);
    ReadOrientation(ini, "OrientPortrait", &g_IniOptions.orientPortrait);
    ReadOrientation(ini, "OrientPortraitFlipped", &g_IniOptions.orientPortraitFlipped);
    if (const char* debug = ini->ReadString("DEFAULT", "Debug", nullptr)) {
        g_CommandLine.debug = AtoI(debug) != 0;
        if (g_CommandLine.debug) {
            DebugOverlay_Switches = 2;
            Physics_InstallAssertHandler();
        }
    }
    if (const char* trace = ini->ReadString("DEFAULT", "Trace", nullptr)) g_CommandLine.trace = AtoI(trace) != 0;
    if (const char* newDebugger = ini->ReadString("DEFAULT", "NewDebugger", nullptr))
        g_NewDebugger = AtoI(newDebugger) != 0;
    if (const char* ip = ini->ReadString("DEFAULT", "debugIP", nullptr)) {
        g_IniOptions.debugIP = ip;
        // The first colon splits host from port: "pc:7000" gives host "pc" and port 7000. It also
        // turns the new debugger on, overriding a "NewDebugger=0" read just before. Without a
        // colon the port keeps its earlier value.
        const char* colon = std::strchr(ip, ':');
        if (colon != nullptr) {
            g_IniOptions.debuggerHost.assign(ip, static_cast<size_t>(colon - ip));
            g_IniOptions.debuggerPort = AtoI(colon + 1);
            g_NewDebugger = true;
        } else {
            g_IniOptions.debuggerHost = ip;
        }
        DebugConsole->Output("debugIP=%s Port=%d\n", g_IniOptions.debuggerHost.c_str(), g_IniOptions.debuggerPort);
    }
}
