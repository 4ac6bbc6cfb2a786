// The platform-service group: operating-system facts, display density and the GUI layer's
// size, digests and base64, opening URLs, the microsecond timer, the pause event, and the
// achievement built-ins with their cache; the start-up's registrars of the group.
#include <cmath>
#include <cstring>
#include <string>

#include <SDL.h>

#include "data/BuiltinRows.h"
#include "data/DsGrid.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "data/Files.h"
#include "ext/ExtBuiltins.h"
#include "ext/Extensions.h"
#include "ext/OSServices.h"
#include "ext/PlatformGroups.h"
#include "gfx/GraphicsServices.h"
#include "input/Input.h"
#include "input/InputHooks.h"
#include "input/VirtualKeys.h"
#include "gfx/VertexBuffers.h"
#include "platform/HookRegistry.h"
#include "room/Rooms.h"
#include "value/Array.h"
#include "platform/Checksum.h"
#include "platform/Console.h"
#include "platform/Mutex.h"
#include "platform/MemoryManager.h"
#include "platform/Timing.h"
#include "platform/Utf8.h"
#include "room/RoomDrawing.h"
#include "room/RoomTable.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/RValue.h"
#include "vm/RuntimeError.h"

namespace {

// Gives scripts their platform functions: each handler reads its arguments through the Arg_
// helpers, calls an operating-system, display, input, digest or file routine, and writes the
// script result. Tables of rows tie script names to handlers, several names often sharing one.
// Palvex_Functions_Init sets up the achievement cache and its lock and then registers the tables,
// so it has to run before scripts use these names. Platform_Step then runs once per frame to
// collect ended URL openers, deliver cached achievements and turn a pending pause event into the
// paused flag. GUI and application-surface handlers mainly edit shared settings that the drawing
// code reads.
bool DefaultFileExists(const char* name) { return LoadSave_SaveFileExists(name) || File_ExistsInSandbox(name); }
// The game installs the asynchronous request list's id counter; until then it reads 0.
int32_t NoRequestId() { return 0; }

}  // namespace

// The initialisers follow the member order: the file test first, then the request id source.
PlatformGroupServices g_PlatformGroupServices = {DefaultFileExists, NoRequestId};

namespace {
// The file test's slot reports itself filled as soon as its pointer is not null, so the default
// set above already passes. The request id slot is compared with its placeholder NoRequestId.
const HookTable kPlatformGroupServices("PlatformGroupServices", {
    HookSlot{"fileExists", [] { return g_PlatformGroupServices.fileExists != nullptr; },
             "the default is the real test: the save area, then the game bundle's sandbox"},
    QV_REQUIRED_HOOK_OVER(g_PlatformGroupServices, requestId, NoRequestId),
});
}  // namespace

