// The operating-system routines on Linux: the locale from the environment, uname, the network
// interfaces, SDL's display density, /etc/machine-id, and xdg-open for URLs.
#include "ext/OSServices.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/DsMap.h"
#include "data/DsServices.h"
#include "platform/Checksum.h"
#include "render/RenderBackend.h"
#include "ext/ExtBuiltins.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "vm/RuntimeError.h"

// Answers questions about the host system (language, region, kernel version, network, display
// density, machine identity, graphics adapter) and starts the program that opens a URL. Most
// routines query the system afresh on each call and turn a failure into a fixed fallback such as
// "--", -1, 96 or "NOT SUPPORTED". The state kept between calls is the list of started opener
// processes: OpenURL adds to it and OS_ReapOpeners, which has to run regularly, removes those that
// have ended. Texts returned as char* are new copies that the caller frees, while const char*
// results point into static tables.
extern char** environ;

namespace {

// The languages a game can be told, in the order they are searched.
constexpr const char* LanguageCodeTable[] = {
    "af",  "sq",  "gsw", "am",  "ar",  "hy",  "as",  "az",  "ba",  "eu",  "be",  "bn",  "br",  "bg",  "ku",
    "chr", "ca",  "zh",  "co",  "hr",  "cs",  "da",  "prs", "dv",  "nl",  "en",  "et",  "fo",  "fil", "fi",
    "fr",  "fy",  "gl",  "ka",  "de",  "el",  "kl",  "gu",  "ha",  "haw", "he",  "hi",  "hu",  "is",  "ig",
    "id",  "iu",  "ga",  "xh",  "zu",  "it",  "ja",  "kn",  "kk",  "kh",  "qut", "rw",  "kok", "ko",  "ky",
    "lo",  "lv",  "lt",  "dsb", "lb",  "mk",  "ms",  "ml",  "mt",  "mi",  "arn", "mr",  "moh", "mn",  "ne",
    "no",  "oc",  "or",  "ps",  "pl",  "pt",  "ff",  "pa",  "quz", "ro",  "rm",  "ru",  "sah", "smn", "sa",
    "nso", "tn",  "si",  "sk",  "sl",  "es",  "sw",  "sv",  "syr", "tg",  "tzm", "ta",  "tt",  "te",  "th",
    "bo",  "ti",  "tr",  "tk",  "uk",  "hsb", "ur",  "ug",  "uz",  "vi",  "cy",  "wo",  "ii",  "yo",
};
// Locale codes that the table knows under another code.
constexpr const char* kLanguageAliases[][2] = {{"nb", "no"}, {"nn", "no"}, {"km", "kh"}, {"iw", "he"}};

// A variable that is set but empty counts as unset, so the search moves on to the next name. The
// first non-empty value wins even when it names no language: LC_ALL=C hides a LANG of da_DK. The
// pointer belongs to the environment, so it is used at once and not stored.
const char* LocaleText()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "";
}


// Processes started by OpenURL that have not been waited for yet; without the later wait each
// would stay a zombie until the game exits.
std::vector<pid_t> g_openers;

}  // namespace

// Reads the leading lower-case letters, maps an alias, then looks the code up: "nb_NO.UTF-8" gives
// "nb", the alias makes it "no", and the table's own "no" is returned. "C" gives no letters and so
// "--".
const char* OS_LanguageOfLocale(const char* locale)
{
    if (locale == nullptr) return "--";
    std::string code;
    // The limit is one letter more than the longest table code, so a longer word cannot be cut
    // down to a match: "fill" stays "fill" and is not taken for "fil".
    for (const char* p = locale; *p >= 'a' && *p <= 'z' && code.size() < 4; ++p) code += *p;
    for (const auto& alias : kLanguageAliases)
        if (code == alias[0]) code = alias[1];
    for (const char* known : LanguageCodeTable)
        if (code == known) return known;
    return "--";
}

const char* OS_GetLanguage() { return OS_LanguageOfLocale(LocaleText()); }

char* OS_GetRegion()
{
    const char* locale = LocaleText();
    const char* underscore = std::strchr(locale, '_');
    std::string region;
    // "da_DK.UTF-8" stops at the dot and gives "DK"; a region written in digits, as in "es_419",
    // gives an empty text.
    if (underscore != nullptr)
        for (const char* p = underscore + 1; *p >= 'A' && *p <= 'Z' && region.size() < 9; ++p) region += *p;
    return Ext_CopyText(region.c_str());
}

int32_t OS_GetVersion()
{
    utsname name{};
    if (uname(&name) != 0) return -1;
    int major = 0, minor = 0;
    // Only the two leading numbers are read; the rest of the release text is ignored.
    // "5.15.0-91-generic" gives 5 * 65536 + 15 = 327695.
    if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return -1;
    return major * 65536 + minor;
}

bool OS_IsNetworkConnected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    // An interface appears once per address, and entries without an address have a null ifa_addr,
    // which is tested before its family is read. Requiring an IPv4 or IPv6 address leaves out
    // link-level entries. The result says that an interface is configured, not that a remote host
    // can be reached.
    for (const ifaddrs* a = list; a != nullptr && !up; a = a->ifa_next)
        up = a->ifa_addr != nullptr && (a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_LOOPBACK) == 0 &&
             (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
    freeifaddrs(list);
    return up;
}

namespace {

double Dpi(bool vertical)
{
    float h = 0, v = 0;
    // The density is asked of display 0, and only once SDL's video part is running. A density of
    // zero or less, which some drivers report, also falls back to 96 below.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0) return 96;
    const double dpi = vertical ? v : h;
    return dpi > 0 ? dpi : 96;
}

}  // namespace

