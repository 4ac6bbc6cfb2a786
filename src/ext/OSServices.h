// The operating system's services behind the platform built-ins: language and region, the
// system's version, the network state, display density, the machine identifier, and opening a
// URL in the user's browser.
#pragma once

#include <cstdint>

// What the routines start or read; tests point them elsewhere. Null members keep the defaults.
struct OSServiceSettings {
    const char* opener = nullptr;         // the program that opens URLs; null: "xdg-open"
    const char* machineIdPath = nullptr;  // null: "/etc/machine-id", then /var/lib/dbus/machine-id
};
inline OSServiceSettings g_OSServiceSettings;

// A language code of the table, or "--", from LC_ALL, LC_MESSAGES, then LANG ("da_DK.UTF-8"
// gives "da").
const char* OS_GetLanguage();
// A new text (memory manager): the country of the same setting ("DK"), "" when none.
char* OS_GetRegion();
// The kernel's version as major * 65536 + minor, or -1.
int32_t OS_GetVersion();
// True when an interface other than the loopback is up.
bool OS_IsNetworkConnected();
// Logical pixels per inch of the window's screen, 96 when it cannot be had.
double Display_GetDpiX();
double Display_GetDpiY();
// 0 when the browser was started; 1 after a failure (a runtime error has then been raised). The
// URL goes to the opener as one argument, never through a shell.
int32_t OpenURL(const char* url);
// A new text: this machine's identifier for this program, in GUID form (the raw machine id is
// confidential, so only a digest of it keyed by the program leaves here), or "NOT SUPPORTED".
char* OS_GetMachineId();
// Reaps the opener programs that have ended (called from the frame step).
void OS_ReapOpeners();
// The language code of a locale text ("da_DK.UTF-8" -> "da"); "--" when not in the table.
const char* OS_LanguageOfLocale(const char* locale);
// The URL as it goes to the opener: '\' made '/', doubled slashes single except after ':'.
void OS_NormaliseUrl(const char* url, char* out, int32_t size);
// A new ds_map describing the video adapter: its description and maker are the GL renderer's
// and vendor's names ("video_adapter_vendor" holds the maker's name), the vendor id is the
// maker's PCI id where the name says it; the other numeric entries are 0, as GL does not
// give them.
int32_t OS_GetVideoAdapterInfo();
// The PCI vendor id of a GL vendor name (NVIDIA, AMD, Intel), 0 for any other.
uint32_t OS_VendorIdOfName(const char* vendor);