namespace {

// Written only by Platform_Step and read by os_is_paused, so a script sees the same answer
// throughout a frame.
struct PauseState {
    bool paused = false;
};
PauseState g_pause;

// ---- operating system ----

QV_EXT_BUILTIN(F_OsGetLanguage) { Result_Text(result, OS_GetLanguage()); }
// OS_GetRegion hands over a new text, which is freed here, after the result has been set from it;
// the other order would read freed memory.
QV_EXT_BUILTIN(F_OsGetRegion)
{
    char* region = OS_GetRegion();
    Result_Text(result, region);
    QV_FREE(region);
}
QV_EXT_BUILTIN(F_OsIsNetworkConnected) { Result_Bool(result, OS_IsNetworkConnected()); }
QV_EXT_BUILTIN(F_OsIsPaused) { Result_Bool(result, g_pause.paused); }
// A double holds whole microseconds exactly up to 2^53, about 285 years, so the conversion loses
// nothing in practice.
QV_EXT_BUILTIN(F_GetTimer) { Result_Real(result, static_cast<double>(Timing_Time())); }
// The answer is fixed; the argument is not looked at.
QV_EXT_BUILTIN(F_UrlGetDomain) { Result_Text(result, "localhost"); }

// Only ASCII capitals are folded, so "FILE:/x" matches. A text shorter than the scheme fails at
// its terminator, which differs from the expected character, so nothing past the end is read. One
// slash is enough to match.
bool StartsWithFileScheme(const char* text)
{
    const char* scheme = "file:/";
    for (int i = 0; scheme[i] != '\0'; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

// Serves the one-, two- and three-argument forms alike; only the first argument is used. The
// result is OpenURL's, 0 when the opener was started and 1 when not, and it is set to 0 first so
// that every early return leaves a defined value.
QV_EXT_BUILTIN(F_UrlOpen)
{
    Result_Real(result, 0);
    if (argc < 1) {
        VM_Error("Illegal argument count");
        return;
    }
    if (args[0].Kind() != VALUE_STRING) {
        VM_Error("Illegal argument type");
        return;
    }
    const char* text = Arg_GetString(args, argc, 0);
    const char* colon = std::strchr(text, ':');
    // A text without a colon, or with one right after a single character as in a drive letter
    // "C:", is taken as a file name and not as a URL. The save area is searched before the bundle,
    // so a saved file hides an included one of the same name.
    if (colon == nullptr || colon == text + 1) {
        constexpr int kPathSize = 1018;
        char path[kPathSize] = {};
        if (LoadSave_SaveFileExists(text)) {
            LoadSave_SavePath(path, sizeof path, text);
        } else if (File_ExistsInSandbox(text)) {
            LoadSave_BundlePath(path, sizeof path, text);
        } else {
            // clang-format off
            VM_Error("Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.");
            // clang-format on
            return;
        }
        // An empty path means that none could be built; control then goes on to the checks below
        // with the text as given.
        if (path[0] != '\0') {
            // A full path already begins with '/', which completes "file://".
            Result_Real(result, OpenURL((std::string("file:/") + path).c_str()));
            return;
        }
    }
    // A script may not pass a file URL itself. The branch above is not caught by this, as it calls
    // OpenURL directly with a path found in the save area or bundle.
    if (StartsWithFileScheme(text)) {
        VM_Error("file URI protocol not support.");
        return;
    }
    Result_Real(result, OpenURL(text));
}

// ---- display and GUI layer ----

QV_EXT_BUILTIN(F_DpiX) { Result_Real(result, Display_GetDpiX()); }
QV_EXT_BUILTIN(F_DpiY) { Result_Real(result, Display_GetDpiY()); }

// A negative stored size means that none has been set, and the application surface's size is given
// instead; 0 counts as set. After F_SetGuiMaximise, which stores -1 for both, a surface 1280 wide
// therefore yields 1280.
template <bool Width>
QV_EXT_BUILTIN(F_GuiSize)
{
    const int32_t gui = Width ? g_RoomDisplay.guiWidth : g_RoomDisplay.guiHeight;
    if (gui >= 0) {
        Result_Real(result, gui);
        return;
    }
    int32_t w = 0, h = 0;
    Graphics_GetAppSurfaceSize(&w, &h);
    Result_Real(result, Width ? w : h);
}

// A fixed size and maximising exclude each other, so this clears the flag and resets scale and
// offset to the values F_SetGuiMaximise uses when they are not passed. Otherwise the values of an
// earlier maximise call would still act on the new size.
QV_EXT_BUILTIN(F_SetGuiSize)
{
    g_RoomDisplay.guiWidth = Arg_GetInt32(args, argc, 0);
    g_RoomDisplay.guiHeight = Arg_GetInt32(args, argc, 1);
    g_RoomDisplay.guiMaximise = false;
    g_RoomDisplay.guiOffsetX = g_RoomDisplay.guiOffsetY = 2147483648.0f;
    g_RoomDisplay.guiScaleX = g_RoomDisplay.guiScaleY = 1.0f;
    // The transform is recomputed at once only inside the GUI pass, so the rest of that pass is
    // drawn with the new values; outside it the stored settings are enough.
    if (g_RoomDisplay.guiPassRunning) GUI_ApplyTransform();
    Result_Real(result, 0);
}

// The arguments are optional from the right, in the order x scale, y scale, x offset, y offset. A
// call with two arguments sets the scales and leaves both offsets at their default; a call with
// none gives scale 1.
QV_EXT_BUILTIN(F_SetGuiMaximise)
{
    g_RoomDisplay.guiMaximise = true;
    g_RoomDisplay.guiWidth = g_RoomDisplay.guiHeight = -1;
    g_RoomDisplay.guiScaleX = argc > 0 ? Arg_GetFloat(args, argc, 0) : 1.0f;
    g_RoomDisplay.guiScaleY = argc > 1 ? Arg_GetFloat(args, argc, 1) : 1.0f;
    g_RoomDisplay.guiOffsetX = argc > 2 ? Arg_GetFloat(args, argc, 2) : 2147483648.0f;
    g_RoomDisplay.guiOffsetY = argc > 3 ? Arg_GetFloat(args, argc, 3) : 2147483648.0f;
    if (g_RoomDisplay.guiPassRunning) GUI_ApplyTransform();
}

// ---- digests and encodings ----

void Hex(RValue* result, const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    // Room for 20 bytes, the longest digest used here, as 40 digits and the terminator; the loop's
    // limit of 20 keeps to that, and the zero fill ends a shorter text.
    char text[41] = {};
    for (size_t i = 0; i < count && i < 20; ++i) {
        // The high half of the byte comes first: 0xA7 gives 'a', then '7'.
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    Result_Text(result, text);
}

// The text as 16-bit little-endian units: a code point above U+FFFF is its low 16 bits, then
// the bits above them.
std::string Utf16Units(const char* text)
{
    std::string units;
    for (const char* p = text; *p != '\0';) {
        // The decoder moves the pointer past the character it read, which is what advances this
        // loop. "A" gives the bytes 41 00, U+20AC gives AC 20, and U+1F600 gives 00 F6 01 00. No
        // terminator or byte-order mark is added.
        const uint32_t c = UTF8_DecodeChar(&p);
        units += static_cast<char>(c & 0xFF);
        units += static_cast<char>((c >> 8) & 0xFF);
        if (c > 0xFFFF) {
            units += static_cast<char>((c >> 16) & 0xFF);
            units += static_cast<char>((c >> 24) & 0xFF);
        }
    }
    return units;
}

// The length is passed explicitly because the bytes may contain zeros, as the 16-bit form of plain
// text does in every second place. The digest is read from the context only after MD5_Final has
// completed it.
void Md5Of(RValue* result, const std::string& bytes)
{
    MD5Context context;
    MD5_Init(&context);
    MD5_Update(&context, bytes.data(), bytes.size());
    MD5_Final(&context);
    Hex(result, context.digest, 16);
}

// Takes the bytes by length as Md5Of does, but here the digest is copied out of the finished
// context by a separate call, which therefore comes after SHA1_Result.
void Sha1Of(RValue* result, const std::string& bytes)
{
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, bytes.data(), bytes.size());
    SHA1_Result(&context);
    uint8_t digest[20];
    SHA1_DigestBytes(&context, digest);
    Hex(result, digest, 20);
}

QV_EXT_BUILTIN(F_Md5Utf8) { Md5Of(result, Arg_GetString(args, argc, 0)); }
// Hashes the 16-bit units, so the result differs from the UTF-8 form even for plain text: "A" is
// hashed as two bytes here and as one there.
QV_EXT_BUILTIN(F_Md5Unicode) { Md5Of(result, Utf16Units(Arg_GetString(args, argc, 0))); }
QV_EXT_BUILTIN(F_Sha1Utf8) { Sha1Of(result, Arg_GetString(args, argc, 0)); }
QV_EXT_BUILTIN(F_Sha1Unicode) { Sha1Of(result, Utf16Units(Arg_GetString(args, argc, 0))); }

// A file of the save area, else of the bundle; false when it is in neither place.
bool ReadNamedFile(const char* name, std::string* bytes)
{
    int64_t size = 0;
    // The save area comes first, as in F_UrlOpen, so a game that rewrites an included file gets
    // the digest of its own copy. The null test below covers both a name found nowhere and a file
    // that could not be read.
    uint8_t* data = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size)
                    : File_ExistsInSandbox(name)  ? LoadSave_ReadBundleFile(name, &size)
                                                  : nullptr;
    if (data == nullptr) return false;
    // Copied by size and not as text, so zero bytes in a binary file are kept; the reader's buffer
    // is then released here.
    bytes->assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    QV_FREE(data);
    return true;
}
// A file that cannot be read gives an empty text and no runtime error, so a script can tell the
// failure by the missing digest.
template <bool Sha1>
QV_EXT_BUILTIN(F_FileDigest)
{
    std::string bytes;
    if (!ReadNamedFile(Arg_GetString(args, argc, 0), &bytes)) {
        Result_Text(result, "");
        return;
    }
    if (Sha1) {
        Sha1Of(result, bytes);
    } else {
        Md5Of(result, bytes);
    }
}

QV_EXT_BUILTIN(F_Base64Encode)
{
    const char* text = Arg_GetString(args, argc, 0);
    const size_t n = std::strlen(text);
    // The buffer is sized by the encoder's own calculation and must be made before encoding, as
    // Base64_Encode is given no limit to check against.
    std::string out(Base64_EncodedSize(n), '\0');
    Base64_Encode(text, n, out.data());
    Result_Text(result, out.c_str());
}
QV_EXT_BUILTIN(F_Base64Decode)
{
    const char* text = Arg_GetString(args, argc, 0);
    const int length = Base64_DecodedLength(text);
    // Covers both an input that decodes to nothing and a negative length, before the value is
    // converted to an unsigned size.
    if (length <= 0) {
        Result_Text(result, "");
        return;
    }
    // One byte more than the decoded length, for the terminator. The result is read as text, so
    // decoded data with a zero byte in it ends there for the script.
    std::string out(static_cast<size_t>(length) + 1, '\0');
    Base64_Decode(text, length + 1, out.data(), true);
    Result_Text(result, out.c_str());
}

// ---- more of the operating system ----

QV_EXT_BUILTIN(F_OsGetConfig)
{
    // The hook may be unset, and its name may be null or empty; each of these cases gives
    // "Default".
    const char* name = g_PlatformVariableServices.configName != nullptr ? g_PlatformVariableServices.configName() : nullptr;
    Result_Text(result, name != nullptr && name[0] != '\0' ? name : "Default");
}

// Adds its own entries to the map that OS_GetVideoAdapterInfo created and returns that map's id.
// The map stays alive after the call and belongs to the script from then on.
QV_EXT_BUILTIN(F_OsGetInfo)
{
    const int32_t id = OS_GetVideoAdapterInfo();
    char* machine = OS_GetMachineId();
    if (std::strcmp(machine, "NOT YET SUPPORTED") != 0) {
        std::string udid = machine;
        if (udid.size() > 2047) udid.resize(2047);
        DsMap_AddString(id, "udid", udid.c_str());
    }
    QV_FREE(machine);
    DsMap_AddReal(id, "is64bit", 0);
    Result_Real(result, id);
}

// SDL reports a focused window only when it is one of this program's own, so null means that the
// focus is elsewhere. Before the video part is started the answer is false.
QV_EXT_BUILTIN(F_WindowHasFocus) { Result_Bool(result, SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetKeyboardFocus() != nullptr); }

// The sense is inverted: release mode 1 gives checked = false, and 0 gives checked = true. The
// grid and vertex-buffer functions are switched together so that both follow the same mode.
QV_EXT_BUILTIN(F_ReleaseMode)
{
    const bool checked = Arg_GetReal(args, argc, 0) < 0.5;
    DsGrid_SelectAccessHandlers(checked);
    VertexBuffer_SelectBuiltins(checked);
}

// ---- application surface ----

QV_EXT_BUILTIN(F_AppSurfaceEnable)
{
    // While the surface is still enabled, its current size is kept as the requested size. This has
    // to come before the flag changes, and it is skipped when the surface is already off so that a
    // remembered size is not overwritten.
    if (g_ApplicationSurface.enabled) Graphics_GetAppSurfaceSize(&g_ApplicationSurface.requestedWidth, &g_ApplicationSurface.requestedHeight);
    g_ApplicationSurface.enabled = Arg_GetReal(args, argc, 0) > 0.5;
}
QV_EXT_BUILTIN(F_AppSurfaceIsEnabled) { Result_Bool(result, g_ApplicationSurface.enabled); }
QV_EXT_BUILTIN(F_AppSurfaceDrawEnable) { g_ApplicationSurface.drawEnabled = Arg_GetReal(args, argc, 0) > 0.5; }
// Returns a new array of four numbers in the order in which Graphics_GetAppSurfaceRect fills them.
QV_EXT_BUILTIN(F_AppGetPosition)
{
    int rect[4] = {};
    Graphics_GetAppSurfaceRect(&rect[0], &rect[1], &rect[2], &rect[3]);
    // Whatever the result held is released before its fields are overwritten, or that value would
    // leak.
    RValue_Release(result);
    result->pArray = Array_Create();
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    // The result is already a valid array at this point, so when the resize fails the script gets
    // the new array without the four values, and it is released in the usual way.
    if (!Array_Resize(result->pArray, 4)) return;
    for (int i = 0; i < 4; ++i) RValue_InitReal(&result->pArray->m_Array[i], rect[i]);
}

// ---- devices ----

constexpr int kMouseDevices = 10;

// One body for the down, pressed and released tests, chosen at compile time. Scripts pass the
// device first and the button second, while the input routines take them the other way round,
// hence the swapped indexes.
template <bool (*Check)(int, int)>
QV_EXT_BUILTIN(F_DeviceButton)
{
    Result_Bool(result, Check(Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 0)));
}
// Room coordinates come from a hook, and 0 is returned while none is installed. The device number
// is passed on without a range check here.
template <bool X>
QV_EXT_BUILTIN(F_DeviceMouseRoom)
{
    const int device = Arg_GetInt32(args, argc, 0);
    int (*read)(int) = X ? g_PlatformVariableServices.mouseRoomX : g_PlatformVariableServices.mouseRoomY;
    Result_Real(result, read != nullptr ? read(device) : 0);
}
// The range check is in the two IO_DeviceMouseRaw functions, which give 0 for a device outside 0
// to 9.
template <bool X>
QV_EXT_BUILTIN(F_DeviceMouseRaw)
{
    const int device = Arg_GetInt32(args, argc, 0);
    Result_Real(result, X ? IO_DeviceMouseRawX(device) : IO_DeviceMouseRawY(device));
}

template <bool X>
QV_EXT_BUILTIN(F_DeviceMouseToGui)
{
    const int device = Arg_GetInt32(args, argc, 0);
    // An unknown device leaves the result as the caller prepared it; nothing is written here.
    if (device < 0 || device >= kMouseDevices) return;
    float gx = 0, gy = 0;
    // Both axes are converted in one call even though only one is returned, as the conversion
    // takes the point as a whole.
    IO_WindowToGui(static_cast<float>(IO_GetWindowMouseX(device)), static_cast<float>(IO_GetWindowMouseY(device)), &gx, &gy);
    // Rounds down and not towards zero, so a position of -0.5, just outside the left or top edge,
    // becomes -1 and is not mistaken for 0.
    Result_Real(result, std::floor(X ? gx : gy));
}

// Fills a free record and returns its id plus 1, so the record with id 0 has handle 1. A full
// table gives -1, which KeyOf later rejects like any other handle outside the table.
QV_EXT_BUILTIN(F_VirtualKeyAdd)
{
    VirtualKey* key = VirtualKey_FindFree();
    if (key == nullptr) {
        Result_Real(result, -1);
        return;
    }
    key->x1 = Arg_GetInt32(args, argc, 0);
    key->y1 = Arg_GetInt32(args, argc, 1);
    key->width = Arg_GetInt32(args, argc, 2);
    key->height = Arg_GetInt32(args, argc, 3);
    key->key = Arg_GetInt32(args, argc, 4);
    // The far corner is stored beside the size and derived from it: x1 = 10 with width 50 gives x2
    // = 60. Code that changes the position or size must update both.
    key->x2 = key->x1 + key->width;
    key->y2 = key->y1 + key->height;
    key->u = key->v = key->button = 0;
    // Assigned and not combined, so a shown flag left by the record's earlier use is cleared; a
    // new key stays hidden until virtual_key_show.
    key->flags = kVirtualKeyActive;
    Result_Real(result, key->id + 1);
}

// The handle's record, or the runtime error for a handle outside the table.
VirtualKey* KeyOf(const RValue* args, int32_t argc, int* index)
{
    *index = Arg_GetInt32(args, argc, 0) - 1;
    // The range is tested before the lookup: handle 0 becomes index -1 and never reaches
    // VirtualKey_Get. A null from the lookup itself ends in the same error, so callers need to
    // test only the returned pointer.
    VirtualKey* key = *index >= 0 && *index < VirtualKey_Count() ? VirtualKey_Get(*index) : nullptr;
    if (key == nullptr) VM_Error("Illegal virtual key handle");
    return key;
}
QV_EXT_BUILTIN(F_VirtualKeyDelete)
{
    int index = 0;
    // The record is only a validity test here; deletion goes by the zero-based index that KeyOf
    // stored, not by the script's handle.
    if (KeyOf(args, argc, &index) != nullptr) VirtualKey_Delete(index);
}
QV_EXT_BUILTIN(F_VirtualKeyShow)
{
    int index = 0;
    if (VirtualKey* key = KeyOf(args, argc, &index)) key->flags |= kVirtualKeyShown;
}
QV_EXT_BUILTIN(F_VirtualKeyHide)
{
    int index = 0;
    // Clears only the shown bit, so the key stays active while hidden. The complement is computed
    // as an int, hence the cast back to the width of the flags.
    if (VirtualKey* key = KeyOf(args, argc, &index)) key->flags &= static_cast<uint16_t>(~kVirtualKeyShown);
}

// ---- achievements ----

QV_EXT_BUILTIN(F_AchievementPost)
{
    // Set before the checks, so a rejected call also has a defined result. The second argument
    // must be exactly of the real kind; a value of another kind is an error even if it could be
    // converted.
    Result_Real(result, 0);
    if (argc != 2) {
        VM_Error("Illegal argument count");
        return;
    }
    if (args[0].Kind() != VALUE_STRING || args[1].Kind() != VALUE_REAL) {
        VM_Error("Illegal argument type");
        return;
    }
    // The service is never available here: the post is checked and dropped.
}
// Only writes a console line and returns 0; the argument is not examined.
QV_EXT_BUILTIN(F_AchievementEvent)
{
    OutputConsole->Output("Calling F_Palvex_AchievementEvent\n");
    Result_Real(result, 0);
}

}  // namespace