double Display_GetDpiX() { return Dpi(false); }
double Display_GetDpiY() { return Dpi(true); }

void OS_NormaliseUrl(const char* url, char* out, int32_t size)
{
    int32_t n = 0;
    for (const char* p = url; *p != '\0' && n < size - 1; ++p) {
        const char c = *p == '\\' ? '/' : *p;
        const bool doubled = c == '/' && n > 0 && out[n - 1] == '/' && !(n > 1 && out[n - 2] == ':');
        if (!doubled) out[n++] = c;
    }
    out[n] = '\0';
}

int32_t OpenURL(const char* url)
{
    // Normalising never lengthens the text, so its own length plus the terminator is enough room.
    // The string is then cut to what was written.
    std::string normal(std::strlen(url) + 1, '\0');
    OS_NormaliseUrl(url, normal.data(), static_cast<int32_t>(normal.size()));
    normal.resize(std::strlen(normal.c_str()));
    // An argument that starts with '-' would be read by the opener as an option of its own.
    const char* failure = nullptr;
    if (normal.empty() || normal[0] == '-') {
        failure = "OpenURL: refused a URL that is empty or begins with '-'.";
    } else {
        const char* opener = g_OSServiceSettings.opener != nullptr ? g_OSServiceSettings.opener : "xdg-open";
        std::string program = opener;
        char* argv[] = {program.data(), normal.data(), nullptr};
        pid_t pid = -1;
        // The program is looked up along PATH and gets the game's environment, which a browser
        // needs to find the desktop session. Success means only that the process was started; its
        // exit status is not reported to the caller.
        if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) == 0) {
            g_openers.push_back(pid);
            return 0;
        }
        failure = "OpenURL: ShellExecute failed.";
    }
    DebugConsole->Output("%s\n", failure);
    VM_Error("Could not launch openUrl");
    return 1;
}

void OS_ReapOpeners()
{
    for (size_t i = 0; i < g_openers.size();) {
        int status = 0;
        // With WNOHANG the call returns 0 while the process still runs. Its pid (ended) and -1
        // (nothing left to wait for) both drop the entry. After an erase the next entry moves into
        // this position, so the index stays.
        if (waitpid(g_openers[i], &status, WNOHANG) != 0) {
            g_openers.erase(g_openers.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

char* OS_GetMachineId()
{
    std::string id;
    const char* paths[] = {g_OSServiceSettings.machineIdPath != nullptr ? g_OSServiceSettings.machineIdPath : "/etc/machine-id",
                           "/var/lib/dbus/machine-id"};
    for (const char* path : paths) {
        if (FILE* file = std::fopen(path, "rb")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, file) != nullptr) id = line;
            std::fclose(file);
        }
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
        // When a path has been set in the settings, the loop ends after it even if nothing was
        // read, so the real machine's id is not picked up instead.
        if (!id.empty() || g_OSServiceSettings.machineIdPath != nullptr) break;
    }
    if (id.empty()) return Ext_CopyText("NOT SUPPORTED");
    // A digest keyed by this program, so that the confidential id itself never reaches a script.
    const std::string keyed = "quorvane-machine-id:" + id;
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, keyed.data(), keyed.size());
    SHA1_Result(&context);
    uint8_t digest[20];
    SHA1_DigestBytes(&context, digest);
    char text[40];
    // The first 16 of the 20 digest bytes make the 8-4-4-4-12 grouping: 32 digits and 4 hyphens,
    // 36 characters plus the terminator. Changing the key prefix or this layout changes the
    // identifier on every machine.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                  digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return Ext_CopyText(text);
}

uint32_t OS_VendorIdOfName(const char* vendor)
{
    // The makers whose drivers name themselves in GL_VENDOR, with their PCI vendor ids; a
    // software renderer's maker ("Mesa", "VMware, Inc.") builds no adapter and has none.
    static constexpr struct {
        const char* name;
        uint32_t id;
    } kVendors[] = {{"nvidia", 0x10de}, {"amd", 0x1002}, {"ati technologies", 0x1002}, {"intel", 0x8086}};
    if (vendor == nullptr) return 0;
    std::string lower(vendor);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& v : kVendors) {
        // Only the first occurrence is tested. "NVIDIA Corporation" matches at 0 and ends before a
        // space, giving 0x10de. When nothing is found the end position is meaningless, and the
        // npos test below keeps it from being used.
        const size_t at = lower.find(v.name);
        // A whole word: "amd" must not match inside another name.
        const size_t end = at + std::strlen(v.name);
        if (at != std::string::npos && (at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]))) &&
            (end == lower.size() || !std::isalnum(static_cast<unsigned char>(lower[end]))))
            return v.id;
    }
    return 0;
}

int32_t OS_GetVideoAdapterInfo()
{
    const int32_t id = DsMap_Create();
    // The renderer is asked for its names only when a device exists; without one the map still
    // gets all its keys.
    const bool device = GR_D3D_DeviceExists();
    const char* renderer = device ? GR_D3D_RendererName() : "";
    const char* vendor = device ? GR_D3D_VendorName() : "";
    DsMap_AddString(id, "video_adapter_description", renderer);
    DsMap_AddString(id, "video_adapter_vendor", vendor);
    DsMap_AddReal(id, "video_adapter_vendorid", OS_VendorIdOfName(vendor));
    // GL reports no PCI device, subsystem or revision ids and no memory sizes of the adapter.
    for (const char* key : {"video_adapter_deviceid", "video_adapter_subsysid", "video_adapter_revision",
                            "video_adapter_dedicatedvideomemory", "video_adapter_dedicatedsystemmemory",
                            "video_adapter_sharedsystemmemory"})
        DsMap_AddReal(id, key, 0);
    return id;
}