// Each row holds a script name, its handler and an argument count. Functions with no counterpart
// on this platform, such as tilt sensors, keypad and permissions, are still registered with shared
// stubs, so a game that calls them keeps running. The rows are static and so outlive this call.
void PlatformBuiltins_Register()
{
    static const BuiltinRow kRows[] = {
        {"os_get_config", F_OsGetConfig, 0},
        {"Palvex_GetConfig", F_OsGetConfig, 0},
        {"os_get_info", F_OsGetInfo, 0},
        {"os_get_language", F_OsGetLanguage, 0},
        {"os_get_region", F_OsGetRegion, 0},
        {"os_is_network_connected", F_OsIsNetworkConnected, 0},
        {"os_is_paused", F_OsIsPaused, 0},
        {"window_has_focus", F_WindowHasFocus, 0},
        {"os_check_permission", Ext_Zero, 1},
        {"os_request_permission", Ext_Zero, 1},
        {"os_lock_orientation", Ext_Zero, 1},
        {"os_powersave_enable", Ext_Nothing, 1},
        {"get_timer", F_GetTimer, 0},
        {"Palvex_GetTimer", F_GetTimer, 0},
        {"url_open", F_UrlOpen, 1},
        {"url_open_ext", F_UrlOpen, 2},
        {"url_open_full", F_UrlOpen, 3},
        {"Palvex_OpenURL", F_UrlOpen, 1},
        {"Palvex_OpenURL_ext", F_UrlOpen, 2},
        {"Palvex_OpenURL_full", F_UrlOpen, 3},
        {"url_get_domain", F_UrlGetDomain, 1},
        {"Palvex_GetPlatform", Ext_Zero, 0},
        {"Palvex_GetSessionKey", Ext_Zero, 0},
        {"Palvex_GetCPUDetails", Ext_Zero, 0},
        {"Palvex_GetDevice", Platform_NotSupported, 0},
        {"code_is_compiled", Ext_Zero, 0},
        {"extension_stubfunc_real", Ext_Zero, 0},
        {"extension_stubfunc_string", Ext_EmptyString, 0},
        {"qvl_release_mode", F_ReleaseMode, 1},
        {"display_get_dpi_x", F_DpiX, 0},
        {"display_get_dpi_y", F_DpiY, 0},
        {"display_get_gui_width", F_GuiSize<true>, 0},
        {"display_get_gui_height", F_GuiSize<false>, 0},
        {"display_set_gui_size", F_SetGuiSize, 2},
        {"display_set_gui_maximise", F_SetGuiMaximise, 2},
        {"display_set_gui_maximize", F_SetGuiMaximise, 2},
        {"application_surface_enable", F_AppSurfaceEnable, 1},
        {"application_surface_is_enabled", F_AppSurfaceIsEnabled, 0},
        {"application_surface_draw_enable", F_AppSurfaceDrawEnable, 1},
        {"application_get_position", F_AppGetPosition, 0},
        {"device_mouse_check_button", F_DeviceButton<IO_ButtonDown>, 2},
        {"device_mouse_check_button_pressed", F_DeviceButton<IO_ButtonPressed>, 2},
        {"device_mouse_check_button_released", F_DeviceButton<IO_ButtonReleased>, 2},
        {"Palvex_MouseCheckButton", F_DeviceButton<IO_ButtonDown>, 2},
        {"Palvex_MouseCheckButtonPressed", F_DeviceButton<IO_ButtonPressed>, 2},
        {"Palvex_MouseCheckButtonReleased", F_DeviceButton<IO_ButtonReleased>, 2},
        {"device_mouse_x", F_DeviceMouseRoom<true>, 1},
        {"device_mouse_y", F_DeviceMouseRoom<false>, 1},
        {"Palvex_MouseX", F_DeviceMouseRoom<true>, 1},
        {"Palvex_MouseY", F_DeviceMouseRoom<false>, 1},
        {"device_mouse_raw_x", F_DeviceMouseRaw<true>, 1},
        {"device_mouse_raw_y", F_DeviceMouseRaw<false>, 1},
        {"Palvex_MouseXRaw", F_DeviceMouseRaw<true>, 1},
        {"Palvex_MouseYRaw", F_DeviceMouseRaw<false>, 1},
        {"device_mouse_x_to_gui", F_DeviceMouseToGui<true>, 1},
        {"device_mouse_y_to_gui", F_DeviceMouseToGui<false>, 1},
        {"virtual_key_add", F_VirtualKeyAdd, 5},
        {"Palvex_AddVirtualKey", F_VirtualKeyAdd, 5},
        {"virtual_key_delete", F_VirtualKeyDelete, 1},
        {"virtual_key_show", F_VirtualKeyShow, 1},
        {"virtual_key_hide", F_VirtualKeyHide, 1},
        {"Palvex_DeleteVirtualKey", F_VirtualKeyDelete, 1},
        {"Palvex_ShowVirtualKey", F_VirtualKeyShow, 1},
        {"Palvex_HideVirtualKey", F_VirtualKeyHide, 1},
        {"device_get_tilt_x", Ext_Zero, 0},
        {"device_get_tilt_y", Ext_Zero, 0},
        {"device_get_tilt_z", Ext_Zero, 0},
        {"Palvex_GetTiltX", Ext_Zero, 0},
        {"Palvex_GetTiltY", Ext_Zero, 0},
        {"Palvex_GetTiltZ", Ext_Zero, 0},
        {"device_is_keypad_open", Ext_Zero, 0},
        {"Palvex_IsKeypadOpen", Ext_Zero, 0},
        {"md5_string_utf8", F_Md5Utf8, 1},
        {"md5_string_unicode", F_Md5Unicode, 1},
        {"md5_file", F_FileDigest<false>, 1},
        {"sha1_string_utf8", F_Sha1Utf8, 1},
        {"sha1_string_unicode", F_Sha1Unicode, 1},
        {"sha1_file", F_FileDigest<true>, 1},
        {"base64_encode", F_Base64Encode, 1},
        {"base64_decode", F_Base64Decode, 1},
    };
    BuiltinRows_Register(kRows);
}

// With no achievement service behind them, most names lead to stubs that return 0 or do nothing.
// The posting functions go to F_AchievementPost instead, so wrong arguments still raise an error
// there.
void Achievements_RegisterBuiltins()
{
    static const BuiltinRow kRows[] = {
        {"achievement_available", Ext_Zero, 0},
        {"Palvex_AchievementsAvailable", Ext_Zero, 0},
        {"achievement_post", F_AchievementPost, 2},
        {"Palvex_PostAchievement", F_AchievementPost, 2},
        {"achievement_post_score", F_AchievementPost, 2},
        {"Palvex_PostScore", F_AchievementPost, 2},
        {"achievement_increment", F_AchievementPost, 2},
        {"achievement_event", F_AchievementEvent, 1},
        {"achievement_login", Ext_Nothing, 0},
        {"achievement_logout", Ext_Nothing, 0},
        {"Palvex_LoginAchievements", Ext_Nothing, 0},
        {"Palvex_LogoutAchievements", Ext_Nothing, 0},
        {"achievement_login_status", Ext_Zero, 0},
        {"Palvex_OF_IsOnline", Ext_Zero, 0},
        {"achievement_load_leaderboard", Ext_Zero, 4},
        {"achievement_load_progress", Ext_Zero, 0},
        {"achievement_send_challenge", Ext_Zero, 5},
        {"achievement_get_info", Ext_Zero, 1},
        {"achievement_show", Ext_Nothing, 2},
        {"achievement_show_achievements", Ext_Nothing, 0},
        {"achievement_show_leaderboards", Ext_Nothing, 0},
        {"achievement_load_friends", Ext_Nothing, 0},
        {"achievement_reset", Ext_Nothing, 0},
        {"achievement_get_challenges", Ext_Nothing, 0},
        {"achievement_show_challenge_notifications", Ext_Nothing, 3},
        {"achievement_get_pic", Ext_Nothing, 1},
        {"achievement_map_achievement", Ext_Nothing, 2},
        {"achievement_map_leaderboard", Ext_Nothing, 3},
        {"Palvex_OF_AddAchievement", Ext_Nothing, 2},
        {"Palvex_OF_AddLeaderboard", Ext_Nothing, 3},
    };
    BuiltinRows_Register(kRows);
}

void Platform_Step()
{
    OS_ReapOpeners();
    AchievementCache_Deliver();
    // A pause lasts from the step that finds the event until the next step that finds none:
    // pending in step 1 sets the flag, and step 2 clears it. Another event raised in between keeps
    // the flag set, because the pending test comes first.
    if (g_PauseEventPending) {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        g_pause.paused = true;
        g_PauseEventPending = false;
    } else if (g_pause.paused) {
        DebugConsole->Output("Pause event has been unregistered\n");
        g_pause.paused = false;
    }
}

// The start-up's entry points.
void PauseEvent_Update() { Platform_Step(); }

// Registers the shell group as well as push notifications, so start-up code that leaves this call
// out loses both.
void PushNotification_RegisterBuiltins()
{
    PlatformGroups_RegisterShell();
    PlatformGroups_RegisterPush();
}

// Despite its narrow name this runs the whole set-up of the group, including loading the
// achievement cache, so start-up should use either this or Palvex_Functions_Init, not both.
void OS_RegisterBuiltins() { Palvex_Functions_Init(); }

int32_t OS_GetType() { return 0; }
// Devices 0 to 9 are passed on to the window's mouse position; device 10 or -1 gives 0 without a
// lookup.
int IO_DeviceMouseRawX(int device) { return device >= 0 && device < kMouseDevices ? IO_GetWindowMouseX(device) : 0; }
int IO_DeviceMouseRawY(int device) { return device >= 0 && device < kMouseDevices ? IO_GetWindowMouseY(device) : 0; }

// Called once at start-up, before scripts run. The cache is made ready first and the built-ins are
// registered afterwards, so no registered function can meet a cache that has not been loaded.
void Palvex_Functions_Init()
{
    // Static because a global pointer to this mutex is kept after the function returns; a local
    // one would leave that pointer dangling. It is created on the first call, not during static
    // initialisation.
    static Mutex s_achievementCacheLock("comsachievementcache");
    static Mutex s_callbackLock("comsqvlcallbacks");
    (void)s_callbackLock;
    // Set before the cache is loaded, so that cache code finds the lock in place from its first
    // use.
    g_AchievementCacheLock = &s_achievementCacheLock;
    AchievementCache_Load();
    PlatformGroups_RegisterPurchases();
    Achievements_RegisterBuiltins();
    PlatformBuiltins_Register();
    PlatformGroups_RegisterServices();
}

// The counterpart of the load in Palvex_Functions_Init: changes to the cache since then are
// written out here, so shut-down has to call it while the cache and its lock still exist.
void Achievements_Shutdown() { AchievementCache_Save(); }
